// Movers on an object that runs its link data as an actor does: setActive installing once
// and taking off only its own mover, the scripted mover's "onUpdateObject" as the object's
// process bits (also when the object is gone), and a mover freed from inside its own script
// waiting for that call to end.
#include "Framework/FileManager.h"
#include "Framework/PropertyBook.h"
#include "World/MoverInterface.h"
#include "World/WMover.h"
#include "World/WorldObjectInterface.h"
#include "World/TObjectInterface.h"
#include "World/WorldScript.h"
#include "parser/PBinding.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/POperator.h"
#include "parser/PSymbol.h"
#include "parser/PVMCallBlock.h"
#include "parser/PVMContext.h"
#include "parser/PVariablePointer.h"
#include "parser/PropertyBookInterface.h"
#include "tests/World/SpatialWorld.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/TempTree.h"

#include <functional>
#include <memory>

namespace worldtest {
namespace {

using testsupport::PVMAssembler;

// The script's way back into the test: "fire" runs the test's function.
class Hook final : public PVariable {
public:
    // Numbering starts at the bindings' base index, and callMethod leaves each index other than
    // kFire to PVariable.
    enum Method { kFire = PMethodIndex::kBindingBase, kMethodEnd };
    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override
    {
        if (index != kFire) {
            PVariable::callMethod(index, context);
            return;
        }
        PVMCallBlock call(context);
        // A test that sets no action, or clears it, still has "fire" called by the script on each
        // update. Calling an empty std::function would throw, so the call is skipped.
        if (action)
            action();
        call.finish();
    }
    // Runs in the middle of "onUpdateObject", so it can act on a mover whose script is still on
    // the stack. The tests' lambdas capture locals by reference and must not run after those
    // locals are gone.
    std::function<void()> action;
};

const PMethodEntry kHookMethods[] = {{"fire", {Hook::kFire, 0, &gTypeInvalid, nullptr, nullptr}}};
class TypeHook final : public TypePBinding<Hook> {
public:
    using TypePBinding::TypePBinding;
};
// The name and the 8 appear again in moverClasses as nativeType("Hook", 8). Change both places
// together.
TypeHook gTypeHook{"Hook", &gTypePVariable, kHookMethods, 8};
ParserType* Hook::getScriptType() const
{
    return &gTypeHook;
}

// class ScriptedMover : ScriptedObject {}
// class CountMover : ScriptedMover { int onUpdateObject () { gUpd += 1; gHook.fire (); return gRet; } }
// class IdleMover : ScriptedMover {}
PVMAssembler::Module moverClasses()
{
    using P = PVMAssembler;
    P a;
    const auto scripted = a.nativeType("ScriptedObject", 12);
    const auto intType = a.nativeType("int");
    const auto hookType = a.nativeType("Hook", 8);
    const auto hook = a.externGlobal("gHook", hookType);
    const auto fire = a.memberRef(hookType, "fire");

    // The root script class has the native type as both its base and its native base. The two
    // classes below derive from this script class but still name the native type as their native
    // base.
    P::ClassDecl base;
    base.name = "ScriptedMover";
    base.baseType = base.nativeBase = scripted;
    const auto baseType = a.classType(base);
    P::ClassDecl count;
    count.name = "CountMover";
    count.baseType = baseType;
    count.nativeBase = scripted;
    // Only the declaration. The body is tied to it further down through methodName("CountMover",
    // "onUpdateObject"), so both spellings must agree. IdleMover declares no such method, which is
    // what makes its process() give 0.
    count.methods = {{"onUpdateObject", intType, {}}};
    const auto countType = a.classType(count);
    P::ClassDecl idle;
    idle.name = "IdleMover";
    idle.baseType = baseType;
    idle.nativeBase = scripted;
    a.classType(idle);

    // The tests reach these two by name through global() and setGlobal(). They count on gUpd
    // starting at 0, as a single update is expected to leave it at 1.
    const auto updates = a.global("gUpd", intType);
    const auto result = a.global("gRet", intType);
    const auto one = a.intConstant(1);
    // The label exists before its code does, so the function can name its entry point first and
    // the body can be placed after the initialiser.
    const auto update = a.label();
    a.function(P::methodName("CountMover", "onUpdateObject"), update, P::signature(intType, {countType}));
    a.enter(a.frame({})).ret();  // the initialiser
    a.place(update).enter(a.frame({}));
    // gUpd += 1 as a statement: the value the assignment leaves is dropped, so the stack is as it
    // was before.
    a.global(updates).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    const auto after = a.label();
    // `after` is pushed as the place to go on from, so it is made before the call and placed right
    // behind it. gRet is read only after this call, so a value the hook sets there would count for
    // the same update.
    a.null().code(after).word(0).global(hook).call(fire).place(after).drop(1);
    a.global(result).returnValue();
    return a.finish();
}

std::vector<uint8_t> moverBook()
{
    testsupport::PropertyBookWriter writer;
    testsupport::PropertyBookWriter::Set& level = writer.addSet("__PRDLevel__");
    // The script class comes first, then the template name that mover() looks up: "Counter" gives
    // a CountMover.
    level.addTemplate("CountMover", "Counter");
    level.addTemplate("IdleMover", "Idle");
    return writer.build();
}

// Runs its link data as an actor does: the mover's bits are its own.
class Carried : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    int process() override
    {
        // Counted before the mover is looked up, so a step without a mover counts too.
        ++processed;
        // Looked up afresh on each step, so a mover installed during one step runs from the next.
        // Null or link data of another class gives 0. The mover may be freed by the time its
        // process() returns, so nothing may use the pointer after that call.
        auto* mover = dynamic_cast<WMover*>(getLinkData());
        return mover ? mover->process() : 0;
    }
    int processed = 0;
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass Carried::sClass(int32_t(sizeof(Carried)), &constructTypedObject<Carried>, "TestCarried",
                                 "WorldObject");

class WMoverTest : public SpatialTest {
protected:
    void SetUp() override
    {
        SpatialTest::SetUp();
        startFileManager();
        // The module is found through this root, so it has to be added before loadModule. A fatal
        // failure here skips the test's body, but TearDown still runs.
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        const PVMAssembler::Module module = moverClasses();
        tree.write("Movers.pvm", std::string(module.bytes.begin(), module.bytes.end()));
        // The module refers to its native types and to gHook by name, so the built-ins, the three
        // added types and the gHook symbol go into the table before loadModule.
        script.table().linkBuiltIns();
        for (ParserType* type : {static_cast<ParserType*>(&gTypeTObjectInterface),
                                 static_cast<ParserType*>(&gTypeTScriptedObjectInterface),
                                 static_cast<ParserType*>(&gTypeHook)})
            ASSERT_NE(script.table().addType(type), nullptr) << type->getName();
        // The symbol points at the fixture's own hook, so the action a test sets there is the one
        // the script fires.
        ASSERT_TRUE(script.table().insert(new PGlobalVarSymbol(&hook), "gHook"));
        ASSERT_NE(script.loadModule("movers"), nullptr);
        // The book is constructed in place in these bytes, so the vector must be neither resized
        // nor freed while book_ lives.
        image_ = moverBook();
        PropertyBookTables tables;
        ASSERT_TRUE(PropertyBook::locateTables(image_.data(), uint32_t(image_.size()), tables));
        book_.reset(PropertyBook::constructInPlace(image_.data(), uint32_t(image_.size()), 0, tables));
        ASSERT_NE(book_, nullptr);
        book_->unlinkDynamic();
        installPropertyBookEntryReader();
        world.setStepTime(1.0f / 60.0f);
    }
    void TearDown() override
    {
        PoolTest::TearDown();
        // From here the order is the reverse of SetUp: the book, then the modules, then the file
        // manager.
        book_.reset();
        script.unloadModules();
        stopFileManager();
        gSpatialDataMgr->clear();
    }
    // A scripted mover of the template's class moving `object`, outside its data objects.
    WScriptedMover* mover(const char* templateName, Carried* object)
    {
        auto* m = allocate<WScriptedMover>();
        m->init(book_->findSet("__PRDLevel__")->getPropertySet(templateName));
        // Set after init, which takes the object from the owner when the mover is a data object.
        // `object` may be null. A mover made here has no owner, so taking it off its object frees
        // it; one never installed is not freed that way.
        m->setObject(object);
        return m;
    }
    Carried* carried()
    {
        auto* object = allocate<Carried>();
        object->init(nullptr);
        world.addObject(object);
        // Being in the world is not enough to be stepped: processObjects() reaches process() only
        // for objects on the active list.
        world.addToActiveList(object);
        return object;
    }
    int32_t global(const char* name)
    {
        PSymbol* symbol = script.table().find(name);
        PVariable* value = symbol ? symbol->getValue() : nullptr;
        // -1 stands for a missing symbol or one without an int value. No count of updates is
        // negative, so a failed lookup cannot pass for one.
        return value && value->intValue() ? *value->intValue() : -1;
    }
    void setGlobal(const char* name, int32_t v)
    {
        PSymbol* symbol = script.table().find(name);
        PVariable* value = symbol ? symbol->getValue() : nullptr;
        // A failure returns from this helper only; the calling test goes on with the old value.
        ASSERT_TRUE(value && value->intValue());
        *value->intValue() = v;
    }
    static WorldObjectRef refTo(TypedObject* object)
    {
        // Taken while the object lives, the reference can be asked isValid() after the free, when
        // the raw pointer must not be used.
        WorldObjectRef ref;
        ref.set(object);
        return ref;
    }

    testsupport::TempTree tree;
    WorldScript script;
    Hook hook;
    std::vector<uint8_t> image_;
    std::unique_ptr<PropertyBook> book_;
};

TEST_F(WMoverTest, SetActiveInstallsOnceAndOffTakesOnlyItsOwnMoverOff)
{
    Carried* object = carried();
    WScriptedMover* first = mover("Counter", object);
    WScriptedMover* second = mover("Counter", object);
    EXPECT_FALSE(first->isActive());
    first->setActive(true);
    // The repeat has to change nothing: taking over frees the mover installed before, and here
    // that would be `first` itself.
    first->setActive(true);
    EXPECT_EQ(object->getLinkData(), first);
    EXPECT_TRUE(first->isActive());

    // Off when it is not the object's mover changes nothing.
    second->setActive(false);
    EXPECT_EQ(object->getLinkData(), first);

    // Another mover taking over frees the first (it is no data object of the object).
    const WorldObjectRef firstRef = refTo(first);
    second->setActive(true);
    EXPECT_EQ(object->getLinkData(), second);
    EXPECT_FALSE(firstRef.isValid());

    // A data object of the object stays when taken off.
    auto* owned = allocate<WScriptedMover>();
    // Added before init, because init makes the owner the object to move.
    object->addDataObject(owned);
    owned->init(book_->findSet("__PRDLevel__")->getPropertySet("Idle"));
    EXPECT_EQ(owned->getObject().get(), object);  // its owner, by init
    const WorldObjectRef ownedRef = refTo(owned);
    // This takes over from `second`, which has no owner and so is freed, as `first` was.
    owned->setActive(true);
    owned->setActive(false);
    EXPECT_EQ(object->getLinkData(), nullptr);
    EXPECT_TRUE(ownedRef.isValid());

    // Without a valid object nothing happens; a non-world object counts as none.
    WScriptedMover* loose = mover("Idle", nullptr);
    loose->setActive(true);
    loose->setObject(owned);
    EXPECT_EQ(loose->getObject().object, nullptr);
    EXPECT_EQ(loose->getObject().id, 0u);
    gTypedObjectPool.free(loose);
}

TEST_F(WMoverTest, OnUpdateObjectGivesTheProcessBitsAndFourTakesTheObjectOffTheActiveList)
{
    Carried* object = carried();
    WScriptedMover* m = mover("Counter", object);
    m->setActive(true);
    // The value 1 lacks the deactivate bit, so the object stays on the active list and two steps
    // give two updates.
    setGlobal("gRet", 1);
    world.processObjects();
    world.processObjects();
    EXPECT_EQ(global("gUpd"), 2);
    EXPECT_TRUE(object->hasFlags(WOF_ACTIVE));
    setGlobal("gRet", kProcessDeactivate);
    world.processObjects();
    EXPECT_EQ(global("gUpd"), 3);
    EXPECT_FALSE(object->hasFlags(WOF_ACTIVE));
    EXPECT_TRUE(object->hasFlags(WOF_IN_WORLD));
    // The fourth step passes the object by: it is still in the world but no longer active, so
    // `processed` stays at 3.
    world.processObjects();
    EXPECT_EQ(object->processed, 3);

    // A class without "onUpdateObject" is not called: 0.
    WScriptedMover* idle = mover("Idle", object);
    // Called directly, since this mover was never installed and the object is off the active list.
    EXPECT_EQ(idle->process(), 0);
    EXPECT_EQ(global("gUpd"), 3);
    // Nor is a mover without a script instance.
    auto* bare = allocate<WScriptedMover>();
    bare->init(nullptr);
    EXPECT_EQ(bare->process(), 0);
    gTypedObjectPool.free(bare);
    gTypedObjectPool.free(idle);
}

TEST_F(WMoverTest, TheScriptIsCalledAfterItsObjectIsGone)
{
    Carried* object = carried();
    WScriptedMover* m = mover("Counter", object);
    world.removeObject(object);
    // `m` was never installed and is no data object, so it outlives the object it moves.
    gTypedObjectPool.free(object);
    EXPECT_FALSE(m->getObject().isValid());
    // Any value but 0 would do: 0 is also what a mover that calls no script returns, so 8 shows
    // that the script ran.
    setGlobal("gRet", 8);
    EXPECT_EQ(m->process(), 8);
    EXPECT_EQ(global("gUpd"), 1);
    m->setActive(true);  // no object: nothing
    gTypedObjectPool.free(m);
}

TEST_F(WMoverTest, SetActiveOffInsideOnUpdateObjectFreesTheMoverAfterTheCall)
{
    Carried* object = carried();
    WScriptedMover* m = mover("Counter", object);
    m->setActive(true);
    const WorldObjectRef ref = refTo(m);
    // Both start false, so the test also fails if the hook is never reached.
    bool busyInside = false;
    bool validInside = false;
    hook.action = [&] {
        m->setActive(false);
        // Reading `m` after switching it off is allowed only here: the free waits until the
        // running script call has ended.
        busyInside = m->isBusy() && m->isFreePending();
        validInside = ref.isValid();
    };
    setGlobal("gRet", 1);
    world.processObjects();
    EXPECT_TRUE(busyInside);
    EXPECT_TRUE(validInside);
    EXPECT_FALSE(ref.isValid());
    EXPECT_EQ(object->getLinkData(), nullptr);
    EXPECT_EQ(global("gUpd"), 1);

    // Outside a script call the free is at once.
    hook.action = nullptr;
    // This one is never stepped, so no script call of its own is running when it is switched off
    // and nothing delays the free.
    WScriptedMover* other = mover("Counter", object);
    other->setActive(true);
    const WorldObjectRef otherRef = refTo(other);
    other->setActive(false);
    EXPECT_FALSE(otherRef.isValid());
}

// The object's "setMover" called from inside its running mover's "onUpdateObject": the new
// mover is installed at once, the running one goes when its call ends (ASan: not touched
// after); setMover with none inside the next one's call leaves the object without a mover.
TEST_F(WMoverTest, SetMoverInsideOnUpdateObjectReplacesTheRunningMoverAfterTheCall)
{
    Carried* object = carried();
    WScriptedMover* running = mover("Counter", object);
    WScriptedMover* next = mover("Counter", object);
    running->setActive(true);
    const WorldObjectRef runningRef = refTo(running), nextRef = refTo(next);
    WorldObjectInterface objectValue;
    objectValue.setObject(object);
    // `none` is bound to no mover, which is how setMover takes the current one off.
    MoverInterface nextValue, none;
    nextValue.setObject(next);
    PVMContext context;
    bool pendingInside = false;
    const auto setMover = [&](MoverInterface& mover) {
        // Arguments go as a null-terminated list along with their count, here 1.
        PVariable* const list[] = {&mover, nullptr};
        EXPECT_TRUE(pvCallMethod(&objectValue, WorldObjectInterface::kSetMover, context, nullptr, 1, list));
    };
    hook.action = [&] {
        setMover(nextValue);
        // The reference is asked first, so `running` is read only if it has not been freed yet.
        pendingInside = runningRef.isValid() && running->isFreePending();
    };
    setGlobal("gRet", 1);
    world.processObjects();
    EXPECT_TRUE(pendingInside);
    EXPECT_FALSE(runningRef.isValid());
    EXPECT_EQ(object->getLinkData(), next);
    EXPECT_EQ(next->getObject().get(), object);
    EXPECT_TRUE(object->hasFlags(WOF_ACTIVE)) << "the running mover's bits stand";

    hook.action = [&] {
        setMover(none);
        pendingInside = nextRef.isValid() && next->isFreePending();
    };
    world.processObjects();
    EXPECT_TRUE(pendingInside);
    EXPECT_FALSE(nextRef.isValid());
    EXPECT_EQ(object->getLinkData(), nullptr);
    // One update per step: `running` in the first and `next` in the second. Installing `next` in
    // the middle of the first step did not run it in that step.
    EXPECT_EQ(global("gUpd"), 2);
    hook.action = nullptr;
    world.processObjects();
    EXPECT_EQ(global("gUpd"), 2) << "no mover runs";
}

// The mover script type: the moved object's script instance, switching on once, and
// switching off from inside the mover's own "onUpdateObject" (ASan: the mover is freed
// only when the call ends).
TEST_F(WMoverTest, TheMoverTypeGivesTheObjectsInstanceAndSwitchesTheMover)
{
    // Built by hand because carried() passes no template, and this object needs one to have a
    // script instance.
    auto* object = allocate<Carried>();
    object->init(book_->findSet("__PRDLevel__")->getPropertySet("Idle"));
    world.addObject(object);
    world.addToActiveList(object);
    ASSERT_NE(object->getScriptInstance(), nullptr);
    WScriptedMover* m = mover("Counter", object);
    MoverInterface value;
    value.setObject(m);
    PVMContext context;
    const auto run = [&](int index, PVariable* result, PVariable* argument) {
        // Without an argument both entries are null and the count passed is 0.
        PVariable* const list[] = {argument, nullptr};
        EXPECT_TRUE(pvCallMethod(&value, index, context, result, argument ? 1 : 0, list));
        EXPECT_FALSE(context.hasStack());
    };
    PVariablePointer instance;
    run(MoverInterface::kGetObjVar, &instance, nullptr);
    EXPECT_EQ(instance.target(), object->getScriptInstance());

    PInt on(1);
    run(MoverInterface::kSetActive, nullptr, &on);
    run(MoverInterface::kSetActive, nullptr, &on);
    EXPECT_EQ(object->getLinkData(), m);
    EXPECT_TRUE(m->isActive());

    const WorldObjectRef ref = refTo(m);
    bool pendingInside = false;
    hook.action = [&] {
        PInt off(0);
        run(MoverInterface::kSetActive, nullptr, &off);
        pendingInside = ref.isValid() && m->isFreePending();
    };
    setGlobal("gRet", 1);
    world.processObjects();
    EXPECT_TRUE(pendingInside);
    EXPECT_FALSE(ref.isValid());
    EXPECT_EQ(object->getLinkData(), nullptr);
    hook.action = nullptr;

    // A mover whose object is gone leaves the result and switches nothing.
    WScriptedMover* orphan = mover("Counter", object);
    value.setObject(orphan);
    world.removeObject(object);
    gTypedObjectPool.free(object);
    PVariablePointer left;
    // Given a known target beforehand, so a result left alone can be told from one set to null.
    left.setTarget(&hook);
    run(MoverInterface::kGetObjVar, &left, nullptr);
    EXPECT_EQ(left.target(), &hook);
    run(MoverInterface::kSetActive, nullptr, &on);
    EXPECT_FALSE(orphan->isActive());
}

TEST_F(WMoverTest, MoverValuesOfTheSubtypesTakeOnlyTheirClass)
{
    Carried* object = carried();
    WScriptedMover* m = mover("Counter", object);
    MoverInterface general;
    general.setObject(m);
    ScriptedMoverInterface scripted;
    scripted.copyFrom(general);
    EXPECT_EQ(scripted.getMover(), m);
    // The source holds a scripted mover, which is not of this value's class, so the copy leaves
    // the value unbound instead of holding a mover of the wrong class.
    LinkedMoverInterface linked;
    linked.copyFrom(general);
    EXPECT_FALSE(linked.isValid());
    EXPECT_TRUE(gTypeScriptedMoverInterface.isNamedOrScalarType());
    EXPECT_FALSE(gTypeLinkedMoverInterface.isNamedOrScalarType());
    EXPECT_EQ(gTypeLinkedMoverInterface.getBaseType(), &gTypeMoverInterface);
}

} // namespace
} // namespace worldtest
