// Value fields: which value of a script class holds at a point of the level.
//
// Level designers place WValueFieldNodes, each a primitive volume with a transform whose
// script instance carries the values (fog settings, bloom, blur and the like); the nodes of
// one script class form one WValueField, made by the first node and kept on the value-field
// manager's list (World/ValueFieldMgr.h) until the level is unloaded. Evaluating a field at
// a point blends the instances of the nodes that contain the point, the eight smallest
// volumes first, with weights that rise from each volume's border inwards over a quarter
// of its span; outside every volume the largest volume's value holds. Infinite nodes have
// no depth: they only serve as that fallback.
//
// Either side may go first: a field freed by anyone (the unload, a pool shut down or built
// again) leaves the manager's list and unlinks its nodes; a freed node leaves its field.
//
// Main thread only.
#pragma once

#include "Framework/Primitive.h"
#include "World/NamedObject.h"

#include <cstddef>
#include <memory>

class ParserType;
class PVariable;
class WValueField;

class WValueFieldNode : public NamedObject {
public:
    // No primitive, the identity transform.
    WValueFieldNode() { transform.setIdentity(); }
    // Leaves its field's list.
    ~WValueFieldNode() override;

    // 3. The scripted object's initialisation, then joinField with its script instance.
    // Nodes are not added to the world.
    void init(const PropertySet* templateSet) override;
    // The joining step of init: the node leaves its field, takes the value and joins (at
    // the head) the manager's field of the value's class, made when there is none. Without
    // a value it joins no field.
    void joinField(PVariable* nodeValue);

    // The whole primitive and the whole transform are replaced; evaluation reads them as
    // they stand.
    void setPrimitive(int32_t kind, float size1, float size2, float size3);
    void setXForm(const XForm3& newTransform) { transform = newTransform; }

    Primitive primitive;
    XForm3 transform;            // places the volume; its rows are taken as orthonormal
    PVariable* value = nullptr;  // the node's own script instance, not owned
    WValueField* field = nullptr;
    WValueFieldNode* next = nullptr;
    WValueFieldNode* previous = nullptr;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

class WValueField : public TypedObject {
public:
    // The most contributions blended at one point.
    static constexpr int kMaxContributions = 8;

    WValueField() = default;
    // Unlinks the nodes still on its list (they are not freed) and leaves the manager's
    // list; the temporary value goes.
    ~WValueField() override;

    // The field's value at the point into `out`, which must be a value of the field's
    // class (anything else is left untouched). No node at all resets it to its class's
    // default, destroyed and built again in its own memory. Gives `out`, the value to use
    // from now on.
    PVariable* calcValue(const Point3& point, PVariable* out) const;

    // Puts the node at the head of the list (taking it off any other field's first).
    void pushNode(WValueFieldNode* node);
    void removeNode(WValueFieldNode* node);

    ParserType* scriptClass = nullptr;
    WValueFieldNode* head = nullptr;  // the newest node
    WValueFieldNode* tail = nullptr;
    WValueField* next = nullptr;      // the manager's list
    WValueField* previous = nullptr;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    struct Contribution {
        PVariable* value;
        float volume;
        float weight;
    };

    // The intermediate value of chained blends, built on first need and kept, so that
    // evaluations allocate nothing once warm.
    PVariable* temporary() const;
    void destroyTemporary();

    mutable std::unique_ptr<std::max_align_t[]> temporaryStorage_;
    mutable PVariable* temporary_ = nullptr;
};
