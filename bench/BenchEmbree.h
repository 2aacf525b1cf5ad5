// The peer scene of the collision benches: a mesh's triangles in an Embree 3 scene on a
// one-thread device, built before any timing starts.
#pragma once

#include "Framework/XForm3.h"
#include "tests/support/CollisionMeshWriter.h"

#include <embree3/rtcore.h>

#include <cstring>

// Copies a mesh into Embree once, at construction, and afterwards only answers closest-hit queries
// against the committed scene. Both public constructors delegate to the private one, where a null
// transform means the positions are copied unchanged. The object owns the device and scene handles
// and releases them when destroyed.
struct EmbreeScene {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;

    // The mesh's vertices as they stand.
    explicit EmbreeScene(const testsupport::CollisionMeshInput& mesh) : EmbreeScene(mesh, nullptr) {}
    // The mesh's vertices through the transform.
    EmbreeScene(const testsupport::CollisionMeshInput& mesh, const XForm3& transform) : EmbreeScene(mesh, &transform)
    {
    }
    ~EmbreeScene()
    {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    // A copy would hold the same two handles, and each destructor would release them again.
    EmbreeScene(const EmbreeScene&) = delete;
    EmbreeScene& operator=(const EmbreeScene&) = delete;

    // The nearest hit's distance along the ray, or a negative value.
    float nearest(const Point3& origin, const Point3& dir, float length) const
    {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit rh{};
        rh.ray.org_x = origin.x;
        rh.ray.org_y = origin.y;
        rh.ray.org_z = origin.z;
        rh.ray.dir_x = dir.x;
        rh.ray.dir_y = dir.y;
        rh.ray.dir_z = dir.z;
        rh.ray.tnear = 0;
        // Distances count in multiples of dir's length, so length is a true distance only when dir
        // is a unit vector.
        rh.ray.tfar = length;
        // The zeroed RTCRayHit leaves the mask at 0, which matches no geometry where Embree is
        // built with ray masks.
        rh.ray.mask = 0xFFFFFFFF;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &rh);
        // Embree shortens tfar to the hit and leaves geomID invalid on a miss, so tfar alone could
        // not tell a miss from a hit at full length.
        return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID ? rh.ray.tfar : -1.0f;
    }

private:
    EmbreeScene(const testsupport::CollisionMeshInput& mesh, const XForm3* transform)
    {
        device = rtcNewDevice("threads=1");
        scene = rtcNewScene(device);
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0,
                                                                     RTC_FORMAT_FLOAT3, 3 * sizeof(float),
                                                                     mesh.vertices.size()));
        for (size_t v = 0; v < mesh.vertices.size(); ++v) {
            const auto& p = mesh.vertices[v].position;
            if (!transform) {
                std::memcpy(vertices + 3 * v, p.data(), 3 * sizeof(float));
                continue;
            }
            Point3 world;
            transform->transformPoint(Point3(p[0], p[1], p[2]), world);
            vertices[3 * v] = world.x;
            vertices[3 * v + 1] = world.y;
            vertices[3 * v + 2] = world.z;
        }
        auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0,
                                                                       RTC_FORMAT_UINT3, 3 * sizeof(unsigned),
                                                                       mesh.triangles.size()));
        // Three indices per triangle, packed: triangle 2 fills slots 6 to 8.
        for (size_t t = 0; t < mesh.triangles.size(); ++t)
            for (int k = 0; k < 3; ++k)
                indices[3 * t + k] = mesh.triangles[t].vertex[k];
        // The geometry must be committed after its buffers are filled and before the scene commit
        // that builds over it.
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene, geometry);
        // The scene keeps its own reference from the attach, so this drops only the local one.
        rtcReleaseGeometry(geometry);
        rtcCommitScene(scene);
    }
};
