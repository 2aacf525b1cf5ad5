// What every collideable shares: how often a target may be hit, activation with its mirror
// state, the active AIs' event, and callbacks that change the collideables or the targets
// under the walk.
#include "character/ChAIBase.h"
#include "character/ChAnimController.h"
#include "character/ChCollideableSphereSet.h"
#include "character/ChComponent.h"
#include "character/ChTrackInst.h"
#include "character/CharacterBase.h"
#include "World/TypedObjectPool.h"
#include "tests/character/CollideableWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace collideabletest;

namespace {

// A character that keeps its collideables' activation from the active AIs.
class Unannounced : public CharacterBase {
public:
    Unannounced() { setAIEventMask(~0x2u); }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass Unannounced::sClass(int32_t(sizeof(Unannounced)), &constructTypedObject<Unannounced>,
                                     "TestUnannounced", "CharacterBase");

class ListeningAI : public ChAIBase {
public:
    void onEvent(const ChAIEvent& event) override { events.push_back(event); }
    std::vector<ChAIEvent> events;
};

class ChCollideableTest : public CollideableWorld {
protected:
    // The attacker at the origin and the target half a unit away, both with one sphere of
    // radius 0.5 at height 1; the attacker's sphere set "Hit" (and "Second", "Third" when
    // asked) over its sphere with the class "Counter".
    void makePair(const std::function<void(Set&)>& fill, int collideables = 1,
                  const TypedObjectClass* attackerType = nullptr)
    {
        const std::string name = "HitSet" + std::to_string(sets_++);
        Set& set = book.addSet(name);
        set.addString("ScriptObjType", "Counter");
        set.addInt("Mask", 1);
        addIndices(set.addSet("SphereSet"), {0});
        fill(set);
        W a;
        addSphere(a, 0, 0, 1, 0.5f);
        const char* names[] = {"Hit", "Second", "Third"};
        for (int i = 0; i < collideables; ++i)
            a.addComponent({names[i], "ChCollideableSphereSet", name});
        attacker = build(a, Point3(), attackerType);
        W t;
        addSphere(t, 0, 0, 1, 0.5f);
        target = build(t, Point3(0.5f, 0, 0));
        ASSERT_NE(attacker, nullptr);
        ASSERT_NE(target, nullptr);
        hit = static_cast<ChCollideable*>(attacker->findComponent("Hit"));
        ASSERT_NE(hit, nullptr);
    }
    // The frames, from 1, on which "onHitChar" ran.
    std::vector<int> hitFrames(int frames)
    {
        std::vector<int> seen;
        for (int frame = 1; frame <= frames; ++frame) {
            const int before = global("gHitChar");
            step();
            if (global("gHitChar") != before)
                seen.push_back(frame);
        }
        return seen;
    }
    void release()
    {
        gTypedObjectPool.free(attacker);
        gTypedObjectPool.free(target);
        setGlobal("gHitChar", 0);
    }

    CharacterBase* attacker = nullptr;
    CharacterBase* target = nullptr;
    ChCollideable* hit = nullptr;

private:
    int sets_ = 0;
};

} // namespace

TEST_F(ChCollideableTest, HowOftenOneTouchingCharacterIsHit)
{
    struct Case {
        const char* what;
        bool limits;  // "MaxCharHit" and "HitCharTTL" given
        int maxHit;
        float ttl;
        int result;
        float rate;
        int frames;
        std::vector<int> expected;
        size_t listed;  // hit list entries at the end
    };
    const Case cases[] = {
        {"absent: never", false, 0, 0, 1, 60, 5, {}, 0},
        {"no limit, no time: every frame", true, -1, 0, 1, 60, 5, {1, 2, 3, 4, 5}, 0},
        {"half a second at 60 Hz", true, -1, 0.5f, 1, 60, 40, {1, 31}, 1},
        {"half a second at 50 Hz", true, -1, 0.5f, 1, 50, 30, {1, 26}, 1},
        // 0.1 aged by five 0.02 steps is 0 in float32: it leaves then (as written it stayed).
        {"a tenth at 50 Hz", true, -1, 0.1f, 1, 50, 12, {1, 6, 11}, 1},
        {"one, kept: once", true, 1, 0, 1, 60, 5, {1}, 1},
        {"one, not counted: every frame", true, 1, 0, 0, 60, 5, {1, 2, 3, 4, 5}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.setRate(c.rate);
        setGlobal("gResult", c.result);
        makePair([&](Set& set) {
            if (c.limits) {
                set.addInt("MaxCharHit", c.maxHit);
                set.addFloat("HitCharTTL", c.ttl);
            }
        });
        hit->activate();
        EXPECT_EQ(hitFrames(c.frames), c.expected);
        EXPECT_EQ(hit->getHitChars().size(), c.listed);
        if (c.maxHit == 1 && c.result == 1) {
            // Until the next enable.
            hit->deactivate();
            hit->activate();
            EXPECT_TRUE(hit->getHitChars().empty());
            EXPECT_EQ(hitFrames(2), (std::vector<int>{1}));
        }
        release();
    }
}

TEST_F(ChCollideableTest, ActivationFollowsTheCommandOwnersMirrorState)
{
    setGlobal("gResult", 1);
    makePair([](Set& set) {
        set.addInt("MaxCharHit", 1);
        addIndices(set.addSet("MirrorSphereSet"), {0});
    });
    auto* set = static_cast<ChCollideableSphereSet*>(hit);
    hit->activate();
    step();
    ASSERT_EQ(hit->getHitChars().size(), 1u);
    // The same state again: nothing.
    hit->activate();
    EXPECT_EQ(global("gActivate"), 1);
    EXPECT_EQ(hit->getHitChars().size(), 1u);
    // A mirrored command owner: restarted without "onDeactivate", on the mirror list.
    ChTrackInst track;
    track.setMirror(1.0f, 0.0f);
    ASSERT_TRUE(track.isMirrored());
    {
        ChCommandOwnerScope owner(attacker->getAnimController(), &track);
        hit->activate();
    }
    EXPECT_TRUE(hit->isEnabled());
    EXPECT_TRUE(hit->isMirrored());
    EXPECT_EQ(global("gActivate"), 2);
    EXPECT_EQ(global("gDeactivate"), 0);
    EXPECT_TRUE(hit->getHitChars().empty());
    EXPECT_EQ(attacker->getFirstCollideable(), hit);
    EXPECT_EQ(hit->nextCollideable, nullptr);
    (void)set;
}

TEST_F(ChCollideableTest, MirroredWithAnEmptyMirrorListUsesTheNormalList)
{
    makePair([](Set& set) { addIndices(set.addSet("MirrorSphereSet"), {7}); });  // 7: no such sphere
    auto* set = static_cast<ChCollideableSphereSet*>(hit);
    ChTrackInst track;
    track.setMirror(1.0f, 0.0f);
    ChCommandOwnerScope owner(attacker->getAnimController(), &track);
    hit->activate();
    EXPECT_TRUE(hit->isMirrored());
    EXPECT_EQ(set->getCurrentList(), (std::vector<int32_t>{0}));
}

TEST_F(ChCollideableTest, TheActiveAIsHearEnableAndDisableUnderMaskBitOne)
{
    ListeningAI ai;
    ChActiveAIList::add(&ai);
    makePair([](Set&) {});
    hit->activate();
    hit->deactivate();
    ASSERT_EQ(ai.events.size(), 2u);
    for (const ChAIEvent& e : ai.events) {
        EXPECT_EQ(e.kind, ChAIEvent::kCollideableEnabled);
        EXPECT_EQ(e.character, attacker);
        EXPECT_EQ(e.subject, hit);
    }
    release();
    ai.events.clear();
    makePair([](Set&) {}, 1, &Unannounced::sClass);
    hit->activate();
    hit->deactivate();
    EXPECT_TRUE(ai.events.empty());
    EXPECT_EQ(global("gActivate"), 2);
    EXPECT_EQ(global("gDeactivate"), 2);
    ChActiveAIList::remove(&ai);
}

TEST_F(ChCollideableTest, CallbacksChangingTheCollideablesOrTheTargetUnderTheWalk)
{
    setGlobal("gResult", 1);
    makePair([](Set& set) { set.addInt("MaxCharHit", -1); }, 3);
    auto* second = static_cast<ChCollideable*>(attacker->findComponent("Second"));
    auto* third = static_cast<ChCollideable*>(attacker->findComponent("Third"));
    // The first's hit disables the second, the collideable after it on the list.
    hit->activate();
    second->activate();
    gOnHit = [&] { second->deactivate(); };
    step();
    EXPECT_EQ(global("gHitChar"), 1);
    EXPECT_FALSE(second->isEnabled());
    // A callback disabling its own collideable ends its frame and the walk goes on.
    setGlobal("gHitChar", 0);
    second->activate();
    third->activate();
    gOnHit = nullptr;
    gOnProcess = [&] {
        if (hit->isEnabled()) {
            hit->deactivate();
            return;
        }
    };
    step();
    EXPECT_FALSE(hit->isEnabled());
    EXPECT_EQ(global("gHitChar"), 2);  // the second and the third
    // One enabled by a callback runs in its turn; one enabled twice in a step runs once.
    setGlobal("gHitChar", 0);
    gOnProcess = nullptr;
    gOnHit = [&] {
        if (!hit->isEnabled())
            hit->activate();
    };
    step();
    EXPECT_EQ(global("gHitChar"), 3);
    // A target freed inside a callback is skipped by the rest.
    gOnHit = [&] {
        if (target) {
            gTypedObjectPool.free(target);
            target = nullptr;
        }
    };
    setGlobal("gHitChar", 0);
    step();
    EXPECT_EQ(global("gHitChar"), 1);
    gOnHit = nullptr;
    gTypedObjectPool.free(attacker);
}
