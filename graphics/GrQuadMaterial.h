// The material handle of screen quads and fonts: a private standard material made on
// first use, the quad's colour, and the pass bracket of a draw. A plain member type; a
// quad (graphics/GrQuad.h) holds one, a font holds two.
#pragma once

#include "Framework/BundleFormat.h"
#include "Framework/Color.h"
#include "Framework/ResourceBase.h"

#include <cstdint>

class DX9StdMaterial;
class Texture;

// Four floats from an ARGB word: each byte times 1/255 (red bits 16-23, green 8-15,
// blue 0-7, alpha 24-31).
Color argbToColor(uint32_t argb);

class GrQuadMaterial {
public:
    // Drawing options: each names state bits of the material's render-state block (or
    // the clamp bits of texture slots 0 and 7), which enter the block's flag mask.
    enum Option : uint32_t {
        DepthWrite = 0x01,       // off: ZWriteDisable
        ColorWriteOff = 0x02,    // ColorWriteDisable
        DepthTestOff = 0x04,     // ZCompAlways
        BackFaceCulling = 0x08,  // off: CullNone
        Additive = 0x10,         // AdditiveBlending; off: AlphaBlend
        TextureWrap = 0x20,      // off: UClamp and VClamp
        AlphaTest = 0x40,        // ATest
    };
    static constexpr uint32_t kAllOptions = 0x7F;
    // The alpha-test value of a new material: 1/255.
    static constexpr uint32_t kAlphaTestValueBits = 0x3B808081;

    // Colour opaque white, no material, no pass.
    GrQuadMaterial() = default;
    GrQuadMaterial(const GrQuadMaterial&) = delete;
    GrQuadMaterial& operator=(const GrQuadMaterial&) = delete;

    // Makes and sets up the private material the first time; nothing afterwards. Every
    // operation below makes it unless it says it does not.
    void ensureMaterial();

    // Applies the colour to the material when it changed.
    void setColor(uint32_t argb);
    // No material is made.
    uint32_t getColor() const { return color_; }
    // The alpha byte becomes a x 255 truncated towards zero (low 8 bits).
    void setAlpha(float a);

    // Slot 0 with Tex and TexAlpha set (texture) or cleared (none); whether a texture is
    // now set.
    bool setTexture(Texture* texture);
    // Ids 0 and 0xFFFFFFFF clear the texture without asking the resource manager. A
    // resource that cannot be had leaves the texture as it is and gives false; one that
    // is no texture clears it. Whether a texture is now set.
    bool setTextureById(ResourceId id);
    // Slot 7 with MaskTex set or cleared. The feature normalisation keeps TexAlpha over
    // MaskTex: a textured quad's mask needs TexAlpha cleared.
    void setMaskTexture(Texture* texture);
    // None of these makes a material.
    Texture* getTexture() const;
    Texture* getMaskTexture() const;
    uint32_t getTextureWidth() const;
    uint32_t getTextureHeight() const;
    uint32_t getFeatureFlags() const;
    uint8_t getAlphaRef() const;

    // Standard-material feature bits, ORed in or cleared; the material is touched only
    // when they change.
    void setFeatureFlags(uint32_t bits);
    void clearFeatureFlags(uint32_t bits);
    // Sampler bits (Filter, UClamp, VClamp) on texture slots 0 and 7.
    void setSamplerFlags(uint32_t bits);
    void clearSamplerFlags(uint32_t bits);
    // AlphaTestValue = byte / 255, its group selected.
    void setAlphaRef(uint8_t value);

    void enableOptions(uint32_t options);
    void disableOptions(uint32_t options);
    // Each of the seven on or off as its bit says.
    void setOptions(uint32_t options);

    // The material's vertex components.
    uint32_t getVertexFormat();

    // Pushes the screen view when asked and begins the material; whether it has a pass.
    bool beginDraw(bool useScreenView);
    // Opens the pass, ending another open one first; nothing when it is open already.
    void beginPass(int pass);
    // Ends the open pass and the material, then restores the view remembered by
    // pushScreenView, when one is remembered.
    void endDraw();

    // Null before first use. No material is made.
    DX9StdMaterial* material() const;
    // A private copy of the source's material (none when the source has none) and its
    // colour.
    void copyFrom(const GrQuadMaterial& source);
    int16_t passCount() const { return passCount_; }
    int16_t currentPass() const { return currentPass_; }

private:
    void applyColor();
    void setOptionStates(uint32_t options, bool on);

    ResourceRef material_;
    uint32_t color_ = 0xFFFFFFFF;
    int16_t passCount_ = 0;
    int16_t currentPass_ = -1;
};
