// Times a frame of after-effects, the bloom and the depth of field at 1366 x 768, against
// the same number of plain textured full-screen passes drawn into the same targets and
// copied the same way (bench/BenchCompare.h: interleaved repetitions, medians and the
// ratio's range; below 1 the project is faster). Both sides end by reading one pixel
// back, so the GPU's work is in the time. Before timing, both sides run warm 100 times
// under an allocation counter and the counts are printed: a frame of after-effects
// (the effect runtime's begins, passes and ends included) must allocate nothing, and a
// count above 0 fails the program.
//
// Runs the device on SDL's offscreen driver when no video driver is set; build with the
// release preset for figures that mean something.
#include "graphics/AfterFXMgr.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/GrScreenView.h"
#include "graphics/dx9/AfterFXPass.h"
#include "graphics/dx9/BloomPass.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9Texture.h"
#include "graphics/dx9/DepthOfFieldPass.h"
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
#include <cstring>
#include <functional>
#include <new>
#include <vector>

namespace {

std::atomic<uint64_t> gAllocations{0};

} // namespace

void* operator new(size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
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

constexpr int kWidth = 1366;
constexpr int kHeight = 768;

const char* const kPlainEffect = R"(
texture gSceneTexture;
sampler sScene { Texture = gSceneTexture; MipFilter = NONE; AddressU = CLAMP; AddressV = CLAMP; }
glsl vs {
    out vec2 uv;
    void main() { uv = d3d_TexCoord0.xy; gl_Position = d3dPosition(vec4(d3d_Position.xyz, 1.0)); }
}
glsl fs {
    in vec2 uv;
    layout(location = 0) out vec4 colour;
    void main() { colour = texture(sScene, uv); d3dAlphaTest(colour.a); }
}
technique Plain { pass { vertex = vs; fragment = fs; } }
)";

// Heap allocations in kCountedRuns runs. A frame takes 30 to 100 ms on llvmpipe, so the
// counts stay short beside the timed part.
constexpr int kCountedRuns = 100;

uint64_t allocationsOf(const std::function<bool()>& run)
{
    const uint64_t before = gAllocations.load();
    for (int i = 0; i < kCountedRuns; ++i)
        run();
    return gAllocations.load() - before;
}

// The plain passes: one pass into each target the after-effects draw into, each followed
// by the same copy, with the frame's render-state block around them.
class PlainPasses : public AfterFXPass {
public:
    bool init(gpu::Effect* plain, DX9Texture* sceneTexture)
    {
        effect = plain;
        technique = plain->getTechniqueByName("Plain");
        handle_ = plain->getParameterByName(0, "gSceneTexture");
        scene_ = sceneTexture;
        block_.clearMasks();
        block_.setStateFlags(GrRenderState::ZWriteDisable | GrRenderState::CullNone, true);
        return technique != 0 && scene_ && gBloomPass.halfSurface() && gBloomPass.eighthSurface() &&
               gDepthOfFieldPass.quarterSurface();
    }
    void run()
    {
        DX9Surface* c = gDX9Device.currentColorTarget();
        gDX9Device.pushRenderState(block_);
        c->copyToTexture(*scene_, false, Color{});
        pass(gBloomPass.halfSurface(), gBloomPass.halfTexture());
        for (int i = 0; i < 3; ++i)
            pass(gBloomPass.eighthSurface(), gBloomPass.eighthTexture());
        pass(c, nullptr);
        c->copyToTexture(*scene_, false, Color{});
        for (int i = 0; i < 3; ++i)
            pass(gDepthOfFieldPass.quarterSurface(), gDepthOfFieldPass.quarterTexture());
        pass(c, nullptr);
        effect->setTexture(handle_, nullptr);
        gDX9Device.popRenderState();
    }

private:
    void pass(DX9Surface* target, DX9Texture* copy)
    {
        setTarget(target, target->width, target->height);
        setTexture(handle_, scene_);
        drawPass(0);
        if (copy)
            target->copyToTexture(*copy, false, Color{});
    }

    gpu::EffectHandle handle_ = 0;
    DX9Texture* scene_ = nullptr;
    GrRenderState block_;
};

// Ends the open frame and shuts the after-effects down on every way out of the run.
struct AfterFXScope {
    AfterFXScope() { gAfterFXMgr.init(); }
    ~AfterFXScope()
    {
        if (gDX9Device.isInScene())
            gDX9Device.endFrame();
        gAfterFXMgr.shutdown();
    }
};

int runBench(const benchcompare::Options& options)
{
    provideGraphicsResourceTypes();
    testsupport::ResourceTestScope resources;
    testsupport::RomBundle shaders(testsupport::sharedShaderBundle(false, true, true));
    AfterFXScope afterEffects;
    gAfterFXMgr.bloomThreshold = 0.5f;
    gAfterFXMgr.bloomIntensity = 1.0f;
    gAfterFXMgr.blurAmount = 0.5f;
    gAfterFXMgr.radialAmount = 0.5f;
    gDX9Device.beginFrame();
    gAfterFXMgr.process(); // both passes initialise here
    if (!gBloomPass.isInitialised() || !gDepthOfFieldPass.isInitialised()) {
        std::fprintf(stderr, "the after-effects did not initialise\n");
        return 1;
    }
    gpu::Ref<gpu::Effect> plain;
    PlainPasses peer;
    if (gpu::failed(gpu::createEffect(gDX9Device.d3dDevice(), kPlainEffect, std::strlen(kPlainEffect), nullptr,
                                      plain)) ||
        !peer.init(plain.get(), gAfterFXMgr.sceneTextureRecord())) {
        std::fprintf(stderr, "no plain passes\n");
        return 1;
    }

    const BenchReadback finish(kWidth, kHeight);
    auto ours = [&]() {
        gAfterFXMgr.process();
        return finish() && gDX9Device.renderStateDepth() == 1;
    };
    auto plainPasses = [&]() {
        peer.run();
        return finish() && gDX9Device.renderStateDepth() == 1;
    };
    std::vector<benchcompare::Case> cases = {{"bloom + depth of field", ours, plainPasses}};
    // Warm-up: programs built, storage grown.
    for (int i = 0; i < 3; ++i) {
        ours();
        plainPasses();
    }
    const uint64_t allocations = allocationsOf(ours);
    const uint64_t peerAllocations = allocationsOf(plainPasses);
    std::printf("%-24s %llu heap allocations in %d runs (%llu in as many of the plain passes)\n",
                "bloom + depth of field", static_cast<unsigned long long>(allocations), kCountedRuns,
                static_cast<unsigned long long>(peerAllocations));
    std::fflush(stdout);
    int status = allocations > 0 ? 1 : 0;
    status |= benchcompare::run("After-effects at 1366 x 768 against as many plain full-screen passes",
                                "plain passes", cases, options);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    BenchDevice device;
    if (!device.open("after-effects bench", kWidth, kHeight))
        return 1;
    const int status = runBench(options);
    gDX9Device.shutdown();
    return status;
}
