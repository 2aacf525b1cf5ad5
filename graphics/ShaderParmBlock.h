// Shader parameter blocks: named effect parameters (textures, floats, integers, vectors,
// matrices) that a shader material hands to its effect. ShaderParmBlockBase is the
// interface; SimpleParmBlock keeps the parameters; DX9ShaderParmBlock
// (graphics/dx9/DX9ShaderParmBlock.h) also records them into the effect once per commit.
//
// Binary form (little-endian, read by read): u32 "Shader" resource id, u16 count, then
// count records of a kind byte, the value by kind (0: u32 texture resource id; 1 and 2:
// four bytes; 3: sixteen; 4: sixty-four; others: none) and the parameter's zero-terminated
// name, shorter than 128 bytes.
#pragma once

#include "Framework/Matrix44.h"
#include "Framework/ResourceBase.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class _Shader;

class ShaderParmBlockBase {
public:
    // Parameter kinds.
    static constexpr int kTexture = 0;
    static constexpr int kFloat = 1;
    static constexpr int kInt = 2;    // booleans too
    static constexpr int kVector = 3; // four floats
    static constexpr int kMatrix = 4; // sixteen floats, row by row

    // A key is the parameter's effect handle (_Shader::getParameterHandle).
    using Key = uint32_t;

    ShaderParmBlockBase() = default;
    ShaderParmBlockBase(const ShaderParmBlockBase&) = delete;
    ShaderParmBlockBase& operator=(const ShaderParmBlockBase&) = delete;
    virtual ~ShaderParmBlockBase() = default;                            // 0

    virtual void setShader(ResourceBase* shader) = 0;                    // 1
    virtual ResourceBase* getShader() const = 0;                         // 2
    virtual void beginChanges() {}                                       // 3
    // An existing parameter of the key is overwritten, its kind unchanged; otherwise
    // one of the setter's kind is appended.
    virtual void setTexture(Key key, ResourceBase* texture) = 0;         // 4
    virtual void setFloat(Key key, float value) = 0;                     // 5
    virtual void setInt(Key key, int32_t value) = 0;                     // 6
    virtual void setVector(Key key, const float* xyzw) = 0;              // 7
    virtual void setMatrix(Key key, const Matrix44& matrix) = 0;         // 8
    // Releases the texture and closes the gap; nothing when absent.
    virtual void remove(Key key) = 0;                                    // 9
    virtual void commit() {}                                             // 10
    virtual uint32_t getCount() const = 0;                               // 11
    virtual Key getKey(uint32_t index) const = 0;                        // 12
    // The getters answer the first parameter of the key. For a key the block lacks:
    // kind -1, a null texture, and zeros.
    virtual int getKind(Key key) const = 0;                              // 13
    virtual ResourceBase* getTexture(Key key) const = 0;                 // 14
    virtual float getFloat(Key key) const = 0;                           // 15
    virtual int32_t getInt(Key key) const = 0;                           // 16
    // Four floats.
    virtual const float* getVector(Key key) const = 0;                   // 17
    virtual Matrix44 getMatrix(Key key) const = 0;                       // 18
    // Reads the binary form between beginChanges and commit: the bytes used, or -1 for a
    // short, unreadable or unresolvable block (the block is then to be destroyed).
    virtual int32_t read(const uint8_t* data, size_t length) = 0;        // 19
};

class SimpleParmBlock : public ShaderParmBlockBase {
public:
    // The longest name a record holds; a 128th byte that is not zero is dropped.
    static constexpr size_t kMaxNameLength = 127;

    SimpleParmBlock() = default;
    ~SimpleParmBlock() override = default;

    void setShader(ResourceBase* shader) override { storeShader(shader); }
    ResourceBase* getShader() const override { return shader_.get(); }
    void setTexture(Key key, ResourceBase* texture) override;
    void setFloat(Key key, float value) override;
    void setInt(Key key, int32_t value) override;
    void setVector(Key key, const float* xyzw) override;
    void setMatrix(Key key, const Matrix44& matrix) override;
    void remove(Key key) override;
    uint32_t getCount() const override { return static_cast<uint32_t>(parameters_.size()); }
    Key getKey(uint32_t index) const override;
    int getKind(Key key) const override;
    ResourceBase* getTexture(Key key) const override;
    float getFloat(Key key) const override;
    int32_t getInt(Key key) const override;
    const float* getVector(Key key) const override;
    Matrix44 getMatrix(Key key) const override;
    // Records are kept as read: two naming one parameter stay two, and a kind above 4
    // keeps its key and kind with no value (commit never sets it).
    int32_t read(const uint8_t* data, size_t length) override;

    // Takes the source's shader and a copy of each of its parameters in order (textures
    // as new references), between beginChanges and commit.
    virtual void copyFrom(const SimpleParmBlock& source);                // 20

    // The shader as the interface its keys come from; null without one.
    _Shader* shader() const;

protected:
    struct Parameter {
        float values[16] = {};  // a float, integer (its bits) or vector uses the first words
        ResourceRef texture;
        Key key = 0;
        int kind = kTexture;
    };

    // Every change of the shader comes through here.
    virtual void storeShader(ResourceBase* shader) { shader_.set(shader); }
    const std::vector<Parameter>& parameters() const { return parameters_; }

private:
    Parameter* find(Key key);
    const Parameter* find(Key key) const;
    // The parameter of the key, or a new one of the kind appended.
    Parameter& findOrAppend(Key key, int kind);
    void resize(size_t count);

    ResourceRef shader_;
    std::vector<Parameter> parameters_;
};
