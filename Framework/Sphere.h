// Bounding spheres. Sphere keeps the squared radius in its fourth float;
// BoundSphere keeps both, the squared one carrying the radius's sign. A
// negative squared radius means an empty sphere.
#pragma once

#include "Framework/Point3.h"

struct Sphere {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float radius2 = -1.0f;

    Point3 getCentre() const { return {x, y, z}; }
    bool isEmpty() const { return radius2 < 0.0f; }

    // Grows minimally to contain p; an empty sphere becomes p with radius 0.
    void addPoint(const Point3& p);
    // Grows minimally to contain other; an empty other changes nothing.
    void merge(const Sphere& other);
};

static_assert(sizeof(Sphere) == 16);

struct BoundSphere {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float radius2 = -1.0f;
    float radius = -1.0f;

    Point3 getCentre() const { return {x, y, z}; }
    bool isEmpty() const { return radius2 < 0.0f; }

    // Centre and radius; the squared radius is negated when r < 0.
    void set(float cx, float cy, float cz, float r)
    {
        x = cx; y = cy; z = cz;
        radius = r;
        radius2 = r < 0.0f ? -(r * r) : r * r;
    }

    // Grows to contain p, with 0.001 of slack on the squared radius; an empty
    // sphere becomes p with radius 0.
    void addPoint(const Point3& p);
    // Grow to contain another sphere; an empty other changes nothing and an
    // empty this takes the other.
    void mergeSphere(const Sphere& other);
    void merge(const BoundSphere& other);
    // The worker of both merges for non-empty spheres: other centre and squared
    // radius, other radius a, this radius b; writes the new radius to out.
    void mergeRadii(const Point3& otherCentre, float otherRadius2, float a, float b, float& out);
};

static_assert(sizeof(BoundSphere) == 20);
