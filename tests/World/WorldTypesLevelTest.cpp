// The core world script types through real files: a bundle holding a level, a light book
// and a texture; the level class's "onInit" (an assembled module) adds the book's lights,
// tries ids that name no book, and asks its own object through the core methods, its
// answers kept in script globals. A value the test keeps on the level is stale once the
// world has been left and entered again.
#include "DeviceRig.h"
#include "LevelWorld.h"

#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/Texture.h"
#include "graphics/LightMgr.h"
#include "graphics/ManagedLight.h"
#include "graphics/dx9/DX9Device.h"
#include "World/TObjectInterface.h"
#include "World/WLevel.h"
#include "World/WorldRenderer.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/POperator.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PVMContext.h"
#include "tests/support/ImageFileWriter.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/TextureImageWriter.h"

#include <initializer_list>
#include <string>

namespace worldtest {
namespace {

constexpr uint32_t kLevelId = 0x9300;
constexpr uint32_t kLightsId = 0x9301;
constexpr uint32_t kTextureId = 0x9302;

using testsupport::PVMAssembler;

// class CoreLevel : LevelInterface {
//     onInit () {
//         addLightFile (kLightsId); addLightFile (0); addLightFile (kTextureId);
//         gName = getTypeName (); gKind = isKindOf ("TScriptedObject");
//         gWorldObject = isWorldObject (); gEqual = isEqualTo (this); gId = getId ();
//         gCount = getNumDataObjects (); if (findDataObjectByName ("Gear")) gFound = 1;
//         if (getParent ()) gParent = 1;
//     }
// }
// with int gKind, gWorldObject, gEqual, gId, gCount, gFound, gParent and string gName.
PVMAssembler::Module coreLevelModule()
{
    using P = PVMAssembler;
    P a;
    const auto level = a.nativeType("LevelInterface", 12);
    const auto intType = a.nativeType("int");
    const auto stringType = a.nativeType("string");
    const auto pointer = a.nativeType("varptr");
    const auto none = P::kNoType;

    P::ClassDecl decl;
    decl.name = "CoreLevel";
    decl.baseType = decl.nativeBase = level;
    decl.methods = {{"onInit", none, {}}};
    const auto coreLevel = a.classType(decl);

    const auto gName = a.global("gName", stringType);
    const auto gKind = a.global("gKind", intType);
    const auto gWorldObject = a.global("gWorldObject", intType);
    const auto gEqual = a.global("gEqual", intType);
    const auto gId = a.global("gId", intType);
    const auto gCount = a.global("gCount", intType);
    const auto gFound = a.global("gFound", intType);
    const auto gParent = a.global("gParent", intType);
    const auto one = a.intConstant(1);

    const auto onInit = a.label();
    a.function(P::methodName("CoreLevel", "onInit"), onInit, P::signature(none, {coreLevel}));
    a.enter(a.frame({})).ret();  // the initialiser

    const auto frame = a.frame({intType, stringType, pointer});
    a.place(onInit).enter(frame);
    // A call on this object: the result slot, the return position, the arguments, their
    // count, the object.
    const auto call = [&](auto pushResult, const char* method, std::initializer_list<P::Constant> arguments) {
        pushResult();
        auto after = a.label();
        a.code(after);
        for (P::Constant argument : arguments)
            a.constant(argument);
        a.word(uint32_t(arguments.size())).argument(0).call(a.memberRef(level, method)).place(after);
    };
    const auto noResult = [&] { a.null(); };
    for (const uint32_t id : {kLightsId, 0u, kTextureId}) {
        call(noResult, "addLightFile", {a.intConstant(int32_t(id))});
        a.drop(1);
    }
    const auto into = [&](P::Global global, int local, const char* method,
                          std::initializer_list<P::Constant> arguments) {
        a.global(global);
        call([&] { a.local(frame, local); }, method, arguments);
        a.op(POperator::kAssign, 3).drop(1);
    };
    into(gName, 1, "getTypeName", {});
    into(gKind, 0, "isKindOf", {a.stringConstant("TScriptedObject")});
    into(gWorldObject, 0, "isWorldObject", {});
    into(gId, 0, "getId", {});
    into(gCount, 0, "getNumDataObjects", {});
    // isEqualTo (this)
    a.global(gEqual).local(frame, 0);
    {
        auto after = a.label();
        a.code(after).argument(0).word(1).argument(0).call(a.memberRef(level, "isEqualTo")).place(after);
    }
    a.op(POperator::kAssign, 3).drop(1);
    // The searches' pointers, tested for truth.
    const auto setIfTrue = [&](P::Global global) {
        const auto skip = a.label();
        a.jumpIfFalse(skip).global(global).constant(one).op(POperator::kAssign, 3).drop(1).place(skip);
    };
    call([&] { a.local(frame, 2); }, "findDataObjectByName", {a.stringConstant("Gear")});
    setIfTrue(gFound);
    call([&] { a.local(frame, 2); }, "getParent", {});
    setIfTrue(gParent);
    a.ret();
    return a.finish();
}

class WorldTypesLevel : public LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        device.start();
        provideGraphicsResourceTypes();
        const PVMAssembler::Module module = coreLevelModule();
        tree.write("CoreLevel.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    }
    void TearDown() override
    {
        LevelWorld::TearDown();
        gWorldRenderer->lightMgr().reset();
        gResourceManager.flush();
        device.stop();
    }
    std::string text(const char* name)
    {
        PSymbol* symbol = script.table().find(name);
        PVariable* value = symbol ? symbol->getValue() : nullptr;
        return value && value->textValue() ? value->textValue()->text() : "<none>";
    }
    int lights()
    {
        int count = 0;
        for (ManagedLight* light = gWorldRenderer->lightMgr().pendingLights().first; light; light = light->next)
            ++count;
        for (ManagedLight* light = gWorldRenderer->lightMgr().activeLights().first; light; light = light->next)
            ++count;
        return count;
    }

    DeviceRig device;
};

TEST_F(WorldTypesLevel, ALevelScriptAddsALightBookAndAsksItsOwnObject)
{
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        levelInfo(i);
        i.addClassInfo("CoreLevel", {"corelevel"}, "WLevel");
        Writer::Set& level = t.addTemplate("CoreLevel", "Level1");
        level.addTemplate("?Part", "Sub").addString("Name", "Gear");
    }));
    Writer book;
    Writer::Set& set = book.addSet("Lights");
    set.addTemplate("Light", "Sun").addString("type", "Directional");
    set.addTemplate("Light", "Lamp").addString("type", "Point");
    addBook(kLightsId, book.build());
    bundle.addType("Texture", 13);
    bundle.addResource(testsupport::textureEntry(
        kTextureId, "Texture", testsupport::textureDescription(uint32_t(platform::gpu::Format::A8R8G8B8), 4, 4, 0, 1),
        testsupport::writePng(4, 4, testsupport::solidRgba(4, 4, 0x336699FF))));
    mount();
    const int before = lights();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);

    WLevel* level = world.getLevelObject();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(lights() - before, 2) << "the book's two lights; ids 0 and a texture's add none";
    EXPECT_EQ(gResourceManager.findResource(kLightsId) ? 1 : 0, 1) << "the book stays cached, unreferenced";
    EXPECT_EQ(text("gName"), "WLevel");
    EXPECT_EQ(global("gKind"), 1);
    EXPECT_EQ(global("gWorldObject"), 0);
    EXPECT_EQ(global("gEqual"), 1) << "the script instance passes its own object";
    EXPECT_EQ(global("gId"), int32_t(level->getId()));
    EXPECT_EQ(global("gCount"), 1);
    EXPECT_EQ(global("gFound"), 1);
    EXPECT_EQ(global("gParent"), 0);

    // A value kept across a stop and a new start reads stale and touches no freed pool.
    TScriptedObjectInterface kept;
    kept.setObject(level);
    package.stopPlay();
    package.startPlay(true);
    ASSERT_NE(world.getLevelObject(), nullptr);
    PVMContext context;
    PInt id(77);
    EXPECT_TRUE(pvCallMethod(&kept, TObjectInterface::kGetId, context, &id, 0, nullptr));
    EXPECT_EQ(id.value, 77);
    EXPECT_FALSE(kept.isValid());
    EXPECT_EQ(PVariable::invokeInt(&kept, TObjectInterface::kIsWorldObject, context), 0);
}

} // namespace
} // namespace worldtest
