// World value fields. A field answers, for one script class, which value holds at a point
// of the level: level designers place nodes, each a primitive volume with a transform whose
// script instance carries the values; the nodes of one class form one field. Evaluating
// the field at a point blends the instances of the nodes that hold the point, the smallest
// volumes first, each weighted up from its border inwards; outside every node the largest
// node's value holds. A field is made by its first node and lives until the level goes.
#pragma once

#include "Framework/Point3.h"
#include "Framework/Primitive.h"
#include "Framework/XForm3.h"
#include "World/NamedObject.h"
#include "World/TypedObject.h"

class ParserType;
class PVariable;
class WValueField;

class WValueFieldNode : public NamedObject {
public:
    WValueFieldNode() { transform.setIdentity(); }
    // Leaves its field's list.
    ~WValueFieldNode() override;

    // 3. The template, then the node's value is its own script instance and it joins the
    // head of the field of that instance's class (made when there is none). Nodes are not
    // added to the world.
    void init(const PropertySet* templateSet) override;
    // The joining step of init, for a value of the node's own.
    void joinField(PVariable* nodeValue);

    Primitive primitive;
    XForm3 transform;           // places the volume; its rows are taken as orthonormal
    PVariable* value = nullptr; // not owned
    WValueField* field = nullptr;
    WValueFieldNode* next = nullptr;
    WValueFieldNode* previous = nullptr;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

class WValueField : public TypedObject {
public:
    static constexpr int kMaxContributions = 8;

    WValueField() = default;
    // Unlinks the nodes still on its list.
    ~WValueField() override;

    // Writes the field's value at the point into out, a value of the field's script class,
    // and gives the value to use from now on: a field without nodes resets out to its
    // type's default, destroyed and built again in its own memory.
    PVariable* calcValue(const Point3& point, PVariable* out) const;

    void pushNode(WValueFieldNode* node);
    void removeNode(WValueFieldNode* node);

    ParserType* scriptClass = nullptr;
    WValueFieldNode* head = nullptr;
    WValueFieldNode* tail = nullptr;
    WValueField* next = nullptr;
    WValueField* previous = nullptr;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
