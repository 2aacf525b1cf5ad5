// The device of the device tests, driven from a fixture of another kind: started and
// stopped by that fixture's SetUp and TearDown.
#pragma once

#include "tests/graphics/dx9/DX9DeviceTestSupport.h"

namespace worldtest {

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

} // namespace worldtest
