// Effects of the GPU stand-in, shaped after D3DX 9's effect API: techniques
// by index and name, passes, parameters by name with their class, type and
// array size, a pool whose shared parameters every effect made with it sees,
// and parameter blocks. Effects are written in our own effect text format
// (platform/gpu/EffectFormat.md): GLSL 330 code blocks in place of HLSL.
//
// Values behave as in D3DX: a setter changes the effect's (or, for a shared
// parameter, the pool's) value at once; the programs see it at the next
// beginPass or commitChanges. Programs are compiled when a pass is first
// begun and kept per technique and pass.
//
// Main thread only.
#pragma once

#include "platform/gpu/Gpu.h"

#include <string>

namespace platform::gpu {

// A parameter, technique, pass or parameter block of one effect; 0 is none.
using EffectHandle = uint32_t;

// D3DX's parameter classes and types, with their values.
enum class ParameterClass : uint32_t { Scalar = 0, Vector = 1, MatrixRows = 2, MatrixColumns = 3, Object = 4, Struct = 5 };
enum class ParameterType : uint32_t {
    Void = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    String = 4,
    Texture = 5, // untyped
    Texture1D = 6,
    Texture2D = 7,
    Texture3D = 8,
    TextureCube = 9,
    Sampler = 10,
    Sampler1D = 11,
    Sampler2D = 12,
    Sampler3D = 13,
    SamplerCube = 14,
};

namespace parameterFlags {
inline constexpr uint32_t Shared = 0x1;
} // namespace parameterFlags

// Flags of Effect::begin. With none, the device state the passes change
// (program, textures and sampler states of the effect's samplers) is saved
// at begin and restored at end.
namespace effectBegin {
inline constexpr uint32_t DoNotSaveState = 0x1;
inline constexpr uint32_t DoNotSaveShaderState = 0x2;  // the program is not restored
inline constexpr uint32_t DoNotSaveSamplerState = 0x4; // textures and sampler states are not restored
} // namespace effectBegin

struct EffectDesc {
    const char* creator = "";
    uint32_t parameters = 0;
    uint32_t techniques = 0;
    uint32_t functions = 0;
};

// Names stay valid while the effect lives.
struct ParameterDesc {
    const char* name = nullptr;
    const char* semantic = nullptr; // null without one
    ParameterClass parameterClass = ParameterClass::Scalar;
    ParameterType type = ParameterType::Void;
    uint32_t rows = 0, columns = 0;
    uint32_t elements = 0; // 0 when not an array
    uint32_t annotations = 0;
    uint32_t structMembers = 0;
    uint32_t flags = 0; // parameterFlags
    uint32_t bytes = 0;
};

struct TechniqueDesc {
    const char* name = nullptr;
    uint32_t passes = 0;
    uint32_t annotations = 0;
};

struct PassDesc {
    const char* name = nullptr; // null for an unnamed pass
    uint32_t annotations = 0;
};

// Holds the values of shared parameters for the effects made with it.
class EffectPool : public Unknown {};

class Effect : public Unknown {
public:
    virtual Result getDesc(EffectDesc& desc) const = 0;
    virtual Result getPool(Ref<EffectPool>& pool) const = 0;

    // Parameters, in declaration order (samplers included). Parents other
    // than 0 have no members: there are no structures or annotations.
    virtual EffectHandle getParameter(EffectHandle parent, uint32_t index) const = 0;
    virtual EffectHandle getParameterByName(EffectHandle parent, const char* name) const = 0;
    virtual Result getParameterDesc(EffectHandle parameter, ParameterDesc& desc) const = 0;

    virtual EffectHandle getTechnique(uint32_t index) const = 0;
    virtual EffectHandle getTechniqueByName(const char* name) const = 0;
    virtual Result getTechniqueDesc(EffectHandle technique, TechniqueDesc& desc) const = 0;
    virtual EffectHandle getPass(EffectHandle technique, uint32_t index) const = 0;
    virtual Result getPassDesc(EffectHandle pass, PassDesc& desc) const = 0;

    // The technique that begin draws with; the first until another is set.
    // Not while begun.
    virtual Result setTechnique(EffectHandle technique) = 0;
    virtual EffectHandle getCurrentTechnique() const = 0;

    // begin writes the pass count; beginPass applies a pass: its program
    // (compiled now if it is the first use; a program that does not compile
    // fails the call, with the messages in the debugger output), the values
    // of the parameters it uses, and its samplers' textures and states.
    // commitChanges sends what changed since, inside a pass.
    virtual Result begin(uint32_t* passes, uint32_t flags) = 0;
    virtual Result beginPass(uint32_t pass) = 0;
    virtual Result commitChanges() = 0;
    virtual Result endPass() = 0;
    virtual Result end() = 0;

    // Numeric parameters (bool, int and float, of any shape) take every
    // setter but setTexture. Components are converted to the parameter's
    // type (non-zero is true, floats are truncated to integers) and written
    // in order, matrices row by row; what the parameter has no room for is
    // dropped. setVector and setVectorArray need a scalar or vector
    // parameter and take as many components of each four-float vector as it
    // has columns; setMatrix and setMatrixArray need a matrix parameter and
    // take its rows and columns of each 4 x 4 matrix. Textures take only
    // setTexture. Anything else is InvalidCall.
    virtual Result setValue(EffectHandle parameter, const void* data, uint32_t bytes) = 0;
    virtual Result setBool(EffectHandle parameter, bool value) = 0;
    virtual Result setInt(EffectHandle parameter, int32_t value) = 0;
    virtual Result setIntArray(EffectHandle parameter, const int32_t* values, uint32_t count) = 0;
    virtual Result setFloat(EffectHandle parameter, float value) = 0;
    virtual Result setFloatArray(EffectHandle parameter, const float* values, uint32_t count) = 0;
    virtual Result setVector(EffectHandle parameter, const float* xyzw) = 0;
    virtual Result setVectorArray(EffectHandle parameter, const float* vectors, uint32_t count) = 0;
    virtual Result setMatrix(EffectHandle parameter, const float* matrix) = 0; // 16 floats, row by row
    virtual Result setMatrixArray(EffectHandle parameter, const float* matrices, uint32_t count) = 0;
    virtual Result setTexture(EffectHandle parameter, BaseTexture* texture) = 0;

    // getValue copies the parameter's storage: its components as 32-bit
    // words (bool and int as integers), elements in order, matrices row by
    // row; `bytes` must be at least ParameterDesc::bytes.
    virtual Result getValue(EffectHandle parameter, void* data, uint32_t bytes) const = 0;
    virtual Result getBool(EffectHandle parameter, bool& value) const = 0;
    virtual Result getInt(EffectHandle parameter, int32_t& value) const = 0;
    virtual Result getFloat(EffectHandle parameter, float& value) const = 0;
    virtual Result getFloatArray(EffectHandle parameter, float* values, uint32_t count) const = 0;
    virtual Result getVector(EffectHandle parameter, float* xyzw) const = 0;  // missing components 0
    virtual Result getMatrix(EffectHandle parameter, float* matrix) const = 0; // missing elements of identity
    virtual Result getTexture(EffectHandle parameter, Ref<BaseTexture>& texture) const = 0;

    // Between begin and end of a parameter block, every value set is also
    // recorded (the whole parameter as it is after the set); applying the
    // block sets the recorded values again. One block records at a time.
    virtual Result beginParameterBlock() = 0;
    virtual EffectHandle endParameterBlock() = 0; // 0 when none was begun
    virtual Result applyParameterBlock(EffectHandle block) = 0;
    virtual Result deleteParameterBlock(EffectHandle block) = 0;

    // GL keeps programs across a reset: both do nothing.
    virtual Result onLostDevice() = 0;
    virtual Result onResetDevice() = 0;
};

Result createEffectPool(Ref<EffectPool>& pool);

// An effect from effect text. The pool may be null (shared parameters are
// then the effect's own). A shared parameter declared by an earlier effect of
// the pool must be declared alike (type, rows, columns, elements); its value
// is the pool's, initialised by the first effect that declared it. Malformed
// text fails with InvalidCall and "line N: reason" in `errors` (or the
// debugger output when `errors` is null).
Result createEffect(Device* device, const void* data, size_t size, EffectPool* pool, Ref<Effect>& effect,
                    std::string* errors = nullptr);

} // namespace platform::gpu
