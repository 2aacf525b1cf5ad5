// The game world tests' pieces: the game's world, world script, package and flashlight
// over levels from real files (the level module of tests/support/LevelWriter in a folder
// the file manager searches, level books in a bundle mounted in memory), a native object
// class that logs the messages it receives, and a GUI script whose "WorldGuiDriver" and
// "Hud" functions log their calls.
#pragma once

#include "Framework/PackageApp.h"
#include "World/CameraMgr.h"
#include "World/ControllerMgr.h"
#include "World/WorldObject.h"
#include "game/FlashlightProjector.h"
#include "game/QVWorld.h"
#include "game/QVWorldPackage.h"
#include "game/QVWorldScript.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class GuiManager;

namespace gametest {

constexpr uint32_t kLevelId = 0x6100;
// The level's resource name, as the game status holds it.
constexpr const char* kLevelName = "\\levels\\gametest.lvl.prd";

// What one Watcher received: its template's "Name", the message id and integer.
struct Received {
    std::string name;
    int32_t id;
    int32_t value;
    bool operator==(const Received&) const = default;
};

// A world object ("TestWatcher") that joins the world and logs every message; the one
// named by `freeOnMessage` takes the world object it names out of the world and frees it.
class Watcher : public WorldObject {
public:
    void init(const PropertySet* templateSet) override;
    int onMessage(WorldMessageData* message) override;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

    static std::vector<Received> log;
    static WorldObject* freeOnMessage;
};

// The GUI calls the game makes, logged by name ("restartShell", "isPointerOffscreenDisplayed",
// "hidePointerOffscreenMessage"); the second answers `offscreenShown`.
std::vector<std::string>& guiCalls();
extern int32_t offscreenShown;

// A controller manager that logs its port switches as {on, port}.
class PortsControllerMgr : public ControllerMgr {
public:
    void setPorts(bool on, int port) override { ports.push_back({on, port}); }
    std::vector<std::pair<bool, int>> ports;
};

// Module "game":
//   class Hero : WorldObject { int hp; int onMessage(WorldMessage m) { gQVWorld.removePlayer(0); return 0; } }
//   class Charger : WorldObject { int bCanCharge; WorldObject-ref altHighlightTarget; }
//   class Battery : WorldObject { int bCanCharge; float fCharge; }
//   class Stringy : WorldObject { string bCanCharge; }
//   string fog(int rgb) { gQVWorld.setFogColour(rgb); return gQVWorld.getFogColour(); }
testsupport::PVMAssembler::Module gameModule();

class GameWorld : public ::testing::Test {
public:
    using Writer = testsupport::PropertyBookWriter;

protected:
    void SetUp() override;
    void TearDown() override;

    // A level book of the fill's templates, the class info naming "Watch" a TestWatcher and
    // the level module's classes, under kLevelId and kLevelName; the bundle mounted.
    void addLevel(const testsupport::LevelFill& fill);
    // addLevel, then the level entered and played (input kept).
    void playLevel(const testsupport::LevelFill& fill);
    // The objects of the world's list of that class, in list order.
    template <class T>
    std::vector<T*> objectsOf()
    {
        std::vector<T*> found;
        for (WorldObject* o = world.objectList().first; o; o = o->getNextInWorld())
            if (auto* t = dynamic_cast<T*>(o))
                found.push_back(t);
        return found;
    }
    // A screen whose interface runs the logging GUI script, in the manager's screens.
    void addGuiScript();

    testsupport::ResourceTestScope scope;
    testsupport::BundleWriter bundle;
    std::unique_ptr<testsupport::RomBundle> rom;
    testsupport::TempTree tree;
    QVWorldScript script;
    QVWorld world;
    CameraMgr camera;
    PortsControllerMgr controller;
    QVWorldPackage package;
    FlashlightProjector flashlight;

private:
    FlashlightProjector* savedFlashlight_ = nullptr;
};

} // namespace gametest
