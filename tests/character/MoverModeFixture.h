// Fixtures of the mover-mode tests: characters built from character data into a world of
// test objects (brute-force spatial queries, step 1/60 s), static meshes of quads written
// as KD-trees, and a mode that records the scene contacts it is given.
#pragma once

#include "World/WorldObject.h"
#include "character/ChData.h"
#include "character/ChMover.h"
#include "character/ChMoverMode.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/KDTree.h"
#include "tests/World/SpatialWorld.h"
#include "tests/graphics/CollisionTestSupport.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace movertest {

constexpr float kDt = 0.0166666675f;
constexpr uint32_t kTreeId = 0x7901;

// One scene contact as the mode was told of it.
struct Contact {
    Point3 point, normal;
    int region;
    uint32_t flags;
};

// The base mode, noting every contact that reaches computeVelocity.
class ContactMode : public ChMoverMode {
public:
    void computeVelocity(const Point3& point, const Point3& normal, int region, uint32_t flags,
                         uint32_t topByte) override
    {
        contacts.push_back({point, normal, region, flags});
        ChMoverMode::computeVelocity(point, normal, region, flags, topByte);
    }
    std::vector<Contact> contacts;
};

// Quads {p0, p1, p2, p3} as two triangles each (p0 p1 p2, p0 p2 p3), one material whose
// flag word is `materialFlags`; the surface byte's bits 5-7 become the triangle's edge bits.
class QuadMesh {
public:
    explicit QuadMesh(uint32_t materialFlags = 2) { mesh_.materialFlags = {materialFlags}; }
    QuadMesh& quad(const Point3& p0, const Point3& p1, const Point3& p2, const Point3& p3, uint8_t surface = 0)
    {
        const uint32_t v = uint32_t(mesh_.vertices.size());
        for (const Point3& p : {p0, p1, p2, p3})
            mesh_.vertices.push_back({{p.x, p.y, p.z}, {0, 0, 1}});
        mesh_.triangles.push_back({{v, v + 1, v + 2}, surface});
        mesh_.triangles.push_back({{v, v + 2, v + 3}, surface});
        return *this;
    }
    // A wall across the x axis at x, and one across y at y, 20 wide and 20 high.
    QuadMesh& wallX(float x) { return quad({x, -10, -10}, {x, 10, -10}, {x, 10, 10}, {x, -10, 10}); }
    QuadMesh& wallY(float y) { return quad({-10, y, -10}, {-10, y, 10}, {10, y, 10}, {10, y, -10}); }
    QuadMesh& floor(float z, uint8_t surface = 0)
    {
        return quad({-10, -10, z}, {10, -10, z}, {10, 10, z}, {-10, 10, z}, surface);
    }
    const testsupport::CollisionMeshInput& input() const { return mesh_; }

private:
    testsupport::CollisionMeshInput mesh_;
};

inline XForm3 placedAt(const Point3& p)
{
    XForm3 t;
    t.setIdentity();
    t.row[3] = p;
    return t;
}

class MoverModeTest : public worldtest::SpatialTest {
protected:
    void SetUp() override
    {
        SpatialTest::SetUp();
        world.setStepTime(kDt);
        gResourceTypeRegistry.provideType(gRTNodeTree);
        initCharacterSystem();
        testsupport::NodeTreeWriter nodes;
        nodes.addNode("Root", -1, Quat(), Point3());
        nodes.addNode("Pelvis", 0, Quat(), Point3(0, 0, 1));
        testsupport::BundleWriter bundle;
        bundle.addType("NodeTree", 4097);
        bundle.addResource(kTreeId, "NodeTree", nodes.build());
        rom = std::make_unique<testsupport::RomBundle>(bundle.build());
        writer.boneCount = 2;
        writer.nodeTreeId = kTreeId;
        writer.name = "";
    }

    // A pooled character of the radius and collision height at the point, in the world,
    // standing there since its last step.
    CharacterBase& build(float radius, float height, const Point3& at = Point3())
    {
        writer.radius = radius;
        writer.height = height;
        ChData* d = ChData::createFromImage(testsupport::partImage(writer.build()));
        EXPECT_NE(d, nullptr);
        d->unlinkDynamic();
        data.emplace_back(d);
        auto* c = worldtest::allocate<CharacterBase>();
        const XForm3 t = placedAt(at);
        EXPECT_TRUE(c->buildFromData(d, nullptr, &t, false));
        world.addObject(c);
        c->onTransformChanged(nullptr);
        return *c;
    }
    // A static scene object holding the mesh.
    worldtest::SpatialObj* scene(const QuadMesh& mesh, const Point3& at = Point3(),
                                 uint32_t flags = WOF_STATIC_GEOMETRY | WOF_SCENE_COLLIDABLE)
    {
        trees.push_back(
            collisiontest::loadTree(testsupport::writeKDTreeImage(testsupport::buildKDTree(mesh.input()))));
        EXPECT_NE(trees.back(), nullptr);
        worldtest::SpatialObj* object = add(flags, at);
        object->giveInfo<WCollisionInfo>()->setMesh(trees.back().get(), true);
        return object;
    }
    // Moves the character to the point, as the mover's step would before its passes.
    static XForm3 stepTo(const CharacterBase& c, const Point3& p)
    {
        XForm3 s = c.getTransform();
        s.row[3] = p;
        return s;
    }

    testsupport::ResourceTestScope scope;
    std::unique_ptr<testsupport::RomBundle> rom;
    testsupport::CharacterDataWriter writer;
    std::vector<std::unique_ptr<ChData>> data;
    std::vector<std::unique_ptr<KDTree>> trees;
};

inline void expectPoint(const Point3& p, float x, float y, float z, float eps = 1e-5f)
{
    EXPECT_NEAR(p.x, x, eps);
    EXPECT_NEAR(p.y, y, eps);
    EXPECT_NEAR(p.z, z, eps);
}

} // namespace movertest
