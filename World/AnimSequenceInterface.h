// The script types of an actor's animation sequences: "AnimSequence" (one named sequence,
// a GuiSequence) and "AnimSequencer" (the list that plays them, an AnimSequencer), record
// pointers below "variable".
//
// Both point into an actor's animation controller, which the actor rebuilds with every new
// shape and deletes with itself. So a value keeps the actor's reference beside the pointer
// and the controller's serial, and is live only while the reference holds, the actor's
// controller is still the one of that serial and, for a sequence, its sequencer still lists
// it. Anything else is unbound.
#pragma once

#include "World/TypedObject.h"
#include "parser/PBinding.h"

#include <cstdint>

class AnimSequencer;
class GuiSequence;
class WActor;

class AnimSequenceInterface : public PVariable {
public:
    enum Method {
        kIsValid = PMethodIndex::kBindingBase,  // 0x100
        kNullify,
        kGetNext,
        kSetNext,
        kGetPosition,
        kSetPosition,
        kSetReverse,
        kIsReverse,
        kIsComplete,
        kSetSpeed,
        kSetTransitionTime,
        kGetTransitionTime,
        kGetLoopCounter,
        kSetLoop,
        kGetName,
        kSetName,  // 0x10f
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    void copyFrom(const PVariable& other) override;
    bool isValid() const override { return liveSequence() != nullptr; }
    bool isTrue() const override { return liveSequence() != nullptr; }
    // "getNext" gives -1 on an unbound value; "setLoop" sets the loop limit.
    void callMethod(int index, PVMContext& context) override;

    // Binds to the sequence of the actor's sequencer (unbound when either is null).
    void bind(WActor* actor, GuiSequence* sequence);
    void unbind() { bind(nullptr, nullptr); }
    // The sequence while it is live, else null.
    GuiSequence* liveSequence() const;

private:
    GuiSequence* sequence_ = nullptr;
    uint32_t serial_ = 0;
    WorldObjectRef actor_;
};

class AnimSequencerInterface : public PVariable {
public:
    enum Method {
        kIsValid = PMethodIndex::kBindingBase,  // 0x100
        kGetSequence,
        kFindSequence,
        kSetSequence,
        kFindSequenceIndex,
        kGetCurrentSequenceIndex,
        kGetCurrentSequence,
        kSize,  // 0x107
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    void copyFrom(const PVariable& other) override;
    bool isValid() const override { return liveSequencer() != nullptr; }
    bool isTrue() const override { return liveSequencer() != nullptr; }
    void callMethod(int index, PVMContext& context) override;

    // Binds to the sequencer of the actor's animation controller; unbound without one.
    void bind(WActor* actor);
    void unbind() { bind(nullptr); }
    // The sequencer while it is live, else null.
    AnimSequencer* liveSequencer() const;
    // The actor while the value is live, else null.
    WActor* liveActor() const;

private:
    AnimSequencer* sequencer_ = nullptr;
    uint32_t serial_ = 0;
    WorldObjectRef actor_;
};

class TypeAnimSequenceInterface : public TypePBinding<AnimSequenceInterface> {
public:
    using TypePBinding::TypePBinding;
};

class TypeAnimSequencerInterface : public TypePBinding<AnimSequencerInterface> {
public:
    using TypePBinding::TypePBinding;
};

extern TypeAnimSequenceInterface gTypeAnimSequenceInterface;
extern TypeAnimSequencerInterface gTypeAnimSequencerInterface;

// The sequencer of the actor's animation controller while the reference holds and the
// controller carries the serial (any serial for 0), else null.
AnimSequencer* actorSequencer(const WorldObjectRef& actor, uint32_t serial = 0);
