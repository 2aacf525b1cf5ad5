// The fixture of the scenery tests (lights, static meshes, the sky, reflectors): the global
// pool, an empty spatial manager, a world, a world renderer as gWorldRenderer (its light
// manager is the lights' and light states') and render groups of a book:
// "Opaque" 2 and "Alpha" 4, "Skinned" 8, "Lit" 0x10 (the defaults of their kinds),
// "rg_Sky" 0x40, "rg_Reflection" 0x80, "rg_FakeReflection" 0x100, "rg_NoReflection" 0x200,
// "rg_Ground" 0x400.
#pragma once

#include "Framework/PropertyBook.h"
#include "graphics/GrConfig.h"
#include "World/WorldRenderer.h"
#include "tests/World/SpatialWorld.h"
#include "tests/support/PropertyBookWriter.h"

#include <memory>
#include <vector>

namespace worldtest {

class SceneryTest : public SpatialTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new object of the class, initialised without a template (so in the world).
    template <class T>
    T* make()
    {
        auto* object = static_cast<T*>(gTypedObjectPool.allocate(&T::sClass));
        EXPECT_NE(object, nullptr);
        if (object)
            object->init(nullptr);
        return object;
    }
    // A rotation of `degrees` about axis 0 (X), 1 (Y) or 2 (Z), scaled, at the position.
    static XForm3 pose(int axis, float degrees, float scale = 1.0f, const Point3& position = Point3());

    WorldRenderer renderer;
    GrConfig config;

private:
    std::vector<uint8_t> groupBytes_;
    std::unique_ptr<PropertyBook> groupBook_;
    WorldRenderer* previousRenderer_ = nullptr;
    GrConfig* previousConfig_ = nullptr;
};

// The render-group mask of the names under the fixture's groups.
uint32_t groupsOf(const char* names);

} // namespace worldtest
