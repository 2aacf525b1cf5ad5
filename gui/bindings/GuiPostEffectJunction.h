// "GuiBloom", "GuiFog" and "GuiBlur": junctions of the GuiObject family that hold a
// post-effect record instead of a node, so GuiObject methods and conversions see no object
// in them. They keep the record's handle, so they read empty once it goes. A junction made
// by its type is bound to the GUI manager's record of its kind.
// Assigning one to another refers to the other's record, except while the junction is the
// manager's slot value being evaluated: then it blends the other's record in with weight 1.
// Their types blend records with weights (the value fields' evaluation).
#pragma once

#include "gui/GuiObjectJunction.h"
#include "gui/GuiPostEffect.h"

template <class Self, class Record, GuiPostEffectKind Kind>
class GuiPostEffectJunctionOf : public GuiObjectJunction {
public:
    static constexpr int kFirstCode = GuiObjectJunction::kOwnEnd;

    GuiPostEffectJunctionOf();
    explicit GuiPostEffectJunctionOf(Record* record) { setRecord(record); }

    ParserType* getScriptType() const override { return Self::type(); }
    int getObjectType() const override { return Self::kObjectType; }
    void copyFrom(const PVariable& other) override;
    bool isTrue() const override { return getRecord() != nullptr; }
    void callMethod(int index, PVMContext& context) override;

    // The record while it lives; null for none or a record gone.
    Record* getRecord() const { return static_cast<Record*>(gGuiHandles.resolve(record_, Record::kHandleKind)); }
    void setRecord(Record* record) { record_ = record ? record->getHandle() : GuiHandle{}; }

private:
    GuiHandle record_;
};

class GuiBloomJunction final : public GuiPostEffectJunctionOf<GuiBloomJunction, GuiBloom, GuiPostEffectKind::Bloom> {
public:
    static constexpr int kObjectType = 22;
    static constexpr int kEndCode = 0x150;
    using GuiPostEffectJunctionOf::GuiPostEffectJunctionOf;
    static ParserType* type();
};

class GuiFogJunction final : public GuiPostEffectJunctionOf<GuiFogJunction, GuiFog, GuiPostEffectKind::Fog> {
public:
    static constexpr int kObjectType = 23;
    static constexpr int kEndCode = 0x152;
    using GuiPostEffectJunctionOf::GuiPostEffectJunctionOf;
    static ParserType* type();
};

class GuiBlurJunction final : public GuiPostEffectJunctionOf<GuiBlurJunction, GuiBlur, GuiPostEffectKind::Blur> {
public:
    static constexpr int kObjectType = 24;
    static constexpr int kEndCode = 0x150;
    using GuiPostEffectJunctionOf::GuiPostEffectJunctionOf;
    static ParserType* type();
};

// The types: "string" conversions only, as the GuiObject family; blend is the record's.
template <class Junction, class Record>
class TypeGuiPostEffect final : public TypeGuiObjectBinding<Junction> {
public:
    using TypeGuiObjectBinding<Junction>::TypeGuiObjectBinding;
    void blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const override;
};

extern TypeGuiPostEffect<GuiBloomJunction, GuiBloom> gTypeGuiBloomJunction;
extern TypeGuiPostEffect<GuiFogJunction, GuiFog> gTypeGuiFogJunction;
extern TypeGuiPostEffect<GuiBlurJunction, GuiBlur> gTypeGuiBlurJunction;
