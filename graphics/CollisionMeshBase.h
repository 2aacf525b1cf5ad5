// Static collision geometry as a resource: the queries the world's collision code asks of a
// mesh. Points and directions are in the mesh's own space. A triangle takes part in a query
// when its material's flag word shares a bit with the include mask and, for the ray and the
// sweep, none with the exclude mask. A triangle's surface word is its surface byte << 24 OR
// its material's flag word; a triangle list entry is its three vertex ids.
#pragma once

#include "Framework/Bounds3.h"
#include "Framework/Point2.h"
#include "Framework/Point3.h"
#include "Framework/ResourceBase.h"
#include "Framework/Sphere.h"

#include <cstdint>

class CollisionMeshBase : public ResourceBase {
public:
    // The nearest hit within maxDistance, written to the outputs given (normal: the vertex
    // normals blended at the hit; vertexIds: three). With anyHit the first hit found returns
    // at once, with its own distance.
    virtual bool rayCast(const Point3& origin, const Point3& dir, float maxDistance, uint32_t include,
                         uint32_t exclude, float& outDistance, Point3* outNormal, uint32_t* outSurface, bool anyHit,
                         uint32_t* outVertexIds) = 0;
    // A sphere of `radius` moving from `start` along the unit `dir` over `distance`: the
    // first contact's distance, centre, unit normal and surface word. Faces smaller than
    // minFaceArea are met only by their edges and vertices.
    virtual bool sweepSphere(const Point3& start, const Point3& dir, float radius, float distance, uint32_t include,
                             uint32_t exclude, float& outDistance, Point3& outCentre, Point3* outNormal,
                             uint32_t* outSurface, bool anyHit, float minFaceArea) = 0;
    // The triangles touching the sphere, each once: at most maxCount written (three vertex
    // ids each, and a surface word when asked); the total counted when asked for. Returns the
    // number written.
    virtual int querySphere(const Point3& centre, float radius, uint32_t include, uint32_t* outTriangles,
                            uint32_t* outSurfaces, int maxCount, int* outTotal) = 0;
    // The same for the vertical cylinder over a circle in x, y.
    virtual int queryCircle(const Point2& centre, float radius, uint32_t include, uint32_t* outTriangles,
                            uint32_t* outSurfaces, int maxCount, int* outTotal) = 0;
    // Positions (x, y, z into 16-byte slots) and, when asked, unit normals of vertex ids.
    virtual void getVertices(const uint32_t* ids, int count, Point3* outPositions, Point3* outNormals) const = 0;
    virtual void getBoundSphere(BoundSphere& out) const = 0;
    virtual void getBounds(Bounds3& out) const = 0;
};
