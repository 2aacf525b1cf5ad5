// GUI quads: sizing and centring by texture, tiled texture coordinates, control points,
// bounds, hits and picks, corners, copies, flip books, video sources through a recording
// video (its surface path, the first frame's sizing, pause and status), and pixels drawn
// on the device: colour, fades by material and by corner, a repeating texture.
#include "gui/GuiQuad.h"

#include "Framework/FullMotionVideo.h"
#include "Framework/FullMotionVideoManager.h"
#include "graphics/GrScreenView.h"
#include "graphics/StdMaterial.h"
#include "graphics/Texture.h"
#include "graphics/dx9/DX9ImmediateBatch.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "gui/GuiAssetProvider.h"
#include "tests/gui/GuiWidgetTestSupport.h"
#include "tests/support/InterfaceFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWide = 0x7B01;      // 64 x 32, green
constexpr uint32_t kNarrow = 0x7B02;    // 32 x 32, green
constexpr uint32_t kRedBlue = 0x7B03;   // 64 x 8, red then blue
constexpr uint32_t kBook = 0x7B04;      // three frames of kWide
constexpr uint32_t kSmall = 0x7B05;     // 20 x 10

void expectPoint(const Point3& p, float x, float y, float z)
{
    // Three separate expectations, so a failure reports every coordinate that is off.
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
    EXPECT_FLOAT_EQ(p.z, z);
}

const std::vector<uint8_t> kGreen = {0, 255, 0, 255};
const std::vector<uint8_t> kRed = {255, 0, 0, 255};
const std::vector<uint8_t> kBlue = {0, 0, 255, 255};

// A video whose frame texture, state and calls the test sets and reads.
class RecordingVideo : public FullMotionVideo {
public:
    void play() override
    {
        log.push_back("play");
        state = kPlaying;
    }
    void togglePause() override
    {
        log.push_back("toggle");
        // Any state but playing turns into playing, so a pause sent to an already paused video
        // would resume it. The status test depends on this.
        state = state == kPlaying ? kPaused : kPlaying;
    }
    int getState() const override { return state; }
    Texture* getTexture() const override { return frame; }
    void beginDraw() override { log.push_back("begin"); }
    void endDraw() override { log.push_back("end"); }

    // Not owned. While it is null the video has no frame texture, and the quad has to draw through
    // the video's own surface.
    Texture* frame = nullptr;
    int state = kStopped;
    std::vector<std::string> log;
};

// Opens recording videos for every name but "Missing.wmv", keeping the open arguments.
class RecordingVideoManager : public FullMotionVideoManager {
public:
    FullMotionVideo* openVideo(const char* name, int32_t flags, int32_t extra) override
    {
        if (std::strcmp(name, "Missing.wmv") == 0)
            return nullptr;
        auto* video = new RecordingVideo();
        video->open(name, flags, 0, 0);
        // Null unless the test sets it beforehand, so by default a video opens without a first
        // frame and receives one later through its frame member.
        video->frame = nextFrame;
        // Only the arguments of the latest successful open are kept; a failed one returns before
        // this point.
        openFlags = flags;
        tracks = extra;
        return video;
    }
    Texture* nextFrame = nullptr;
    int32_t openFlags = 0;
    int32_t tracks = 0;
};

class GuiQuadTest : public guitest::GuiWidgetTest {
protected:
    void SetUp() override
    {
        GuiWidgetTest::SetUp();
        addTexture(kWide, "wide", 64, 32, kGreen);
        addTexture(kNarrow, "narrow", 32, 32, kGreen);
        addTexture(kRedBlue, "redblue", 64, 8, kRed, kBlue);
        addTexture(kSmall, "small", 20, 10, kGreen);
        testsupport::FlipBookSpec book;
        book.frames = {{1, kWide}, {1, kWide}, {1, kWide}};
        textures().addResource(testsupport::namedEntry(kBook, "IflTexture", "Gui\\Book.ifl",
                                                       testsupport::flipBookImage(book)));
        // Mounting comes after every texture and the flip book have been added, so that names can
        // be found in the bundle.
        mountTextures();
        previous_ = gVideoManager;
        gVideoManager = &videos;
    }
    void TearDown() override
    {
        // The videos are destroyed and the global pointer put back before the base class tears
        // down its part, so the global never outlives the manager it points at.
        videos.destroyAll();
        gVideoManager = previous_;
        GuiWidgetTest::TearDown();
    }
    // A texture of the bundle, held by the test.
    Texture* texture(const char* name)
    {
        // The reference is stored in the fixture, which keeps the returned pointer valid for the
        // rest of the test.
        held_.emplace_back();
        return asTexture(manager.getAssetProvider()->fetchTexture(name, held_.back()));
    }
    static void expectRect(const GuiQuad& quad, float x0, float y0, float x2, float y2)
    {
        float r[4];
        // The rectangle is corner 0 followed by corner 2, the two opposite corners that span the
        // quad.
        quad.getRect(r);
        EXPECT_FLOAT_EQ(r[0], x0);
        EXPECT_FLOAT_EQ(r[1], y0);
        EXPECT_FLOAT_EQ(r[2], x2);
        EXPECT_FLOAT_EQ(r[3], y2);
    }

    RecordingVideoManager videos;

private:
    FullMotionVideoManager* previous_ = nullptr;
    std::vector<ResourceRef> held_;
};

TEST_F(GuiQuadTest, ATextureSizesAndCentresTheQuad)
{
    GuiQuad fresh;
    expectRect(fresh, 0, 0, 100, 75);
    EXPECT_EQ(fresh.getFlags(), 0u);
    EXPECT_TRUE(fresh.isType(GuiObject::kQuad) && fresh.isType(GuiObject::kObject));

    GuiQuad centred;
    centred.setQuadFlags(GuiQuad::kCentreX | GuiQuad::kCentreY);
    // The second argument asks for the texture's size: 64 x 32 centred on the origin runs from -32
    // to 32 and from -16 to 16.
    centred.setTexture("wide", true);
    expectRect(centred, -32, -16, 32, 16);
    EXPECT_EQ(centred.getTextureWidth(), 64);
    EXPECT_EQ(centred.getTextureHeight(), 32);
    EXPECT_NE(std::string(centred.getTexture()).find("wide"), std::string::npos) << centred.getTexture();

    GuiQuad plain;
    plain.resetTexture("wide");
    expectRect(plain, 0, 0, 64, 32);
    plain.setHeight(40);
    expectRect(plain, 0, 0, 64, 40);
    plain.setTexture("wide", false);
    plain.setDimensions(30, 20);
    // Without sizing, the 32 x 32 texture leaves the 30 x 20 set just before.
    plain.setTexture("narrow", false);
    expectRect(plain, 0, 0, 30, 20);

    // Centred across only; clearing the flag gives the texture's size at the origin.
    plain.setQuadFlags(GuiQuad::kCentreX);
    expectRect(plain, -15, 0, 15, 20);
    plain.clearQuadFlags(GuiQuad::kCentreX);
    expectRect(plain, 0, 0, 32, 32);

    // A name that finds nothing clears the texture and keeps the size.
    plain.setTexture("nothing", true);
    EXPECT_EQ(plain.quad().material().getTexture(), nullptr);
    EXPECT_STREQ(plain.getTexture(), "");
    EXPECT_EQ(plain.getTextureWidth(), 0);
    expectRect(plain, 0, 0, 32, 32);

    // Another quad's texture, its size kept, centred.
    GuiQuad other;
    // The texture is 64 x 32, but the quad keeps its starting 100 x 75, which centring spreads
    // over -50 to 50 and -37.5 to 37.5.
    other.setQuadFlags(GuiQuad::kCentreX | GuiQuad::kCentreY);
    other.copyTexture(centred);
    EXPECT_EQ(other.quad().material().getTexture(), centred.quad().material().getTexture());
    expectRect(other, -50, -37.5f, 50, 37.5f);
}

TEST_F(GuiQuadTest, TilingFlagsRepeatTheTextureAtItsTexelSize)
{
    // The repeat count is the quad's size divided by the texture's 64 x 32: 100 / 64 = 1.5625
    // across and 75 / 32 = 2.34375 down. The whole variants round to the nearest count, 1.5 going
    // up to 2, and never fall below one: 10 / 64 still gives 1. Plain repeating may go below one,
    // so 32 / 64 shows half the image.
    const struct {
        uint32_t flags;
        float width, height;
        float u, v;
    } cases[] = {
        {GuiQuad::kRepeatWholeX, 100, 75, 2.0f, 1.0f},   {GuiQuad::kRepeatX, 100, 75, 1.5625f, 1.0f},
        {GuiQuad::kRepeatWholeX, 96, 75, 2.0f, 1.0f},    {GuiQuad::kRepeatWholeX, 10, 75, 1.0f, 1.0f},
        {GuiQuad::kRepeatY, 100, 75, 1.0f, 2.34375f},    {GuiQuad::kRepeatWholeY, 100, 75, 1.0f, 2.0f},
        {GuiQuad::kRepeatX | GuiQuad::kRepeatY, 32, 16, 0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << std::dec << " " << c.width);
        GuiQuad quad("wide");
        quad.setDimensions(c.width, c.height);
        quad.setQuadFlags(c.flags);
        EXPECT_FLOAT_EQ(quad.quad().corner(2).u, c.u);
        EXPECT_FLOAT_EQ(quad.quad().corner(2).v, c.v);
        // Corners 2 and 3 form the right edge and share u, corners 1 and 2 the bottom edge and
        // share v; corner 0 stays at the origin of the texture.
        EXPECT_FLOAT_EQ(quad.quad().corner(3).u, c.u);
        EXPECT_FLOAT_EQ(quad.quad().corner(1).v, c.v);
        EXPECT_FLOAT_EQ(quad.quad().corner(0).u, 0.0f);
        // The sampler repeats instead of clamping.
        const DX9StdMaterial* m = quad.quad().material().material();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->getSamplerFlags(_StdMaterial::TexMain) & (_StdMaterial::kUClamp | _StdMaterial::kVClamp), 0u);
    }

    // A new texture and a new size keep the tiling; clearing it gives the whole image.
    GuiQuad quad("wide");
    quad.setQuadFlags(GuiQuad::kRepeatX);
    quad.setTexture("narrow", false);
    // The new texture is 32 wide, so the count is worked out again as 100 / 32 = 3.125, and as 64
    // / 32 = 2 after the resize.
    EXPECT_FLOAT_EQ(quad.quad().corner(2).u, 3.125f);
    quad.setDimensions(64, 75);
    EXPECT_FLOAT_EQ(quad.quad().corner(2).u, 2.0f);
    quad.clearQuadFlags(GuiQuad::kRepeatX);
    EXPECT_FLOAT_EQ(quad.quad().corner(2).u, 1.0f);

    // Without a texture the coordinates stay.
    GuiQuad bare;
    bare.setVtxUV(2, 0.25f, 0.5f);
    // There is no texel size to divide by, so the coordinate set by hand must survive the flag.
    bare.setQuadFlags(GuiQuad::kRepeatWholeX);
    EXPECT_FLOAT_EQ(bare.quad().corner(2).u, 0.25f);
}

TEST_F(GuiQuadTest, ControlPointsAndSizingByThem)
{
    // Kind 0 is corner 2, kind 1 the middle of the right edge and kind 2 the middle of the bottom
    // edge. Centred both ways, the quad runs from -50 to 50 and from -37.5 to 37.5, so kind 1 lies
    // at (50, 0).
    const struct {
        uint32_t flags;
        float size[3][2];  // kinds 0, 1, 2
    } cases[] = {
        {0, {{100, 75}, {100, 37.5f}, {50, 75}}},
        {GuiQuad::kCentreX, {{50, 75}, {50, 37.5f}, {0, 75}}},
        {GuiQuad::kCentreY, {{100, 37.5f}, {100, 0}, {50, 37.5f}}},
        {GuiQuad::kCentreX | GuiQuad::kCentreY, {{50, 37.5f}, {50, 0}, {0, 37.5f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        GuiQuad quad;
        quad.setQuadFlags(c.flags);
        for (int kind = 0; kind < 3; ++kind) {
            // Starts at -1 so that the expected zeros, the third component among them, must really
            // have been written.
            float out[4] = {-1, -1, -1, -1};
            ASSERT_TRUE(quad.getSize(kind, out)) << kind;
            EXPECT_FLOAT_EQ(out[0], c.size[kind][0]) << kind;
            EXPECT_FLOAT_EQ(out[1], c.size[kind][1]) << kind;
            EXPECT_FLOAT_EQ(out[2], 0.0f);
        }
        float out[4];
        EXPECT_FALSE(quad.getSize(3, out));
    }

    // On a centred axis the point is half the size, so 30 gives a width of 60. A negative
    // coordinate stops at 0. Kind 1 changes only the width and kind 2 only the height, which is
    // why the 99 is ignored, and kind 3 changes nothing.
    const struct {
        uint32_t flags;
        int kind;
        Point3 point;
        float width, height;
    } moves[] = {
        {GuiQuad::kCentreX, 1, Point3(30, 0, 0), 60, 75}, {0, 0, Point3(-5, 20, 0), 0, 20},
        {GuiQuad::kCentreY, 2, Point3(99, 10, 0), 100, 20}, {0, 3, Point3(1, 1, 0), 100, 75},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.kind);
        GuiQuad quad;
        quad.setQuadFlags(m.flags);
        quad.moveBy(m.kind, m.point, Point3());
        EXPECT_FLOAT_EQ(quad.width(), m.width);
        EXPECT_FLOAT_EQ(quad.height(), m.height);
    }
    GuiQuad quad;
    Point3 size;
    quad.getSize(size);
    expectPoint(size, 100, 75, 0);
}

TEST_F(GuiQuadTest, BoundsHitsAndPicksSpanCornersZeroAndTwo)
{
    GuiQuad quad;
    auto* child = new GuiQuad();
    // The child covers x from 200 to 300, so bounds that include children reach 300 and those
    // without stop at 100.
    child->setPositionXYZ(200, 0, 0);
    quad.insertChild(child, nullptr, false);
    Bounds3 box;
    EXPECT_TRUE(quad.getBounds(box, false));
    expectPoint(box.max, 100, 75, 0);
    EXPECT_TRUE(quad.getBounds(box, true));
    expectPoint(box.max, 300, 75, 0);
    // The far corner itself still counts as inside; a hundredth beyond it does not.
    EXPECT_EQ(quad.hitTest(Point3(100, 75, 0)), 1);
    EXPECT_EQ(quad.hitTest(Point3(100.01f, 5, 0)), 0);
    float distance = 0;
    // The ray starts two units in front of the quad's plane and runs straight at it, hence the
    // distance of 2. The next ray runs parallel to the plane and never meets it.
    EXPECT_EQ(quad.pick(Ray{Point3(5, 5, -2), Point3(0, 0, 1)}, distance), 1);
    EXPECT_FLOAT_EQ(distance, 2.0f);
    EXPECT_EQ(quad.pick(Ray{Point3(5, 5, -2), Point3(1, 0, 0)}, distance), 0);
    EXPECT_EQ(quad.pick(Ray{Point3(250, 5, -2), Point3(0, 0, 1)}, distance), 0) << "children do not count";
}

TEST_F(GuiQuadTest, CornerOperationsTakeFourCornersAndClampTheirBytes)
{
    GuiQuad quad;
    // Components are clamped to 0 to 1, scaled by 255 and cut: 0.5 gives 127.5 and so 0x7F, and
    // the alpha of 2 becomes 0xFF. The packed value has alpha on top, then red, green and blue.
    quad.setVtxColorRGBA(0, 1.0f, 0.5f, 0.0f, 2.0f);
    EXPECT_EQ(quad.quad().getCornerColor(0), 0xFFFF7F00u);
    EXPECT_TRUE(quad.getQuadFlags() & GuiQuad::kCornerFade);
    // On the 0 to 255 scale, 300 stops at 255, -5 and a NaN become 0, and 128.9 is cut to 128, or
    // 0x80.
    quad.setVtxColorRGBA255(1, 300.0f, -5.0f, std::nanf(""), 128.9f);
    EXPECT_EQ(quad.quad().getCornerColor(1), 0x80FF0000u);
    quad.setVtxPos(3, 7, 8);
    expectPoint(quad.quad().getCorner(3), 7, 8, 0);

    GuiQuad other;
    // One below the first corner, one past the last, and far past. None may touch a corner or
    // raise the corner fade flag.
    for (int corner : {-1, 4, 100}) {
        other.setVtxColor(corner, 0xFF000000);
        other.setVtxColorRGBA(corner, 0, 0, 0, 1);
        other.setVtxUV(corner, 5, 5);
        other.setVtxPos(corner, 5, 5);
    }
    EXPECT_EQ(other.getQuadFlags(), 0u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(other.quad().getCornerColor(i), 0xFFFFFFFFu);
    expectRect(other, 0, 0, 100, 75);

    other.setColor(0x80102030, 0);
    // With a second argument of 1 the colour that getColor reads is left alone.
    other.setColor(0xFF000000, 1);
    EXPECT_EQ(other.getColor(), 0x80102030u);
    other.setAlphaKill(200);
    EXPECT_EQ(other.getAlphaKill(), 200);
    other.setMatFlags(StdMaterialFeatures::VertexColor);
    EXPECT_TRUE(other.getMatFlags() & StdMaterialFeatures::VertexColor);
    other.clearMatFlags(StdMaterialFeatures::VertexColor);
    EXPECT_FALSE(other.getMatFlags() & StdMaterialFeatures::VertexColor);
}

TEST_F(GuiQuadTest, ACopySharesTheVideoAndKeepsTheFlags)
{
    GuiQuad quad("wide");
    quad.setName("Q");
    quad.setColor(0xFF123456, 0);
    quad.setQuadFlags(GuiQuad::kCentreX | GuiQuad::kCentreY | GuiQuad::kRepeatX | GuiQuad::kHoldVideo);
    quad.setVideo("Intro.wmv", false);
    // The clone is a new object, which this pointer owns.
    std::unique_ptr<GuiQuad> copy(static_cast<GuiQuad*>(quad.clone(nullptr)));
    EXPECT_STREQ(copy->getName(), "Q");
    EXPECT_EQ(copy->getQuadFlags(), quad.getQuadFlags());
    EXPECT_EQ(copy->getColor(), 0xFF123456u);
    expectRect(*copy, -50, -37.5f, 50, 37.5f);
    ASSERT_NE(copy->getVideo(), nullptr);
    EXPECT_EQ(copy->getVideo(), quad.getVideo());
    // Copying adds a reference to the same video instead of opening another. Dropping the copy
    // below gives that reference back.
    EXPECT_EQ(quad.getVideo()->refCount(), 2);
    char name[64];
    EXPECT_TRUE(copy->getResourceName(name, sizeof name, 0));
    // The quad was made with a texture, but once it has a video the video's name is the one
    // reported.
    EXPECT_STREQ(name, "Intro.wmv");
    copy.reset();
    EXPECT_EQ(quad.getVideo()->refCount(), 1);

    GuiQuad textured("wide");
    EXPECT_TRUE(textured.getResourceName(name, sizeof name, 0));
    EXPECT_NE(std::string(name).find("wide"), std::string::npos);
    GuiQuad bare;
    EXPECT_FALSE(bare.getResourceName(name, sizeof name, 0));
    // On failure the buffer is emptied, so the name left by the previous call does not remain.
    EXPECT_STREQ(name, "");
}

TEST_F(GuiQuadTest, AFlipBookCountsItsFrames)
{
    GuiQuad book;
    book.setTexture("Book.ifl", true);
    EXPECT_EQ(book.getTotalFrames(), 3);
    EXPECT_EQ(book.getCurrentFrame(), 0);
    // The flip book takes its size from its 64 x 32 frames, and a still texture counts as having
    // no frames at all.
    expectRect(book, 0, 0, 64, 32);
    GuiQuad plain("wide");
    EXPECT_EQ(plain.getTotalFrames(), 0);
    EXPECT_EQ(plain.getCurrentFrame(), 0);
}

TEST_F(GuiQuadTest, VideosOpenSharedPlayPauseAndReportTheirStatus)
{
    GuiQuad quad;
    EXPECT_EQ(quad.status(), GuiQuad::kNoVideo);
    // Without a video these calls must simply do nothing.
    quad.play();
    quad.pause();
    quad.loop(true);
    EXPECT_EQ(quad.getTotalFrames(), 0);

    quad.setVideo("Intro.wmv", false);
    auto* video = static_cast<RecordingVideo*>(quad.getVideo());
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(videos.openFlags, 9);
    EXPECT_EQ(videos.tracks, GuiQuad::kAllTracks);
    EXPECT_EQ(quad.status(), GuiQuad::kPlaying);
    quad.pause();
    EXPECT_EQ(quad.status(), GuiQuad::kPaused);
    quad.pause();
    EXPECT_EQ(quad.status(), GuiQuad::kPaused) << "a paused video stays paused";
    quad.restart();
    EXPECT_EQ(quad.status(), GuiQuad::kPlaying);
    // Two pauses left a single toggle, so the quad checks the state before toggling; a second
    // toggle would have started the video again.
    EXPECT_EQ(video->log, (std::vector<std::string>{"play", "toggle", "play"}));

    // The video's state numbers are not the quad's status numbers. 0, 2, 3, 5 and 6 each have a
    // status of their own, and 1, 4 and the unlisted 9 fall back to 3.
    const struct {
        int state;
        int status;
    } states[] = {{0, 0}, {2, 1}, {3, 2}, {5, 4}, {6, 5}, {1, 3}, {4, 3}, {9, 3}};
    for (const auto& s : states) {
        video->state = s.state;
        EXPECT_EQ(quad.status(), s.status) << s.state;
    }

    // The loop bit follows the quad's flag and the loop operation.
    quad.setQuadFlags(GuiQuad::kLoopVideo);
    EXPECT_TRUE(video->flags & FullMotionVideo::kLoop);
    quad.clearQuadFlags(GuiQuad::kLoopVideo);
    EXPECT_FALSE(video->flags & FullMotionVideo::kLoop);
    quad.loop(true);
    EXPECT_TRUE(video->flags & FullMotionVideo::kLoop);
    video->totalFrames = 40;
    video->frameNumber = 7;
    EXPECT_EQ(quad.getTotalFrames(), 40);
    EXPECT_EQ(quad.getCurrentFrame(), 7);

    // Looping opens with 13 and the given tracks; flag 0x10 holds the play.
    GuiQuad held;
    // The flag has to be set before setVideo, which otherwise starts playing at once, as the first
    // video's log shows.
    held.setQuadFlags(GuiQuad::kHoldVideo);
    held.setVideo("Other.wmv", true, 0x3);
    EXPECT_EQ(videos.openFlags, 13);
    EXPECT_EQ(videos.tracks, 0x3);
    EXPECT_TRUE(static_cast<RecordingVideo*>(held.getVideo())->log.empty());

    // A name that does not open, and an empty name: no video and no texture.
    GuiQuad missing("wide");
    missing.setVideo("Missing.wmv", false);
    EXPECT_EQ(missing.getVideo(), nullptr);
    EXPECT_EQ(missing.status(), GuiQuad::kNoVideo);
    // The old texture is gone although the video never opened, so a failed setVideo does not fall
    // back to it.
    EXPECT_EQ(missing.quad().material().getTexture(), nullptr);
    quad.setVideo("", false);
    EXPECT_EQ(quad.getVideo(), nullptr);
    // The one still counted is Other.wmv, held by the quad above; Intro.wmv lost its last
    // reference with the empty name.
    EXPECT_EQ(videos.videoCount(), 1) << "the released video is gone";
}

TEST_F(GuiQuadTest, TheFirstFrameSizesOnlyAQuadThatHadNoTextureNorASizeSince)
{
    Texture* const frame = texture("small");
    ASSERT_NE(frame, nullptr);

    // A frame at once: sized at setVideo.
    videos.nextFrame = frame;
    GuiQuad bare;
    bare.setVideo("A.wmv", false);
    expectRect(bare, 0, 0, 20, 10);
    EXPECT_EQ(bare.quad().material().getTexture(), frame);

    // The first frame comes at a draw.
    videos.nextFrame = nullptr;
    GuiQuad later;
    later.setQuadFlags(GuiQuad::kCentreX | GuiQuad::kCentreY);
    later.setVideo("B.wmv", false);
    auto* video = static_cast<RecordingVideo*>(later.getVideo());
    // The draws need an open frame, which stays open across all the cases until endFrame at the
    // end of the test.
    beginCleared();
    video->frame = frame;
    later.draw(1.0f);
    // The size of 20 x 10 is taken when the frame first appears at a draw, and the centring flags
    // set earlier still apply to it.
    expectRect(later, -10, -5, 10, 5);
    video->frame = texture("wide");
    // The new frame is 64 x 32 and would span -32 to 32 if it were allowed to size the quad again.
    later.draw(1.0f);
    expectRect(later, -10, -5, 10, 5);  // later frames keep the size

    // A quad that had a texture keeps its size; so does one sized after setVideo.
    GuiQuad textured("narrow");
    textured.setVideo("C.wmv", false);
    static_cast<RecordingVideo*>(textured.getVideo())->frame = frame;
    textured.draw(1.0f);
    // Constructing with a texture does not size the quad, so the size to keep is the default 100 x
    // 75.
    expectRect(textured, 0, 0, 100, 75);
    GuiQuad sized;
    sized.setVideo("D.wmv", false);
    // A size given while the first frame is still awaited cancels the sizing, but the frame's
    // texture is taken all the same.
    sized.setDimensions(40, 30);
    static_cast<RecordingVideo*>(sized.getVideo())->frame = frame;
    sized.draw(1.0f);
    expectRect(sized, 0, 0, 40, 30);
    EXPECT_EQ(sized.quad().material().getTexture(), frame);
    gDX9Device.endFrame();
}

TEST_F(GuiQuadTest, AVideoWithoutAFrameTextureDrawsTheCornersThroughItsOwnSurface)
{
    GuiQuad quad;
    quad.setDimensions(40, 30);
    quad.setVideo("Surface.wmv", false);
    auto* video = static_cast<RecordingVideo*>(quad.getVideo());
    // Drops the play logged by setVideo, so that only the calls made by the draw remain.
    video->log.clear();
    beginCleared();
    quad.draw(1.0f);
    EXPECT_EQ(video->log, (std::vector<std::string>{"begin", "end"}));
    const DX9ImmediateBatch& batch = gDX9Device.immediateBatch();
    EXPECT_EQ(batch.vertexFormat(), 0x102u);
    EXPECT_EQ(batch.kind(), kPrimTriangleStrip);
    ASSERT_EQ(batch.vertexCount(), 4);
    // Corners 1, 2, 0, 3 with (0, 1), (1, 1), (0, 0), (1, 0).
    const float expected[4][5] = {{0, 30, 0, 0, 1}, {40, 30, 0, 1, 1}, {0, 0, 0, 0, 0}, {40, 0, 0, 1, 0}};
    const uint32_t* words = DX9ImmediateBatch::vertexWords();
    for (int k = 0; k < 4; ++k) {
        float v[5];
        // The batch stores raw 32-bit words, five to a vertex, and copying the bytes reads them
        // back as floats.
        std::memcpy(v, words + k * 5, sizeof v);
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(v[i], expected[k][i]) << k << " " << i;
    }
    gDX9Device.endFrame();
}

// ---- Pixels ---------------------------------------------------------------------------

class GuiQuadDrawTest : public GuiQuadTest {
protected:
    // The quad drawn at (100, 100) with the alpha, in back-buffer pixels.
    void drawAt(GuiQuad& quad, float alpha)
    {
        // Opens a frame and leaves it open, so the caller can read pixels first and must then call
        // endFrame before drawing again.
        beginCleared();
        pushScreenView();
        gDX9Device.pushTransformAt(Point3(100.0f, 100.0f, 0.0f));
        quad.draw(alpha);
        // Transform and screen view are popped in the reverse of the order in which they were
        // pushed.
        gDX9Device.popTransform();
        popScreenView();
    }
};

TEST_F(GuiQuadDrawTest, AColouredQuadFadesThroughItsMaterial)
{
    GuiQuad quad;
    quad.setDimensions(40, 30);
    quad.setColor(0xFF00FF00, 0);
    drawAt(quad, 1.0f);
    // The quad covers x 100 to 140 and y 100 to 130, so this pixel is its middle and x = 141 lies
    // just outside. The mask removes the alpha byte.
    EXPECT_EQ(pixel(120, 115) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(pixel(141, 115) & 0xFFFFFF, 0u);
    gDX9Device.endFrame();
    drawAt(quad, 0.5f);
    // Half of 255 over the black background is about 127, with one step allowed for rounding.
    EXPECT_NEAR(green(pixel(120, 115)), 127, 1);
    // The draw alpha must not stay behind in the material, or every further draw would be fainter.
    EXPECT_EQ(quad.getColor(), 0xFF00FF00u);
    gDX9Device.endFrame();
}

TEST_F(GuiQuadDrawTest, CornerColoursFadeEachCornerAndLeaveTheMaterial)
{
    GuiQuad quad;
    quad.setDimensions(40, 30);
    quad.setColor(0xFF00FF00, 0);
    quad.setMatFlags(StdMaterialFeatures::VertexColor);
    // White is what the corner held already, so the darker pixel below comes from the draw alpha
    // alone.
    quad.setVtxColor(0, 0xFFFFFFFF);
    drawAt(quad, 0.5f);
    // One fade gives about 127. Applied through both the corners and the material it would be near
    // 64.
    EXPECT_NEAR(green(pixel(120, 115)), 127, 1);
    EXPECT_EQ(quad.getColor(), 0xFF00FF00u);
    // The corners are faded just for the draw and must hold their full colours again afterwards.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(quad.quad().getCornerColor(i), 0xFFFFFFFFu) << i;
    gDX9Device.endFrame();
}

TEST_F(GuiQuadDrawTest, ARepeatingTextureShowsItsFirstHalfAgain)
{
    GuiQuad quad("redblue");
    // 128 wide over a 64-wide texture makes exactly two repeats, with one texel to a pixel.
    quad.setDimensions(128, 8);
    quad.setQuadFlags(GuiQuad::kRepeatX);
    drawAt(quad, 1.0f);
    // Offsets 16, 48 and 80 from the left edge: red, blue, and 80 - 64 = 16, which is red again. A
    // clamping sampler would show the blue edge there.
    EXPECT_EQ(pixel(116, 104) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(pixel(148, 104) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(pixel(180, 104) & 0xFFFFFF, 0xFF0000u);
    gDX9Device.endFrame();
}

} // namespace
