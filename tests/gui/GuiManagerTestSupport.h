// The GUI manager tests' pieces: a manager whose display, language and screens the test
// sets, a screen that logs what reaches it, a popup that is handed its interface and logs
// its events, updates and draws, and a co-routine that logs its steps.
#pragma once

#include "gui/GuiCoRoutine.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiScreen.h"
#include "gui/GuiScript.h"

#include <functional>
#include <string>
#include <vector>

namespace guitest {

// What reached a screen, a popup or an object: who, event id, controller, integer, float.
struct Delivery {
    std::string who;
    int id;
    int controller;
    int integer;
    float value;
    bool operator==(const Delivery&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Delivery& d)
{
    return out << "{" << d.who << " 0x" << std::hex << d.id << std::dec << " c" << d.controller << " i" << d.integer
               << " f" << d.value << "}";
}

class RecordingScreen : public GuiScreen {
public:
    RecordingScreen(std::string name, std::vector<std::string>& log, std::vector<Delivery>& events)
        : name_(std::move(name)), log_(log), events_(events)
    {
    }
    void processEvent(int controller, int eventId, int integer, float value) override
    {
        events_.push_back({name_, eventId, controller, integer, value});
        if (onEvent)
            onEvent();
        GuiScreen::processEvent(controller, eventId, integer, value);
    }
    void update(float dt) override
    {
        log_.push_back("update " + name_);
        GuiScreen::update(dt);
        if (onUpdate)
            onUpdate();
    }
    void draw() override
    {
        log_.push_back("draw " + name_);
        GuiScreen::draw();
    }
    std::function<void()> onUpdate;
    std::function<void()> onEvent;   // before the screen handles the event itself

private:
    std::string name_;
    std::vector<std::string>& log_;
    std::vector<Delivery>& events_;
};

// The display and language the manager follows are the test's; its screens record.
class TestManager : public GuiManager {
public:
    GuiScreen* makeScreen() override
    {
        return new RecordingScreen("screen" + std::to_string(made++), log, events);
    }
    void getBackBufferSize(int& width, int& height) const override
    {
        width = backWidth;
        height = backHeight;
    }
    void getClientSize(int& width, int& height) const override
    {
        width = clientWidth;
        height = clientHeight;
    }
    int getApplicationLanguage() const override { return language; }
    int sendEventToObject(GuiObject* node, int eventId, int controller, int integer, float value) override
    {
        if (recordObjects)
            events.push_back({node && node->getName() ? node->getName() : "?", eventId, controller, integer, value});
        if (onObjectEvent)
            onObjectEvent(node, eventId);
        if (!callScripts)
            return 0;
        return GuiManager::sendEventToObject(node, eventId, controller, integer, value);
    }
    RecordingScreen* screen(int index) const { return static_cast<RecordingScreen*>(getScreen(index)); }

    int backWidth = 1280, backHeight = 720;
    int clientWidth = 1280, clientHeight = 720;
    int language = 1;
    bool recordObjects = false;
    // Off: deliveries are recorded only (for nodes bound to stand-in functions).
    bool callScripts = true;
    std::function<void(GuiObject*, int)> onObjectEvent;   // after recording
    int made = 0;
    std::vector<std::string> log;
    std::vector<Delivery> events;
};

class RecordingPopup : public GuiPopup {
public:
    RecordingPopup(std::string name, std::vector<std::string>& log, std::vector<Delivery>& events)
        : name_(std::move(name)), log_(log), events_(events)
    {
    }
    // Takes the interface (a new one when none is given) and registers.
    void give(GuiInterface* ui = nullptr)
    {
        interface_ = ui ? ui : new GuiInterface();
        gGuiMgr->registerPopup(this);
    }
    bool handleEvent(int controller, int id, int integer, float value) override
    {
        events_.push_back({name_, id, controller, integer, value});
        if (onEvent)
            onEvent();
        return passEvents || GuiPopup::handleEvent(controller, id, integer, value);
    }
    bool update(float dt) override
    {
        log_.push_back("update " + name_);
        if (onUpdate)
            onUpdate();
        GuiPopup::update(dt);
        return takeUpdate;
    }
    void draw() override
    {
        log_.push_back("draw " + name_);
        GuiPopup::draw();
    }
    const std::string& name() const { return name_; }
    bool passEvents = false;
    bool takeUpdate = false;
    std::function<void()> onEvent, onUpdate;   // run inside the manager's walks

private:
    std::string name_;
    std::vector<std::string>& log_;
    std::vector<Delivery>& events_;
};

} // namespace guitest
