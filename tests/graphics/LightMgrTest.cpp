// Light states and the brute-force manager: which lights a state selects and in which
// slots, when it selects again, the lights' queueing through edits and releases, light
// sets read from property books, and the device's light fields kept honest.
#include "graphics/LightMgr.h"
#include "graphics/dx9/DX9Device.h"
#include "tests/graphics/LightTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <iterator>
#include <functional>
#include <vector>

using lighttest::Book;
using lighttest::directionalLight;
using lighttest::pointLight;
using lighttest::PropertyBookWriter;

namespace {

// Checks how light states choose lights from a manager, on a fixture that makes a fresh manager
// for each test. The usual path is to create lights, which land in the pending list, call update()
// to make them active, make a state at a point, refresh it and read its four slots. Slot 0 is for
// a directional light or the black one, and slots 1 to 3 hold the best of the rest. A light
// changed later must pass through update() again before a state sees the change. The global device
// is shared by all the tests, so its light fields are reset after each.
class LightMgrTest : public testing::Test {
protected:
    // Runs while mgr still exists. The device outlives the fixture, so a state pointer left in it
    // would dangle once the manager is destroyed and could reach the next test.
    void TearDown() override
    {
        gDX9Device.setCurrentLightState(nullptr);
        gDX9Device.setLastUploadedLights(nullptr);
    }

    // The light stays the manager's: tests end it with release(), reset() or clear(), not with
    // delete. Groups left at 0 mean every group, since the manager stores 0 as all bits set.
    ManagedLight* add(const LightDesc& d, uint32_t flags = 0, uint32_t groups = 0, uint32_t exclusions = 0,
                      const Color& ambient = Color())
    {
        return mgr.createLight(&d, ambient, flags, groups, exclusions);
    }
    // Makes a new state on each call, at the head of the manager's list. The defaults include all
    // groups and exclude none, so only distance limits what the state reaches.
    LightState* stateAt(const Point3& p, float radius = 1.0f, uint32_t include = 0xFFFFFFFFu, uint32_t exclude = 0)
    {
        return mgr.createLightState(0, include, exclude, &p, radius);
    }
    // The lights of the state's slots after a refresh.
    static std::vector<const ManagedLight*> slots(LightState& s)
    {
        // The slots change only when a refresh selects, so reading them without this call would
        // show an older selection or none.
        s.refresh();
        return {s.lights[0], s.lights[1], s.lights[2], s.lights[3]};
    }

    BruteForceLightMgr mgr;
    // What slot 0 holds when no directional light reaches the state. It is one shared instance, so
    // comparing addresses is enough.
    const ManagedLight* black = &BlackDirLight::instance();
};

TEST_F(LightMgrTest, SlotZeroHoldsTheBrighterDirectionalLightOnly)
{
    ManagedLight* dim = add(directionalLight(Point3(0, 0, -1), 0.4f));
    ManagedLight* bright = add(directionalLight(Point3(1, 0, -1), 0.9f));
    ManagedLight* p1 = add(pointLight(Point3(1, 0, 0), 0.5f));
    ManagedLight* p2 = add(pointLight(Point3(2, 0, 0), 0.5f));
    ManagedLight* p3 = add(pointLight(Point3(3, 0, 0), 0.5f));
    mgr.update();
    LightState* s = stateAt(Point3(0, 0, 0));
    const std::vector<const ManagedLight*> got = slots(*s);
    EXPECT_EQ(got[0], bright);
    // The other directional light ranks with the point lights: it scores 0.4 against 0.5,
    // so it falls off; ties among the point lights go by creation.
    EXPECT_EQ(got[1], p1);
    EXPECT_EQ(got[2], p2);
    EXPECT_EQ(got[3], p3);
    // The score of this grey directional light is its diffuse level, with no bonus added.
    EXPECT_FLOAT_EQ(s->scores[0], 0.9f);

    // Dimmer point lights leave room for it in slot 1, never slot 0's.
    for (ManagedLight* p : {p1, p2, p3})
        p->edit().diffuse = Color(0.1f, 0.1f, 0.1f, 1.0f), p->commit();
    // The commits only queue the three lights. The update makes them active again and moves the
    // frame counter on, which is what makes the refresh below select anew.
    mgr.update();
    const std::vector<const ManagedLight*> again = slots(*s);
    EXPECT_EQ(again[0], bright);
    EXPECT_EQ(again[1], dim);
    // The directional light now ranks first among the rest: 0.4 against three times 0.1.
    EXPECT_FLOAT_EQ(s->scores[1], 0.4f);
}

// Runs all 120 creation orders of five lights. The 0.9 directional light must take slot 0, the
// point lights 0.7, 0.6 and 0.5 follow in slots 1 to 3, and the 0.2 directional light drops out.
TEST_F(LightMgrTest, TheSelectionDoesNotDependOnTheOrderLightsAreMet)
{
    // A dim directional light first in slot 0 and then displaced by a brighter one ranks
    // again among the point lights: it never pushes a brighter point light out.
    const LightDesc descs[] = {
        directionalLight(Point3(0, 0, -1), 0.2f), directionalLight(Point3(0, 1, -1), 0.9f),
        pointLight(Point3(1, 0, 0), 0.5f), pointLight(Point3(2, 0, 0), 0.6f), pointLight(Point3(3, 0, 0), 0.7f),
    };
    // Must start sorted: next_permutation returns false when it wraps round to the sorted order,
    // so any other start would leave orders untried.
    int order[] = {0, 1, 2, 3, 4};
    do {
        // Removes the lights and the state of the previous order, so pointers kept from an earlier
        // round are no longer valid here.
        mgr.clear();
        ManagedLight* made[5] = {};
        for (int i : order)
            made[i] = add(descs[i]);
        mgr.update();
        LightState* s = stateAt(Point3(0, 0, 0));
        const std::vector<const ManagedLight*> got = slots(*s);
        // made is indexed by description and not by creation, so the same expectations hold for
        // each order. The farthest point light, at distance 3, still comes first because it is the
        // brightest.
        EXPECT_EQ(got[0], made[1]);
        EXPECT_EQ(got[1], made[4]);
        EXPECT_EQ(got[2], made[3]);
        EXPECT_EQ(got[3], made[2]);
    } while (std::next_permutation(std::begin(order), std::end(order)));
}

TEST_F(LightMgrTest, AShadowCastingDirectionalLightWinsSlotZero)
{
    add(directionalLight(Point3(0, 0, -1), 0.9f));
    ManagedLight* caster = add(directionalLight(Point3(0, 1, -1), 0.2f), ManagedLight::kShadowCaster);
    mgr.update();
    LightState* s = stateAt(Point3(0, 0, 0));
    EXPECT_EQ(slots(*s)[0], caster);
    // The shadow bonus is 10: 0.2 + 10 = 10.2, which beats the plain 0.9.
    EXPECT_FLOAT_EQ(s->scores[0], 10.2f);
    // The bonus is for directional lights only.
    caster->setShadowCaster(false);
    ManagedLight* point = add(pointLight(Point3(0, 0, 1), 0.3f), ManagedLight::kShadowCaster);
    mgr.update();
    const std::vector<const ManagedLight*> got = slots(*s);
    // Without its flag the directional light is back to 0.2 and loses slot 0 to the 0.9 one. The
    // flagged point light takes slot 1 with a bare 0.3; with the bonus it would have scored 10.3.
    EXPECT_NE(got[0], caster);
    EXPECT_EQ(got[1], point);
    EXPECT_FLOAT_EQ(s->scores[1], 0.3f);
}

TEST_F(LightMgrTest, TiesGoByColourThenAmbientThenCreation)
{
    // Each row describes two lights created in the order first, second. secondFirst says that the
    // later light must win slot 1, so its colours have to outweigh the earlier creation.
    struct Case {
        const char* what;
        Color firstDiffuse, secondDiffuse;
        Color firstAmbient, secondAmbient;
        bool secondFirst;
    } cases[] = {
        {"red decides", Color(0.5f, 0.1f, 0, 1), Color(0.6f, 0.0f, 0, 1), {}, {}, true},
        {"then green", Color(0.6f, 0.1f, 0, 1), Color(0.6f, 0.2f, 0, 1), {}, {}, true},
        {"then blue", Color(0.6f, 0.2f, 0.3f, 1), Color(0.6f, 0.2f, 0.1f, 1), {}, {}, false},
        {"then the largest ambient component", Color(0.6f, 0, 0, 1), Color(0.6f, 0, 0, 1),
         Color(0.1f, 0.3f, 0, 1), Color(0, 0, 0.4f, 1), true},
        {"ambient alpha does not count", Color(0.6f, 0, 0, 1), Color(0.6f, 0, 0, 1),
         Color(0.1f, 0, 0, 1), Color(0, 0, 0, 5), false},
        {"then the earlier light", Color(0.6f, 0, 0, 1), Color(0.6f, 0, 0, 1), {}, {}, false},
    };
    // In the largest-component row the first light has more red, 0.1 against 0, but the maxima are
    // 0.3 and 0.4, so the second wins. In the alpha row the second has alpha 5 but no colour, so
    // the first wins with 0.1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mgr.clear();
        // The lights stand at equal distances on either side of the state, so position cannot
        // decide between them. The grey of 0 is only a filler, as both diffuse colours are
        // replaced below.
        LightDesc a = pointLight(Point3(1, 0, 0), 0), b = pointLight(Point3(-1, 0, 0), 0);
        a.diffuse = c.firstDiffuse;
        b.diffuse = c.secondDiffuse;
        ManagedLight* first = add(a, 0, 0, 0, c.firstAmbient);
        ManagedLight* second = add(b, 0, 0, 0, c.secondAmbient);
        mgr.update();
        LightState* s = stateAt(Point3(0, 0, 0));
        EXPECT_EQ(slots(*s)[1], c.secondFirst ? second : first);
        // The same order however the active list was shuffled by later edits.
        first->commit();
        // A commit queues the light even when nothing was edited, and the update links it into the
        // active list again. The ranking must come from the lights themselves and not from their
        // place in that list.
        mgr.update();
        EXPECT_EQ(slots(*s)[1], c.secondFirst ? second : first);
        second->commit();
        mgr.update();
        EXPECT_EQ(slots(*s)[1], c.secondFirst ? second : first);
    }
}

// Six lights compete for three slots, all at the same point. The levels 0.9, 0.8 and 0.7 stay, at
// indices 1, 5 and 3, and 0.5, 0.3 and 0.1 are dropped.
TEST_F(LightMgrTest, MoreLightsThanSlotsKeepTheBrightest)
{
    std::vector<ManagedLight*> lights;
    for (float grey : {0.3f, 0.9f, 0.1f, 0.7f, 0.5f, 0.8f})
        lights.push_back(add(pointLight(Point3(0, 1, 0), grey)));
    mgr.update();
    LightState* s = stateAt(Point3(0, 0, 0));
    const std::vector<const ManagedLight*> got = slots(*s);
    // No directional light: slot 0 is the black one, with its ambient of nothing.
    EXPECT_EQ(got[0], black);
    EXPECT_EQ(got[1], lights[1]);
    EXPECT_EQ(got[2], lights[5]);
    EXPECT_EQ(got[3], lights[3]);
    EXPECT_FLOAT_EQ(s->scores[3], 0.7f);
    EXPECT_EQ(s->ambient.r, 0.0f);
    EXPECT_EQ(s->ambient.a, 0.0f);
}

TEST_F(LightMgrTest, TheStateTakesSlotZerosAmbient)
{
    add(directionalLight(Point3(0, 0, -1), 0.5f), 0, 0, 0, Color(0.1f, 0.2f, 0.3f, 1.0f));
    mgr.update();
    LightState* s = stateAt(Point3(0, 0, 0));
    s->refresh();
    // The ambient arrives unscaled by the light's 0.5 diffuse level, and its alpha comes along.
    EXPECT_EQ(s->ambient.g, 0.2f);
    EXPECT_EQ(s->ambient.a, 1.0f);
}

TEST_F(LightMgrTest, LightsReachOnlyWithinTheirBoundsAndGroups)
{
    // Range 10 around the origin, member of group 0x2, kept away from states that exclude 0x10.
    ManagedLight* near = add(pointLight(Point3(0, 0, 0), 1.0f, 10.0f), 0, 0x2, 0x10);
    mgr.update();
    // The state's radius counts towards the reach: at distance 12 a radius of 1 still leaves 11,
    // beyond the range of 10, while 2.5 leaves 9.5. For the masks one shared bit is enough:
    // include 0x3 meets group 0x2, and exclude 0x10 rejects the light even though the groups
    // match.
    struct Case {
        const char* what;
        Point3 at;
        float radius;
        uint32_t include, exclude;
        bool reached;
    } cases[] = {
        {"inside", Point3(5, 0, 0), 1.0f, 0x2, 0, true},
        {"outside", Point3(12, 0, 0), 1.0f, 0x2, 0, false},
        {"outside, radius reaches in", Point3(12, 0, 0), 2.5f, 0x2, 0, true},
        {"no shared group", Point3(5, 0, 0), 1.0f, 0x1, 0, false},
        {"excluded", Point3(5, 0, 0), 1.0f, 0x3, 0x10, false},
        {"exclusion on another bit", Point3(5, 0, 0), 1.0f, 0x3, 0x20, true},
        {"radius -1 reaches everything", Point3(1e9f, 0, 0), -1.0f, 0x2, 0, true},
    };
    for (const Case& c : cases) {
        LightState* s = stateAt(c.at, c.radius, c.include, c.exclude);
        // As the only light, and a point light, near can appear in slot 1 and nowhere else.
        EXPECT_EQ(slots(*s)[1] == near, c.reached) << c.what;
    }
    // The last case's state is at the head of the list. Its radius of -1 was stored as 1e10,
    // enough to span the distance of 1e9.
    EXPECT_EQ(mgr.lightStates().first->radius, 1e10f);

    // Groups 0 light every group.
    near->setMasks(0, 0);
    // Only the group mask turns 0 into all bits. The exclusion mask stays empty, which is why the
    // state below, excluding 0x10, still gets the light.
    EXPECT_EQ(near->lightGroups, 0xFFFFFFFFu);
    mgr.update();
    LightState* any = stateAt(Point3(5, 0, 0), 1.0f, 0x80000000u, 0x10);
    EXPECT_EQ(slots(*any)[1], near);
}

// A state remembers in its stamp the frame counter of its last selection and selects again when
// the two differ. Its setters compare the new value with the stored one, so setting the same value
// costs nothing.
TEST_F(LightMgrTest, AStateSelectsAgainOnlyAfterAChange)
{
    ManagedLight* light = add(pointLight(Point3(0, 0, 0), 1.0f, 10.0f));
    mgr.update();
    LightState* s = stateAt(Point3(5, 0, 0));
    s->refresh();
    ASSERT_EQ(s->lights[1], light);
    const uint32_t stamp = s->stamp;
    EXPECT_EQ(stamp, mgr.frameCounter());

    // A mark in the slots shows whether a refresh selects again.
    auto selectedAgain = [&](auto&& change) {
        // Brings the state up to date first, so that only the effect of change() is measured.
        s->refresh();
        // With one light in the manager a selection leaves slot 2 null. If the mark survives, the
        // refresh did not select.
        s->lights[2] = light;
        change();
        s->refresh();
        return s->lights[2] == nullptr;
    };
    EXPECT_FALSE(selectedAgain([] {}));  // a second refresh in the frame
    EXPECT_FALSE(selectedAgain([&] { s->setPosition(Point3(5, 0, 0)); }));
    EXPECT_FALSE(selectedAgain([&] { s->setRadius(1.0f); }));
    EXPECT_FALSE(selectedAgain([&] { s->setLightMasks(0xFFFFFFFFu, 0); }));
    EXPECT_TRUE(selectedAgain([&] { s->setPosition(Point3(5, 0, 0.5f)); }));
    EXPECT_TRUE(selectedAgain([&] { s->setRadius(2.0f); }));
    // Only the exclude mask differs here, and in the next call only the include mask, so each half
    // of the comparison is tried by itself.
    EXPECT_TRUE(selectedAgain([&] { s->setLightMasks(0xFFFFFFFFu, 4); }));
    EXPECT_TRUE(selectedAgain([&] { s->setLightMasks(1, 4); }));
    // An update counts as a change even with nothing queued, because it moves the frame counter
    // on.
    EXPECT_TRUE(selectedAgain([&] { mgr.update(); }));
    // Without a change in the manager, a change of a light waits for the update.
    EXPECT_FALSE(selectedAgain([&] { light->setAmbient(Color(1, 0, 0, 1)); }));
}

// Follows one light through its life: pending, active, edited, committed, changed by setters,
// released and deleted. kQueued is set while the light is in the pending list.
TEST_F(LightMgrTest, CreationAndEditsQueueLights)
{
    EXPECT_FALSE(mgr.hasPendingChanges());
    EXPECT_FALSE(mgr.hasLiveLights());
    ManagedLight* light = add(pointLight(Point3(0, 0, 0), 1.0f));
    EXPECT_TRUE(light->flags & ManagedLight::kQueued);
    EXPECT_EQ(mgr.pendingLights().first, light);
    EXPECT_TRUE(mgr.hasPendingChanges());
    // A light counts as live while it is still pending, before any update.
    EXPECT_TRUE(mgr.hasLiveLights());
    mgr.update();
    EXPECT_FALSE(light->flags & ManagedLight::kQueued);
    EXPECT_EQ(mgr.activeLights().first, light);
    EXPECT_FALSE(mgr.hasPendingChanges());
    EXPECT_TRUE(mgr.hasLiveLights());

    // Being edited is a pending change until committed and updated.
    light->edit().diffuse.r = 0.5f;
    EXPECT_TRUE(light->flags & ManagedLight::kEdited);
    // edit() sets a flag but does not queue the light, so hasPendingChanges() has to be true even
    // with an empty pending list.
    EXPECT_TRUE(mgr.pendingLights().isEmpty());
    EXPECT_TRUE(mgr.hasPendingChanges());
    light->commit();
    EXPECT_FALSE(light->flags & ManagedLight::kEdited);
    EXPECT_EQ(mgr.pendingLights().first, light);
    // The commit moved the light from one list to the other; it is never in both.
    EXPECT_TRUE(mgr.activeLights().isEmpty());
    mgr.update();
    EXPECT_FALSE(mgr.hasPendingChanges());

    // These setters queue the light themselves, with no edit() or commit() around them.
    struct Change {
        const char* what;
        void (*apply)(ManagedLight&);
    } changes[] = {
        {"masks", [](ManagedLight& l) { l.setMasks(1, 2); }},
        {"ambient", [](ManagedLight& l) { l.setAmbient(Color(0, 1, 0, 1)); }},
        {"shadow", [](ManagedLight& l) { l.setShadowCaster(true); }},
    };
    for (const Change& c : changes) {
        c.apply(*light);
        EXPECT_TRUE(mgr.hasPendingChanges()) << c.what;
        c.apply(*light);  // queued once only
        EXPECT_EQ(mgr.pendingLights().first, light);
        // A null next shows a list of one. Linking the light a second time would corrupt the list.
        EXPECT_EQ(light->next, nullptr) << c.what;
        mgr.update();
        EXPECT_FALSE(mgr.hasPendingChanges()) << c.what;
    }
    EXPECT_TRUE(light->isShadowCaster());

    // Released: pending and dead, no longer live; the update deletes it.
    light->release();
    EXPECT_TRUE(mgr.hasPendingChanges());
    EXPECT_FALSE(mgr.hasLiveLights());
    // From here on the light pointer is invalid and must not be used.
    mgr.update();
    EXPECT_TRUE(mgr.activeLights().isEmpty());
    EXPECT_TRUE(mgr.pendingLights().isEmpty());
}

TEST_F(LightMgrTest, CreationFlagsAndTheLightWithoutADescription)
{
    // Passes flags that a caller may set together with ones that belong to the manager.
    const uint32_t all = 0x7 | ManagedLight::kBig | ManagedLight::kShadowCaster | ManagedLight::kEdited
                       | ManagedLight::kQueued | ManagedLight::kDead;
    ManagedLight* light = mgr.createLight(nullptr, Color(), all, 0, 0);
    // The low three bits and the shadow flag are kept, while kBig, kEdited and kDead are dropped.
    // kQueued is here because creation queues the light, whatever the caller passed.
    EXPECT_EQ(light->flags, 0x7u | ManagedLight::kShadowCaster | ManagedLight::kQueued);
    EXPECT_EQ(light->lightGroups, 0xFFFFFFFFu);
    EXPECT_EQ(light->desc.type, LightDesc::kNone);
    EXPECT_EQ(light->desc.A0, 1.0f);
    EXPECT_EQ(light->desc.diffuse.a, 1.0f);
    EXPECT_TRUE(mgr.hasLiveLights());
    mgr.update();
    // The unbounded radius rules out distance, so the empty slot below is due to the light having
    // no type.
    LightState* s = stateAt(Point3(0, 0, 0), -1.0f);
    EXPECT_EQ(slots(*s)[1], nullptr);  // reaches nothing

    // Assigning through edit() replaces the whole description. The light can reach states after
    // the commit and the update, and the same state then finds it.
    light->edit() = pointLight(Point3(0, 0, 0), 1.0f);
    light->commit();
    mgr.update();
    EXPECT_EQ(slots(*s)[1], light);
}

// The device remembers which state is current and which was uploaded last. Both must be forgotten
// when that state's lights may have changed, or the device would go on with old lights.
TEST_F(LightMgrTest, SelectionsAndUpdatesMakeTheDeviceUploadAgain)
{
    add(pointLight(Point3(0, 0, 0), 1.0f));
    mgr.update();
    LightState* s = stateAt(Point3(0, 0, 0));
    LightState* other = stateAt(Point3(1, 0, 0));

    gDX9Device.setCurrentLightState(other);
    gDX9Device.setLastUploadedLights(other);
    s->refresh();  // another state's selection leaves the device alone
    EXPECT_EQ(gDX9Device.currentLightState(), other);
    EXPECT_EQ(gDX9Device.lastUploadedLights(), other);
    other->refresh();
    EXPECT_EQ(gDX9Device.currentLightState(), nullptr);
    // The field gets the address of a marker object instead of null, so it matches no real state.
    EXPECT_EQ(gDX9Device.lastUploadedLights(), &InvalidLightPointers);

    gDX9Device.setCurrentLightState(s);
    gDX9Device.setLastUploadedLights(s);
    // The update resets both fields although s was not refreshed: any light may have changed.
    mgr.update();
    EXPECT_EQ(gDX9Device.currentLightState(), nullptr);
    EXPECT_EQ(gDX9Device.lastUploadedLights(), &InvalidLightPointers);

    // A state that goes clears the fields pointing at it.
    gDX9Device.setCurrentLightState(s);
    gDX9Device.setLastUploadedLights(s);
    s->release();
    EXPECT_EQ(gDX9Device.currentLightState(), nullptr);
    EXPECT_EQ(gDX9Device.lastUploadedLights(), &InvalidLightPointers);
    // other was made later and so stands at the head. Releasing s, the tail, has to bring last
    // back to it.
    EXPECT_EQ(mgr.lightStates().first, other);
    EXPECT_EQ(mgr.lightStates().last, other);
}

TEST_F(LightMgrTest, ADeletedLightLeavesEveryState)
{
    ManagedLight* doomed = add(pointLight(Point3(0, 0, 0), 0.9f));
    ManagedLight* kept = add(pointLight(Point3(0, 0, 0), 0.5f));
    mgr.update();
    LightState* drawn = stateAt(Point3(0, 0, 0));
    drawn->refresh();
    ASSERT_EQ(drawn->lights[1], doomed);
    doomed->release();
    // Deletes the released light and also takes it out of the states' slots, which would otherwise
    // keep a dangling pointer.
    mgr.update();
    // Not refreshed yet: the slot is already empty, and the state selects again.
    EXPECT_EQ(drawn->lights[1], nullptr);
    // The remaining light is not moved up yet. The stamp of 0 makes the next refresh select again,
    // and that puts it in slot 1.
    EXPECT_EQ(drawn->lights[2], kept);
    EXPECT_EQ(drawn->stamp, 0u);
    EXPECT_EQ(slots(*drawn)[1], kept);
}

TEST_F(LightMgrTest, StatesAreMadeAtTheHeadAndClearAndResetEmptyTheManager)
{
    // A null position places the state at the origin, and the first argument comes back as
    // userValue.
    LightState* a = mgr.createLightState(7, 1, 2, nullptr, 3.0f);
    LightState* b = mgr.createLightState(4, 1, 2, nullptr, 3.0f);
    EXPECT_EQ(mgr.lightStates().first, b);
    EXPECT_EQ(a->userValue, 7);
    EXPECT_EQ(a->stamp, 0u);
    EXPECT_EQ(a->position.x, 0.0f);
    EXPECT_EQ(a->manager, &mgr);

    add(pointLight(Point3(0, 0, 0), 1.0f));
    mgr.update();
    // Created after the update, so reset() finds one light active and one still pending and has to
    // end both.
    add(pointLight(Point3(0, 0, 0), 1.0f));
    mgr.reset();  // states gone, every light dead and pending
    EXPECT_TRUE(mgr.lightStates().isEmpty());
    EXPECT_TRUE(mgr.activeLights().isEmpty());
    EXPECT_FALSE(mgr.hasLiveLights());
    EXPECT_TRUE(mgr.hasPendingChanges());
    // reset() only marks the lights dead; this update deletes them.
    mgr.update();
    EXPECT_TRUE(mgr.pendingLights().isEmpty());

    add(pointLight(Point3(0, 0, 0), 1.0f));
    mgr.createLightState(0, 1, 0, nullptr, 1.0f);
    Bounds3 b3{Point3(-5, -5, -5), Point3(5, 5, 5)};
    mgr.setWorldBounds(b3);
    EXPECT_EQ(mgr.getWorldBounds().max.x, 5.0f);
    // Unlike reset(), this deletes the lights without waiting for an update, and it puts the world
    // bounds back to their default of 1e10 each way.
    mgr.clear();  // at once
    EXPECT_TRUE(mgr.lightStates().isEmpty());
    EXPECT_TRUE(mgr.pendingLights().isEmpty());
    EXPECT_EQ(mgr.getWorldBounds().min.y, -1e10f);
    EXPECT_EQ(mgr.getWorldBounds().max.z, 1e10f);
}

TEST_F(LightMgrTest, LightSetsMakeOneLightPerLightEntry)
{
    // Tags match in any letter case but only as a whole, so LIGHT counts while Lights and Lamp do
    // not. An entry of unknown type is skipped without stopping the load, and a string named Light
    // is no entry, which leaves two lights.
    Book book([](PropertyBookWriter& w) {
        PropertyBookWriter::Set& set = w.addSet("Lights");
        set.addSet("Ambient").addFloat("Red", 0.1f).addFloat("Blue", 0.3f);
        PropertyBookWriter::Set& a = set.addTemplate("Light", "Sun");
        a.addString("type", "Directional");
        a.addSet("Diffuse").addFloat("Red", 1.0f);
        PropertyBookWriter::Set& b = set.addTemplate("LIGHT", "Lamp");
        b.addSet("Diffuse").addFloat("Green", 0.5f);
        b.addSet("Ambient").addFloat("Blue", 0.9f);
        set.addTemplate("Light", "Broken").addString("type", "laser");  // skipped
        set.addTemplate("Lights", "NotOne").addString("type", "Point");  // not the whole tag
        set.addTemplate("Lamp", "Other").addString("type", "Point");
        set.addString("Light", "a string, not a set");
    });
    // The flags and both masks are given to each light made from the set.
    const int made = mgr.loadLightSet(*book.set("Lights"), 0x3 | ManagedLight::kQueued, 0x4, 0x8);
    EXPECT_EQ(made, 2);
    std::vector<ManagedLight*> lights;
    // New lights go to the head of the pending list, so this walk meets them in reverse order of
    // creation.
    for (ManagedLight* l = mgr.pendingLights().first; l; l = l->next)
        lights.push_back(l);
    ASSERT_EQ(lights.size(), 2u);
    // Named entries come sorted by name: the lamp is made first, so the sun is at the head.
    ManagedLight* sun = lights[0];
    ManagedLight* lamp = lights[1];
    EXPECT_EQ(sun->desc.type, LightDesc::kDirectional);
    EXPECT_EQ(sun->desc.diffuse.r, 1.0f);
    // The lamp's entry has no type and becomes a point light.
    EXPECT_EQ(lamp->desc.type, LightDesc::kPoint);
    EXPECT_EQ(lamp->desc.diffuse.g, 0.5f);
    // The set's ambient, the light's own components over it.
    EXPECT_EQ(sun->ambient.r, 0.1f);
    EXPECT_EQ(sun->ambient.g, 0.0f);
    EXPECT_EQ(sun->ambient.b, 0.3f);
    EXPECT_EQ(sun->ambient.a, 1.0f);
    // Components are merged one by one: the lamp keeps the set's red of 0.1 and replaces the blue
    // of 0.3 with its own 0.9.
    EXPECT_EQ(lamp->ambient.r, 0.1f);
    EXPECT_EQ(lamp->ambient.b, 0.9f);
    for (ManagedLight* l : lights) {
        EXPECT_EQ(l->flags, 0x3u | ManagedLight::kQueued);
        EXPECT_EQ(l->lightGroups, 0x4u);
        EXPECT_EQ(l->exclusionGroups, 0x8u);
    }
}

// The light-set fuzz target's seeds, written to LIGHT_SET_FUZZ_SEED_DIR when it is set.
TEST_F(LightMgrTest, FuzzSeedsLoadAsExpected)
{
    // name also serves as the file name, and lights is the count the load must return.
    struct Seed {
        const char* name;
        std::function<void(PropertyBookWriter&)> fill;
        int lights;
    };
    // The first seed makes three lights, as the lamp without a type counts too. The second makes
    // one: laser is no known type, and NotALight is a plain set without the Light tag.
    const Seed seeds[] = {
        {"every_kind", [](PropertyBookWriter& w) {
             PropertyBookWriter::Set& set = w.addSet("Lights");
             set.addSet("Ambient").addFloat("Red", 0.2f);
             PropertyBookWriter::Set& sun = set.addTemplate("Light", "Sun");
             sun.addString("type", "Directional");
             sun.addSet("Direction").addFloat("x", 0).addFloat("y", 0).addFloat("z", -1);
             PropertyBookWriter::Set& spot = set.addTemplate("Light", "Spot");
             spot.addString("type", "Spot");
             spot.addFloat("Theta", 0.5f);
             spot.addSet("Attenuation").addFloat("a", 1.2f).addFloat("b", -0.1f).addFloat("c", 0);
             spot.addSet("Diffuse").addFloat("Red", 1).addFloat("Green", 0.5f).addFloat("Blue", 0.25f);
             spot.addSet("Position").addFloat("x", 10).addFloat("y", 0).addFloat("z", 5);
             set.addTemplate("Light", "Lamp").addSet("Ambient").addFloat("Blue", 1);
         }, 3},
        {"wide_and_failing", [](PropertyBookWriter& w) {
             PropertyBookWriter::Set& set = w.addSet("Lights");
             PropertyBookWriter::Set& wide = set.addTemplate("Light", "Wide");
             wide.addString("type", "spot");
             // Just below half pi, about 1.5708, so the cone is almost as wide as a half space.
             wide.addFloat("Theta", 1.55f);
             set.addTemplate("Light", "Bad").addString("type", "laser");
             set.addSet("NotALight").addString("type", "Point");
         }, 1},
    };
    // Null when the variable is not set; the seeds are then loaded and checked but not written.
    const char* folder = std::getenv("LIGHT_SET_FUZZ_SEED_DIR");
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        // fill runs twice, here for the bytes to write and again inside Book for the load, so it
        // must give the same content each time.
        PropertyBookWriter writer;
        seed.fill(writer);
        const testsupport::Bytes bytes = writer.build();
        Book book(seed.fill);
        // Starts each seed with an empty manager, so lights do not pile up from one seed to the
        // next.
        mgr.clear();
        EXPECT_EQ(mgr.loadLightSet(*book.set("Lights"), 0, 0, 0), seed.lights);
        if (folder) {
            // Binary mode keeps the bytes from being altered by newline translation. The stream
            // does not create the folder, so a missing one fails the check below.
            std::ofstream out(std::string(folder) + "/" + seed.name + ".prd", std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}

} // namespace
