// The game's world package, the one `gWorldPackage` of the game: entering loads the level
// the game status names behind the load screen and starts play with the GUI, the ports and
// the level's subtitles; exiting hands back to the shell; the GUI updates after every world
// step and draws after every world frame.
//
// Main thread only.
#pragma once

#include "character/ChWorldPackage.h"

class SearchRoot;

class QVWorldPackage : public ChWorldPackage {
public:
    static constexpr int kModeLoading = 4;
    static constexpr int kModePlaying = 2;

    QVWorldPackage() = default;

    // "data\dx9" found up from the executable's folder becomes current; then the search
    // roots ".\", ".\Bundles", ".\Scripts", ".\Audio", ".\Media" and the video root,
    // ".\VideoLR" when "DisplayLowResVideos" is non-zero, else ".\Video" (the previous
    // video root removed first).
    void registerPackage() override;
    // The video root after "DisplayLowResVideos": the previous one removed, the other
    // added.
    void switchVideoRoot();
    void initPackage() override {}
    // The GUI manager shuts down; the game state's resident data goes.
    void shutdownPackage() override;
    // Mode 4; the players' level values cleared; the GUI up; the load screen "LoadScreen"
    // with its special function; the game status's level entered (a level that cannot be
    // entered is named on stderr and the shell made pending); play started; the
    // flashlight off; every port on; the level's subtitles pushed; the load screen hidden,
    // mode 2, the resources flushed, the mouse captured.
    void enter() override;
    // "WorldGuiDriver::restartShell" when the shell is pending; the flashlight off; the
    // mouse released; the level's subtitles popped; the GUI down; play stopped and the
    // world left; the resources flushed unless kept.
    void exit() override;
    // The world's frame, then the debug overlay while a switch of it is on.
    bool render() override;
    // A replay the game state asked for reloads the game status's level first.
    void update(float dt) override;
    // The base's; the material modifiers pause with the game; the mouse is captured while
    // the game runs and the load screen is not showing, else released.
    void onPause(bool paused) override;
    // The renderer's view takes the whole back buffer; the camera's view its viewport and
    // a field of view of pi/4 with its own clip planes.
    void onDeviceReset() override;
    // The base's types, then the game's, in their order (see the source).
    void registerScriptTypes(PSymbolTable& table) override;
    // The GUI manager's update after every world step.
    void afterWorldStep(float dt) override;
    // The base's; then the working profile's options apply.
    void startPlay(bool keepInput) override;
    // The base's; then the GUI manager closes its finished popups.
    void leaveWorld() override;
    // The players' level values and the game's screens cleared, then the base's reload.
    void reloadLevel(uint32_t levelId) override;

    // The level named by the game status, 0 when none.
    static uint32_t statusLevelId();

    bool keepResourcesOnExit = false;
    // Set by the game state to replay the level; served at the next update.
    bool reloadRequested = false;
    SearchRoot* videoRoot = nullptr;
};

// The game GUI manager's steps that the world package calls: its screens closed
// (QVGuiManager::closeAllScreens; nothing without the game's manager); popups have no
// finished state, so none closes.
void clearGameScreens();
void closeFinishedPopups();
