// A navigation graph placed in the level: nodes at world positions, each with up to eight
// links to other nodes, read once at init from the template's "NavNodeHelper" entries.
// Path finders (World/AStarPathFinder.h) search it; the graph itself is never processed
// and collides with nothing.
//
// Main thread only.
#pragma once

#include "Framework/Point3.h"
#include "Framework/String.h"
#include "World/WorldObject.h"

#include <cstdint>

class PropertySet;

struct WNavNode {
    static constexpr int kMaxLinks = 8;
    // Node flag: entering the node costs 100 more.
    static constexpr uint32_t kExpensive = 0x1;

    struct Link {
        uint32_t flags = 0;
        WNavNode* node = nullptr;  // null when the target name matched no node
        String target;             // the target's name as loaded
    };

    String name;  // empty for a node without "sName"
    Point3 position;
    int32_t linkCount = 0;
    Link links[kMaxLinks];
    uint32_t flags = 0;
    // The node's place in its graph's array, kept by the graph, so that searches find a
    // node's index without a scan.
    int32_t index = -1;
};

class WNavGraph : public WorldObject {
public:
    WNavGraph() = default;
    // Deletes the nodes, last to first.
    ~WNavGraph() override;

    // 3. The scripted object's initialisation and the nodes; then the graph joins the world,
    // leaves the active list at once and takes the nodes' sphere as its bounds.
    void init(const PropertySet* templateSet) override;

    // Makes a node of every nested set named "NavNodeHelper" (ASCII case ignored) that has
    // at least one link, then resolves the links by name.
    void loadNodes(const PropertySet* templateSet);
    // Every link's target name becomes the first node of exactly that name; an empty name,
    // or one no node has, leaves the link without a node.
    void resolveLinks();
    // While in the world with nodes: the sphere grown over the node positions becomes the
    // bounds, its centre kept in the graph's own space so that the world centre is the
    // nodes' sphere whatever the graph's transform.
    void updateBounds();

    // The node's index in this graph, or -1.
    int indexOfNode(const WNavNode* node) const;

    int getNavNodeCount() const { return nodes_.count; }
    int getNavNodeCapacity() const { return nodes_.capacity; }
    WNavNode* getNavNode(int index) const { return nodes_.at<WNavNode>(index); }
    // The first node of exactly that name, or null.
    WNavNode* findNavNode(const char* name) const;

    // Set by scripts and read by nothing else.
    int32_t getTemporaryVariable() const { return temporaryVariable_; }
    void setTemporaryVariable(int32_t value) { temporaryVariable_ = value; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    PtrArray nodes_;  // owned WNavNode records
    int32_t temporaryVariable_ = 0;
};
