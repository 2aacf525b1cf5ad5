// What effect instance tests share: run-time effect definitions edited in place, a bundle
// of named "WispenFile" entries for sub-effects found by name, and a fixture that seeds the
// particle generator and leaves the resource managers as it found them.
#pragma once

#include "Framework/Random.h"
#include "Framework/ResourceManager.h"
#include "Framework/XForm3.h"
#include "graphics/EffectDef.h"
#include "graphics/EffectInst.h"
#include "graphics/GrResourceTypes.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/EffectImageWriter.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace effecttest {

using EditEffect = std::function<void(EffectDefData&)>;

// A run-time definition with the record's defaults (looping, duration 100, rate 1, draw
// kind 0), changed by edit. Draw kinds other than 3 and 4 get no material here: no test
// of this file draws.
inline ResourceRef makeEffect(const EditEffect& edit = {})
{
    auto* def = new EffectDef;
    if (edit)
        edit(def->data);
    return ResourceRef(def);
}

// An effect that neither loops nor ends soon: its elapsed time counts the steps.
inline void counting(EffectDefData& d)
{
    d.emissionFlags = 0;
    d.params.duration = 10000;
}

inline XForm3 identity()
{
    XForm3 m;
    m.setIdentity();
    return m;
}

inline XForm3 translation(float x, float y, float z)
{
    XForm3 m = identity();
    m.row[3].set(x, y, z);
    return m;
}

inline int emitterCount(const EffectInst& inst)
{
    int n = 0;
    for (const EmitterInst* e = inst.emitters; e; e = e->next)
        ++n;
    return n;
}

// One named entry of an effect bundle: "\fx\<stem>.emf.prd".
struct NamedEffect {
    ResourceId id;
    std::string stem;
    testsupport::EffectImageSpec spec;
};

inline std::string effectName(const std::string& stem)
{
    return "\\fx\\" + stem + ".emf.prd";
}

// A sub-effect entry naming another entry of the bundle.
inline testsupport::EffectSubRefSpec subEffect(const std::string& stem, float x = 0, float y = 0, float z = 0)
{
    testsupport::EffectSubRefSpec ref;
    ref.offset[0] = x;
    ref.offset[1] = y;
    ref.offset[2] = z;
    ref.name = effectName(stem);
    return ref;
}

// Draw kind 3, with these sub-effects in list 0 of the used set.
inline testsupport::EffectImageSpec containerSpec(const std::vector<testsupport::EffectSubRefSpec>& list0)
{
    testsupport::EffectImageSpec spec;
    testsupport::storeU8(spec.params, testsupport::emitterParams::kDrawKind, 3);
    spec.sets[EffectDefData::kUsedSet].lists[0] = list0;
    return spec;
}

// Draw kind 4 without a mesh: an emitter that needs no device.
inline testsupport::EffectImageSpec plainSpec()
{
    testsupport::EffectImageSpec spec;
    testsupport::storeU8(spec.params, testsupport::emitterParams::kDrawKind, 4);
    return spec;
}

class EffectTest : public ::testing::Test {
protected:
    void SetUp() override { gParticleRandom.x = 12345; }
    void TearDown() override { bundle.reset(); }

    // Mounts the entries (plus any raw ones of another kind); false when it does not mount.
    bool mount(const std::vector<NamedEffect>& effects, const std::vector<testsupport::BundleResource>& others = {})
    {
        provideGraphicsResourceTypes();
        testsupport::BundleWriter writer;
        writer.addType("WispenFile", 17);
        writer.addType("Binary", 4096);
        for (const NamedEffect& e : effects) {
            testsupport::BundleResource& r = writer.addResource(e.id, "WispenFile", testsupport::effectImage(e.spec));
            r.folder = "fx";
            r.name = e.stem;
            r.extension = "emf";
        }
        for (const testsupport::BundleResource& r : others)
            writer.addResource(r);
        bundle = std::make_unique<testsupport::RomBundle>(writer.build());
        return static_cast<bool>(*bundle);
    }

    static ResourceRef get(ResourceId id)
    {
        ResourceRef ref;
        EXPECT_TRUE(gResourceManager.getResource(id, ref)) << id;
        return ref;
    }

    testsupport::ResourceTestScope resources;
    std::unique_ptr<testsupport::RomBundle> bundle;
};

} // namespace effecttest
