// World objects in a world: the lists, the processing pass and what may happen during it,
// children, kill, messages, the moved list, attach, and the object's own geometry helpers.
#include "Framework/PropertyBook.h"
#include "World/SpatialDataMgr.h"
#include "World/WCollisionInfo.h"
#include "World/WMover.h"
#include "World/WorldBase.h"
#include "World/WorldMessageData.h"
#include "World/WorldObject.h"
#include "World/WorldObjectInterface.h"
#include "World/WorldRenderer.h"
#include "graphics/GrFrustum.h"
#include "graphics/GrView.h"
#include "tests/support/PropertyBookWriter.h"
#include "WorldTestSupport.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace worldtest {

namespace {

// What the objects' processes did, in order, by tag.
std::vector<int>& processLog()
{
    // A function-local static is built on first use and then shared by every test in the process,
    // so SetUp clears it. A test that runs an earlier pass for preparation clears it again before
    // the pass it checks.
    static std::vector<int> log;
    return log;
}

// A world object whose process gives a settable result (-1: the base's, which processes
// the active children) and may first run a hook; the hook's result, when it has one,
// replaces both (a hook may free the object).
class TestObj : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    int process() override
    {
        // Logged before anything else, so an object that frees itself in its hook still leaves its
        // tag behind.
        processLog().push_back(tag);
        if (hook) {
            // The hook is copied to the stack first. A hook may free this object, which destroys
            // the member function object while it would still be running. After the call no member
            // is read, and the hook's result goes straight to the caller.
            const std::function<int(TestObj*)> run = hook;
            return run(this);
        }
        // The base runs even when a fixed result replaces its answer, so active children are
        // processed under a parent with result 1 just as under one with -1.
        const int base = WorldObject::process();
        return result >= 0 ? result : base;
    }
    int onMessage(WorldMessageData*) override
    {
        ++messages;
        return answer;
    }
    ~TestObj() override { ++destroyed; }

    // Identifies the object in the process log, so a test can compare the order of a pass with a
    // plain list of numbers.
    int tag = 0;
    // The bits handed back to whoever called process(): 1 stays active, 4 leaves the active list,
    // 8 leaves the world, 0x10 asks to be freed. Bits combine, so 0x18 is removed and freed.
    int result = 1;
    int answer = 0;
    int messages = 0;
    // Takes the object as an argument, so one that acts on its own object needs no captured
    // pointer to it.
    std::function<int(TestObj*)> hook;
    // Into the second row of the default table (1024-byte slots on a 64-bit host).
    unsigned char pad[400];
    // Counts destructor runs over all objects. A count of 1 after a free shows that it happened
    // exactly once, which an invalid reference alone would not. SetUp resets it.
    static int destroyed;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

// The name given here is the one dumpInfo prints, and the base is given by name as a string.
// Changing either breaks the expected text in DumpInfo or the isKindOf checks.
TypedObjectClass TestObj::sClass(int32_t(sizeof(TestObj)), &constructTypedObject<TestObj>, "TestObj", "WorldObject");
int TestObj::destroyed = 0;
// Keeps the size within the second row on any host: a member that pushes it out stops the build
// here, instead of breaking the id expected in DumpInfo. Adjust pad if that happens.
static_assert(sizeof(TestObj) > 256 * TypedObjectPool::kSlotScale && sizeof(TestObj) <= 512 * TypedObjectPool::kSlotScale);

// The least a RenderObject needs to be created: the test that uses it looks at who holds the node,
// not at drawing.
class RenderNode final : public RenderObject {
public:
    void draw(const WorldRenderPass&) override {}
};

class WorldObjectTest : public PoolTest {
protected:
    // The pool is set up by the base first. The log, the destructor count and the spatial
    // manager's lists outlive a single test, so they are emptied here before any object is made.
    void SetUp() override
    {
        PoolTest::SetUp();
        processLog().clear();
        TestObj::destroyed = 0;
        gSpatialDataMgr->clear();
    }
    void TearDown() override
    {
        // Objects leave the world as the pool destroys them.
        PoolTest::TearDown();
        gSpatialDataMgr->clear();
    }

    // The object is allocated but not initialised from a template and not put in a world, so its
    // flags are 0 and it has no name. Tests of objects outside the world start from here.
    TestObj* make(int tag, int result = 1)
    {
        auto* object = allocate<TestObj>();
        EXPECT_NE(object, nullptr);
        object->tag = tag;
        object->result = result;
        return object;
    }
    // Without a parent, addObject puts the object at the end of both world lists, so the order of
    // top() calls is the order of the pass.
    TestObj* top(int tag, int result = 1)
    {
        TestObj* object = make(tag, result);
        world.addObject(object);
        return object;
    }
    // A child of the parent, in the world, active when asked.
    TestObj* child(WorldObject* parent, int tag, int result = 1, bool active = true)
    {
        // The order matters. Once the object has a parent, addObject puts it on the world's object
        // list but not on the world's active list. Activation is then a separate step that puts it
        // among the parent's active children.
        TestObj* object = make(tag, result);
        parent->addChild(object);
        world.addObject(object);
        if (active)
            WorldObject::activateInParent(parent, object);
        return object;
    }

    // The same next-active link serves the world's active list and a parent's active children, so
    // this walk reads either, and an object can be on one of them at a time.
    static std::vector<const WorldObject*> active(const WorldObject* first)
    {
        std::vector<const WorldObject*> out;
        for (const WorldObject* o = first; o; o = o->getNextActive())
            out.push_back(o);
        return out;
    }
    std::vector<const WorldObject*> worldActive() const { return active(world.activeList().first); }
    // Follows a different link from active(): children in the world are on this list beside
    // top-level objects, in the order they were added.
    std::vector<const WorldObject*> worldObjects() const
    {
        std::vector<const WorldObject*> out;
        for (const WorldObject* o = world.objectList().first; o; o = o->getNextInWorld())
            out.push_back(o);
        return out;
    }
    // Such a reference turns invalid when its object is freed, so a test can ask whether the
    // object still exists without touching the raw pointer.
    static WorldObjectRef refTo(TypedObject* object)
    {
        WorldObjectRef ref;
        ref.set(object);
        return ref;
    }

    // A member of the fixture, so it is built before SetUp and destroyed after TearDown. The
    // objects that the pool destroys in TearDown therefore still have a world to leave.
    WorldBase world;
};

using List = std::vector<const WorldObject*>;

TEST_F(WorldObjectTest, ConstructionValuesAndClassRecord)
{
    // Comes from make() without init, so the values below are those the constructor leaves. The
    // radius of -1 means no bounds, which classifyBounds depends on.
    TestObj* object = make(1);
    EXPECT_EQ(object->getScale().x, 1.0f);
    EXPECT_EQ(object->getScale().z, 1.0f);
    EXPECT_EQ(object->getBoundsCentre().w, -1.0f);
    EXPECT_EQ(object->getBoundsRadius(), -1.0f);
    EXPECT_EQ(object->getFlags(), 0u);
    EXPECT_TRUE(object->getTransform().isIdentity());
    EXPECT_TRUE(object->isKindOf(&WorldObject::sClass));
    EXPECT_TRUE(object->isKindOf(&WorldObjectStub::sClass));
    EXPECT_EQ(gTypedObjectPool.allocate(&WorldObject::sClass), nullptr);  // abstract
    EXPECT_EQ(gTypedObjectPool.allocate(&WMover::sClass), nullptr);
    EXPECT_EQ(gTypedObjectPool.findClass("LinkedMover")->baseClass, &WMover::sClass);
    EXPECT_EQ(gTypedObjectPool.findClass("WMover")->baseClass, &TScriptedObject::sClass);
    EXPECT_EQ(&world, gWorld);
    EXPECT_EQ(world.getStepCounter(), 0x7fffffffu);
}

// A world object with no active children leaves its list; one with a child that stays
// stays too; a child asking to be removed and freed is freed exactly once.
TEST_F(WorldObjectTest, ProcessGivesFourWithoutActiveChildrenAndAppliesChildBits)
{
    TestObj* parent = top(1, -1);
    // Called directly and not through a pass, so the 4 is just returned: nothing applies it, and
    // the parent stays on the world's active list for the calls that follow.
    EXPECT_EQ(parent->process(), 4);

    TestObj* staying = child(parent, 2, 1);
    EXPECT_EQ(parent->process(), 1);
    EXPECT_EQ(active(parent->getFirstActiveChild()), List{staying});

    // 0x18 is 8 and 0x10 together. The parent's own walk applies the bits of its children, so the
    // child is out of the world and freed by the time parent->process() returns.
    TestObj* leaving = child(parent, 3, 0x18);
    const WorldObjectRef ref = refTo(leaving);
    EXPECT_EQ(parent->process(), 1);
    EXPECT_FALSE(ref.isValid());
    EXPECT_EQ(TestObj::destroyed, 1);
    EXPECT_EQ(active(parent->getFirstActiveChild()), List{staying});
    EXPECT_EQ(parent->getFirstChild(), staying);
    EXPECT_EQ(worldObjects(), (List{parent, staying}));

    // Takes two calls to show: the first walk finds the child, drops it and still gives 1, and the
    // second finds an empty list and gives 4.
    staying->result = 4;
    EXPECT_EQ(parent->process(), 1);  // the list was not empty when the walk began
    EXPECT_FALSE(staying->hasFlags(WOF_ACTIVE));
    EXPECT_EQ(parent->process(), 4);
}

TEST_F(WorldObjectTest, TopLevelResultBits)
{
    struct Case {
        int bits;
        bool inWorld, active, freed;
    };
    // 4 takes the object off the active list but leaves it in the world. 8 takes it off both
    // lists, so 0xc has the same outcome as 8. 0x10 frees it, with or without 8.
    const Case cases[] = {
        {1, true, true, false},   {4, true, false, false},   {8, false, false, false},
        {0xc, false, false, false}, {0x10, false, false, true}, {0x18, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        TestObj::destroyed = 0;
        TestObj* object = top(1, c.bits);
        TestObj* other = top(2, 1);
        const WorldObjectRef ref = refTo(object);
        world.processObjects();
        EXPECT_EQ(ref.isValid(), !c.freed);
        EXPECT_EQ(TestObj::destroyed, c.freed ? 1 : 0);
        if (ref.isValid()) {
            EXPECT_EQ(object->hasFlags(WOF_IN_WORLD), c.inWorld);
            EXPECT_EQ(object->hasFlags(WOF_ACTIVE), c.active);
        }
        EXPECT_EQ(worldActive(), c.active ? (List{object, other}) : List{other});
        EXPECT_EQ(worldObjects(), c.inWorld ? (List{object, other}) : List{other});
        // A second pass over what is left shows that an object already freed is not freed again.
        world.processObjects();
        EXPECT_EQ(TestObj::destroyed, c.freed ? 1 : 0);
        // The reference decides, since object dangles once the pass has freed it. Both objects
        // must go before the next case, whose expected lists name its own two and nothing else.
        if (ref.isValid())
            world.removeObject(object), gTypedObjectPool.free(object);
        world.removeObject(other);
        gTypedObjectPool.free(other);
    }
}

// Whatever the current object does to the one the pass would visit next, the pass goes on
// with the rest of the list and processes each object once (ASan sees any stale link).
TEST_F(WorldObjectTest, ProcessingSurvivesWhatTheCurrentObjectDoes)
{
    // The expected tags are those of the whole pass, children included, in the order their
    // processes ran.
    struct Case {
        const char* name;
        std::function<void(TestObj* next, TestObj* last)> action;
        std::vector<int> expected;
    };
    // In the third case the moved object is active, so addChild puts it among the active children
    // of the last one. That one has result -1 and runs the base walk, so tag 2 is logged after tag
    // 3. In the other cases tag 2 is not processed at all.
    const Case cases[] = {
        {"kill the next", [](TestObj* next, TestObj*) { next->kill(); }, {1, 3}},
        {"remove the next from the world", [&](TestObj* next, TestObj*) { world.removeObject(next); }, {1, 3}},
        {"move the next under the last", [](TestObj* next, TestObj* last) { last->addChild(next); }, {1, 3, 2}},
        {"free the next", [](TestObj* next, TestObj*) { gTypedObjectPool.free(next); }, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        processLog().clear();
        TestObj* first = top(1);
        TestObj* next = top(2);
        TestObj* last = top(3, -1);
        // Captures locals by reference, which holds because the pass runs inside this iteration.
        // Later passes belong to new objects with their own hooks.
        first->hook = [&](TestObj*) {
            c.action(next, last);
            return 1;
        };
        world.processObjects();
        EXPECT_EQ(processLog(), c.expected);
        // Takes the head until the list is empty, so it needs no link of a freed object. The
        // object of the second case has already left the world, so it is not found here and stays
        // until the pool destroys it in TearDown.
        while (WorldObject* object = world.objectList().first) {
            world.removeObject(object);
            gTypedObjectPool.free(object);
        }
        EXPECT_TRUE(world.activeList().isEmpty());
    }
}

TEST_F(WorldObjectTest, AChildFreeingItsNextSiblingOutsideTheWorld)
{
    // The parent and its children are outside the world: a kill frees at once.
    TestObj* parent = make(1, -1);
    // The active list accepts an object that is not in the world, so the pass reaches the parent
    // and, through it, the children, while kill still treats them as outside.
    world.addToActiveList(parent);
    TestObj* a = make(2);
    TestObj* b = make(3);
    TestObj* c = make(4);
    for (TestObj* o : {a, b, c}) {
        parent->addChild(o);
        WorldObject::activateInParent(parent, o);
    }
    // b is the sibling the parent's walk would visit next, and it is freed while a is still being
    // processed. The walk has to go on to c, which gives the tags 1, 2, 4 with 3 missing.
    a->hook = [b](TestObj*) {
        b->kill();
        return 1;
    };
    world.processObjects();
    EXPECT_EQ(processLog(), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(TestObj::destroyed, 1);
    EXPECT_EQ(active(parent->getFirstActiveChild()), (List{a, c}));
}

TEST_F(WorldObjectTest, AnObjectKilledOutsideTheWorldInItsOwnProcess)
{
    TestObj* self = make(1);
    world.addToActiveList(self);
    TestObj* after = top(2);
    // The object is freed inside its own process, and the 0x18 it returns asks for a second
    // removal and free. The destructor count of 2 below, one for this object and one for inner,
    // shows that the pass does not act on it.
    self->hook = [](TestObj* me) {
        me->kill();
        return 0x18;  // applied to nothing: the object is gone
    };
    // The same below a parent outside the world.
    TestObj* parent = make(3, -1);
    world.addToActiveList(parent);
    TestObj* inner = make(4);
    TestObj* sibling = make(5);
    for (TestObj* o : {inner, sibling}) {
        parent->addChild(o);
        WorldObject::activateInParent(parent, o);
    }
    // The same situation one level down, where the parent's walk and not the world's must notice
    // that the child is gone and still reach its sibling, tag 5.
    inner->hook = [](TestObj* me) {
        me->kill();
        return 0x10;
    };
    world.processObjects();
    EXPECT_EQ(processLog(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(TestObj::destroyed, 2);
    EXPECT_EQ(worldActive(), (List{after, parent}));
    EXPECT_EQ(active(parent->getFirstActiveChild()), List{sibling});
}

TEST_F(WorldObjectTest, KillFreesOutsideTheWorldAndActivatesTheChainInIt)
{
    // Outside the world no pass would come to collect the object, so kill frees it before
    // returning.
    TestObj* loose = make(1);
    const WorldObjectRef looseRef = refTo(loose);
    loose->kill();
    EXPECT_FALSE(looseRef.isValid());

    // top -> middle -> leaf, all in the world and inactive.
    TestObj* topObject = top(1, -1);
    TestObj* middle = child(topObject, 2, -1, false);
    TestObj* leaf = child(middle, 3, 1, false);
    // With result -1 and no active children the top object returns 4. From here the whole chain is
    // asleep, and a pass would reach none of it.
    world.processObjects();  // the top has no active children: it leaves the list
    ASSERT_TRUE(world.activeList().isEmpty());
    EXPECT_FALSE(middle->hasFlags(WOF_ACTIVE));

    const WorldObjectRef leafRef = refTo(leaf);
    // In the world kill only marks the object. It also activates it and each ancestor up to the
    // top, because the pass reaches a child through its parent's active children; without that the
    // leaf would wait for a pass that does not come.
    leaf->kill();
    EXPECT_TRUE(leafRef.isValid());
    EXPECT_TRUE(leaf->hasFlags(WOF_KILL_PENDING | WOF_ACTIVE));
    EXPECT_TRUE(middle->hasFlags(WOF_ACTIVE));
    // Only the top of the chain goes on the world's own list. Middle and leaf go on their parents'
    // active children.
    EXPECT_EQ(worldActive(), List{topObject});
    EXPECT_EQ(active(topObject->getFirstActiveChild()), List{middle});
    EXPECT_EQ(active(middle->getFirstActiveChild()), List{leaf});

    processLog().clear();
    world.processObjects();
    EXPECT_FALSE(leafRef.isValid());
    EXPECT_EQ(processLog(), (std::vector<int>{1, 2}));  // a killed object is not processed
    EXPECT_EQ(middle->getFirstChild(), nullptr);
    EXPECT_EQ(worldObjects(), (List{topObject, middle}));
}

TEST_F(WorldObjectTest, RemoveChildOfAnActiveChildLeavesItActiveOnTheWorldList)
{
    // Both start on the world's active list. Becoming a child moves the active object to its
    // parent's active children, and removeChild moves it back to the end of the world's list, so
    // it is active throughout.
    TestObj* parent = top(1);
    TestObj* object = top(2);
    parent->addChild(object);
    EXPECT_TRUE(object->hasFlags(WOF_CHILD | WOF_ACTIVE));
    EXPECT_EQ(worldActive(), List{parent});
    EXPECT_EQ(active(parent->getFirstActiveChild()), List{object});
    EXPECT_EQ(object->getParent().get(), parent);

    parent->removeChild(object);
    EXPECT_TRUE(object->hasFlags(WOF_ACTIVE));
    EXPECT_FALSE(object->hasFlags(WOF_CHILD));
    EXPECT_FALSE(object->getParent().isValid());
    EXPECT_EQ(worldActive(), (List{parent, object}));
    EXPECT_EQ(parent->getFirstActiveChild(), nullptr);
    EXPECT_EQ(parent->getFirstChild(), nullptr);
}

TEST_F(WorldObjectTest, AddObjectWithAndWithoutAValidParent)
{
    TestObj* alone = make(1);
    world.addObject(alone);
    EXPECT_EQ(alone->getFlags(), WOF_IN_WORLD | WOF_ACTIVE);
    world.addObject(alone);  // a second add changes nothing
    world.addToActiveList(alone);
    EXPECT_EQ(worldObjects(), List{alone});
    EXPECT_EQ(worldActive(), List{alone});

    TestObj* owned = make(2);
    // setParent alone gives the object a valid parent without making it one of that parent's
    // children, so WOF_CHILD stays clear. The valid parent is enough for addObject to leave it
    // inactive.
    owned->setParent(alone);
    world.addObject(owned);
    EXPECT_EQ(owned->getFlags(), WOF_IN_WORLD);
    EXPECT_EQ(worldObjects(), (List{alone, owned}));
    EXPECT_EQ(worldActive(), List{alone});
    EXPECT_TRUE(gSpatialDataMgr->movedList().count == 0);  // list bits queue nothing
}

TEST_F(WorldObjectTest, RemoveObjectByWhereItsParentIs)
{
    // No parent: off both lists and the moved list, flags cleared.
    TestObj* alone = top(1);
    // Queues the object on the moved list first, so that removal has an entry to take out. An
    // entry left behind would point to an object no longer in the world.
    alone->onTransformChanged(nullptr);
    ASSERT_EQ(gSpatialDataMgr->movedList().count, 1);
    world.removeObject(alone);
    EXPECT_EQ(alone->getFlags(), 0u);
    EXPECT_EQ(gSpatialDataMgr->movedList().count, 0);
    EXPECT_TRUE(world.activeList().isEmpty());
    EXPECT_TRUE(world.objectList().isEmpty());

    // A parent in the world: detached, then off the world's active list.
    TestObj* parent = top(2);
    TestObj* inner = child(parent, 3);
    world.removeObject(inner);
    EXPECT_EQ(inner->getFlags(), 0u);
    EXPECT_EQ(parent->getFirstChild(), nullptr);
    EXPECT_EQ(parent->getFirstActiveChild(), nullptr);
    EXPECT_EQ(worldActive(), List{parent});
    EXPECT_EQ(worldObjects(), List{parent});

    // A parent outside the world: it stays on the parent's active children.
    TestObj* outside = make(4);
    TestObj* held = make(5);
    outside->addChild(held);
    // Adding works although the parent is outside the world. Removal then clears the world flag
    // but leaves the parent link and the active state, the reverse of the case above.
    world.addObject(held);
    WorldObject::activateInParent(outside, held);
    world.removeObject(held);
    EXPECT_EQ(held->getFlags(), WOF_ACTIVE | WOF_CHILD);
    EXPECT_EQ(active(outside->getFirstActiveChild()), List{held});
    EXPECT_EQ(outside->getFirstChild(), held);
    EXPECT_EQ(worldObjects(), List{parent});

    // Its children leave the world with it, staying its children.
    TestObj* grand = child(inner, 6);
    world.addObject(inner);
    EXPECT_EQ(worldObjects(), (List{parent, grand, inner}));
    world.removeObject(inner);
    EXPECT_FALSE(grand->hasFlags(WOF_IN_WORLD | WOF_ACTIVE));
    EXPECT_EQ(inner->getFirstChild(), grand);
    EXPECT_EQ(worldObjects(), List{parent});
}

TEST_F(WorldObjectTest, AddChildRefusesLoopsAndTakesTheChildFromItsOldParent)
{
    TestObj* a = top(1);
    TestObj* b = child(a, 2);
    TestObj* c = child(b, 3);
    // The chain is a, b, c. Taking a as a child of itself, of its grandchild or of its child would
    // close a loop, and walks along the parents or children would not end. The refused calls leave
    // a where it was, on the world's active list.
    a->addChild(a);
    c->addChild(a);
    b->addChild(a);
    EXPECT_FALSE(a->hasFlags(WOF_CHILD));
    EXPECT_EQ(c->getFirstChild(), nullptr);
    EXPECT_EQ(worldActive(), List{a});

    // Re-parented: c leaves b's lists for a's.
    a->addChild(c);
    EXPECT_EQ(b->getFirstChild(), nullptr);
    EXPECT_EQ(b->getFirstActiveChild(), nullptr);
    EXPECT_EQ(a->getFirstChild(), b);
    EXPECT_EQ(b->getNextSibling(), c);
    EXPECT_EQ(active(a->getFirstActiveChild()), (List{b, c}));
    EXPECT_EQ(c->getParent().get(), a);
    a->addChild(c);  // already its child
    EXPECT_EQ(c->getNextSibling(), nullptr);
    EXPECT_EQ(active(a->getFirstActiveChild()), (List{b, c}));
}

TEST_F(WorldObjectTest, AnInactiveChildStaysInactiveUntilSomethingActivatesIt)
{
    TestObj* parent = top(1, -1);
    TestObj* object = make(2);
    parent->addChild(object);
    // The object already has a parent, so entering the world does not activate it. The pass then
    // logs tag 1 and nothing for the child.
    world.addObject(object);
    EXPECT_EQ(object->getFlags(), WOF_IN_WORLD | WOF_CHILD);
    EXPECT_EQ(parent->getFirstActiveChild(), nullptr);
    world.processObjects();
    EXPECT_EQ(processLog(), std::vector<int>{1});
}

// The parent's handling, then each child's, then the grandchild's: each exactly once,
// through either message path; -1 at the parent keeps it from the children.
TEST_F(WorldObjectTest, MessagesReachEveryDescendantOnce)
{
    TestObj* parent = top(1);
    TestObj* inner = child(parent, 2);
    TestObj* grand = child(inner, 3);
    WorldMessageData message{};
    for (bool wrap : {false, true}) {
        SCOPED_TRACE(wrap);
        for (TestObj* o : {parent, inner, grand})
            o->messages = 0;
        // The children answer 0, so the 7 shows that the sender gets the parent's own answer and
        // not that of the last one to handle the message.
        parent->answer = 7;
        EXPECT_EQ(parent->sendMessage(&message, wrap), 7);
        EXPECT_EQ(parent->messages, 1);
        EXPECT_EQ(inner->messages, 1);
        EXPECT_EQ(grand->messages, 1);

        // The parent handles the message a second time, so its count rises to 2, while both
        // descendants stay at 1.
        parent->answer = -1;
        EXPECT_EQ(parent->sendMessage(&message, wrap), -1);
        EXPECT_EQ(parent->messages, 2);
        EXPECT_EQ(inner->messages, 1);
        EXPECT_EQ(grand->messages, 1);
    }
}

TEST_F(WorldObjectTest, MovedListQueuesObjectsInTheWorldOnce)
{
    TestObj* outside = make(1);
    outside->onTransformChanged(nullptr);
    EXPECT_FALSE(outside->hasFlags(WOF_MOVED));

    TestObj* object = top(2);
    // Three changes in a row, but one entry: WOF_MOVED marks an object as queued, so it is not
    // added again until processMoved has cleared the flag.
    object->onTransformChanged(nullptr);
    object->setTransform(XForm3{});
    object->setFlags(WOF_SOLID);
    EXPECT_TRUE(object->hasFlags(WOF_MOVED));
    ASSERT_EQ(gSpatialDataMgr->movedList().count, 1);
    EXPECT_EQ(gSpatialDataMgr->movedList()[0], object);

    gSpatialDataMgr->processMoved();
    EXPECT_FALSE(object->hasFlags(WOF_MOVED));
    EXPECT_EQ(gSpatialDataMgr->movedList().count, 0);
    // This flag was not set, so clearing it changes nothing. WOF_SOLID was set above, so clearing
    // that one is a real change and queues the object again.
    object->clearFlags(WOF_CLOTH_CONTACT);  // no change: no notification
    EXPECT_EQ(gSpatialDataMgr->movedList().count, 0);
    object->clearFlags(WOF_SOLID);
    EXPECT_EQ(gSpatialDataMgr->movedList().count, 1);

    // The list grows by 16 and keeps its block across processMoved.
    std::vector<TestObj*> many;
    // The object is still queued from the flag change above, so 16 more make 17. That is one more
    // than a first block of 16 holds, and the capacity becomes 32.
    for (int i = 0; i < 16; ++i) {
        many.push_back(top(10 + i));
        many.back()->onTransformChanged(nullptr);
    }
    EXPECT_EQ(gSpatialDataMgr->movedList().count, 17);
    EXPECT_EQ(gSpatialDataMgr->movedList().capacity, 32);
    gSpatialDataMgr->processMoved();
    EXPECT_EQ(gSpatialDataMgr->movedList().capacity, 32);
}

TEST_F(WorldObjectTest, AttachMakesAChildWithALinkedMoverAndDetachUndoesIt)
{
    TestObj* parent = top(1);
    TestObj* object = top(2);
    parent->transform().setIdentity();
    parent->transform().row[3].set(10.0f, 0.0f, 0.0f);
    object->transform().setIdentity();
    XForm3 extra;
    extra.setIdentity();
    extra.row[3].set(1.0f, 2.0f, 3.0f);
    // The second argument is 0, so the mover has no blend left to run and its first process puts
    // the child at its final place.
    ASSERT_TRUE(object->attach(parent, 0.0f, 4, 5, &extra));
    EXPECT_TRUE(object->hasFlags(WOF_LINKED | WOF_CHILD));
    EXPECT_EQ(parent->getFirstChild(), object);
    auto* mover = dynamic_cast<LinkedMover*>(object->getLinkData());
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(mover->getObject().get(), object);
    EXPECT_EQ(mover->getParentNode(), 4);
    EXPECT_EQ(mover->getChildNode(), 5);
    EXPECT_EQ(mover->getBlendRemaining(), 0.0f);
    // The extra transform is part of the link: the child sits on the parent moved by it
    // (the base class has no nodes to ask).
    EXPECT_EQ(mover->getLinkFlags(), 0);
    // The parent is at (10, 0, 0) and the extra transform adds (1, 2, 3), so the child ends at
    // (11, 2, 3).
    EXPECT_EQ(mover->process(), kProcessStay);
    EXPECT_FLOAT_EQ(object->getPosition().x, 11.0f);
    EXPECT_FLOAT_EQ(object->getPosition().y, 2.0f);
    EXPECT_FLOAT_EQ(object->getPosition().z, 3.0f);
    EXPECT_FALSE(parent->attach(object, 0.0f, -1, -1, nullptr));  // below its own child

    // Taken before detach, which frees the mover: the pointer may not be used afterwards, but the
    // reference can still tell.
    const WorldObjectRef moverRef = refTo(mover);
    object->detach();
    EXPECT_FALSE(object->hasFlags(WOF_LINKED | WOF_CHILD));
    EXPECT_EQ(object->getLinkData(), nullptr);
    EXPECT_FALSE(moverRef.isValid());
    EXPECT_EQ(parent->getFirstChild(), nullptr);

    // With every mover slot taken attach gives false and changes nothing.
    std::vector<TypedObject*> taken;
    // Allocates until the pool gives null, so that attach cannot get a mover.
    while (TypedObject* o = gTypedObjectPool.allocate(&LinkedMover::sClass))
        taken.push_back(o);
    // A failed attach must not leave the object half linked: no flags, no entry among the parent's
    // children, and its place on the world's active list unchanged.
    EXPECT_FALSE(object->attach(parent, 0.0f, -1, -1, nullptr));
    EXPECT_FALSE(object->hasFlags(WOF_LINKED | WOF_CHILD));
    EXPECT_EQ(parent->getFirstChild(), nullptr);
    EXPECT_EQ(worldActive(), (List{parent, object}));
    for (TypedObject* o : taken)
        gTypedObjectPool.free(o);
}

TEST_F(WorldObjectTest, FreeingAnObjectTakesItOutAndFreesItsRealChildren)
{
    TestObj* parent = top(1);
    TestObj* a = child(parent, 2);
    TestObj* b = child(a, 3);
    const WorldObjectRef refB = refTo(b);
    TestObj* other = top(4);
    // Puts a on the moved list, so the free has five places to take it from: both of the parent's
    // lists, the world's object list, the moved list and its own child b.
    a->onTransformChanged(nullptr);
    // b goes with its parent, which makes two destructor runs for one call. The world's lists must
    // lose both, or they would keep links into freed slots.
    gTypedObjectPool.free(a);
    EXPECT_FALSE(refB.isValid());
    EXPECT_EQ(TestObj::destroyed, 2);
    EXPECT_EQ(parent->getFirstChild(), nullptr);
    EXPECT_EQ(parent->getFirstActiveChild(), nullptr);
    EXPECT_EQ(worldObjects(), (List{parent, other}));
    EXPECT_EQ(gSpatialDataMgr->movedList().count, 0);
    gTypedObjectPool.free(parent);
    EXPECT_EQ(worldActive(), List{other});
}

TEST_F(WorldObjectTest, RenderNodeReleaseClearsTheFlagAndAsksTheOwner)
{
    TestObj* object = top(1);
    auto* node = new RenderNode;
    node->owner = object;
    // The object's pointer, its flag and the renderer's list are set in separate steps here, and
    // removing the object has to undo all three. The node is not used after that.
    object->setRenderNode(node);
    object->setFlags(WOF_HAS_RENDER_NODE);
    gWorldRenderer->addRenderNode(node);
    world.removeObject(object);
    EXPECT_EQ(object->getRenderNode(), nullptr);
    EXPECT_FALSE(object->hasFlags(WOF_HAS_RENDER_NODE));
    EXPECT_EQ(gWorldRenderer->nodes().first, nullptr);
}

TEST_F(WorldObjectTest, GeometryHelpers)
{
    TestObj* object = make(1);
    XForm3 t;
    // A rotation of 90 degrees about Z, then about X, at (4, 5, 6, 7).
    t.row[0] = Point3(0.0f, 1.0f, 0.0f);
    t.row[1] = Point3(0.0f, 0.0f, 1.0f);
    t.row[2] = Point3(1.0f, 0.0f, 0.0f);
    t.row[3] = Point3(4.0f, 5.0f, 6.0f);
    t.row[3].w = 7.0f;
    object->setTransform(t);

    Point3 centre;
    object->getCentre(centre);
    EXPECT_EQ(centre.x, 4.0f);
    EXPECT_EQ(centre.w, 7.0f);  // the whole row
    // Without collision info there is no collision centre, and getCentre falls back on the
    // position row of the transform.
    EXPECT_FALSE(object->getCollisionCentre(centre));

    const Point3 direction(1.0f, 2.0f, 3.0f);
    // This world is a point and hides the fixture's world inside this test.
    Point3 world, back;
    // The vector is the sum of the rows weighted by its parts: 1*(0,1,0) + 2*(0,0,1) + 3*(1,0,0) =
    // (3,1,2). The position row is not added, as it would be for a point. The way back takes the
    // dot product with each row.
    object->objectToWorldVec(direction, world);
    EXPECT_EQ(world.x, 3.0f);
    EXPECT_EQ(world.y, 1.0f);
    EXPECT_EQ(world.z, 2.0f);
    object->worldToObjectVec(world, back);
    EXPECT_EQ(back.x, 1.0f);
    EXPECT_EQ(back.y, 2.0f);
    EXPECT_EQ(back.z, 3.0f);

    // Collision info: its local centre through the transform. No mesh and no kind asked:
    // the info exists without a shape.
    object->createCollisionInfo(nullptr, false);
    ASSERT_NE(object->getCollisionInfo(), nullptr);
    EXPECT_EQ(object->getCollisionInfo()->getKind(), WCollisionInfo::kNone);
    // The info refers to the object's own transform and holds no copy, so it follows later moves.
    EXPECT_EQ(object->getCollisionInfo()->getTransform(), &object->getTransform());
    // The local centre (1, 0, 0) turns into the first row, (0, 1, 0), and with the position (4, 5,
    // 6) gives (4, 6, 6). Once the info exists getCentre gives this centre too.
    object->getCollisionInfo()->setLocalCentre(Point3(1.0f, 0.0f, 0.0f));
    ASSERT_TRUE(object->getCollisionCentre(centre));
    EXPECT_EQ(centre.x, 4.0f);
    EXPECT_EQ(centre.y, 6.0f);
    EXPECT_EQ(centre.z, 6.0f);
    object->getCentre(back);
    EXPECT_EQ(back.y, 6.0f);

}

// The local sphere through the transform against the view; without bounds the object is
// outside whatever the view.
TEST_F(WorldObjectTest, ClassifyBoundsTransformsTheLocalSphere)
{
    GrView view;
    view.setPerspective(1.5707964f, 1.0f, 100.0f, 1.0f);
    // The eye is at the origin and looks along +Y, so the object at y = 50 lies in the middle of a
    // view that ends at 100.
    view.lookAt(Point3(0, 0, 0), Point3(0, 10, 0), Point3(0, 0, 1));
    GrFrustum frustum;
    frustum.build(view, view.nearZ(), view.farZ());

    TestObj* object = make(1);
    XForm3 t;
    t.setIdentity();
    t.row[3].set(0.0f, 50.0f, 0.0f);
    object->setTransform(t);
    EXPECT_EQ(object->classifyBounds(frustum), 0);  // radius -1: no bounds
    struct Case {
        Point3 centre;
        float radius;
        int expected;
    };
    // 0 is outside, 1 inside, 2 across a plane. The object's y of 50 is added to each centre: -55
    // gives -5, behind the eye, and 50 gives 100, on the far plane. A radius of 0 still counts as
    // bounds and is tested as a point.
    const Case cases[] = {
        {{0, 0, 0}, 1.0f, 1},
        {{0, -55, 0}, 1.0f, 0},
        {{0, 50, 0}, 1.0f, 2},
        {{0, 0, 0}, 0.0f, 1},
    };
    for (const Case& c : cases) {
        object->setBounds(c.centre, c.radius);
        EXPECT_EQ(object->classifyBounds(frustum), c.expected) << c.centre.y << " " << c.radius;
    }
}

TEST_F(WorldObjectTest, FindChildIgnoresCaseAndSkipsUnnamedChildren)
{
    TestObj* parent = make(1);
    TestObj* unnamed = make(2);
    TestObj* named = make(3);
    // The unnamed child comes first, so the search has to get past a child without a name before
    // it reaches the match.
    parent->addChild(unnamed);
    parent->addChild(named);
    named->rename("Lamp");
    EXPECT_EQ(parent->findChild("LAMP"), named);
    // The whole name must match, not its beginning. A null name finds nothing, not even the child
    // that has no name.
    EXPECT_EQ(parent->findChild("lam"), nullptr);
    EXPECT_EQ(parent->findChild(nullptr), nullptr);
}

using W = testsupport::PropertyBookWriter;

TEST_F(WorldObjectTest, DumpInfo)
{
    W writer;
    writer.addSet("Base").addInt("hp", 1);
    W::Set& level = writer.addSet("__PRDLevel__");
    // The TemplateName string is what gives door01 its parent set, Base. dumpInfo later prints
    // that parent as the template and door01 as the instance.
    level.addTemplate("TestObj", "door01").addString("TemplateName", "Base");
    std::vector<uint8_t> image = writer.build();
    PropertyBookTables tables;
    ASSERT_TRUE(PropertyBook::locateTables(image.data(), uint32_t(image.size()), tables));
    // The book is built over the bytes of image, so image is declared first and outlives it. The
    // book itself goes at the end of the test body, before TearDown destroys the remaining
    // objects.
    std::unique_ptr<PropertyBook> book(PropertyBook::constructInPlace(image.data(), uint32_t(image.size()), 0, tables));
    ASSERT_NE(book, nullptr);
    book->unlinkDynamic();
    const PropertySet* templateSet = book->findSet("__PRDLevel__")->getPropertySet("door01");
    ASSERT_NE(templateSet, nullptr);
    ASSERT_NE(templateSet->getParent(), nullptr);

    // The first object of the second row has id 0x101 in the process's first pool, and
    // the same modulo the total in a later one.
    const uint32_t base = poolIdBase();
    auto hex = [](uint32_t id) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%x", id);
        return std::string(digits);
    };
    // Must be the first TestObj of this test, since the id expected below is that of the first
    // slot of its row. The second one made gets the next id, 0x102.
    TestObj* object = make(1);
    ASSERT_EQ(object->getId(), base + 0x101u);
    object->init(templateSet);
    char text[128];
    const std::string expected =
        "id " + hex(base + 0x101) + " of type TestObj\n named door01\n template Base\n instance door01\n\n";
    // The result is the number of characters without the terminating zero.
    EXPECT_EQ(object->dumpInfo(text, sizeof text), int(expected.size()));
    EXPECT_EQ(text, expected);

    char shortText[10];
    // A buffer of 10 takes 9 characters and the terminating zero. The result is what was written,
    // not the length the full text would need.
    EXPECT_EQ(object->dumpInfo(shortText, sizeof shortText), 9);
    EXPECT_EQ(std::string(shortText), expected.substr(0, 9));

    // Without init there is no name and no template, so those lines are left out and the id line
    // is followed directly by the blank one.
    TestObj* plain = make(2);
    const std::string plainText = "id " + hex(base + 0x102) + " of type TestObj\n\n";
    EXPECT_EQ(plain->dumpInfo(text, sizeof text), int(plainText.size()));
    EXPECT_EQ(text, plainText);
    gTypedObjectPool.free(object);  // before the book its template lives in
}

TEST_F(WorldObjectTest, WorldObjectScriptType)
{
    EXPECT_STREQ(gTypeWorldObjectInterface.getName(), "WorldObject");
    EXPECT_EQ(gTypeWorldObjectInterface.getBaseType(), &gTypeNamedObjectInterface);
    EXPECT_TRUE(gTypeWorldObjectInterface.isA(&gTypeTObjectInterface));
    // Pins the numbers of the first and last of these methods, so that inserting or removing one
    // shows up here. kMethodEnd is one past the last: 0x14a + 1 = 0x14b.
    EXPECT_EQ(int(WorldObjectInterface::kSetXForm), 0x10e);
    EXPECT_EQ(int(WorldObjectInterface::kSetCollisionMesh), 0x14a);
    EXPECT_EQ(int(WorldObjectInterface::kMethodEnd), 0x14b);

    // The binding is built in this local storage, aligned for it, and not on the heap. That is why
    // the test ends with an explicit destructor call and no delete.
    alignas(16) unsigned char memory[64];
    PVariable* value = gTypeWorldObjectInterface.construct(memory);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getScriptType(), &gTypeWorldObjectInterface);
    auto* binding = dynamic_cast<WorldObjectInterface*>(value);
    ASSERT_NE(binding, nullptr);
    TestObj* object = make(1);
    binding->setObject(object);
    EXPECT_EQ(binding->getWorldObject(), object);
    // The binding does not keep the object alive and holds no raw pointer to it: after the free it
    // gives null.
    gTypedObjectPool.free(object);
    EXPECT_EQ(binding->getWorldObject(), nullptr);
    value->~PVariable();
}

} // namespace

} // namespace worldtest
