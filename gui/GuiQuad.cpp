/*
 * Feeds one quad from named textures, another quad's texture or a video, and keeps its geometry in
 * step with its flags. After construction a new image goes through showImage, which sets it first,
 * then recomputes tiling, which needs the final size, and then centres. When a video is set, draw
 * pulls its current frame into the material before rendering. A fade lasts for one draw: the
 * stored colours are put back afterwards. The quad holds one counted reference to its video,
 * gained in setVideo or clone and given up in releaseVideo.
 */
#include "gui/GuiQuad.h"

#include "Framework/FullMotionVideo.h"
#include "Framework/FullMotionVideoManager.h"
#include "graphics/IflTexture.h"
#include "graphics/Texture.h"
#include "graphics/dx9/DX9Device.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Open flags of a quad's video: wait for the first frame (0x8) and 0x1, looping 0x4.
constexpr int32_t kVideoOpenFlags = 9;
constexpr int32_t kVideoOpenLoopFlags = 13;

// A texture or flip book of that name; null when there is none. The material keeps its
// own reference, so the fetch's goes at once.
Texture* fetch(const char* name, ResourceRef& ref)
{
    // With no GUI manager or no asset provider a name counts as not found, so callers need no
    // check of their own.
    GuiAssetProvider* const assets = gGuiMgr ? gGuiMgr->getAssetProvider() : nullptr;
    return assets && name && *name ? asTexture(assets->fetchTexture(name, ref)) : nullptr;
}

bool validCorner(int i)
{
    return i >= 0 && i < 4;
}

// 0 to 255, NaN 0, truncated.
uint32_t toByte(float value)
{
    // The comparison is negated so that NaN, for which it is false, also ends at 0; converting NaN
    // to an integer would be undefined.
    if (!(value > 0.0f))
        return 0;
    return value >= 255.0f ? 255u : uint32_t(value);
}

// The old alpha is replaced, not multiplied, so the caller works out the faded value first.
uint32_t withAlpha(uint32_t argb, uint32_t alpha)
{
    return (argb & 0x00FFFFFFu) | (alpha << 24);
}

// The repeat count of a side: the size over the texels, rounded to a whole number (halves
// up, at least 1) when asked, 1 without a repeat flag.
float repeats(bool repeat, bool whole, float size, float texels)
{
    // The whole-number flag wins when both are set. A side of 100 over 64 texels is 1.5625
    // repeats, or 2 when whole; a side of 20 would round to 0 and is raised to 1. The caller makes
    // sure texels is above 0.
    if (whole)
        return std::max(1.0f, std::floor(size / texels + 0.5f));
    return repeat ? size / texels : 1.0f;
}

} // namespace

GuiQuad::GuiQuad(const char* texture, const char* mask) : GuiObject(kQuad, 0)
{
    // One holder serves both fetches: the texture is already set on the material when the mask's
    // fetch reuses it.
    ResourceRef ref;
    if (Texture* t = fetch(texture, ref))
        quad_.setImage(t, false);
    if (Texture* m = fetch(mask, ref))
        quad_.material().setMaskTexture(m);
    // The corners run top left, bottom left, bottom right, top right, with y growing downwards;
    // the sizing and drawing code relies on this order.
    quad_.setCorner(0, 0.0f, 0.0f, 0.0f);
    quad_.setCorner(1, 0.0f, kDefaultHeight, 0.0f);
    quad_.setCorner(2, kDefaultWidth, kDefaultHeight, 0.0f);
    quad_.setCorner(3, kDefaultWidth, 0.0f, 0.0f);
}

GuiQuad::~GuiQuad()
{
    releaseVideo();
}

// ---- Geometry ------------------------------------------------------------------------

float GuiQuad::width() const
{
    // The result is signed: it is negative when corner 2 lies left of corner 0.
    return quad_.getCorner(2).x - quad_.getCorner(0).x;
}

float GuiQuad::height() const
{
    return quad_.getCorner(2).y - quad_.getCorner(0).y;
}

void GuiQuad::getRect(float out[4]) const
{
    const Point3 c0 = quad_.getCorner(0), c2 = quad_.getCorner(2);
    out[0] = c0.x;
    out[1] = c0.y;
    out[2] = c2.x;
    out[3] = c2.y;
}

void GuiQuad::getSize(Point3& out) const
{
    out = Point3(width(), height(), 0.0f);
}

void GuiQuad::setDimensions(float w, float h)
{
    // Corner 0 is the anchor until recentre moves the result. A quad centred across from -50 to 50
    // and sized to 60 is first -50 to 10, then -30 to 30.
    const Point3 c0 = quad_.getCorner(0);
    quad_.setRect(c0.x, c0.y, c0.x + w, c0.y + h);
    // A size given by hand cancels the wait for a first video frame to size the quad.
    sizeByVideo_ = false;
    recentre();
    updateTexCoords(false);
}

void GuiQuad::recentre()
{
    // An axis without its flag keeps its position, so with neither flag nothing moves.
    const bool x = (quadFlags_ & kCentreX) != 0, y = (quadFlags_ & kCentreY) != 0;
    if (x && y)
        quad_.setCenter(0.0f, 0.0f);
    else if (x)
        quad_.setCenterX(0.0f);
    else if (y)
        quad_.setCenterY(0.0f);
}

void GuiQuad::updateTexCoords(bool reset)
{
    if (!(quadFlags_ & kTiling)) {
        // Without a reset a quad that does not tile is left alone here, so coordinates given
        // through setVtxUV are not overwritten.
        if (reset)
            quad_.setImageUVRect(0.0f, 0.0f, 1.0f, 1.0f);
        return;
    }
    const float tw = float(quad_.material().getTextureWidth());
    const float th = float(quad_.material().getTextureHeight());
    // A texture of no texels leaves the coordinates as they are.
    if (!quad_.material().getTexture() || tw <= 0.0f || th <= 0.0f)
        return;
    const float u = repeats(quadFlags_ & kRepeatX, quadFlags_ & kRepeatWholeX, width(), tw);
    const float v = repeats(quadFlags_ & kRepeatY, quadFlags_ & kRepeatWholeY, height(), th);
    quad_.setImageUVRect(0.0f, 0.0f, u, v);
    // Past 1 the sampler must repeat: the material clamps by default.
    quad_.material().enableOptions(GrQuadMaterial::TextureWrap);
}

void GuiQuad::setQuadFlags(uint32_t bits)
{
    // Centring and looping react to newly set bits alone: setting a centring flag again does not
    // pull back a quad whose corners were moved since.
    const uint32_t added = bits & ~quadFlags_;
    quadFlags_ |= bits;
    if (added & (kCentreX | kCentreY))
        recentre();
    // The loop bit lives in the video, which other quads may share, so the change reaches them
    // too.
    if ((added & kLoopVideo) && video_)
        video_->flags |= FullMotionVideo::kLoop;
    // This tests all the flags, not the added ones, so any call on a tiling quad lays its
    // coordinates anew. setVtxColor comes through here as well.
    if (quadFlags_ & kTiling)
        updateTexCoords(true);
}

// Clearing the last tiling flag gives the whole image back, as a quad that never tiled.
void GuiQuad::clearQuadFlags(uint32_t bits)
{
    const uint32_t removed = bits & quadFlags_;
    quadFlags_ &= ~bits;
    if (removed & (kCentreX | kCentreY)) {
        // Centring follows the size change because the other axis may still carry its flag and
        // must end up on the origin at its new size.
        quad_.setNaturalSize();
        recentre();
    }
    if ((removed & kLoopVideo) && video_)
        video_->flags &= ~FullMotionVideo::kLoop;
    // If other tiling flags remain, a side left with none goes back to a single repeat while the
    // other keeps tiling.
    if (removed & kTiling)
        updateTexCoords(true);
}

// ---- Image sources -------------------------------------------------------------------

void GuiQuad::showImage(Texture* texture, bool resize)
{
    quad_.setImage(texture, resize);
    updateTexCoords(false);
    recentre();
}

// A video stays attached: once it has a frame, the next draw puts that frame back in place of this
// texture.
void GuiQuad::setTexture(const char* name, bool resize)
{
    ResourceRef ref;
    showImage(fetch(name, ref), resize);
}

// From a quad showing a video this takes the frame texture it has at the moment, not the video.
void GuiQuad::copyTexture(const GuiQuad& other)
{
    showImage(other.quad_.material().getTexture(), false);
}

const char* GuiQuad::getTexture() const
{
    const Texture* const texture = quad_.material().getTexture();
    return texture ? texture->getDebugName() : "";
}

int GuiQuad::getTextureWidth() const
{
    return quad_.material().getTexture() ? int(quad_.material().getTextureWidth()) : 0;
}

int GuiQuad::getTextureHeight() const
{
    return quad_.material().getTexture() ? int(quad_.material().getTextureHeight()) : 0;
}

void GuiQuad::setMaskTexture(const char* name)
{
    ResourceRef ref;
    // Unlike the constructor, this passes a null result on, so a name that is not found replaces
    // the present mask with none.
    quad_.material().setMaskTexture(fetch(name, ref));
}

// The tiled coordinates are not recomputed here, as they would overwrite the part of the image
// just chosen.
void GuiQuad::setSourceRect(const float rect[4])
{
    quad_.setSourceRectV(rect);
    recentre();
}

// ---- Video ---------------------------------------------------------------------------

void GuiQuad::releaseVideo()
{
    if (video_) {
        FullMotionVideo* const video = video_;
        // The member is cleared before the release, so nothing reached from that call can find the
        // video through this quad.
        video_ = nullptr;
        video->release();
    }
}

void GuiQuad::setVideo(const char* name, bool loop, int32_t tracks)
{
    // Read before the image is dropped below. A quad that already showed something, an earlier
    // video's frame included, keeps its size; an empty one takes the size of the first frame.
    const bool hadTexture = quad_.material().getTexture() != nullptr;
    releaseVideo();
    quad_.setImage(nullptr, false);
    sizeByVideo_ = false;
    if (!name || !*name || !gVideoManager)
        return;
    // The reference that comes with the opened video is kept in video_ until releaseVideo.
    video_ = gVideoManager->openShared(name, loop ? kVideoOpenLoopFlags : kVideoOpenFlags, tracks);
    if (!video_)
        return;
    sizeByVideo_ = !hadTexture;
    if (!(quadFlags_ & kHoldVideo))
        video_->play();
    // The first frame may be ready at once. If not, sizeByVideo_ stays set and draw does the
    // sizing when a frame arrives.
    if (Texture* frame = video_->getTexture()) {
        showImage(frame, sizeByVideo_);
        sizeByVideo_ = false;
    }
}

// This changes the video alone. The quad's kLoopVideo flag keeps its value, so setting that flag
// when it is already set will not turn looping back on.
void GuiQuad::loop(bool on)
{
    if (!video_)
        return;
    if (on)
        video_->flags |= FullMotionVideo::kLoop;
    else
        video_->flags &= ~FullMotionVideo::kLoop;
}

void GuiQuad::play()
{
    if (video_)
        video_->play();
}

// The player's pause toggles: only a playing video is asked.
void GuiQuad::pause()
{
    if (video_ && video_->getState() == FullMotionVideo::kPlaying)
        video_->togglePause();
}

int GuiQuad::status() const
{
    if (!video_)
        return kNoVideo;
    // A closed video reads as not started, and a state without a case here reads as no video.
    switch (video_->getState()) {
    case FullMotionVideo::kStopped: return kStopped;
    case FullMotionVideo::kPaused: return kPaused;
    case FullMotionVideo::kPlaying: return kPlaying;
    case FullMotionVideo::kFailed: return kFailed;
    case FullMotionVideo::kClosed: return kNotStarted;
    default: return kNoVideo;
    }
}

int GuiQuad::getTotalFrames() const
{
    if (video_)
        return video_->totalFrames;
    // The cast gives null both for a missing texture and for one that is not a flip book, so both
    // answer 0.
    const auto* book = dynamic_cast<const IflTexture*>(quad_.material().getTexture());
    return book ? int(book->frameCount()) : 0;
}

int GuiQuad::getCurrentFrame() const
{
    if (video_)
        return video_->frameNumber;
    const auto* book = dynamic_cast<const IflTexture*>(quad_.material().getTexture());
    return book ? int(book->currentFrame()) : 0;
}

// ---- Colours and corners -------------------------------------------------------------

void GuiQuad::setVtxColor(int corner, uint32_t argb)
{
    if (!validCorner(corner))
        return;
    quad_.setCornerColor(corner, argb);
    // From now on draw fades the four corner alphas instead of the material's, until kCornerFade
    // is cleared.
    setQuadFlags(kCornerFade);
}

void GuiQuad::setVtxColorRGBA(int corner, float r, float g, float b, float a)
{
    // Scaling comes before the clamp in toByte: 0.5 becomes 127.5 and then 127, while 1.2 becomes
    // 306 and then 255.
    setVtxColorRGBA255(corner, r * 255.0f, g * 255.0f, b * 255.0f, a * 255.0f);
}

void GuiQuad::setVtxColorRGBA255(int corner, float r, float g, float b, float a)
{
    // The bytes are packed as ARGB: red 255, green 128, blue 0 and alpha 255 give 0xFFFF8000.
    setVtxColor(corner, toByte(a) << 24 | toByte(r) << 16 | toByte(g) << 8 | toByte(b));
}

void GuiQuad::setVtxUV(int corner, float u, float v)
{
    if (validCorner(corner))
        quad_.setCornerImageUV(corner, u, v);
}

// Width, rectangle and bounds read corners 0 and 2, so moving corner 1 or 3 alone changes the
// drawn shape but none of those. Centring is not applied again.
void GuiQuad::setVtxPos(int corner, float x, float y)
{
    if (validCorner(corner))
        quad_.setCornerXY(corner, x, y);
}

// ---- Virtual operations --------------------------------------------------------------

void GuiQuad::setColor(uint32_t colour, int which)
{
    if (which == 0)
        quad_.material().setColor(colour);
}

bool GuiQuad::getBounds(Bounds3& box, bool includeChildren)
{
    const Point3 c0 = quad_.getCorner(0), c2 = quad_.getCorner(2);
    // The corners are sorted because a negative size puts corner 2 left of or above corner 0;
    // hitTest needs min below max.
    box.min = Point3(std::min(c0.x, c2.x), std::min(c0.y, c2.y), std::min(c0.z, c2.z));
    box.max = Point3(std::max(c0.x, c2.x), std::max(c0.y, c2.y), std::max(c0.z, c2.z));
    Bounds3 children;
    if (includeChildren && GuiObject::getBounds(children, true)) {
        box.min.setMin(children.min);
        box.max.setMax(children.max);
    }
    return true;
}

// Depth is ignored and children are left out, so a point over a child that sticks out of the quad
// is no hit here.
int GuiQuad::hitTest(const Point3& p)
{
    Bounds3 box;
    getBounds(box, false);
    return box.min.x <= p.x && p.x <= box.max.x && box.min.y <= p.y && p.y <= box.max.y ? 1 : 0;
}

int GuiQuad::pick(const Ray& ray, float& distance)
{
    Point3 point;
    // The distance is handed over before the rectangle is tested, so it may change even when the
    // answer is 0.
    if (!intersectZPlane(ray, distance, point))
        return 0;
    return hitTest(point);
}

// A 100 by 75 quad centred across answers (50, 75) for kind 0, (50, 37.5) for kind 1 and (0, 75)
// for kind 2. For any other kind the output is left untouched.
bool GuiQuad::getSize(int kind, float out[4])
{
    const float w = (quadFlags_ & kCentreX) ? width() * 0.5f : width();
    const float h = (quadFlags_ & kCentreY) ? height() * 0.5f : height();
    switch (kind) {
    case 0: out[0] = w; out[1] = h; break;
    case 1: out[0] = w; out[1] = (quadFlags_ & kCentreY) ? 0.0f : height() * 0.5f; break;
    case 2: out[0] = (quadFlags_ & kCentreX) ? 0.0f : width() * 0.5f; out[1] = h; break;
    default: return false;
    }
    out[2] = out[3] = 0.0f;
    return true;
}

void GuiQuad::moveBy(int kind, const Point3& newPoint, const Point3&)
{
    if (kind < 0 || kind > 2)
        return;
    // This reverses getSize: on a quad centred across, a point at x 50 means a width of 100, since
    // the origin lies in the middle.
    const float x = std::max(0.0f, newPoint.x) * ((quadFlags_ & kCentreX) ? 2.0f : 1.0f);
    const float y = std::max(0.0f, newPoint.y) * ((quadFlags_ & kCentreY) ? 2.0f : 1.0f);
    setDimensions(kind == 2 ? width() : x, kind == 1 ? height() : y);
}

bool GuiQuad::getResourceName(char* buffer, size_t size, int)
{
    const char* name = nullptr;
    // A video whose opened name is empty is reported by its path.
    if (video_)
        name = *video_->openedName() ? video_->openedName() : video_->path();
    else if (quad_.material().getTexture())
        name = getTexture();
    // The buffer may be null, when only the answer matters; a name too long for it is cut and
    // still terminated.
    if (buffer && size) {
        buffer[0] = '\0';
        if (name)
            std::snprintf(buffer, size, "%s", name);
    }
    return name != nullptr;
}

GuiObject* GuiQuad::clone(GuiObject* target)
{
    // The target must already be a GuiQuad, as the cast does not check it.
    GuiQuad* const copy = target ? static_cast<GuiQuad*>(target) : new GuiQuad();
    copyBaseInto(*copy);
    // A copy that already holds this video keeps its reference, so the count does not change.
    if (copy->video_ != video_) {
        copy->releaseVideo();
        if (video_) {
            video_->addRef();
            copy->video_ = video_;
        }
    }
    quad_.cloneInto(copy->quad_);
    copy->sizeByVideo_ = sizeByVideo_;
    // The flags come after the quad because centring and tiling work on the corners and the
    // texture just copied.
    copy->setQuadFlags(quadFlags_);
    return copy;
}

// ---- Drawing -------------------------------------------------------------------------

void GuiQuad::drawVideoSurface()
{
    // The strip runs bottom left, bottom right, top left, top right, giving the triangles 1-2-0
    // and 2-0-3. The rows of kUV follow the same order, so a change to one needs the same change
    // in the other.
    static constexpr int kOrder[4] = {1, 2, 0, 3};
    static constexpr float kUV[4][2] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}};
    // The Direct3D 9 vertex format of a position (0x2) with one set of texture coordinates
    // (0x100).
    constexpr uint32_t kPositionTex1 = 0x102;
    video_->beginDraw();
    DX9ImmediateBatch& batch = gDX9Device.immediateBatch();
    batch.begin(kPositionTex1, 2, kPrimTriangleStrip);
    for (int k = 0; k < 4; ++k) {
        const Point3 p = quad_.getCorner(kOrder[k]);
        batch.addPosition(p.x, p.y, p.z);
        batch.addTexCoord(kUV[k][0], kUV[k][1]);
    }
    // The batch must be flushed before endDraw, while the video's drawing state still holds.
    batch.flush();
    video_->endDraw();
}

void GuiQuad::draw(float alpha)
{
    if (video_) {
        Texture* const frame = video_->getTexture();
        // Without a frame texture the video draws through its own surface, and the fade is not
        // applied on that path.
        if (!frame) {
            drawVideoSurface();
            return;
        }
        // The image is set again only when the texture object differs, which spares the tiling and
        // centring work while it stays the same.
        if (frame != quad_.material().getTexture()) {
            showImage(frame, sizeByVideo_);
            sizeByVideo_ = false;
        }
    }
    if (alpha == 1.0f) {
        quad_.render(false);
        return;
    }
    // Each corner's own alpha is scaled: 200 at a fade of 0.5 is drawn as 100. The saved colours
    // go back afterwards, or repeated draws would fade further and further.
    if (quadFlags_ & kCornerFade) {
        uint32_t colours[4];
        for (int i = 0; i < 4; ++i) {
            colours[i] = quad_.getCornerColor(i);
            quad_.setCornerColor(i, withAlpha(colours[i], toByte(float(colours[i] >> 24) * alpha)));
        }
        quad_.render(false);
        for (int i = 0; i < 4; ++i)
            quad_.setCornerColor(i, colours[i]);
        return;
    }
    GrQuadMaterial& material = quad_.material();
    const uint32_t colour = material.getColor();
    // setAlpha takes a fraction, so the stored byte is divided by 255 first. Restoring the whole
    // saved colour brings back the exact byte without rounding loss.
    material.setAlpha(alpha * (float(colour >> 24) / 255.0f));
    quad_.render(false);
    material.setColor(colour);
}
