// Post-effect values: the records' accessors and blends, and the GUI manager handing its
// slots to the after-effects and its render state, evaluated in a value field at the GUI
// camera's position.
#include "gui/GuiPostEffect.h"

#include "World/WValueField.h"
#include "World/ValueFieldMgr.h"
#include "graphics/AfterFXMgr.h"
#include "graphics/GrRenderState.h"
#include "gui/GuiCamera.h"
#include "gui/GuiManager.h"
#include "parser/PBinding.h"
#include "parser/PFloat.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(GuiPostEffect, BlendsSumTheWeightedFieldsAndBloomKeepsGammaAndContrast)
{
    // Each input sets one field of its own and leaves the others at their defaults, so the result
    // shows whether a field was summed. Parameter 0 gives 0.25 x 10 + 0.75 x 30 = 25, which floats
    // hold exactly, so plain equality is enough.
    GuiBloom a, b, out;
    a.parameters[0] = 10.0f;
    b.parameters[0] = 30.0f;
    a.gamma = b.gamma = 2.0f;
    // These values differ from what a sum would give: gamma would become 2.0 from the inputs, and
    // contrast 1.0 from their defaults. Finding 0.7 and 0.3 afterwards shows the blend never
    // writes the two fields.
    out.gamma = 0.7f;
    out.contrast = 0.3f;
    const GuiBloom* blooms[] = {&a, &b};
    const float quarter[] = {0.25f, 0.75f};
    GuiBloom::blend(out, 2, blooms, quarter);
    EXPECT_EQ(out.parameters[0], 25.0f);
    EXPECT_EQ(out.parameters[1], 0.5f) << "0.25 x 0.5 + 0.75 x 0.5";
    EXPECT_EQ(out.gamma, 0.7f);
    EXPECT_EQ(out.contrast, 0.3f);

    GuiFog near, far, fog;
    near.start = 100.0f;
    far.start = 200.0f;
    // Red is present only in the near colour and blue only in the far one, so each blended channel
    // equals the weight of its own input. The start follows as 0.1 x 100 + 0.9 x 200 = 190.
    near.color = Color(1, 0, 0, 1);
    far.color = Color(0, 0, 1, 0);
    const GuiFog* fogs[] = {&near, &far};
    const float weights[] = {0.100000001f, 0.899999976f};
    GuiFog::blend(fog, 2, fogs, weights);
    EXPECT_EQ(fog.start, 190.0f);
    EXPECT_EQ(fog.color.r, 0.100000001f);
    EXPECT_EQ(fog.color.b, 0.899999976f);

    GuiBlur x, y;
    x.radialCenter = Point2(1, 2);
    y.radialCenter = Point2(3, 4);
    y.parameters[8] = 1.2f;
    const GuiBlur* blurs[] = {&x, &y};
    const float halves[] = {0.5f, 0.5f};
    // The result is also the first input, so the blend may not clear or overwrite it before its
    // old fields are read. Clearing first would give a centre x of 0.5 x 3 = 1.5 instead of 2.
    // Parameter 8 mixes the default 0.2 with 1.2 to 0.7.
    GuiBlur::blend(x, 2, blurs, halves);  // into one of its own inputs
    EXPECT_EQ(x.radialCenter.x, 2.0f);
    EXPECT_EQ(x.radialCenter.y, 3.0f);
    EXPECT_FLOAT_EQ(x.parameters[8], 0.7f);
}

TEST(GuiPostEffect, ParameterIndicesOutsideTheRecordAreIgnored)
{
    GuiBloom bloom;
    const GuiBloom untouched;
    // A bloom record has parameters 0 to 4, so 5 is the first index outside. Gamma and contrast
    // are compared with a fresh record because they lie outside the indexed parameters and must
    // not be reachable through an index.
    bloom.setParameter(5, 9.0f);
    bloom.setParameter(-1, 9.0f);
    EXPECT_EQ(bloom.gamma, untouched.gamma);
    EXPECT_EQ(bloom.contrast, untouched.contrast);
    // 42 is a marker: a failed read returns false and must leave the caller's variable as it was.
    float out = 42.0f;
    EXPECT_FALSE(bloom.getParameter(5, out));
    EXPECT_EQ(out, 42.0f);
    bloom.setParameter(4, 0.25f);
    EXPECT_TRUE(bloom.getParameter(4, out));
    EXPECT_EQ(out, 0.25f);

    GuiBlur blur;
    // The blur record takes 0 to 8. Its centre is not an indexed parameter, so index 9 must not
    // reach it, while 8 still reads the default 0.2.
    blur.setParameter(9, 5.0f);
    EXPECT_EQ(blur.radialCenter.x, 0.0f);
    EXPECT_FALSE(blur.getParameter(9, out));
    EXPECT_TRUE(blur.getParameter(8, out));
    EXPECT_EQ(out, 0.2f);
}

// A script value carrying a fog record: its own, or (made by its type) the GUI manager's.
class FogValue final : public PVariable {
public:
    // The binding is decided once, at construction, from the global manager at that moment. A
    // value made before gGuiMgr is set writes to its own record for good.
    FogValue() : record(gGuiMgr ? &gGuiMgr->getFog() : &own) {}
    // A source value uses its own record even while a manager exists, so the field's inputs stay
    // apart from the record that receives the result.
    explicit FogValue(float start) : record(&own) { own.start = start; }
    ParserType* getScriptType() const override;
    // Copies the contents and keeps the pointer, so a value bound to the manager's fog stays
    // bound. The cast is unchecked: the other value must be a FogValue too.
    void copyFrom(const PVariable& other) override { *record = *static_cast<const FogValue&>(other).record; }
    GuiFog own;
    GuiFog* record;
};

class TypeFogValue final : public TypePBinding<FogValue> {
public:
    using TypePBinding::TypePBinding;
    // Turns the untyped lists into plain arrays for GuiFog::blend and writes through the result's
    // record pointer. With a result bound to the manager, the blended fog therefore lands directly
    // in the manager's slot.
    void blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const override
    {
        // The arrays have a fixed size and the loop does not check it, so count may not exceed
        // kMaxContributions. The casts below likewise rely on every value being a FogValue and
        // every weight a PFloat.
        const GuiFog* fogs[WValueField::kMaxContributions];
        float w[WValueField::kMaxContributions];
        for (int k = 0; k < count; ++k) {
            fogs[k] = static_cast<FogValue*>(values[k])->record;
            w[k] = static_cast<PFloat*>(weights[k])->value;
        }
        GuiFog::blend(*static_cast<FogValue*>(result)->record, count, fogs, w);
    }
};
TypeFogValue gTypeFogValue{"FogValue", &gTypePVariable, {}, 8};
ParserType* FogValue::getScriptType() const
{
    return &gTypeFogValue;
}

// The render state is pushed on the device.
class GuiManagerPostEffectTest : public dx9test::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_TRUE(createWindowed());
        // Must come before the slot is made below, because FogValue's default constructor looks at
        // gGuiMgr to choose the record it writes to.
        gGuiMgr = &manager;
        manager.init();
        slot = std::make_unique<FogValue>();
        // Spheres about the origin of radius 10 (fog start 100) and 20 (fog start 200).
        field.scriptClass = &gTypeFogValue;
        for (const float radius : {10.0f, 20.0f}) {
            values.push_back(std::make_unique<FogValue>(radius * 10.0f));
            // Both sources have the same colour and density, so with weights that add up to one
            // these come out unchanged and only the start reveals how the two were mixed.
            values.back()->own.color = Color(0.25f, 0.5f, 0.75f, 1.0f);
            values.back()->own.maxDensity = 0.6f;
            nodes.push_back(std::make_unique<WValueFieldNode>());
            nodes.back()->setPrimitive(3, radius, radius, radius);
            nodes.back()->value = values.back().get();
            // The field is given a bare pointer. The vectors hold unique_ptrs, so nodes and values
            // keep their addresses when the vectors grow.
            field.pushNode(nodes.back().get());
        }
    }
    void TearDown() override
    {
        // The nodes go first, while the field and the values they point at still exist.
        nodes.clear();
        manager.shutdown();
        gGuiMgr = saved;
        // The after-effects manager is global, so values handed over by one test would otherwise
        // be visible to the next.
        gAfterFXMgr.resetValues();
        DeviceTest::TearDown();
    }
    void placeCamera(float x)
    {
        manager.getCamera()->setRow(3, Point3(x, 0, 0));
    }
    // setupRender's render state and after-effects, then the state popped again.
    GrRenderState render(bool withFog)
    {
        manager.setupRender(withFog);
        // The state is copied while it is still pushed, since the tests look at it after the pop.
        const GrRenderState state = manager.renderState();
        manager.popRenderState();
        return state;
    }
    static bool fogOn(const GrRenderState& state)
    {
        // Both words are needed: the mask says that the state decides about linear fog, the flags
        // say what it decides. A state silent about fog counts as no fog.
        return (state.flagMask & GrRenderState::FogModeLinear) && (state.stateFlags & GrRenderState::FogModeLinear);
    }

    GuiManager manager;
    GuiManager* saved = gGuiMgr;
    WValueField field;
    std::vector<std::unique_ptr<FogValue>> values;
    std::vector<std::unique_ptr<WValueFieldNode>> nodes;
    std::unique_ptr<FogValue> slot;  // bound to the manager's fog record
};

TEST_F(GuiManagerPostEffectTest, WithoutSlotsTheAfterEffectsKeepTheirDefaultsAndThereIsNoFog)
{
    // Leftovers that setupRender must replace by the defaults. The bloom record is changed as
    // well, but no bloom slot is set, so its 0.5 must not reach the threshold.
    gAfterFXMgr.bloomThreshold = 0.1f;
    gAfterFXMgr.blurAmount = 3.0f;
    manager.getBloom().parameters[0] = 0.5f;
    const GrRenderState state = render(true);
    EXPECT_EQ(gAfterFXMgr.bloomThreshold, 1.0f);
    EXPECT_EQ(gAfterFXMgr.bloomIntensity, 0.5f);
    EXPECT_EQ(gAfterFXMgr.gaussianDeviation, 0.5f);
    EXPECT_EQ(gAfterFXMgr.gaussianScale, 0.5f);
    EXPECT_EQ(gAfterFXMgr.luminanceMix, 1.0f);
    EXPECT_EQ(gAfterFXMgr.blurAmount, 0.0f);
    EXPECT_EQ(state.flagMask, 0u);
    EXPECT_EQ(state.groupMask, 0u);

    const GuiBloom bloom;
    const GuiBlur blur;
    EXPECT_EQ(bloom.parameters[0], 1.0f) << "records start at the after-effects' defaults";
    EXPECT_EQ(bloom.gamma, 1.0f);
    EXPECT_EQ(bloom.contrast, 1.0f);
    EXPECT_EQ(blur.parameters[7], gAfterFXMgr.radialB);
    EXPECT_EQ(blur.parameters[8], gAfterFXMgr.radialStretch);
}

TEST_F(GuiManagerPostEffectTest, BloomAndBlurSlotsGoToTheAfterEffects)
{
    GuiBloom& bloom = manager.getBloom();
    // Each index gets a value of its own, so two parameters handed to the wrong fields would show
    // up in the comparisons below.
    for (int i = 0; i < GuiBloom::kParameterCount; ++i)
        bloom.setParameter(i, 0.1f * float(i + 1));
    GuiBlur& blur = manager.getBlur();
    for (int i = 0; i < GuiBlur::kParameterCount; ++i)
        blur.setParameter(i, float(i + 1));
    blur.radialCenter = Point2(0.25f, 0.75f);
    blur.radialColor = Color(0.1f, 0.2f, 0.3f, 0.4f);
    // With neither a field nor a value there is nothing to evaluate, and the record is handed over
    // exactly as filled in above.
    manager.setPostEffect(GuiPostEffectKind::Bloom, nullptr, nullptr, true);
    manager.setPostEffect(GuiPostEffectKind::Blur, nullptr, nullptr, true);
    render(false);
    // The order of this list is the mapping from parameter index to after-effect field, and the
    // blur list below does the same.
    const float afterBloom[] = {gAfterFXMgr.bloomThreshold, gAfterFXMgr.bloomIntensity, gAfterFXMgr.gaussianDeviation,
                                gAfterFXMgr.gaussianScale, gAfterFXMgr.luminanceMix};
    for (int i = 0; i < GuiBloom::kParameterCount; ++i)
        EXPECT_EQ(afterBloom[i], bloom.parameters[i]) << "bloom " << i;
    const float afterBlur[] = {gAfterFXMgr.blurAmount, gAfterFXMgr.nearA,   gAfterFXMgr.nearB,
                               gAfterFXMgr.farA,       gAfterFXMgr.farB,    gAfterFXMgr.radialAmount,
                               gAfterFXMgr.radialA,    gAfterFXMgr.radialB, gAfterFXMgr.radialStretch};
    for (int i = 0; i < GuiBlur::kParameterCount; ++i)
        EXPECT_EQ(afterBlur[i], blur.parameters[i]) << "blur " << i;
    EXPECT_EQ(gAfterFXMgr.radialCenter[1], 0.75f);
    EXPECT_EQ(gAfterFXMgr.radialColor[3], 0.4f);

    // The two expected ones differ in meaning: the bloom threshold is back at its default of 1,
    // while the blur amount is still parameter 0 of the enabled slot, whose default would be 0.
    manager.setPostEffect(GuiPostEffectKind::Bloom, nullptr, nullptr, false);
    render(false);
    EXPECT_EQ(gAfterFXMgr.bloomThreshold, 1.0f) << "a disabled slot is not handed over";
    EXPECT_EQ(gAfterFXMgr.blurAmount, 1.0f);
}

TEST_F(GuiManagerPostEffectTest, AFogSlotIsEvaluatedAtTheGuiCamerasPosition)
{
    // 9.5 lies inside both spheres, so both sources contribute.
    placeCamera(9.5f);
    manager.setPostEffect(GuiPostEffectKind::Fog, &field, slot.get(), true);
    const GrRenderState state = render(true);
    EXPECT_EQ(manager.getFog().start, 190.0f) << "0.1 of 100 and 0.9 of 200";
    ASSERT_TRUE(fogOn(state));
    EXPECT_EQ(state.FogStart, 190.0f);
    // Neither source sets an end, so the records' default of 0 passes through the blend.
    EXPECT_EQ(state.FogEnd, 0.0f);
    EXPECT_FLOAT_EQ(state.FogColor.r, 0.25f);
    EXPECT_FLOAT_EQ(state.FogColor.b, 0.75f);
    EXPECT_FLOAT_EQ(state.FogColor.a, 0.6f) << "the maximum density in the alpha place";
    EXPECT_EQ(state.groupMask, GrRenderState::GroupFogColor | GrRenderState::GroupFogStart | GrRenderState::GroupFogEnd);
    EXPECT_FALSE(manager.getPostEffect(GuiPostEffectKind::Fog).evaluating);

    // 15 lies outside radius 10 and inside radius 20, so the one remaining source takes the whole
    // weight.
    placeCamera(15.0f);
    render(true);
    EXPECT_EQ(manager.getFog().start, 200.0f) << "inside the large sphere only";

    placeCamera(9.5f);
    EXPECT_FALSE(fogOn(render(false))) << "fog not asked for";
    manager.setPostEffect(GuiPostEffectKind::Fog, &field, slot.get(), false);
    EXPECT_FALSE(fogOn(render(true))) << "the slot disabled";

    manager.setPostEffect(GuiPostEffectKind::Fog, &field, slot.get(), true);
    // Shutting down with the slot still enabled shows that it does not survive into the next init,
    // even though the render afterwards asks for fog.
    manager.shutdown();
    EXPECT_FALSE(manager.getPostEffect(GuiPostEffectKind::Fog).present) << "shutdown empties the list";
    manager.init();
    EXPECT_FALSE(fogOn(render(true)));
}

TEST_F(GuiManagerPostEffectTest, WithoutAGuiCameraTheSlotsAreHandedOverAsTheyStand)
{
    GuiManager bare;  // never initialised: no camera controller, no camera
    ASSERT_EQ(bare.getCamera(), nullptr);
    // Neither sphere holds a start of 42, so finding it in the render state shows that it came
    // from this manager's own record.
    bare.getFog().start = 42.0f;
    bare.setPostEffect(GuiPostEffectKind::Fog, &field, slot.get(), true);
    bare.setupRender(true);
    const GrRenderState state = bare.renderState();
    bare.popRenderState();
    EXPECT_EQ(bare.getFog().start, 42.0f) << "not evaluated";
    EXPECT_TRUE(fogOn(state));
    EXPECT_EQ(state.FogStart, 42.0f);
}

} // namespace
