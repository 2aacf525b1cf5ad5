// The game state's script junctions: their tables as scripts link against them, and the
// methods run through the interpreter's call blocks on the real game state.
#include "game/GameStateJunctions.h"

#include "Framework/LocalizationManager.h"
#include "game/QVApp.h"
#include "game/QVCommonState.h"
#include "game/QVKeyboardEventMod.h"
#include "graphics/ShadowMapMgr.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PPoint3.h"
#include "parser/PScript.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "tests/game/GameStateTestSupport.h"
#include "tests/parser/ScriptContextSupport.h"
#include "tests/support/LocalizerTableWriter.h"
#include "tests/support/PlatformTestEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using C = QVCommonJunction;
using testsupport::PVMAssembler;

// Module "CommonProbe", linked against the game state's types:
//   int stateVar()  { gCommon.setStateVar(12, 3); return gCommon.getStateVar(12); }
//   int points()    { Player p = gCommon.getPlayer(3); p.addPoints(0, 7); return p.getPoints(0); }
//   int unbound()   { Player p = gCommon.getPlayer(8); p.addPoints(0, 7); return p.getPoints(0); }
//   int ownJunction() { QVCommonJunction j; return j.canPlayerSave(); }
PVMAssembler::Module commonProbe()
{
    PVMAssembler a;
    // The 8 given for both junction types is the compiled size the game's types report; the table
    // test below checks getCompiledSize() for the same number.
    const auto intType = a.nativeType("int");
    const auto commonType = a.nativeType("QVCommonJunction", 8);
    const auto playerType = a.nativeType("Player", 8);
    const auto common = a.externGlobal("gCommon", commonType);
    const auto setStateVar = a.memberRef(commonType, "setStateVar");
    const auto getStateVar = a.memberRef(commonType, "getStateVar");
    const auto getPlayer = a.memberRef(commonType, "getPlayer");
    const auto canPlayerSave = a.memberRef(commonType, "canPlayerSave");
    const auto addPoints = a.memberRef(playerType, "addPoints");
    const auto getPoints = a.memberRef(playerType, "getPoints");
    const auto zero = a.intConstant(0), three = a.intConstant(3), seven = a.intConstant(7);
    const auto eight = a.intConstant(8), twelve = a.intConstant(12);
    const char* const names[] = {"stateVar", "points", "unbound", "ownJunction"};
    // The labels are made and named in the function table first and placed later, when each body
    // is written. The order of names must therefore match the entries index used by the bodies.
    PVMAssembler::Label entries[4];
    for (int i = 0; i < 4; ++i) {
        entries[i] = a.label();
        a.function(names[i], entries[i], PVMAssembler::signature(intType));
    }
    a.enter(a.frame({})).ret();

    // Every call below has the same shape: the place for the result (null for none), the address
    // to come back to, the arguments, their count, then the object and the method. Execution
    // resumes at "after", where drop(1) removes the one entry the call leaves on the stack.
    auto after = a.label();
    auto f = a.frame({intType});
    a.place(entries[0]).enter(f);
    a.null().code(after).constant(twelve).constant(three).word(2).global(common).call(setStateVar).place(after).drop(1);
    after = a.label();
    a.local(f, 0).code(after).constant(twelve).word(1).global(common).call(getStateVar).place(after).drop(1);
    a.local(f, 0).returnValue();

    // Two functions share this body and differ in the player asked for: k = 1 takes player 3, k =
    // 2 takes player 8, which is out of range. Local 0 holds the player and local 1 the points
    // read back, so for player 8 local 1 is returned as it was before the call.
    for (int k = 1; k <= 2; ++k) {
        f = a.frame({playerType, intType});
        a.place(entries[k]).enter(f);
        after = a.label();
        a.local(f, 0).code(after).constant(k == 1 ? three : eight).word(1).global(common).call(getPlayer).place(after).drop(1);
        after = a.label();
        a.null().code(after).constant(zero).constant(seven).word(2).local(f, 0).call(addPoints).place(after).drop(1);
        after = a.label();
        a.local(f, 1).code(after).constant(zero).word(1).local(f, 0).call(getPoints).place(after).drop(1);
        a.local(f, 1).returnValue();
    }

    // The frame itself holds a QVCommonJunction. Its type refuses to construct one, so entering
    // the frame fails and the call below is not reached.
    f = a.frame({commonType, intType});
    a.place(entries[3]).enter(f);
    after = a.label();
    a.local(f, 1).code(after).word(0).local(f, 0).call(canPlayerSave).place(after).drop(1);
    a.local(f, 1).returnValue();
    return a.finish();
}

// Gives each test a script with the game state's types registered and a game state in its starting
// condition. The helpers call junction methods by number through the script's context, the way
// compiled code does, and check the stack on each call.
class GameStateJunctionsTest : public scriptcontext::ScriptFiles {
protected:
    // gCommonState is one object shared by the whole process, so it is reset here as well as in
    // TearDown: a test must not see what an earlier one stored. The types go into the script's
    // table last, ready for modules that link to them by name.
    void SetUp() override
    {
        ScriptFiles::SetUp();
        gCommonState.staticReset();
        gCommonState.fillContentTables();
        gCommonState.workingProfile.reset(gCommonState.firstLevel());
        registerGameStateTypes(script.table());
    }
    void TearDown() override
    {
        gCommonState.staticReset();
        ScriptFiles::TearDown();
    }

    // One call through a call block on the script's stack; the stack is balanced after.
    template <class... Args>
    void call(PVariable& object, int index, PVariable* result, Args*... args)
    {
        // The closing null keeps the array legal when there are no arguments, as an array of
        // length zero is not allowed. The count passed on is sizeof...(Args), which leaves the
        // null out.
        PVariable* const list[] = {static_cast<PVariable*>(args)..., nullptr};
        const int top = script.context().top();
        EXPECT_TRUE(pvCallMethod(&object, index, script.context(), result, int(sizeof...(Args)), list));
        EXPECT_EQ(script.context().top(), top) << "method " << index;
    }
    // The preset is what the result holds before the call. Tests mostly pass -9, a value none of
    // them expects back, so a method that leaves its result alone is told apart from one that
    // answers 0, 1 or -1.
    template <class... Args>
    int callInt(PVariable& object, int index, int preset, Args*... args)
    {
        PInt result(preset);
        call(object, index, &result, args...);
        return result.value;
    }
    // The result starts as "previous", so a method that writes an empty text can be told from one
    // that writes nothing.
    template <class... Args>
    std::string callText(PVariable& object, int index, Args*... args)
    {
        PString result;
        result.buffer.assignText("previous");
        call(object, index, &result, args...);
        return result.text();
    }

    // Supplies both the symbol table the types are registered in and the context whose stack the
    // calls use.
    PScript script;
};

TEST_F(GameStateJunctionsTest, TheTablesGiveEachNameItsCodeAndSignatureAndTheGlobals)
{
    // Holds what one method is expected to look like in its type's table. The arguments are listed
    // without the closing entry, which the loop below checks for itself.
    struct Row {
        ParserType* type;
        const char* name;
        int code;
        ParserType* result;
        std::vector<ParserType*> arguments;
    };
    ParserType* const i = &gTypePInt;
    ParserType* const f = &gTypePFloat;
    ParserType* const s = &gTypePString;
    ParserType* const p = &gTypePPoint3;
    // gTypeInvalid does two jobs here: it is the result type of a method that returns nothing, and
    // the entry that ends an argument list.
    ParserType* const none = &gTypeInvalid;
    const Row rows[] = {
        {&gTypeQVCommonJunction, "localizeString", 0x100, s, {s}},
        {&gTypeQVCommonJunction, "getPlayer", 0x104, &gTypePlayerJunction, {i}},
        {&gTypeQVCommonJunction, "getGameStatus", 0x10c, &gTypeGameStatusJunction, {}},
        {&gTypeQVCommonJunction, "fixMousePoints", 0x10d, none, {p}},
        {&gTypeQVCommonJunction, "setStateVar", 0x132, none, {i, i}},
        {&gTypeQVCommonJunction, "setMapMarkerPosition", 0x136, none, {i, i, p}},
        {&gTypeQVCommonJunction, "setRepairableObject", 0x15b, none, {i, i, i}},
        {&gTypeQVCommonJunction, "setSoundVolume", 0x163, none, {f}},
        {&gTypeQVCommonJunction, "getSoundStats", 0x190, none, {i, i, i, i, i, i, i}},
        {&gTypeQVCommonJunction, "dbgAssert", 0x198, none, {i, s}},
        {&gTypeQVCommonJunction, "getNoClipVideoDimensions", 0x19c, none, {f, f}},
        {&gTypeQVCommonJunction, "enableEventMod", 0x1a1, none, {i}},
        {&gTypeGameStatusJunction, "setLevelName", 0x100, none, {s}},
        {&gTypeGameStatusJunction, "getDidDive", 0x108, i, {}},
        {&gTypePlayerJunction, "getPoints", 0x104, i, {i}},
        {&gTypePlayerJunction, "addPoints", 0x105, none, {i, i}},
        {&gTypeProfileMgrJunction, "calculateGameProgress", 0x102, f, {i}},
        {&gTypeProfileMgrJunction, "isIngotCollected", 0x104, i, {i, i}},
        {&gTypeProfileMgrJunction, "isProfileEmpty", 0x105, i, {i}},
    };
    for (const Row& row : rows) {
        const PMethodDescriptor* method = row.type->findMethod(row.name);
        ASSERT_NE(method, nullptr) << row.name;
        EXPECT_EQ(method->index, row.code) << row.name;
        EXPECT_EQ(method->flags, 0u) << row.name;
        EXPECT_EQ(method->resultType, row.result) << row.name;
        EXPECT_EQ(method->argFlags, nullptr) << row.name;
        // The loop runs one step past the last argument to check the closing entry too. For
        // setStateVar, k = 0 and 1 must be int and k = 2 must be gTypeInvalid. A method without
        // arguments may have no list at all, which is read as an empty one.
        for (size_t k = 0; k <= row.arguments.size(); ++k)
            EXPECT_EQ(method->argTypes ? method->argTypes[k] : none, k < row.arguments.size() ? row.arguments[k] : none)
                << row.name << " argument " << k;
    }
    // Exact and case-sensitive; then the variable protocol.
    EXPECT_EQ(gTypeQVCommonJunction.findMethod("getplayer"), nullptr);
    // isValid is not among the junction's own rows above; it is found with the fixed number that
    // the variable protocol gives it.
    ASSERT_NE(gTypeQVCommonJunction.findMethod("isValid"), nullptr);
    EXPECT_EQ(gTypeQVCommonJunction.findMethod("isValid")->index, PMethodIndex::kIsValid);
    // Both junctions whose names two types share resolve in their own table.
    EXPECT_EQ(gTypeProfileMgrJunction.findMethod("getLevelName")->index, 0x103);
    EXPECT_EQ(gTypeQVCommonJunction.findMethod("getLevelName")->index, 0x10f);

    // A module states these sizes when it names a type, as commonProbe() does with 8, so the
    // numbers here and there have to change together.
    EXPECT_EQ(gTypeQVCommonJunction.getCompiledSize(), 8);
    EXPECT_EQ(gTypeGameStatusJunction.getCompiledSize(), 8);
    EXPECT_EQ(gTypePlayerJunction.getCompiledSize(), 8);
    EXPECT_EQ(gTypeProfileMgrJunction.getCompiledSize(), 4);
    EXPECT_STREQ(gTypeProfileMgrJunction.getName(), "ProfileMgr");
    EXPECT_STREQ(gTypeGameStatusJunction.getName(), "GameStatus");
    EXPECT_STREQ(gTypePlayerJunction.getName(), "Player");

    PSymbolTable& table = script.table();
    for (const char* type : {"QVCommonJunction", "Player", "ProfileMgr", "GameStatus", "Quest", "QuestInstanceInterface"})
        EXPECT_NE(dynamic_cast<PTypeSymbol*>(table.find(type)), nullptr) << type;
    auto* common = dynamic_cast<PGlobalVarSymbol*>(table.find("gCommon"));
    ASSERT_NE(common, nullptr);
    // The symbol must refer to the very object the tests call directly, so that a script and a
    // test work on the same junction.
    EXPECT_EQ(common->getValue(), &gCommonJunction);
    EXPECT_TRUE(common->hasFlags(PSymbol::kModuleMade));
    EXPECT_NE(table.find("gProfileMgr"), nullptr);
    // The types GameStatus and Player are registered but have no global object: a script gets them
    // from gCommon through getGameStatus and getPlayer.
    EXPECT_EQ(table.find("gGameStatus"), nullptr);
    EXPECT_EQ(table.find("gPlayer"), nullptr);

    // Scripts cannot make a second common junction; the others are made unbound.
    alignas(16) unsigned char memory[64];
    EXPECT_EQ(gTypeQVCommonJunction.construct(memory), nullptr);
    PVariable* made = gTypePlayerJunction.construct(memory);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->isValid());
    // The object was built inside the local buffer, so its destructor is run by hand; delete would
    // try to free stack memory.
    made->~PVariable();
}

// A player junction refers to a record inside gCommonState, or to none. Calls on a bound one
// change the shared record, and calls on an unbound one must change nothing and leave the result
// as it was.
TEST_F(GameStateJunctionsTest, PlayerRecordsTakeFlagsAndPointsAndOutOfRangeRecordsAreUnbound)
{
    PlayerJunction player;
    PInt index(3);
    call(gCommonJunction, C::kGetPlayer, &player, &index);
    // The junction has to point at the stored record itself and not at a copy, or the points added
    // below would not show up in gCommonState.
    ASSERT_EQ(player.record(), &gCommonState.players[3]);
    PInt five(5), one(1), zero(0), seven(7), two(2);
    call(player, PlayerJunction::kSetFlags, nullptr, &five);
    call(player, PlayerJunction::kClearFlags, nullptr, &one);
    // Setting 5 turns on bits 1 and 4, and clearing 1 then takes off the low bit, which leaves 4.
    EXPECT_EQ(callInt(player, PlayerJunction::kGetFlags, -9), 4);
    call(player, PlayerJunction::kAddPoints, nullptr, &zero, &seven);
    EXPECT_EQ(callInt(player, PlayerJunction::kGetPoints, -9, &zero), 7);
    // Of the first arguments tried, just 0 reaches the stored points: reading with 1 gives -1, and
    // adding 5 with 2 leaves the total at 7.
    EXPECT_EQ(callInt(player, PlayerJunction::kGetPoints, -9, &one), -1);
    call(player, PlayerJunction::kAddPoints, nullptr, &two, &five);
    EXPECT_EQ(gCommonState.players[3].points, 7);

    // The two values lie on either side of the valid range, so both the upper and the lower bound
    // are tried.
    for (int outside : {8, -1}) {
        PInt bad(outside);
        PlayerJunction unbound;
        call(gCommonJunction, C::kGetPlayer, &unbound, &bad);
        EXPECT_FALSE(unbound.isValid()) << outside;
        call(unbound, PlayerJunction::kSetFlags, nullptr, &five);
        call(unbound, PlayerJunction::kAddPoints, nullptr, &zero, &seven);
        EXPECT_EQ(callInt(unbound, PlayerJunction::kGetFlags, 42), 42) << "the result is left";
    }
    // Looks at the whole array to show that the calls on unbound players did not land in some
    // other record.
    for (const QVPlayerRecord& record : gCommonState.players)
        EXPECT_EQ(record.points, &record == &gCommonState.players[3] ? 7 : 0);

    // This junction was not obtained through getGameStatus and so is unbound: the name set is
    // dropped and the getter leaves "previous" in place.
    GameStatusJunction status;
    PString name;
    name.buffer.assignText("x");
    call(status, GameStatusJunction::kSetLevelName, nullptr, &name);
    EXPECT_EQ(callText(status, GameStatusJunction::kGetLevelName), "previous");
}

// Each part sends a number outside its range and then looks at the profile itself, since a wrong
// index could otherwise overwrite a neighbouring field without any getter showing it.
TEST_F(GameStateJunctionsTest, IngotsRepairablesAndStateVariablesStayWithinTheirFields)
{
    for (int ingot : {1, 2, 3})
        gCommonState.collectIngot(ingot);
    EXPECT_EQ(callInt(gCommonJunction, C::kGetLastIngotReceived, -9), 3);
    PInt ten(10), minus(-1);
    call(gCommonJunction, C::kCollectIngot, nullptr, &ten);
    EXPECT_EQ(callInt(gCommonJunction, C::kIsIngotCollected, -9, &ten), 0);
    // Bit 10 would fit in the 32 asked for here, so the refusal has to come from the range of
    // valid ingots and not from the width of the field.
    EXPECT_FALSE(gCommonState.workingProfile.bit(QVProfile::kIngots, 32, 10));

    PInt zero(0), one(1), five(5), nine(9);
    // A copy of the whole profile, compared byte by byte after the call, catches a stray write to
    // any field.
    const QVProfile before = gCommonState.workingProfile;
    call(gCommonJunction, C::kSetRepairableObject, nullptr, &zero, &one, &zero);
    EXPECT_EQ(std::memcmp(&before, &gCommonState.workingProfile, sizeof before), 0) << "object 0 is none";
    // The second argument decides the answer: 1 makes object 5 read as fixed, and 0 makes it read
    // as not fixed again.
    call(gCommonJunction, C::kSetRepairableObject, nullptr, &five, &one, &nine);
    EXPECT_EQ(callInt(gCommonJunction, C::kIsRepairableObjectFixed, -9, &five), 1);
    call(gCommonJunction, C::kSetRepairableObject, nullptr, &five, &zero, &zero);
    EXPECT_EQ(callInt(gCommonJunction, C::kIsRepairableObjectFixed, -9, &five), 0);

    PInt twelve(12), three(3), past(512), far(600);
    call(gCommonJunction, C::kSetStateVar, nullptr, &twelve, &three);
    EXPECT_EQ(callInt(gCommonJunction, C::kGetStateVar, -9, &twelve), 3);
    // Taken after variable 12 was set to 3, so the comparisons below also require that this value
    // survives. The same copy serves for the marker with a level out of range.
    const QVProfile stored = gCommonState.workingProfile;
    call(gCommonJunction, C::kSetStateVar, nullptr, &past, &one);
    call(gCommonJunction, C::kSetStateVar, nullptr, &minus, &one);
    EXPECT_EQ(std::memcmp(&stored, &gCommonState.workingProfile, sizeof stored), 0);
    // Reading out of range writes 0 to the result; had the method left it alone, -9 would come
    // back.
    EXPECT_EQ(callInt(gCommonJunction, C::kGetStateVar, -9, &far), 0);

    // Markers outside their levels give the empty point and write nothing.
    PPoint3 point(1, 2, 3);
    PInt level21(21);
    call(gCommonJunction, C::kSetMapMarkerPosition, nullptr, &level21, &zero, &point);
    // The marker starts at 9, 9, 9 so that the zero read back shows the getter wrote the empty
    // point.
    PPoint3 marker(9, 9, 9);
    call(gCommonJunction, C::kGetMapMarkerPosition, &marker, &level21, &zero);
    EXPECT_EQ(marker.x.value, 0.0f);
    EXPECT_EQ(std::memcmp(&stored, &gCommonState.workingProfile, sizeof stored), 0);
    // Level 3 with marker 1 is in range, so the point makes the round trip and its z comes back as
    // 3.
    call(gCommonJunction, C::kSetMapMarkerPosition, nullptr, &three, &one, &point);
    call(gCommonJunction, C::kGetMapMarkerPosition, &marker, &three, &one);
    EXPECT_EQ(marker.z.value, 3.0f);
}

TEST_F(GameStateJunctionsTest, TextsAreCutToTheirFieldsAndAStringlessArgumentReadsEmpty)
{
    PString longName;
    longName.buffer.assignText(std::string(80, 'a').c_str());
    call(gCommonJunction, C::kSetShellTargetInterface, nullptr, &longName);
    // Of 80 letters 49 come back, which fits a field of 50 characters with one kept for the
    // closing zero.
    EXPECT_EQ(callText(gCommonJunction, C::kGetShellTargetInterface), std::string(49, 'a'));

    GameStatusJunction status;
    call(gCommonJunction, C::kGetGameStatus, &status);
    ASSERT_EQ(status.record(), &gCommonState.gameStatus);
    PString level;
    // The 100 letters are longer than either status field can hold; each keeps 63, and
    // levelName[63] must be the closing zero.
    level.buffer.assignText(std::string(100, 'b').c_str());
    call(status, GameStatusJunction::kSetLevelName, nullptr, &level);
    EXPECT_EQ(callText(status, GameStatusJunction::kGetLevelName), std::string(63, 'b'));
    EXPECT_EQ(gCommonState.gameStatus.levelName[63], '\0');
    call(status, GameStatusJunction::kSetLevelTransformName, nullptr, &level);
    EXPECT_EQ(callText(status, GameStatusJunction::kGetLevelTransformName), std::string(63, 'b'));

    // An int where the name should be: "".
    PInt notText(4);
    // The target still holds the 49 letters from above, so reading "" afterwards shows that the
    // argument of the wrong type replaced the old text and was not ignored.
    call(gCommonJunction, C::kSetShellTargetInterface, nullptr, &notText);
    EXPECT_EQ(callText(gCommonJunction, C::kGetShellTargetInterface), "");

    // A row without a text gives "", not what the result held.
    PInt empty(QVCommonState::kLevelCount - 1), outside(99);
    // Clears the last row, which gives an index that is in range but has no text. Index 99 covers
    // the other way to end up with nothing.
    std::memset(gCommonState.levelTable[QVCommonState::kLevelCount - 1], 0, QVCommonState::kLevelNameSize);
    EXPECT_EQ(callText(gCommonJunction, C::kGetLevelName, &empty), "");
    EXPECT_EQ(callText(gCommonJunction, C::kGetLevelName, &outside), "");
    EXPECT_EQ(callText(gCommonJunction, C::kGetLevelSelectName, &outside), "");
}

TEST_F(GameStateJunctionsTest, FixedAnswersAndDebugRows)
{
    EXPECT_EQ(callInt(gCommonJunction, C::kIsDebug, -9), 0);
    EXPECT_EQ(callInt(gCommonJunction, C::kCanPlayerSave, -9), 1);
    // getCheatParam leaves its result untouched, so the preset 7 comes back. The junction is
    // passed merely because the method takes one argument.
    EXPECT_EQ(callInt(gCommonJunction, C::kGetCheatParam, 7, &gCommonJunction), 7);
    // The answer follows this global at the time of the call. It is put back to 0 so that later
    // tests in the process do not see a demo.
    gDemoBundleMounted = 1;
    EXPECT_EQ(callInt(gCommonJunction, C::kIsXRDemo, -9), 1);
    gDemoBundleMounted = 0;
    EXPECT_EQ(callInt(gCommonJunction, C::kIsXRDemo, -9), 0);

    // These arguments carry results back to the caller. They start at 5 so that the zeros found
    // afterwards must have been written by the call.
    PInt stats[7] = {PInt(5), PInt(5), PInt(5), PInt(5), PInt(5), PInt(5), PInt(5)};
    call(gCommonJunction, C::kGetSoundStats, nullptr, &stats[0], &stats[1], &stats[2], &stats[3], &stats[4],
         &stats[5], &stats[6]);
    for (const PInt& stat : stats)
        EXPECT_EQ(stat.value, 0) << "no sound device yet";

    // The rows that do nothing still take their arguments off the stack.
    PInt one(1), two(2), three(3);
    PString text;
    call(gCommonJunction, C::kSetPresenceContext, nullptr, &one, &two, &three);
    call(gCommonJunction, C::kDbgAssert, nullptr, &one, &text);
    call(gCommonJunction, C::kSetCheatFlagsI, nullptr, &one, &two);

    PPoint3 mouse(4, 5, 6);
    call(gCommonJunction, C::kFixMousePoints, nullptr, &mouse);
    EXPECT_EQ(mouse.y.value, 5.0f);

    call(gCommonJunction, C::kEnableEventMod, nullptr, &one);
    EXPECT_EQ(gKeyboardEventModEnabled, 1);
    // Turns the setting off again, which checks the other direction and also leaves the
    // process-wide flag at 0 for later tests.
    PInt off(0);
    call(gCommonJunction, C::kEnableEventMod, nullptr, &off);
    EXPECT_EQ(gKeyboardEventModEnabled, 0);

    // Rumble is stored; it takes effect when the options are applied again.
    call(gCommonJunction, C::kSetEnableRumble, nullptr, &off);
    EXPECT_EQ(callInt(gCommonJunction, C::kGetEnableRumble, -9), 0);
    PFloat half(0.5f);
    call(gCommonJunction, C::kSetSoundVolume, nullptr, &half);
    PFloat volume(0.0f);
    call(gCommonJunction, C::kGetSoundVolume, &volume);
    EXPECT_EQ(volume.value, 0.5f);
}

// Covers the path the direct calls skip: a module is loaded from a file, its names are linked to
// the game's types and its functions run in the interpreter.
TEST_F(GameStateJunctionsTest, ModulesCallTheJunctionsThroughTheInterpreterWithTheStackBalanced)
{
    write("CommonProbe.pvm", commonProbe());
    ASSERT_NE(script.loadModule("CommonProbe"), nullptr) << log();
    // The 0 handed to callFunctionInt is the value given back when the call fails. The stack must
    // be back at its old height in that case too.
    const auto run = [&](const char* name) {
        const int top = script.context().top();
        const int value = script.callFunctionInt(script.findFunction(name), 0);
        EXPECT_EQ(script.context().top(), top) << name;
        return value;
    };
    EXPECT_EQ(run("stateVar"), 3);
    EXPECT_EQ(gCommonState.getStateVar(12), 3);
    EXPECT_EQ(run("points"), 7);
    EXPECT_EQ(gCommonState.players[3].points, 7);
    EXPECT_EQ(run("unbound"), 0) << "an unbound player leaves the result";
    for (int i = 0; i < QVCommonState::kPlayerCount; ++i)
        EXPECT_EQ(gCommonState.players[i].points, i == 3 ? 7 : 0);
    // A module's own junction cannot be made: its frame is refused, the call fails (the
    // caller's default result) and gCommon keeps working.
    EXPECT_EQ(run("ownJunction"), 0);
    EXPECT_EQ(run("stateVar"), 3);
    // The points add up across runs, 7 from the first and 7 from this one. That shows the same
    // player record is still in use after the refused function.
    EXPECT_EQ(run("points"), 14);
}

TEST(NoClipVideoDimensions, FollowThePresetsAspect)
{
    float width = 0, height = 0;
    noClipVideoDimensions(0.75f, width, height);
    EXPECT_FLOAT_EQ(width, 640.0f);
    EXPECT_FLOAT_EQ(height, 360.000122f);
    noClipVideoDimensions(0.5625f, width, height);
    EXPECT_FLOAT_EQ(width, 853.333313f);
    EXPECT_FLOAT_EQ(height, 480.000153f);
}

// Adds an application object with an open registry key, for the methods that read settings or ask
// the application.
class GameStateJunctionsAppTest : public GameStateJunctionsTest {
protected:
    void SetUp() override
    {
        GameStateJunctionsTest::SetUp();
        // The key is opened before any test body runs, because the tests read and write display
        // settings through it.
        app.openRegistryKey(RegistryRoot::CurrentUser, "Software\\Tarnwell\\");
    }
    // The order of these members matters: the folder exists before the variable names it, and the
    // variable is set before the application is built. They are destroyed in reverse, so the
    // application goes first and the folder last.
    testsupport::TempFolder folders;
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", folders.path().c_str()};
    QVApp app;
};

TEST_F(GameStateJunctionsAppTest, DisplaySettingsReadTheirDefaultsAndWriteTheRegistry)
{
    // Nothing has been written to the fresh folder yet, so these answers are the defaults. The -9
    // preset shows that each method really answered.
    EXPECT_EQ(callInt(gCommonJunction, C::kGetWindowed, -9), 0);
    EXPECT_EQ(callInt(gCommonJunction, C::kGetRenderShadows, -9), 1);
    EXPECT_EQ(callInt(gCommonJunction, C::kGetRenderReflections, -9), 1);
    EXPECT_EQ(callInt(gCommonJunction, C::kGetFullscreenAntiAliasing, -9), 1);
    EXPECT_EQ(callInt(gCommonJunction, C::kGetLowResVideos, -9), 0);

    PInt one(1), zero(0);
    call(gCommonJunction, C::kSetWindowed, nullptr, &one);
    // Both the variable and the fallback are -1, so reading 0 proves that the entry exists. The
    // setting is stored the other way round: windowed 1 becomes DisplayFullscreen 0.
    int value = -1;
    app.getRegistryDword("DisplayFullscreen", &value, -1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(callInt(gCommonJunction, C::kGetWindowed, -9), 1);

    // Shadows are switched on first so that finding them off must come from the call. The manager
    // is global, so they are switched on again afterwards.
    gShadowMapMgr.setShadowsOn(true);
    call(gCommonJunction, C::kSetRenderShadows, nullptr, &zero);
    app.getRegistryDword("DisplayEnableShadows", &value, -1);
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(gShadowMapMgr.shadowsOn());
    gShadowMapMgr.setShadowsOn(true);

    call(gCommonJunction, C::kSetLowResVideos, nullptr, &one);
    EXPECT_EQ(callInt(gCommonJunction, C::kGetLowResVideos, -9), 1);
    // Without a device nothing toggles.
    call(gCommonJunction, C::kToggleFullscreen, nullptr);
}

TEST_F(GameStateJunctionsAppTest, LanguageQuitAndTheFrameRateComeFromTheApplication)
{
    // Fields are set directly on the application object and read back through the junction, which
    // is given no application and has to find this one itself.
    app.language = 2;
    EXPECT_EQ(callInt(gCommonJunction, C::kGetRealLanguage, -9), 2);
    app.frameRate = 29.5f;
    PFloat fps(0.0f);
    call(gCommonJunction, C::kGetFps, &fps);
    EXPECT_EQ(fps.value, 29.5f);
    EXPECT_FALSE(app.quitRequested);
    // Quitting merely raises a flag on the application; the process runs on, which is why the test
    // can continue after it.
    call(gCommonJunction, C::kQuitApplication, nullptr);
    EXPECT_TRUE(app.quitRequested);

    PString key;
    key.buffer.assignText("NO_SUCH_KEY");
    EXPECT_EQ(callText(gCommonJunction, C::kLocalizeString, &key), "PLACEHOLDER TEXT");
}

// Three kinds of index are tried: 0 for an empty profile, 1 for one in use, and 3 and -1 for none
// at all.
TEST_F(GameStateJunctionsTest, TheProfileManagerAnswersForTheStoredProfilesOnly)
{
    QVSaveImage& image = gCommonState.saveImage;
    image.resetProfiles(gCommonState.firstLevel());
    image.profile(0)->setEmpty(true);
    image.profile(1)->setEmpty(false);
    // Ingot 4 is set in the stored profile 1 and not in the working profile, so the answer below
    // must come from the save image.
    image.profile(1)->setBit(QVProfile::kIngots, 32, 4, true);
    image.setActiveProfile(1);
    ProfileMgrJunction manager;
    PInt zero(0), one(1), three(3), four(4), minus(-1);
    EXPECT_EQ(callInt(manager, ProfileMgrJunction::kIsProfileEmpty, -9, &zero), 1);
    EXPECT_EQ(callInt(manager, ProfileMgrJunction::kIsProfileEmpty, -9, &one), 0);
    EXPECT_EQ(callInt(manager, ProfileMgrJunction::kIsIngotCollected, -9, &one, &four), 1);
    EXPECT_EQ(callInt(manager, ProfileMgrJunction::kIsIngotCollected, -9, &one, &three), 0);
    EXPECT_EQ(callInt(manager, ProfileMgrJunction::kGetActiveProfileIdx, -9), 1);
    // An index outside the stored profiles gives 0 here, so a script cannot tell it from a profile
    // in use by this answer alone.
    EXPECT_EQ(callInt(manager, ProfileMgrJunction::kIsProfileEmpty, -9, &three), 0);
    EXPECT_EQ(callInt(manager, ProfileMgrJunction::kIsIngotCollected, -9, &minus, &four), 0);
    EXPECT_EQ(callText(manager, ProfileMgrJunction::kGetLevelName, &three), "");
    EXPECT_EQ(callText(manager, ProfileMgrJunction::kGetLevelName, &one), std::string(image.profile(1)->levelPath()));
}

} // namespace

namespace {

// Builds on the game state fixture because that one can mount a table of texts; its TearDown
// empties the localization manager again.
class GameStateJunctionsTextsTest : public gamestatetest::GameStateTest {};

TEST_F(GameStateJunctionsTextsTest, LocalizeStringReadsTheKeyInTheApplicationsLanguage)
{
    testsupport::LocalizerTableWriter texts;
    // The position in the list is the application's language number: 0 picks "Play" and 2 picks
    // "Jouer".
    texts.add("MENU_PLAY", {"Play", "Pureei", "Jouer"});
    texts.add("MENU_EMPTY", {"", "", ""});
    pushTexts(texts);
    testsupport::TempFolder folders;
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", folders.path().c_str()};
    QVApp app;
    PScript script;
    // Starts the result as "previous", so a lookup that wrote nothing would fail the comparison
    // and not pass for a placeholder.
    const auto localize = [&](const char* key) {
        PString argument(key);
        PString result("previous");
        PVariable* const list[] = {&argument};
        EXPECT_TRUE(pvCallMethod(&gCommonJunction, C::kLocalizeString, script.context(), &result, 1, list));
        return std::string(result.text());
    };
    app.language = 0;
    EXPECT_EQ(localize("MENU_PLAY"), "Play");
    app.language = 2;  // French
    EXPECT_EQ(localize("MENU_PLAY"), "Jouer");
    EXPECT_EQ(localize("NO_SUCH_KEY"), "PLACEHOLDER TEXT");
    // The key exists but its text is empty, and that is treated like a missing key.
    EXPECT_EQ(localize("MENU_EMPTY"), "PLACEHOLDER TEXT");
}

} // namespace
