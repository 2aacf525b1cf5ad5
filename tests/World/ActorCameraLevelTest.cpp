// The actor and camera script types through real files: a bundle holding a three-node
// shape and its animation "wave" (1 s), and a level whose actor, a "WActor" of a script
// class below "Actor" (on "ActorInterface"), takes the shape from its template, plays
// "wave" from its "onInit" and stores its layer's position from "process"; the level
// class's "onInit" puts the camera manager's script camera at (0, -5, 2) looking at
// (0, 0, 2). Stepped at 50 Hz.
#include "World/CameraScriptInterface.h"

#include "World/ActorAnimController.h"
#include "World/WActor.h"
#include "World/WorldNameTable.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTreeAnim.h"
#include "parser/PFloat.h"
#include "parser/PInvoke.h"
#include "parser/POperator.h"
#include "parser/PPoint3.h"
#include "parser/PSymbol.h"
#include "parser/PVMContext.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/ShapeImageWriter.h"
#include "LevelWorld.h"
#include "TestCameraMgr.h"

#include <gtest/gtest.h>

#include <string>

namespace worldtest {
namespace {

using testsupport::PVMAssembler;

// Builds a complete small game on disk and plays it, so that script, animation and camera are
// tested together. A script module is assembled by hand, a bundle supplies tree, animation and
// shape, and a level book ties the script classes to native world objects and templates. The book
// and bundle are mounted and the module is written before the level is entered, then play starts
// and the world is stepped. Results are read from outside: the actor by its name, the script's
// global through the symbol table, and the camera position through a script method call.
constexpr uint32_t kLevelId = 0x9520;
constexpr ResourceId kTreeId = 0x9521;
constexpr ResourceId kWaveId = 0x9522;
constexpr ResourceId kShapeId = 0x9523;

// class Actor : ActorInterface {}
// class WaveActor : Actor { onInit () { setAnim ("\wave.prd", 0, 1); }
//                           int process () { gPos = getLayerPosition (0); return 0; } }
// class CamLevel : LevelInterface { onInit () { ScriptCamera cam;
//     gCameraMgr.setCamMode ("Script", 0.0); cam = gCameraMgr.getScriptCam ();
//     cam.setLocation (null, 0, 0.0, -5.0, 2.0, 1); cam.setTarget (null, 0, 0.0, 0.0, 2.0, 1); } }
// with float gPos.
PVMAssembler::Module actorLevelModule()
{
    using P = PVMAssembler;
    P a;
    const auto actorNative = a.nativeType("ActorInterface", 12);
    const auto levelNative = a.nativeType("LevelInterface", 12);
    const auto managerType = a.nativeType("CameraMgr", 4);
    const auto scriptCamType = a.nativeType("ScriptCamera", 8);
    const auto intType = a.nativeType("int");
    const auto floatType = a.nativeType("float");
    const auto none = P::kNoType;

    // A class directly on a native type names it both as base and as native base. WaveActor below
    // has the script class as its base but still names ActorInterface as its native base, one
    // level further down.
    P::ClassDecl actorBase;
    actorBase.name = "Actor";
    actorBase.baseType = actorBase.nativeBase = actorNative;
    const auto actorType = a.classType(actorBase);
    P::ClassDecl wave;
    wave.name = "WaveActor";
    wave.baseType = actorType;
    wave.nativeBase = actorNative;
    wave.methods = {{"onInit", none, {}}, {"process", intType, {}}};
    const auto waveType = a.classType(wave);
    P::ClassDecl level;
    level.name = "CamLevel";
    level.baseType = level.nativeBase = levelNative;
    level.methods = {{"onInit", none, {}}};
    const auto levelType = a.classType(level);

    const auto gPos = a.global("gPos", floatType);
    // Only referred to by name here; the module does not define this global, unlike gPos.
    const auto gCameraMgr = a.externGlobal("gCameraMgr", managerType);
    const auto zero = a.intConstant(0);
    const auto one = a.intConstant(1);

    // The labels are made first and placed later, so the functions can be declared before their
    // code exists.
    const auto waveInit = a.label(), waveProcess = a.label(), levelInit = a.label();
    // The object is the first parameter in the signature, which is why the code below reaches it
    // as argument 0.
    a.function(P::methodName("WaveActor", "onInit"), waveInit, P::signature(none, {waveType}));
    a.function(P::methodName("WaveActor", "process"), waveProcess, P::signature(intType, {waveType}));
    a.function(P::methodName("CamLevel", "onInit"), levelInit, P::signature(none, {levelType}));
    // The module's top-level code is an empty frame that returns at once, so running it from the
    // start does not fall into the methods placed after it.
    a.enter(a.frame({})).ret();

    // A call: the result slot, the return position, the arguments, their count, the object.
    const auto call = [&](auto pushResult, auto pushObject, P::MemberRef method, auto pushArguments, uint32_t count) {
        pushResult();
        // The return position is pushed before the call but placed right behind it, so execution
        // resumes at the instruction after the call.
        const auto after = a.label();
        a.code(after);
        pushArguments();
        a.word(count);
        pushObject();
        a.call(method).place(after);
    };
    // Stands in for the result slot of a call whose result is not wanted.
    const auto nothing = [&] { a.null(); };
    const auto self = [&] { a.argument(0); };

    a.place(waveInit).enter(a.frame({}));
    call(nothing, self, a.memberRef(actorNative, "setAnim"),
         [&] { a.constant(a.stringConstant("\\wave.prd")).constant(zero).constant(one); }, 3);
    // A call leaves one value on the stack, dropped here and after the later calls that don't use
    // it.
    a.drop(1).ret();

    // Slot 0 receives the result of getLayerPosition and slot 1 is the int that process returns.
    const auto p = a.frame({floatType, intType});
    a.place(waveProcess).enter(p);
    // The target of the assignment goes on the stack first and stays there beneath the whole call,
    // so that the call's result lies on top of it when the assignment runs.
    a.global(gPos);
    call([&] { a.local(p, 0); }, self, a.memberRef(actorNative, "getLayerPosition"), [&] { a.constant(zero); }, 1);
    a.op(POperator::kAssign, 3).drop(1);
    a.local(p, 1).returnValue();

    const auto c = a.frame({scriptCamType});
    const auto manager = [&] { a.global(gCameraMgr); };
    const auto cam = [&] { a.local(c, 0); };
    a.place(levelInit).enter(c);
    call(nothing, manager, a.memberRef(managerType, "setCamMode"),
         [&] { a.constant(a.stringConstant("Script")).constant(a.floatConstant(0.0f)); }, 2);
    a.drop(1);
    // The local cam is itself the result slot, so the camera returned by the manager ends up in it
    // and can serve as the object of the calls below.
    call(cam, manager, a.memberRef(managerType, "getScriptCam"), [] {}, 0);
    a.drop(1);
    // Both methods take the same six arguments and differ only in y: -5 for the place and 0 for
    // the target, so the camera looks along +y at height 2.
    for (const char* method : {"setLocation", "setTarget"}) {
        const float y = std::string(method) == "setLocation" ? -5.0f : 0.0f;
        call(nothing, cam, a.memberRef(scriptCamType, method),
             [&] {
                 a.null().constant(zero).constant(a.floatConstant(0.0f)).constant(a.floatConstant(y));
                 a.constant(a.floatConstant(2.0f)).constant(one);
             },
             6);
        a.drop(1);
    }
    a.ret();
    return a.finish();
}

// Adds a camera manager to the level fixture. As a member of the derived class it is constructed
// after LevelWorld and destroyed before it.
class ActorCameraLevel : public LevelWorld {
protected:
    TestCameraMgr gameCamera;
};

TEST_F(ActorCameraLevel, ALevelsActorPlaysItsAnimationAndItsScriptCameraStandsWhereTheLevelPutIt)
{
    provideGraphicsResourceTypes();
    bundle.addType("NodeTree", 4097);
    bundle.addType("NodeTreeAnim", NodeTreeAnim::kVersion);
    bundle.addType("Shape", 4100);
    testsupport::NodeTreeWriter nodes;
    nodes.addNode("Root", -1);
    // The second argument is the parent's index, so nodes must be added parents first: Arm hangs
    // from node 0 and Hand from node 1.
    nodes.addNode("Arm", 0, Quat(), Point3(0.25f, 0.0f, 0.0f));
    nodes.addNode("Hand", 1, Quat(), Point3(0.5f, 0.0f, 0.0f));
    bundle.addResource(kTreeId, "NodeTree", nodes.build());
    testsupport::KeyedAnimWriter anim;
    anim.treeId = kTreeId;
    anim.length = 1.0f;
    anim.flags = {0, 0, 0};
    testsupport::KeyedAnimWriter::RotationChannel turn;
    // Turns the arm, from 0 to 1 radian over the length.
    turn.node = 1;
    Quat start, end;
    start.setAxisAngle(Point3(0, 0, 1), 0.0f);
    end.setAxisAngle(Point3(0, 0, 1), 1.0f);
    // The length is set before this point because the last key is placed at endTime().
    turn.keys = {{0, start, std::nullopt}, {anim.endTime(), end, std::nullopt}};
    anim.rotations = {turn};
    anim.setChannelFlags();
    // The script asks for "\wave.prd", so this name has to agree with the string in the module.
    bundle.addResource(kWaveId, "NodeTreeAnim", anim.build()).name = "wave";
    bundle.addDependency(kWaveId, kTreeId);
    testsupport::ShapeImageSpec shape;
    shape.nodeTreeId = kTreeId;
    bundle.addResource(kShapeId, "Shape", testsupport::shapeImage(shape));
    bundle.addDependency(kShapeId, kTreeId);
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& info) {
        // The script class is paired with the module that holds it and the native world class that
        // carries it. The module name matches ActorLevel.pvm below apart from case.
        info.addClassInfo("CamLevel", {"actorlevel"}, "WLevel");
        info.addClassInfo("WaveActor", {"actorlevel"}, "WActor");
        t.addTemplate("CamLevel", "Level1");
        // The template hands over the shape as a plain integer resource id through the property
        // setShape.
        testsupport::tagProperties(t.addTemplate("WaveActor", "Hero").addInt("setShape", int32_t(kShapeId)));
    }));
    mount();
    const PVMAssembler::Module module = actorLevelModule();
    // Built from a pair of iterators because the module is binary: a string made from a char
    // pointer would end at the first zero byte.
    tree.write("ActorLevel.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    ASSERT_TRUE(package.enterWorld(kLevelId));
    world.setStepTime(1.0f / 50.0f);
    package.startPlay(true);

    // The cast gives null if the name is missing or belongs to another kind of object, so the
    // assertion below covers both.
    auto* hero = dynamic_cast<WActor*>(gWorldNameTable.find("Hero"));
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(hero->getAnimController(), nullptr) << "the template gave the shape";
    ASSERT_NE(hero->getAnimController()->getLayerSequence(0), nullptr) << "onInit plays wave";
    EXPECT_STREQ(gCameraMgr->getCurrentModeName(), "Script");

    PSymbol* pos = script.table().find("gPos");
    ASSERT_TRUE(pos && pos->getValue() && pos->getValue()->floatValue());
    CameraMgrInterface manager;
    PVMContext context;
    for (int step = 1; step <= 6; ++step) {
        package.step(world.getStepTime());
        // A value the camera can't have here, so a call that writes nothing is told apart from one
        // that writes a position.
        PPoint3 at(7.0f, 7.0f, 7.0f);
        ASSERT_TRUE(pvCallMethod(&manager, CameraMgrInterface::kGetCamPos, context, &at, 0, nullptr));
        // On the first step the result is still the 7 put in above; from the second step on it is
        // the place set by the level's script.
        if (step == 1) {
            EXPECT_EQ(at.get().x, 7.0f) << "no view record reached the first step";
        } else {
            EXPECT_NEAR(at.get().x, 0.0f, 1e-5f) << step;
            EXPECT_NEAR(at.get().y, -5.0f, 1e-5f) << step;
            EXPECT_NEAR(at.get().z, 2.0f, 1e-5f) << step;
        }
    }
    // The sixth process reads the position five steps of 0.02 s have given.
    EXPECT_NEAR(*pos->getValue()->floatValue(), 0.099999994f, 1e-6f);
}

} // namespace
} // namespace worldtest
