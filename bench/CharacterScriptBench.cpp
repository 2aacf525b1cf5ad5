// The character script type against the native calls it makes (bench/BenchCompare.h):
// 10^5 rounds of "getBonePosByIndex"(bone) then "getVal"(name) on a bound
// "CharacterInterface" value from a module loop, against the same 10^5 rounds of
// CharacterBase::getNodePosition and CharacterBase::findVariable with ChValue::getFloat.
// Once warm, neither side allocates.
//
// The module is written to a temporary folder, as the tests do.
#include "Framework/FileManager.h"
#include "Framework/ResourceType.h"
#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"
#include "World/WorldScript.h"
#include "character/ChData.h"
#include "character/ChVariable.h"
#include "character/ChWorldPackage.h"
#include "character/CharacterBase.h"
#include "character/CharacterInterface.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTree.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/POperator.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PVMCode.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/PartImage.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

using benchcompare::doNotOptimize;

namespace {

using testsupport::PVMAssembler;

constexpr TypedObjectPool::SizeEntry kTable[] = {{512, 4}, {16384, 2}, {0, 0}};
// Used as the script's loop limit, as the native loop's limit and as the value the script must
// return, so the three cannot drift apart.
constexpr int32_t kRounds = 100000;
constexpr uint32_t kTreeId = 0x7c01;

// int bones (CharacterInterface c, int bone, string name) { Point3 p; float v; int i, t;
//     while (i < 10^5) { p = c.getBonePosByIndex (bone); v = c.getVal (name); i += 1; } return i; }
PVMAssembler::Module benchModule()
{
    using P = PVMAssembler;
    using I = PVMInstruction;
    P a;
    const auto intType = a.nativeType("int");
    const auto floatType = a.nativeType("float");
    const auto pointType = a.nativeType("Point3");
    const auto stringType = a.nativeType("string");
    const auto characterType = a.nativeType("CharacterInterface", 12);
    const auto one = a.intConstant(1);
    const auto end = a.intConstant(kRounds);
    const auto bones = a.label();
    a.function("bones", bones, P::signature(intType, {characterType, intType, stringType}));
    // The code ahead of bones is an empty frame that returns at once; bones itself starts at its
    // label below.
    a.enter(a.frame({})).ret();

    // The order of the types fixes the slot numbers used below: p is 0, v is 1, i is 2 and t is 3.
    const auto f = a.frame({pointType, floatType, intType, intType});  // p, v, i, t
    const auto again = a.label(), done = a.label(), posBack = a.label(), valBack = a.label();
    a.place(bones).enter(f);
    a.place(again);
    // Computes t = i < end. The destination slot is pushed first, then the two operands; the jump
    // that follows leaves the loop when the result is false.
    a.local(f, 3).local(f, 2).constant(end).op(POperator::kLess, I::kCompare, intType);
    a.jumpIfFalse(done);
    // The slot for the result is pushed first, then the label to resume at, the bone, a word and
    // last the object c. Execution comes back at posBack, where one entry is dropped. The getVal
    // call below has the same shape, with v as the result and the name as the argument.
    a.local(f, 0).code(posBack).argument(1).word(1).argument(0).call(a.memberRef(characterType, "getBonePosByIndex"));
    a.place(posBack).drop(1);
    a.local(f, 1).code(valBack).argument(2).word(1).argument(0).call(a.memberRef(characterType, "getVal"));
    a.place(valBack).drop(1);
    // The compound add leaves one entry, which is dropped so that the stack does not grow over the
    // rounds.
    a.local(f, 2).constant(one).op(POperator::kAddAssign, I::kCompound, intType).drop(1);
    a.jump(again);
    // Returns i, which equals kRounds only if the loop ran to its end; scriptBones checks this.
    a.place(done).local(f, 2).returnValue();
    return a.finish();
}

struct Bench {
    testsupport::ResourceTestScope resources;
    std::unique_ptr<testsupport::RomBundle> rom;
    testsupport::TempTree tree;
    WorldScript script;
    WorldBase world;
    ChWorldPackage package;
    testsupport::PropertyBookWriter book;
    std::unique_ptr<ChData> data;
    CharacterBase* character = nullptr;
    CharacterInterface bound;
    // Index 1 is "Hand", the second node added in setUp. Both sides read this bone and the name
    // below, so they ask for the same things.
    PInt bone{1};
    PString speedName{"Speed"};

    bool setUp();
    // The script value lets go of the character before the pool that holds it shuts down, and data
    // outlives the pool because the character was built from it.
    ~Bench()
    {
        bound.setObject(nullptr);
        gTypedObjectPool.shutdown();
        data.reset();
        script.unloadModules();
    }
};

Bench* gBench = nullptr;

bool fail(int step)
{
    std::fprintf(stderr, "CharacterScriptBench: set-up step %d failed\n", step);
    return false;
}

bool Bench::setUp()
{
    if (!gTypedObjectPool.init(kTable))
        return fail(1);
    gResourceTypeRegistry.provideType(gRTNodeTree);
    initCharacterSystem();
    testsupport::NodeTreeWriter nodes;
    nodes.addNode("Root", -1);
    nodes.addNode("Hand", 0, Quat(), Point3(0.0f, 0.5f, 1.0f));
    testsupport::BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addResource(kTreeId, "NodeTree", nodes.build());
    rom = std::make_unique<testsupport::RomBundle>(bundle.build());
    if (!*rom)
        return fail(2);
    testsupport::CharacterDataWriter writer;
    writer.book = &book;
    // All four variables below name this set, so 1.5 is the value nativeBones expects back.
    book.addSet("SpeedSet").addFloat("Value", 1.5f);
    writer.boneCount = 2;
    writer.nodeTreeId = kTreeId;
    for (const char* name : {"Aim", "Level", "Speed", "Stamina"})
        writer.addVariable({name, "ChValue", "SpeedSet"});
    data.reset(ChData::createFromImage(testsupport::partImage(writer.build())));
    if (!data)
        return fail(3);
    data->unlinkDynamic();
    character = static_cast<CharacterBase*>(gTypedObjectPool.allocate(&CharacterBase::sClass));
    XForm3 at;
    at.setIdentity();
    // The shift is along x only, so the hand's y of 0.5 is unchanged, which nativeBones relies on
    // in its final test.
    at.row[3].set(5.0f, 0.0f, 0.0f);
    if (!character || !character->buildFromData(data.get(), nullptr, &at, false))
        return fail(4);
    character->process();
    bound.setObject(character);

    startFileManager();
    if (!gFileManager.addSearchRoot(tree.enginePath("").c_str()))
        return fail(5);
    const PVMAssembler::Module module = benchModule();
    // The module has to be on disk, under the search root added above, before loadModule looks for
    // it.
    tree.write("Bench.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    // The module refers to its types and members by name, so the built-ins and the character types
    // are put in the table before it is loaded.
    script.table().linkBuiltIns();
    package.registerScriptTypes(script.table());
    if (!script.loadModule("bench") || !script.findFunction("bones"))
        return fail(6);
    return true;
}

bool scriptBones()
{
    // The 3 is the number of argument pointers that follow, in the order bones declares them: c,
    // bone, name. The function is looked up on each run, but that cost is spread over 10^5 rounds.
    return gBench->script.callFunctionInt(gBench->script.findFunction("bones"), 3, &gBench->bound, &gBench->bone,
                                          &gBench->speedName) == kRounds;
}

bool nativeBones()
{
    CharacterBase& c = *gBench->character;
    // The index and the text are unwrapped once, outside the loop, so the rounds hold just the
    // native calls.
    const int bone = gBench->bone.value;
    const char* name = gBench->speedName.text();
    Point3 p;
    float v = 0.0f;
    for (int32_t i = 0; i < kRounds; ++i) {
        c.getNodePosition(bone, p);
        // Keeps the compiler from dropping a round whose position is overwritten by the next.
        doNotOptimize(&p);
        // If the variable is missing or is not a ChValue, v stays 0 and the final test fails, so a
        // lookup that finds nothing cannot pass as a fast one.
        if (const auto* value = dynamic_cast<const ChValue*>(c.findVariable(name)))
            v = value->getFloat();
        doNotOptimize(&v);
    }
    // Exact comparison works because 1.5 and 0.5 have exact binary forms. The values checked are
    // those of the last round.
    return v == 1.5f && p.y == 0.5f;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    int status = 1;
    {
        // The inner block ends the bench, with its script and temporary folder, before
        // stopFileManager is called below.
        Bench bench;
        gBench = &bench;
        if (!bench.setUp()) {
            std::fprintf(stderr, "CharacterScriptBench: set-up failed\n");
            return 1;
        }
        // Checks both answers and also warms both sides, so that the count below covers just the
        // steady state.
        if (!scriptBones() || !nativeBones()) {
            std::fprintf(stderr, "CharacterScriptBench: a side gave the wrong answer\n");
            return 1;
        }
        if (benchcompare::allocationsOf(scriptBones, 3) != 0 || benchcompare::allocationsOf(nativeBones, 3) != 0) {
            std::fprintf(stderr, "CharacterScriptBench: a side allocated per run\n");
            return 1;
        }
        status = benchcompare::run("Character script type against its native calls", "native",
                                   {{"BonesAndValues", scriptBones, nativeBones}}, options);
        gBench = nullptr;
    }
    stopFileManager();
    return status;
}
