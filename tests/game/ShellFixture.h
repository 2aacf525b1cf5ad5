// The shell tests' pieces: a bundle of the shell's book, prompt textures and front-end hub
// (test blobs standing in for textures and interfaces), the "Shell" module in a folder the
// file manager searches, the game's GUI manager, an active application and the shell
// globals reset around each test.
#pragma once

#include "Framework/PackageApp.h"
#include "game/QVGuiManager.h"
#include "game/QVShellPackage.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace shelltest {

constexpr uint32_t kBookId = 0x7100, kCornerId = 0x7101, kStraightId = 0x7102, kHubId = 0x7103;

// Module "Shell":
//   int Shell::onInit(int a, int b) { gShell.loadShellFirstTime(); return a + b + 5; }
//   int Shell::poll()     { return gShell.isShellDoneLoadingFirstTime(); }
//   void Shell::finish()  { gShell.finalizeLoadShellFirstTime(); gShell.loadGame(); }
//   int Shell::mode()     { return gApp.getPackageAppMode(); }
//   int Shell::signedIn() { return gOnline.isUserSignedIn(1); }
//   int Shell::ports()    { GuiObject o; return gControllerStatus.getRequiredPortsMask(); }
testsupport::PVMAssembler::Module shellModule();

// The shell's resources added to the bundle: whichever are asked, the book's name on a
// blob when `bookIsBlob`.
void addShellResources(testsupport::BundleWriter& bundle, bool book = true, bool textures = true, bool hub = true,
                       bool bookIsBlob = false);

// The book {"Anim": count 3, speed 1.5, pos {1, 2, 3}, pair {1, 2}, name "swirl"}.
testsupport::Bytes shellBook();

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The bundle with whichever of the shell's resources are asked, the book's name on a
    // blob when `bookIsBlob`; mounted.
    void mount(bool book = true, bool textures = true, bool hub = true, bool bookIsBlob = false);
    void writeShellModule() const;
    // The shell script's int function, or -1 without the script or the function.
    int callShell(const char* function);

    testsupport::ResourceTestScope scope;
    testsupport::BundleWriter bundle;
    std::unique_ptr<testsupport::RomBundle> rom;
    testsupport::TempTree tree;
    PackageApp app;
    QVGuiManager gui;
    QVShellPackage package;

private:
    GuiManager* savedGui_ = nullptr;
};

} // namespace shelltest
