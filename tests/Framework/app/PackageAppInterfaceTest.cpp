/*
 * Calls the application's script binding by method index and compares what it writes into the
 * result objects with the state of a live PackageApp. The fixture's helpers start each result from
 * a marker value, pass it along with the arguments and return what it then holds. Beyond plain
 * answers, the tests follow text through the localization tables and the version record, and
 * follow the screen capture handler, which stays listed in the event manager until an update
 * reaches it. Those tables, the record and the event manager are shared by the process, so what a
 * test adds is taken out again.
 */
#include "Framework/app/PackageAppInterface.h"

#include "Framework/FileManager.h"
#include "Framework/LocalizationManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/PEventManager.h"
#include "Framework/Package.h"
#include "Framework/PackageApp.h"
#include "Framework/ResourceType.h"
#include "Framework/app/VersionInfo.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PScript.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/LocalizerTableWriter.h"
#include "tests/support/PlatformTestEnv.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

using A = PackageAppInterface;

// Does nothing; the test needs only its address, as a pending package that is not null.
class IdlePackage final : public Package {
public:
    void registerPackage() override {}
    void initPackage() override {}
    void shutdownPackage() override {}
    void enter() override {}
    void exit() override {}
    bool render() override { return false; }
    void update(float) override {}
};

class PackageAppInterfaceTest : public testing::Test {
protected:
    // The version record is global. Released here, it cannot carry its text into a test that
    // expects it not to be loaded.
    void TearDown() override { gVersionInfo.release(); }

    // Calls the method with the arguments; the result object receives what it gives.
    bool call(int index, PVariable* result, std::initializer_list<PVariable*> arguments = {})
    {
        const std::vector<PVariable*> list(arguments);
        // Only pointers are handed over, so the argument and result objects stay the caller's and
        // must outlive the call. The result may be null for a method that gives nothing, such as
        // kScreenCap.
        return pvCallMethod(&binding, index, script.context(), result, int(list.size()), list.data());
    }
    int32_t callInt(int index, std::initializer_list<PVariable*> arguments = {})
    {
        // Marks a result that was never written. Starting from 0 would hide that wherever 0 is the
        // expected answer.
        PInt result(-99);
        EXPECT_TRUE(call(index, &result, arguments));
        return result.value;
    }
    std::string callText(int index, std::initializer_list<PVariable*> arguments = {})
    {
        // The empty string is an expected answer here, so the start value must differ from it.
        PString result("untouched");
        EXPECT_TRUE(call(index, &result, arguments));
        return result.text();
    }

    // Declared first because the two overrides take its path; they in turn precede the
    // application, so they are in force when it is constructed.
    testsupport::TempFolder folders;
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", folders.path().c_str()};
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", folders.path().c_str()};
    PackageApp app;
    PScript script;
    PackageAppInterface binding;
};

} // namespace

TEST_F(PackageAppInterfaceTest, IsTheTypePackageAppWithTheGlobalGApp)
{
    EXPECT_STREQ(gTypePackageAppInterface.getName(), "PackageApp");
    EXPECT_STREQ(gTypePackageAppInterface.getGlobalName(), "gApp");
    EXPECT_EQ(gTypePackageAppInterface.getCompiledSize(), 32);
    EXPECT_EQ(gTypePackageAppInterface.getInstanceSize(), int(sizeof(PackageAppInterface)));
    EXPECT_EQ(gTypePackageAppInterface.getBaseType(), &gTypePVariable);
    EXPECT_FALSE(gTypePackageAppInterface.isNamedOrScalarType());
    const PMethodDescriptor* getVersion = gTypePackageAppInterface.findMethod("getVersion");
    ASSERT_NE(getVersion, nullptr);
    EXPECT_EQ(getVersion->index, 268);
    // The last method index: kMethodEnd, called further down as an index without a method, is 279.
    EXPECT_EQ(gTypePackageAppInterface.findMethod("enableHomeMenu")->index, 278);
    EXPECT_EQ(gTypePackageAppInterface.findMethod("GetVersion"), nullptr) << "names compare exactly";
    EXPECT_NE(gTypePackageAppInterface.findMethod("bindVar"), nullptr) << "the base type's lookup follows";

    PSymbolTable table;
    // Adding the type is enough to create its global; nothing else puts gApp into this table.
    ASSERT_NE(table.addType(&gTypePackageAppInterface), nullptr);
    PSymbol* global = table.find("gApp");
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->getValue()->getScriptType(), &gTypePackageAppInterface);
}

TEST_F(PackageAppInterfaceTest, MethodsGiveTheApplicationsAnswersAndTakeTheirArgumentsOff)
{
    PString section("a"), name("b");
    PInt seven(7);
    PFloat brightness(-1.0f);
    // The third argument comes back as the answer: 7 in, 7 out.
    EXPECT_EQ(callInt(A::kDebugSetting, {&section, &name, &seven}), 7);
    EXPECT_TRUE(call(A::kGetBrightness, &brightness));
    EXPECT_EQ(brightness.value, 1.0f);
    // Language and region are compared with the application's own answers, so the check holds
    // whatever values it starts with.
    const struct {
        int index;
        int32_t expected;
    } ints[] = {
        {A::kMemUsed, 0}, {A::kGetPlatform, 4}, {A::kGetConfiguration, 2},
        {A::kGetLanguage, app.getLanguage()}, {A::kGetRegion, app.getRegion()}, {A::kIsGamePaused, 0},
        {A::kHasNextPackage, 0}, {A::kGetPackageAppMode, 0},
    };
    for (const auto& c : ints)
        EXPECT_EQ(callInt(c.index, {}), c.expected) << c.index;

    // Set on the application after the table above has read mode 0, so the binding must look at
    // the live field on each call.
    app.appMode = 2;
    EXPECT_EQ(callInt(A::kGetPackageAppMode), 2);
    IdlePackage next;
    app.pendingPackage = &next;
    EXPECT_EQ(callInt(A::kHasNextPackage), 1);
    // `next` is local while the application belongs to the fixture, so the pointer is cleared
    // before the package goes away.
    app.pendingPackage = nullptr;
    EXPECT_EQ(callInt(A::kHasNextPackage), 0);

    // Methods without an effect still take their arguments and leave the result alone.
    PString text("x");
    PInt one(1);
    PFloat half(0.5f);
    const struct {
        int index;
        std::vector<PVariable*> arguments;
    } quiet[] = {
        {A::kSetDebugSetting, {&section, &name, &seven}}, {A::kSetDebugSettingString, {&section, &name, &text}},
        {A::kWriteDebugSettings, {}}, {A::kSetDebugMessage, {&text}}, {A::kDumpResources, {}},
        {A::kSetBrightness, {&half}}, {A::kEnableHomeMenu, {&one}}, {A::kReboot, {}},
        {A::kMethodEnd, {&one}},  // 279: the member-access protocol, which has no such index
    };
    for (const auto& c : quiet) {
        // Called without callInt, since here the start value itself has to survive: -5 in, -5 out.
        PInt result(-5);
        EXPECT_TRUE(pvCallMethod(&binding, c.index, script.context(), &result, int(c.arguments.size()),
                                 c.arguments.data()))
            << c.index;
        EXPECT_EQ(result.value, -5) << c.index;
    }
}

TEST_F(PackageAppInterfaceTest, LocalizesThroughTheApplicationsLanguage)
{
    // With no table pushed, an unknown key gives empty text and 0, and not the key itself.
    PString unknown("NO_SUCH_KEY");
    EXPECT_EQ(callText(A::kLocalizeString, {&unknown}), "");
    EXPECT_EQ(callInt(A::kIsLocalizeIdentifier, {&unknown}), 0);

    testsupport::ResourceTestScope scope;
    gResourceTypeRegistry.provideType(gRTLocalizerTable);
    constexpr ResourceId kTable = 0x10;
    testsupport::BundleWriter bundle;
    bundle.addType("LocalizerTable", 4101);
    testsupport::LocalizerTableWriter table;
    // Texts stand in language order, so language 0 reads "Hello" and language 3 reads "Bonjour".
    table.add("Greeting", {"Hello", "Howdy", "Konnichiwa", "Bonjour"});
    // Has text for language 0 alone. Language 3 must then report the key as not found, without
    // falling back to the English text.
    table.add("Only_English", {"English"});
    bundle.addResource(kTable, "LocalizerTable", table.build());
    testsupport::RomBundle rom(bundle.build());
    ASSERT_TRUE(rom);
    gLocalizationManager.pushTable(kTable);
    PString greeting("Greeting"), onlyEnglish("Only_English");
    const struct {
        int language;
        PString* key;
        const char* text;
        int32_t found;
    } cases[] = {
        {0, &greeting, "Hello", 1}, {3, &greeting, "Bonjour", 1},
        {0, &onlyEnglish, "English", 1}, {3, &onlyEnglish, "", 0},  // no text in that language
    };
    for (const auto& c : cases) {
        // The language changes between calls on the same pushed table, so each lookup has to
        // follow the current setting.
        app.setLanguage(c.language);
        EXPECT_EQ(callText(A::kLocalizeString, {c.key}), c.text) << c.language << " " << c.key->text();
        EXPECT_EQ(callInt(A::kIsLocalizeIdentifier, {c.key}), c.found) << c.language << " " << c.key->text();
    }
    // Comes before `rom` and `scope` are destroyed at the end of the body, so no table stays
    // listed after its bundle is gone.
    gLocalizationManager.clear();
}

TEST_F(PackageAppInterfaceTest, GetVersionJoinsTheVersionTextAndTheInfoLine)
{
    // Both parts are empty at this point, so only the line break that joins them is left.
    EXPECT_EQ(callText(A::kGetVersion), "\n") << "before the record is loaded";

    testsupport::TempTree tree;
    // With a null buffer getcwd allocates the text, so it is copied and then freed. The directory
    // belongs to the whole process and is restored at the end.
    char* cwd = getcwd(nullptr, 0);
    const std::string previous = cwd;
    free(cwd);
    // Done before the file manager starts and the record is loaded, so that Version.txt is found
    // in the working directory; this test adds no search root of its own.
    ASSERT_EQ(chdir(tree.root().c_str()), 0);
    startFileManager();
    tree.write("Version.txt", "6.1.0.0\n");
    gVersionInfo.load(nullptr);
    // The file's first line does not show up in the answer. There is no second line, so the info
    // part after the break is empty.
    EXPECT_EQ(callText(A::kGetVersion), "Final 1.0.00\n");
    tree.write("Version.txt", "6.1.0.0\n" + std::string(600, 'i') + "\n");
    gVersionInfo.load(nullptr);
    // "Final 1.0.00" has 12 characters; the line break and the terminator make 14. Of the 600 i's,
    // kVersionSize - 14 therefore fit, and the rest is cut.
    EXPECT_EQ(callText(A::kGetVersion), "Final 1.0.00\n" + std::string(A::kVersionSize - 14, 'i'));
    stopFileManager();
    EXPECT_EQ(chdir(previous.c_str()), 0);
}

TEST_F(PackageAppInterfaceTest, ScreenCapListsItsHandlerOnceUntilTheNextUpdate)
{
    // Counts are compared with this start value, so handlers that are already listed do not
    // matter.
    const int before = gEventManager->handlerCount();
    EXPECT_TRUE(call(A::kScreenCap, nullptr));
    // The second call finds the handler already listed and must not add it again; one update would
    // then not be enough to clear the list.
    EXPECT_TRUE(call(A::kScreenCap, nullptr));
    EXPECT_TRUE(binding.isArmed());
    EXPECT_EQ(gEventManager->handlerCount(), before + 1);
    gEventManager->post(PEvent::render());
    EXPECT_EQ(gEventManager->handlerCount(), before + 1) << "only an update takes it out";
    gEventManager->post(PEvent::update(0.01f));
    EXPECT_FALSE(binding.isArmed());
    EXPECT_EQ(gEventManager->handlerCount(), before);

    {
        // Destroyed at the end of this block while still armed. A handler left in the list would
        // be a dangling pointer at the next post.
        PackageAppInterface armed;
        EXPECT_TRUE(pvCallMethod(&armed, A::kScreenCap, script.context(), nullptr, 0, nullptr));
        EXPECT_EQ(gEventManager->handlerCount(), before + 1);
    }
    EXPECT_EQ(gEventManager->handlerCount(), before) << "destruction leaves no handler behind";
}

namespace {

// A handler at the application's priority that keeps update events to itself.
class UpdateConsumer final : public PEventHandler {
public:
    // Returning false stops an event at this handler; true lets it go on to the next one.
    bool handleEvent(const PEvent& event) override { return event.type != kEventUpdate; }
};

} // namespace

TEST_F(PackageAppInterfaceTest, TheCaptureHandlerStandsBehindHandlersOfItsPriority)
{
    UpdateConsumer application;
    // Added before kScreenCap runs, at the same priority, so it stands ahead of the capture
    // handler and sees the update first.
    gEventManager->addHandler(&application, false, 2);
    EXPECT_TRUE(call(A::kScreenCap, nullptr));
    gEventManager->post(PEvent::update(0.01f));
    EXPECT_TRUE(binding.isArmed()) << "the update stopped at the handler listed before it";
    // With the consumer gone, the next update reaches the binding, which stayed armed through the
    // one it never saw.
    gEventManager->removeHandler(&application);
    gEventManager->post(PEvent::update(0.01f));
    EXPECT_FALSE(binding.isArmed());
}

TEST_F(PackageAppInterfaceTest, PauseGameSetsTheApplicationsPause)
{
    // 3 instead of 1 shows that a nonzero int means pause, and that kIsGamePaused answers 1 and
    // not the number passed in.
    PInt on(3), off(0);
    EXPECT_TRUE(call(A::kPauseGame, nullptr, {&on}));
    EXPECT_TRUE(app.isPaused());
    EXPECT_EQ(callInt(A::kIsGamePaused), 1);
    EXPECT_TRUE(call(A::kPauseGame, nullptr, {&off}));
    EXPECT_EQ(callInt(A::kIsGamePaused), 0);
}
