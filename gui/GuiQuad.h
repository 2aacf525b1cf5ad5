// The GUI's textured rectangle: a GUI object holding a quad whose corners run from
// corner 0 (the reference corner sizing keeps) to corner 2. A new quad is 100 wide and
// 75 high until it is sized; a texture given with resizing takes the texture's size.
// The quad flags 0x2 and 0x4 keep it centred on its origin horizontally and vertically
// after every size or texture change.
#pragma once

#include "Framework/ResourceBase.h"
#include "graphics/GrQuad.h"
#include "gui/GuiObject.h"

#include <cstdint>

class GuiQuad : public GuiObject {
public:
    static constexpr uint32_t kCentreX = 0x2, kCentreY = 0x4, kLoopVideo = 0x8;
    static constexpr float kDefaultWidth = 100.0f, kDefaultHeight = 75.0f;

    // Either name may be null; each found texture is set without resizing.
    explicit GuiQuad(const char* texture = nullptr, const char* mask = nullptr);
    bool isType(int code) const override { return code == kQuad || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return 0; }
    GuiObject* clone(GuiObject* target) override;
    // Which 0 is the material colour; other values are ignored.
    void setColor(uint32_t colour, int which) override;

    // The texture or flip book of that name (none when not found), resized to it when
    // asked, then re-centred.
    void setTexture(const char* name, bool resize);
    void setMaskTexture(const char* name);
    // The part of the texture from left, top to right, bottom in texels, and its size.
    void setSourceRect(const float rect[4]);

    void setQuadFlags(uint32_t bits);
    void clearQuadFlags(uint32_t bits);
    uint32_t getQuadFlags() const { return quadFlags_; }

    float width() const;
    float height() const;
    // From corner 0 to corner 0 + (width, height), then re-centred.
    void setDimensions(float width, float height);
    void centreOnOrigin() { quad_.setCenter(0.0f, 0.0f); }

    GrQuad& quad() { return quad_; }
    const GrQuad& quad() const { return quad_; }

private:
    void recentre();

    GrQuad quad_;
    ResourceRef texture_;
    ResourceRef mask_;
    uint32_t quadFlags_ = 0;
};
