// The 34 GUI script types: their names, bases, globals, sizes and conversions, their
// registration in a symbol table, and junctions that read empty once their node, screen,
// co-routine, sequence, sequencer or post-effect record is gone.
#include "gui/bindings/GuiScriptTypes.h"

#include "Framework/FileManager.h"
#include "World/CameraMgr.h"
#include "World/ControllerMgr.h"
#include "World/WorldBase.h"
#include "World/WorldNameTable.h"
#include "World/WorldPackage.h"
#include "World/WorldScript.h"
#include "gui/GuiCoRoutine.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiScreen.h"
#include "gui/GuiScript.h"
#include "gui/GuiSequence.h"
#include "gui/bindings/GuiCoRoutineJunction.h"
#include "gui/bindings/GuiManagerJunction.h"
#include "gui/bindings/GuiObjectJunctions.h"
#include "gui/bindings/GuiPostEffectJunction.h"
#include "gui/bindings/GuiScreenJunction.h"
#include "gui/bindings/GuiSequenceJunction.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMContext.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// Expected facts for one script type, compared field by field in the first test. A row's position
// is also its type's index in kGuiScriptTypes, so rows and that array have to stay in the same
// order; the registration test pairs them by index as well.
struct Row {
    const char* name;
    const char* base;    // "variable" for TypePVariable
    const char* global;  // null for none
    // Checked against getCompiledSize(), which is separate from getInstanceSize(), the C++ storage
    // a value needs.
    int size;
    // A value of 0 or more makes the first test cast the built value to GuiObjectJunction, so a
    // type outside that family has to keep -1 or the cast is undefined.
    int objectType;      // -1: not of the GuiObject family
    bool named;
    bool toString;
};

// GuiBlur has to stay last: the registration test walks indexes 0 to kGuiScriptTypeCount - 2 and
// then expects the remaining type to be absent from the table. Type numbers need not be unique, as
// GuiRect and GuiScrolledRect both report 13.
const Row kRows[kGuiScriptTypeCount] = {
    {"GuiManager", "variable", "gGuiMgr", 4, -1, false, false},
    {"GuiEvent", "variable", nullptr, 20, -1, false, true},
    {"GuiObject", "variable", nullptr, 8, 0, true, true},
    {"GuiInterface", "GuiObject", nullptr, 8, 1, true, true},
    {"GuiText", "GuiObject", nullptr, 8, 5, true, true},
    {"GuiQuad", "GuiObject", nullptr, 8, 2, true, true},
    {"GuiShape", "GuiObject", nullptr, 8, 3, true, true},
    {"GuiListBox", "GuiObject", nullptr, 8, 6, true, true},
    {"GuiSlider", "GuiObject", nullptr, 8, 14, true, true},
    {"GuiRect", "GuiText", nullptr, 8, 13, true, true},
    {"GuiScrolledRect", "GuiRect", nullptr, 8, 13, true, true},
    {"GuiSpinner", "GuiText", nullptr, 8, 15, true, true},
    {"GuiLine", "GuiObject", nullptr, 8, 8, true, true},
    {"GuiLight", "GuiObject", nullptr, 8, 10, true, true},
    {"GuiLightSet", "GuiObject", nullptr, 8, 9, true, true},
    {"GuiEffect", "GuiObject", nullptr, 8, 4, true, true},
    {"ControllerMap", "variable", nullptr, 8, -1, false, false},
    {"MenuController", "variable", nullptr, 8, -1, false, false},
    {"GuiSequence", "variable", nullptr, 8, -1, true, true},
    {"GuiCameraSequence", "GuiSequence", nullptr, 8, -1, true, true},
    {"GuiSequencer", "variable", nullptr, 8, -1, true, false},
    {"GuiCamera", "GuiObject", nullptr, 8, 12, true, true},
    {"GuiXref", "GuiObject", nullptr, 8, 7, true, true},
    {"GuiScreen", "variable", nullptr, 8, -1, true, false},
    {"GuiRegion", "GuiObject", nullptr, 8, 18, true, true},
    {"GuiLineStrip", "GuiRegion", nullptr, 8, 19, true, true},
    {"GuiPolygon", "GuiRegion", nullptr, 8, 20, true, true},
    {"GuiCoRoutine", "variable", nullptr, 8, -1, false, true},
    {"GuiCursor", "variable", "gGuiCursor", 4, -1, false, false},
    {"GuiButton", "GuiXref", nullptr, 8, 21, true, true},
    {"GuiBloom", "GuiObject", nullptr, 8, 22, true, true},
    {"GuiFog", "GuiObject", nullptr, 8, 23, true, true},
    {"Gui2D", "GuiObject", nullptr, 8, 11, true, true},
    {"GuiBlur", "GuiObject", nullptr, 8, 24, true, true},
};

// A value of the type built in memory of its own.
class Built {
public:
    // The buffer holds eight max_align_t elements, so it suits any ordinary alignment; with a
    // 16-byte max_align_t that is 128 bytes. Nothing here checks the fit, so the caller compares
    // getInstanceSize() with the same figure first.
    explicit Built(const ParserType& type)
        : storage_(std::make_unique<std::max_align_t[]>(8)), value_(type.construct(storage_.get()))
    {
    }
    ~Built()
    {
        // construct() may return null, and then there is nothing to end. Only the destructor is
        // called, not delete, because the memory belongs to storage_, which is released after this
        // body has run.
        if (value_)
            value_->~PVariable();
    }
    // A copy would end the same value twice. Declaring the copy operations also keeps the compiler
    // from adding move operations.
    Built(const Built&) = delete;
    Built& operator=(const Built&) = delete;
    PVariable* get() const { return value_; }

private:
    // Declared before value_ because members are initialised in declaration order and value_ is
    // constructed inside this buffer.
    std::unique_ptr<std::max_align_t[]> storage_;
    PVariable* value_;
};

// Points the global gGuiMgr at a manager of the test's own, so code that goes through the global
// reaches a fresh manager in each test.
class GuiScriptTypesTest : public ::testing::Test {
protected:
    void SetUp() override { gGuiMgr = &manager; }
    // Runs before the fixture's members are destroyed, so the global no longer points at manager
    // when manager goes.
    void TearDown() override { gGuiMgr = saved; }

    GuiManager manager;
    // Read while the fixture is being constructed, before SetUp replaces the global, so it keeps
    // the pointer TearDown has to put back.
    GuiManager* saved = gGuiMgr;
};

TEST_F(GuiScriptTypesTest, EachTypeHasItsNameBaseGlobalSizeAndConversions)
{
    for (int i = 0; i < kGuiScriptTypeCount; ++i) {
        const Row& row = kRows[i];
        const ParserType& type = *kGuiScriptTypes[i];
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(type.getName(), row.name);
        // Fatal on failure, because the next line dereferences the base type. Even types without a
        // GUI base have one, named "variable".
        ASSERT_NE(type.getBaseType(), nullptr);
        EXPECT_STREQ(type.getBaseType()->getName(), row.base);
        if (row.global)
            EXPECT_STREQ(type.getGlobalName(), row.global);
        else
            EXPECT_EQ(type.getGlobalName(), nullptr);
        EXPECT_EQ(type.getCompiledSize(), row.size);
        EXPECT_EQ(type.isNamedOrScalarType(), row.named);
        EXPECT_EQ(type.canConvertTo(&gTypePString, false), row.toString);
        EXPECT_EQ(type.canConvertTo(&gTypePString, true), row.toString) << "the explicit flag is not consulted";
        // Given no memory, construct() has to return null and not build anything.
        EXPECT_EQ(type.construct(nullptr), nullptr);
        // Has to come before Built, whose buffer is exactly this large; a bigger type would be
        // constructed past its end.
        ASSERT_LE(type.getInstanceSize(), int(8 * sizeof(std::max_align_t)));
        const Built value(type);
        ASSERT_NE(value.get(), nullptr);
        EXPECT_EQ(value.get()->getScriptType(), &type);
        if (row.objectType >= 0) {
            EXPECT_EQ(static_cast<GuiObjectJunction*>(value.get())->getObjectType(), row.objectType);
            EXPECT_TRUE(type.isA(&gTypeGuiObjectJunction));
        }
        // Types 22 to 24 are GuiBloom, GuiFog and GuiBlur. Their values are bound to a record as
        // soon as they are constructed, so they are true without being given anything, while the
        // other rows start out false.
        const bool boundToManagerRecord = row.objectType >= 22 && row.objectType <= 24;
        EXPECT_EQ(value.get()->isTrue(), boundToManagerRecord) << "an empty value is false";
    }
    // A sequence may convert to its derived camera type, but an object may not convert to the
    // derived text type, so conversion to a derived type is not a general rule.
    EXPECT_TRUE(gTypeGuiSequenceJunction.canConvertTo(&gTypeGuiCameraSequenceJunction, false));
    EXPECT_FALSE(gTypeGuiObjectJunction.canConvertTo(&gTypeGuiTextJunction, false));
}

TEST_F(GuiScriptTypesTest, MethodsAreFoundByExactNameUpTheChain)
{
    // By the bases in kRows the lookup climbs from GuiScrolledRect through GuiRect and GuiText to
    // GuiObject.
    const PMethodDescriptor* isEqual = gTypeGuiScrolledRectJunction.findMethod("isEqual");
    ASSERT_NE(isEqual, nullptr);
    EXPECT_EQ(isEqual->index, 0x102);
    const PMethodDescriptor* kill = gTypeGuiCoRoutineJunction.findMethod("kill");
    ASSERT_NE(kill, nullptr);
    EXPECT_EQ(kill->index, 0x101);
    EXPECT_EQ(gTypeGuiObjectJunction.findMethod("IsValid"), nullptr);
    // Codes have meaning only within a type family: 0x101 is nullify here but kill on a
    // co-routine.
    EXPECT_EQ(gTypeGuiSequenceJunction.findMethod("nullify")->index, 0x101);
    EXPECT_EQ(gTypeGuiCameraSequenceJunction.findMethod("isValid")->index, 0x100);
    EXPECT_EQ(gTypeGuiScreenJunction.findMethod("isValid")->index, 0x100);
}

TEST_F(GuiScriptTypesTest, RegistrationAddsThirtyThreeTypesTheBooksAndTwoGlobals)
{
    PSymbolTable table;
    registerGuiScriptTypes(table);
    for (int i = 0; i < kGuiScriptTypeCount - 1; ++i) {
        // The cast gives null both for a missing name and for a symbol that is not a type, so the
        // one assertion below covers both cases.
        auto* symbol = dynamic_cast<PTypeSymbol*>(table.find(kRows[i].name));
        ASSERT_NE(symbol, nullptr) << kRows[i].name;
        EXPECT_EQ(symbol->type(), kGuiScriptTypes[i]);
    }
    // The type still exists in kGuiScriptTypes and can be constructed from there; it just has no
    // symbol to be found by name.
    EXPECT_EQ(table.find("GuiBlur"), nullptr) << "never registered";
    EXPECT_NE(dynamic_cast<PTypeSymbol*>(table.find("PropertyBook")), nullptr);
    EXPECT_NE(dynamic_cast<PTypeSymbol*>(table.find("PropertySet")), nullptr);
    EXPECT_NE(table.find("gGuiMgr"), nullptr);
    EXPECT_NE(table.find("gGuiCursor"), nullptr);
}

TEST_F(GuiScriptTypesTest, AWorldEnteredWithTheGuiKnowsTheGuiTypes)
{
    testsupport::ResourceTestScope scope;
    testsupport::TempTree tree;
    startFileManager();
    ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
    {
        // The inner block makes these five objects end before stopFileManager() runs. They are
        // destroyed in reverse order, so script, whose table is examined below, goes last.
        WorldScript script;
        WorldBase world;
        CameraMgr camera;
        ControllerMgr controller;
        WorldPackage package;
        // The test never calls registerGuiScriptTypes itself, so the GUI symbols looked up below
        // have to come from entering the world.
        ASSERT_TRUE(package.enterWorld(0));
        EXPECT_NE(dynamic_cast<PTypeSymbol*>(script.table().find("GuiObject")), nullptr);
        EXPECT_NE(script.table().find("gGuiMgr"), nullptr);
        EXPECT_NE(dynamic_cast<PTypeSymbol*>(script.table().find("WorldObject")), nullptr);
        package.leaveWorld();
        // The names are forgotten and the modules unloaded after leaving the world, while the
        // world, camera, controller and script objects are all still there.
        gWorldNameTable.forgetAll();
        script.unloadModules();
    }
    stopFileManager();
}

TEST_F(GuiScriptTypesTest, ObjectJunctionsReadEmptyOnceTheirNodeIsDeleted)
{
    auto* root = new GuiInterface();
    auto* child = new GuiObject();
    child->setName("Child");
    // This link is what lets deleting root below take child with it, so that a, which holds only
    // child, empties too.
    child->setParent(root);
    GuiObjectJunction a(child), b;
    // The copy is a second, independent junction on the same node; the checks below expect it to
    // empty without being told.
    b.copyFrom(a);
    EXPECT_EQ(compareGuiObjectJunctions(&a, &b), 0);
    EXPECT_EQ(guiObjectArgument(&b), child);

    // Deleted inside a walk: the free waits, the junctions empty at once.
    GuiObjectJunction deferred(root);
    {
        // Frees are held back for as long as this object lives. Its scope is closed before the
        // later checks, so those run after the nodes' memory may have been released.
        const GuiWalk walk;
        root->deleteObject();
        EXPECT_EQ(a.getObject(), nullptr);
        EXPECT_EQ(deferred.getObject(), nullptr);
    }
    EXPECT_FALSE(b.isTrue());
    // Filled beforehand so that an untouched string can be told from an emptied one. Object
    // junctions leave the target alone, whereas ended co-routines and deleted sequences write an
    // empty string.
    PString text("kept");
    b.convertTo(&gTypePString, text);
    EXPECT_STREQ(text.textValue()->text(), "kept") << "nothing read from the deleted node";

    // A new node at a freed address is not taken for the old one.
    auto* again = new GuiObject();
    // The allocator decides whether the old address is reused, and the junction has to read empty
    // either way.
    EXPECT_EQ(a.getObject(), nullptr);
    GuiObjectJunction c(again);
    // A plain delete has to empty junctions just as deleteObject() does.
    delete again;
    EXPECT_EQ(c.getObject(), nullptr);
}

TEST_F(GuiScriptTypesTest, ADerivedJunctionSeesOnlyANodeOfItsClass)
{
    auto* plain = new GuiObject();
    GuiObjectJunction object(plain);
    GuiTextJunction text;
    // convertTo() is called directly here, although canConvertTo() answers false for this same
    // pair in the first test. The node is handed over without a check of its class.
    object.convertTo(&gTypeGuiTextJunction, text);
    EXPECT_EQ(text.getObject(), plain) << "the conversion copies the node";
    EXPECT_TRUE(text.isTrue());
    // getObject() returns whatever node is held, while target() returns it only when it is of the
    // junction's class; a GuiObject that is not a GuiText therefore gives null.
    EXPECT_EQ(text.target(), nullptr) << "its own methods see no text";
    GuiInterface ui;
    GuiInterfaceJunction interface(&ui);
    EXPECT_EQ(interface.target(), &ui);
    delete plain;

    // Default construction binds to the bloom record of the manager in gGuiMgr, so this relies on
    // SetUp having installed the fixture's manager.
    GuiBloomJunction bloom;
    EXPECT_EQ(bloom.getRecord(), &manager.getBloom());
    EXPECT_EQ(bloom.getObject(), nullptr) << "a post-effect junction holds no node";
}

TEST_F(GuiScriptTypesTest, ScreenAndCoRoutineJunctionsFollowTheirTargetsLife)
{
    auto* screen = new GuiScreen();
    GuiScreenJunction held(screen);
    EXPECT_EQ(held.getScreen(), screen);
    EXPECT_EQ(guiScreenArgument(&held), screen);
    delete screen;
    EXPECT_EQ(held.getScreen(), nullptr);
    EXPECT_FALSE(held.isTrue());

    // Not adopted by a manager, so the test owns it and has to delete it itself.
    auto* coRoutine = new GuiCoRoutine("Menu::blink", nullptr);
    GuiCoRoutineJunction first(coRoutine), second;
    second.copyFrom(first);
    PString name;
    first.convertTo(&gTypePString, name);
    EXPECT_STREQ(name.textValue()->text(), "Menu::blink");
    // Ends the co-routine without freeing it: the object stays allocated until the delete below,
    // yet junctions already treat it as gone.
    coRoutine->kill();
    EXPECT_EQ(second.alive(), nullptr);
    EXPECT_FALSE(second.isTrue()) << "isAlive empties the junction";
    // name still holds "Menu::blink" from the first conversion, so the empty result shows that it
    // was overwritten.
    first.convertTo(&gTypePString, name);
    EXPECT_STREQ(name.textValue()->text(), "") << "an ended co-routine's name is empty";
    delete coRoutine;
    auto* next = new GuiCoRoutine("Menu::other", nullptr);
    EXPECT_EQ(first.getCoRoutine(), nullptr) << "a new co-routine is not taken for the freed one";
    delete next;
}

TEST_F(GuiScriptTypesTest, SequenceJunctionsConvertToTheirNameAndToCameraSequences)
{
    GuiSequence sequence(nullptr, "Spin");
    GuiSequenceJunction held(&sequence);
    PString name;
    held.convertTo(&gTypePString, name);
    EXPECT_STREQ(name.textValue()->text(), "Spin");
    GuiCameraSequenceJunction camera;
    // The target is a plain GuiSequence, yet the camera junction takes it and is true; no class
    // check is made on the way.
    held.convertTo(&gTypeGuiCameraSequenceJunction, camera);
    EXPECT_EQ(camera.getTarget(), &sequence);
    EXPECT_TRUE(camera.isTrue());
}

// A method called by its code with the result slot before its arguments; the call block
// must be gone afterwards.
template <class... Arguments>
void callByCode(PVariable& value, int index, PVariable& result, Arguments*... arguments)
{
    // A new context for each call, so a stack found afterwards can only have been left by this
    // one.
    PVMContext context;
    // The trailing null ends the list and keeps the array from having zero length when there are
    // no arguments. It is left out of the count passed below.
    PVariable* const list[] = {static_cast<PVariable*>(arguments)..., nullptr};
    // True is expected even for codes that have no method; whether a method wrote anything shows
    // only in the result.
    EXPECT_TRUE(pvCallMethod(&value, index, context, &result, int(sizeof...(Arguments)), list));
    EXPECT_FALSE(context.hasStack()) << "the call left its block behind";
}

int32_t intByCode(PVariable& value, int index, PVariable* argument = nullptr)
{
    // Seeded with -1, which the methods tested here do not return, so -1 coming back means that
    // nothing was written.
    PInt result(-1);
    // Null stands for "no argument", so this helper cannot pass a null argument on to a method.
    if (argument)
        callByCode(value, index, result, argument);
    else
        callByCode(value, index, result);
    return result.value;
}

TEST_F(GuiScriptTypesTest, ObjectMethodsCompareAndEmptyByCode)
{
    using J = GuiObjectJunction;
    GuiInterface ui;
    GuiScrolledRectJunction a;
    // A scrolled-rect junction accepts an interface node, which lets isEqual be tried between
    // junctions of different types holding the same node.
    a.setObject(&ui);
    GuiObjectJunction b(&ui), empty;
    EXPECT_EQ(intByCode(a, J::kIsEqual, &b), 1) << "the base's methods through a derived junction";
    EXPECT_EQ(intByCode(empty, J::kIsEqual, &empty), 1);
    EXPECT_EQ(intByCode(a, J::kIsValid), 1);
    PInt unused(-1);
    // Empties b alone. The node ui is untouched and a still holds it, so a and b then compare
    // unequal, while b equals a junction that was never filled.
    callByCode(b, J::kNullify, unused);
    EXPECT_EQ(intByCode(a, J::kIsEqual, &b), 0);
    EXPECT_EQ(intByCode(b, J::kIsEqual, &empty), 1);
    EXPECT_EQ(intByCode(b, J::kIsValid), 0);

    // The first two calls go to a, which still holds ui, and the last two to a junction without a
    // node. Both kinds have to leave the -1 seed in place.
    struct Unbuilt {
        PVariable* value;
        int code;
    } const unbuilt[] = {{&a, 0x16a}, {&a, 0x17b}, {&empty, 0x103}, {&empty, 0x120}};
    for (const Unbuilt& call : unbuilt) {
        SCOPED_TRACE(call.code);
        EXPECT_EQ(intByCode(*call.value, call.code), -1)
            << "an own code without a method, or a method on an empty junction, pops with the result left";
    }
}

// A thing a junction holds by handle: how to make one, hold it, read the junction's
// target and delete it the way the GUI does.
struct HeldThing {
    const char* what;
    // Called twice per row: once for the thing that is deleted and once for its successor.
    std::function<void*()> make;
    // Also called with null, which has to give an empty junction.
    std::function<std::unique_ptr<PVariable>(void*)> hold;
    std::function<void*(const PVariable&)> held;
    std::function<void(void*)> destroy;
    int validWhileHeld;   // isValid (0x100) on the live junction; post-effects hold no node
    int unbuiltCode;      // one of its own codes without a method
    // An empty string is not the same as null: post-effects pass "" and still go through both
    // conversion checks, while the sequencer's null skips them.
    const char* name;     // its "string" while held; null: no conversion
};

// Builds the hold callback for one pairing of junction and thing. Casting a null void pointer
// gives a null Thing pointer, so the same lambda serves for empty junctions.
template <class Junction, class Thing>
std::function<std::unique_ptr<PVariable>(void*)> holdAs()
{
    return [](void* thing) { return std::make_unique<Junction>(static_cast<Thing*>(thing)); };
}

// Fills a row for a record allocated on its own, apart from the manager's. isValid is expected to
// be 0 even while the record is held, although isTrue() is true then: the two look at different
// things.
template <class Record, class Junction>
HeldThing postEffect(const char* what)
{
    return {what,
            [] { return static_cast<void*>(new Record()); },
            holdAs<Junction, Record>(),
            [](const PVariable& value) -> void* { return static_cast<const Junction&>(value).getRecord(); },
            [](void* thing) { delete static_cast<Record*>(thing); },
            0,
            GuiObjectJunction::kOwnEnd,
            ""};
}

TEST_F(GuiScriptTypesTest, SequenceSequencerAndPostEffectJunctionsReadEmptyOnceTheirTargetGoes)
{
    // Sequences go the way the GUI deletes them: removed from the sequencer that owns them.
    GuiSequencer owner;
    // The sequence callbacks capture owner by reference, so it is declared before the table and
    // outlives it. A removal looks up the index afresh, because the sequencer removes by position
    // and not by pointer.
    const HeldThing things[] = {
        {"sequence",
         [&owner] { return static_cast<void*>(owner.append(new GuiSequence(nullptr, "Spin"))); },
         holdAs<GuiSequenceJunction, GuiSequence>(),
         [](const PVariable& value) -> void* { return static_cast<const GuiSequenceJunction&>(value).getTarget(); },
         [&owner](void* thing) { owner.remove(owner.getSequenceIndex(static_cast<GuiSequence*>(thing))); },
         1, 0x105, "Spin"},
        {"sequencer",
         [] { return static_cast<void*>(new GuiSequencer()); },
         holdAs<GuiSequencerJunction, GuiSequencer>(),
         [](const PVariable& value) -> void* { return static_cast<const GuiSequencerJunction&>(value).getTarget(); },
         [](void* thing) { delete static_cast<GuiSequencer*>(thing); },
         1, 0x105, nullptr},
        postEffect<GuiBloom, GuiBloomJunction>("bloom"),
        postEffect<GuiFog, GuiFogJunction>("fog"),
        postEffect<GuiBlur, GuiBlurJunction>("blur"),
    };
    for (const HeldThing& thing : things) {
        SCOPED_TRACE(thing.what);
        // Counted before make, so that the comparison after destroy covers the whole life of one
        // thing.
        const int slotsBefore = gGuiHandles.liveCount();
        void* const target = thing.make();
        const std::unique_ptr<PVariable> first = thing.hold(target);
        const std::unique_ptr<PVariable> second = thing.hold(nullptr);
        second->copyFrom(*first);
        EXPECT_EQ(thing.held(*second), target);
        EXPECT_TRUE(second->isTrue());
        EXPECT_EQ(intByCode(*second, 0x100), thing.validWhileHeld);
        if (thing.name) {
            PString name;
            first->convertTo(&gTypePString, name);
            EXPECT_STREQ(name.textValue()->text(), thing.name);
        }

        thing.destroy(target);
        // Both junctions still exist at this point, so they do not keep the slot in use; it
        // belongs to the thing.
        EXPECT_EQ(gGuiHandles.liveCount(), slotsBefore) << "the slot goes back with the thing";
        for (const PVariable* value : {first.get(), second.get()}) {
            EXPECT_EQ(thing.held(*value), nullptr);
            EXPECT_FALSE(value->isTrue());
        }
        // isValid does run on a stale junction and writes 0, unlike the code on the next line,
        // which leaves the -1 seed.
        EXPECT_EQ(intByCode(*first, 0x100), 0);
        EXPECT_EQ(intByCode(*first, thing.unbuiltCode), -1) << "a method on a stale value leaves the result";
        if (thing.name) {
            PString name;
            first->convertTo(&gTypePString, name);
            EXPECT_STREQ(name.textValue()->text(), "") << "nothing read from the deleted thing";
        }

        // A new thing, at the freed address or not, is not taken for the old one.
        void* const next = thing.make();
        const std::unique_ptr<PVariable> fresh = thing.hold(next);
        // The old junction is read while the new thing is alive, the moment at which a reused
        // address or slot could be mistaken for the old target.
        EXPECT_EQ(thing.held(*first), nullptr);
        EXPECT_EQ(thing.held(*fresh), next);
        // Also leaves owner without this row's sequence and frees the other kinds, so nothing is
        // carried into the next row.
        thing.destroy(next);
        EXPECT_EQ(thing.held(*fresh), nullptr);
    }
}

TEST_F(GuiScriptTypesTest, TheManagerFindsTheEarlierLiveCoRoutineByName)
{
    using M = GuiManagerJunction;
    // The raw pointer is taken before the move, which leaves owned empty. The manager owns the
    // co-routine from then on, so this test deletes none of them.
    auto adopt = [this](const char* name) {
        auto owned = std::make_unique<GuiCoRoutine>(name, nullptr);
        GuiCoRoutine* const raw = owned.get();
        manager.adoptCoRoutine(std::move(owned));
        return raw;
    };
    // Three co-routines share one name. With the first killed, the search has to return the
    // second: returning the first would ignore its end, and returning the third would ignore the
    // order of adoption.
    GuiCoRoutine* const killed = adopt("blink");
    GuiCoRoutine* const earlier = adopt("blink");
    adopt("blink");
    killed->kill();

    GuiManagerJunction global;
    PString name("blink");
    GuiCoRoutineJunction found;
    callByCode(global, M::kFindCoRoutine, found, &name);
    EXPECT_EQ(found.getCoRoutine(), earlier) << "killed ones are passed over";
    PString missing("fade");
    // found still holds the co-routine from the previous call, so a null afterwards proves that a
    // failed search clears the result and does not just leave it.
    callByCode(global, M::kFindCoRoutine, found, &missing);
    EXPECT_EQ(found.getCoRoutine(), nullptr) << "none found empties the result";

    EXPECT_EQ(gTypeGuiManagerJunction.findMethod("installCoRoutine")->index, M::kInstallCoRoutine);
    EXPECT_EQ(gTypeGuiManagerJunction.findMethod("findCoRoutine")->index, M::kFindCoRoutine);
    EXPECT_EQ(intByCode(global, 0x103), -1) << "screenFinished pops with the result left";
}

} // namespace
