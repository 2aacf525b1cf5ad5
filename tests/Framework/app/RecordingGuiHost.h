// A GUI manager stand-in for the load screen and overlay tests: it loads interfaces as
// plain records, hands out recording text lines and logs every call it receives.
#pragma once

#include "Framework/GuiPopup.h"
#include "graphics/dx9/DX9Device.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Defined at global scope, outside apptest, because the host overrides below name this type in
// their signatures. A class of the same name inside the namespace would be a different type and
// would override nothing.
class GuiInterface {
public:
    std::string name;
    PScript* script = nullptr;
};

namespace apptest {

using Log = std::vector<std::string>;

// Logs "draw <text> at <y>" with the device transform's vertical position.
class RecordingText final : public GuiFrameworkText {
public:
    // The log is held by reference, so it must outlive the text line.
    RecordingText(Log& log, std::string text, float height) : text(std::move(text)), height(height), log_(log) {}

    void setJustify(const char* word) override { justify = word; }
    void setTextColor(uint32_t argb) override { color = argb; }
    void setText(const char* t) override { text = t; }
    float initialTextHeight() const override { return height; }
    // Neither the opacity nor the horizontal position reaches the log. The caller must have set
    // the device transform before this call, since the height is read from it here.
    void draw(float opacity) override
    {
        char entry[1100];
        // The translation sits in row 3, so [3][1] is y. %g drops trailing zeros, which lets tests
        // compare with "at 684" rather than "at 684.000000". Entries longer than 1099 characters
        // are cut.
        std::snprintf(entry, sizeof entry, "draw %s at %g", text.c_str(),
                      double(gDX9Device.topTransform().world.m[3][1]));
        log_.push_back(entry);
    }

    std::string text;
    std::string justify;
    uint32_t color = 0;
    float height;

private:
    Log& log_;
};

// Being constructed is enough to receive the framework's calls. Both global slots hold a single
// host, so two of these must not overlap in lifetime.
class RecordingGuiHost final : public GuiPopupHost, public GuiFrameworkHost {
public:
    RecordingGuiHost()
    {
        setGuiPopupHost(this);
        setGuiFrameworkHost(this);
    }
    // Empties the slots instead of putting an earlier host back.
    ~RecordingGuiHost()
    {
        setGuiPopupHost(nullptr);
        setGuiFrameworkHost(nullptr);
    }
    RecordingGuiHost(const RecordingGuiHost&) = delete;
    RecordingGuiHost& operator=(const RecordingGuiHost&) = delete;

    // Counts whole entries only: "draw Info" does not match "draw Info at 674".
    int count(const std::string& entry) const
    {
        int n = 0;
        for (const auto& e : log)
            n += e == entry;
        return n;
    }

    // GuiPopupHost
    void popupsChanged() override {}
    void resetIdleTimer() override { log.push_back("idle reset"); }
    // The script is copied into the record at load time, so screenScriptToGive must be set before
    // the load. The returned pointer stays valid as the vector grows, because each record has its
    // own allocation.
    GuiInterface* loadInterface(const char* name) override
    {
        return interfaces.emplace_back(new GuiInterface{name, screenScriptToGive}).get();
    }
    // Logs without freeing: the record stays in interfaces until the host is destroyed.
    void releaseInterface(GuiInterface* ui) override { log.push_back("release " + ui->name); }
    void registerPopup(GuiPopup&) override {}
    void unregisterPopup(GuiPopup&) override {}
    void layoutPopup(GuiPopup&) override {}
    void updateInterface(GuiInterface& ui, float) override { log.push_back("update tree " + ui.name); }
    void drawPopup(GuiPopup& popup) override { log.push_back("draw popup " + popup.getInterface()->name); }
    GuiObject* pickInInterface(GuiInterface&, float, float, uint32_t, int*, Point3*) override { return nullptr; }

    // GuiFrameworkHost
    PScript* screenScript(GuiInterface& ui) override { return ui.script; }
    int sendEventToObject(GuiInterface& ui, int eventId, int controller, int value, float amount) override
    {
        char entry[160];
        std::snprintf(entry, sizeof entry, "send %s %d %d %d %g", ui.name.c_str(), eventId, controller, value,
                      double(amount));
        log.push_back(entry);
        return 0;
    }
    // The colour is padded to eight digits, so 0xFF logs as "begin draw 000000FF".
    void beginDraw(uint32_t clearColor) override
    {
        char entry[32];
        std::snprintf(entry, sizeof entry, "begin draw %08X", clearColor);
        log.push_back(entry);
    }
    void endDraw() override { log.push_back("end draw"); }
    void push2DView() override { log.push_back("push view"); }
    void pop2DView() override { log.push_back("pop view"); }
    void updateSystemPointer() override { log.push_back("system pointer"); }
    // The caller owns the line, and texts keeps a plain pointer for inspection. textHeight is read
    // now, so changing it later leaves existing lines as they are.
    std::unique_ptr<GuiFrameworkText> createText(const char* text, const char* fontName) override
    {
        log.push_back(std::string("create ") + text + " in " + fontName);
        auto line = std::make_unique<RecordingText>(log, text, textHeight);
        texts.push_back(line.get());
        return line;
    }
    GuiPopup* saveGamePopup() override { return saveGame; }

    Log log;
    std::vector<std::unique_ptr<GuiInterface>> interfaces;
    std::vector<RecordingText*> texts;   // alive while the overlay keeps them
    PScript* screenScriptToGive = nullptr;
    GuiPopup* saveGame = nullptr;
    float textHeight = 10.0f;
};

} // namespace apptest
