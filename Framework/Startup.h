// The framework's start-up: the global objects that static initialisers built
// before the entry function, as one explicit sequence of rows run in order.
//
// How a later change adds its object at its row:
// - A framework object: write its start and stop functions into its row's line
//   in startFrameworkGlobals (Startup.cpp), e.g.
//       runRow(StartupRow::ResourceManager, {{startResourceManager, stopResourceManager}});
//   The file manager, the read queue, save storage (a global object that the
//   shell's init starts; the row stops it at exit) and the memory manager's settings
//   go into the EngineGlobals line, in that order.
// - An object of a layer above the framework (render view, controller-status
//   popup, resource kinds, other subsystems, the game): that layer calls
//   addStartupStep for its row before startFrameworkGlobals runs. A row runs
//   its framework steps first, then the installed ones in the order added.
#pragma once

// The rows, in the order they run. Rows 1-12 follow the framework's table.
enum class StartupRow : int {
    LoadScreen,         //  1 LoadScreen, LSMenuEventHandler, LSFMReadNotifier; HiResTimer::init on its timer
    VersionInfo,        //  2 VersionInfo (destructor only)
    ControllerPack,     //  3 PCControllerPack: controller map, dead zones 0.35 x4 and 0 x4, no device yet
    BundleManager,      //  4 the bundle manager (destructor only: releases its table)
    ResourceManager,    //  5 the resource manager
    RenderView,         //  6 a global GrView with its defaults
    ControllerStatus,   //  7 the ControllerStatus popup with its defaults
    SoundDevice,        //  8 the sound device
    EventManager,       //  9 the event manager (destructor only)
    VideoManager,       // 10 Win32FullMotionVideoManager
    SoundEffectSlots,   // 11 the 16 script sound-effect slots: cleared, ready flag set
    ParticleRandom,     // 12 the particle random generator, seeded from the cycle counter
    ResourceTypes,      // the resource-type registrations
    EngineGlobals,      // the other subsystems' globals (file manager, renderer, world, GUI, characters)
    GameGlobals,        // the game's, last
    Count
};

// Builds a row's object; stop tears it down at the end (either may be null).
struct StartupStep {
    void (*start)() = nullptr;
    void (*stop)() = nullptr;
};

// Installs a step for a row (see above). At most kMaxStepsPerRow per row;
// false when the row is full or start-up has already run.
constexpr int kMaxStepsPerRow = 32;
bool addStartupStep(StartupRow row, StartupStep step);

// Runs every row once, in order, and arranges for stopFrameworkGlobals to run
// at process exit. A second call does nothing until stopFrameworkGlobals.
void startFrameworkGlobals();
// Runs the stop of every step that started, last first. Installed steps stay
// installed, so start-up can run again.
void stopFrameworkGlobals();
bool frameworkGlobalsStarted();
