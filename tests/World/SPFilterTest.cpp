// The engine's query filters over the objects' flags words.
#include "World/SPFilter.h"
#include "SpatialWorld.h"

namespace worldtest {

namespace {

class SPFilterTest : public SpatialTest {
protected:
    SpatialObj* withFlags(uint32_t flags)
    {
        auto* object = allocate<SpatialObj>();
        EXPECT_NE(object, nullptr);
        object->setFlagsWord(flags);
        return object;
    }
};

} // namespace

TEST_F(SPFilterTest, SimpleFilterMasksAndIgnoreList)
{
    SPSimpleFilter filter;
    EXPECT_EQ(filter.getAnyOfMask(), 0xbfffff7fu);
    EXPECT_EQ(filter.getExcludedMask(), 0u);
    SpatialObj* ignored = withFlags(0x801);
    filter.addIgnored(ignored);
    struct Case {
        uint32_t flags;
        bool passes;
    };
    const Case cases[] = {
        {0x1, true},
        {0x801, true},        // another object with the ignored one's flags
        {0x80, false},        // moved is not in the default any-of mask
        {0x40000000, false},  // nor visible
        {0x0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filter.passes(withFlags(c.flags)), c.passes) << std::hex << c.flags;
    EXPECT_FALSE(filter.passes(ignored));
    EXPECT_FALSE(filter.passesFlags(0x80));
    EXPECT_TRUE(filter.passesFlags(0x801));

    SPSimpleFilter excluding(SPSimpleFilter::kDefaultAnyOf, 0x800);
    EXPECT_FALSE(excluding.passes(withFlags(0x801)));
    EXPECT_TRUE(excluding.passes(withFlags(0x401)));
    // The grid asks by level: the excluded bits may sit beside passing objects' bits.
    EXPECT_TRUE(excluding.passesFlags(0x801));
}

TEST_F(SPFilterTest, SceneAndCameraFilters)
{
    SPSceneFilter scene;
    SPStdCamFilter camera;
    struct Case {
        uint32_t flags;
        bool scene, camera;
    };
    const Case cases[] = {
        {0x1800, true, false},  // scene-collidable but ignored by the camera
        {0x800, true, true},
        {0x1000, false, false},
        {0x1, false, false},
    };
    for (const Case& c : cases) {
        SpatialObj* object = withFlags(c.flags);
        EXPECT_EQ(scene.passes(object), c.scene) << std::hex << c.flags;
        EXPECT_EQ(camera.passes(object), c.camera) << std::hex << c.flags;
    }
    // A level holding 0x1800 may also hold a plain 0x800 object.
    EXPECT_TRUE(camera.passesFlags(0x1800));
    EXPECT_TRUE(scene.passesFlags(0x1800));
    EXPECT_FALSE(camera.passesFlags(0x1000));
    EXPECT_FALSE(scene.passesFlags(0x1000));
}

} // namespace worldtest
