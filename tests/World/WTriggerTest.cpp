// Triggers in levels entered from real files: their events, messages and script members,
// activation by the flags, the occupant walk, the activators, and templates that do not fit.
#include "PlacedWorld.h"

#include "World/TypedObjectPool.h"
#include "World/WorldNameTable.h"
#include "WorldTestSupport.h"
#include "tests/support/LevelWriter.h"

#include <algorithm>
#include <string>
#include <vector>

namespace worldtest {
namespace {

using Set = LevelWorld::Writer::Set;
using Names = std::vector<std::string>;

// Each test writes a level with play, finds its objects by name, shapes and flags a trigger, moves
// bodies about and steps the world. Two traces are compared: the messages a RecordingTrigger
// keeps, and the script globals such as gEnter and gExit that count calls of the script members.
// In the records, 1 is init, 3 an entry, 4 an exit, 5 a poll, 6 activation and 7 deactivation.
// Occupants change only when the world is stepped, so a move shows after the next step.
class WTriggerTest : public PlacedWorld {
protected:
    // A box trigger "T" of 4 x 4 x 2 at the origin with the flags, and the bodies of the
    // level, each placed at (20, 0, 0) (outside) until a test moves it.
    RecordingTrigger* boxTrigger(uint32_t flags, const char* name = "T")
    {
        // A fatal gtest assertion needs a void function, so a missing trigger is reported here and
        // handed on as null.
        auto* t = namedAs<RecordingTrigger>(name);
        EXPECT_NE(t, nullptr) << name;
        if (!t)
            return nullptr;
        t->setPrimitive(WTrigger::kBox, Point3(4, 4, 2));
        // Cleared between shaping and flagging: what level entry recorded is dropped, but the
        // activation caused by the flags is kept, which is why many tests expect a leading 6.
        t->records.clear();
        t->setTriggerFlags(flags);
        return t;
    }
    // Moves a named body and returns it, or reports a failure and returns null if the level has no
    // such body.
    PlacedBody* body(const char* name, const Point3& at)
    {
        auto* b = namedAs<PlacedBody>(name);
        EXPECT_NE(b, nullptr) << name;
        if (b)
            b->place(at);
        return b;
    }
    static void bodies(Set& t, const std::vector<std::pair<const char*, const char*>>& classAndName)
    {
        for (const auto& [cls, name] : classAndName)
            t.addTemplate(cls, name);
    }
    // Returns the template's own set, so that a test can add activator lists or child templates to
    // it.
    static Set& triggerTemplate(Set& t, const char* cls = "TestTrigger", const char* name = "T")
    {
        return t.addTemplate(cls, name);
    }
    // The object leaves the world before its slot goes back to the pool, so the world is not left
    // holding a freed object.
    void freeObject(WorldObject* object)
    {
        world.removeObject(object);
        gTypedObjectPool.free(object);
    }

    // The box spans -2 to 2 in x and y and 0 to 2 in z, so this is its middle, and kOutside is 18
    // units past its side.
    static constexpr Point3 kInside{0.0f, 0.0f, 1.0f};
    static constexpr Point3 kOutside{20.0f, 0.0f, 0.0f};
};

TEST_F(WTriggerTest, InitOfATopLevelTriggerReportsItsDeactivationFirstAndAChildNothing)
{
    play([](Set& t) {
        Set& top = triggerTemplate(t);
        // A template added to another template's set makes a child of that object.
        top.addTemplate("~TestTrigger", "Kid");
    });
    auto* top = namedAs<RecordingTrigger>("T");
    auto* kid = namedAs<RecordingTrigger>("Kid");
    ASSERT_NE(top, nullptr);
    ASSERT_NE(kid, nullptr);
    // addObject made the disabled top-level trigger active, so its init deactivates it.
    EXPECT_EQ(top->ids(), (std::vector<int32_t>{7, 1}));
    EXPECT_EQ(kid->ownIds(), (std::vector<int32_t>{1}));
    EXPECT_EQ(kid->ids(), (std::vector<int32_t>{1, 1})) << "its parent's message is forwarded to it first";
    for (const RecordingTrigger::Record& record : top->records) {
        EXPECT_TRUE(record.fromSelf);
        EXPECT_EQ(record.object, nullptr);
    }
    // Only the top-level trigger was made active, so it alone has a deactivation to report.
    EXPECT_EQ(global("gDeact"), 1);
    // One call for each trigger, although the child recorded message 1 twice: the message
    // forwarded from its parent does not run its script member.
    EXPECT_EQ(global("gTInit"), 2);
    EXPECT_FALSE(top->hasFlags(WOF_ACTIVE));
    EXPECT_FALSE(kid->hasFlags(WOF_ACTIVE));

    // Enabled, the child joins its parent's active children, which joins the world's list.
    kid->setTriggerFlags(WTrigger::kEnabled);
    EXPECT_TRUE(kid->hasFlags(WOF_ACTIVE));
    EXPECT_EQ(top->getFirstActiveChild(), kid);
    EXPECT_EQ(kid->ownIds(), (std::vector<int32_t>{1, 6}));
    EXPECT_EQ(global("gAct"), 1);
    kid->clearTriggerFlags(WTrigger::kEnabled);
    // Disabling takes the child out of its parent's active children at once, without a step.
    EXPECT_EQ(top->getFirstActiveChild(), nullptr);
    EXPECT_EQ(kid->ownIds(), (std::vector<int32_t>{1, 6, 7}));
}

TEST_F(WTriggerTest, OnceReportsTheFirstEntryThenDeactivatesInTheSameStep)
{
    play([](Set& t) {
        triggerTemplate(t);
        bodies(t, {{"Hero", "H1"}, {"Hero", "H2"}});
    });
    body("H1", kOutside);
    body("H2", kOutside);
    // 0x13 is the 0x3 used elsewhere for entries, with 0x10 added, which turns the trigger off
    // after its first entry.
    RecordingTrigger* t = boxTrigger(0x13);
    EXPECT_EQ(t->ids(), (std::vector<int32_t>{6})) << "enabling activates";
    EXPECT_TRUE(onActiveList(t));
    step();
    // Both bodies are outside, so the step adds nothing to the activation already recorded.
    EXPECT_EQ(t->records.size(), 1u);

    body("H1", kInside);
    body("H2", Point3(1, 1, 1));
    const int deactivationsBefore = global("gDeact");
    step();
    EXPECT_EQ(t->ids(), (std::vector<int32_t>{6, 3, 7})) << "one entry, then off";
    EXPECT_EQ(global("gEnter"), 1);
    EXPECT_EQ(global("gDeact"), deactivationsBefore + 1);
    // 0x13 with 0x20, the occupied bit, added. The trigger is still enabled; the occupied bit is
    // what holds it off until it is cleared below.
    EXPECT_EQ(t->getTriggerFlags(), 0x33u);
    EXPECT_FALSE(onActiveList(t));
    // The body that was not reported is not counted either, which leaves it free to enter later.
    EXPECT_EQ(t->getInsideCount(), 1);
    step();
    EXPECT_EQ(t->records.size(), 3u) << "not processed while inactive";

    // Clearing the occupied bit alone activates the trigger again; the flags need not be set anew.
    // The occupant already listed stays listed.
    t->clearTriggerFlags(WTrigger::kOccupied);
    EXPECT_EQ(t->ids().back(), 6);
    EXPECT_EQ(global("gAct"), 2);
    EXPECT_TRUE(onActiveList(t));
    step();
    EXPECT_EQ(global("gEnter"), 2) << "the second body enters now; the first stayed";
    EXPECT_FALSE(onActiveList(t));
}

TEST_F(WTriggerTest, ReportsLeaversAndPollsEachOccupiedStep)
{
    play([](Set& t) {
        triggerTemplate(t);
        bodies(t, {{"Hero", "H1"}, {"Hero", "H2"}, {"Hero", "H3"}});
    });
    body("H1", kOutside);
    body("H2", kOutside);
    body("H3", kOutside);
    // 0xF asks for entries, exits and polls together.
    RecordingTrigger* t = boxTrigger(0xF);
    // Drops the activation record too, so that the next check sees the entries alone.
    t->records.clear();
    body("H1", kInside);
    body("H2", Point3(-1, 1, 0.5f));
    body("H3", Point3(1, -1, 0.5f));
    step();
    EXPECT_EQ(t->ids(), (std::vector<int32_t>{3, 3, 3})) << "no poll before anyone was in";
    EXPECT_EQ(t->getTriggerFlags() & WTrigger::kOccupied, WTrigger::kOccupied);
    step();
    step();
    // Two polls for the two steps that began with the trigger occupied: one for each step, not one
    // for each of the three occupants.
    EXPECT_EQ(global("gPoll"), 2);

    // Two leave in one step: both are reported, whatever order the removals leave.
    body("H1", kOutside);
    body("H3", kOutside);
    t->records.clear();
    step();
    // Exits are reported before the poll of the same step, and the poll still comes because one
    // body is left.
    EXPECT_EQ(t->ids(), (std::vector<int32_t>{4, 4, 5}));
    EXPECT_EQ(global("gExit"), 2);
    ASSERT_EQ(t->getInsideCount(), 1);
    // The remaining occupant is found at index 0 wherever it stood before, so removals leave no
    // gaps in the list.
    EXPECT_EQ(t->getInsideObject(0), named("H2"));
    Names left;
    for (const RecordingTrigger::Record& r : t->records)
        if (r.id == 4)
            left.emplace_back(r.object->getName());
    // Sorted because the order in which the two leavers are reported is not fixed.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (Names{"H1", "H3"}));

    body("H2", kOutside);
    step();
    EXPECT_EQ(global("gExit"), 3);
    // The last exit clears the occupied bit, but the trigger stays active and can be entered
    // again.
    EXPECT_EQ(t->getTriggerFlags() & WTrigger::kOccupied, 0u) << "emptied";
    EXPECT_TRUE(onActiveList(t));
}

TEST_F(WTriggerTest, SeesAtMost32ObjectsAStep)
{
    play([](Set& t) {
        triggerTemplate(t);
        for (int i = 0; i < 33; ++i)
            t.addTemplate("Crate", "C" + std::to_string(i));
    });
    // The crates run from x -1.5 to -1.5 + 0.09 x 32 = 1.38, so all 33 are within the box and only
    // the limit can keep one out.
    for (int i = 0; i < 33; ++i)
        body(("C" + std::to_string(i)).c_str(), Point3(-1.5f + 0.09f * float(i), 0, 1));
    RecordingTrigger* t = boxTrigger(0x3);
    step();
    EXPECT_EQ(t->getInsideCount(), 32);
    EXPECT_EQ(global("gEnter"), 32);
}

TEST_F(WTriggerTest, AFreedOccupantLeavesWithoutAnExit)
{
    play([](Set& t) {
        triggerTemplate(t);
        bodies(t, {{"Hero", "H1"}});
    });
    // 0x7 includes exits, so a missing exit below is due to the freed object and not to the flags.
    RecordingTrigger* t = boxTrigger(0x7);
    PlacedBody* h1 = body("H1", kInside);
    step();
    ASSERT_EQ(t->getInsideCount(), 1);
    freeObject(h1);
    // The index gives null as soon as the occupant is freed; the entry itself is gone after the
    // next step.
    EXPECT_EQ(t->getInsideObject(0), nullptr);
    step();
    EXPECT_EQ(t->getInsideCount(), 0);
    EXPECT_EQ(global("gExit"), 0);
    EXPECT_EQ(t->ids(), (std::vector<int32_t>{6, 3}));
}

TEST_F(WTriggerTest, FreedOccupantsAndReusedSlotsAreToldApartByTheirIds)
{
    play([](Set& t) {
        triggerTemplate(t);
        bodies(t, {{"Hero", "H1"}});
    });
    RecordingTrigger* t = boxTrigger(0x7);
    // Once freed, this pointer is used only to compare addresses, never to reach the object.
    PlacedBody* old = body("H1", kInside);
    step();
    ASSERT_EQ(t->getInsideCount(), 1);
    ASSERT_EQ(entered(*t), (Names{"H1"}));

    // The occupant is freed and its slot holds a new body inside the trigger.
    freeObject(old);
    std::vector<PlacedBody*> spare;
    PlacedBody* reused = nullptr;
    // Allocates until the pool hands out the old address again. The other bodies are held in spare
    // meanwhile, so that the pool cannot offer the same slots over and over, and the limit of 1000
    // ends the search if the address does not return.
    for (int i = 0; i < 1000 && !reused; ++i) {
        auto* b = allocate<PlacedBody>();
        ASSERT_NE(b, nullptr);
        if (b == old)
            reused = b;
        else
            spare.push_back(b);
    }
    for (PlacedBody* b : spare)
        gTypedObjectPool.free(b);
    ASSERT_NE(reused, nullptr) << "the slot came round again";
    // An allocated body takes part in the level only after init; it is then placed where the old
    // one stood.
    reused->init(nullptr);
    reused->place(kInside);
    step();
    EXPECT_EQ(global("gExit"), 0) << "the freed one leaves without an exit";
    // The address equals the old occupant's, so comparing pointers alone would take the new body
    // for the old one and report no entry.
    EXPECT_EQ(global("gEnter"), 2) << "the new one enters";
    EXPECT_EQ(t->records.back().id, 3);
    EXPECT_EQ(t->records.back().object, reused);
    EXPECT_EQ(t->getInsideCount(), 1);
    freeObject(reused);
    step();
    EXPECT_EQ(t->getInsideCount(), 0);
    EXPECT_EQ(global("gExit"), 0);
}

TEST_F(WTriggerTest, AnObjectFreedByAnEarlierEventOfTheStepIsSkipped)
{
    play([](Set& t) {
        triggerTemplate(t);
        bodies(t, {{"Hero", "H1"}, {"Hero", "H2"}});
    });
    RecordingTrigger* t = boxTrigger(0x7);
    PlacedBody* first = body("H1", kInside);
    PlacedBody* second = body("H2", Point3(1, 0, 1));
    bool freed = false;
    // On the first entry the hook frees the other body, whichever that is, so the test does not
    // depend on the order in which the two are met.
    t->hook = [&](const WorldMessageData& message) {
        if (message.id != 3 || freed)
            return;
        // Set before the freeing, so that a message sent during the removal could not free a
        // second body.
        freed = true;
        freeObject(message.object == first ? second : first);
    };
    step();
    // Both bodies stood inside when the step began, but the freed one is neither reported nor
    // counted.
    EXPECT_EQ(global("gEnter"), 1);
    EXPECT_EQ(t->getInsideCount(), 1);
}

TEST_F(WTriggerTest, ActivatorsChooseWhoIsSeen)
{
    struct Case {
        const char* what;
        std::vector<const char*> objects;  // "activatorObject"
        std::vector<const char*> classes;  // "activatorClass"
        Names seen;
        int classCount;
    };
    // Walk1 and Walk2 have no collision info, so they can be seen only when listed by name; Walk2
    // stands inside in each case and is never listed. In the last case only Crate names a class,
    // so the class count is 1 out of four strings.
    const Case cases[] = {
        {"nothing given: every object with collision info", {}, {}, {"Crate1", "Crate2", "Hero1", "Sub1"}, 0},
        {"objects only: exactly those, by position", {"Walk1", "Crate1", "Gone"}, {}, {"Crate1", "Walk1"}, 0},
        {"classes: a Hero subclass, not a Crate", {}, {"Hero"}, {"Hero1", "Sub1"}, 1},
        {"both: either match", {"Crate2"}, {"SubHero"}, {"Crate2", "Sub1"}, 1},
        {"unknown names and a type that is no class", {}, {"Nobody", "int", "Crate", ""}, {"Crate1", "Crate2"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        play([&](Set& t) {
            Set& trigger = triggerTemplate(t);
            // An empty list adds no member at all, so the first case really has neither list.
            if (!c.objects.empty()) {
                Set& objects = trigger.addSet("activatorObject");
                for (const char* name : c.objects)
                    objects.addString("o", name);
            }
            if (!c.classes.empty()) {
                Set& classes = trigger.addSet("activatorClass");
                for (const char* name : c.classes)
                    classes.addString("c", name);
            }
            testsupport::tagProperties(trigger);
            bodies(t, {{"Hero", "Hero1"}, {"SubHero", "Sub1"}, {"Crate", "Crate1"}, {"Crate", "Crate2"},
                       {"Mover", "Walk1"}, {"Mover", "Walk2"}});
        });
        RecordingTrigger* t = boxTrigger(0x3);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getActivatorClassCount(), c.classCount);
        // The six objects stand at x -1, -0.5, 0, 0.5, 1 and 1.5, all inside the box, so the
        // activators alone decide who is seen.
        float x = -1.5f;
        for (const char* name : {"Hero1", "Sub1", "Crate1", "Crate2"})
            body(name, Point3(x += 0.5f, 0, 1));
        // The Walk objects are placed through their transform, since body() looks for a
        // PlacedBody.
        for (const char* name : {"Walk1", "Walk2"}) {
            XForm3 at;
            at.setIdentity();
            at.row[3].set(x += 0.5f, 0, 1);
            namedAs<WorldObject>(name)->setTransform(at);
        }
        step();
        Names seen = entered(*t);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, c.seen);
        package.stopPlay();
        package.leaveWorld();
        // The next turn calls play again, so the level has been left and the bundle is begun
        // afresh, with its PropertyBook type added once more.
        rom.reset();
        bundle = testsupport::BundleWriter{};
        bundle.addType("PropertyBook", 260);
    }
}

TEST_F(WTriggerTest, ObjectsListedTwiceAreSeenOnce)
{
    play([](Set& t) {
        Set& trigger = triggerTemplate(t);
        // Two elements under different keys name the same object, so it is met twice in one walk
        // of the list.
        trigger.addSet("activatorObject").addString("a", "Walk1").addString("b", "Walk1");
        testsupport::tagProperties(trigger);
        bodies(t, {{"Mover", "Walk1"}});
    });
    RecordingTrigger* t = boxTrigger(0x3);
    XForm3 at;
    at.setIdentity();
    at.row[3] = kInside;
    namedAs<WorldObject>("Walk1")->setTransform(at);
    step();
    EXPECT_EQ(entered(*t), (Names{"Walk1"}));
    EXPECT_EQ(t->getInsideCount(), 1);
}

TEST_F(WTriggerTest, WithoutAReferenceTypeTheMemberIsNotCalled)
{
    play([](Set& t) {
        triggerTemplate(t);
        bodies(t, {{"Hero", "H1"}});
    });
    // Flagged while the class info still exists, so the activation is ordinary and only the entry
    // meets the missing type.
    RecordingTrigger* t = boxTrigger(0x3);
    // The class info gone, no "WorldObject-ref" value can be made for the argument.
    script.freeLevelData();
    ASSERT_EQ(script.worldObjectRefType(), nullptr);
    body("H1", kInside);
    step();
    EXPECT_EQ(t->ids(), (std::vector<int32_t>{6, 3})) << "the message still goes";
    EXPECT_EQ(global("gEnter"), 0);
}

TEST_F(WTriggerTest, AHeroCrossingTheBoxEntersAndLeavesOnceAndTheCrateIsNeverSeen)
{
    play([](Set& t) {
        Set& trigger = triggerTemplate(t, "TestTrigger", "Gate");
        trigger.addSet("activatorClass").addString("c", "Hero");
        testsupport::tagProperties(trigger);
        bodies(t, {{"Hero", "Runner"}, {"Crate", "Box"}});
    });
    RecordingTrigger* gate = boxTrigger(0x7, "Gate");
    ASSERT_NE(gate, nullptr);
    // The crate stands in the box for the whole run, so any failure to filter by class would show
    // in the records.
    body("Box", Point3(0, 0, 0.5f));
    PlacedBody* runner = body("Runner", Point3(-5, 0, 1));
    // 21 steps carry the runner from x -5 to 5 by 0.5, so it is inside for many of them and must
    // still be reported just once each way.
    for (int i = 0; i <= 20; ++i) {
        runner->place(Point3(-5.0f + 0.5f * float(i), 0, 1));
        step();
    }
    EXPECT_EQ(global("gEnter"), 1);
    EXPECT_EQ(global("gExit"), 1);
    for (const RecordingTrigger::Record& r : gate->records)
        EXPECT_NE(r.object, named("Box"));
    EXPECT_EQ(entered(*gate), (Names{"Runner"}));
}

TEST_F(WTriggerTest, MalformedActivatorMembersAreIgnored)
{
    // Three kinds of bad data: lists of ints, plain values where lists belong, and lists that mix
    // ints, a float and a nested set.
    play([](Set& t) {
        Set& odd = triggerTemplate(t, "OddTrigger", "Odd");
        odd.addSet("activatorObject").addInt("a", 1).addInt("b", 2);
        odd.addSet("activatorClass").addInt("a", 3);
        testsupport::tagProperties(odd);
        Set& flat = triggerTemplate(t, "FlatTrigger", "Flat");
        flat.addInt("activatorObject", 4).addString("activatorClass", "Hero");
        testsupport::tagProperties(flat);
        Set& wrong = triggerTemplate(t, "TestTrigger", "Wrong");
        wrong.addSet("activatorObject").addInt("a", 1).addSet("nested");
        wrong.addSet("activatorClass").addInt("a", 3).addFloat("b", 1.0f);
        testsupport::tagProperties(wrong);
        bodies(t, {{"Hero", "H1"}});
    });
    body("H1", kInside);
    for (const char* name : {"Odd", "Flat", "Wrong"}) {
        SCOPED_TRACE(name);
        auto* t = namedAs<WTrigger>(name);
        ASSERT_NE(t, nullptr);
        // This holds for Flat too, although its plain string names a real class: a value outside a
        // list is not read.
        EXPECT_EQ(t->getActivatorClassCount(), 0);
        t->setPrimitive(WTrigger::kBox, Point3(4, 4, 2));
        t->setTriggerFlags(0x7);
    }
    step();
    // Listed elements that name no object are skipped: those triggers see nobody. A member
    // that is no array lists nothing, and every object is seen.
    EXPECT_EQ(namedAs<WTrigger>("Odd")->getInsideCount(), 0);
    EXPECT_EQ(namedAs<WTrigger>("Wrong")->getInsideCount(), 0);
    EXPECT_EQ(namedAs<WTrigger>("Flat")->getInsideCount(), 1);
    // Steps again with Flat already occupied, so the bad members also pass through a step that has
    // an occupant to keep.
    step();
}

} // namespace
} // namespace worldtest
