// A level world drawn on the real GL device: the device of the device tests opened, the
// graphics resource types provided and the shared shaders loaded; a test may read a
// render-group book into the graphics configuration, and draws a frame with render().
#pragma once

#include "DeviceRig.h"
#include "LevelWorld.h"
#include "RenderGroupsConfig.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace worldtest {

class DeviceLevelWorld : public LevelWorld {
protected:
    void SetUp() override;
    void TearDown() override;
    // The device's half of TearDown, for a fixture that lets go of its own things between.
    void releaseDevice();

    void useRenderGroups(std::initializer_list<RenderGroupsConfig::Group> others = {})
    {
        renderGroups.install(others);
    }
    // One frame of the world package, on a target cleared to that colour.
    void render(uint32_t clear = 0xff000000);
    // The colour (no alpha) of the back buffer's pixel where the render view sees that point.
    uint32_t pixelAt(const Point3& at);

    DeviceRig device;
    std::unique_ptr<testsupport::RomBundle> shaders;
    RenderGroupsConfig renderGroups;
};

} // namespace worldtest
