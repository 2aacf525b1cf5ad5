// A level world for tests that drive a character by a pad: the level places one character,
// "Hero", from a bundle, its player controller "Pad" reading "MoveDir" and "MoveSpeed"; a
// window for the controller pack; this world's character controller manager.
#pragma once

#include "character/ChControllerMgr.h"
#include "platform/window/Window.h"
#include "tests/World/LevelWorld.h"
#include "tests/support/CharacterDataWriter.h"

namespace chartest {

class PadLevelWorld : public worldtest::LevelWorld {
protected:
    static constexpr uint32_t kLevelId = 100;
    static constexpr float kDt = 1.0f / 60.0f;

    void SetUp() override;
    void TearDown() override;
    // What a test adds to the character's data beyond its variables and controller.
    virtual void addParts(testsupport::CharacterDataWriter&) {}
    // The controller pack on the window, polled until the virtual pad on port 0 is mirrored.
    void connectPads();

    platform::Window window;
    ChControllerMgr pads;  // made after the fixture's own: it is the manager of this world
};

} // namespace chartest
