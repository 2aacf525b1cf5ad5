/*
 * Writes a small property book of render groups, reads it into the fixture's config, and puts that
 * config and the fixture's renderer behind the globals for one test. TearDown puts the earlier
 * pointers back before the base fixture ends.
 */
#include "tests/World/SceneryWorld.h"

#include "fuzz/FuzzBook.h"

#include <cmath>

namespace worldtest {

void SceneryTest::SetUp()
{
    SpatialTest::SetUp();
    testsupport::PropertyBookWriter groups;
    auto& list = groups.addSet("EnumList").addSet("RenderGroups");
    list.addSet("Opaque").addInt("Value", 2).addSet("properties").addInt("DefaultOpaque", 1);
    list.addSet("Alpha").addInt("Value", 4).addSet("properties").addInt("DefaultAlpha", 1);
    list.addSet("Skinned").addInt("Value", 8).addSet("properties").addInt("DefaultSkinned", 1);
    list.addSet("Lit").addInt("Value", 0x10).addSet("properties").addInt("DefaultLit", 1);
    // The values are single bits, so groups combine by or: "Opaque" with "Lit" is 0x12. From here
    // on no group has a "properties" set, so none is marked as a default.
    list.addSet("rg_Sky").addInt("Value", 0x40);
    list.addSet("rg_Reflection").addInt("Value", 0x80);
    list.addSet("rg_FakeReflection").addInt("Value", 0x100);
    list.addSet("rg_NoReflection").addInt("Value", 0x200);
    list.addSet("rg_Ground").addInt("Value", 0x400);
    groupBytes_ = groups.build();
    groupBook_ = fuzzBook(groupBytes_);
    ASSERT_TRUE(groupBook_);
    ASSERT_TRUE(config.readBook(*groupBook_));
    previousConfig_ = gGrConfig;
    gGrConfig = &config;
    previousRenderer_ = gWorldRenderer;
    gWorldRenderer = &renderer;
    world.setStepTime(1.0f / 60.0f);
}

void SceneryTest::TearDown()
{
    // The objects go before the light manager lets its lights and states go.
    world.unload();
    renderer.onStopPlay();
    gWorldRenderer = previousRenderer_;
    gGrConfig = previousConfig_;
    SpatialTest::TearDown();
}

XForm3 SceneryTest::pose(int axis, float degrees, float scale, const Point3& position)
{
    XForm3 t;
    t.setRotationAxis(axis, degrees * 3.14159265358979f / 180.0f);
    // Only the rotation rows are scaled, so a scale of 2 leaves the position where the caller put
    // it.
    for (int i = 0; i < 3; ++i)
        t.row[i].scale(scale);
    t.row[3] = position;
    t.row[3].w = 1.0f;
    return t;
}

// Reads the global config, so it answers 0 while none is installed.
uint32_t groupsOf(const char* names) { return gGrConfig ? gGrConfig->groupMaskFromNames(names) : 0; }

} // namespace worldtest
