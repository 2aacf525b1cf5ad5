// "GuiSequence", "GuiCameraSequence" and "GuiSequencer": junctions holding a sequence or a
// sequencer (gui/GuiSequence.h) by its handle, so they read empty once it is deleted. A
// sequence converts to "string" as its name and to "GuiCameraSequence" by copying its
// handle, the one downward conversion of the GUI types; a sequencer converts to nothing.
// True as a condition while they hold one.
#pragma once

#include "gui/GuiSequence.h"
#include "gui/bindings/GuiBindingFrame.h"

class GuiSequenceJunction
    : public GuiTargetJunction<GuiSequenceJunction, GuiSequence, GuiHandleHold<GuiSequence, GuiHandleKind::Sequence>> {
public:
    static constexpr int kFirstCode = PMethodIndex::kBindingBase;
    static constexpr int kEndCode = 0x10f;
    static constexpr int kIsValid = 0x100;
    static constexpr int kNullify = 0x101;
    static constexpr bool kTrueWhenHeld = true;
    using GuiTargetJunction::GuiTargetJunction;
    static ParserType* type();

    // To "string": the name (nothing for an empty junction); to a sequence junction: the
    // sequence.
    void convertTo(ParserType* type, PVariable& destination) override;
};

class GuiCameraSequenceJunction final : public GuiSequenceJunction {
public:
    static constexpr int kFirstCode = 0x10f;
    static constexpr int kEndCode = 0x110;
    using GuiSequenceJunction::GuiSequenceJunction;
    static ParserType* type();

    ParserType* getScriptType() const override { return type(); }
    void callMethod(int index, PVMContext& context) override;
};

class GuiSequencerJunction final
    : public GuiTargetJunction<GuiSequencerJunction, GuiSequencer, GuiHandleHold<GuiSequencer, GuiHandleKind::Sequencer>> {
public:
    static constexpr int kFirstCode = PMethodIndex::kBindingBase;
    static constexpr int kEndCode = 0x10a;
    static constexpr int kIsValid = 0x100;
    static constexpr int kNullify = -1;
    static constexpr bool kTrueWhenHeld = true;
    using GuiTargetJunction::GuiTargetJunction;
    static ParserType* type();
};

template <class Junction>
class TypeGuiSequenceBinding final : public TypePBinding<Junction> {
public:
    using TypePBinding<Junction>::TypePBinding;
    // "string" and "GuiCameraSequence".
    bool canConvertTo(const ParserType* type, bool isExplicit) const override;
    bool isNamedOrScalarType() const override { return true; }
};

extern TypeGuiSequenceBinding<GuiSequenceJunction> gTypeGuiSequenceJunction;
extern TypeGuiSequenceBinding<GuiCameraSequenceJunction> gTypeGuiCameraSequenceJunction;
extern TypeGuiBinding<GuiSequencerJunction, false, true> gTypeGuiSequencerJunction;
