// The front-end shell package: the application mode of the title and option menus,
// current from the end of start-up until a script enters a world, and again whenever a
// level hands back. Its menus are the GUI script module "Shell.pvm"; the package loads
// it with the shell's property book and prompt textures, updates and draws the GUI, and
// hands over to the world package when a script asks to load a game.
#pragma once

#include "Framework/Package.h"
#include "Framework/Random.h"
#include "Framework/ResourceBase.h"
#include "game/QVGuiScript.h"

#include <cstdint>

class LoadBatch;
class PFuncSymbol;
class PScript;
class ResourceType;

// The shell's GUI script: the game's script kind, nothing of its own.
class QVShellScript : public QVGuiScript {
public:
    QVShellScript() = default;
    ~QVShellScript() override = default;
};

class QVShellPackage : public Package {
public:
    // Values of shellState.
    enum State : int32_t {
        kNeverEntered = 0,
        kFirstEntry = 1,
        kEnteredAgain = 3,
        kGameRequested = 4,
        kHandedOver = 5,
    };
    // The application modes the shell sets.
    static constexpr int kModeEntering = 3;
    static constexpr int kModeShell = 1;

    // Becomes gShellPackage; it heads the package list, being built last.
    QVShellPackage();
    ~QVShellPackage();

    void shutdownPackage() override;
    // Mode 3; the frame time of the refresh; the players' shell bytes cleared; the GUI up;
    // except the first time, the load screen and the menu music; the shell loaded; mode 1.
    void enter() override;
    // The shell unloaded, the sounds stopped, the video callback cleared, the caches
    // flushed.
    void exit() override;
    // The GUI, and the debug overlay when one of its switches is on; always presents.
    bool render() override;
    // Only while the application is active: the GUI, then a requested hand-over.
    void update(float dt) override;
    // The sound and game-state types, "gShell", "gApp", "gControllerStatus", "gOnline".
    void registerScriptTypes(PSymbolTable& table) override;

    // Always true: what is missing leaves its reference (or the script) empty.
    bool loadShell();
    void unloadShell();
    // The single player's game with fresh seeds; the world package pending.
    void startGame();
};

// The shell package, or null while none exists.
extern QVShellPackage* gShellPackage;

// The shell's globals (start-up row 21): its script, null while the shell is not loaded;
// its property book and the two prompt textures held while it is; the front-end hub's
// pending load batch (null when none) and the hub interface once loaded.
extern QVShellScript* gShellScript;
extern ResourceRef shellProperties;
extern ResourceRef promptCornerTexture;
extern ResourceRef promptStraightTexture;
extern LoadBatch* frontEndHubBatch;
extern ResourceRef frontEndHubInterface;
extern ParkMillerRandom shellRandom;
extern int32_t shellState;

// Row 21: shellRandom seeded from the clock; at the stop every shell resource let go.
void startShellGlobals();
void stopShellGlobals();

// A blocking get of a named resource into `ref`; nothing when no bundle holds the name,
// or when `kind` is given and the name is of another kind (it is not loaded then).
void loadShellResource(const char* name, ResourceRef& ref, const ResourceType* kind);

// The script function called with the two int arguments; its int result, 0 for a null
// function.
int callScriptFunctionWithTwoInts(PScript& script, const PFuncSymbol* function, int a, int b);

// The shortest frame the application counts as full at a display refresh in Hz; a refresh
// the display does not report (0) counts as 60.
float minFrameTimeForRefresh(uint32_t refreshHz);

// The shell's resource names.
inline constexpr const char* kShellPropertiesName = "\\Props\\ShellAnims.prx.prd";
inline constexpr const char* kPromptCornerName = "\\Gui\\Shell\\Prompt\\swirl_border_corner.tif.prd";
inline constexpr const char* kPromptStraightName = "\\Gui\\Shell\\Prompt\\swirl_border_straight.tif.prd";
inline constexpr const char* kFrontEndHubName = "\\Gui\\Shell\\FrontEndHub.ifc.prd";
inline constexpr const char* kShellMusicGroup = "UI/music";
