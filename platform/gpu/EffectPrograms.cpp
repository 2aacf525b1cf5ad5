// The GL side of effects: the GLSL of each pass (declarations of the
// parameters and samplers its code names, then its code blocks), programs
// compiled at a pass's first use and kept, uniforms sent when their values
// changed, the samplers' textures and states set on the device, and the
// device state saved at begin for end.
//
// Parameters become uniforms of the same name: bool, int and float scalars
// and vectors as bool/bvecN, int/ivecN, float/vecN; a floatRxC matrix as
// GLSL's matRxC (R columns of C), its rows uploaded as they are, so that the
// row vector v times the matrix M is written M * v. Samplers take the units
// 0, 1, ... in declaration order.
#include "platform/gpu/EffectLocal.h"

#include "platform/gpu/GpuLocal.h"
#include "platform/system/System.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace platform::gpu {

namespace {

// The identifiers a text names (comments included; a name there only
// declares an unused uniform).
std::unordered_set<std::string> identifiers(const std::string& text)
{
    // One scan splits the text into names, numbers and everything else. Characters go to the ctype
    // functions as unsigned char because a negative value there is undefined behaviour.
    std::unordered_set<std::string> names;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isalpha(c) || c == '_') {
            const size_t start = i;
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
                ++i;
            names.insert(text.substr(start, i - start));
        } else if (std::isdigit(c)) {
            // A number is swallowed whole, suffix and hex digits included. Otherwise 1.0f would
            // yield the name f, and a parameter called f would be declared for nothing.
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '.'))
                ++i;
        } else {
            ++i;
        }
    }
    return names;
}

// Bit i set for each "layout(location = i) out" the fragment code declares;
// 1 when it declares none.
uint32_t outputMask(const std::string& code)
{
    uint32_t mask = 0;
    // Each hit is followed past spaces to '=' and then to a digit from 0 to 3. "location = 0" and
    // "location = 2" together give 1 | 4 = 5. A hit without '=' adds nothing.
    for (size_t at = code.find("location"); at != std::string::npos; at = code.find("location", at + 8)) {
        size_t i = at + 8;
        while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i])))
            ++i;
        if (i >= code.size() || code[i] != '=')
            continue;
        ++i;
        while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i])))
            ++i;
        if (i < code.size() && code[i] >= '0' && code[i] <= '3')
            mask |= 1u << (code[i] - '0');
    }
    return mask ? mask : 1u;
}

std::string glslType(const FxParameter& p, const std::vector<FxParameter>& all)
{
    switch (p.type) {
    case FxType::Bool:
        return p.columns > 1 ? "bvec" + std::to_string(p.columns) : "bool";
    case FxType::Int:
        return p.columns > 1 ? "ivec" + std::to_string(p.columns) : "int";
    case FxType::Float:
        if (p.rows > 1)
            return p.rows == p.columns ? "mat" + std::to_string(p.rows)
                                       : "mat" + std::to_string(p.rows) + "x" + std::to_string(p.columns);
        return p.columns > 1 ? "vec" + std::to_string(p.columns) : "float";
    case FxType::Sampler1D:
        return "sampler1D";
    case FxType::Sampler3D:
        return "sampler3D";
    case FxType::SamplerCube:
        return "samplerCube";
    // An untyped sampler takes its dimension from the texture parameter it refers to, an index
    // into all. With no texture, or an untyped one, it becomes sampler2D.
    case FxType::Sampler: {
        const FxType texture = p.texture >= 0 ? all[p.texture].type : FxType::Texture;
        return texture == FxType::TextureCube ? "samplerCube"
               : texture == FxType::Texture3D ? "sampler3D"
               : texture == FxType::Texture1D ? "sampler1D"
                                              : "sampler2D";
    }
    default:
        return "sampler2D";
    }
}

void upload(const FxValue& v, int location)
{
    // elements is 0 for a parameter that is not an array, yet GL needs a count of 1 to upload a
    // single value.
    const GLsizei count = static_cast<GLsizei>(std::max(1u, v.elements));
    const auto* floats = reinterpret_cast<const GLfloat*>(v.words.data());
    const auto* ints = reinterpret_cast<const GLint*>(v.words.data());
    // Bool and int values are both stored as 32-bit integers, and GL accepts the integer calls for
    // bool uniforms too, taking non-zero as true.
    if (v.type != FxType::Float) {
        switch (v.columns) {
        case 1: glUniform1iv(location, count, ints); break;
        case 2: glUniform2iv(location, count, ints); break;
        case 3: glUniform3iv(location, count, ints); break;
        default: glUniform4iv(location, count, ints); break;
        }
        return;
    }
    // The shape is folded into one number, so 3 rows of 4 columns is case 34. Transposing stays
    // GL_FALSE because each stored row of C floats fills one of the R columns of GLSL's matRxC.
    switch (v.rows * 10 + v.columns) {
    case 11: glUniform1fv(location, count, floats); break;
    case 12: glUniform2fv(location, count, floats); break;
    case 13: glUniform3fv(location, count, floats); break;
    case 14: glUniform4fv(location, count, floats); break;
    case 22: glUniformMatrix2fv(location, count, GL_FALSE, floats); break;
    case 23: glUniformMatrix2x3fv(location, count, GL_FALSE, floats); break;
    case 24: glUniformMatrix2x4fv(location, count, GL_FALSE, floats); break;
    case 32: glUniformMatrix3x2fv(location, count, GL_FALSE, floats); break;
    case 33: glUniformMatrix3fv(location, count, GL_FALSE, floats); break;
    case 34: glUniformMatrix3x4fv(location, count, GL_FALSE, floats); break;
    case 42: glUniformMatrix4x2fv(location, count, GL_FALSE, floats); break;
    case 43: glUniformMatrix4x3fv(location, count, GL_FALSE, floats); break;
    default: glUniformMatrix4fv(location, count, GL_FALSE, floats); break;
    }
}

// The one sampler state whose 32-bit value carries the bits of a float; samplerStateValue converts
// every other state to an integer.
constexpr uint32_t LodBiasState = 8;

// The cast is unchecked, so it holds only for programs that really are GlProgram objects.
unsigned programName(const Program* program) { return static_cast<const GlProgram*>(program)->name(); }

} // namespace

GlDevice* GlEffect::glDevice() const { return static_cast<GlDevice*>(device_.get()); }

FxPassProgram& GlEffect::passProgram(uint32_t technique, uint32_t pass)
{
    // Both indices must be valid, as nothing checks them here. The returned slot may hold a null
    // program, which callers must test for.
    FxPassProgram& slot = programs_[technique][pass];
    if (!slot.built) {
        // Marked before compiling, so a pass that fails is not compiled again at every use; its
        // slot just keeps a null program.
        slot.built = true;
        buildProgram(fx_.techniques[technique], fx_.techniques[technique].passes[pass], slot);
    }
    return slot;
}

std::string GlEffect::stageSource(const FxTechnique& technique, const std::vector<uint32_t>& blocks,
                                  std::vector<uint32_t>& usedParameters) const
{
    // The blocks are joined first only to learn which names they use; the source is then put
    // together as the define, the uniform declarations and the blocks. Indices are appended to
    // usedParameters, so one list can gather both stages.
    std::string code;
    for (uint32_t block : blocks)
        code += fx_.code[block].text;
    const std::unordered_set<std::string> names = identifiers(code);

    std::string source;
    if (technique.hasFeatureKey) {
        char define[48];
        // A key of 26 gives "#define FEATURES 0x1A". The longest line, with eight hex digits, fits
        // the buffer.
        std::snprintf(define, sizeof define, "#define FEATURES 0x%X\n", technique.featureKey);
        source += define;
    }
    for (uint32_t i = 0; i < fx_.parameters.size(); ++i) {
        const FxParameter& p = fx_.parameters[i];
        // Textures get no declaration because GLSL code reaches them only through samplers.
        if (isTexture(p.type) || !names.count(p.name))
            continue;
        source += "uniform " + glslType(p, fx_.parameters) + " " + p.name;
        if (p.elements)
            source += "[" + std::to_string(p.elements) + "]";
        source += ";\n";
        usedParameters.push_back(i);
    }
    // The #line directive makes compiler messages count from the block's own line instead of from
    // the top of the generated source. The newline after the text keeps the next directive at the
    // start of a line.
    for (uint32_t block : blocks)
        source += "#line " + std::to_string(fx_.code[block].line) + "\n" + fx_.code[block].text + "\n";
    return source;
}

bool GlEffect::buildProgram(const FxTechnique& technique, const FxPass& pass, FxPassProgram& out)
{
    std::vector<uint32_t> used;
    const std::string vertex = stageSource(technique, pass.vertex, used);
    const std::string fragment = stageSource(technique, pass.fragment, used);
    std::string fragmentCode;
    for (uint32_t block : pass.fragment)
        fragmentCode += fx_.code[block].text;
    std::string errors;
    out.program = glDevice()->makeProgram(vertex, fragment, outputMask(fragmentCode), &errors);
    if (!out.program) {
        const std::string passName = pass.name.empty() ? "" : " '" + pass.name + "'";
        debugOutput("effect: technique '" + technique.name + "' pass" + passName + " (line " +
                    std::to_string(pass.line) + ") does not compile: " + errors + "\n");
        return false;
    }
    // A parameter named in both stages is listed twice. Sorting brings the duplicates together for
    // unique, and one entry is enough because a linked program has one location per uniform name.
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    const unsigned name = programName(out.program.get());
    // glUniform calls act on the program in use, so this one must be bound before the sampler
    // units are set below.
    glDevice()->useProgram(out.program.get());
    for (uint32_t index : used) {
        const FxParameter& p = fx_.parameters[index];
        const GLint location = glGetUniformLocation(name, p.name.c_str());
        if (location < 0)
            continue; // declared but unused: the compiler dropped it
        if (isSampler(p.type)) {
            // A sampler's unit is written once here, and sendUniforms never touches it; later
            // changes only concern what is bound to that unit.
            glUniform1i(location, static_cast<GLint>(units_[index]));
            FxSamplerUse use;
            use.parameter = index;
            use.unit = units_[index];
            // One stamp per declared state, in the same order, because sendSamplers indexes both
            // lists with the same k.
            use.statesSent.assign(p.states.size(), 0);
            out.samplers.push_back(std::move(use));
        } else {
            out.uniforms.push_back(FxUniform{index, location, 0});
        }
    }
    return true;
}

// Each program remembers the stamp it last uploaded for each uniform. A pooled value changed
// through one effect is therefore noticed by the programs of the others at their next send. The
// program is bound only once something differs. One that did not compile has no uniforms, so its
// null pointer is never used.
void GlEffect::sendUniforms(FxPassProgram& program)
{
    bool bound = false;
    for (FxUniform& u : program.uniforms) {
        const FxValue& v = *values_[u.parameter];
        if (v.stamp == u.sent)
            continue;
        if (!bound) {
            glDevice()->useProgram(program.program.get());
            bound = true;
        }
        upload(v, u.location);
        u.sent = v.stamp;
    }
}

uint32_t GlEffect::samplerStateValue(const FxSamplerState& state) const
{
    // A negative index means the state was written as a constant, which is passed on as stored.
    if (state.parameter < 0)
        return state.value;
    const FxValue& v = *values_[state.parameter];
    const uint32_t w = v.words[0];
    float f;
    std::memcpy(&f, &w, 4);
    // The bias goes out as float bits: a float parameter's word already has that form, while an
    // integer 2 is first converted to 2.0f and sent as 0x40000000.
    if (state.state == LodBiasState) {
        if (v.type == FxType::Float)
            return w;
        f = static_cast<float>(static_cast<int32_t>(w));
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    }
    if (v.type != FxType::Float)
        return w;
    // Floats are truncated, so 2.7 becomes 2. f == f is false only for NaN, which gives 0, as do
    // values outside the range, because converting those to int32_t is undefined. The upper limit
    // rounds to 2147483648 as a float, hence the strict comparison.
    return f == f && f > -2147483648.0f && f < 2147483647.0f ? static_cast<uint32_t>(static_cast<int32_t>(f)) : 0;
}

// The stamps belong to the program but the units belong to the device, where another pass may have
// set the same unit since. Passing all ignores the stamps and sends everything; without it only
// changed values go out.
void GlEffect::sendSamplers(FxPassProgram& program, bool all)
{
    for (FxSamplerUse& use : program.samplers) {
        const FxParameter& sampler = fx_.parameters[use.parameter];
        const FxValue& texture = *values_[sampler.texture];
        if (all || texture.stamp != use.textureSent) {
            device_->setTexture(use.unit, texture.texture.get());
            use.textureSent = texture.stamp;
        }
        for (size_t k = 0; k < sampler.states.size(); ++k) {
            const FxSamplerState& state = sampler.states[k];
            // Constant states use stamp 0, which equals their initial entry in statesSent, so they
            // are sent only when all is set.
            const uint64_t stamp = state.parameter >= 0 ? values_[state.parameter]->stamp : 0;
            if (!all && stamp == use.statesSent[k])
                continue;
            device_->setSamplerState(use.unit, static_cast<SamplerStateType>(state.state), samplerStateValue(state));
            use.statesSent[k] = stamp;
        }
    }
}

void GlEffect::saveState(uint32_t flags)
{
    // Clearing first leaves both flags false, so with DoNotSaveState the later restoreState does
    // nothing. That flag overrides the other two.
    saved_.clear();
    if (flags & effectBegin::DoNotSaveState)
        return;
    saved_.program = (flags & effectBegin::DoNotSaveShaderState) == 0;
    saved_.samplers = (flags & effectBegin::DoNotSaveSamplerState) == 0;
    if (saved_.program)
        device_->getProgram(saved_.savedProgram);
    if (!saved_.samplers)
        return;
    for (uint32_t i = 0; i < fx_.parameters.size(); ++i) {
        const FxParameter& p = fx_.parameters[i];
        if (!isSampler(p.type))
            continue;
        // The unit also indexes saved_.textures, so it must stay below MaxFxSamplers.
        const uint32_t unit = units_[i];
        device_->getTexture(unit, saved_.textures[unit]);
        // Only the states a sampler declares are read, since sendSamplers writes no others.
        for (const FxSamplerState& state : p.states) {
            uint32_t value = 0;
            device_->getSamplerState(unit, static_cast<SamplerStateType>(state.state), value);
            saved_.states.push_back({unit, state.state, value});
        }
    }
}

void GlEffect::restoreState()
{
    if (saved_.program)
        device_->setProgram(saved_.savedProgram.get());
    if (saved_.samplers) {
        // Walks the samplers just as saveState did, so each unit gets back the texture stored
        // under its own number.
        for (uint32_t i = 0; i < fx_.parameters.size(); ++i)
            if (isSampler(fx_.parameters[i].type))
                device_->setTexture(units_[i], saved_.textures[units_[i]].get());
        for (const FxSavedState::State& s : saved_.states)
            device_->setSamplerState(s.unit, static_cast<SamplerStateType>(s.state), s.value);
    }
    // Drops the references, so the saved program and textures are not kept alive until the next
    // begin, and a second call restores nothing.
    saved_.clear();
}

} // namespace platform::gpu
