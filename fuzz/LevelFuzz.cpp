// Feeds arbitrary bytes to the world as a level book: the bytes are mounted in a bundle as
// the level resource, the world package enters the level (its modules are the level
// module's, found on disk), starts play, runs two steps, stops and leaves. Class info and
// templates of every shape reach instantiation; what the world cannot build it skips. The
// world is the game's: its pool knows the game's classes ("QVWActor", "QVWorldEffect") and
// entering tells every object with an "eStateVar" its state variable.
#include "Framework/FileManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "World/CameraMgr.h"
#include "World/ControllerMgr.h"
#include "World/WorldPackage.h"
#include "World/WorldScript.h"
#include "fuzz/FuzzReach.h"
#include "game/QVWorld.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The world and its services live for the whole run; each input is one level.
struct LevelRig {
    LevelRig()
    {
        gResourceTypeRegistry.provideType(gRTPropertyBook);
        gResourceTypeRegistry.linkAll();
        gResourceManager.init();
        startFileManager();
        gFileManager.addSearchRoot(tree.enginePath("").c_str());
        const testsupport::PVMAssembler::Module module = testsupport::levelModule();
        tree.write("Level.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    }

    testsupport::TempTree tree;
    WorldScript script;
    QVWorld world;
    CameraMgr camera;
    ControllerMgr controller;
    WorldPackage package;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LevelRig rig;
    if (size > (1u << 20))
        return 0;
    testsupport::BundleWriter bundle;
    bundle.addType("PropertyBook", PropertyBook::kVersion);
    bundle.addResource(testsupport::kLevelFuzzId, "PropertyBook", testsupport::Bytes(data, data + size));
    testsupport::RomBundle rom(bundle.build());
    if (!rom)
        return 0;
    fuzzReached();
    if (rig.package.enterWorld(testsupport::kLevelFuzzId)) {
        rig.package.startPlay(true);
        rig.package.step(rig.world.getStepTime());
        rig.package.step(rig.world.getStepTime());
        rig.package.stopPlay();
        rig.package.leaveWorld();
    }
    rom.unmount();
    gResourceManager.flush();
    return 0;
}
