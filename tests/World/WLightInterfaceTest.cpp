// Lights through their script type: the description's colour, fading, angles and type, the
// ambient colour, the shadow flag and the group masks, each change committed once (the
// light queued, no edit left open); a light without a managed light does nothing.
#include "World/WLightInterface.h"

#include "World/WLight.h"
#include "graphics/LightMgr.h"
#include "graphics/ManagedLight.h"
#include "parser/PColor.h"
#include "parser/PPoint2.h"
#include "tests/World/PlacedTypesWorld.h"

#include <functional>

namespace worldtest {
namespace {

using L = WLightInterface;

class LightTypes : public PlacedTypesTest {
protected:
    // Runs the change on a light the manager has settled, then checks it was committed.
    void committed(ManagedLight& light, const std::function<void()>& change)
    {
        renderer.lightMgr().update();
        ASSERT_EQ(light.flags & ManagedLight::kQueued, 0u);
        change();
        EXPECT_EQ(light.flags & ManagedLight::kEdited, 0u) << "an edit left open";
        EXPECT_NE(light.flags & ManagedLight::kQueued, 0u) << "not queued for re-evaluation";
    }
};

TEST_F(LightTypes, EachChangeEditsTheDescriptionAndCommitsIt)
{
    auto* light = make<WLight>();
    ASSERT_NE(light, nullptr);
    ManagedLight* managed = light->getLight();
    ASSERT_NE(managed, nullptr);
    Bound<L> value(light);

    committed(*managed, [&] { calls.call(value, L::kSetColor, PColor(1, 0.5f, 0.25f, 0.8f)); });
    EXPECT_EQ(managed->desc.diffuse.a, 0.8f);
    PColor colour(9, 9, 9, 0.3f);
    calls.call(value, L::kGetColor, colour);
    EXPECT_EQ(colour.red, 1.0f);
    EXPECT_EQ(colour.green, 0.5f);
    EXPECT_EQ(colour.blue, 0.25f);
    EXPECT_EQ(colour.alpha, 0.3f) << "the argument keeps its alpha";

    committed(*managed, [&] { calls.call(value, L::kSetAttenRadii, PPoint2(2, 10)); });
    EXPECT_FLOAT_EQ(managed->desc.A0, 1.25f);
    EXPECT_FLOAT_EQ(managed->desc.A1, -0.125f);
    committed(*managed, [&] { calls.call(value, L::kSetTheta, PFloat(0.5f)); });
    EXPECT_EQ(managed->desc.Theta, 0.5f) << "radians, unconverted";
    committed(*managed, [&] { calls.call(value, L::kSetPhi, PFloat(0.75f)); });
    EXPECT_EQ(managed->desc.Phi, 0.75f);
    committed(*managed, [&] { calls.call(value, L::kSetType, PInt(LightDesc::kSpot)); });
    EXPECT_EQ(managed->desc.type, LightDesc::kSpot);
    committed(*managed, [&] { calls.call(value, L::kSetAmbient, PColor(0.1f, 0.2f, 0.3f, 0.4f)); });
    EXPECT_EQ(managed->ambient.b, 0.3f);
    committed(*managed, [&] { calls.call(value, L::kSetShadowCaster, PInt(2)); });
    EXPECT_TRUE(managed->isShadowCaster());
    committed(*managed, [&] { calls.call(value, L::kSetShadowCaster, PInt(0)); });
    EXPECT_FALSE(managed->isShadowCaster());
    committed(*managed, [&] { calls.call(value, L::kSetFilter, PInt(0), PInt(4)); });
    EXPECT_EQ(managed->lightGroups, 0xFFFFFFFFu) << "include mask 0: every group";
    EXPECT_EQ(managed->exclusionGroups, 4u);
    committed(*managed, [&] { calls.call(value, L::kSetFilter, PInt(3), PInt(0)); });
    EXPECT_EQ(managed->lightGroups, 3u);
}

TEST_F(LightTypes, ALightWithoutAManagedLightOrAStaleValueDoesNothing)
{
    // Not initialised: no light manager gave it a light.
    auto* bare = static_cast<WLight*>(gTypedObjectPool.allocate(&WLight::sClass));
    ASSERT_NE(bare, nullptr);
    ASSERT_EQ(bare->getLight(), nullptr);
    Bound<L> value(bare);
    Stale<L, WLight> gone;
    for (L* v : {static_cast<L*>(&value), static_cast<L*>(&gone)}) {
        calls.call(*v, L::kSetColor, PColor(1, 1, 1, 1));
        calls.call(*v, L::kSetFilter, PInt(1), PInt(2));
        PColor colour(9, 8, 7, 6);
        calls.call(*v, L::kGetColor, colour);
        EXPECT_EQ(colour.red, 9.0f);
    }
    gTypedObjectPool.free(bare);
}

} // namespace
} // namespace worldtest
