// The effect model: creation from effect text, the shared pool, handles and
// descriptions, values and their conversions, parameter blocks, and the
// begin / pass / end protocol. The GL side is in EffectPrograms.cpp.
#include "platform/gpu/EffectLocal.h"

#include "platform/gpu/GpuLocal.h"
#include "platform/system/System.h"

#include <algorithm>
#include <cstring>

namespace platform::gpu {

namespace {

// Handles: a kind in the top four bits, the index below.
constexpr uint32_t KindShift = 28;
// The low 28 bits, 0x0FFFFFFF.
constexpr uint32_t IndexMask = (1u << KindShift) - 1;
// Kinds start at 1, so no handle made here equals 0, which the getters return for "not found".
enum HandleKind : uint32_t { ParameterHandle = 1, TechniqueHandle = 2, PassHandle = 3, BlockHandle = 4 };

// Parameter 5 becomes 0x10000005. The index must fit in 28 bits, or it would spill into the kind.
constexpr EffectHandle handle(HandleKind kind, uint32_t index) { return kind << KindShift | index; }
constexpr uint32_t kindOf(EffectHandle h) { return h >> KindShift; }
constexpr uint32_t indexOf(EffectHandle h) { return h & IndexMask; }
// A pass: its technique above bit 8, the pass below.
constexpr EffectHandle passHandle(uint32_t technique, uint32_t pass) { return handle(PassHandle, technique << 8 | pass); }

// Copies the bits instead of casting the pointer, which would break the aliasing rules.
float asFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint32_t bitsOf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Rounds toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN and values outside the int range are
// caught first because casting them is undefined; NaN gives 0 and the others the nearest limit.
int32_t truncated(float f)
{
    if (!(f == f))
        return 0;
    // The literal rounds up to 2147483648.0f, the first float too large for an int32_t, so >=
    // catches exactly the values that do not fit.
    if (f >= 2147483647.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(f);
}

ParameterType parameterType(FxType type)
{
    switch (type) {
    case FxType::Bool: return ParameterType::Bool;
    case FxType::Int: return ParameterType::Int;
    case FxType::Float: return ParameterType::Float;
    case FxType::Texture: return ParameterType::Texture;
    case FxType::Texture1D: return ParameterType::Texture1D;
    case FxType::Texture2D: return ParameterType::Texture2D;
    case FxType::Texture3D: return ParameterType::Texture3D;
    case FxType::TextureCube: return ParameterType::TextureCube;
    case FxType::Sampler: return ParameterType::Sampler;
    case FxType::Sampler1D: return ParameterType::Sampler1D;
    case FxType::Sampler2D: return ParameterType::Sampler2D;
    case FxType::Sampler3D: return ParameterType::Sampler3D;
    case FxType::SamplerCube: return ParameterType::SamplerCube;
    }
    return ParameterType::Void;
}

} // namespace

// ---------------------------------------------------------------------------
// Values and the pool

std::shared_ptr<FxValue> FxValue::from(const FxParameter& declaration)
{
    auto value = std::make_shared<FxValue>();
    value->type = declaration.type;
    value->rows = declaration.rows;
    value->columns = declaration.columns;
    value->elements = declaration.elements;
    // Only numeric types get words; for others the list stays empty and store has no room to
    // write.
    if (isNumeric(declaration.type)) {
        value->words = declaration.initial;
        // Missing initial components become 0. From here on the word count is fixed: setters
        // overwrite in place, and parameter blocks rely on the size not changing.
        value->words.resize(declaration.components(), 0);
    }
    value->changed();
    return value;
}

// Initial values are not compared, so two effects may share a parameter while giving it different
// defaults.
bool FxValue::sameShape(const FxParameter& d) const
{
    return type == d.type && rows == d.rows && columns == d.columns && elements == d.elements;
}

void FxValue::changed()
{
    // One counter serves all values, so a stamp is never repeated between two of them and a later
    // change has a higher one. The first stamp is 1.
    static uint64_t counter = 0;
    stamp = ++counter;
}

std::shared_ptr<FxValue> GlEffectPool::share(const FxParameter& declaration)
{
    auto [at, made] = values_.try_emplace(declaration.name);
    // The first effect to declare a name sets its shape and initial value; later ones get the same
    // object with whatever it holds by then. A declaration of another shape gets null and leaves
    // the pooled value alone.
    if (made)
        at->second = FxValue::from(declaration);
    return at->second->sameShape(declaration) ? at->second : nullptr;
}

Result createEffectPool(Ref<EffectPool>& pool)
{
    pool = Ref<EffectPool>::adopt(new GlEffectPool);
    return Result::Ok;
}

// Parses the text, builds the effect and then joins it to the pool. The output is emptied first
// and filled only after all steps succeed, so a failure leaves it empty.
Result createEffect(Device* device, const void* data, size_t size, EffectPool* pool, Ref<Effect>& effect,
                    std::string* errors)
{
    effect.reset();
    // Gives each failure the same result code; the message goes to the caller's string, or to the
    // debug output if there is none.
    auto report = [&](const std::string& message) {
        if (errors)
            *errors = message;
        else
            debugOutput("effect: " + message + "\n");
        return Result::InvalidCall;
    };
    // The cast also yields null for a null device, so both cases end here.
    if (!dynamic_cast<GlDevice*>(device))
        return report("no device");
    if (pool && !dynamic_cast<GlEffectPool*>(pool))
        return report("not a pool of this stand-in");
    FxEffect source;
    std::string error;
    // Null data is read as empty text whatever size says, leaving the verdict to the parser.
    const std::string_view text(static_cast<const char*>(data), data ? size : 0);
    if (!parseEffectText(text, source, error))
        return report(error);
    auto made = Ref<GlEffect>::adopt(new GlEffect(Ref<Device>::share(device), std::move(source),
                                                 Ref<EffectPool>::share(pool)));
    // Kept apart from the constructor because a clash with the pool has to be reported, and a
    // constructor has no result to return.
    if (!made->bindShared(error))
        return report(error);
    effect = std::move(made);
    if (errors)
        errors->clear();
    return Result::Ok;
}

// ---------------------------------------------------------------------------
// Construction and descriptions

GlEffect::GlEffect(Ref<Device> device, FxEffect source, Ref<EffectPool> pool)
    : device_(std::move(device)), fx_(std::move(source)), pool_(std::move(pool))
{
    // Samplers are numbered in order of declaration and get no value. For float4, sampler,
    // texture, sampler the units are 0 and 1 for the two samplers, and values_ stays null at
    // indices 1 and 3.
    uint32_t units = 0;
    values_.resize(fx_.parameters.size());
    units_.resize(fx_.parameters.size(), 0);
    for (uint32_t i = 0; i < fx_.parameters.size(); ++i) {
        const FxParameter& p = fx_.parameters[i];
        if (isSampler(p.type))
            units_[i] = units++;
        else
            values_[i] = FxValue::from(p);
        // emplace keeps an existing entry, so with a repeated name the lookup finds the first
        // declaration.
        parameterNames_.emplace(p.name, i);
    }
    programs_.resize(fx_.techniques.size());
    for (uint32_t t = 0; t < fx_.techniques.size(); ++t) {
        // One program slot per pass, in the same order as the techniques and passes, so the same
        // two indices reach both.
        programs_[t].resize(fx_.techniques[t].passes.size());
        techniqueNames_.emplace(fx_.techniques[t].name, t);
    }
}

GlEffect::~GlEffect() = default;

bool GlEffect::bindShared(std::string& error)
{
    // The static cast is sound because createEffect has already checked the pool's type.
    auto* pool = static_cast<GlEffectPool*>(pool_.get());
    if (!pool)
        return true;
    for (uint32_t i = 0; i < fx_.parameters.size(); ++i) {
        const FxParameter& p = fx_.parameters[i];
        if (!p.shared)
            continue;
        // Replaces the private value made by the constructor with the pool's, so a set through one
        // effect is seen by the others sharing it. This must come before values are set, or they
        // would be lost.
        values_[i] = pool->share(p);
        if (!values_[i]) {
            error = "line " + std::to_string(p.line) + ": shared parameter '" + p.name +
                    "' is declared otherwise by another effect of the pool";
            return false;
        }
    }
    return true;
}

Result GlEffect::getDesc(EffectDesc& desc) const
{
    desc = EffectDesc{};
    desc.parameters = static_cast<uint32_t>(fx_.parameters.size());
    desc.techniques = static_cast<uint32_t>(fx_.techniques.size());
    return Result::Ok;
}

Result GlEffect::getPool(Ref<EffectPool>& pool) const
{
    // Without a pool the caller's reference is emptied and the call fails.
    pool = pool_;
    return pool ? Result::Ok : Result::InvalidCall;
}

// Gives -1 for another kind of handle or an index out of range. Handle 0 has kind 0 and fails too.
int32_t GlEffect::parameterIndex(EffectHandle h) const
{
    return kindOf(h) == ParameterHandle && indexOf(h) < fx_.parameters.size() ? static_cast<int32_t>(indexOf(h))
                                                                                 : -1;
}

int32_t GlEffect::techniqueIndex(EffectHandle h) const
{
    return kindOf(h) == TechniqueHandle && indexOf(h) < fx_.techniques.size() ? static_cast<int32_t>(indexOf(h))
                                                                                 : -1;
}

// Null for a bad handle and also for a sampler, which has no value. Setters and getters therefore
// need only this one null test before looking at the type.
FxValue* GlEffect::value(EffectHandle h) const
{
    const int32_t index = parameterIndex(h);
    return index < 0 ? nullptr : values_[index].get();
}

EffectHandle GlEffect::getParameter(EffectHandle parent, uint32_t index) const
{
    // Parameters have no children here, so any parent other than 0 finds nothing.
    return parent == 0 && index < fx_.parameters.size() ? handle(ParameterHandle, index) : 0;
}

EffectHandle GlEffect::getParameterByName(EffectHandle parent, const char* name) const
{
    if (parent != 0 || !name)
        return 0;
    const auto found = parameterNames_.find(name);
    return found == parameterNames_.end() ? 0 : handle(ParameterHandle, found->second);
}

Result GlEffect::getParameterDesc(EffectHandle h, ParameterDesc& desc) const
{
    const int32_t index = parameterIndex(h);
    if (index < 0)
        return Result::InvalidCall;
    const FxParameter& p = fx_.parameters[index];
    desc = ParameterDesc{};
    // The name and semantic point into the effect's own strings and are valid only while the
    // effect lives.
    desc.name = p.name.c_str();
    desc.semantic = p.semantic.empty() ? nullptr : p.semantic.c_str();
    desc.type = parameterType(p.type);
    desc.elements = p.elements;
    desc.flags = p.shared ? parameterFlags::Shared : 0;
    desc.rows = p.rows;
    desc.columns = p.columns;
    if (isNumeric(p.type)) {
        // Rows decide first: 4 by 4 is a matrix, 1 by 4 a vector, 1 by 1 a scalar. An array keeps
        // the class of its element; its length is reported in elements.
        desc.parameterClass = p.rows > 1      ? ParameterClass::MatrixRows
                              : p.columns > 1 ? ParameterClass::Vector
                                              : ParameterClass::Scalar;
        desc.bytes = p.components() * 4;
    } else {
        desc.parameterClass = ParameterClass::Object;
        desc.bytes = 4;
    }
    return Result::Ok;
}

EffectHandle GlEffect::getTechnique(uint32_t index) const
{
    return index < fx_.techniques.size() ? handle(TechniqueHandle, index) : 0;
}

EffectHandle GlEffect::getTechniqueByName(const char* name) const
{
    if (!name)
        return 0;
    const auto found = techniqueNames_.find(name);
    return found == techniqueNames_.end() ? 0 : handle(TechniqueHandle, found->second);
}

Result GlEffect::getTechniqueDesc(EffectHandle h, TechniqueDesc& desc) const
{
    const int32_t index = techniqueIndex(h);
    if (index < 0)
        return Result::InvalidCall;
    desc = TechniqueDesc{};
    // Points into the effect's own string, so it must not outlive the effect.
    desc.name = fx_.techniques[index].name.c_str();
    desc.passes = static_cast<uint32_t>(fx_.techniques[index].passes.size());
    return Result::Ok;
}

EffectHandle GlEffect::getPass(EffectHandle technique, uint32_t index) const
{
    const int32_t t = techniqueIndex(technique);
    // Both indices are checked here, as the pass handle packs them without a test.
    return t >= 0 && index < fx_.techniques[t].passes.size() ? passHandle(t, index) : 0;
}

Result GlEffect::getPassDesc(EffectHandle h, PassDesc& desc) const
{
    // Undoes passHandle: 0x30000201 has index 0x201, which gives technique 2 and pass 1. The pass
    // has 8 bits, so 255 is the highest index that can be told apart.
    const uint32_t t = indexOf(h) >> 8, p = indexOf(h) & 0xFF;
    if (kindOf(h) != PassHandle || t >= fx_.techniques.size() || p >= fx_.techniques[t].passes.size())
        return Result::InvalidCall;
    desc = PassDesc{};
    const std::string& name = fx_.techniques[t].passes[p].name;
    desc.name = name.empty() ? nullptr : name.c_str();
    return Result::Ok;
}

// ---------------------------------------------------------------------------
// Techniques and passes

Result GlEffect::setTechnique(EffectHandle h)
{
    const int32_t index = techniqueIndex(h);
    // Refused between begin and end, because beginPass and commitChanges index with technique_ and
    // would otherwise switch techniques in the middle.
    if (index < 0 || begun_)
        return Result::InvalidCall;
    technique_ = static_cast<uint32_t>(index);
    return Result::Ok;
}

EffectHandle GlEffect::getCurrentTechnique() const { return handle(TechniqueHandle, technique_); }

// Opens the protocol: begin, then beginPass and endPass for each pass, then end. A second begin is
// refused, so the state saved by the first is not overwritten.
Result GlEffect::begin(uint32_t* passes, uint32_t flags)
{
    if (begun_)
        return Result::InvalidCall;
    begun_ = true;
    pass_ = -1;
    saveState(flags);
    if (passes)
        *passes = static_cast<uint32_t>(fx_.techniques[technique_].passes.size());
    return Result::Ok;
}

Result GlEffect::beginPass(uint32_t pass)
{
    // Needs an open begin, no pass still open, and a pass index of the current technique.
    if (!begun_ || pass_ >= 0 || pass >= fx_.techniques[technique_].passes.size())
        return Result::InvalidCall;
    FxPassProgram& program = passProgram(technique_, pass);
    // pass_ is still -1 here, so after this failure no endPass is due and another pass may be
    // begun.
    if (!program.program)
        return Result::Fail;
    device_->setProgram(program.program.get());
    sendUniforms(program);
    sendSamplers(program, true);
    pass_ = static_cast<int32_t>(pass);
    return Result::Ok;
}

// Sends values set since beginPass while the pass stays open. Setters only store values, so
// without this call they do not reach the running program.
Result GlEffect::commitChanges()
{
    if (pass_ < 0)
        return Result::InvalidCall;
    // Read straight from the table: pass_ is set only after beginPass found a program for this
    // technique and pass, and technique_ cannot change meanwhile.
    FxPassProgram& program = programs_[technique_][pass_];
    sendUniforms(program);
    sendSamplers(program, false);
    return Result::Ok;
}

// Only marks the pass as closed; the state saved by begin comes back in end.
Result GlEffect::endPass()
{
    if (pass_ < 0)
        return Result::InvalidCall;
    pass_ = -1;
    return Result::Ok;
}

Result GlEffect::end()
{
    if (!begun_)
        return Result::InvalidCall;
    // Also closes a pass left open, so a missing endPass does not block the next begin.
    pass_ = -1;
    begun_ = false;
    restoreState();
    return Result::Ok;
}

// ---------------------------------------------------------------------------
// Setting values

void GlEffect::changed(uint32_t parameter, FxValue& v)
{
    // Each setter ends up here after writing. The new stamp marks the change, and an open
    // recording also takes a copy of the whole value, not just the part that was set.
    v.changed();
    if (!recording_)
        return;
    Block& b = *recording_;
    auto found = std::find_if(b.entries.begin(), b.entries.end(),
                              [&](const BlockEntry& e) { return e.parameter == parameter; });
    // A parameter's first change appends its words to the block's common list. For a float4
    // followed by a float, the entries start at words 0 and 4.
    if (found == b.entries.end()) {
        b.entries.push_back(BlockEntry{parameter, static_cast<uint32_t>(b.words.size()), {}});
        b.words.insert(b.words.end(), v.words.begin(), v.words.end());
        found = b.entries.end() - 1;
    } else {
        // A repeated change overwrites the earlier copy, which fits because a value's word count
        // never changes; the block keeps one entry per parameter, holding the last value.
        std::copy(v.words.begin(), v.words.end(), b.words.begin() + found->firstWord);
    }
    found->texture = v.texture;
}

// Converts four-byte components into the parameter's own type, starting at a word offset. It does
// not call changed, so that setters storing several rows mark the change once.
void GlEffect::store(FxValue& v, Source source, const void* components, uint32_t count, uint32_t offset)
{
    // An offset at or past the end gives no room instead of wrapping below zero. Surplus
    // components are dropped, and words beyond a short input keep their old value.
    const uint32_t room = offset < v.words.size() ? static_cast<uint32_t>(v.words.size()) - offset : 0;
    const auto* words = static_cast<const uint8_t*>(components);
    for (uint32_t k = 0, n = std::min(count, room); k < n; ++k) {
        uint32_t w;
        std::memcpy(&w, words + 4 * k, 4);
        uint32_t& out = v.words[offset + k];
        if (source == Source::Float) {
            const float f = asFloat(w);
            // A float going into a float keeps its exact bits. 2.7 becomes 2 in an int and 1 in a
            // bool, where only 0.0 gives 0.
            out = v.type == FxType::Float ? w : v.type == FxType::Int ? uint32_t(truncated(f)) : uint32_t(f != 0.0f);
        } else {
            // A bool source is reduced to 0 or 1 first. An int 3 is stored as the bits of 3.0 in a
            // float, as 3 in an int and as 1 in a bool.
            const int32_t i = source == Source::Bool ? int32_t(w != 0) : int32_t(w);
            out = v.type == FxType::Float ? bitsOf(float(i)) : v.type == FxType::Int ? uint32_t(i) : uint32_t(i != 0);
        }
    }
}

Result GlEffect::write(EffectHandle h, Source source, const void* components, uint32_t count)
{
    FxValue* v = value(h);
    // Null data is accepted only with a count of 0, which writes nothing but still marks the
    // parameter as changed.
    if (!v || !isNumeric(v->type) || (!components && count > 0))
        return Result::InvalidCall;
    store(*v, source, components, count, 0);
    changed(static_cast<uint32_t>(parameterIndex(h)), *v);
    return Result::Ok;
}

// Copies raw bytes without conversion, so the data must already be in the parameter's own type.
// Bytes beyond its size are ignored, and a shorter input changes only the front.
Result GlEffect::setValue(EffectHandle h, const void* data, uint32_t bytes)
{
    FxValue* v = value(h);
    if (!v || !isNumeric(v->type) || (!data && bytes > 0))
        return Result::InvalidCall;
    std::memcpy(v->words.data(), data, std::min<size_t>(bytes, v->words.size() * 4));
    changed(static_cast<uint32_t>(parameterIndex(h)), *v);
    return Result::Ok;
}

Result GlEffect::setBool(EffectHandle h, bool value)
{
    // Widened to a full word, as store reads four bytes per component.
    const uint32_t w = value ? 1 : 0;
    return write(h, Source::Bool, &w, 1);
}

Result GlEffect::setInt(EffectHandle h, int32_t value) { return write(h, Source::Int, &value, 1); }

Result GlEffect::setIntArray(EffectHandle h, const int32_t* values, uint32_t count)
{
    return write(h, Source::Int, values, count);
}

Result GlEffect::setFloat(EffectHandle h, float value) { return write(h, Source::Float, &value, 1); }

Result GlEffect::setFloatArray(EffectHandle h, const float* values, uint32_t count)
{
    return write(h, Source::Float, values, count);
}

Result GlEffect::setVector(EffectHandle h, const float* xyzw) { return setVectorArray(h, xyzw, 1); }

// The input always has four floats per vector, while the value is packed by its columns. For an
// array of float2, vector 1 is read from float 4 and stored at words 2 and 3.
Result GlEffect::setVectorArray(EffectHandle h, const float* vectors, uint32_t count)
{
    FxValue* v = value(h);
    if (!v || !isNumeric(v->type) || v->rows > 1 || (!vectors && count > 0))
        return Result::InvalidCall;
    // A parameter that is not an array has 0 elements and counts as one.
    const uint32_t elements = std::min(count, std::max(1u, v->elements));
    for (uint32_t e = 0; e < elements; ++e)
        store(*v, Source::Float, vectors + 4 * e, v->columns, e * v->columns);
    changed(static_cast<uint32_t>(parameterIndex(h)), *v);
    return Result::Ok;
}

Result GlEffect::setMatrix(EffectHandle h, const float* matrix) { return setMatrixArray(h, matrix, 1); }

// Input matrices are 16 floats with rows of four; the value keeps only its own rows and columns,
// closely packed. For 4 by 3, row 2 of element 1 is read from float 16 + 8 = 24 and stored from
// word 12 + 6 = 18.
Result GlEffect::setMatrixArray(EffectHandle h, const float* matrices, uint32_t count)
{
    FxValue* v = value(h);
    if (!v || !isNumeric(v->type) || v->rows < 2 || (!matrices && count > 0))
        return Result::InvalidCall;
    const uint32_t elements = std::min(count, std::max(1u, v->elements));
    const uint32_t size = uint32_t(v->rows) * v->columns;
    for (uint32_t e = 0; e < elements; ++e)
        for (uint32_t r = 0; r < v->rows; ++r)
            store(*v, Source::Float, matrices + 16 * e + 4 * r, v->columns, e * size + r * v->columns);
    changed(static_cast<uint32_t>(parameterIndex(h)), *v);
    return Result::Ok;
}

Result GlEffect::setTexture(EffectHandle h, BaseTexture* texture)
{
    FxValue* v = value(h);
    if (!v || !isTexture(v->type))
        return Result::InvalidCall;
    // The value holds a reference of its own, so the texture stays alive while it is set or
    // recorded in a block.
    v->texture = Ref<BaseTexture>::share(texture);
    changed(static_cast<uint32_t>(parameterIndex(h)), *v);
    return Result::Ok;
}

// ---------------------------------------------------------------------------
// Reading values

Result GlEffect::getValue(EffectHandle h, void* data, uint32_t bytes) const
{
    const FxValue* v = value(h);
    // The buffer must hold the whole value; unlike setValue, a short one is refused and not filled
    // in part.
    if (!v || !isNumeric(v->type) || !data || bytes < v->words.size() * 4)
        return Result::InvalidCall;
    std::memcpy(data, v->words.data(), v->words.size() * 4);
    return Result::Ok;
}

Result GlEffect::getBool(EffectHandle h, bool& out) const
{
    // Starts at 0, so a failed read sets out to false beside the error result.
    float f = 0;
    const Result r = getFloatArray(h, &f, 1);
    out = f != 0.0f;
    return r;
}

Result GlEffect::getInt(EffectHandle h, int32_t& out) const
{
    const FxValue* v = value(h);
    if (!v || !isNumeric(v->type))
        return Result::InvalidCall;
    const uint32_t w = v->words[0];
    // Read directly and not through getFloatArray, as a float would round large ints: 16777217
    // would come back as 16777216.
    out = v->type == FxType::Float ? truncated(asFloat(w)) : int32_t(w);
    return Result::Ok;
}

Result GlEffect::getFloat(EffectHandle h, float& out) const { return getFloatArray(h, &out, 1); }

Result GlEffect::getFloatArray(EffectHandle h, float* out, uint32_t count) const
{
    const FxValue* v = value(h);
    if (!v || !isNumeric(v->type) || (!out && count > 0))
        return Result::InvalidCall;
    // Stops at the value's end; further floats in out are not written, so callers wanting defaults
    // must fill them beforehand, as getVector does.
    for (uint32_t k = 0, n = std::min<uint32_t>(count, uint32_t(v->words.size())); k < n; ++k) {
        const uint32_t w = v->words[k];
        out[k] = v->type == FxType::Float ? asFloat(w) : float(int32_t(w));
    }
    return Result::Ok;
}

Result GlEffect::getVector(EffectHandle h, float* xyzw) const
{
    const FxValue* v = value(h);
    if (!v || !isNumeric(v->type) || v->rows > 1 || !xyzw)
        return Result::InvalidCall;
    // Components the parameter lacks read as 0: a float2 gives x, y, 0, 0.
    std::fill_n(xyzw, 4, 0.0f);
    return getFloatArray(h, xyzw, v->columns);
}

Result GlEffect::getMatrix(EffectHandle h, float* matrix) const
{
    const FxValue* v = value(h);
    if (!v || !isNumeric(v->type) || v->rows < 2 || !matrix)
        return Result::InvalidCall;
    // Starts as the identity, whose ones are at 0, 5, 10 and 15, so a 3 by 3 parameter comes back
    // as a full 4 by 4 matrix.
    for (int i = 0; i < 16; ++i)
        matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
    float element[16];
    // Reads the first element only, even for an array, then spreads the packed rows to a stride of
    // four.
    getFloatArray(h, element, uint32_t(v->rows) * v->columns);
    for (uint32_t r = 0; r < v->rows; ++r)
        for (uint32_t c = 0; c < v->columns; ++c)
            matrix[r * 4 + c] = element[r * v->columns + c];
    return Result::Ok;
}

Result GlEffect::getTexture(EffectHandle h, Ref<BaseTexture>& texture) const
{
    const FxValue* v = value(h);
    if (!v || !isTexture(v->type))
        return Result::InvalidCall;
    texture = v->texture;
    return Result::Ok;
}

// ---------------------------------------------------------------------------
// Parameter blocks

GlEffect::Block* GlEffect::block(EffectHandle h)
{
    // A deleted block leaves a null slot, so its handle passes this test but still yields null.
    if (kindOf(h) != BlockHandle || indexOf(h) >= blocks_.size())
        return nullptr;
    return blocks_[indexOf(h)].get();
}

void GlEffect::Block::clear()
{
    // Releases the recorded textures; the capacity stays.
    entries.clear();
    words.clear();
}

Result GlEffect::beginParameterBlock()
{
    // Only one recording can be open. Setters keep changing the live values during it; the block
    // merely collects copies.
    if (recording_)
        return Result::InvalidCall;
    // Blocks from deleteParameterBlock are reused first, saving fresh allocations when blocks are
    // made and dropped often.
    if (spare_.empty()) {
        recording_ = std::make_unique<Block>();
    } else {
        recording_ = std::move(spare_.back());
        spare_.pop_back();
    }
    return Result::Ok;
}

EffectHandle GlEffect::endParameterBlock()
{
    if (!recording_)
        return 0;
    // Takes the first slot freed by a deletion before growing the list. A handle index can thus
    // come back for a new block, so callers must forget a handle once they delete it.
    auto slot = std::find(blocks_.begin(), blocks_.end(), nullptr);
    if (slot == blocks_.end()) {
        if (blocks_.size() >= IndexMask)
            return 0;
        slot = blocks_.insert(blocks_.end(), nullptr);
    }
    *slot = std::move(recording_);
    // The move has left recording_ null, which ends the recording. A block without entries gets a
    // handle too.
    return handle(BlockHandle, static_cast<uint32_t>(slot - blocks_.begin()));
}

Result GlEffect::applyParameterBlock(EffectHandle h)
{
    Block* b = block(h);
    if (!b)
        return Result::InvalidCall;
    // Writes each recorded value back whole, including the texture. If a recording is open,
    // changed copies these values into it; that block is not in blocks_ yet, so the loop's own
    // entries are not disturbed.
    for (const BlockEntry& e : b->entries) {
        FxValue& v = *values_[e.parameter];
        const auto first = b->words.begin() + e.firstWord;
        std::copy(first, first + static_cast<std::ptrdiff_t>(v.words.size()), v.words.begin());
        v.texture = e.texture;
        changed(e.parameter, v);
    }
    return Result::Ok;
}

Result GlEffect::deleteParameterBlock(EffectHandle h)
{
    if (!block(h))
        return Result::InvalidCall;
    std::unique_ptr<Block>& slot = blocks_[indexOf(h)];
    // Cleared before it is set aside, so a spare block holds no textures and the next recording
    // starts empty. The move then leaves the slot null for endParameterBlock to fill.
    slot->clear();
    spare_.push_back(std::move(slot));
    return Result::Ok;
}

} // namespace platform::gpu
