// A run-time effect definition and one emitter built from it, for the particle tests:
// the test sets the definition's fields, builds, and drives the emitter's own
// operations. The particle generator is seeded so that every run draws the same values.
#pragma once

#include "Framework/Random.h"
#include "Framework/XForm3.h"
#include "graphics/EffectDef.h"
#include "graphics/EffectInst.h"
#include "graphics/EmitterInst.h"
#include "graphics/Particle.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

namespace emittertest {

class EmitterTest : public ::testing::Test {
protected:
    void SetUp() override { gParticleRandom.x = 12345; }
    void TearDown() override { inst.clear(); }

    EffectDefData& data() { return def->data; }
    EmitterParams& params() { return def->data.params; }

    // The emitter under the identity, or under `m`.
    EmitterInst& build(uint32_t flags = 0)
    {
        XForm3 m;
        m.setIdentity();
        return build(flags, m);
    }
    EmitterInst& build(uint32_t flags, const XForm3& m)
    {
        EmitterInst* e = inst.addEmitter(ref, flags, m);
        EXPECT_NE(e, nullptr);
        return *e;
    }

    static int countParticles(const EmitterInst& e)
    {
        int n = 0;
        for (const Particle* p = e.particles; p; p = p->next)
            ++n;
        return n;
    }

    testsupport::ResourceTestScope resources;
    EffectDef* def = new EffectDef;
    ResourceRef ref{def};
    EffectInst inst;
};

} // namespace emittertest
