// A level world drawn on the real GL device: the device of the device tests opened, the
// graphics resource types provided and the shared shaders loaded; a test may read a
// render-group book into the graphics configuration, and draws a frame with render().
#pragma once

#include "LevelWorld.h"

#include "Framework/PropertyBook.h"
#include "graphics/GrConfig.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace worldtest {

// The device of the device tests, driven from a fixture of its own.
class DeviceRig : public dx9test::DeviceTest {
public:
    void TestBody() override {}
    void start()
    {
        DeviceTest::SetUp();
        open();
    }
    void stop() { DeviceTest::TearDown(); }
    using DeviceTest::backBufferPixel;
    using DeviceTest::kHeight;
    using DeviceTest::kWidth;
};

// The render groups "Opaque" (2, the default opaque group) and the given others, read from
// a book into a configuration that stands as gGrConfig until restored.
class RenderGroupsConfig {
public:
    struct Group {
        const char* name;
        int32_t value;
    };

    RenderGroupsConfig() = default;
    RenderGroupsConfig(const RenderGroupsConfig&) = delete;
    RenderGroupsConfig& operator=(const RenderGroupsConfig&) = delete;
    ~RenderGroupsConfig() { restore(); }

    void install(std::initializer_list<Group> others);
    void restore();

private:
    GrConfig config_;
    GrConfig* previous_ = nullptr;
    bool installed_ = false;
    testsupport::Bytes bytes_;
    std::unique_ptr<PropertyBook> book_;
};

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
