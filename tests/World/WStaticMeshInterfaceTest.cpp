// Static meshes and the sky through their script types: the collision primitive of the
// mesh's own shape under a scale, resource ids of another kind, and the sky's tints and
// an animation without nodes.
#include "World/WStaticMeshInterface.h"

#include "World/WCollisionInfo.h"
#include "World/WSky.h"
#include "World/WSkyInterface.h"
#include "World/WStaticMesh.h"
#include "parser/PColor.h"
#include "tests/World/PlacedTypesWorld.h"
#include "tests/graphics/ContentTestSupport.h"

namespace worldtest {
namespace {

using M = WStaticMeshInterface;
using S = WSkyInterface;

class SceneryTypes : public PlacedTypesTest {
protected:
    void SetUp() override
    {
        PlacedTypesTest::SetUp();
        shape.setBounds(Point3(0, 0, 0), 2.0f);
        shape.bounds.min = Point3(-1, -1, -1);
        shape.bounds.max = Point3(1, 1, 1);
    }
    contenttest::TestContent shape;
};

TEST_F(SceneryTypes, TheMeshsCollisionSphereGrowsWithItsLongestAxisAndKind0RemovesIt)
{
    WStaticMesh* mesh = make<WStaticMesh>();
    ASSERT_NE(mesh, nullptr);
    mesh->setShape(&shape);
    XForm3 stretched = mesh->getTransform();
    stretched.row[1].scale(3.0f);
    mesh->setTransform(stretched);
    Bound<M> value(mesh);
    // Id 0 and an id of another kind load no mesh: the mesh's own shape serves.
    for (const int32_t id : {0, int32_t(kBlobId)}) {
        SCOPED_TRACE(id);
        calls.call(value, M::kSetCollisionPrimitive, PInt(2), PInt(id));
        const WCollisionInfo* info = mesh->getCollisionInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->getKind(), WCollisionInfo::kSphere);
        EXPECT_FLOAT_EQ(info->getBoundingRadius(), 6.0f);
        EXPECT_TRUE(mesh->hasFlags(WOF_SOLID));
        calls.call(value, M::kSetCollisionPrimitive, PInt(0), PInt(id));
        EXPECT_EQ(mesh->getCollisionInfo(), nullptr);
        EXPECT_TRUE(mesh->hasFlags(WOF_SOLID)) << "kind 0 leaves the flag";
    }
    calls.call(value, M::kSetCollisionPrimitive, PInt(1), PInt(0));
    ASSERT_NE(mesh->getCollisionInfo(), nullptr);
    EXPECT_EQ(mesh->getCollisionInfo()->getKind(), WCollisionInfo::kBox);
    // A shape id of another kind keeps the shape.
    calls.call(value, M::kSetShape, PInt(int32_t(kBlobId)));
    EXPECT_EQ(mesh->getShape(), &shape);
}

TEST_F(SceneryTypes, TheSkysTintsAreEnabledUnlessNeutral)
{
    WSky* sky = make<WSky>();
    ASSERT_NE(sky, nullptr);
    Bound<S> value(sky);
    calls.call(value, S::kSetColorAdd, PColor(0.1f, 0, 0, 1));
    EXPECT_TRUE(sky->renderObject().addEnabled);
    EXPECT_EQ(sky->renderObject().colourAdd.r, 0.1f);
    calls.call(value, S::kSetColorAdd, PColor(0, 0, 0, 1));
    EXPECT_FALSE(sky->renderObject().addEnabled);
    calls.call(value, S::kSetColorMultiply, PColor(1, 1, 0.5f, 1));
    EXPECT_TRUE(sky->renderObject().multiplyEnabled);
    calls.call(value, S::kSetColorMultiply, PColor(1, 1, 1, 1));
    EXPECT_FALSE(sky->renderObject().multiplyEnabled);

    // No shape with nodes: the animation is not played; other kinds do not load.
    calls.call(value, S::kSetAnim, PInt(int32_t(kEffectId)));
    calls.call(value, S::kSetShape, PInt(int32_t(kBlobId)));
    EXPECT_EQ(sky->getShape(), nullptr);
    EXPECT_EQ(sky->getAnimController(), nullptr);
}

} // namespace
} // namespace worldtest
