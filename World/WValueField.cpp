/*
 * Keeps the nodes of one script class in a doubly linked list and works out the value at a point
 * from them. init passes a node's script instance to joinField, which pushes the node onto the
 * field for that class. calcValue walks the list, sorts the nodes that hold the point by volume
 * and blends them, smallest first, into the caller's value. Nodes and fields point at each other,
 * so both destructors unlink through removeNode.
 */
#include "World/WValueField.h"

#include "World/ValueFieldMgr.h"
#include "parser/PFloat.h"
#include "parser/ParserType.h"

#include <algorithm>

TypedObjectClass WValueFieldNode::sClass(static_cast<int32_t>(sizeof(WValueFieldNode)),
                                         &constructTypedObject<WValueFieldNode>, "WValueFieldNode", "NamedObject");
TypedObjectClass WValueField::sClass(static_cast<int32_t>(sizeof(WValueField)), &constructTypedObject<WValueField>,
                                     "WValueField", "TypedObject");

namespace {

// Spans below this give full weight.
constexpr float kMinSpan = 0.001f;

} // namespace

// Nodes ---------------------------------------------------------------------------------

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
    // Leaving comes before the null test, so a node that loses its value does not stay listed in
    // its old field.
    if (field)
        field->removeNode(this);
    value = nodeValue;
    if (!value)
        return;
    if (WValueField* found = gValueFieldMgr.fieldFor(value->getScriptType()))
        found->pushNode(this);
}

void WValueFieldNode::setPrimitive(int32_t kind, float size1, float size2, float size3)
{
    primitive.clear();
    primitive.type = static_cast<PrimitiveType>(kind);
    primitive.size1 = size1;
    primitive.size2 = size2;
    primitive.size3 = size3;
}

// Fields --------------------------------------------------------------------------------

WValueField::~WValueField()
{
    // Ends because each listed node has its field set to this one, so removeNode always advances
    // head. The nodes live on with a null field, and their own destructors then leave this one
    // alone.
    while (head)
        removeNode(head);
    gValueFieldMgr.unlink(this);
    destroyTemporary();
}

void WValueField::pushNode(WValueFieldNode* node)
{
    if (!node)
        return;
    // Also runs when the node is already in this field: it moves to the head and is never linked
    // twice.
    if (node->field)
        node->field->removeNode(node);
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
    // Makes a repeated removal harmless, and keeps a node of another field from changing this head
    // and tail.
    if (!node || node->field != this)
        return;
    if (node->previous)
        node->previous->next = node->next;
    else
        head = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        tail = node->previous;
    node->next = node->previous = nullptr;
    node->field = nullptr;
}

PVariable* WValueField::temporary() const
{
    if (temporary_ || !scriptClass)
        return temporary_;
    const int size = scriptClass->getInstanceSize();
    if (size <= 0)
        return nullptr;
    // Rounds up to whole units so the block is large enough and aligned for any ordinary type:
    // with 8-byte units, 20 bytes take (20 + 7) / 8 = 3 units.
    const size_t words = (static_cast<size_t>(size) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    temporaryStorage_ = std::make_unique<std::max_align_t[]>(words);
    temporary_ = scriptClass->construct(temporaryStorage_.get());
    return temporary_;
}

void WValueField::destroyTemporary()
{
    // The value was built inside raw storage, so its destructor must be called by hand before the
    // storage is freed.
    if (temporary_)
        temporary_->~PVariable();
    temporary_ = nullptr;
    temporaryStorage_.reset();
}

PVariable* WValueField::calcValue(const Point3& point, PVariable* out) const
{
    // Blending or copying into another class's value would turn it into this class's.
    if (!out || !scriptClass || out->getScriptType() != scriptClass)
        return out;

    Contribution entries[kMaxContributions];
    int count = 0;
    for (const WValueFieldNode* node = head; node; node = node->next) {
        // An infinite node only supplies the value where no other node holds the point.
        if (node->primitive.type == PrimitiveType::Infinite || !node->value)
            continue;
        const XForm3& t = node->transform;
        const Point3 d = point - t.row[3];
        // Dotting with orthonormal rows undoes the rotation, which puts the point in the
        // primitive's own space.
        const Point3 local(dotVectors(t.row[0], d), dotVectors(t.row[1], d), dotVectors(t.row[2], d));
        if (!node->primitive.containsLocalPoint(local))
            continue;
        const float depth = node->primitive.getInsideDepth(local);
        // A point exactly on the border adds nothing; written this way, the test also rejects a
        // NaN depth.
        if (!(depth > 0.0f))
            continue;
        const float volume = node->primitive.getVolume();
        int at = 0;
        // Finds the place that keeps volumes ascending. Equal volumes stay in list order, so the
        // newer node comes first.
        while (at < count && !(entries[at].volume > volume))
            ++at;
        if (at == kMaxContributions)
            continue;
        // Opens a gap at the insertion point; when the array is full, the largest volume drops off
        // the end.
        for (int k = std::min(count, kMaxContributions - 1); k > at; --k)
            entries[k] = entries[k - 1];
        count = std::min(count + 1, kMaxContributions);
        const float span = node->primitive.getSpan();
        // With a span of 8, a depth of 1 weighs 0.5 and a depth of 2 or more weighs 1.
        const float weight = span < kMinSpan ? 1.0f : std::min(1.0f, 4.0f * depth / span);
        entries[at] = Contribution{node->value, volume, weight};
    }

    if (count == 0) {
        const WValueFieldNode* largest = nullptr;
        for (const WValueFieldNode* node = head; node; node = node->next)
            if (node->value && (!largest || node->primitive.getVolume() > largest->primitive.getVolume()))
                largest = node;
        if (largest) {
            out->copyFrom(*largest->value);
            return out;
        }
        void* memory = out;
        out->~PVariable();
        return scriptClass->construct(memory);
    }
    // A lone node supplies its value whole; its weight is not used, so there is no fade at its
    // border.
    if (count == 1) {
        out->copyFrom(*entries[0].value);
        return out;
    }

    PFloat weights[2];
    PVariable* const weightList[2] = {&weights[0], &weights[1]};
    // The first value gets w and the second the rest, so each pair of weights adds up to 1.
    const auto blend = [&](PVariable* a, PVariable* b, float w, PVariable* into) {
        weights[0].value = w;
        weights[1].value = 1.0f - w;
        PVariable* const values[2] = {a, b};
        scriptClass->blend(2, weightList, values, into);
    };
    if (count == 2) {
        blend(entries[0].value, entries[1].value, entries[0].weight, out);
        return out;
    }
    PVariable* scratch = temporary();
    if (!scratch)
        return out;
    // count - 1 blends alternate between the two values so that the last lands in out.
    const int blends = count - 1;
    // Four entries need three blends, landing in out, scratch, out; three entries need two,
    // landing in scratch, then out.
    PVariable* result = (blends - 1) % 2 == 0 ? out : scratch;
    blend(entries[0].value, entries[1].value, entries[0].weight, result);
    for (int k = 1; k <= count - 2; ++k) {
        PVariable* into = result == out ? scratch : out;
        // The result so far is weighted by entry k and the next larger volume fills the remainder.
        // Weights 0.5 and 0.8 over three entries give shares of 0.4, 0.4 and 0.2 in a linear
        // blend; the last entry's own weight is not used.
        blend(result, entries[k + 1].value, entries[k].weight, into);
        result = into;
    }
    return out;
}
