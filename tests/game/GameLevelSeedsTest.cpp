// The level fuzz seeds of the game's kinds, entered in the game's world as the level fuzz
// target enters them: the game's classes are built, and every "eStateVar" shape plays.
#include "game/QVWActor.h"
#include "tests/game/GameWorld.h"
#include "tests/support/LevelWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using GameLevelSeeds = gametest::GameWorld;

TEST_F(GameLevelSeeds, TheGameKindsEnterAndPlay)
{
    int found = 0;
    for (const testsupport::BookSeed& seed : testsupport::levelFuzzSeeds()) {
        if (seed.fileName != "game_actors.prd" && seed.fileName != "state_vars.prd")
            continue;
        ++found;
        SCOPED_TRACE(seed.fileName);
        bundle = testsupport::BundleWriter{};
        bundle.addType("PropertyBook", 260);
        bundle.addResource(testsupport::kLevelFuzzId, "PropertyBook", seed.bytes);
        rom = std::make_unique<testsupport::RomBundle>(bundle.build());
        ASSERT_TRUE(*rom);
        ASSERT_TRUE(package.enterWorld(testsupport::kLevelFuzzId));
        package.startPlay(true);
        package.step(world.getStepTime());
        package.step(world.getStepTime());
        EXPECT_EQ(world.getStepCounter(), 2u);
        if (seed.fileName == "game_actors.prd") {
            EXPECT_EQ(objectsOf<QVWActor>().size(), 2u) << "the charger and the quiet actor";
        }
        package.stopPlay();
        package.leaveWorld();
        rom.reset();
    }
    EXPECT_EQ(found, 2);
}

} // namespace
