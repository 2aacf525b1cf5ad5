// The GUI's textured rectangle: a GUI object holding a quad whose corners run from
// corner 0 (the reference corner sizing keeps) to corner 2. It shows a texture, a flip
// book (which animates by itself) or a video of the video manager, whose current frame
// becomes the quad's texture each time it is drawn. A new quad is 100 wide and 75 high
// until it is sized; a texture given with resizing takes the texture's size.
//
// Quad flags: 0x2 and 0x4 keep the quad centred on its origin horizontally and
// vertically after every size or texture change; 0x8 loops the video; 0x10 keeps a new
// video from starting by itself; 0x100 fades each corner instead of the material (set by
// every corner colour); 0x200 and 0x800 repeat the texture at its texel size across and
// down, 0x400 and 0x1000 a whole number of times (at least once).
//
// Corner indices outside 0 to 3 are ignored by every corner operation.
#pragma once

#include "graphics/GrQuad.h"
#include "gui/GuiObject.h"

#include <cstddef>
#include <cstdint>

class FullMotionVideo;
class Texture;

class GuiQuad : public GuiObject {
public:
    static constexpr uint32_t kCentreX = 0x2, kCentreY = 0x4, kLoopVideo = 0x8, kHoldVideo = 0x10;
    static constexpr uint32_t kCornerFade = 0x100;
    static constexpr uint32_t kRepeatX = 0x200, kRepeatWholeX = 0x400, kRepeatY = 0x800, kRepeatWholeY = 0x1000;
    static constexpr uint32_t kTiling = kRepeatX | kRepeatWholeX | kRepeatY | kRepeatWholeY;
    static constexpr float kDefaultWidth = 100.0f, kDefaultHeight = 75.0f;
    // The video tracks word that plays every track.
    static constexpr int32_t kAllTracks = int32_t(0x80000000u);
    // status(): the video's state as scripts see it.
    enum Status { kStopped = 0, kPaused = 1, kPlaying = 2, kNoVideo = 3, kFailed = 4, kNotStarted = 5 };

    // Either name may be null; each found texture is set without resizing.
    explicit GuiQuad(const char* texture = nullptr, const char* mask = nullptr);
    // Releases the video.
    ~GuiQuad() override;

    bool isType(int code) const override { return code == kQuad || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return 0; }
    void draw(float alpha) override;
    // Corners 0 and 2, with the children's box when asked; always true.
    bool getBounds(Bounds3& box, bool includeChildren) override;
    // Within corners 0 and 2, edges included.
    int hitTest(const Point3& point) override;
    // hitTest where the ray meets z = 0 of the quad's space.
    int pick(const Ray& ray, float& distance) override;
    // The base part, the same video (one more reference), the quad, then the flags.
    GuiObject* clone(GuiObject* target) override;
    // Which 0 is the material colour; other values are ignored.
    void setColor(uint32_t colour, int which) override;
    // Control points, with w' the width (halved when centred across) and h' the height
    // (halved when centred down): 0 (w', h'); 1 (w', 0 when centred down, else half the
    // height), the middle of the right edge; 2 (0 when centred across, else half the
    // width, h'), the middle of the bottom edge. Other kinds answer false.
    bool getSize(int kind, float out[4]) override;
    // Sizes the quad from the point: kind 0 both sides, 1 the width, 2 the height; a
    // centred side doubles the value, negative values count as 0.
    void moveBy(int kind, const Point3& newPoint, const Point3& oldPoint) override;
    // The video's name, else the texture's; false (buffer emptied) with neither.
    bool getResourceName(char* buffer, size_t size, int which) override;

    // ---- The quad's own operations ------------------------------------------------
    virtual void setQuadFlags(uint32_t bits);
    virtual void clearQuadFlags(uint32_t bits);
    virtual uint32_t getQuadFlags() const { return quadFlags_; }
    virtual float width() const;
    virtual float height() const;
    // Corner 0's x, y and corner 2's x, y.
    virtual void getRect(float out[4]) const;
    // (width, height, 0).
    virtual void getSize(Point3& out) const;
    // From corner 0 to corner 0 + (width, height), then re-centred and the texture
    // coordinates recomputed.
    virtual void setDimensions(float width, float height);
    virtual void centreOnOrigin() { quad_.setCenter(0.0f, 0.0f); }
    // The width kept.
    void setHeight(float height) { setDimensions(width(), height); }

    // ---- Image sources -------------------------------------------------------------
    // The texture or flip book of that name (none when not found), resized to it when
    // asked, the tiling kept, then re-centred.
    void setTexture(const char* name, bool resize);
    // setTexture with resizing.
    void resetTexture(const char* name) { setTexture(name, true); }
    // The other quad's main texture, without resizing, then re-centred.
    void copyTexture(const GuiQuad& other);
    // The main texture's resource name; "" without one.
    const char* getTexture() const;
    int getTextureWidth() const;
    int getTextureHeight() const;
    void setMaskTexture(const char* name);
    // The part of the texture from left, top to right, bottom in texels, and its size.
    void setSourceRect(const float rect[4]);

    // The video of that name through the video manager, shared with the quads that show
    // it; none for a null or empty name or one that does not open. It plays at once
    // unless flag 0x10 is set.
    void setVideo(const char* name, bool loop, int32_t tracks = kAllTracks);
    FullMotionVideo* getVideo() const { return video_; }
    // The video's loop bit; nothing without a video.
    void loop(bool on);
    void play();
    void restart() { play(); }
    // Pauses a playing video; a paused or stopped one stays as it is.
    void pause();
    int status() const;
    // The video's or the flip book's frame count and current frame; 0 with neither.
    int getTotalFrames() const;
    int getCurrentFrame() const;

    // ---- Colours and corners -------------------------------------------------------
    uint32_t getColor() const { return quad_.material().getColor(); }
    // A corner's colour, then per-corner fading (flag 0x100).
    void setVtxColor(int corner, uint32_t argb);
    // From components 0 to 1, or 0 to 255; each truncated to a byte.
    void setVtxColorRGBA(int corner, float r, float g, float b, float a);
    void setVtxColorRGBA255(int corner, float r, float g, float b, float a);
    // Texture coordinates scaled by the texture's coordinate scale.
    void setVtxUV(int corner, float u, float v);
    void setVtxPos(int corner, float x, float y);
    void setAlphaKill(int value) { quad_.material().setAlphaRef(uint8_t(value)); }
    int getAlphaKill() const { return quad_.material().getAlphaRef(); }
    void setMatFlags(uint32_t bits) { quad_.material().setFeatureFlags(bits); }
    void clearMatFlags(uint32_t bits) { quad_.material().clearFeatureFlags(bits); }
    uint32_t getMatFlags() const { return quad_.material().getFeatureFlags(); }

    GrQuad& quad() { return quad_; }
    const GrQuad& quad() const { return quad_; }

private:
    void recentre();
    // The tiled coordinates of the flags, or with none of them the whole image when
    // asked to reset.
    void updateTexCoords(bool reset);
    // Sets the main texture, sized to it when asked, the tiling kept, re-centred.
    void showImage(Texture* texture, bool resize);
    void releaseVideo();
    // A video presenting through a surface of its own draws the corners between its
    // begin and end.
    void drawVideoSurface();

    GrQuad quad_;
    FullMotionVideo* video_ = nullptr;
    uint32_t quadFlags_ = 0;
    // The next video frame sizes the quad: it had no texture when the video was set,
    // and no size was given since.
    bool sizeByVideo_ = false;
};
