/*
 * Lets tests run the game state with its save folder in a temporary tree, and records the dialogs
 * it shows and the GUI script functions it calls. logModule() builds a module with those
 * functions; each passes its place in kLogged to gGameLog, which adds a line to gCalls, and
 * takeCalls() hands the lines over. SetUp loads the module into an interface on the active screen,
 * so calls by name arrive there. A test calls startUp() itself once SetUp is done, and TearDown
 * undoes both.
 */
#include "tests/game/GameStateTestSupport.h"

#include "Framework/LocalizationManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceType.h"
#include "Framework/String.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiScreen.h"
#include "gui/GuiScript.h"
#include "parser/PBinding.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMCallBlock.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/QuestDataWriter.h"

#include <cstring>
#include <memory>

namespace gamestatetest {

namespace {

using testsupport::PVMAssembler;

// Says what a function's log line carries after its name: nothing, two numbers or one text.
enum Kind { kNone, kInts, kText };
struct Logged {
    const char* function;
    Kind kind;
};
// The position of a row is the code the module passes to the log, so module and log must be built
// from this same table. bareName() cuts each name after "::", so "Hud::hudMessage" is logged as
// "hudMessage".
constexpr Logged kLogged[] = {
    {"Hud::hudMessage", kText},
    {"Hud::updatePresenceProgress", kNone},
    {"TitleScreen::CB_loadProfileSet", kInts},
    {"Pause::saveGameCompletionCB", kNone},
    {"Map::CB_checkpoint", kNone},
    {"BrandIntros::CB_bootCheck", kNone},
    {"WorldGuiDriver::restartShell", kNone},
    {"FrontEndHub::showInterface", kText},
};

// Shared by the whole process, because gGameLog is a global object with no link to the fixture;
// SetUp empties it for each test.
std::vector<std::string> gCalls;

std::string bareName(int code)
{
    const std::string name = kLogged[code].function;
    return name.substr(name.find("::") + 2);
}

// "ints"(function, a, b) and "text"(function, text): log a call; function indexes kLogged.
class GameLog final : public PVariable {
public:
    enum Method : int32_t { kRecordInts = PMethodIndex::kBindingBase, kRecordText, kMethodEnd };
    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override
    {
        // Other numbers belong to the base protocol. They are passed on before a call block is
        // opened here, so that the base class finds the call untouched.
        if (index != kRecordInts && index != kRecordText) {
            PVariable::callMethod(index, context);
            return;
        }
        PVMCallBlock call(context);
        const int32_t* code = call.argInt(0);
        // The code is checked against the table before it is used as an index; a call with a bad
        // code is not logged but is still finished below.
        if (code && *code >= 0 && *code < int(std::size(kLogged))) {
            std::string line = bareName(*code);
            if (index == kRecordText) {
                const char* text = call.argText(1);
                line += std::string(" ") + (text ? text : "(null)");
            } else if (kLogged[*code].kind == kInts) {
                const int32_t* a = call.argInt(1);
                const int32_t* b = call.argInt(2);
                // -99 marks an argument that could not be read as an int. With 1 and 0 the line
                // reads "CB_loadProfileSet 1 0".
                line += " " + std::to_string(a ? *a : -99) + " " + std::to_string(b ? *b : -99);
            }
            gCalls.push_back(line);
        }
        call.finish();
    }
};

// gTypeInvalid ends the type lists and 0 ends the flag lists; each flag belongs to the type at the
// same position.
ParserType* const kIntsArgs[] = {&gTypePInt, &gTypePInt, &gTypePInt, &gTypeInvalid};
ParserType* const kTextArgs[] = {&gTypePInt, &gTypePString, &gTypeInvalid};
const uint8_t kThreeFlags[] = {1, 1, 1, 0};
const uint8_t kTwoFlags[] = {1, 1, 0};
const PMethodEntry kGameLogMethods[] = {
    {"ints", {GameLog::kRecordInts, 0, &gTypeInvalid, kIntsArgs, kThreeFlags}},
    {"text", {GameLog::kRecordText, 0, &gTypeInvalid, kTextArgs, kTwoFlags}},
};
class TypeGameLog final : public TypePBinding<GameLog> {
public:
    using TypePBinding::TypePBinding;
};
// The 4 at the end matches the size logModule() gives for "GameLog" and must change together with
// it.
TypeGameLog gTypeGameLog{"GameLog", &gTypePVariable, kGameLogMethods, 4};
GameLog gGameLog;

ParserType* GameLog::getScriptType() const
{
    return &gTypeGameLog;
}

// Builds one function for each row of kLogged. Every body pushes its row number first, then its
// own arguments, and calls gGameLog.
PVMAssembler::Module logModule()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto stringType = a.nativeType("string");
    const auto logType = a.nativeType("GameLog", 4);
    const auto log = a.externGlobal("gGameLog", logType);
    const auto ints = a.memberRef(logType, "ints");
    const auto text = a.memberRef(logType, "text");
    const auto zero = a.intConstant(0);
    std::vector<PVMAssembler::Label> entries;
    for (const Logged& logged : kLogged) {
        entries.push_back(a.label());
        std::vector<PVMAssembler::Type> arguments;
        if (logged.kind == kInts)
            arguments = {intType, intType};
        else if (logged.kind == kText)
            arguments = {stringType};
        a.function(logged.function, entries.back(), PVMAssembler::signature(PVMAssembler::kNoType, arguments));
    }
    a.enter(a.frame({})).ret();
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto code = a.intConstant(int32_t(i));
        const auto after = a.label();
        a.place(entries[i]).enter(a.frame({}));
        a.null().code(after).constant(code);
        // "ints" takes three arguments whatever the row, so a function without arguments fills up
        // with two zeros, which the log leaves out. The counts 3 and 2 include the row number.
        switch (kLogged[i].kind) {
        case kNone:
            a.constant(zero).constant(zero).word(3).global(log).call(ints);
            break;
        case kInts:
            a.argument(0).argument(1).word(3).global(log).call(ints);
            break;
        case kText:
            a.argument(0).word(2).global(log).call(text);
            break;
        }
        a.place(after).drop(1).ret();
    }
    return a.finish();
}

} // namespace

// Answers a dialog at once with the next queued answer. When the queue is empty the dialog is
// recorded but stays unanswered.
void RecordingSaveGame::showDialog(const char* title, const char*, float, bool, const char*, const char*,
                                   const char*)
{
    dialogs.push_back(title ? title : "");
    if (!answers.empty()) {
        setDialogAnswer(answers.front());
        answers.pop_front();
    }
}

// The base fixture comes first, as the tree and manager used here must be ready. The data folder
// is redirected before a test can save anything.
void GameStateTest::SetUp()
{
    QuestTest::SetUp();
    gCalls.clear();
    gResourceTypeRegistry.provideType(gRTLocalizerTable);
    gResourceTypeRegistry.provideType(gRTPropertyBook);
    dataHome_.emplace("XDG_DATA_HOME", tree.path("Data").c_str());
    const PVMAssembler::Module module = logModule();
    tree.write("GameLog.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    auto script = std::make_unique<GuiScript>();
    // The type and the global must be in the table before load(), since the module refers to both
    // by name.
    script->table().addType(&gTypeGameLog);
    script->table().insert(new PGlobalVarSymbol(&gGameLog), "gGameLog");
    ASSERT_TRUE(script->load("GameLog"));
    logInterface = new GuiInterface();
    logInterface->setScript(std::move(script));
    manager.getActiveScreen()->addInterface(logInterface, true);
    gSaveGame = &popup;
}

// The popup and the game state let go of their data while the bundles are still mounted. gSaveGame
// is cleared because it points into this fixture, which is about to go away.
void GameStateTest::TearDown()
{
    popup.unload();
    gSaveGame = nullptr;
    gCommonState.releaseResidentData();
    gCommonState.staticReset();
    gLocalizationManager.clear();
    QuestTest::TearDown();
    bundles_.clear();
    dataHome_.reset();
}

// The level names are replaced after init(), and the profiles are then reset to the first level.
// Calls logged on the way are thrown away, so a test sees just its own.
void GameStateTest::startUp()
{
    gCommonState.staticReset();
    gCommonState.init();
    for (int row = 0; row < QVCommonState::kLevelCount; ++row)
        copyString(gCommonState.levelTable[row], QVCommonState::kLevelNameSize,
                   testsupport::questLevelName(row).c_str());
    gCommonState.workingProfile.resetProgress(gCommonState.firstLevel());
    gCommonState.saveImage.resetProfiles(gCommonState.firstLevel());
    gCommonState.syncCheckpoint(true);
    takeCalls();
}

// Each call adds another bundle, which stays mounted until TearDown. A failed ASSERT leaves this
// function but not the test that called it.
void GameStateTest::mount(const std::vector<testsupport::BundleResource>& resources)
{
    testsupport::BundleWriter bundle;
    bundle.addType("LocalizerTable", LocalizerTable::kVersion);
    bundle.addType("PropertyBook", uint16_t(PropertyBook::kVersion));
    for (const testsupport::BundleResource& resource : resources)
        bundle.addResource(resource);
    bundles_.push_back(std::make_unique<testsupport::RomBundle>(bundle.build()));
    ASSERT_TRUE(*bundles_.back());
}

void GameStateTest::pushTexts(const testsupport::LocalizerTableWriter& texts)
{
    // The entry is mounted before its number is pushed, and both lines must use the same number.
    mount({testsupport::namedEntry(0x7000, "LocalizerTable", "Localization\\Texts.loc", texts.build())});
    gLocalizationManager.pushTable(0x7000);
}

void GameStateTest::runPopup()
{
    // Stops after 256 steps of 1/60 second, a little over four seconds of popup time, so a popup
    // that never finishes fails the test and does not hang it.
    for (int i = 0; i < 256 && popup.isBusy(); ++i)
        popup.update(1.0f / 60.0f);
    EXPECT_FALSE(popup.isBusy());
}

std::vector<std::string> GameStateTest::takeCalls()
{
    std::vector<std::string> calls;
    // The swap empties the log, so each call returns just what was logged since the one before.
    calls.swap(gCalls);
    return calls;
}

std::string GameStateTest::savePath() const
{
    // "Data" is the folder SetUp puts into XDG_DATA_HOME; the save helpers below rely on the same
    // path.
    return tree.path("Data/Glasshollow/QVSave.dat");
}

std::string GameStateTest::saveFile() const
{
    return tree.read("Data/Glasshollow/QVSave.dat");
}

bool GameStateTest::saveExists() const
{
    return tree.exists("Data/Glasshollow/QVSave.dat");
}

void GameStateTest::writeSave(const testsupport::Bytes& bytes) const
{
    tree.write("Data/Glasshollow/QVSave.dat", std::string(bytes.begin(), bytes.end()));
}

std::vector<std::string> GameStateTest::saveFolder() const
{
    return tree.list("Data/Glasshollow");
}

uint32_t wordOf(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    // Data too short for four bytes at the offset gives 0, the same as a stored zero: six bytes
    // read at offset 4 give 0.
    if (offset + 4 <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

} // namespace gamestatetest
