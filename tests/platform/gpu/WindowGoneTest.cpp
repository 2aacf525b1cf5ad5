// A window destroyed before its device: the application shuts the device down in the
// window's last message, when the window and its current context are gone already.
#include "GpuTestSupport.h"

#include "platform/gpu/Effect.h"

namespace gputest {
namespace {

class WindowGoneTest : public GpuTest {};

TEST_F(WindowGoneTest, ReleasingEverythingAfterTheWindowMakesNoGlCall)
{
    open();
    Ref<Texture> texture;
    ASSERT_EQ(device->createTexture(8, 8, 1, usage::RenderTarget, Format::A8R8G8B8, Pool::Default, texture),
              Result::Ok);
    Ref<VertexBuffer> buffer;
    ASSERT_EQ(device->createVertexBuffer(64, 0, 0, Pool::Managed, buffer), Result::Ok);
    Ref<EffectPool> pool;
    ASSERT_EQ(createEffectPool(pool), Result::Ok);
    const std::string text = R"(
glsl vs { void main() { gl_Position = d3dPosition(vec4(d3d_Position.xyz, 1.0)); } }
glsl fs { layout(location = 0) out vec4 c; void main() { c = vec4(1.0); d3dAlphaTest(1.0); } }
technique T { pass { vertex = vs; fragment = fs; } }
)";
    Ref<Effect> effect;
    ASSERT_EQ(createEffect(device.get(), text.data(), text.size(), pool.get(), effect), Result::Ok);
    uint32_t passes = 0;
    ASSERT_EQ(device->beginScene(), Result::Ok);
    ASSERT_EQ(effect->begin(&passes, 0), Result::Ok);
    ASSERT_EQ(effect->beginPass(0), Result::Ok); // compiles a program
    effect->endPass();
    effect->end();
    device->endScene();

    window.destroy();
    // Some objects go while the device lives, the rest after it.
    buffer.reset();
    effect.reset();
    device.reset();
    texture.reset();
    pool.reset();
}

} // namespace
} // namespace gputest
