// The effect runtime on a real device: pools and shared parameters,
// techniques, descriptions, value conversions, parameter blocks, the
// begin / pass / end protocol with its saved state, and pixels drawn by
// effect programs.
#include "GpuTestSupport.h"

#include "platform/gpu/Effect.h"
#include "platform/gpu/EffectText.h"
#include "platform/system/System.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <cstring>

namespace gputest {
namespace {

// Position in clip space and one coordinate pair (FVF 0x102, 20 bytes).
struct QuadVertex {
    // The field order is the vertex layout the device reads: beginFrame() selects a position and
    // one coordinate set, and quad() passes the size of this struct as the stride. A new field has
    // to be added in all three places.
    float x, y, z, u, v;
};

// Every test effect starts with these stages: the vertex stage passes the
// position and coordinates on, the fragment stage writes "colour" after the
// stage's own code ran.
const std::string stages = R"(
glsl vs {
    out vec2 uv;
    void main() { uv = d3d_TexCoord0.xy; gl_Position = d3dPosition(vec4(d3d_Position.xyz, 1.0)); }
}
)";

std::string solidEffect(const std::string& declarations, const std::string& colour,
                        const std::string& techniques = "technique Main { pass { vertex = vs; fragment = fs; } }")
{
    // The stages text starts with a line break, so declarations need not end with one.
    return declarations + stages + "glsl fs {\n in vec2 uv;\n layout(location = 0) out vec4 colour;\n" +
           " void main() { colour = " + colour + "; d3dAlphaTest(colour.a); }\n}\n" + techniques + "\n";
}

// Shared ground of the tests: an open device, a fresh pool, and helpers that create an effect,
// draw with it and read the result back. GoogleTest builds a new fixture for each test, so values
// shared through the pool do not carry over from one test to the next.
class EffectTest : public GpuTest {
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        open();
        createEffectPool(pool);
    }

    // Returns an empty reference when creation fails, after reporting the effect's own error text.
    // It returns a value, so it cannot use the ASSERT macros, which need a void function; callers
    // check the result with ASSERT_TRUE before they use it.
    Ref<Effect> make(const std::string& text, EffectPool* inPool = nullptr)
    {
        Ref<Effect> effect;
        std::string errors;
        EXPECT_EQ(createEffect(device.get(), text.data(), text.size(), inPool, effect, &errors), Result::Ok)
            << errors;
        return effect;
    }

    // Opens a scene on an opaque black target and leaves it open; the caller draws and then calls
    // endScene(). With the depth test off, quads that all lie at z 0.5 cannot hide one another. A
    // failed ASSERT leaves only this function, not the test that called it.
    void beginFrame()
    {
        ASSERT_EQ(device->beginScene(), Result::Ok);
        device->clear(0, nullptr, clearFlags::Target | clearFlags::ZBuffer, 0xFF000000, 1.0f, 0);
        device->setRenderState(RenderState::ZEnable, ZBuffer::False);
        device->setFVF(fvf::Xyz | fvf::tex(1));
    }

    // A rectangle in clip space, y up; clockwise as Direct3D's front faces.
    void quad(float left = -1, float top = 1, float right = 1, float bottom = -1)
    {
        // The order left-right, top-bottom makes the two triangles of the strip. The v coordinate
        // grows downwards while y grows upwards, so the top edge gets v 0.
        const QuadVertex v[] = {{left, top, 0.5f, 0, 0},
                                {right, top, 0.5f, 1, 0},
                                {left, bottom, 0.5f, 0, 1},
                                {right, bottom, 0.5f, 1, 1}};
        ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), Result::Ok);
    }

    // Draws a full-screen quad with the effect's current technique, pass 0,
    // and returns the centre pixel.
    uint32_t drawWith(Effect* effect, uint32_t flags = 0)
    {
        // The order is fixed: the scene is opened first, the draw lies inside a begun pass, and
        // the pixels are read only after the scene has ended. The effect is ended before this
        // returns, so a caller that looks at the device afterwards sees what end() restored or
        // left behind.
        beginFrame();
        uint32_t passes = 0;
        EXPECT_EQ(effect->begin(&passes, flags), Result::Ok);
        EXPECT_EQ(effect->beginPass(0), Result::Ok);
        quad();
        effect->endPass();
        effect->end();
        device->endScene();
        return readBackBuffer().at(32, 32);
    }

    // Makes a managed A8R8G8B8 texture and fills level 0 from argb, which holds at least width *
    // height texels row by row. Further levels, if asked for, are not written.
    Ref<Texture> texture(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb, uint32_t levels = 1)
    {
        Ref<Texture> t;
        EXPECT_EQ(device->createTexture(width, height, levels, 0, Format::A8R8G8B8, Pool::Managed, t), Result::Ok);
        LockedRect locked;
        EXPECT_EQ(t->lockRect(0, locked, nullptr, 0), Result::Ok);
        // Rows are copied one at a time because the pitch of the locked memory may be larger than
        // width * 4.
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, &argb[y * width], width * 4);
        t->unlockRect(0);
        return t;
    }

    Ref<EffectPool> pool;
};

// Components are in the order red, green, blue, alpha, as setVector() takes them, whereas the
// expected pixels are written as ARGB: this one is 0xFF00FF00.
const float green[4] = {0, 1, 0, 1};
const float red[4] = {1, 0, 0, 1};

TEST_F(EffectTest, TwoEffectsInOnePoolShareTheirSharedParameters)
{
    const std::string declarations = "shared float4 vTint = {1, 0, 0, 1};\nfloat4 vOwn;\n";
    Ref<Effect> a = make(solidEffect(declarations, "vTint"), pool.get());
    // vOwn is never set on b and has no initial value, so it stays zero and the sum draws plain
    // vTint. If a's vOwn leaked into b, the colour would change.
    Ref<Effect> b = make(solidEffect(declarations, "vTint + vOwn"), pool.get());
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(near(drawWith(b.get()), 0xFFFF0000)); // the first declaration's initial value

    ASSERT_EQ(a->setVector(a->getParameterByName(0, "vTint"), green), Result::Ok);
    // Only the green component is checked: it is 0 in the initial red and 1 in the value set
    // through a, so it tells the two apart.
    float seen[4] = {};
    ASSERT_EQ(b->getVector(b->getParameterByName(0, "vTint"), seen), Result::Ok);
    EXPECT_EQ(seen[1], 1.0f);
    EXPECT_TRUE(near(drawWith(b.get()), 0xFF00FF00)); // set through a, drawn through b

    // Parameters that are not shared stay each effect's own.
    a->setVector(a->getParameterByName(0, "vOwn"), red);
    // a has just set its own vOwn to red; a 1 in the first component here would mean that the pool
    // shared an unshared parameter.
    b->getVector(b->getParameterByName(0, "vOwn"), seen);
    EXPECT_EQ(seen[0], 0.0f);

    // Without a pool, or with another pool, nothing is shared.
    Ref<Effect> alone = make(solidEffect(declarations, "vTint"));
    // The pool's vTint is green by now, so reading red shows that this effect started from its own
    // initial value.
    alone->getVector(alone->getParameterByName(0, "vTint"), seen);
    EXPECT_EQ(seen[0], 1.0f);
    EXPECT_EQ(seen[1], 0.0f);

    // A shared parameter must be declared alike by every effect of the pool.
    const std::string other = solidEffect("float x;\nshared float3 vTint;\n", "vec4(vTint, 1.0)");
    Ref<Effect> clash;
    std::string errors;
    EXPECT_EQ(createEffect(device.get(), other.data(), other.size(), pool.get(), clash, &errors), Result::InvalidCall);
    EXPECT_FALSE(clash);
    EXPECT_EQ(errors, "line 2: shared parameter 'vTint' is declared otherwise by another effect of the pool");
}

TEST_F(EffectTest, TechniquesByIndexAndByName)
{
    // The one "techniques" line expands to a technique for each key, named T followed by the key
    // in hexadecimal. With Plain and Two that makes five, in text order: T1, T41 and T10041 have
    // the indices 2 to 4.
    const std::string techniques = R"(
technique Plain { pass { vertex = vs; fragment = fs; } }
technique Two { pass first { vertex = vs; fragment = fs; } pass { vertex = vs; fragment = fs; } }
techniques T (0x1, 0x41, 0x10041) { pass { vertex = vs; fragment = fs; } }
)";
    Ref<Effect> e = make(solidEffect("", "vec4(1.0)", techniques));
    ASSERT_TRUE(e);
    EffectDesc desc;
    ASSERT_EQ(e->getDesc(desc), Result::Ok);
    EXPECT_EQ(desc.techniques, 5u);
    // A new effect starts with its first technique as the current one, so drawing works without a
    // call to setTechnique().
    EXPECT_EQ(e->getCurrentTechnique(), e->getTechnique(0));

    // The standard material's rule: the name after its first character is the key in hexadecimal.
    std::vector<uint32_t> keys;
    for (uint32_t i = 2; i < desc.techniques; ++i) {
        TechniqueDesc t;
        ASSERT_EQ(e->getTechniqueDesc(e->getTechnique(i), t), Result::Ok);
        // Skipping the first character leaves the digits: "T41" gives "41", which is read in base
        // 16 as 0x41.
        keys.push_back(uint32_t(std::strtoul(t.name + 1, nullptr, 16)));
    }
    EXPECT_EQ(keys, (std::vector<uint32_t>{0x1, 0x41, 0x10041}));
    EXPECT_EQ(e->getTechniqueByName("T10041"), e->getTechnique(4));
    EXPECT_EQ(e->getTechniqueByName("Two"), e->getTechnique(1));
    // Unknown names, a null name and an index past the end all give handle 0, so callers can test
    // for 0 instead of a result code.
    EXPECT_EQ(e->getTechniqueByName("Three"), 0u);
    EXPECT_EQ(e->getTechniqueByName(nullptr), 0u);
    EXPECT_EQ(e->getTechnique(5), 0u);

    const EffectHandle two = e->getTechniqueByName("Two");
    TechniqueDesc t;
    e->getTechniqueDesc(two, t);
    EXPECT_STREQ(t.name, "Two");
    EXPECT_EQ(t.passes, 2u);
    PassDesc p;
    ASSERT_EQ(e->getPassDesc(e->getPass(two, 0), p), Result::Ok);
    EXPECT_STREQ(p.name, "first");
    ASSERT_EQ(e->getPassDesc(e->getPass(two, 1), p), Result::Ok);
    // A pass without a name reports a null pointer, not an empty string; code that compares pass
    // names has to test for null first.
    EXPECT_EQ(p.name, nullptr);
    EXPECT_EQ(e->getPass(two, 2), 0u);
    // Handles carry their kind: a valid technique handle is refused where a pass is expected.
    EXPECT_EQ(e->getPassDesc(e->getTechnique(0), p), Result::InvalidCall);

    ASSERT_EQ(e->setTechnique(two), Result::Ok);
    uint32_t passes = 0;
    ASSERT_EQ(e->begin(&passes, 0), Result::Ok);
    EXPECT_EQ(passes, 2u);
    EXPECT_EQ(e->setTechnique(e->getTechnique(0)), Result::InvalidCall); // not while begun
    EXPECT_EQ(e->end(), Result::Ok);
    EXPECT_EQ(e->setTechnique(0), Result::InvalidCall);
    EXPECT_EQ(e->setTechnique(e->getParameter(0, 0)), Result::InvalidCall);
}

TEST_F(EffectTest, ATechniqueOfAFeatureKeyDraws)
{
    // FEATURES holds the key of the technique in use. For 0x41 the test against 0x40 gives 0x40
    // and the expression is green; for 0x1 it gives 0 and the expression is red. The two
    // techniques share their source, so a different pixel proves that each got its own program.
    const std::string colour = "((FEATURES & 0x40) != 0 ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0))";
    Ref<Effect> e = make(solidEffect("", colour, "techniques T (0x1, 0x41) { pass { vertex = vs; fragment = fs; } }"));
    ASSERT_TRUE(e);
    ASSERT_EQ(e->setTechnique(e->getTechniqueByName(featureTechniqueName('T', 0x41).c_str())), Result::Ok);
    EXPECT_TRUE(near(drawWith(e.get()), 0xFF00FF00));
    ASSERT_EQ(e->setTechnique(e->getTechniqueByName("T1")), Result::Ok);
    EXPECT_TRUE(near(drawWith(e.get()), 0xFFFF0000));
}

TEST_F(EffectTest, ParametersDescribeThemselvesAsD3dxDoes)
{
    const std::string declarations = R"(shared float4x4 mWorld : WORLD;
float4x3 aBone[64];
float4 vLightPos[4];
float2 vTC0Offset;
float fFogStart;
int SkinningIdx;
bool bShadowMapping;
int3 iv;
texture TexMain;
texture2D typed;
textureCUBE cube;
sampler sMain { Texture = TexMain; }
)";
    Ref<Effect> e = make(solidEffect(declarations, "vec4(1.0)"), pool.get());
    ASSERT_TRUE(e);
    // One expected description. The byte size is rows * columns * 4, times the element count for
    // arrays: aBone has 4 * 3 * 4 = 48 bytes per matrix and 64 of them. A parameter that is no
    // array has 0 elements, not 1, and objects count as a single 4-byte value.
    struct Case {
        const char* name;
        ParameterClass cls;
        ParameterType type;
        uint32_t rows, columns, elements, bytes, flags;
    };
    // The rows must stay in the order of the declarations above, because the loop compares row i
    // with the parameter at index i.
    const Case cases[] = {
        {"mWorld", ParameterClass::MatrixRows, ParameterType::Float, 4, 4, 0, 64, parameterFlags::Shared},
        {"aBone", ParameterClass::MatrixRows, ParameterType::Float, 4, 3, 64, 64 * 48, 0},
        {"vLightPos", ParameterClass::Vector, ParameterType::Float, 1, 4, 4, 64, 0},
        {"vTC0Offset", ParameterClass::Vector, ParameterType::Float, 1, 2, 0, 8, 0},
        {"fFogStart", ParameterClass::Scalar, ParameterType::Float, 1, 1, 0, 4, 0},
        {"SkinningIdx", ParameterClass::Scalar, ParameterType::Int, 1, 1, 0, 4, 0},
        {"bShadowMapping", ParameterClass::Scalar, ParameterType::Bool, 1, 1, 0, 4, 0},
        {"iv", ParameterClass::Vector, ParameterType::Int, 1, 3, 0, 12, 0},
        {"TexMain", ParameterClass::Object, ParameterType::Texture, 1, 1, 0, 4, 0},
        {"typed", ParameterClass::Object, ParameterType::Texture2D, 1, 1, 0, 4, 0},
        {"cube", ParameterClass::Object, ParameterType::TextureCube, 1, 1, 0, 4, 0},
        {"sMain", ParameterClass::Object, ParameterType::Sampler, 1, 1, 0, 4, 0},
    };
    EffectDesc desc;
    e->getDesc(desc);
    // Samplers and textures count as parameters like the numeric ones. A new declaration needs a
    // row in the table and a change to this number, to the loop bound and to the past-the-end
    // index below.
    EXPECT_EQ(desc.parameters, 12u);
    for (uint32_t i = 0; i < 12; ++i) {
        const Case& c = cases[i];
        const EffectHandle h = e->getParameterByName(0, c.name);
        EXPECT_EQ(h, e->getParameter(0, i)) << c.name; // declaration order
        ParameterDesc d;
        ASSERT_EQ(e->getParameterDesc(h, d), Result::Ok) << c.name;
        EXPECT_STREQ(d.name, c.name);
        EXPECT_EQ(d.parameterClass, c.cls) << c.name;
        EXPECT_EQ(d.type, c.type) << c.name;
        EXPECT_EQ(d.rows, c.rows) << c.name;
        EXPECT_EQ(d.columns, c.columns) << c.name;
        EXPECT_EQ(d.elements, c.elements) << c.name;
        EXPECT_EQ(d.bytes, c.bytes) << c.name;
        EXPECT_EQ(d.flags, c.flags) << c.name;
    }
    ParameterDesc d;
    e->getParameterDesc(e->getParameterByName(0, "mWorld"), d);
    EXPECT_STREQ(d.semantic, "WORLD");
    e->getParameterDesc(e->getParameterByName(0, "aBone"), d);
    EXPECT_EQ(d.semantic, nullptr);
    EXPECT_EQ(e->getParameterByName(0, "missing"), 0u);
    // The first argument is the parent, with 0 for the top level. Asking inside mWorld finds
    // nothing even though the name exists at the top.
    EXPECT_EQ(e->getParameterByName(e->getParameter(0, 0), "mWorld"), 0u); // no members
    EXPECT_EQ(e->getParameter(0, 12), 0u);
    EXPECT_EQ(e->getParameterDesc(0, d), Result::InvalidCall);
    EXPECT_EQ(e->getParameterDesc(e->getTechnique(0), d), Result::InvalidCall);
}

TEST_F(EffectTest, SettersConvertToTheParameterAndRefuseWhatDoesNotFit)
{
    const std::string declarations = R"(bool b; int i; float f; float3 v3; float4 va[3]; float4x3 m43[2];
float4x4 m; int2 i2; texture t;
)";
    Ref<Effect> e = make(solidEffect(declarations, "vec4(1.0)"));
    ASSERT_TRUE(e);
    auto h = [&](const char* name) { return e->getParameterByName(0, name); };
    bool b = false;
    int32_t i = 0;
    float f = 0;

    EXPECT_EQ(e->setInt(h("b"), 7), Result::Ok); // bool through setInt
    e->getBool(h("b"), b);
    EXPECT_TRUE(b);
    uint32_t word = 0;
    // The raw value shows that a bool is stored as a 4-byte 1 whatever nonzero number was set; the
    // 7 does not survive.
    e->getValue(h("b"), &word, 4);
    EXPECT_EQ(word, 1u);
    e->setFloat(h("b"), 0.0f);
    e->getBool(h("b"), b);
    EXPECT_FALSE(b);

    // The value is chosen to tell truncation from rounding down, which would give -3.
    e->setFloat(h("i"), -2.75f);
    e->getInt(h("i"), i);
    EXPECT_EQ(i, -2); // truncated
    e->setBool(h("f"), true);
    e->getFloat(h("f"), f);
    EXPECT_EQ(f, 1.0f);
    e->setInt(h("f"), -3);
    e->getFloat(h("f"), f);
    EXPECT_EQ(f, -3.0f);

    const float xyzw[4] = {1, 2, 3, 4};
    float out[16] = {};
    EXPECT_EQ(e->setVector(h("v3"), xyzw), Result::Ok); // takes x, y, z
    e->getVector(h("v3"), out);
    // A vector read always fills four floats here; the component that a float3 lacks comes back as
    // 0, not as the 4 that was offered.
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, 2, 3, 0}));
    e->setFloat(h("v3"), 9.0f); // the first component only
    e->getVector(h("v3"), out);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{9, 2, 3, 0}));

    const float vectors[16] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
    // Three float4 elements hold 12 floats and 16 are offered. The surplus vector is dropped and
    // the call still succeeds, so a caller cannot learn from the result that data was cut.
    EXPECT_EQ(e->setVectorArray(h("va"), vectors, 4), Result::Ok); // the fourth has no room
    e->getFloatArray(h("va"), out, 12);
    EXPECT_EQ(out[4], 2.0f);
    EXPECT_EQ(out[11], 3.0f);
    // A short array writes only its own length: two floats replace the first two components, and
    // the last two keep the 1s from the call before.
    e->setFloatArray(h("va"), xyzw, 2);
    e->getFloatArray(h("va"), out, 4);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, 2, 1, 1}));

    float matrices[32];
    for (int k = 0; k < 32; ++k)
        matrices[k] = float(k);
    // The source is full 4x4 matrices, 16 floats each, and the parameter keeps 12 of them.
    // Dropping column 3 turns 0, 1, 2, 3, 4, 5, 6 into 0, 1, 2, 4, 5, 6. The second matrix
    // therefore starts at stored[12] with 16 and ends at stored[23] with 16 + 14 = 30.
    EXPECT_EQ(e->setMatrixArray(h("m43"), matrices, 2), Result::Ok); // rows 0-3, columns 0-2 of each
    std::vector<float> stored(24);
    e->getFloatArray(h("m43"), stored.data(), 24);
    EXPECT_EQ(std::vector<float>(stored.begin(), stored.begin() + 6), (std::vector<float>{0, 1, 2, 4, 5, 6}));
    EXPECT_EQ(stored[12], 16.0f);
    EXPECT_EQ(stored[23], 30.0f);
    // Reading an array as one matrix gives its first element, widened to 4x4: column 3, which a
    // float4x3 has not, is filled in as 0, 0, 0, 1.
    e->getMatrix(h("m43"), out);
    EXPECT_EQ(out[3], 0.0f);
    EXPECT_EQ(out[15], 1.0f); // what the parameter has not: of identity
    EXPECT_EQ(out[14], 14.0f);
    e->setMatrix(h("m"), matrices);
    e->getMatrix(h("m"), out);
    EXPECT_EQ(out[7], 7.0f);
    const int32_t ints[2] = {5, -6};
    e->setIntArray(h("i2"), ints, 2);
    e->getValue(h("i2"), out, 8);
    // getValue() copied raw integers into a float buffer, so the second word is moved out by its
    // bits; converting the float would give another number.
    std::memcpy(&i, &out[1], 4);
    EXPECT_EQ(i, -6);

    Ref<Texture> t = texture(1, 1, {0xFF00FF00});
    EXPECT_EQ(e->setTexture(h("t"), t.get()), Result::Ok);
    Ref<BaseTexture> back;
    e->getTexture(h("t"), back);
    EXPECT_EQ(back.get(), t.get());

    struct Refusal {
        const char* what;
        Result result;
    };
    // The calls run while this table is being built, in the order written, and only their results
    // are stored. The loop afterwards then names each one that was not refused. The 60 in the size
    // case is 4 bytes less than a float4x4 needs.
    const Refusal refusals[] = {
        {"float on a texture", e->setFloat(h("t"), 1.0f)},
        {"texture on a float", e->setTexture(h("f"), t.get())},
        {"vector on a matrix", e->setVector(h("m"), xyzw)},
        {"matrix on a vector", e->setMatrix(h("v3"), matrices)},
        {"no handle", e->setFloat(0, 1.0f)},
        {"a technique", e->setFloat(e->getTechnique(0), 1.0f)},
        {"value too small", e->getValue(h("m"), out, 60)},
        {"vector of a matrix", e->getVector(h("m"), out)},
        {"texture of a float", e->getTexture(h("f"), back)},
        {"null array", e->setFloatArray(h("va"), nullptr, 2)},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(r.result, Result::InvalidCall) << r.what;
}

TEST_F(EffectTest, AParameterBlockAppliedRestoresTheValuesItRecorded)
{
    // The effect has one parameter of each kind a block must carry (vector, integer, texture), and
    // f, which the first recording leaves out on purpose.
    Ref<Effect> e = make(solidEffect("float4 vColour; int SkinningIdx; texture t; float f;", "vColour"));
    ASSERT_TRUE(e);
    const EffectHandle colour = e->getParameterByName(0, "vColour"), index = e->getParameterByName(0, "SkinningIdx"),
                       tex = e->getParameterByName(0, "t"), f = e->getParameterByName(0, "f");
    Ref<Texture> first = texture(1, 1, {0xFFFF0000}), second = texture(1, 1, {0xFF0000FF});

    EXPECT_EQ(e->endParameterBlock(), 0u); // none begun
    ASSERT_EQ(e->beginParameterBlock(), Result::Ok);
    EXPECT_EQ(e->beginParameterBlock(), Result::InvalidCall); // one at a time
    e->setVector(colour, green);
    e->setInt(index, 1);
    e->setInt(index, 0); // the last value counts
    e->setTexture(tex, first.get());
    float seen[4];
    e->getVector(colour, seen);
    EXPECT_EQ(seen[1], 1.0f); // recording sets the values too
    const EffectHandle block = e->endParameterBlock();
    ASSERT_NE(block, 0u);

    // Everything is changed after the recording, the unrecorded f included, so that applying the
    // block has something to restore and something to leave alone.
    e->setVector(colour, red);
    e->setInt(index, 5);
    e->setTexture(tex, second.get());
    e->setFloat(f, 2.0f);
    EXPECT_TRUE(near(drawWith(e.get()), 0xFFFF0000));
    ASSERT_EQ(e->applyParameterBlock(block), Result::Ok);
    // Starts at -1 because the expected value is 0; an output left unwritten would otherwise pass.
    int32_t i = -1;
    e->getInt(index, i);
    EXPECT_EQ(i, 0);
    Ref<BaseTexture> bound;
    e->getTexture(tex, bound);
    EXPECT_EQ(bound.get(), first.get());
    float value = 0;
    e->getFloat(f, value);
    EXPECT_EQ(value, 2.0f); // not recorded, not touched
    EXPECT_TRUE(near(drawWith(e.get()), 0xFF00FF00));

    // Deleted blocks are gone and let go of their textures; their slots (and storage) are
    // used again, holding only what the new recording set.
    e->setTexture(tex, nullptr);
    // Reads the reference count through the interface: addRef() returns the count including the
    // new reference, so one less is the count before, and release() puts it back.
    const auto references = [](BaseTexture* t) {
        const uint32_t count = t->addRef() - 1;
        t->release();
        return count;
    };
    // The effect's own parameter was cleared just before, so it holds no reference to the texture.
    // The drop by one after deletion can then come only from the block; the local references stay
    // as they are.
    const uint32_t held = references(first.get());
    ASSERT_EQ(e->deleteParameterBlock(block), Result::Ok);
    EXPECT_EQ(references(first.get()), held - 1);
    EXPECT_EQ(e->applyParameterBlock(block), Result::InvalidCall);
    EXPECT_EQ(e->deleteParameterBlock(block), Result::InvalidCall);
    e->beginParameterBlock();
    e->setFloat(f, 3.0f);
    // The freed slot gives the same handle value again. A handle kept after its block was deleted
    // can therefore come to name a different block, so holders should forget it on deletion.
    EXPECT_EQ(e->endParameterBlock(), block);
    e->setInt(index, 7);
    e->setFloat(f, 4.0f);
    ASSERT_EQ(e->applyParameterBlock(block), Result::Ok);
    e->getInt(index, i);
    // The old recording in this slot had set the index to 0 and bound a texture. That 7 stays and
    // the texture stays null shows that nothing of it was left when the storage was used again.
    EXPECT_EQ(i, 7);
    e->getFloat(f, value);
    EXPECT_EQ(value, 3.0f);
    e->getTexture(tex, bound);
    EXPECT_EQ(bound.get(), nullptr);
    EXPECT_EQ(e->applyParameterBlock(e->getParameter(0, 0)), Result::InvalidCall);
}

TEST_F(EffectTest, ValuesReachTheProgramAtBeginPassAndCommitChanges)
{
    Ref<Effect> e = make(solidEffect("float4 vColour = {1, 0, 0, 1};", "vColour"));
    ASSERT_TRUE(e);
    const EffectHandle colour = e->getParameterByName(0, "vColour");
    const float blue[4] = {0, 0, 1, 1};
    beginFrame();
    // The pass count is optional; a null pointer is accepted by a caller that knows its technique.
    ASSERT_EQ(e->begin(nullptr, 0), Result::Ok);
    ASSERT_EQ(e->beginPass(0), Result::Ok);
    // Each of the four quads covers a quarter of the width, 16 of the 64 pixels, so one frame
    // records four moments. The samples at x 4, 20, 36 and 60 each lie inside one strip.
    quad(-1, 1, -0.5f, -1); // red
    e->setVector(colour, green);
    quad(-0.5f, 1, 0, -1); // still red: not committed
    ASSERT_EQ(e->commitChanges(), Result::Ok);
    quad(0, 1, 0.5f, -1); // green
    e->endPass();
    // This set lies between two passes of the same begin(), and no commitChanges() follows; the
    // next beginPass() alone has to send it.
    e->setVector(colour, blue);
    ASSERT_EQ(e->beginPass(0), Result::Ok); // a pass sends what changed
    quad(0.5f, 1, 1, -1);
    e->endPass();
    e->end();
    device->endScene();
    const Image image = readBackBuffer();
    EXPECT_TRUE(near(image.at(4, 32), 0xFFFF0000));
    EXPECT_TRUE(near(image.at(20, 32), 0xFFFF0000));
    EXPECT_TRUE(near(image.at(36, 32), 0xFF00FF00));
    EXPECT_TRUE(near(image.at(60, 32), 0xFF0000FF));
}

TEST_F(EffectTest, ProtocolMisuseIsRefused)
{
    Ref<Effect> e = make(solidEffect("", "vec4(1.0)"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->beginPass(0), Result::InvalidCall); // not begun
    EXPECT_EQ(e->commitChanges(), Result::InvalidCall);
    EXPECT_EQ(e->endPass(), Result::InvalidCall);
    EXPECT_EQ(e->end(), Result::InvalidCall);
    // From here the checks walk through the states in order: begun but outside a pass, inside a
    // pass, and ended. Each refused call must leave the state as it was, or the later calls that
    // expect success would fail.
    ASSERT_EQ(e->begin(nullptr, effectBegin::DoNotSaveState), Result::Ok);
    EXPECT_EQ(e->begin(nullptr, 0), Result::InvalidCall);
    EXPECT_EQ(e->beginPass(1), Result::InvalidCall); // one pass only
    EXPECT_EQ(e->commitChanges(), Result::InvalidCall); // outside a pass
    ASSERT_EQ(e->beginPass(0), Result::Ok);
    EXPECT_EQ(e->beginPass(0), Result::InvalidCall);
    // end() with a pass still open succeeds and closes it, which is why the endPass() after it has
    // nothing left to end.
    EXPECT_EQ(e->end(), Result::Ok); // ends the pass too
    EXPECT_EQ(e->endPass(), Result::InvalidCall);
    EXPECT_EQ(e->onLostDevice(), Result::Ok);
    EXPECT_EQ(e->onResetDevice(), Result::Ok);
}

TEST_F(EffectTest, BeginWithoutFlagsRestoresTheDeviceStateAtEnd)
{
    const std::string declarations = "texture TexMain;\n"
                                     "sampler sMain { Texture = TexMain; MinFilter = LINEAR; AddressU = WRAP; }\n";
    Ref<Effect> e = make(solidEffect(declarations, "texture(sMain, uv)"));
    ASSERT_TRUE(e);
    Ref<Texture> before = texture(1, 1, {0xFFFF0000}), mine = texture(1, 1, {0xFF00FF00});
    e->setTexture(e->getParameterByName(0, "TexMain"), mine.get());

    // What should be back after end() for one set of flags. DoNotSaveState gives up program and
    // samplers together, while the two narrower flags each give up one and leave the other
    // restored.
    struct Case {
        uint32_t flags;
        bool programRestored, samplersRestored;
    };
    const Case cases[] = {
        {0, true, true},
        {effectBegin::DoNotSaveState, false, false},
        {effectBegin::DoNotSaveState | effectBegin::DoNotSaveShaderState, false, false}, // the materials' 3
        {effectBegin::DoNotSaveShaderState, false, true},
        {effectBegin::DoNotSaveSamplerState, true, false},
    };
    for (const Case& c : cases) {
        // The state is set anew for each case, since some cases leave the effect's behind. Every
        // value differs from what the effect uses (no program, a red texture, point against
        // linear, clamp against wrap), so restored and overwritten cannot look the same.
        device->setProgram(nullptr);
        device->setTexture(0, before.get());
        device->setSamplerState(0, SamplerStateType::MinFilter, TextureFilter::Point);
        device->setSamplerState(0, SamplerStateType::AddressU, TextureAddress::Clamp);
        EXPECT_TRUE(near(drawWith(e.get(), c.flags), 0xFF00FF00)) << c.flags;

        Ref<Program> program;
        Ref<BaseTexture> bound;
        uint32_t minFilter = 0, addressU = 0;
        device->getProgram(program);
        device->getTexture(0, bound);
        device->getSamplerState(0, SamplerStateType::MinFilter, minFilter);
        device->getSamplerState(0, SamplerStateType::AddressU, addressU);
        // The device had no program before, so a null program means the old state came back.
        EXPECT_EQ(program.get() == nullptr, c.programRestored) << c.flags;
        EXPECT_EQ(bound.get() == before.get(), c.samplersRestored) << c.flags;
        EXPECT_EQ(minFilter, uint32_t(c.samplersRestored ? TextureFilter::Point : TextureFilter::Linear)) << c.flags;
        EXPECT_EQ(addressU, uint32_t(c.samplersRestored ? TextureAddress::Clamp : TextureAddress::Wrap)) << c.flags;
    }
}

// A begin that saves the device's state and its end, once warm, allocate nothing: the
// after-effects begin their effects so on every pass of every frame.
TEST_F(EffectTest, BeginAndEndAllocateNothingOnceWarm)
{
    if (!testsupport::AllocationCounter::available())
        GTEST_SKIP() << "counts allocations in sanitized builds only";
    const std::string declarations =
        "texture A;\ntexture B;\n"
        "sampler sA { Texture = A; MinFilter = LINEAR; MagFilter = LINEAR; AddressU = CLAMP; AddressV = CLAMP; }\n"
        "sampler sB { Texture = B; MinFilter = POINT; AddressU = WRAP; AddressV = CLAMP; MipFilter = NONE; }\n";
    Ref<Effect> e = make(solidEffect(declarations, "texture(sA, uv) * texture(sB, uv)"));
    ASSERT_TRUE(e);
    Ref<Texture> white = texture(1, 1, {0xFFFFFFFF});
    // One white texture serves both samplers, so the product is white and the warm-up draw can be
    // checked, while two stages with differing lists of sampler states still have to be saved and
    // restored.
    e->setTexture(e->getParameterByName(0, "A"), white.get());
    e->setTexture(e->getParameterByName(0, "B"), white.get());
    for (uint32_t flags : {0u, uint32_t(effectBegin::DoNotSaveShaderState), uint32_t(effectBegin::DoNotSaveState)}) {
        SCOPED_TRACE(flags);
        EXPECT_TRUE(near(drawWith(e.get(), flags), 0xFFFFFFFF)); // warm: the program built
        // The counter starts after the warm-up draw of the same flags, because building the
        // program and the first save may allocate. Between here and the check only effect calls
        // run; a draw or a test macro inside the loop could add allocations of its own.
        testsupport::AllocationCounter counter;
        for (int i = 0; i < 10; ++i) {
            uint32_t passes = 0;
            e->begin(&passes, flags);
            e->beginPass(0);
            e->endPass();
            e->end();
        }
        EXPECT_EQ(counter.count(), 0u);
    }
}

TEST_F(EffectTest, SamplerStatesComeFromTheirParameters)
{
    // Two texels, red and green; the parameters are named as the standard material names them.
    const std::string declarations = R"(texture TexMain;
int TexMainMinFilter = 1; int TexMainMagFilter = 1; int TexMainAddressU = 3; int TexMainAddressV = 3;
float TexMainMipBias = 0;
float fU;
sampler sMain { Texture = TexMain; MinFilter = TexMainMinFilter; MagFilter = TexMainMagFilter;
                AddressU = TexMainAddressU; AddressV = TexMainAddressV; MipMapLodBias = TexMainMipBias; }
)";
    // The coordinate comes from fU and not from the quad, so every pixel samples the same point
    // and the centre pixel stands for all.
    Ref<Effect> e = make(solidEffect(declarations, "texture(sMain, vec2(fU, 0.5))"));
    ASSERT_TRUE(e);
    Ref<Texture> t = texture(2, 1, {0xFFFF0000, 0xFF00FF00});
    auto h = [&](const char* name) { return e->getParameterByName(0, name); };
    e->setTexture(h("TexMain"), t.get());
    struct Case {
        int32_t filter, address;
        float u;
        uint32_t expected;
    };
    // With two texels, u 0.45 lies at 0.9 texels and hits the first. At u 0.5 the sample is midway
    // between the texel centres 0.25 and 0.75, so linear filtering gives half of each, 0x80 red
    // and 0x80 green. At 1.1 clamping stays on the last texel, while wrapping goes to 0.1 and the
    // first.
    const Case cases[] = {
        {1, 3, 0.45f, 0xFFFF0000}, // point: the first texel
        {2, 3, 0.5f, 0xFF808000},  // linear: between both
        {1, 3, 1.1f, 0xFF00FF00},  // clamp: the last texel
        {1, 1, 1.1f, 0xFFFF0000},  // wrap: the first again
    };
    for (const Case& c : cases) {
        e->setInt(h("TexMainMinFilter"), c.filter);
        e->setInt(h("TexMainMagFilter"), c.filter);
        e->setInt(h("TexMainAddressU"), c.address);
        e->setFloat(h("fU"), c.u);
        // Without saved state the effect's sampler settings stay on the device after end(), which
        // is what lets the check below read them back.
        EXPECT_TRUE(near(drawWith(e.get(), effectBegin::DoNotSaveState), c.expected, 3))
            << c.filter << " " << c.address << " " << c.u;
        uint32_t magFilter = 0;
        device->getSamplerState(0, SamplerStateType::MagFilter, magFilter);
        EXPECT_EQ(magFilter, uint32_t(c.filter));
    }
    // A float parameter gives the lod bias as a float; commitChanges sends a changed state.
    beginFrame();
    e->begin(nullptr, effectBegin::DoNotSaveState);
    e->beginPass(0);
    e->setFloat(h("TexMainMipBias"), -1.5f);
    e->setInt(h("TexMainAddressU"), 1);
    ASSERT_EQ(e->commitChanges(), Result::Ok);
    uint32_t bits = 0, address = 0;
    device->getSamplerState(0, SamplerStateType::MipMapLodBias, bits);
    device->getSamplerState(0, SamplerStateType::AddressU, address);
    float bias;
    // Sampler states are 32-bit words and the lod bias travels in one as the bits of a float, so
    // they are copied and not converted.
    std::memcpy(&bias, &bits, 4);
    EXPECT_EQ(bias, -1.5f);
    EXPECT_EQ(address, 1u);
    e->end();
    device->endScene();
}

TEST_F(EffectTest, RowVectorMatricesAndMatrixArrays)
{
    const std::string declarations = "float4x4 mWorld;\nfloat4x3 aBone[2];\n";
    // The matrix stands on the left of the vector in GLSL although the values are set as
    // row-vector matrices: each row in memory arrives as a GLSL column. Reading aBone[1] instead
    // of element 0 also makes the result depend on the spacing of the array's elements.
    const std::string text = declarations + R"(
glsl vs {
    void main() {
        vec4 p = mWorld * vec4(d3d_Position.xyz, 1.0);
        gl_Position = d3dPosition(vec4(aBone[1] * p, 1.0));
    }
}
glsl fs { layout(location = 0) out vec4 colour; void main() { colour = vec4(1.0); d3dAlphaTest(1.0); } }
technique Main { pass { vertex = vs; fragment = fs; } }
)";
    Ref<Effect> e = make(text);
    ASSERT_TRUE(e);
    // Row vectors: the translation is the last row.
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    // The first bone is the identity and only the second moves, by -0.5 in y. A wrong index or
    // stride would therefore leave the quad at the wrong height.
    const float bones[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                             1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.5f, 0, 1};
    ASSERT_EQ(e->setMatrix(e->getParameterByName(0, "mWorld"), world), Result::Ok);
    ASSERT_EQ(e->setMatrixArray(e->getParameterByName(0, "aBone"), bones, 2), Result::Ok);
    beginFrame();
    e->begin(nullptr, 0);
    e->beginPass(0);
    quad(-0.25f, 0.25f, 0.25f, -0.25f); // moved to x 0.25..0.75, y -0.75..-0.25
    e->endPass();
    e->end();
    device->endScene();
    const Image image = readBackBuffer();
    // The moved quad covers pixels 40 to 56 in both directions. Clip (0.5, -0.5) is x (0.5 + 1) *
    // 32 = 48 and y (1 + 0.5) * 32 = 48. The centre would be white if no matrix acted, and (48,
    // 32) would be white if only mWorld did.
    EXPECT_TRUE(near(image.at(48, 48), 0xFFFFFFFF)); // clip (0.5, -0.5)
    EXPECT_TRUE(near(image.at(32, 32), 0xFF000000));
    EXPECT_TRUE(near(image.at(48, 32), 0xFF000000));
}

TEST_F(EffectTest, ProgramsCompileAtFirstUseOncePerTechniqueAndPass)
{
    const std::string techniques = "technique A { pass { vertex = vs; fragment = fs; } pass { vertex = vs; fragment = fs; } }\n"
                                   "technique B { pass { vertex = vs; fragment = fs; } }\n";
    Ref<Effect> e = make(solidEffect("", "vec4(1.0)", techniques));
    ASSERT_TRUE(e);
    // Taken after the effect was created and before its first pass, so the differences below count
    // only what the passes cause.
    const uint64_t start = device->statistics().objectsMade;
    beginFrame();
    for (int round = 0; round < 3; ++round) {
        e->setTechnique(e->getTechniqueByName("A"));
        e->begin(nullptr, 0);
        for (uint32_t pass = 0; pass < 2; ++pass) {
            ASSERT_EQ(e->beginPass(pass), Result::Ok);
            quad();
            e->endPass();
        }
        e->end();
        // Both passes name the same stages and still make one object each. The count is the same
        // after every round, so later rounds use the programs of the first.
        EXPECT_EQ(device->statistics().objectsMade, start + 2) << round;
    }
    e->setTechnique(e->getTechniqueByName("B"));
    // No quad is drawn for B, yet the count rises by one: the program is made by beginPass() and
    // does not wait for a draw.
    e->begin(nullptr, 0);
    e->beginPass(0);
    e->endPass();
    e->end();
    device->endScene();
    EXPECT_EQ(device->statistics().objectsMade, start + 3);
}

TEST_F(EffectTest, AProgramThatDoesNotCompileFailsItsPassOnce)
{
    std::string said;
    // Compile messages go to the debug sink and not to a result the caller gets, so the test
    // collects them in a string and puts the previous sink back before it checks them.
    auto previous = platform::setDebugSink([&](std::string_view text) { said.append(text); });
    // Line 8 of the text holds the mistake.
    const std::string text = stages + R"(glsl fs {
    layout(location = 0) out vec4 colour;
    void main() { colour = undeclared; }
}
technique Bad { pass { vertex = vs; fragment = fs; } }
)";
    // Creation succeeds in spite of the mistake, because the GLSL is not compiled until a pass
    // first needs it.
    Ref<Effect> e = make(text);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->begin(nullptr, 0), Result::Ok);
    EXPECT_EQ(e->beginPass(0), Result::Fail);
    // The failure is remembered: the second attempt fails as well but adds no second message,
    // which the last check confirms by searching on behind the first match.
    EXPECT_EQ(e->beginPass(0), Result::Fail);
    e->end();
    platform::setDebugSink(previous);
    EXPECT_NE(said.find("effect: technique 'Bad' pass (line 10) does not compile"), std::string::npos) << said;
    EXPECT_NE(said.find("0:8("), std::string::npos) << said; // GLSL's own message, at the line of the text
    EXPECT_EQ(said.find("does not compile", said.find("does not compile") + 1), std::string::npos); // once
}

TEST_F(EffectTest, MalformedTextFailsCreationWithItsLineAndReason)
{
    const std::string text = "float4 v = {1, 2};\n" + stages + "technique t { pass { vertex = vs; fragment = vs; } }";
    Ref<Effect> e;
    std::string errors;
    // With an error string given, the message lands there without a prefix. The calls below pass
    // none, and their messages go to the debug sink instead, each with "effect: " in front.
    EXPECT_EQ(createEffect(device.get(), text.data(), text.size(), pool.get(), e, &errors), Result::InvalidCall);
    EXPECT_FALSE(e);
    EXPECT_EQ(errors, "line 1: 4 initial values expected, 2 given");

    std::string said;
    auto previous = platform::setDebugSink([&](std::string_view t) { said.append(t); });
    EXPECT_EQ(createEffect(device.get(), "\x01\x02", 2, nullptr, e, nullptr), Result::InvalidCall);
    EXPECT_EQ(createEffect(nullptr, text.data(), text.size(), nullptr, e, nullptr), Result::InvalidCall);
    // Null text of size 0 is treated as an empty effect: it is refused for having no technique,
    // and the message still carries a line number.
    EXPECT_EQ(createEffect(device.get(), nullptr, 0, nullptr, e, nullptr), Result::InvalidCall);
    platform::setDebugSink(previous);
    EXPECT_NE(said.find("effect: line 1: unexpected character 0x01"), std::string::npos) << said;
    EXPECT_NE(said.find("effect: no device"), std::string::npos) << said;
    EXPECT_NE(said.find("effect: line 1: the effect has no technique"), std::string::npos) << said;
}

} // namespace
} // namespace gputest
