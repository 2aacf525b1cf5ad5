/*
 * Draws four-cornered quads through the device's immediate batch and places their corners, texture
 * coordinates and colours. A render begins the quad's material, sends the corners as a triangle
 * strip once per material pass, then ends the material; the material's vertex components decide
 * which corner data goes out. The rectangle, centring and image setters build on the single-corner
 * setters, where the index is checked. Image coordinates are scaled by the texture set at that
 * moment, so the texture has to be set before them.
 */
#include "graphics/GrQuad.h"

#include "Framework/AssertionHandler.h"
#include "graphics/Texture.h"
#include "graphics/dx9/DX9Device.h"

namespace {

// The vertex components a quad can emit: position, diffuse, one and two texture sets.
constexpr uint32_t kPosition = 0x002;
constexpr uint32_t kDiffuse = 0x040;
constexpr uint32_t kTex1 = 0x100;
constexpr uint32_t kTex2 = 0x200;
constexpr uint32_t kQuadComponents = kPosition | kDiffuse | kTex1 | kTex2;

// Both orders give the strip's two triangles the same winding.
constexpr int kPositionOrder[4] = {1, 2, 0, 3};
// The two orders split the quad along different diagonals: 1, 2, 0, 3 shares the edge 0-2 and 0,
// 1, 3, 2 the edge 1-3. With unequal corner colours the blend across the quad depends on which is
// used.
constexpr int kTexturedOrder[4] = {0, 1, 3, 2};

// The mask texture spans the whole quad; its scales multiply the far sides.
constexpr float kMaskU[4] = {0.0f, 0.0f, 1.0f, 1.0f};
// Indexed by corner, like kMaskU, not by place in the strip: corner 2 (right, bottom) reads 1, 1.
constexpr float kMaskV[4] = {0.0f, 1.0f, 1.0f, 0.0f};

} // namespace

// ---------------------------------------------------------------------------
// GrQuadBase

std::unique_ptr<GrQuad> GrQuadBase::clone() const
{
    auto copy = std::make_unique<GrQuad>();
    cloneInto(*copy);
    return copy;
}

bool GrQuadBase::renderAt(const XForm3* transform, bool useScreenView)
{
    // Popping back to a remembered depth also removes whatever render leaves on the stack, which
    // one matching pop would not.
    const size_t depth = gDX9Device.transformDepth();
    if (transform)
        gDX9Device.pushTransform(*transform, 0, 1.0f);
    const bool drawn = render(useScreenView);
    while (gDX9Device.transformDepth() > depth)
        gDX9Device.popTransform();
    return drawn;
}

void GrQuadBase::copyTo(GrQuadBase& target) const
{
    target.material_.copyFrom(material_);
}

// ---------------------------------------------------------------------------
// GrQuad

bool GrQuad::validCorner(int i)
{
    if (i >= 0 && i < 4)
        return true;
    gAssertionHandler.report(__LINE__, __FILE__, "quad corner index outside 0-3");
    return false;
}

bool GrQuad::render(bool useScreenView)
{
    // A failed beginDraw has already ended the material and restored the view, so endDraw must not
    // follow it.
    if (!material_.beginDraw(useScreenView))
        return false;
    draw();
    material_.endDraw();
    return true;
}

void GrQuad::draw()
{
    const uint32_t format = material_.getVertexFormat() & kQuadComponents;
    const int* order = nullptr;
    switch (format) {
    case kPosition:
    case kPosition | kDiffuse:
    case kPosition | kTex2:
    case kPosition | kDiffuse | kTex2:
        order = kPositionOrder;
        break;
    case kPosition | kTex1:
    case kPosition | kDiffuse | kTex1:
        order = kTexturedOrder;
        break;
    // Both texture bits together, or no position, end up here: nothing enters the batch, yet
    // render still ends the material and answers true.
    default:
        return;
    }
    // Without a mask texture the mask coordinates run from 0 to 1. With a mask U scale of 0.75 the
    // right-hand corners get 0.75 instead.
    float maskU = 1.0f;
    float maskV = 1.0f;
    if (format & kTex2) {
        if (const Texture* mask = material_.getMaskTexture()) {
            maskU = mask->getUScale();
            maskV = mask->getVScale();
        }
    }

    DX9ImmediateBatch& batch = gDX9Device.immediateBatch();
    // The count dates from the last beginDraw, so draw belongs between beginDraw and endDraw. Each
    // beginPass ends the pass before it; the last one stays open for endDraw.
    for (int pass = 0; pass < material_.passCount(); ++pass) {
        material_.beginPass(pass);
        batch.begin(format, 2, kPrimTriangleStrip);
        for (int k = 0; k < 4; ++k) {
            const int i = order[k];
            const Corner& c = corners_[i];
            batch.addPosition(c.position.x, c.position.y, c.position.z);
            if (format & kDiffuse)
                batch.addColor(c.color);
            // With kTex2 a vertex carries two sets, the corner's own u, v first and the mask's
            // second. This condition therefore includes kTex2, or the mask's set would land in
            // first place.
            if (format & (kTex1 | kTex2))
                batch.addTexCoord(c.u, c.v);
            if (format & kTex2)
                batch.addTexCoord(kMaskU[i] * maskU, kMaskV[i] * maskV);
        }
        // Flushed inside the loop, so that these vertices go out under the current pass before the
        // next beginPass replaces it.
        batch.flush();
    }
}

GrQuad& GrQuad::cloneInto(GrQuad& target) const
{
    if (&target == this)
        return target;
    copyTo(target);
    // Copied directly, not through the setters: the stored texture coordinates are already scaled,
    // and setCornerImageUV would scale them a second time.
    for (int i = 0; i < 4; ++i)
        target.corners_[i] = corners_[i];
    return target;
}

void GrQuad::setCornerXYv(int i, const float xy[2])
{
    if (!validCorner(i))
        return;
    corners_[i].position.x = xy[0];
    corners_[i].position.y = xy[1];
}

void GrQuad::setCornerPosition(int i, const Point3& position)
{
    if (!validCorner(i))
        return;
    corners_[i].position = position;
    // The assignment brings the argument's fourth float along, so it is cleared afterwards.
    corners_[i].position.w = 0.0f;
}

void GrQuad::setCornerXY(int i, float x, float y)
{
    if (!validCorner(i))
        return;
    corners_[i].position.x = x;
    corners_[i].position.y = y;
}

void GrQuad::setCorner(int i, float x, float y, float z)
{
    if (!validCorner(i))
        return;
    corners_[i].position.set(x, y, z);
}

Point3 GrQuad::getCorner(int i) const
{
    if (!validCorner(i))
        return Point3();
    const Point3& p = corners_[i].position;
    return Point3(p.x, p.y, p.z);
}

void GrQuad::setCornerImageUV(int i, float u, float v)
{
    // With a U scale of 0.75, u = 1 is stored as 0.75. The stored value does not follow a later
    // change of texture; the coordinates must then be set again. The index is checked in
    // setCornerUV.
    if (const Texture* t = material_.getTexture())
        setCornerUV(i, u * t->getUScale(), v * t->getVScale());
    else
        setCornerUV(i, u, v);
}

void GrQuad::setCornerUV(int i, float u, float v)
{
    if (!validCorner(i))
        return;
    corners_[i].u = u;
    corners_[i].v = v;
}

void GrQuad::setCornerColor(int i, uint32_t argb)
{
    if (!validCorner(i))
        return;
    corners_[i].color = argb;
}

uint32_t GrQuad::getCornerColor(int i) const
{
    return validCorner(i) ? corners_[i].color : 0;
}

void GrQuad::setRect(float left, float top, float right, float bottom)
{
    setCorner(0, left, top, 0.0f);
    setCorner(1, left, bottom, 0.0f);
    setCorner(2, right, bottom, 0.0f);
    setCorner(3, right, top, 0.0f);
}

void GrQuad::setCenter(float x, float y)
{
    // Size comes from corners 0 and 2 alone. With corner 0 at (10, 20) and corner 2 at (50, 40)
    // the half sizes are 20 and 10, so centring on (100, 100) gives the rectangle 80, 90, 120,
    // 110. A mirrored quad has negative half sizes and stays mirrored.
    const Point3 c0 = getCorner(0);
    const Point3 c2 = getCorner(2);
    const float hw = (c2.x - c0.x) * 0.5f;
    const float hh = (c2.y - c0.y) * 0.5f;
    setRect(x - hw, y - hh, x + hw, y + hh);
}

void GrQuad::setCenterX(float x)
{
    // The top and bottom also come from corners 0 and 2, so a skewed quad turns into an upright
    // rectangle.
    const Point3 c0 = getCorner(0);
    const Point3 c2 = getCorner(2);
    const float hw = (c2.x - c0.x) * 0.5f;
    setRect(x - hw, c0.y, x + hw, c2.y);
}

void GrQuad::setCenterY(float y)
{
    const Point3 c0 = getCorner(0);
    const Point3 c2 = getCorner(2);
    const float hh = (c2.y - c0.y) * 0.5f;
    setRect(c0.x, y - hh, c2.x, y + hh);
}

void GrQuad::move(float dx, float dy)
{
    for (int i = 0; i < 4; ++i) {
        const Point3 p = getCorner(i);
        setCorner(i, p.x + dx, p.y + dy, p.z);
    }
}

void GrQuad::setImageUVRect(float left, float top, float right, float bottom)
{
    setCornerImageUV(0, left, top);
    setCornerImageUV(1, left, bottom);
    setCornerImageUV(2, right, bottom);
    setCornerImageUV(3, right, top);
}

bool GrQuad::setImage(Texture* texture, bool resize)
{
    // A null texture clears the material's texture but leaves the quad's size and coordinates as
    // they were.
    if (!material_.setTexture(texture))
        return false;
    if (resize) {
        const Point3 c0 = getCorner(0);
        setRect(c0.x, c0.y, c0.x + float(material_.getTextureWidth()), c0.y + float(material_.getTextureHeight()));
    }
    setImageUVRect(0.0f, 0.0f, 1.0f, 1.0f);
    return true;
}

bool GrQuad::setImageById(ResourceId id, bool resize)
{
    if (!material_.setTextureById(id))
        return false;
    // The texture is already in the material; setting it again brings in the sizing and the
    // texture coordinates.
    return setImage(material_.getTexture(), resize);
}

void GrQuad::setScaledImageSize(float scale)
{
    // Only positions change here; the texture coordinates keep the part of the image they showed.
    const Point3 c0 = getCorner(0);
    const float w = float(material_.getTextureWidth()) * scale;
    const float h = float(material_.getTextureHeight()) * scale;
    setRect(c0.x, c0.y, c0.x + w, c0.y + h);
}

void GrQuad::setNaturalSize()
{
    if (material_.getTexture()) {
        setRect(0.0f, 0.0f, float(material_.getTextureWidth()), float(material_.getTextureHeight()));
        return;
    }
    const Point3 c0 = getCorner(0);
    const Point3 c2 = getCorner(2);
    setRect(0.0f, 0.0f, c2.x - c0.x, c2.y - c0.y);
}

bool GrQuad::setSourceRect(float left, float top, float right, float bottom)
{
    // For the source 32, 16, 96, 48 and corner 0 at (10, 10), the size is 64 by 32 and corner 2
    // lands at (74, 42). In a 128 by 64 texture the image coordinates then run from 0.25 to 0.75
    // both ways, before the texture's scale.
    const Point3 c0 = getCorner(0);
    const Point3 c1 = getCorner(1);
    const Point3 c3 = getCorner(3);
    const float w = right - left;
    const float h = bottom - top;
    // Corner 0 is the anchor and is not written. Corner 1 keeps its x and corner 3 its y, so the
    // result is upright only if they were already in line with corner 0.
    setCorner(1, c1.x, c0.y + h, 0.0f);
    setCorner(2, c0.x + w, c0.y + h, 0.0f);
    setCorner(3, c0.x + w, c3.y, 0.0f);
    if (!material_.getTexture())
        return false;
    const float tw = float(material_.getTextureWidth());
    const float th = float(material_.getTextureHeight());
    setImageUVRect(left / tw, top / th, right / tw, bottom / th);
    return true;
}

bool GrQuad::setSourceRectV(const float rect[4])
{
    return setSourceRect(rect[0], rect[1], rect[2], rect[3]);
}

// ---------------------------------------------------------------------------
// OrthoQuad

bool OrthoQuad::renderWithTransform(const XForm3* at)
{
    // Pushed before renderAt notes the stack depth, so renderAt removes just its own transform and
    // this one is left for the pop below.
    gDX9Device.pushTransform(transform, 0, 1.0f);
    const bool drawn = renderAt(at, true);
    gDX9Device.popTransform();
    return drawn;
}
