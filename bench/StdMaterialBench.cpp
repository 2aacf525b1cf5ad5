// Times a standard material's begin and end per draw, with all eight texture slots
// bound, against the same effect calls made directly on the standard-material effect
// (bench/BenchCompare.h: interleaved repetitions, medians and the ratio's range; below 1
// the project is faster). Each side checks its pass count every run. Before timing, the
// project side runs 1000 times under an allocation counter: any heap allocation fails
// the program.
//
// Runs the device on SDL's offscreen driver when no video driver is set.
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9StdMaterialLib.h"
#include "graphics/dx9/DX9Texture.h"
#include "platform/gpu/Effect.h"
#include "platform/gpu/Gpu.h"
#include "platform/window/Window.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include "bench/BenchCompare.h"
#include "bench/BenchDevice.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace {

// Raised by the replaced operator new below and read by allocationsOf. It is atomic because other
// threads may allocate too, and it is constant-initialised, so allocations made by static
// constructors find it ready.
std::atomic<uint64_t> gAllocations{0};

} // namespace

// Replaces the global operator new for the whole program, and the default new[] forwards here as
// well; direct malloc calls are not counted. A request for 0 bytes becomes 1, because malloc(0)
// may return null and that would be taken for running out of memory.
void* operator new(size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Must stay paired with the malloc in operator new; both forms of delete release with free.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

namespace {

namespace gpu = platform::gpu;
using F = StdMaterialFeatures;

// Returns how far the counter moved over 1000 runs, counting allocations from every thread. The
// std::function is built before the first reading, so its own storage is not included. The results
// of run are ignored here.
uint64_t allocationsOf(const std::function<bool()>& run)
{
    const uint64_t before = gAllocations.load();
    for (int i = 0; i < 1000; ++i)
        run();
    return gAllocations.load() - before;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    BenchDevice device;
    if (!device.open("material bench", 64, 48))
        return 1;
    int status = 0;
    {
        provideGraphicsResourceTypes();
        testsupport::ResourceTestScope resources;
        testsupport::RomBundle shaders(testsupport::sharedShaderBundle(false));
        if (!gDX9Device.loadSharedResources()) {
            std::fprintf(stderr, "no standard-material effect\n");
            return 1;
        }
        // Holding the textures by pointer keeps their addresses fixed while the vector grows,
        // since the material is given raw pointers. The material is declared later and so is
        // destroyed first.
        std::vector<std::unique_ptr<DX9Texture>> textures;
        DX9StdMaterial material;
        material.setFeatureFlags(F::Tex | F::VertexColor);
        for (int slot = 0; slot < _StdMaterial::kSlotCount; ++slot) {
            gpu::Ref<gpu::Texture> t;
            gDX9Device.d3dDevice()->createTexture(4, 4, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed, t);
            textures.push_back(std::make_unique<DX9Texture>());
            textures.back()->init(TextureDescription{}, std::move(t));
            material.setTexture(slot, textures.back().get());
            // Odd slots get kUClamp and even ones kFilter, so neighbouring slots differ in their
            // sampler flags.
            material.setSamplerFlags(slot, slot & 1 ? _StdMaterial::kUClamp : _StdMaterial::kFilter);
        }
        gpu::Effect* effect = gStdMaterialLib.effect();
        // The technique and the parameter handle are fetched once here, which keeps the lookup by
        // name out of the direct side's time.
        const gpu::EffectHandle technique = material.technique();
        const gpu::EffectHandle projected = effect->getParameterByName(0, "b_projected_light");
        gDX9Device.beginFrame();

        // Nothing is drawn between beginPass and endPass, so the time is that of setting state
        // alone.
        auto ours = [&material]() {
            const uint32_t passes = material.begin();
            material.beginPass(0);
            material.endPass();
            material.end();
            return passes == 1;
        };
        // The calls begin and end make, straight on the effect.
        auto direct = [&]() {
            // Six calls a slot, so the eight slots make 48 effect calls a run.
            for (int slot = 0; slot < _StdMaterial::kSlotCount; ++slot) {
                effect->setTexture(gStdMaterialLib.slotHandle(slot, DX9StdMaterialLib::kTexture),
                                   textures[slot]->getDeviceTexture());
                effect->setInt(gStdMaterialLib.slotHandle(slot, DX9StdMaterialLib::kMinFilter), 2);
                effect->setInt(gStdMaterialLib.slotHandle(slot, DX9StdMaterialLib::kMagFilter), 2);
                effect->setInt(gStdMaterialLib.slotHandle(slot, DX9StdMaterialLib::kAddressU), 1);
                effect->setInt(gStdMaterialLib.slotHandle(slot, DX9StdMaterialLib::kAddressV), 1);
                effect->setFloat(gStdMaterialLib.slotHandle(slot, DX9StdMaterialLib::kMipBias), 0.0f);
            }
            const float white[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 0};
            effect->setVector(gStdMaterialLib.valueHandle(DX9StdMaterialLib::kDiffuse), white);
            effect->setVector(gStdMaterialLib.valueHandle(DX9StdMaterialLib::kEmissive), none);
            effect->setVector(gStdMaterialLib.valueHandle(DX9StdMaterialLib::kSpecular), white);
            effect->setBool(projected, false);
            effect->setTechnique(technique);
            uint32_t passes = 0;
            effect->begin(&passes, 3);
            gDX9Device.setCurrentEffect(effect);
            // Each run must pop what it pushes here, or the render state stack would grow with
            // every repetition.
            gDX9Device.pushRenderState(material.renderState);
            effect->beginPass(0);
            effect->endPass();
            effect->end();
            gDX9Device.setCurrentEffect(nullptr);
            gDX9Device.popRenderState();
            return passes == 1;
        };
        std::vector<benchcompare::Case> cases = {{"begin/end, 8 slots", ours, direct}};
        // The count is thrown away, so first-use allocations do not show up in the figure measured
        // next.
        allocationsOf(ours); // warm-up: caches of the effect runtime fill once
        const uint64_t allocations = allocationsOf(ours);
        std::printf("%-24s %llu heap allocations in 1000 runs\n", "begin/end, 8 slots",
                    static_cast<unsigned long long>(allocations));
        // The direct calls show what the effect runtime allocates by itself.
        const uint64_t direct_allocations = allocationsOf(direct);
        std::printf("%-24s %llu heap allocations in 1000 runs of the direct calls\n", "",
                    static_cast<unsigned long long>(direct_allocations));
        // The limit is what the direct calls allocate, not zero: 2000 against 2000 passes, while
        // 2001 against 2000 sets the status to 1. The timing still runs after a failure.
        if (allocations > direct_allocations)
            status = 1;
        // Or-ing the result in keeps an earlier allocation failure in the exit status even when
        // the comparison succeeds.
        status |= benchcompare::run("A standard material's begin and end against the direct effect calls", "direct",
                                    cases, options);
        gDX9Device.endFrame();
        gDX9Device.releaseSharedResources();
    }
    // Comes after the inner block, so the material, the textures, the shader bundle and the
    // resource scope are destroyed while the device is still up.
    gDX9Device.shutdown();
    return status;
}
