/*
 * Assembles a small script module, a property book and a resource bundle, and puts the shell's
 * globals into a known state around each test. SetUp comes first: it registers the resource kinds,
 * starts the file manager and makes the temp folder a search root. After that, mount fills and
 * opens the bundle, and writeShellModule puts the module into that folder. callShell then runs the
 * module's functions by name once a shell script exists. Some of this state is process-wide, so
 * TearDown puts the globals back for the next test.
 */
#include "tests/game/ShellFixture.h"

#include "Framework/FileManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceType.h"
#include "game/QVCommonState.h"
#include "parser/PInt.h"
#include "parser/POperator.h"
#include "parser/PScript.h"
#include "tests/support/TestResourceKinds.h"

#include <functional>
#include <vector>

namespace shelltest {

using testsupport::PVMAssembler;

PVMAssembler::Module shellModule()
{
    using P = PVMAssembler;
    P a;
    const auto intType = a.nativeType("int");
    const auto shellType = a.nativeType("QVShell", 4);
    const auto onlineType = a.nativeType("QVOnlineInterface", 4);
    const auto appType = a.nativeType("PackageApp", 32);
    const auto statusType = a.nativeType("ControllerStatus", 4);
    const auto objectType = a.nativeType("GuiObject", 8);
    const auto shell = a.externGlobal("gShell", shellType);
    const auto online = a.externGlobal("gOnline", onlineType);
    const auto application = a.externGlobal("gApp", appType);
    const auto status = a.externGlobal("gControllerStatus", statusType);
    const auto one = a.intConstant(1), five = a.intConstant(5);

    const char* const names[] = {"Shell::onInit", "Shell::poll", "Shell::finish", "Shell::mode", "Shell::signedIn",
                                 "Shell::ports"};
    // Labels are made before any code is placed, so the function table can name entry points that
    // the blocks below bind later. Entry i belongs to names[i], and each block must place the
    // label of its own index.
    std::vector<P::Label> entries;
    for (int i = 0; i < 6; ++i) {
        entries.push_back(a.label());
        // Index 0 takes two ints, index 2 has no result, and the other four return an int without
        // arguments. Reordering names would give a function the wrong signature.
        a.function(names[i], entries.back(),
                   i == 0   ? P::signature(intType, {intType, intType})
                   : i == 2 ? P::signature(P::kNoType)
                            : P::signature(intType));
    }
    // Placed ahead of the six bodies, so code run from the module's beginning opens an empty frame
    // and returns instead of running on into onInit.
    a.enter(a.frame({})).ret();
    // A call of a method of no arguments into local `slot` (or with no result), dropped.
    const auto callInto = [&](P::Frame f, int slot, P::Global target, P::Type type, const char* method,
                              std::function<void()> arguments = nullptr, uint32_t count = 0) {
        // The push order is the calling convention used here: result slot or null, return point,
        // arguments, argument count, receiver. The label is bound right behind the call, so
        // execution resumes at the drop.
        const auto after = a.label();
        if (slot >= 0)
            a.local(f, slot);
        else
            a.null();
        a.code(after);
        if (arguments)
            arguments();
        // `count` is not derived from `arguments`; a caller must pass the number of values its
        // callback pushes.
        a.word(count).global(target).call(a.memberRef(type, method)).place(after).drop(1);
    };
    {  // onInit
        const auto f = a.frame({intType});
        a.place(entries[0]).enter(f);
        callInto(f, -1, shell, shellType, "loadShellFirstTime");
        // The local starts at 5 and both arguments are added in place: onInit(2, 3) takes it
        // through 5, 7 and 10.
        a.local(f, 0).constant(five).op(POperator::kAssign, 3).drop(1);
        a.local(f, 0).argument(0).op(POperator::kAddAssign, 7, intType).drop(1);
        a.local(f, 0).argument(1).op(POperator::kAddAssign, 7, intType).drop(1);
        a.local(f, 0).returnValue();
    }
    {  // poll
        const auto f = a.frame({intType});
        a.place(entries[1]).enter(f);
        callInto(f, 0, shell, shellType, "isShellDoneLoadingFirstTime");
        a.local(f, 0).returnValue();
    }
    {  // finish
        const auto f = a.frame({});
        a.place(entries[2]).enter(f);
        callInto(f, -1, shell, shellType, "finalizeLoadShellFirstTime");
        // The load is finalized before the game is asked for, so the hub is settled before the
        // shell gives way to the next package.
        callInto(f, -1, shell, shellType, "loadGame");
        a.ret();
    }
    {  // mode
        const auto f = a.frame({intType});
        a.place(entries[3]).enter(f);
        callInto(f, 0, application, appType, "getPackageAppMode");
        a.local(f, 0).returnValue();
    }
    {  // signedIn
        const auto f = a.frame({intType});
        a.place(entries[4]).enter(f);
        callInto(f, 0, online, onlineType, "isUserSignedIn", [&] { a.constant(one); }, 1);
        a.local(f, 0).returnValue();
    }
    {  // ports
        // The object takes slot 1 and the body never touches it; the int stays in slot 0, where
        // the call writes its result.
        const auto f = a.frame({intType, objectType});
        a.place(entries[5]).enter(f);
        callInto(f, 0, status, statusType, "getRequiredPortsMask");
        a.local(f, 0).returnValue();
    }
    return a.finish();
}

testsupport::Bytes shellBook()
{
    testsupport::PropertyBookWriter writer;
    // The set is held by reference, so the entries added below become part of what the writer
    // builds.
    testsupport::PropertyBookWriter::Set& anim = writer.addSet("Anim");
    anim.addInt("count", 3);
    anim.addFloat("speed", 1.5f);
    anim.addPoint3("pos", 1.0f, 2.0f, 3.0f);
    testsupport::PropertyBookWriter::Set& pair = anim.addSet("pair");
    pair.addFloat("", 1.0f);
    pair.addFloat("", 2.0f);
    anim.addString("name", "swirl");
    return writer.build();
}

void ShellTest::SetUp()
{
    testsupport::registerTestKinds();
    gResourceTypeRegistry.provideType(gRTPropertyBook);
    bundle.addType("PropertyBook", 260);
    startFileManager();
    // Needs the file manager started just above. With the temp tree as a root, files written there
    // are found by name.
    ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
    // The earlier manager is kept so that TearDown can put it back.
    savedGui_ = gGuiMgr;
    gGuiMgr = &gui;
    app.active = true;
    // As the application's switch does: the package is current while it enters.
    app.currentPackage = &package;
    shellState = QVShellPackage::kNeverEntered;
    // A fixed generator state makes the values drawn from it the same on every run.
    shellRandom.x = 1;
    gCommonState.firstTimeInShell = 1;
    gCommonState.numPlayers = 4;
    gCommonState.playType = 2;
}

void ShellTest::TearDown()
{
    // The shell's globals go while the GUI manager still points at this fixture's own; the earlier
    // manager returns only after that one has shut down.
    stopShellGlobals();
    gui.shutdown();
    gGuiMgr = savedGui_;
    shellState = QVShellPackage::kNeverEntered;
    gCommonState.firstTimeInShell = 1;
    gCommonState.gameStatus = QVGameStatus{};
    stopFileManager();
}

namespace {
testsupport::BundleResource named(uint32_t id, const char* type, const char* folder, const char* name,
                                  const char* extension, testsupport::Bytes bytes)
{
    testsupport::BundleResource resource;
    resource.id = id;
    resource.type = type;
    resource.folder = folder;
    resource.name = name;
    resource.extension = extension;
    // The resource gets a single part, and the bytes are moved into it rather than copied.
    resource.parts.emplace_back().unpacked = std::move(bytes);
    return resource;
}
} // namespace

// With `bookIsBlob` the book keeps its id, folder and name but becomes 64 bytes of 7 under another
// type, so a lookup by name meets the wrong kind. The other blobs are filled with 1, 2 and 3,
// which tells them apart by content.
void addShellResources(testsupport::BundleWriter& bundle, bool book, bool textures, bool hub, bool bookIsBlob)
{
    bundle.addType("TestBlob", 1);
    if (book)
        bundle.addResource(named(kBookId, bookIsBlob ? "TestBlob" : "PropertyBook", "props", "shellanims", "prx",
                                 bookIsBlob ? testsupport::Bytes(64, 7) : shellBook()));
    if (textures) {
        bundle.addResource(named(kCornerId, "TestBlob", "gui\\shell\\prompt", "swirl_border_corner", "tif",
                                 testsupport::Bytes(64, 1)));
        bundle.addResource(named(kStraightId, "TestBlob", "gui\\shell\\prompt", "swirl_border_straight", "tif",
                                 testsupport::Bytes(64, 2)));
    }
    if (hub)
        bundle.addResource(named(kHubId, "TestBlob", "gui\\shell", "frontendhub", "ifc", testsupport::Bytes(64, 3)));
}

void ShellTest::mount(bool book, bool textures, bool hub, bool bookIsBlob)
{
    addShellResources(bundle, book, textures, hub, bookIsBlob);
    // The bundle is built only after the resources are in; the result is a member, so it outlives
    // this call.
    rom = std::make_unique<testsupport::RomBundle>(bundle.build());
    ASSERT_TRUE(*rom);
}

void ShellTest::writeShellModule() const
{
    const PVMAssembler::Module module = shellModule();
    // The string is made from a range, so zero bytes inside the module do not cut it short.
    tree.write("Shell.pvm", std::string(module.bytes.begin(), module.bytes.end()));
}

int ShellTest::callShell(const char* function)
{
    if (!gShellScript)
        return -1;
    const PFuncSymbol* const symbol = gShellScript->findFunction(function);
    if (!symbol)
        return -1;
    PInt result(-1);
    gShellScript->callFunctionInto(symbol, &result, 0);
    return result.value;
}

} // namespace shelltest
