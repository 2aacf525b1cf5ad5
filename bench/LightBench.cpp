// Times the grid light manager's selection against the brute-force manager's on the same
// scene, side by side in one run (bench/BenchCompare.h: interleaved repetitions, medians
// and the ratio's range; below 1 the grid is faster).
//
// The scene: 500 lights (mostly point and spot lights of short reach, a few directional
// and wide ones) over a level of 1000 x 1000, and 1000 light states. One run selects the
// lights of every state afresh. Before timing, both managers must choose the same lights
// for every state, and each side runs 20 times under an allocation counter: any heap
// allocation fails the program. Every timed run checks its sum of chosen light serials.
#include "graphics/GridLightMgr.h"
#include "graphics/LightMgr.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

namespace {

constexpr int kLights = 500;
constexpr int kStates = 1000;
constexpr float kSide = 1000.0f;

struct Side {
    LightMgr* mgr = nullptr;
    std::vector<LightState*> states;
};

void buildScene(std::mt19937& random, LightMgr& a, LightMgr& b, Side& sa, Side& sb)
{
    std::uniform_real_distribution<float> coord(0.0f, kSide), unit(0.0f, 1.0f);
    const Bounds3 level{Point3(0, 0, -100), Point3(kSide, kSide, 100)};
    a.setWorldBounds(level);
    b.setWorldBounds(level);
    for (int i = 0; i < kLights; ++i) {
        LightDesc d = LightDesc::defaults(LightDesc::kPoint);
        const float kind = unit(random);
        if (kind < 0.01f) {
            d.type = LightDesc::kDirectional;
            d.setDirection(Point3(unit(random) - 0.5f, unit(random) - 0.5f, -1));
        } else {
            d.position = Point3(coord(random), coord(random), 10 * unit(random));
            d.setLinearFalloff(0.0f, kind < 0.02f ? 600.0f : 10.0f + 40.0f * unit(random), 0);
            if (kind > 0.7f) {
                d.type = LightDesc::kSpot;
                d.setDirection(Point3(unit(random) - 0.5f, unit(random) - 0.5f, -1));
                d.Theta = 0.3f + unit(random);
            }
        }
        d.diffuse = Color(unit(random), unit(random), unit(random), 1.0f);
        const uint32_t groups = 1u << (i % 4);
        a.createLight(&d, Color(), 0, groups, 0);
        b.createLight(&d, Color(), 0, groups, 0);
    }
    a.update();
    b.update();
    for (int i = 0; i < kStates; ++i) {
        const Point3 p(coord(random), coord(random), 5 * unit(random));
        const float r = 0.5f + 5.0f * unit(random);
        const uint32_t include = i % 2 ? 0xFFFFFFFFu : 0x3u;
        sa.states.push_back(a.createLightState(0, include, 0, &p, r));
        sb.states.push_back(b.createLightState(0, include, 0, &p, r));
    }
    sa.mgr = &a;
    sb.mgr = &b;
}

// Every state selects again; the sum of the serials chosen.
uint64_t selectAll(Side& side)
{
    uint64_t sum = 0;
    for (LightState* s : side.states) {
        s->stamp = 0;
        side.mgr->selectLights(*s);
        for (const ManagedLight* l : s->lights)
            sum += l ? l->serial : 0;
    }
    return sum;
}

bool sameSelections(const Side& a, const Side& b)
{
    for (size_t i = 0; i < a.states.size(); ++i)
        for (int slot = 0; slot < LightPointers::kSlotCount; ++slot) {
            const ManagedLight* x = a.states[i]->lights[slot];
            const ManagedLight* y = b.states[i]->lights[slot];
            if ((x ? x->serial : 0) != (y ? y->serial : 0))
                return false;
        }
    return true;
}

uint64_t allocationsOf(Side& side)
{
    const uint64_t before = benchcompare::allocationCount();
    for (int i = 0; i < 20; ++i)
        selectAll(side);
    return benchcompare::allocationCount() - before;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    std::mt19937 random(500);
    GridLightMgr grid;
    BruteForceLightMgr brute;
    Side g, b;
    buildScene(random, grid, brute, g, b);

    const uint64_t gridSum = selectAll(g);
    const uint64_t bruteSum = selectAll(b);
    int lit = 0;
    for (const LightState* s : g.states)
        for (int slot = 1; slot < LightPointers::kSlotCount; ++slot)
            lit += s->lights[slot] != nullptr;
    std::printf("%d states, %d lights: %d of %d point and spot slots filled; grid cells of %.1f\n", kStates, kLights,
                lit, kStates * 3, grid.grid().cellWidth());
    if (!sameSelections(g, b) || gridSum != bruteSum) {
        std::fprintf(stderr, "the grid and brute-force managers chose different lights\n");
        return 1;
    }
    const uint64_t gridAllocations = allocationsOf(g);
    const uint64_t bruteAllocations = allocationsOf(b);
    std::printf("heap allocations over 20 runs: grid %llu, brute force %llu\n",
                static_cast<unsigned long long>(gridAllocations), static_cast<unsigned long long>(bruteAllocations));
    if (gridAllocations || bruteAllocations)
        return 1;

    const std::vector<benchcompare::Case> cases = {
        {"selectLights, 1000 states", [&] { return selectAll(g) == gridSum; },
         [&] { return selectAll(b) == bruteSum; }},
    };
    return benchcompare::run("Light selection: GridLightMgr against BruteForceLightMgr, 500 lights", "brute force",
                             cases, options);
}
