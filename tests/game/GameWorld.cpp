/*
 * Builds a small game world that tests can play: script modules assembled in memory and written to
 * a temporary tree, a level book mounted from a bundle, and native classes that log what reaches
 * them. SetUp clears the logs and shared state and writes the modules; playLevel then mounts the
 * level, enters it and starts play. addGuiScript is a separate step that needs the module from
 * SetUp and a current gGuiMgr. Messages and GUI calls collect in static vectors, which SetUp
 * empties for the next test.
 */
#include "tests/game/GameWorld.h"

#include "Framework/FileManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceType.h"
#include "World/WorldMessageData.h"
#include "World/WorldNameTable.h"
#include "game/QVCommonState.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiScreen.h"
#include "gui/GuiScript.h"
#include "parser/PBinding.h"
#include "parser/PInt.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMCallBlock.h"

#include <iterator>

namespace gametest {

// The class name given here is the one addLevel's class info sets for "Watch", so templates of
// that class are built as a Watcher.
TypedObjectClass Watcher::sClass(int32_t(sizeof(Watcher)), &constructTypedObject<Watcher>, "TestWatcher",
                                 "WorldObject");
std::vector<Received> Watcher::log;
WorldObject* Watcher::freeOnMessage = nullptr;
int32_t offscreenShown = 0;

// The template is applied before the object joins the world. Without a gWorld the object still
// initialises and simply belongs to no world.
void Watcher::init(const PropertySet* templateSet)
{
    initFromTemplate(templateSet);
    if (gWorld)
        gWorld->addObject(this);
}

// Logs first, so the message that sets off a removal is in the log too. With freeOnMessage at w2,
// the first message to w1 adds {"w1", id, value} and then takes w2 out.
int Watcher::onMessage(WorldMessageData* message)
{
    const char* name = getName();
    log.push_back({name ? name : "", message->id, message->intValue});
    // Only the watcher named "w1" sets off the removal, and never of itself, since it is still
    // running this method.
    if (freeOnMessage && freeOnMessage != this && name && std::string(name) == "w1") {
        WorldObject* victim = freeOnMessage;
        // Cleared before the removal, so a message sent meanwhile, or the next one, cannot free
        // the same object twice.
        freeOnMessage = nullptr;
        // The object leaves the world before it is given up for freeing, so the world does not go
        // on holding it.
        gWorld->removeObject(victim);
        TScriptedObject::freeWhenIdle(victim);
    }
    return 0;
}

namespace {

using testsupport::PVMAssembler;

// Entry i here and entry i of kGuiNames belong together: guiModule makes function i record the
// number i, and GuiLog turns it into the name. Keep both arrays in the same order and length.
constexpr const char* kGuiFunctions[] = {"WorldGuiDriver::restartShell", "Hud::isPointerOffscreenDisplayed",
                                         "Hud::hidePointerOffscreenMessage"};
constexpr const char* kGuiNames[] = {"restartShell", "isPointerOffscreenDisplayed", "hidePointerOffscreenMessage"};

std::vector<std::string> gGuiCalls;

// "record"(function): logs a call; returns offscreenShown.
class GuiLog final : public PVariable {
public:
    // The own methods are numbered from kBindingBase; callMethod hands other indices to PVariable.
    enum Method : int32_t { kRecord = PMethodIndex::kBindingBase, kMethodEnd };
    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override
    {
        if (index != kRecord) {
            PVariable::callMethod(index, context);
            return;
        }
        PVMCallBlock call(context);
        const int32_t* function = call.argInt(0);
        // A missing argument or a number outside the names is not logged, but the call still gets
        // its result and finishes, so the script can go on.
        if (function && *function >= 0 && *function < int(std::size(kGuiNames)))
            gGuiCalls.push_back(kGuiNames[*function]);
        call.setResultInt(offscreenShown);
        call.finish();
    }
};

// One int argument; gTypeInvalid ends the list.
ParserType* const kRecordArgs[] = {&gTypePInt, &gTypeInvalid};
const uint8_t kOneFlag[] = {1, 0};
const PMethodEntry kGuiLogMethods[] = {{"record", {GuiLog::kRecord, 0, &gTypePInt, kRecordArgs, kOneFlag}}};
class TypeGuiLog final : public TypePBinding<GuiLog> {
public:
    using TypePBinding::TypePBinding;
};
// The type name and the 4 have to agree with guiModule's nativeType call, which refers to this
// type by name.
TypeGuiLog gTypeGuiLog{"GameGuiLog", &gTypePVariable, kGuiLogMethods, 4};
GuiLog gGuiLog;

ParserType* GuiLog::getScriptType() const
{
    return &gTypeGuiLog;
}

// Each function records its index; the int one returns what record returned.
PVMAssembler::Module guiModule()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto logType = a.nativeType("GameGuiLog", 4);
    const auto log = a.externGlobal("gGameGuiLog", logType);
    const auto record = a.memberRef(logType, "record");
    std::vector<PVMAssembler::Label> entries;
    // The functions are declared with unplaced labels first; the second loop places each label and
    // emits its code.
    for (size_t i = 0; i < std::size(kGuiFunctions); ++i) {
        entries.push_back(a.label());
        a.function(kGuiFunctions[i], entries.back(), PVMAssembler::signature(i == 1 ? intType : PVMAssembler::kNoType));
    }
    a.enter(a.frame({})).ret();
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto code = a.intConstant(int32_t(i));
        const auto after = a.label();
        const auto f = a.frame({intType});
        a.place(entries[i]).enter(f);
        // Calls record(i): the result slot, the return address, the argument, the argument word
        // count and the object go on the stack. One value is left afterwards, which function 1
        // returns and the others drop.
        a.local(f, 0).code(after).constant(code).word(1).global(log).call(record);
        if (i == 1)
            a.place(after).returnValue();
        else
            a.place(after).drop(1).ret();
    }
    return a.finish();
}

} // namespace

// bCanCharge is an int in Charger and Battery, a string in Stringy and absent from Hero, so a
// lookup by that name meets each of these cases.
PVMAssembler::Module gameModule()
{
    using P = PVMAssembler;
    P a;
    const auto intType = a.nativeType("int");
    const auto stringType = a.nativeType("string");
    const auto worldObject = a.nativeType("WorldObject", 12);
    const auto messageType = a.nativeType("WorldMessage", 12);
    const auto serviceType = a.nativeType("QVWorldScript", 4);
    const auto worldRef = a.referenceType(worldObject, {}, 24);
    const auto service = a.externGlobal("gQVWorld", serviceType);
    const auto removePlayer = a.memberRef(serviceType, "removePlayer");
    const auto setFogColour = a.memberRef(serviceType, "setFogColour");
    const auto getFogColour = a.memberRef(serviceType, "getFogColour");
    const auto zero = a.intConstant(0);

    P::ClassDecl player;
    player.name = "Hero";
    player.baseType = player.nativeBase = worldObject;
    player.data = {{"hp", intType, {}}};
    player.methods = {{"onMessage", intType, {messageType}}};
    const auto playerType = a.classType(player);

    P::ClassDecl charger;
    charger.name = "Charger";
    charger.baseType = charger.nativeBase = worldObject;
    charger.data = {{"bCanCharge", intType, {}}, {"altHighlightTarget", worldRef, {}}};
    a.classType(charger);

    P::ClassDecl battery;
    battery.name = "Battery";
    battery.baseType = battery.nativeBase = worldObject;
    battery.data = {{"bCanCharge", intType, {}}, {"fCharge", a.nativeType("float"), {}}};
    a.classType(battery);

    P::ClassDecl stringy;
    stringy.name = "Stringy";
    stringy.baseType = stringy.nativeBase = worldObject;
    stringy.data = {{"bCanCharge", stringType, {}}};
    a.classType(stringy);

    const auto onMessage = a.label();
    const auto fog = a.label();
    a.function(P::methodName("Hero", "onMessage"), onMessage, P::signature(intType, {playerType, messageType}));
    a.function("fog", fog, P::signature(stringType, {intType}));
    a.enter(a.frame({})).ret();
    // Hero::onMessage: gQVWorld.removePlayer(0); return 0;
    const auto removed = a.label();
    a.place(onMessage).enter(a.frame({}));
    // The call's result is not used, so null stands where a result slot would go.
    a.null().code(removed).constant(zero).word(1).global(service).call(removePlayer);
    a.place(removed).drop(1);
    a.constant(zero).returnValue();
    // string fog(int rgb) { gQVWorld.setFogColour(rgb); return gQVWorld.getFogColour(); }
    const auto f = a.frame({stringType});
    const auto set = a.label();
    const auto got = a.label();
    a.place(fog).enter(f);
    a.null().code(set).argument(0).word(1).global(service).call(setFogColour);
    a.place(set).drop(1);
    // getFogColour returns a string, so this call passes the frame's string local as its result
    // slot, and a word count of 0 for no arguments.
    a.local(f, 0).code(got).word(0).global(service).call(getFogColour);
    a.place(got).returnValue();
    return a.finish();
}

std::vector<std::string>& guiCalls()
{
    return gGuiCalls;
}

void GameWorld::SetUp()
{
    Watcher::log.clear();
    Watcher::freeOnMessage = nullptr;
    gGuiCalls.clear();
    offscreenShown = 0;
    gCommonState.gameStatus = QVGameStatus{};
    gCommonState.workingProfile = QVProfile();
    gCommonState.setDefaultOptions();
    // The global points at the fixture's projector during the test; TearDown puts this one back.
    savedFlashlight_ = gFlashlightProjector;
    gFlashlightProjector = &flashlight;
    gResourceTypeRegistry.provideType(gRTPropertyBook);
    bundle.addType("PropertyBook", 260);
    startFileManager();
    ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
    const PVMAssembler::Module level = testsupport::levelModule();
    tree.write("Level.pvm", std::string(level.bytes.begin(), level.bytes.end()));
    const PVMAssembler::Module gui = guiModule();
    tree.write("GameGui.pvm", std::string(gui.bytes.begin(), gui.bytes.end()));
    const PVMAssembler::Module game = gameModule();
    tree.write("Game.pvm", std::string(game.bytes.begin(), game.bytes.end()));
}

void GameWorld::TearDown()
{
    // Play stops before the world is left. Each step looks at its own flag, so a test that only
    // added a level, or left the world itself, ends here without trouble.
    if (package.flags() & WorldPackage::kPlaying)
        package.stopPlay();
    if (package.flags() & WorldPackage::kWorldEntered)
        package.leaveWorld();
    gWorldNameTable.forgetAll();
    script.unloadModules();
    if (gGuiMgr)
        gGuiMgr->shutdown();
    gFlashlightProjector = savedFlashlight_;
    gCommonState.gameStatus = QVGameStatus{};
    gCommonState.workingProfile = QVProfile();
    gCommonState.setDefaultOptions();
    stopFileManager();
}

// The bundle is built from what the writer holds now, so a test that wants further resources in it
// adds them before this call.
void GameWorld::addLevel(const testsupport::LevelFill& fill)
{
    testsupport::BundleResource level;
    level.id = kLevelId;
    level.type = "PropertyBook";
    level.folder = "levels";
    level.name = "gametest";
    level.extension = "lvl";
    testsupport::BundlePart& part = level.parts.emplace_back();
    part.unpacked = testsupport::levelBook([&](Writer::Set& templates, Writer::Set& classInfo) {
        classInfo.addClassInfo("Watch", {"level"}, "TestWatcher");
        classInfo.addClassInfo("Charger", {"game"}, "QVWActor");
        if (fill)
            fill(templates, classInfo);
    });
    bundle.addResource(level);
    rom = std::make_unique<testsupport::RomBundle>(bundle.build());
    ASSERT_TRUE(*rom);
}

void GameWorld::playLevel(const testsupport::LevelFill& fill)
{
    addLevel(fill);
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
}

void GameWorld::addGuiScript()
{
    ASSERT_NE(gGuiMgr, nullptr);
    gGuiMgr->init();
    auto gui = std::make_unique<GuiScript>();
    gui->table().addType(&gTypeGuiLog);
    // The type and the global are entered before the load, because the module refers to both by
    // name.
    gui->table().insert(new PGlobalVarSymbol(&gGuiLog), "gGameGuiLog");
    ASSERT_TRUE(gui->load("GameGui"));
    auto* ui = new GuiInterface();
    ui->setScript(std::move(gui));
    gGuiMgr->createScreen(true)->addInterface(ui, true);
}

} // namespace gametest
