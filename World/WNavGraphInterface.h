// The script types "NavGraphInterface", a value bound to a WNavGraph (World/WNavGraph.h)
// below "WorldObject" with its methods from 0x14b, and "NavNodeInterface", a pointer to one
// of a graph's node records with its methods from 0x100.
//
// The graph's destructor deletes its nodes and a node carries no id, so a node value keeps
// the graph's reference too and counts as unbound once that is stale. Names: a graph finds
// a node by the part of the name after its last '.', ignoring case, the first in node
// order; a node finds a link by its node's exact name, the last in link order. Nameless
// nodes and links to no node match no name.
#pragma once

#include "World/WorldObjectInterface.h"

class WNavGraph;
struct WNavNode;

class WNavGraphInterface : public WorldObjectInterface {
public:
    enum Method {
        kTemporaryVariable = WorldObjectInterface::kMethodEnd,  // 0x14b
        kGetNumNodes,
        kGetNavNodeByName,
        kGetNavNodeByIndex,  // 0x14e
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // A value of another class is unbound: the object must be a navigation graph.
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;
    // The bound object as a navigation graph while the value is valid, else null.
    WNavGraph* getNavGraph() const;
};

// The graph's first node, in node order, whose name equals the part of `name` after its
// last '.' (all of it without one), ASCII case ignored; null when there is none.
WNavNode* findNavNodeByScriptName(const WNavGraph& graph, const char* name);

class NavNodeInterface : public PVariable {
public:
    enum Method {
        kIsValid = PMethodIndex::kBindingBase,  // 0x100
        kGetName,
        kGetFlags,
        kSetFlags,
        kSetPosition,
        kGetPosition,
        kGetLinkedNodeByName,
        kGetLinkedNodeByIndex,
        kGetLinkFlagsByName,
        kGetLinkFlagsByIndex,
        kSetLinkFlagsByName,
        kSetLinkFlagsByIndex,  // 0x10b
        kMethodEnd,
    };

    NavNodeInterface() = default;

    ParserType* getScriptType() const override;
    // The other node value's node and graph; anything else unbinds.
    void copyFrom(const PVariable& other) override;
    // The node is set and its graph still lives.
    bool isValid() const override { return node_ && graph_.isValid(); }
    void callMethod(int index, PVMContext& context) override;

    // Points the value at a node of the graph; null for either unbinds it.
    void bind(WNavGraph* graph, WNavNode* node);
    // The node while the value is valid, else null.
    WNavNode* getNode() const { return isValid() ? node_ : nullptr; }
    WNavGraph* getGraph() const;

private:
    WNavNode* node_ = nullptr;
    WorldObjectRef graph_;
};

class TypeWNavGraphInterface : public TypeTObjectBinding<WNavGraphInterface, TypeWorldObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

class TypeNavNodeInterface : public TypePBinding<NavNodeInterface> {
public:
    using TypePBinding::TypePBinding;
    bool isNamedOrScalarType() const override { return false; }
    // By node: 0 for the same node (or both unbound), 1 when the left is unbound or they
    // differ, -1 when only the right is unbound.
    int compare(const PVariable* left, const PVariable* right) const override;
};

extern TypeWNavGraphInterface gTypeWNavGraphInterface;
extern TypeNavNodeInterface gTypeNavNodeInterface;
