/*
 * Builds the surroundings the quest tests run in. An assembled script module passes each HUD call
 * to a native object, which appends a line to a shared log that takeHud empties. Books and string
 * tables are constructed in place over bytes the fixture keeps, so every reference to them has to
 * be dropped before the fixture goes. SetUp replaces the global GUI manager and fills the level
 * table, and TearDown undoes both.
 */
#include "tests/game/QuestTestSupport.h"

#include "Framework/FileManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "game/QVCommonState.h"
#include "game/Quests.h"
#include "gui/GuiInterface.h"
#include "gui/GuiScreen.h"
#include "gui/GuiScript.h"
#include "parser/PBinding.h"
#include "parser/PInt.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMCallBlock.h"
#include "tests/support/QuestDataWriter.h"

#include <cstring>
#include <memory>

namespace questtest {

namespace {

using testsupport::PVMAssembler;

// The position is the code the script passes to "record", and hudModule creates one function per
// entry in this order, so module and log always agree.
constexpr const char* kHudFunctions[] = {"questAssigned", "questCompleted", "setActiveQuestTitle"};

std::vector<std::string> gHudCalls;

// "record"(function, a, b): logs a HUD call; function is an index into kHudFunctions.
class HudLog final : public PVariable {
public:
    enum Method : int32_t { kRecord = PMethodIndex::kBindingBase, kMethodEnd };
    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override
    {
        // Indexes other than kRecord belong to the base class, whose methods are numbered below
        // kBindingBase.
        if (index != kRecord) {
            PVariable::callMethod(index, context);
            return;
        }
        PVMCallBlock call(context);
        const int32_t* function = call.argInt(0);
        const int32_t* a = call.argInt(1);
        const int32_t* b = call.argInt(2);
        // A missing argument or a code outside the table logs nothing. Code 1 with 0 and 0 logs
        // "questCompleted 0 0".
        if (function && a && b && *function >= 0 && *function < int(std::size(kHudFunctions)))
            gHudCalls.push_back(std::string(kHudFunctions[*function]) + " " + std::to_string(*a) + " " +
                                std::to_string(*b));
        call.finish();
    }
};

// The argument types end with gTypeInvalid and the flags with 0, so both arrays have one entry
// more than the method has arguments.
ParserType* const kRecordArgs[] = {&gTypePInt, &gTypePInt, &gTypePInt, &gTypeInvalid};
const uint8_t kThreeFlags[] = {1, 1, 1, 0};
const PMethodEntry kHudLogMethods[] = {{"record", {HudLog::kRecord, 0, &gTypeInvalid, kRecordArgs, kThreeFlags}}};
class TypeHudLog final : public TypePBinding<HudLog> {
public:
    using TypePBinding::TypePBinding;
};
TypeHudLog gTypeHudLog{"HudLog", &gTypePVariable, kHudLogMethods, 4};
HudLog gHudLog;

// Defined down here because it needs gTypeHudLog, which in turn needs the complete HudLog class.
ParserType* HudLog::getScriptType() const
{
    return &gTypeHudLog;
}

void fillLevelTable()
{
    for (int row = 0; row < QVCommonState::kLevelCount; ++row)
        copyString(gCommonState.levelTable[row], QVCommonState::kLevelNameSize,
                   testsupport::questLevelName(row).c_str());
}

} // namespace

// Declares a label and a signature for every HUD function first, then places the bodies at those
// labels. Each body forwards its two integers to gHudLog together with its own index.
PVMAssembler::Module hudModule()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto logType = a.nativeType("HudLog", 4);
    const auto log = a.externGlobal("gHudLog", logType);
    const auto record = a.memberRef(logType, "record");
    std::vector<PVMAssembler::Label> entries;
    for (const char* function : kHudFunctions) {
        entries.push_back(a.label());
        a.function(std::string("Hud::") + function, entries.back(),
                   PVMAssembler::signature(PVMAssembler::kNoType, {intType, intType}));
    }
    a.enter(a.frame({})).ret();
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto code = a.intConstant(int32_t(i));
        const auto after = a.label();
        a.place(entries[i]).enter(a.frame({}));
        // Pushes the return address, then the three values for "record": the function's code and
        // its own arguments 0 and 1. The 3 matches those values, and the log object goes last,
        // right before the call.
        a.null().code(after).constant(code).argument(0).argument(1).word(3).global(log).call(record);
        // The call comes back to this label, where one value is dropped from the stack before
        // returning.
        a.place(after).drop(1).ret();
    }
    return a.finish();
}

// The order matters: the file manager must run before a search root is added, Hud.pvm must be on
// disk before the script loads, and gGuiMgr must point at the test manager before the screen is
// made.
void QuestTest::SetUp()
{
    MenuInputTest::SetUp();
    gHudCalls.clear();
    fillLevelTable();
    gCommonState.workingProfile = QVProfile();
    startFileManager();
    ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
    const PVMAssembler::Module module = hudModule();
    tree.write("Hud.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    saved_ = gGuiMgr;
    gGuiMgr = &manager;
    manager.init();
    auto script = std::make_unique<GuiScript>();
    // The module names the type "HudLog" and the global "gHudLog" as externals, so both are
    // registered before load has to resolve them.
    script->table().addType(&gTypeHudLog);
    script->table().insert(new PGlobalVarSymbol(&gHudLog), "gHudLog");
    ASSERT_TRUE(script->load("Hud"));
    auto* ui = new GuiInterface();
    ui->setScript(std::move(script));
    manager.createScreen(true)->addInterface(ui, true);
}

// Releases the quests and the common properties first, while the bytes under them in images_ still
// exist, and restores gGuiMgr only after the test manager has shut down.
void QuestTest::TearDown()
{
    releaseQuests();
    gCommonState.commonProperties.release();
    gCommonState.workingProfile = QVProfile();
    for (auto& row : gCommonState.levelTable)
        std::memset(row, 0, sizeof row);
    manager.shutdown();
    gGuiMgr = saved_;
    stopFileManager();
    gResourceManager.flush();
    MenuInputTest::TearDown();
}

ResourceRef QuestTest::book(testsupport::Bytes bytes)
{
    // images_ is a deque, so adding another image leaves references to the earlier ones valid. The
    // bytes stay even when the book doesn't load.
    const testsupport::Bytes& image = images_.emplace_back(std::move(bytes));
    const auto size = static_cast<uint32_t>(image.size());
    PropertyBookTables tables;
    if (!PropertyBook::locateTables(image.data(), size, tables))
        return ResourceRef();
    return ResourceRef(PropertyBook::constructInPlace(image.data(), size, 0, tables));
}

ResourceRef QuestTest::strings(testsupport::Bytes bytes)
{
    const testsupport::Bytes& image = images_.emplace_back(std::move(bytes));
    return ResourceRef(LocalizerTable::constructInPlace(image.data(), static_cast<uint32_t>(image.size())));
}

void QuestTest::load(testsupport::Bytes bookBytes, testsupport::Bytes stringBytes)
{
    const ResourceRef data = book(std::move(bookBytes));
    // A failed assertion leaves only this function; the calling test goes on, with initQuests not
    // called.
    ASSERT_TRUE(data);
    const ResourceRef table = stringBytes.empty() ? ResourceRef() : strings(std::move(stringBytes));
    initQuests(asPropertyBook(data), table);
}

void QuestTest::loadFixture()
{
    load(testsupport::questFixtureBook(), testsupport::questFixtureStrings());
}

std::vector<std::string> QuestTest::takeHud()
{
    // Swapping hands over the lines and empties the log in one step, so each call returns only
    // what came since the last.
    std::vector<std::string> calls;
    calls.swap(gHudCalls);
    return calls;
}

} // namespace questtest
