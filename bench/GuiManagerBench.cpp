// Times the GUI manager's routing and its script calls by name against the direct calls
// they come down to, side by side in one run (bench/BenchCompare.h: interleaved
// repetitions, medians and the ratio's range; below 1 the project is faster).
//
// 10^5 menu actions through 8 shown popups that pass every event and then the active
// screen, against as many direct processEvent calls of that screen; vCallScriptV of a
// name defined in the third of five interface scripts, against findFunction plus
// callFunction in that script; a screen's frame (four active interfaces of 250 nodes, a
// fade running, then the GUI camera controller in its fixed mode) against updateTree of
// the same four trees plus the update of a bare camera controller whose mode holds the
// frame. Every run checks its count. Before timing, each case's project side runs once
// and then 1000 times under an allocation counter: any heap allocation fails the program.
#include "Framework/FileManager.h"
#include "World/CamController.h"
#include "graphics/GrView.h"
#include "gui/GuiCamController.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiScreen.h"
#include "gui/GuiScript.h"
#include "parser/POperator.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/TempTree.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::PVMAssembler;

constexpr int kActions = 100000;
constexpr int kScripts = 5;
constexpr int kFrameInterfaces = 4;
constexpr int kInterfaceNodes = 250;

int gScreenEvents = 0;
int gNodeUpdates = 0;

// A node that counts its updates.
class CountingNode : public GuiObject {
public:
    void update(float dt) override
    {
        ++gNodeUpdates;
        GuiObject::update(dt);
    }
};

// An interface of kInterfaceNodes nodes: the root, ten panels, the rest under them;
// updated whether focused or not.
GuiInterface* frameInterface()
{
    auto* ui = new GuiInterface();
    ui->setFlags(GuiObject::kAlwaysUpdate);
    GuiObject* panels[10] = {};
    for (GuiObject*& panel : panels) {
        panel = new CountingNode();
        ui->addChild(panel, nullptr, false);
    }
    for (int i = 11; i < kInterfaceNodes; ++i)
        panels[i % 10]->addChild(new CountingNode(), nullptr, false);
    return ui;
}

// The reference's mode: the frame as the controller holds it.
class HoldMode final : public CamControllerMode {
public:
    void activate(CamController*) override {}
    void update(float, CamController* controller, GrView*, CamFrame& out) override
    {
        out = controller->getCameraFrame();
    }
};

// Counts what reaches it, then routes it as a screen does.
class CountingScreen : public GuiScreen {
public:
    void processEvent(int controller, int eventId, int integer, float value) override
    {
        ++gScreenEvents;
        GuiScreen::processEvent(controller, eventId, integer, value);
    }
};

class BenchManager : public GuiManager {
protected:
    GuiScreen* makeScreen() override { return new CountingScreen(); }
};

// Shown, with an interface of its own, passing every event on.
class PassingPopup : public GuiPopup {
public:
    PassingPopup()
    {
        interface_ = new GuiInterface();
        shown_ = true;
    }
    ~PassingPopup() override
    {
        gGuiMgr->unregisterPopup(this);
        interface_->deleteObject();
        interface_ = nullptr;
    }
    bool handleEvent(int, int, int, float) override { return true; }
};

// int S<n>::count() { return gCount; }, and in the module "S3" only,
// void S3::tick() { gCount += 1; }.
PVMAssembler::Module scriptModule(int n)
{
    const std::string module = "S" + std::to_string(n);
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto count = a.global("gCount", intType);
    const auto one = a.intConstant(1);
    const auto read = a.label(), tick = a.label();
    a.function(module + "::count", read, PVMAssembler::signature(intType));
    if (n == 3)
        a.function(module + "::tick", tick);
    a.enter(a.frame({})).ret();
    a.place(read).enter(a.frame({})).global(count).returnValue();
    if (n == 3) {
        a.place(tick).enter(a.frame({}));
        a.global(count).constant(one).op(POperator::kAddAssign, 7, intType).drop(1).ret();
    }
    return a.finish();
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    startFileManager();
    testsupport::TempTree files;
    gFileManager.addSearchRoot(files.enginePath("").c_str());
    for (int n = 1; n <= kScripts; ++n) {
        const std::vector<uint8_t> bytes = scriptModule(n).bytes;
        files.write("S" + std::to_string(n) + ".pvm", std::string(bytes.begin(), bytes.end()));
    }

    int status = 0;
    GuiManager* const saved = gGuiMgr;
    {
        BenchManager manager;
        gGuiMgr = &manager;
        GuiScreen* const screen = manager.createScreen(true);
        std::vector<GuiInterface*> interfaces;
        for (int n = 1; n <= kScripts; ++n) {
            auto* ui = new GuiInterface();
            auto script = std::make_unique<GuiScript>();
            if (!script->load(("S" + std::to_string(n)).c_str())) {
                std::fprintf(stderr, "module S%d did not load\n", n);
                return 1;
            }
            ui->setScript(std::move(script));
            screen->addInterface(ui, n == 1);
            interfaces.push_back(ui);
        }
        std::vector<std::unique_ptr<PassingPopup>> popups;
        for (int i = 0; i < GuiManager::kMaxPopups; ++i) {
            popups.push_back(std::make_unique<PassingPopup>());
            manager.registerPopup(popups.back().get());
        }
        manager.sortPopups();
        manager.setCurrentScript(nullptr);

        // The frame's screen (not the active one) and its camera controllers.
        GuiScreen* const framed = manager.createScreen(false);
        std::vector<GuiInterface*> trees;
        for (int i = 0; i < kFrameInterfaces; ++i) {
            trees.push_back(frameInterface());
            framed->addInterface(trees.back(), true);
        }
        framed->fadeToColor(0x00000000u, 0xFF000000u, 1.0e9f, nullptr);
        GuiCamController camera;
        camera.reset();
        GrView bareView;
        HoldMode hold;
        CamController bare;
        bare.setView(&bareView);
        bare.setMode(&hold, 0.0f);
        constexpr int kFrameUpdates = kFrameInterfaces * (kInterfaceNodes - 1);

        GuiScript& third = *interfaces[2]->getScript();
        const PFuncSymbol* const count = third.findFunction("S3::count");
        const auto ticks = [&] { return third.callFunctionInt(count, 0); };

        const std::vector<benchcompare::Case> cases = {
            {"1e5 actions, 8 popups",
             [&] {
                 gScreenEvents = 0;
                 for (int i = 0; i < kActions; ++i)
                     manager.onMenuAction(0, kMenuActionDown);
                 return gScreenEvents == kActions;
             },
             [&] {
                 gScreenEvents = 0;
                 for (int i = 0; i < kActions; ++i)
                     screen->processEvent(0, gevt_Down, 0, 0.0f);
                 return gScreenEvents == kActions;
             }},
            {"vCallScriptV, third of five",
             [&] {
                 const int before = ticks();
                 manager.vCallScriptV("S3::tick");
                 return ticks() == before + 1;
             },
             [&] {
                 const int before = ticks();
                 third.callFunction(third.findFunction("S3::tick"), 0);
                 return ticks() == before + 1;
             }},
            {"screen frame, 4 x 250 nodes, fade, camera",
             [&] {
                 gNodeUpdates = 0;
                 framed->update(0.016f);
                 camera.update(0.016f);
                 return gNodeUpdates == kFrameUpdates && framed->isFading();
             },
             [&] {
                 gNodeUpdates = 0;
                 for (GuiInterface* ui : trees)
                     ui->updateTree(0.016f, true);
                 bare.update(0.016f);
                 return gNodeUpdates == kFrameUpdates;
             }},
        };
        status |= benchcompare::printAllocations(cases, 1000);
        status |= benchcompare::run("GUI manager routing and calls by name against direct calls", "direct", cases,
                                    options);
        popups.clear();
        manager.destroyScreen(framed);
        manager.destroyScreen(screen);
    }
    gGuiMgr = saved;
    stopFileManager();
    return status;
}
