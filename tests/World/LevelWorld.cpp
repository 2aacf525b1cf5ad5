#include "LevelWorld.h"

#include "Framework/FileManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceType.h"
#include "World/WorldNameTable.h"
#include "parser/POperator.h"
#include "parser/PSymbol.h"
#include "tests/support/PVMAssembler.h"

namespace worldtest {

TypedObjectClass Walker::sClass(int32_t(sizeof(Walker)), &constructTypedObject<Walker>, "TestWalker", "WorldObject");
int Walker::inits = 0;
TypedObjectClass Piece::sClass(int32_t(sizeof(Piece)), &constructTypedObject<Piece>, "TestPiece", "TDataObject");
int Piece::inits = 0;

namespace {

int32_t scriptGlobal(const char* name)
{
    PSymbol* symbol = gWorldScript ? gWorldScript->table().find(name) : nullptr;
    const int32_t* value = symbol && symbol->getValue() ? symbol->getValue()->intValue() : nullptr;
    return value ? *value : -12345;
}

using testsupport::PVMAssembler;

PVMAssembler::Module levelClasses()
{
    using P = PVMAssembler;
    P a;
    const auto levelBase = a.nativeType("LevelInterface", 12);
    const auto worldObject = a.nativeType("WorldObject", 12);
    const auto scripted = a.nativeType("ScriptedObject", 12);
    const auto intType = a.nativeType("int");
    const auto none = P::kNoType;

    P::ClassDecl testLevel;
    testLevel.name = "TestLevel";
    testLevel.baseType = testLevel.nativeBase = levelBase;
    testLevel.methods = {{"onInit", none, {}}, {"onClose", none, {}}, {"onBeginFrame", none, {}}};
    const auto testLevelType = a.classType(testLevel);

    P::ClassDecl beginOnly;
    beginOnly.name = "BeginOnly";
    beginOnly.baseType = beginOnly.nativeBase = levelBase;
    beginOnly.methods = {{"onBeginFrame", none, {}}};
    const auto beginOnlyType = a.classType(beginOnly);

    P::ClassDecl mover;
    mover.name = "Mover";
    mover.baseType = mover.nativeBase = worldObject;
    mover.data = {{"hp", intType, {}}};
    a.classType(mover);

    P::ClassDecl part;
    part.name = "Part";
    part.baseType = part.nativeBase = scripted;
    part.data = {{"hp", intType, {}}};
    a.classType(part);

    const P::Global counters[] = {a.global("gBegin", intType), a.global("gInit", intType),
                                  a.global("gClose", intType), a.global("gOnly", intType)};
    const auto one = a.intConstant(1);
    struct Body {
        std::string name;
        P::Type self;
        int counter;
        P::Label entry;
    };
    std::vector<Body> bodies = {{P::methodName("TestLevel", "onBeginFrame"), testLevelType, 0, a.label()},
                                {P::methodName("TestLevel", "onInit"), testLevelType, 1, a.label()},
                                {P::methodName("TestLevel", "onClose"), testLevelType, 2, a.label()},
                                {P::methodName("BeginOnly", "onBeginFrame"), beginOnlyType, 3, a.label()}};
    for (const Body& body : bodies)
        a.function(body.name, body.entry, P::signature(none, {body.self}));

    a.enter(a.frame({})).ret();  // the initialiser
    for (const Body& body : bodies) {
        a.place(body.entry).enter(a.frame({}));
        a.global(counters[body.counter]).constant(one).op(POperator::kAddAssign, 7, intType).drop(1).ret();
    }
    return a.finish();
}

} // namespace

void Walker::init(const PropertySet* templateSet)
{
    ++inits;
    parentAtInit = getParentObject() != nullptr;
    initFromTemplate(templateSet);
    if (gWorld)
        gWorld->addObject(this);
}

void Walker::postInit()
{
    WorldObject::postInit();
    initSeenAtPostInit = scriptGlobal("gInit");
}

int Walker::process()
{
    ++processed;
    return kProcessStay;
}

void Piece::init(const PropertySet* templateSet)
{
    ++inits;
    auto* owner = dynamic_cast<TScriptedObject*>(getParent().get());
    auto* ownersOwner = owner ? dynamic_cast<TScriptedObject*>(owner->getParent().get()) : nullptr;
    if (ownersOwner) {
        ownerListedAtInit = 0;
        for (int i = 0; i < ownersOwner->getDataObjectCount(); ++i)
            if (ownersOwner->getDataObject(i) == owner)
                ownerListedAtInit = 1;
    }
    TDataObject::init(templateSet);
}

void TestWorld::initPool()
{
    gTypedObjectPool.init(table, memory_.data(), memory_.size() * sizeof(std::max_align_t));
}

void LevelWorld::SetUp()
{
    Walker::inits = 0;
    Piece::inits = 0;
    gResourceTypeRegistry.provideType(gRTPropertyBook);
    bundle.addType("PropertyBook", 260);
    startFileManager();
    ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
    const PVMAssembler::Module module = levelClasses();
    tree.write("Level.pvm", std::string(module.bytes.begin(), module.bytes.end()));
}

void LevelWorld::TearDown()
{
    if (package.flags() & WorldPackage::kPlaying)
        package.stopPlay();
    if (package.flags() & WorldPackage::kWorldEntered)
        package.leaveWorld();
    gWorldNameTable.forgetAll();
    script.unloadModules();
    stopFileManager();
}

testsupport::Bytes LevelWorld::levelBook(const Fill& fill)
{
    Writer writer;
    Writer::Set& templates = writer.addSet("__PRDLevel__");
    Writer::Set& classInfo = writer.addSet("__PRDLevelClassInfo__");
    fill(templates, classInfo);
    return writer.build();
}

void LevelWorld::levelInfo(Writer::Set& classInfo)
{
    classInfo.addClassInfo("TestLevel", {"level"}, "WLevel");
    classInfo.addClassInfo("BeginOnly", {"level"}, "WLevel");
    classInfo.addClassInfo("Mover", {"level"}, "TestWalker");
    classInfo.addClassInfo("Part", {"level"}, "TestPiece");
    classInfo.addClassInfo("Plain", {"level"}, "TDataObject");
}

void LevelWorld::addBook(uint32_t id, const testsupport::Bytes& image)
{
    bundle.addResource(id, "PropertyBook", image);
}

void LevelWorld::mount()
{
    rom = std::make_unique<testsupport::RomBundle>(bundle.build());
    ASSERT_TRUE(*rom);
}

int32_t LevelWorld::global(const char* name)
{
    return scriptGlobal(name);
}

} // namespace worldtest
