/*
 * Gives level tests a small world to play in: objects that note what they saw while they were
 * built, a world with a choosable pool, and a fixture that supplies books and the script module.
 * SetUp registers the book type and writes the module; a test then adds its books, calls mount and
 * enters the world through the package. mount builds the image at that moment, so books added
 * later are not in it. TearDown stops the play before it leaves the world, and unloads the modules
 * before the file manager stops.
 */
#include "LevelWorld.h"

#include "Framework/FileManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceType.h"
#include "World/WorldNameTable.h"
#include "parser/PSymbol.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/PVMAssembler.h"

namespace worldtest {

TypedObjectClass Walker::sClass(int32_t(sizeof(Walker)), &constructTypedObject<Walker>, "TestWalker", "WorldObject");
int Walker::inits = 0;
TypedObjectClass Piece::sClass(int32_t(sizeof(Piece)), &constructTypedObject<Piece>, "TestPiece", "TDataObject");
int Piece::inits = 0;

namespace {

// Returns -12345 when there is no script, symbol, value or integer in it, which can be confused
// neither with a handler count nor with the -1 of a postInit that has not run.
int32_t scriptGlobal(const char* name)
{
    PSymbol* symbol = gWorldScript ? gWorldScript->table().find(name) : nullptr;
    const int32_t* value = symbol && symbol->getValue() ? symbol->getValue()->intValue() : nullptr;
    return value ? *value : -12345;
}

} // namespace

void Walker::init(const PropertySet* templateSet)
{
    ++inits;
    parentAtInit = getParentObject() != nullptr;
    initFromTemplate(templateSet);
    // Joining the world's list here is what lets objectsOf find the walker.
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

// ownerListedAtInit stays -1 without an owner's owner. For BitOfBit in Bit in Top it looks for Bit
// among Top's data objects: 0 while Bit has not joined yet, 1 if it has.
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

void Piece::postInit()
{
    TDataObject::postInit();
    initSeenAtPostInit = scriptGlobal("gInit");
}

void TestWorld::initPool()
{
    if (ownBlock)
        gTypedObjectPool.init(table);
    else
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
    const testsupport::PVMAssembler::Module module = testsupport::levelModule();
    tree.write("Level.pvm", std::string(module.bytes.begin(), module.bytes.end()));
}

void LevelWorld::TearDown()
{
    if (package.flags() & WorldPackage::kPlaying)
        package.stopPlay();
    if (package.flags() & WorldPackage::kWorldEntered)
        package.leaveWorld();
    // The name table is global, so names left in it would be seen by the next test.
    gWorldNameTable.forgetAll();
    script.unloadModules();
    stopFileManager();
}

testsupport::Bytes LevelWorld::levelBook(const Fill& fill)
{
    return testsupport::levelBook(fill);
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
