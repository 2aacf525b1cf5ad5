/*
 * Runs a level world on a real device and reads back what it drew. SetUp starts the device after
 * the world and loads the shared resources once their bundle exists; TearDown lets go of the world
 * first, while the device still runs. A test draws with render() and then asks pixelAt() for the
 * colour at a world point.
 */
#include "DeviceLevelWorld.h"

#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "World/WorldRenderer.h"
#include "tests/support/SharedShaderBundle.h"

namespace worldtest {

void DeviceLevelWorld::SetUp()
{
    LevelWorld::SetUp();
    device.start();
    provideGraphicsResourceTypes();
    shaders = std::make_unique<testsupport::RomBundle>(testsupport::sharedShaderBundle(false, true, false, false));
    ASSERT_TRUE(*shaders);
    ASSERT_TRUE(gDX9Device.loadSharedResources());
}

void DeviceLevelWorld::TearDown()
{
    LevelWorld::TearDown();
    releaseDevice();
}

void DeviceLevelWorld::releaseDevice()
{
    renderGroups.restore();
    // View and material are unbound before the shared resources go, and the bundle outlives the
    // resources loaded from it.
    gDX9Device.setView(nullptr);
    gDX9Device.unbindCurrentMaterial();
    gDX9Device.releaseSharedResources();
    shaders.reset();
    device.stop();
}

void DeviceLevelWorld::render(uint32_t clear)
{
    ASSERT_TRUE(gDX9Device.beginFrame());
    gDX9Device.clear(nullptr, platform::gpu::clearFlags::Target | platform::gpu::clearFlags::ZBuffer, clear, 1.0f, 0);
    package.render();
    ASSERT_TRUE(gDX9Device.endFrame());
}

uint32_t DeviceLevelWorld::pixelAt(const Point3& at)
{
    float x = 0.0f, y = 0.0f;
    EXPECT_TRUE(gWorldRenderer->renderView().projectToScreen(at, x, y));
    // Written as a negated range so that NaN coordinates fail too. The value returned then has its
    // top byte set, which no masked colour can equal.
    if (!(x >= 0.0f && y >= 0.0f && x < float(DeviceRig::kWidth) && y < float(DeviceRig::kHeight))) {
        ADD_FAILURE() << "off the target: " << x << ", " << y;
        return 0xffffffffu;
    }
    return device.backBufferPixel(uint32_t(x), uint32_t(y)) & 0xffffff;
}

} // namespace worldtest
