#include "World/WValueField.h"

#include "parser/PFloat.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"
#include "World/ValueFieldMgr.h"

#include <cmath>
#include <new>

TypedObjectClass WValueFieldNode::sClass(int32_t(sizeof(WValueFieldNode)), &constructTypedObject<WValueFieldNode>,
                                         "WValueFieldNode", "NamedObject");
TypedObjectClass WValueField::sClass(int32_t(sizeof(WValueField)), &constructTypedObject<WValueField>, "WValueField",
                                     "TypedObject");

namespace {

struct Contribution {
    PVariable* value;
    float volume;
    float weight;
};

// A value of the type in memory of its own, destroyed with the holder.
class TempValue {
public:
    explicit TempValue(ParserType* type)
    {
        const int size = type->getInstanceSize();
        if (size <= 0)
            return;
        memory_ = ::operator new(size_t(size), std::align_val_t(kPVariableAlign));
        value_ = type->construct(memory_);
    }
    ~TempValue()
    {
        if (value_)
            value_->~PVariable();
        if (memory_)
            ::operator delete(memory_, std::align_val_t(kPVariableAlign));
    }
    TempValue(const TempValue&) = delete;
    TempValue& operator=(const TempValue&) = delete;

    PVariable* get() const { return value_; }

private:
    void* memory_ = nullptr;
    PVariable* value_ = nullptr;
};

void blendTwo(ParserType* type, PVariable* a, PVariable* b, float weight, PVariable* result)
{
    PFloat w0(weight);
    PFloat w1(1.0f - weight);
    PVariable* const weights[] = {&w0, &w1};
    PVariable* const values[] = {a, b};
    type->blend(2, weights, values, result);
}

} // namespace

WValueFieldNode::~WValueFieldNode()
{
    if (field)
        field->removeNode(this);
}

void WValueFieldNode::init(const PropertySet* templateSet)
{
    initFromTemplate(templateSet);
    joinField(getScriptInstance());
}

void WValueFieldNode::joinField(PVariable* nodeValue)
{
    if (field)
        field->removeNode(this);
    value = nodeValue;
    if (!value)
        return;
    if (WValueField* made = gValueFieldMgr.fieldFor(value->getScriptType()))
        made->pushNode(this);
}

WValueField::~WValueField()
{
    WValueFieldNode* node = head;
    while (node) {
        WValueFieldNode* following = node->next;
        node->field = nullptr;
        node->next = node->previous = nullptr;
        node = following;
    }
    head = tail = nullptr;
}

void WValueField::pushNode(WValueFieldNode* node)
{
    node->field = this;
    node->previous = nullptr;
    node->next = head;
    if (head)
        head->previous = node;
    else
        tail = node;
    head = node;
}

void WValueField::removeNode(WValueFieldNode* node)
{
    if (node->field != this)
        return;
    if (node->previous)
        node->previous->next = node->next;
    else
        head = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        tail = node->previous;
    node->field = nullptr;
    node->next = node->previous = nullptr;
}

PVariable* WValueField::calcValue(const Point3& point, PVariable* out) const
{
    if (!out)
        return out;
    // 1.
    Contribution entries[kMaxContributions];
    int count = 0;
    for (const WValueFieldNode* node = head; node; node = node->next) {
        if (!node->value)
            continue;
        const Point3 d = point - node->transform.row[3];
        const Point3 local(dotVectors(node->transform.row[0], d), dotVectors(node->transform.row[1], d),
                           dotVectors(node->transform.row[2], d));
        // An infinite volume only stands in where no node holds the point.
        if (node->primitive.type == PrimitiveType::Infinite || !node->primitive.containsLocalPoint(local))
            continue;
        const float depth = node->primitive.getInsideDepth(local);
        if (!(depth > 0.0f))
            continue;
        const float volume = node->primitive.getVolume();
        int position = 0;
        while (position < count && entries[position].volume <= volume)
            ++position;
        if (position == kMaxContributions)
            continue;
        const int last = count < kMaxContributions ? count : kMaxContributions - 1;
        for (int k = last; k > position; --k)
            entries[k] = entries[k - 1];
        count = count < kMaxContributions ? count + 1 : kMaxContributions;
        const float span = node->primitive.getSpan();
        const float weight = span < 0.001f ? 1.0f : std::fmin(1.0f, 4.0f * depth / span);
        entries[position] = {node->value, volume, weight};
    }
    // 2.
    if (count == 0) {
        const WValueFieldNode* largest = nullptr;
        for (const WValueFieldNode* node = head; node; node = node->next)
            if (node->value && (!largest || node->primitive.getVolume() > largest->primitive.getVolume()))
                largest = node;
        if (largest) {
            out->copyFrom(*largest->value);
            return out;
        }
        ParserType* type = out->getScriptType();
        void* memory = out;
        out->~PVariable();
        return type->construct(memory);
    }
    // 3.
    if (count == 1) {
        out->copyFrom(*entries[0].value);
        return out;
    }
    // 4-5. The results alternate between a temporary and out so that the last lands in out.
    ParserType* type = scriptClass ? scriptClass : out->getScriptType();
    if (count == 2) {
        blendTwo(type, entries[0].value, entries[1].value, entries[0].weight, out);
        return out;
    }
    TempValue temp(type);
    if (!temp.get())
        return out;
    const int blends = count - 1;
    PVariable* target = blends % 2 ? out : temp.get();
    blendTwo(type, entries[0].value, entries[1].value, entries[0].weight, target);
    for (int k = 1; k <= count - 2; ++k) {
        PVariable* next = target == out ? temp.get() : out;
        blendTwo(type, target, entries[k + 1].value, entries[k].weight, next);
        target = next;
    }
    return out;
}
