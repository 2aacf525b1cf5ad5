/*
 * Stores effect parameters in a flat array that lookups by key search from the front. The setters
 * go through findOrAppend, while copyFrom and read size the array first and fill its places in
 * order, reusing those already there. read needs the shader before the first record, because it
 * turns names into keys through it. copyFrom calls beginChanges and commit itself; the setters and
 * read leave both to the caller.
 */
#include "graphics/ShaderParmBlock.h"

#include "Framework/BundleFormat.h"
#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/Texture.h"
#include "graphics/dx9/DX9Shader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kHeaderSize = 6;        // shader id, count
constexpr size_t kNameField = 128;       // a name's bytes with its zero, at most

// Sixteen words, so both getVector and getMatrix can answer an absent key from it.
const float kZeros[16] = {};

// Value bytes of a record of the kind.
size_t valueSize(int kind)
{
    switch (kind) {
    case ShaderParmBlockBase::kTexture:
    case ShaderParmBlockBase::kFloat:
    case ShaderParmBlockBase::kInt:
        return 4;
    case ShaderParmBlockBase::kVector:
        return 16;
    case ShaderParmBlockBase::kMatrix:
        return 64;
    // Any other kind has no value bytes: read goes from its kind byte straight to its name.
    default:
        return 0;
    }
}

// Words of the value a kind carries.
size_t valueWords(int kind)
{
    // A texture has four bytes in the record, its id, but is kept as a reference and uses no value
    // words; a matrix uses 64 / 4 = 16.
    return kind == ShaderParmBlockBase::kTexture ? 0 : valueSize(kind) / 4;
}

} // namespace

_Shader* SimpleParmBlock::shader() const
{
    ResourceBase* s = shader_.get();
    return s && s->getType() == &gRTShader ? static_cast<_Shader*>(s) : nullptr;
}

SimpleParmBlock::Parameter* SimpleParmBlock::find(Key key)
{
    for (Parameter& p : parameters_)
        if (p.key == key)
            return &p;
    return nullptr;
}

const SimpleParmBlock::Parameter* SimpleParmBlock::find(Key key) const
{
    for (const Parameter& p : parameters_)
        if (p.key == key)
            return &p;
    return nullptr;
}

// A fifth parameter reserves (5 + 3) & ~3 = 8 places. Growth can move the array, so references and
// getVector pointers taken earlier must not be kept across it.
void SimpleParmBlock::resize(size_t count)
{
    // Capacity grows in steps of four.
    if (count > parameters_.capacity())
        parameters_.reserve((count + 3) & ~size_t{3});
    parameters_.resize(count);
}

SimpleParmBlock::Parameter& SimpleParmBlock::findOrAppend(Key key, int kind)
{
    if (Parameter* p = find(key))
        return *p;
    resize(parameters_.size() + 1);
    Parameter& p = parameters_.back();
    p.key = key;
    p.kind = kind;
    return p;
}

void SimpleParmBlock::setTexture(Key key, ResourceBase* texture)
{
    findOrAppend(key, kTexture).texture.set(texture);
}

void SimpleParmBlock::setFloat(Key key, float value)
{
    findOrAppend(key, kFloat).values[0] = value;
}

void SimpleParmBlock::setInt(Key key, int32_t value)
{
    // The bits are copied, not converted: 1 is kept as 0x00000001, which getInt copies back.
    std::memcpy(findOrAppend(key, kInt).values, &value, sizeof value);
}

void SimpleParmBlock::setVector(Key key, const float* xyzw)
{
    std::memcpy(findOrAppend(key, kVector).values, xyzw, 4 * sizeof(float));
}

void SimpleParmBlock::setMatrix(Key key, const Matrix44& matrix)
{
    std::memcpy(findOrAppend(key, kMatrix).values, matrix.m, 16 * sizeof(float));
}

void SimpleParmBlock::remove(Key key)
{
    const auto at = std::find_if(parameters_.begin(), parameters_.end(), [key](const Parameter& p) {
        return p.key == key;
    });
    // Only the first match goes; later parameters move down one index.
    if (at != parameters_.end())
        parameters_.erase(at);
}

ShaderParmBlockBase::Key SimpleParmBlock::getKey(uint32_t index) const
{
    return index < parameters_.size() ? parameters_[index].key : 0;
}

int SimpleParmBlock::getKind(Key key) const
{
    const Parameter* p = find(key);
    return p ? p->kind : -1;
}

ResourceBase* SimpleParmBlock::getTexture(Key key) const
{
    const Parameter* p = find(key);
    return p ? p->texture.get() : nullptr;
}

float SimpleParmBlock::getFloat(Key key) const
{
    const Parameter* p = find(key);
    return p ? p->values[0] : 0.0f;
}

int32_t SimpleParmBlock::getInt(Key key) const
{
    const Parameter* p = find(key);
    int32_t value = 0;
    if (p)
        std::memcpy(&value, p->values, sizeof value);
    return value;
}

const float* SimpleParmBlock::getVector(Key key) const
{
    const Parameter* p = find(key);
    return p ? p->values : kZeros;
}

Matrix44 SimpleParmBlock::getMatrix(Key key) const
{
    Matrix44 out;
    const Parameter* p = find(key);
    std::memcpy(out.m, p ? p->values : kZeros, 16 * sizeof(float));
    return out;
}

void SimpleParmBlock::copyFrom(const SimpleParmBlock& source)
{
    if (&source == this)
        return;
    beginChanges();
    storeShader(source.shader_.get());
    resize(source.parameters_.size());
    for (size_t i = 0; i < parameters_.size(); ++i) {
        const Parameter& from = source.parameters_[i];
        Parameter& to = parameters_[i];
        to.key = from.key;
        to.kind = from.kind;
        // A reused place may hold an old texture, so the other kinds clear it.
        to.texture.set(from.kind == kTexture ? from.texture.get() : nullptr);
        std::memcpy(to.values, from.values, valueWords(from.kind) * sizeof(float));
    }
    commit();
}

int32_t SimpleParmBlock::read(const uint8_t* data, size_t length)
{
    if (!data || length <= 3)
        return -1;
    ResourceRef loaded;
    // Any other resource is dropped, so storeShader gets null: a read that fails here has still
    // replaced the old shader.
    if (!gResourceManager.getResource(loadU32(data), loaded) || loaded->getType() != &gRTShader)
        loaded.release();
    storeShader(loaded.get());
    _Shader* effect = shader();
    if (!effect || length < kHeaderSize)
        return -1;

    // Every record holds at least its kind byte and its name's zero: a count the bytes
    // cannot hold fails before the array is sized to it.
    const size_t count = loadU16(data + 4);
    // With 20 bytes, at most (20 - 6) / 2 = 7 records can fit.
    if (count > (length - kHeaderSize) / 2)
        return -1;
    resize(count);
    size_t at = kHeaderSize;
    for (Parameter& p : parameters_) {
        if (at >= length)
            return -1;
        p.kind = data[at++];
        const size_t bytes = valueSize(p.kind);
        // at never exceeds length here, so the subtraction cannot wrap.
        if (length - at < bytes)
            return -1;
        if (p.kind == kTexture) {
            if (!gResourceManager.getResource(loadU32(data + at), p.texture) || !asTexture(p.texture)) {
                p.texture.release();
                return -1;
            }
        } else {
            // Places kept by resize may hold older contents; clearing all sixteen words leaves
            // zeros after a shorter value.
            p.texture.release();
            std::memset(p.values, 0, sizeof p.values);
            std::memcpy(p.values, data + at, bytes);
        }
        at += bytes;

        char name[kNameField] = {};
        size_t n = 0;
        while (true) {
            // The bound is tested before the byte is read, so a name cut off by the end of the
            // data fails.
            if (at + n >= length)
                return -1;
            if (data[at + n] == 0 || n == kMaxNameLength)
                break;
            ++n;
        }
        std::memcpy(name, data + at, n);
        // The zero ends the record; a 128th byte that is not zero does too.
        at += n + 1;
        p.key = effect->getParameterHandle(name);
        // One name without a handle fails the whole read, though earlier records are already
        // stored.
        if (p.key == 0)
            return -1;
    }
    return static_cast<int32_t>(at);
}
