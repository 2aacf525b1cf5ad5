// A player's pad all the way to its character: a virtual pad through the controller pack
// and the event manager into the character controller manager's slot, the world step's
// block, and the player controller of a character a level placed, under a camera looking
// along +Y.
#include "Framework/PC/PCControllerPack.h"
#include "Framework/PEventManager.h"
#include "character/ChData.h"
#include "character/ChPlayerController.h"
#include "character/ChVariable.h"
#include "character/CharacterBase.h"
#include "tests/character/PadLevelWorld.h"
#include "tests/support/VirtualPad.h"

#include <gtest/gtest.h>

namespace {

using PlayerPadLevelTest = chartest::PadLevelWorld;

} // namespace

TEST_F(PlayerPadLevelTest, TheStickUpMovesTheCharacterAlongTheCamerasForward)
{
    ASSERT_EQ(gControllerMgr, &pads);
    testsupport::VirtualPad pad({testsupport::VirtualPadDesc::Type::GameController, 0x1234, 0x5678, 6, 15, 0, false});
    pad.setPlayerIndex(0);
    ASSERT_NO_FATAL_FAILURE(connectPads());

    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    CharacterBase* hero = nullptr;
    for (CharacterBase* c : objectsOf<CharacterBase>())
        hero = c;
    ASSERT_NE(hero, nullptr);
    auto* controller = dynamic_cast<ChPlayerController*>(hero->findController("Pad"));
    ASSERT_NE(controller, nullptr);
    hero->setPlayerIndex(0);
    pads.setPorts(true, -1);
    EXPECT_EQ(controller->getPad(), 0);

    pad.setAxis(testsupport::padAxis::LeftY, -32768);
    gEventManager->update(kDt);
    EXPECT_EQ(pads.getSlot(0).record.leftY, 1.0f);
    // The first step sees no camera yet; the camera writes its record after each step.
    for (int i = 0; i < 2; ++i)
        package.update(world.getStepTime());
    // The camera's view record of the last step: along +Y.
    ASSERT_GT(world.stepInput().viewCount, 0);
    EXPECT_NEAR(world.stepInput().views[0].camera.row[1].y, 1.0f, 1e-4f);
    Point3 dir;
    controller->getMoveDir(dir);
    EXPECT_NEAR(dir.x, 0.0f, 1e-3f);
    EXPECT_NEAR(dir.y, 1.0f, 1e-3f);
    EXPECT_EQ(dir.z, 0.0f);
    EXPECT_EQ(dir.w, 0.0f);
    EXPECT_EQ(controller->getMoveSpeed(), 1.0f);
    EXPECT_EQ(controller->getStick(0).sector, 67);

    pad.setAxis(testsupport::padAxis::LeftY, 0);
    gEventManager->update(kDt);
    package.update(world.getStepTime());
    EXPECT_EQ(controller->getMoveSpeed(), 0.0f);
    EXPECT_EQ(controller->getStick(0).sector, 76);
}
