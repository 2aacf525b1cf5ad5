// Feeds arbitrary bytes to the light managers as a property book: every top-level set is
// loaded as a light set into a grid and a brute-force manager, which then sort the lights
// and select them for a few states (any position, radius or value the book gave).
#include "Framework/PropertyBook.h"
#include "graphics/GridLightMgr.h"
#include "graphics/LightMgr.h"
#include "fuzz/FuzzBook.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    fuzzReached();
    std::vector<uint8_t> image(data, data + size);
    const std::unique_ptr<PropertyBook> book = fuzzBook(image);
    if (!book)
        return 0;

    GridLightMgr grid;
    BruteForceLightMgr brute;
    grid.setWorldBounds(Bounds3{Point3(-100, -100, -100), Point3(100, 100, 100)});
    for (int i = 0; i < book->getNumSets(); ++i) {
        const PropertySet* set = book->getSet(i);
        if (!set)
            continue;
        grid.loadLightSet(*set, 0, 0, 0);
        brute.loadLightSet(*set, 0, 0, 0);
    }
    grid.update();
    brute.update();
    const Point3 places[] = {Point3(0, 0, 0), Point3(-100, 100, 0), Point3(50, -20, 3)};
    volatile float sink = 0;
    for (const Point3& p : places) {
        for (float radius : {-1.0f, 0.0f, 30.0f}) {
            LightState* a = grid.createLightState(0, 0xFFFFFFFFu, 0, &p, radius);
            LightState* b = brute.createLightState(0, 0xFFFFFFFFu, 0, &p, radius);
            a->refresh();
            b->refresh();
            sink = sink + a->scores[1] + b->scores[1] + a->ambient.r;
        }
    }
    grid.releaseAllLights();
    grid.update();
    return 0;
}
