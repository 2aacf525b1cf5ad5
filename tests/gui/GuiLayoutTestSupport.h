// The 2D layer, picking and cursor tests' pieces: a manager on a chosen back buffer and
// display row, and a test node with a pick plane (z = 0 in its own space, within a half
// size) and a hit-test rectangle (0 to width, 0 to height) that records what it is asked.
#pragma once

#include "gui/GuiManager.h"
#include "tests/Framework/MenuInputFixture.h"
#include "tests/gui/GuiManagerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace guitest {

class TestNode : public GuiObject {
public:
    explicit TestNode(const char* name, uint32_t flags = 0)
    {
        setName(name);
        clearFlags(kNoDraw);
        setFlags(flags);
    }
    int pick(const Ray& ray, float& distance) override
    {
        ++picks;
        if (std::fabs(ray.direction.z) < 1e-9f)
            return 0;
        const float t = -ray.origin.z / ray.direction.z;
        const Point3 at = ray.origin + ray.direction * t;
        if (t < 0.0f || std::fabs(at.x) > half || std::fabs(at.y) > half)
            return 0;
        distance = t;
        return part;
    }
    int hitTest(const Point3& p) override
    {
        ++hitTests;
        tested = p;
        return p.x >= 0.0f && p.x <= width && p.y >= 0.0f && p.y <= height ? part : 0;
    }
    float half = 1.0f;
    float width = 64.0f, height = 64.0f;
    int part = 1;
    int picks = 0, hitTests = 0;
    Point3 tested;
};

// The manager initialised on a back buffer of the given size, then at row `row` of the
// family.
class LayoutTest : public menutest::MenuInputTest {
protected:
    void SetUp() override
    {
        MenuInputTest::SetUp();
        gGuiMgr = &manager;
    }
    void TearDown() override
    {
        manager.shutdown();
        gGuiMgr = saved_;
        MenuInputTest::TearDown();
    }
    void start(int width, int height, int family, int row)
    {
        manager.backWidth = manager.clientWidth = width;
        manager.backHeight = manager.clientHeight = height;
        manager.init();
        manager.setDisplayFamily(family);
        manager.applyDisplayMode(row);
    }

    TestManager manager;

private:
    GuiManager* saved_ = gGuiMgr;
};

} // namespace guitest
