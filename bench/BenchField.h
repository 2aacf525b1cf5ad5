// The collision benches' world of mesh pieces: a writer-built field cut into n x n pieces,
// each a KD-tree in its own space held by a static, scene-collidable object placed by a
// translation, so the spatial manager and the collision info meet the field as a level's
// scenery would.
#pragma once

#include "Framework/XForm3.h"
#include "World/TypedObjectPool.h"
#include "World/WCollisionInfo.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "graphics/KDTree.h"
#include "tests/support/CollisionMeshWriter.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace benchfield {

// An object that holds one piece's tree as its collision mesh.
class Piece final : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    void holdMesh(KDTree* mesh)
    {
        auto* info = new WCollisionInfo(&transform_);
        info->setMesh(mesh, true);
        setCollisionInfo(info);
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
inline TypedObjectClass Piece::sClass(int32_t(sizeof(Piece)), &constructTypedObject<Piece>, "BenchFieldPiece",
                                      "WorldObject");

// The field cut into side x side pieces (4 x 4 unless asked) by the triangles' middles,
// each piece's vertices taken into its own space (its lower corner at the origin).
inline std::vector<std::pair<testsupport::CollisionMeshInput, Point3>>
cutField(const testsupport::CollisionMeshInput& field, int side = 4)
{
    using testsupport::CollisionMeshInput;
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (const auto& v : field.vertices) {
        minX = std::min(minX, v.position[0]);
        maxX = std::max(maxX, v.position[0]);
        minY = std::min(minY, v.position[1]);
        maxY = std::max(maxY, v.position[1]);
    }
    const float cellX = (maxX - minX) / float(side), cellY = (maxY - minY) / float(side);
    const size_t count = size_t(side) * size_t(side);
    std::vector<std::pair<CollisionMeshInput, Point3>> pieces(count);
    std::vector<std::map<uint32_t, uint32_t>> remap(count);
    for (int i = 0; i < side * side; ++i) {
        pieces[size_t(i)].first.materialFlags = field.materialFlags;
        pieces[size_t(i)].second = Point3(minX + float(i % side) * cellX, minY + float(i / side) * cellY, 0.0f);
    }
    for (const auto& triangle : field.triangles) {
        float mx = 0, my = 0;
        for (uint32_t v : triangle.vertex) {
            mx += field.vertices[v].position[0] / 3.0f;
            my += field.vertices[v].position[1] / 3.0f;
        }
        const int px = std::clamp(int((mx - minX) / cellX), 0, side - 1);
        const int py = std::clamp(int((my - minY) / cellY), 0, side - 1);
        const size_t p = size_t(py * side + px);
        CollisionMeshInput& piece = pieces[p].first;
        const Point3& origin = pieces[p].second;
        CollisionMeshInput::Triangle out{{0, 0, 0}, triangle.surface};
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = triangle.vertex[k];
            auto found = remap[p].find(v);
            if (found == remap[p].end()) {
                CollisionMeshInput::Vertex vertex = field.vertices[v];
                vertex.position[0] -= origin.x;
                vertex.position[1] -= origin.y;
                found = remap[p].emplace(v, uint32_t(piece.vertices.size())).first;
                piece.vertices.push_back(vertex);
            }
            out.vertex[k] = found->second;
        }
        piece.triangles.push_back(out);
    }
    return pieces;
}

// A piece from the object pool holding `mesh`, placed at `origin` as static scenery the
// scene collides with, and added to `world`; null when the pool has no room.
inline Piece* placePiece(WorldBase& world, KDTree* mesh, const Point3& origin)
{
    auto* piece = static_cast<Piece*>(gTypedObjectPool.allocate(&Piece::sClass));
    if (!piece)
        return nullptr;
    XForm3 placed;
    placed.setIdentity();
    placed.row[3] = origin;
    piece->setTransform(placed);
    piece->setFlagsWord(WOF_STATIC_GEOMETRY | WOF_SCENE_COLLIDABLE);
    piece->holdMesh(mesh);
    world.addObject(piece);
    return piece;
}

} // namespace benchfield
