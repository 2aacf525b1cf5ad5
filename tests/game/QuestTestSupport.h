// The quest tests' pieces: a GUI manager whose screen runs an assembled "Hud" module that
// logs every HUD call it receives (through the native global "gHudLog"), the level table
// the fixtures name, and books and string tables made from the writers' bytes.
#pragma once

#include "Framework/ResourceBase.h"
#include "tests/Framework/MenuInputFixture.h"
#include "tests/gui/GuiManagerTestSupport.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"

#include <deque>
#include <string>
#include <vector>

class GuiManager;

namespace questtest {

// "Hud::questAssigned", "Hud::questCompleted" and "Hud::setActiveQuestTitle", each
// logging "<function> <a> <b>" ("questCompleted 0 0").
testsupport::PVMAssembler::Module hudModule();

class QuestTest : public menutest::MenuInputTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A book or string table over bytes the fixture keeps; empty when they do not load.
    ResourceRef book(testsupport::Bytes bytes);
    ResourceRef strings(testsupport::Bytes bytes);
    // initQuests from the book's and the table's bytes.
    void load(testsupport::Bytes bookBytes, testsupport::Bytes stringBytes = {});
    // The fixture book and its string table.
    void loadFixture();
    // The HUD calls logged since the last take, emptied.
    std::vector<std::string> takeHud();

    testsupport::TempTree tree;
    guitest::TestManager manager;

private:
    std::deque<testsupport::Bytes> images_;
    testsupport::ResourceTestScope scope_;
    GuiManager* saved_ = nullptr;
};

} // namespace questtest
