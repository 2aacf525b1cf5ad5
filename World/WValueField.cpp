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
    if (field_)
        field_->removeNode(this);
}

void WValueFieldNode::init(const PropertySet* templateSet)
{
    initFromTemplate(templateSet);
    value_ = getScriptInstance();
    if (!value_)
        return;
    if (WValueField* field = gValueFieldMgr.fieldFor(value_->getScriptType()))
        field->addNode(this);
}

void WValueFieldNode::setPrimitive(int32_t kind, float size1, float size2, float size3)
{
    primitive_.clear();
    primitive_.type = static_cast<PrimitiveType>(kind);
    primitive_.size1 = size1;
    primitive_.size2 = size2;
    primitive_.size3 = size3;
}

void WValueFieldNode::setXForm(const XForm3& transform)
{
    transform_ = transform;
}

// Fields --------------------------------------------------------------------------------

WValueField::~WValueField()
{
    while (WValueFieldNode* node = head_)
        removeNode(node);
    gValueFieldMgr.unlink(this);
    destroyTemporary();
}

void WValueField::addNode(WValueFieldNode* node)
{
    if (!node)
        return;
    if (node->field_)
        node->field_->removeNode(node);
    node->field_ = this;
    node->previous_ = nullptr;
    node->next_ = head_;
    if (head_)
        head_->previous_ = node;
    else
        tail_ = node;
    head_ = node;
}

void WValueField::removeNode(WValueFieldNode* node)
{
    if (!node || node->field_ != this)
        return;
    if (node->previous_)
        node->previous_->next_ = node->next_;
    else
        head_ = node->next_;
    if (node->next_)
        node->next_->previous_ = node->previous_;
    else
        tail_ = node->previous_;
    node->next_ = node->previous_ = nullptr;
    node->field_ = nullptr;
}

PVariable* WValueField::temporary()
{
    if (temporary_ || !type_)
        return temporary_;
    const int size = type_->getInstanceSize();
    if (size <= 0)
        return nullptr;
    const size_t words = (static_cast<size_t>(size) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    temporaryStorage_ = std::make_unique<std::max_align_t[]>(words);
    temporary_ = type_->construct(temporaryStorage_.get());
    return temporary_;
}

void WValueField::destroyTemporary()
{
    if (temporary_)
        temporary_->~PVariable();
    temporary_ = nullptr;
    temporaryStorage_.reset();
}

PVariable* WValueField::calcValue(const Point3& point, PVariable* out)
{
    // Blending or copying into another class's value would turn it into this class's.
    if (!out || !type_ || out->getScriptType() != type_)
        return out;

    Contribution entries[kMaxContributions];
    int count = 0;
    for (const WValueFieldNode* node = head_; node; node = node->next_) {
        const Primitive& primitive = node->primitive_;
        // An infinite node only supplies the value where no other node holds the point.
        if (primitive.type == PrimitiveType::Infinite || !node->value_)
            continue;
        const XForm3& t = node->transform_;
        const Point3 d = point - t.row[3];
        const Point3 local(dotVectors(t.row[0], d), dotVectors(t.row[1], d), dotVectors(t.row[2], d));
        if (!primitive.containsLocalPoint(local))
            continue;
        const float depth = primitive.getInsideDepth(local);
        if (!(depth > 0.0f))
            continue;
        const float volume = primitive.getVolume();
        int at = 0;
        while (at < count && !(entries[at].volume > volume))
            ++at;
        if (at == kMaxContributions)
            continue;
        for (int k = std::min(count, kMaxContributions - 1); k > at; --k)
            entries[k] = entries[k - 1];
        count = std::min(count + 1, kMaxContributions);
        const float span = primitive.getSpan();
        const float weight = span < kMinSpan ? 1.0f : std::min(1.0f, 4.0f * depth / span);
        entries[at] = Contribution{node->value_, volume, weight};
    }

    if (count == 0) {
        const WValueFieldNode* largest = nullptr;
        for (const WValueFieldNode* node = head_; node; node = node->next_)
            if (node->value_ && (!largest || node->primitive_.getVolume() > largest->primitive_.getVolume()))
                largest = node;
        if (largest) {
            out->copyFrom(*largest->value_);
            return out;
        }
        void* memory = out;
        out->~PVariable();
        return type_->construct(memory);
    }
    if (count == 1) {
        out->copyFrom(*entries[0].value);
        return out;
    }

    PFloat weights[2];
    PVariable* const weightList[2] = {&weights[0], &weights[1]};
    const auto blend = [&](PVariable* a, PVariable* b, float w, PVariable* into) {
        weights[0].value = w;
        weights[1].value = 1.0f - w;
        PVariable* const values[2] = {a, b};
        type_->blend(2, weightList, values, into);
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
    PVariable* result = (blends - 1) % 2 == 0 ? out : scratch;
    blend(entries[0].value, entries[1].value, entries[0].weight, result);
    for (int k = 1; k <= count - 2; ++k) {
        PVariable* into = result == out ? scratch : out;
        blend(result, entries[k + 1].value, entries[k].weight, into);
        result = into;
    }
    return out;
}
