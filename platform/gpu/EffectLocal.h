// Private to platform/gpu: the effect runtime's objects. Effect.cpp holds
// the model (parameters, values, techniques, blocks, begin and end);
// EffectPrograms.cpp the GL side (programs, uniforms, samplers).
#pragma once

#include "platform/gpu/Effect.h"
#include "platform/gpu/EffectText.h"

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::gpu {

class GlDevice;

// The value of a parameter; shared parameters have the pool's.
struct FxValue {
    FxType type = FxType::Float;
    uint8_t rows = 1, columns = 1;
    uint32_t elements = 0;
    std::vector<uint32_t> words; // numeric components
    Ref<BaseTexture> texture;    // textures
    uint64_t stamp = 0;          // a new number at every change, from one counter for all values

    static std::shared_ptr<FxValue> from(const FxParameter& declaration);
    bool sameShape(const FxParameter& declaration) const;
    void changed();
};

class GlEffectPool final : public EffectPool {
public:
    // The pool's value of a shared parameter, made from the declaration when
    // it is the first; null when an earlier declaration differs.
    std::shared_ptr<FxValue> share(const FxParameter& declaration);

private:
    std::unordered_map<std::string, std::shared_ptr<FxValue>> values_;
};

// What a pass's program uses, and what of it was last sent.
struct FxUniform {
    uint32_t parameter = 0;
    int location = -1;
    uint64_t sent = 0; // the stamp of the value last uploaded
};

struct FxSamplerUse {
    uint32_t parameter = 0; // the sampler
    uint32_t unit = 0;
    uint64_t textureSent = 0;
    std::vector<uint64_t> statesSent; // per state of the sampler, for parameter-driven ones
};

struct FxPassProgram {
    bool built = false;
    Ref<Program> program; // null when it did not compile
    std::vector<FxUniform> uniforms;
    std::vector<FxSamplerUse> samplers;
};

// Device state saved by begin for end.
struct FxSavedState {
    bool program = false, samplers = false;
    Ref<Program> savedProgram;
    std::array<Ref<BaseTexture>, MaxFxSamplers> textures;
    struct State {
        uint32_t unit, state, value;
    };
    std::vector<State> states;

    // Lets go of what was saved; the state list keeps its storage, so a begin and end
    // once warm allocate nothing.
    void clear()
    {
        program = samplers = false;
        savedProgram = nullptr;
        for (Ref<BaseTexture>& texture : textures)
            texture = nullptr;
        states.clear();
    }
};

class GlEffect final : public Effect {
public:
    GlEffect(Ref<Device> device, FxEffect source, Ref<EffectPool> pool);
    ~GlEffect() override;
    // Takes the pool's values of the shared parameters; false with the reason
    // when a declaration differs from the pool's.
    bool bindShared(std::string& error);

    Result getDesc(EffectDesc& desc) const override;
    Result getPool(Ref<EffectPool>& pool) const override;
    EffectHandle getParameter(EffectHandle parent, uint32_t index) const override;
    EffectHandle getParameterByName(EffectHandle parent, const char* name) const override;
    Result getParameterDesc(EffectHandle parameter, ParameterDesc& desc) const override;
    EffectHandle getTechnique(uint32_t index) const override;
    EffectHandle getTechniqueByName(const char* name) const override;
    Result getTechniqueDesc(EffectHandle technique, TechniqueDesc& desc) const override;
    EffectHandle getPass(EffectHandle technique, uint32_t index) const override;
    Result getPassDesc(EffectHandle pass, PassDesc& desc) const override;
    Result setTechnique(EffectHandle technique) override;
    EffectHandle getCurrentTechnique() const override;
    Result begin(uint32_t* passes, uint32_t flags) override;
    Result beginPass(uint32_t pass) override;
    Result commitChanges() override;
    Result endPass() override;
    Result end() override;
    Result setValue(EffectHandle parameter, const void* data, uint32_t bytes) override;
    Result setBool(EffectHandle parameter, bool value) override;
    Result setInt(EffectHandle parameter, int32_t value) override;
    Result setIntArray(EffectHandle parameter, const int32_t* values, uint32_t count) override;
    Result setFloat(EffectHandle parameter, float value) override;
    Result setFloatArray(EffectHandle parameter, const float* values, uint32_t count) override;
    Result setVector(EffectHandle parameter, const float* xyzw) override;
    Result setVectorArray(EffectHandle parameter, const float* vectors, uint32_t count) override;
    Result setMatrix(EffectHandle parameter, const float* matrix) override;
    Result setMatrixArray(EffectHandle parameter, const float* matrices, uint32_t count) override;
    Result setTexture(EffectHandle parameter, BaseTexture* texture) override;
    Result getValue(EffectHandle parameter, void* data, uint32_t bytes) const override;
    Result getBool(EffectHandle parameter, bool& value) const override;
    Result getInt(EffectHandle parameter, int32_t& value) const override;
    Result getFloat(EffectHandle parameter, float& value) const override;
    Result getFloatArray(EffectHandle parameter, float* values, uint32_t count) const override;
    Result getVector(EffectHandle parameter, float* xyzw) const override;
    Result getMatrix(EffectHandle parameter, float* matrix) const override;
    Result getTexture(EffectHandle parameter, Ref<BaseTexture>& texture) const override;
    Result beginParameterBlock() override;
    EffectHandle endParameterBlock() override;
    Result applyParameterBlock(EffectHandle block) override;
    Result deleteParameterBlock(EffectHandle block) override;
    Result onLostDevice() override { return Result::Ok; }
    Result onResetDevice() override { return Result::Ok; }

private:
    // Where a numeric setter's components come from.
    enum class Source { Bool, Int, Float };
    // A recorded parameter: its words lie in the block's words from firstWord on, as many
    // as the parameter has (a parameter's size never changes).
    struct BlockEntry {
        uint32_t parameter;
        uint32_t firstWord;
        Ref<BaseTexture> texture;
    };
    // Blocks are recorded again at every change of a material's parameters, often every
    // frame: a deleted block keeps its storage for the next recording.
    struct Block {
        std::vector<BlockEntry> entries;
        std::vector<uint32_t> words;
        void clear();
    };

    FxValue* value(EffectHandle parameter) const; // null for samplers and bad handles
    int32_t parameterIndex(EffectHandle parameter) const;
    int32_t techniqueIndex(EffectHandle technique) const;
    Block* block(EffectHandle handle);
    // Stores `count` components (of four bytes each) from `offset`, converted
    // to the value's type; what has no room is dropped.
    static void store(FxValue& value, Source source, const void* components, uint32_t count, uint32_t offset);
    Result write(EffectHandle parameter, Source source, const void* components, uint32_t count);
    void changed(uint32_t parameter, FxValue& value);

    // The GL side (EffectPrograms.cpp)
    GlDevice* glDevice() const;
    FxPassProgram& passProgram(uint32_t technique, uint32_t pass);
    bool buildProgram(const FxTechnique& technique, const FxPass& pass, FxPassProgram& out);
    std::string stageSource(const FxTechnique& technique, const std::vector<uint32_t>& blocks,
                            std::vector<uint32_t>& usedParameters) const;
    void sendUniforms(FxPassProgram& program);
    void sendSamplers(FxPassProgram& program, bool all);
    uint32_t samplerStateValue(const FxSamplerState& state) const;
    void saveState(uint32_t flags);
    void restoreState();

    Ref<Device> device_;
    FxEffect fx_;
    Ref<EffectPool> pool_;
    std::vector<std::shared_ptr<FxValue>> values_; // per parameter; null for samplers
    std::vector<uint32_t> units_;                   // per parameter: a sampler's texture unit
    std::unordered_map<std::string, uint32_t> parameterNames_;
    std::unordered_map<std::string, uint32_t> techniqueNames_;
    std::vector<std::vector<FxPassProgram>> programs_; // per technique and pass
    uint32_t technique_ = 0;
    bool begun_ = false;
    int32_t pass_ = -1;
    FxSavedState saved_;
    std::vector<std::unique_ptr<Block>> blocks_; // a deleted block leaves its slot empty
    std::vector<std::unique_ptr<Block>> spare_;  // deleted blocks, cleared, for the next recording
    std::unique_ptr<Block> recording_;
};

} // namespace platform::gpu
