// GLSL shared by every program, the fixed-function programs, and linking.
//
// Conventions every stage follows:
// - Matrices are uploaded as the engine holds them (row vectors, Direct3D's
//   order) without transposing; GLSL then reads them as their transpose, so
//   a row vector v times M is written `M * v`.
// - A vertex stage ends with gl_Position = d3dPosition(clip), clip being
//   Direct3D's clip-space position (y up, depth 0..w). It shifts by half a
//   pixel so that Direct3D's integer pixel centres are hit, and turns y round
//   so that row 0 of every target is Direct3D's top row; where the context
//   has no glClipControl it also maps depth 0..w to GL's -w..w.
//   (Flipping y with glClipControl's upper-left origin instead moves the
//   rasterizer's tie rule: edges on pixel centres, which every pixel-aligned
//   quad has after the half-pixel shift, fall on the other side and quads
//   land a row low on llvmpipe. Clip control therefore sets only the depth
//   range.)
// - A fragment stage calls d3dAlphaTest(alpha) with its final alpha.
#include "platform/gpu/GpuLocal.h"

#include <epoxy/gl.h>

namespace platform::gpu {

namespace {

const char* const uniformBlock = R"(
layout(std140) uniform D3DState {
    vec4 d3d_Viewport;
    vec4 d3d_PixelOffset;
    vec4 d3d_AlphaTest;
    ivec4 d3d_StageColor;
    ivec4 d3d_StageAlpha;
    vec4 d3d_TextureFactor;
};
)";

const char* const vertexPrelude = R"(
layout(location = 0) in vec4 d3d_Position;
layout(location = 1) in vec4 d3d_BlendWeight;
layout(location = 2) in vec4 d3d_BlendIndices;
layout(location = 3) in vec4 d3d_Normal;
layout(location = 4) in float d3d_PSize;
layout(location = 5) in vec4 d3d_Color0;
layout(location = 6) in vec4 d3d_Color1;
layout(location = 7) in vec4 d3d_TexCoord0;
layout(location = 8) in vec4 d3d_TexCoord1;
layout(location = 9) in vec4 d3d_TexCoord2;
layout(location = 10) in vec4 d3d_TexCoord3;
layout(location = 11) in vec4 d3d_TexCoord4;
layout(location = 12) in vec4 d3d_TexCoord5;
layout(location = 13) in vec4 d3d_TexCoord6;
layout(location = 14) in vec4 d3d_TexCoord7;
layout(location = 15) in vec4 d3d_Tangent;

vec4 d3dPosition(vec4 p)
{
    p.xy += d3d_PixelOffset.xy * p.w;
    p.y = -p.y;
#if D3D_DEPTH_EPILOGUE
    p.z = 2.0 * p.z - p.w;
#endif
    return p;
}

// A transformed position: x and y in pixels of the target, z the depth, w 1/w.
vec4 d3dPretransformed(vec4 p)
{
    float w = p.w != 0.0 ? 1.0 / p.w : 1.0;
    vec2 ndc = vec2((p.x - d3d_Viewport.x) * 2.0 / d3d_Viewport.z - 1.0,
                    1.0 - (p.y - d3d_Viewport.y) * 2.0 / d3d_Viewport.w);
    float z = (p.z - d3d_PixelOffset.z) * d3d_PixelOffset.w;
    return d3dPosition(vec4(ndc * w, z * w, w));
}
)";

const char* const fragmentPrelude = R"(
void d3dAlphaTest(float alpha)
{
    int f = int(d3d_AlphaTest.x);
    float a = floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5);
    float r = d3d_AlphaTest.y;
    bool pass = f == 8 || (f == 2 && a < r) || (f == 3 && a == r) || (f == 4 && a <= r) ||
                (f == 5 && a > r) || (f == 6 && a != r) || (f == 7 && a >= r);
    if (!pass)
        discard;
}
)";

const char* const fixedVertex = R"(
out vec4 ffColor0;
out vec4 ffColor1;
out vec4 ffTexCoord;

void main()
{
#if PRETRANSFORMED
    gl_Position = d3dPretransformed(d3d_Position);
#else
    gl_Position = d3dPosition(d3d_Position);
#endif
    ffColor0 = d3d_Color0;
    ffColor1 = d3d_Color1;
    switch (d3d_StageColor.w) {
    case 0: ffTexCoord = d3d_TexCoord0; break;
    case 1: ffTexCoord = d3d_TexCoord1; break;
    case 2: ffTexCoord = d3d_TexCoord2; break;
    case 3: ffTexCoord = d3d_TexCoord3; break;
    case 4: ffTexCoord = d3d_TexCoord4; break;
    case 5: ffTexCoord = d3d_TexCoord5; break;
    case 6: ffTexCoord = d3d_TexCoord6; break;
    default: ffTexCoord = d3d_TexCoord7; break;
    }
    gl_PointSize = d3d_PSize;
}
)";

// Stage 0 of Direct3D's texture blending; a stage without a texture reads
// its texture argument as opaque white.
const char* const fixedFragment = R"(
in vec4 ffColor0;
in vec4 ffColor1;
in vec4 ffTexCoord;
layout(location = 0) out vec4 d3d_FragColor;
#if TEXTURE == 1
uniform sampler2D d3d_Sampler0;
#elif TEXTURE == 2
uniform samplerCube d3d_Sampler0;
#endif

vec4 ffArgument(int a, vec4 tex)
{
    if (a == 2) return tex;
    if (a == 3) return d3d_TextureFactor;
    if (a == 4) return ffColor1;
    return ffColor0; // diffuse, and the current colour at stage 0
}

vec4 ffOperation(int op, vec4 a, vec4 b)
{
    if (op == 3) return b;
    if (op == 4) return a * b;
    if (op == 5) return a * b * 2.0;
    if (op == 6) return a * b * 4.0;
    if (op == 7) return a + b;
    return a;
}

void main()
{
#if TEXTURE == 1
    vec4 tex = texture(d3d_Sampler0, ffTexCoord.xy);
#elif TEXTURE == 2
    vec4 tex = texture(d3d_Sampler0, ffTexCoord.xyz);
#else
    vec4 tex = vec4(1.0);
#endif
    vec4 c = ffColor0;
    if (d3d_StageColor.x != 1) {
        c.rgb = ffOperation(d3d_StageColor.x, ffArgument(d3d_StageColor.y, tex), ffArgument(d3d_StageColor.z, tex)).rgb;
        if (d3d_StageAlpha.x != 1)
            c.a = ffOperation(d3d_StageAlpha.x, ffArgument(d3d_StageAlpha.y, tex), ffArgument(d3d_StageAlpha.z, tex)).a;
    }
    c = clamp(c, 0.0, 1.0);
    if (d3d_StageAlpha.w != 0)
        c.rgb = min(c.rgb + ffColor1.rgb, vec3(1.0));
    d3dAlphaTest(c.a);
    d3d_FragColor = c;
}
)";

unsigned compileStage(GLenum stage, const std::string& source, std::string* errors)
{
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        if (errors) {
            GLint length = 0;
            glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
            std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
            glGetShaderInfoLog(shader, length, nullptr, log.data());
            *errors += stage == GL_VERTEX_SHADER ? "vertex stage: " : "fragment stage: ";
            *errors += log.c_str();
        }
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

std::string shaderPrelude(bool vertexStage, bool depthEpilogue)
{
    std::string text = "#version 330 core\n#define D3D_DEPTH_EPILOGUE ";
    text += depthEpilogue ? "1\n" : "0\n";
    text += uniformBlock;
    text += vertexStage ? vertexPrelude : fragmentPrelude;
    return text;
}

unsigned compileProgram(const std::string& vertexSource, const std::string& fragmentSource, std::string* errors)
{
    const unsigned vertex = compileStage(GL_VERTEX_SHADER, vertexSource, errors);
    const unsigned fragment = vertex ? compileStage(GL_FRAGMENT_SHADER, fragmentSource, errors) : 0;
    if (!fragment) {
        if (vertex)
            glDeleteShader(vertex);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDetachShader(program, vertex);
    glDetachShader(program, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        if (errors) {
            GLint length = 0;
            glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
            std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
            glGetProgramInfoLog(program, length, nullptr, log.data());
            *errors += "link: ";
            *errors += log.c_str();
        }
        glDeleteProgram(program);
        return 0;
    }
    const GLuint block = glGetUniformBlockIndex(program, "D3DState");
    if (block != GL_INVALID_INDEX)
        glUniformBlockBinding(program, block, 0);
    return program;
}

GlProgram::GlProgram(GlDevice* device, unsigned name, uint32_t outputMask)
    : DeviceChild(device, false), name_(name), outputMask_(outputMask)
{
}

GlProgram::~GlProgram()
{
    if (device_ && name_)
        device_->deleteProgram(name_);
}

void GlProgram::deviceGone()
{
    if (name_)
        glDeleteProgram(name_);
    name_ = 0;
}

Ref<Program> GlDevice::makeProgram(const std::string& vertexCode, const std::string& fragmentCode,
                                   uint32_t outputMask, std::string* errors)
{
    const unsigned name = compileProgram(shaderPrelude(true, depthEpilogue_) + vertexCode,
                                         shaderPrelude(false, depthEpilogue_) + fragmentCode, errors);
    if (!name)
        return nullptr;
    countObject();
    return Ref<Program>::adopt(new GlProgram(this, name, outputMask));
}

GlProgram* GlDevice::fixedFunctionProgram(bool pretransformed, unsigned textureKind)
{
    Ref<Program>& slot = fixedFunction_[(pretransformed ? 3 : 0) + textureKind];
    if (!slot) {
        const std::string defines = std::string("#define PRETRANSFORMED ") + (pretransformed ? "1" : "0") +
                                    "\n#define TEXTURE " + std::to_string(textureKind) + "\n";
        std::string errors;
        slot = makeProgram(defines + fixedVertex, defines + fixedFragment, 1, &errors);
        if (!slot) {
            debugFailure(("fixed-function program: " + errors).c_str());
            return nullptr;
        }
        const auto* program = static_cast<GlProgram*>(slot.get());
        useProgram(program);
        const GLint sampler = glGetUniformLocation(program->name(), "d3d_Sampler0");
        if (sampler >= 0)
            glUniform1i(sampler, 0);
    }
    return static_cast<GlProgram*>(slot.get());
}

} // namespace platform::gpu
