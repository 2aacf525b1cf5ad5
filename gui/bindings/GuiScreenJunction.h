// "GuiScreen": the junction of a screen, kept by the screen's handle, so it reads empty
// once the screen is destroyed. True as a condition while the screen lives; no
// conversions. isValid (0x100) answers 1 while it holds a live screen; loadInterface
// (0x101) loads an interface file onto the screen, focused when nothing is, and answers
// it (null without a screen or when the file does not load).
#pragma once

#include "gui/GuiHandle.h"
#include "gui/bindings/GuiBindingFrame.h"

class GuiScreen;

class GuiScreenJunction final : public PVariable {
public:
    static constexpr int kIsValid = PMethodIndex::kBindingBase;
    static constexpr int kLoadInterface = PMethodIndex::kBindingBase + 1;
    static constexpr int kEndCode = 0x112;

    GuiScreenJunction() = default;
    explicit GuiScreenJunction(GuiScreen* screen) { setScreen(screen); }

    ParserType* getScriptType() const override;
    void copyFrom(const PVariable& other) override;
    bool isTrue() const override { return getScreen() != nullptr; }
    void callMethod(int index, PVMContext& context) override;

    GuiScreen* getScreen() const { return static_cast<GuiScreen*>(gGuiHandles.resolve(handle_, GuiHandleKind::Screen)); }
    void setScreen(GuiScreen* screen);

private:
    GuiHandle handle_;
};

// The screen a "GuiScreen" argument passes; null for an empty, stale or foreign value.
GuiScreen* guiScreenArgument(const PVariable* value);

extern TypeGuiBinding<GuiScreenJunction, false, true> gTypeGuiScreenJunction;
