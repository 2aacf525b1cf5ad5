/*
 * Binds three kinds of post-effect record to script values. A junction stores a handle and
 * resolves it through getRecord when it needs the record itself, so a record that has gone reads
 * as null. Default construction takes the handle from the GUI manager; copyFrom either takes over
 * another junction's handle or writes into the record already held. That write and the type's
 * blend both end in the record's static blend.
 */
#include "gui/bindings/GuiPostEffectJunction.h"

#include "gui/GuiManager.h"
#include "parser/PFloat.h"
#include "World/WValueField.h"

namespace {

// The pointer argument is never read: its type alone picks the overload, which lets the
// constructor template ask for its record with a null Record*. Without a manager the result is
// null and setRecord stores an empty handle.
GuiBloom* managerRecord(GuiBloom*) { return gGuiMgr ? &gGuiMgr->getBloom() : nullptr; }
GuiFog* managerRecord(GuiFog*) { return gGuiMgr ? &gGuiMgr->getFog() : nullptr; }
GuiBlur* managerRecord(GuiBlur*) { return gGuiMgr ? &gGuiMgr->getBlur() : nullptr; }

} // namespace

template <class Self, class Record, GuiPostEffectKind Kind>
GuiPostEffectJunctionOf<Self, Record, Kind>::GuiPostEffectJunctionOf()
{
    setRecord(managerRecord(static_cast<Record*>(nullptr)));
}

template <class Self, class Record, GuiPostEffectKind Kind>
void GuiPostEffectJunctionOf<Self, Record, Kind>::copyFrom(const PVariable& other)
{
    // The exact type match is what makes the cast to Self valid; a value of another type leaves
    // this junction unchanged.
    if (&other == this || other.getScriptType() != Self::type())
        return;
    const Self& from = static_cast<const Self&>(other);
    const GuiPostEffectSlot* const slot = gGuiMgr ? &gGuiMgr->getPostEffect(Kind) : nullptr;
    Record* const to = getRecord();
    // Blending needs a live record on both sides. If either is gone, even the slot's value being
    // evaluated falls through to the handle copy below.
    if (slot && slot->evaluating && slot->value == this && to && from.getRecord()) {
        const Record* const values[] = {from.getRecord()};
        const float one[] = {1.0f};
        Record::blend(*to, 1, values, one);
        return;
    }
    // Copies the handle, not the record: afterwards both junctions refer to one record, and a
    // stale handle is copied as it is.
    record_ = from.record_;
}

template <class Self, class Record, GuiPostEffectKind Kind>
void GuiPostEffectJunctionOf<Self, Record, Kind>::callMethod(int index, PVMContext& context)
{
    // The end code is exclusive, so 0x150 goes on to GuiObjectJunction for a GuiBloom, while for a
    // GuiFog the end is 0x152.
    if (index >= kFirstCode && index < Self::kEndCode) {
        popUnbuiltCall(context);
        return;
    }
    GuiObjectJunction::callMethod(index, context);
}

template <class Junction, class Record>
void TypeGuiPostEffect<Junction, Record>::blend(int count, PVariable* const* weights, PVariable* const* values,
                                               PVariable* result) const
{
    const Record* records[WValueField::kMaxContributions];
    float w[WValueField::kMaxContributions];
    // The count must be checked before the loop fills the fixed arrays; a count equal to
    // kMaxContributions still fits, and 0 reaches Record::blend with no inputs.
    if (!result || result->getScriptType() != this || count < 0 || count > WValueField::kMaxContributions)
        return;
    Record* const out = static_cast<Junction*>(result)->getRecord();
    if (!out)
        return;
    // Unusable entries are kept as null records or zero weights rather than dropped, so index k
    // means the same contribution in both arrays. With three values and the second of another
    // type, records holds {a, null, c} and count stays 3.
    for (int k = 0; k < count; ++k) {
        const PVariable* value = values[k];
        records[k] = value && value->getScriptType() == this ? static_cast<const Junction*>(value)->getRecord() : nullptr;
        const float* const weight = weights[k] ? weights[k]->floatValue() : nullptr;
        w[k] = weight ? *weight : 0.0f;
    }
    Record::blend(*out, count, records, w);
}

// The template members are defined in this source file, so a further effect kind needs its own
// instantiation here to link.
template class GuiPostEffectJunctionOf<GuiBloomJunction, GuiBloom, GuiPostEffectKind::Bloom>;
template class GuiPostEffectJunctionOf<GuiFogJunction, GuiFog, GuiPostEffectKind::Fog>;
template class GuiPostEffectJunctionOf<GuiBlurJunction, GuiBlur, GuiPostEffectKind::Blur>;

constinit TypeGuiPostEffect<GuiBloomJunction, GuiBloom> gTypeGuiBloomJunction{"GuiBloom", &gTypeGuiObjectJunction, {}, 8};
constinit TypeGuiPostEffect<GuiFogJunction, GuiFog> gTypeGuiFogJunction{"GuiFog", &gTypeGuiObjectJunction, {}, 8};
constinit TypeGuiPostEffect<GuiBlurJunction, GuiBlur> gTypeGuiBlurJunction{"GuiBlur", &gTypeGuiObjectJunction, {}, 8};

ParserType* GuiBloomJunction::type() { return &gTypeGuiBloomJunction; }
ParserType* GuiFogJunction::type() { return &gTypeGuiFogJunction; }
ParserType* GuiBlurJunction::type() { return &gTypeGuiBlurJunction; }
