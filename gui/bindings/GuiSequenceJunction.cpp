/*
 * Exposes sequences and sequencers to scripts by handle and defines how a sequence converts. The
 * type's canConvertTo says which conversions are offered, and the junction's convertTo carries
 * them out, so the two have to be changed together. GuiCameraSequence adds one code of its own and
 * leaves the rest to GuiSequence.
 */
#include "gui/bindings/GuiSequenceJunction.h"

#include "parser/PInt.h"
#include "parser/PStringBuffer.h"

namespace {
constexpr PMethodEntry kSequenceMethods[] = {
    {"isValid", {0x100, 0, &gTypePInt, nullptr, nullptr}},
    {"nullify", {0x101, 0, &gTypeInvalid, nullptr, nullptr}},
};
constexpr PMethodEntry kSequencerMethods[] = {
    {"isValid", {0x100, 0, &gTypePInt, nullptr, nullptr}},
};
} // namespace

// Two words in compiled code: the table pointer and the target's handle.
constinit TypeGuiSequenceBinding<GuiSequenceJunction> gTypeGuiSequenceJunction{"GuiSequence", &gTypePVariable,
                                                                              kSequenceMethods, 8};
// The empty method table sends lookups on to GuiSequence: isValid is found there as 0x100, and
// callMethod below hands that code to GuiSequenceJunction because it is not 0x10f.
constinit TypeGuiSequenceBinding<GuiCameraSequenceJunction> gTypeGuiCameraSequenceJunction{
    "GuiCameraSequence", &gTypeGuiSequenceJunction, {}, 8};
constinit TypeGuiBinding<GuiSequencerJunction, false, true> gTypeGuiSequencerJunction{"GuiSequencer",
                                                                                     &gTypePVariable,
                                                                                     kSequencerMethods, 8};

ParserType* GuiSequenceJunction::type() { return &gTypeGuiSequenceJunction; }
ParserType* GuiCameraSequenceJunction::type() { return &gTypeGuiCameraSequenceJunction; }
ParserType* GuiSequencerJunction::type() { return &gTypeGuiSequencerJunction; }

void GuiSequenceJunction::convertTo(ParserType* type, PVariable& destination)
{
    if (guiObjectTypeConvertsTo(type)) {
        PStringBuffer* const text = destination.textValue();
        const GuiSequence* const sequence = getTarget();
        // An empty junction, or a destination without a text buffer, leaves the destination
        // unchanged.
        if (text && sequence)
            text->assignText(sequence->getName());
        return;
    }
    // The destination's actual type decides here, not the requested one. isA accepts GuiSequence
    // and types derived from it, which the cast relies on; an empty source empties the
    // destination.
    const ParserType* const to = destination.getScriptType();
    if (to && to->isA(&gTypeGuiSequenceJunction))
        static_cast<GuiSequenceJunction&>(destination).setTarget(getTarget());
}

void GuiCameraSequenceJunction::callMethod(int index, PVMContext& context)
{
    // The range holds a single code, 0x10f, since the end 0x110 is exclusive.
    if (index >= kFirstCode && index < kEndCode) {
        popUnbuiltCall(context);
        return;
    }
    GuiSequenceJunction::callMethod(index, context);
}

template <class Junction>
bool TypeGuiSequenceBinding<Junction>::canConvertTo(const ParserType* type, bool) const
{
    // The explicit flag is ignored, so implicit and explicit conversions get the same answer.
    return guiObjectTypeConvertsTo(type) || type == &gTypeGuiCameraSequenceJunction;
}

template class TypeGuiSequenceBinding<GuiSequenceJunction>;
template class TypeGuiSequenceBinding<GuiCameraSequenceJunction>;
