// Screen quads: textured, coloured four-cornered polygons drawn through the device's
// immediate batch with a private standard material (graphics/GrQuadMaterial.h). The GUI,
// overlays, the load screen and inline text images draw with them. A quad is usually
// drawn in the screen view (back-buffer pixels, origin top-left, y down), but it can be
// drawn under any transform in the current view.
//
// Corner indices follow the rectangle convention of every rectangle setter: 0 (left,
// top), 1 (left, bottom), 2 (right, bottom), 3 (right, top). An index outside 0-3 is
// reported through the assertion hook and changes nothing; getCorner then answers
// (0, 0, 0) and getCornerColor 0.
#pragma once

#include "Framework/BundleFormat.h"
#include "Framework/Point3.h"
#include "Framework/XForm3.h"
#include "graphics/GrQuadMaterial.h"

#include <cstdint>
#include <memory>

class GrQuad;
class Texture;

class GrQuadBase {
public:
    GrQuadBase() = default;
    GrQuadBase(const GrQuadBase&) = delete;
    GrQuadBase& operator=(const GrQuadBase&) = delete;
    virtual ~GrQuadBase() = default;                                        // 0

    // Begins the material, draws, ends it; false when the material has no pass.
    virtual bool render(bool useScreenView) = 0;                            // 1
    // The corners into the immediate batch, once per material pass.
    virtual void draw() = 0;                                                // 2
    // Copies material, colour and corners into the target, which it returns.
    virtual GrQuad& cloneInto(GrQuad& target) const = 0;                    // 3
    virtual void setCornerXYv(int i, const float xy[2]) = 0;                // 4
    // The fourth float becomes 0.
    virtual void setCornerPosition(int i, const Point3& position) = 0;      // 5
    // z unchanged.
    virtual void setCornerXY(int i, float x, float y) = 0;                  // 6
    virtual void setCorner(int i, float x, float y, float z) = 0;           // 7
    virtual Point3 getCorner(int i) const = 0;                              // 8
    // u, v times the main texture's U and V scale; unscaled without a texture.
    virtual void setCornerImageUV(int i, float u, float v) = 0;             // 9
    virtual void setCornerUV(int i, float u, float v) = 0;                  // 10
    virtual void setCornerColor(int i, uint32_t argb) = 0;                  // 11
    virtual uint32_t getCornerColor(int i) const = 0;                       // 12

    // A new quad of this one's material, colour and corners (an OrthoQuad clones into a
    // plain GrQuad).
    std::unique_ptr<GrQuad> clone() const;
    // Pushes the transform (when given) onto the current one with scale 1, renders, and
    // pops the transform stack back to the depth it had.
    bool renderAt(const XForm3* transform, bool useScreenView);
    // Gives the target a private copy of this quad's material and this quad's colour.
    // Without a material here the target is left with none and makes its own, with the
    // same defaults, on first use.
    void copyTo(GrQuadBase& target) const;

    GrQuadMaterial& material() { return material_; }
    const GrQuadMaterial& material() const { return material_; }

protected:
    GrQuadMaterial material_;
};

class GrQuad : public GrQuadBase {
public:
    struct Corner {
        Point3 position;
        float u = 0.0f;
        float v = 0.0f;
        uint32_t color = 0xFFFFFFFF;
    };

    // Every position and texture coordinate 0, every corner colour opaque white.
    GrQuad() = default;

    bool render(bool useScreenView) override;
    void draw() override;
    GrQuad& cloneInto(GrQuad& target) const override;
    void setCornerXYv(int i, const float xy[2]) override;
    void setCornerPosition(int i, const Point3& position) override;
    void setCornerXY(int i, float x, float y) override;
    void setCorner(int i, float x, float y, float z) override;
    Point3 getCorner(int i) const override;
    void setCornerImageUV(int i, float u, float v) override;
    void setCornerUV(int i, float u, float v) override;
    void setCornerColor(int i, uint32_t argb) override;
    uint32_t getCornerColor(int i) const override;

    // These place positions through setCorner (z 0) and texture coordinates through
    // setCornerImageUV, so they work on any subclass.
    void setRect(float left, float top, float right, float bottom);
    void setCenter(float x, float y);
    void setCenterX(float x);
    void setCenterY(float y);
    // x and y of every corner; z kept.
    void move(float dx, float dy);
    void setImageUVRect(float left, float top, float right, float bottom);
    // Sets the main texture; false when none results. With resize the quad takes the
    // texture's size in texels at corner 0. The texture coordinates span the image.
    bool setImage(Texture* texture, bool resize);
    bool setImageById(ResourceId id, bool resize);
    // Keeps corner 0; the texture's size times the scale (0 by 0 without texture).
    void setScaledImageSize(float scale);
    // The texture's size at the origin; without texture the current size at the origin.
    void setNaturalSize();
    // Keeps corner 0, sizes the quad to the source rectangle (texels) and maps it; false
    // without texture (the size is set even then).
    bool setSourceRect(float left, float top, float right, float bottom);
    bool setSourceRectV(const float rect[4]);

    const Corner& corner(int i) const { return corners_[i]; }

private:
    // False, reported, for an index outside 0-3.
    static bool validCorner(int i);

    Corner corners_[4];
};

// A quad with a transform of its own, written directly by its owners (identity to
// start with).
class OrthoQuad : public GrQuad {
public:
    OrthoQuad() { transform.setIdentity(); }
    ~OrthoQuad() override = default;

    // Pushes the quad's own transform (composed, scale 1), renders at the given one in
    // the screen view, pops its own transform.
    bool renderWithTransform(const XForm3* transform);

    XForm3 transform;
};
