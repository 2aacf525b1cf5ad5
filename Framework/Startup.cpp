#include "Framework/Startup.h"

#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/LocalizationManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/PC/Win32MemoryCardManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ReadRequestQueue.h"
#include "Framework/ResourceManager.h"

#include <cstdlib>
#include <initializer_list>

namespace {

constexpr int kRowCount = int(StartupRow::Count);

struct RowSteps {
    StartupStep steps[kMaxStepsPerRow];
    int count = 0;
};

RowSteps gInstalled[kRowCount];

// Tear-downs of the steps that ran, in start order. Room for every installed
// step and up to kMaxStepsPerRow framework steps per row.
void (*gStops[kRowCount * kMaxStepsPerRow * 2])();
int gStopCount = 0;
bool gStarted = false;
bool gExitHookSet = false;

void runStep(const StartupStep& step)
{
    if (step.start)
        step.start();
    if (step.stop)
        gStops[gStopCount++] = step.stop;
}

// Runs the row's framework steps, in the order written, then what the layers
// above installed for it, in the order they were added.
void runRow(StartupRow row, std::initializer_list<StartupStep> builtIn = {})
{
    for (const StartupStep& step : builtIn)
        runStep(step);
    const RowSteps& installed = gInstalled[int(row)];
    for (int i = 0; i < installed.count; ++i)
        runStep(installed.steps[i]);
}

// The framework's own resource kinds; the application links them at init.
void provideFrameworkKinds()
{
    gResourceTypeRegistry.provideType(gRTPropertyBook);
    gResourceTypeRegistry.provideType(gRTLocalizerTable);
}

void stopAtExit()
{
    stopFrameworkGlobals();
}

} // namespace

bool addStartupStep(StartupRow row, StartupStep step)
{
    int index = int(row);
    if (index < 0 || index >= kRowCount || gStarted)
        return false;
    RowSteps& installed = gInstalled[index];
    if (installed.count == kMaxStepsPerRow)
        return false;
    installed.steps[installed.count++] = step;
    return true;
}

void startFrameworkGlobals()
{
    if (gStarted)
        return;
    gStarted = true;
    if (!gExitHookSet) {
        gExitHookSet = true;
        std::atexit(stopAtExit);
    }

    // One line per row. A framework object's owner writes its step into its
    // row's line, e.g. runRow(StartupRow::ResourceManager, {{startResourceManager, stopResourceManager}});
    // several framework objects of one row are listed in their order.
    runRow(StartupRow::LoadScreen);        //  1 load screen with its menu handler and read notifier
    runRow(StartupRow::VersionInfo);       //  2 version and debug-overlay record
    runRow(StartupRow::ControllerPack);    //  3 controller pack
    runRow(StartupRow::BundleManager, {{nullptr, stopBundleManager}});        //  4 bundle manager
    runRow(StartupRow::ResourceManager, {{nullptr, stopResourceManager}});    //  5 resource manager
    runRow(StartupRow::RenderView);        //  6 global render view (graphics installs it)
    runRow(StartupRow::ControllerStatus);  //  7 controller-status popup (GUI installs it)
    runRow(StartupRow::SoundDevice);       //  8 sound device
    runRow(StartupRow::EventManager);      //  9 event manager
    runRow(StartupRow::VideoManager);      // 10 video manager
    runRow(StartupRow::SoundEffectSlots);  // 11 the 16 script sound-effect slots
    runRow(StartupRow::ParticleRandom);    // 12 particle random generator
    runRow(StartupRow::ResourceTypes,      // resource-type registrations (graphics installs its own)
           {{provideFrameworkKinds, nullptr}});
    runRow(StartupRow::EngineGlobals,      // the other subsystems' globals, after the file manager
           {{startFileManager, stopFileManager}, {nullptr, stopReadRequestQueue}, {nullptr, stopSaveStorage},
            {nullptr, stopLocalizationManager}});
    runRow(StartupRow::GameGlobals);       // the game's globals, last
}

void stopFrameworkGlobals()
{
    while (gStopCount > 0)
        gStops[--gStopCount]();
    gStarted = false;
}

bool frameworkGlobalsStarted()
{
    return gStarted;
}
