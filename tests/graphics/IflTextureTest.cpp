// Flip books: the image reader, advancing, creation from resource ids, and the
// controller that advances every animated texture.
#include "Framework/PEventManager.h"
#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/IflTexture.h"
#include "graphics/dx9/DX9Texture.h"
#include "tests/graphics/TextureTestKind.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TextureImageWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

namespace {

using testsupport::FlipBookFrame;
using testsupport::FlipBookSpec;
using testsupport::flipBookImage;

// A texture of a given width, so the flip book's copied shape tells the frames apart.
DX9Texture* frameTexture(uint16_t width)
{
    // Hands back an object the caller owns; the callers here put it into a unique_ptr at once.
    // Height, format and level count are the same for all widths, so the width alone identifies a
    // frame.
    auto* t = new DX9Texture;
    TextureDescription d;
    d.format = 21;
    d.width = width;
    d.height = 4;
    d.mipLevels = 1;
    t->init(d, {});
    return t;
}

// A book over three frames (widths 10, 20, 30) of 15, 15 and 30 ticks at 30 frames per
// second: 2.0 seconds in all.
class FlipBook {
public:
    // The frame rate is not set here, so the timings rest on the book starting at 30 frames per
    // second: 15 ticks end at 0.5 s, 30 at 1.0 s and 60 at 2.0 s.
    explicit FlipBook(bool loop)
    {
        // w / 10 - 1 turns the widths 10, 20 and 30 into the slots 0, 1 and 2.
        for (uint16_t w : {10, 20, 30})
            frames_[w / 10 - 1].reset(frameTexture(w));
        book = std::make_unique<IflTexture>();
        book->loop = loop;
        book->totalDuration = 2.0f;
        book->addFrame(frames_[0].get(), 15);
        book->addFrame(frames_[1].get(), 15);
        book->addFrame(frames_[2].get(), 30);
        // Selects once all the frames are in, so the book starts on frame 0. EXPECT is used
        // because ASSERT returns from the function, which a constructor does not allow.
        EXPECT_TRUE(book->selectFrame());
    }
    // Members are destroyed in reverse order of declaration, so frames_ would go before book.
    // Resetting the book here ends it while the frames it was given still exist.
    ~FlipBook() { book.reset(); }

    // Public so that tests can set its timing fields and end it early.
    std::unique_ptr<IflTexture> book;

private:
    std::unique_ptr<DX9Texture> frames_[3];
};

TEST(IflTextureTest, AdvancingShowsTheFrameOfTheTime)
{
    struct Case {
        bool loop;
        float speed;
        float seconds;
        size_t frame;
    };
    // Frame 0 covers 0 to 0.5 s, frame 1 up to 1.0 s and frame 2 up to 2.0 s. A looping book at
    // 2.4 s wraps to 0.4 s, which is frame 0; at double speed a step of 0.3 s counts as 0.6 s,
    // which is frame 1.
    const Case cases[] = {
        {true, 1.0f, 0.4f, 0},  {true, 1.0f, 0.6f, 1}, {true, 1.0f, 1.2f, 2},
        {true, 1.0f, 2.4f, 0},  // looped round
        {false, 1.0f, 2.4f, 2}, // held on the last frame
        {false, 1.0f, 1.2f, 2}, {false, 1.0f, 0.6f, 1},
        {true, 2.0f, 0.3f, 1},  // twice as fast
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loop << " speed " << c.speed << " at " << c.seconds);
        // A new book for each case, so that its time starts at zero and the step is the whole
        // time.
        FlipBook f(c.loop);
        f.book->speed = c.speed;
        f.book->advance(c.seconds);
        EXPECT_EQ(f.book->currentFrame(), c.frame);
        EXPECT_EQ(f.book->getWidth(), 10u * (c.frame + 1)); // the shape follows the frame
    }
}

TEST(IflTextureTest, APausedBookStandsStill)
{
    FlipBook f(true);
    f.book->paused = true;
    f.book->advance(0.6f);
    EXPECT_EQ(f.book->time, 0.0f);
    EXPECT_EQ(f.book->currentFrame(), 0u);
    f.book->paused = false;
    // Had the paused step counted, the time would now be 1.2 s and show frame 2; frame 1 shows
    // that it left no trace.
    f.book->advance(0.6f);
    EXPECT_EQ(f.book->currentFrame(), 1u);
}

TEST(IflTextureTest, DegenerateTimingsNeverDivideByZero)
{
    {
        FlipBook f(true); // 0 frames per second: the first frame shows
        // Moves to frame 1 first, so that the 0 expected below is a real change back and not the
        // starting state.
        f.book->advance(0.6f);
        f.book->framesPerSecond = 0;
        f.book->advance(0.1f);
        EXPECT_EQ(f.book->currentFrame(), 0u);
    }
    // None of these totals gives a usable span to wrap the time into or to hold at.
    for (float total : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        SCOPED_TRACE(total);
        FlipBook looping(true);
        looping.book->advance(0.6f);
        looping.book->totalDuration = total;
        looping.book->advance(0.5f);
        // The steps add up to 1.1 s, which by ticks alone would be frame 2; staying on 1 shows
        // that the looping book did not select anew.
        EXPECT_EQ(looping.book->currentFrame(), 1u); // kept
        FlipBook once(false);
        once.book->totalDuration = total;
        // By ticks 0.1 s lies in frame 0, so the 2 expected below comes from the unusable total
        // and not from the time.
        once.book->advance(0.1f);
        EXPECT_EQ(once.book->currentFrame(), 2u); // the last
    }
}

TEST(IflTextureTest, ABookWithoutFramesSelectsNothing)
{
    IflTexture empty;
    EXPECT_FALSE(empty.selectFrame());
    // A valid total, so that the lack of frames is the only reason for selecting nothing.
    empty.totalDuration = 1.0f;
    empty.advance(0.5f);
    // The index stays 0 although there is no frame 0, so the calls below must answer without
    // reaching for one.
    EXPECT_EQ(empty.currentFrame(), 0u);
    EXPECT_EQ(empty.getDeviceTexture(), nullptr);
    EXPECT_EQ(empty.getLevelSize(0), 0u);
    EXPECT_EQ(empty.getType(), &gRTIflTexture);
}

TEST(IflTextureTest, TheLinkAndShapeComeFromTheCurrentFrame)
{
    FlipBook f(true);
    std::unique_ptr<DX9Texture> linked(frameTexture(99));
    std::unique_ptr<DX9Texture> frame(frameTexture(40));
    frame->setLinkedTexture(linked.get());
    // The fourth frame adds 30 ticks and so covers 2.0 to 3.0 s; the total is raised to match, or
    // 2.5 s would wrap to 0.5 s.
    f.book->addFrame(frame.get(), 30);
    f.book->totalDuration = 3.0f;
    f.book->advance(2.5f);
    ASSERT_EQ(f.book->currentFrame(), 3u);
    EXPECT_EQ(f.book->getWidth(), 40u);
    EXPECT_EQ(f.book->getLinkedTexture(), linked.get());
    f.book->advance(0.6f); // 3.1 s: round to frame 0, which links nothing
    EXPECT_EQ(f.book->currentFrame(), 0u);
    EXPECT_EQ(f.book->getLinkedTexture(), nullptr);
    // Locals are destroyed in reverse order, which would end frame and linked before the book that
    // uses them. So the book goes first, then the frame, and the linked texture last.
    f.book.reset();
    frame.reset();
}

// The controller: in the event manager only while it lists animated textures.
TEST(AnimTextureControllerTest, JoinsTheEventManagerOnlyWhileItListsTextures)
{
    // The controller and the event manager are globals shared by all tests, so a book left over
    // from another test would spoil the counts below.
    ASSERT_EQ(gAnimTextureController.textureCount(), 0u);
    ASSERT_FALSE(gAnimTextureController.isRegistered());
    const int handlersBefore = gEventManager->handlerCount();
    // Constructing a book is enough to list it, even without frames, and destroying it takes it
    // off the list.
    auto a = std::make_unique<IflTexture>();
    auto b = std::make_unique<IflTexture>();
    auto c = std::make_unique<IflTexture>();
    EXPECT_TRUE(gAnimTextureController.isRegistered());
    // Three books share one handler: the controller joins for the first and not again for the
    // others.
    EXPECT_EQ(gEventManager->handlerCount(), handlersBefore + 1);
    EXPECT_EQ(gAnimTextureController.textureCount(), 3u);
    gAnimTextureController.add(a.get()); // listed once only
    EXPECT_EQ(gAnimTextureController.textureCount(), 3u);
    a.reset();                            // the last moves into its place
    EXPECT_EQ(gAnimTextureController.textureCount(), 2u);
    b.reset();
    c.reset();
    EXPECT_FALSE(gAnimTextureController.isRegistered());
    EXPECT_EQ(gEventManager->handlerCount(), handlersBefore);
    // Joining works again after the controller has left, so an emptied list is not a final state.
    auto d = std::make_unique<IflTexture>();
    EXPECT_TRUE(gAnimTextureController.isRegistered());
    EXPECT_EQ(gEventManager->handlerCount(), handlersBefore + 1);
    d.reset();
    EXPECT_EQ(gEventManager->handlerCount(), handlersBefore);
}

// A handler behind the controller, to see that update events pass on.
class Counter : public PEventHandler {
public:
    bool handleEvent(const PEvent& event) override
    {
        if (event.type == kEventUpdate)
            ++updates;
        return true;
    }
    int updates = 0;
};

TEST(AnimTextureControllerTest, AdvancesEveryBookOnUpdateAndPassesTheEventOn)
{
    FlipBook first(true);
    FlipBook second(false);
    // The same 0.3 s event brings this book to 0.6 s, frame 1, while the first stays at 0.3 s,
    // frame 0. The differing results show that both were advanced, each at its own speed.
    second.book->speed = 2.0f;
    Counter behind;
    gEventManager->addHandler(&behind, false, 3);
    gEventManager->post(PEvent::update(0.3f));
    EXPECT_EQ(behind.updates, 1);
    EXPECT_FLOAT_EQ(first.book->time, 0.3f);
    EXPECT_EQ(first.book->currentFrame(), 0u);
    EXPECT_EQ(second.book->currentFrame(), 1u);
    // A disabled controller leaves the books' time alone but still lets the event through, so the
    // counter reaches 2. The flag is global and must be cleared again, or books in later tests
    // would stand still.
    gAnimTextureController.disabled = true;
    gEventManager->post(PEvent::update(0.3f));
    gAnimTextureController.disabled = false;
    EXPECT_FLOAT_EQ(first.book->time, 0.3f);
    EXPECT_EQ(behind.updates, 2);
    // Only update events move the time; a render event leaves it at 0.3 s.
    gEventManager->post(PEvent::render());
    EXPECT_FLOAT_EQ(first.book->time, 0.3f);
    // The manager was given the address of a local, which must be withdrawn before the local goes
    // out of scope.
    gEventManager->removeHandler(&behind);
}

// ---------------------------------------------------------------------------
// The image

TEST(FlipBookImageTest, ReadsAHandCheckedImage)
{
    // loop 1, paused 0, speed 1.5, 24 fps, 2 frames, 1.25 s; frames {12 ticks, id
    // 0x0A0B0C0D} and {18 ticks, id 0x100}.
    const std::vector<uint8_t> bytes = {
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x18, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x3F, 0x0C, 0x00, 0x00, 0x00, 0x0D, 0x0C, 0x0B, 0x0A,
        0x12, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
    };
    // Loop and paused are left at the spec's own values, which the comparison below requires to be
    // 1 and 0.
    FlipBookSpec spec;
    spec.speed = 1.5f;
    spec.framesPerSecond = 24;
    spec.totalDuration = 1.25f;
    spec.frames = {{12, 0x0A0B0C0D}, {18, 0x100}};
    EXPECT_EQ(flipBookImage(spec), bytes); // the writer agrees with the hand

    FlipBookImage image;
    // The header is six 4-byte fields, 24 bytes, and each frame takes 8, so two frames make 24 +
    // 16 = 40 bytes. Values are little-endian: 0D 0C 0B 0A reads as 0x0A0B0C0D.
    ASSERT_TRUE(image.read(bytes.data(), bytes.size()));
    EXPECT_TRUE(image.loop);
    EXPECT_FALSE(image.paused);
    EXPECT_EQ(image.speed, 1.5f);
    EXPECT_EQ(image.framesPerSecond, 24u);
    EXPECT_EQ(image.totalDuration, 1.25f);
    ASSERT_EQ(image.frames.size(), 2u);
    EXPECT_EQ(image.frames[0].ticks, 12u);
    EXPECT_EQ(image.frames[0].texture, 0x0A0B0C0Du);
    EXPECT_EQ(image.frames[1].ticks, 18u);
    EXPECT_EQ(image.frames[1].texture, 0x100u);
}

// An image with a label. The name serves as the trace text and as the seed's file name, so it has
// to be unique and fit for a file name.
struct MalformedBook {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<MalformedBook> malformedBooks()
{
    FlipBookSpec two;
    two.frames = {{15, 0x10}, {15, 0x11}};
    std::vector<uint8_t> shortTable = flipBookImage(two);
    // Leaves 39 of 40 bytes, so the last frame's id lacks its final byte.
    shortTable.pop_back();
    // One byte less than the 24-byte header, to test its exact limit.
    const std::vector<uint8_t> headerCut(shortTable.begin(), shortTable.begin() + 23);
    // Only the stored count changes; the table still holds two frames. A size check in 32 bits
    // would find 24 + 0 bytes enough and accept the count.
    FlipBookSpec huge = two;
    huge.overrideCount = true;
    huge.count = 0x20000000; // 8 x count wraps to 0 in 32 bits
    FlipBookSpec most = two;
    most.overrideCount = true;
    // In 32 bits, 8 x count gives 0xFFFFFFF8 and adding the header's 24 wraps to 16, less than the
    // 40 bytes present. So this catches a sum that wraps, beside the product above.
    most.count = 0xFFFFFFFF;
    return {
        {"empty", {}},
        {"header_cut", headerCut},
        {"short_table", shortTable},
        {"wrapping_count", flipBookImage(huge)},
        {"largest_count", flipBookImage(most)},
    };
}

TEST(FlipBookImageTest, RefusesImagesThatDoNotHoldTheirFrames)
{
    for (const MalformedBook& m : malformedBooks()) {
        SCOPED_TRACE(m.name);
        FlipBookImage image;
        EXPECT_FALSE(image.read(m.bytes.data(), m.bytes.size()));
        // A refused image must not leave frames behind, even where the header itself could be
        // read.
        EXPECT_TRUE(image.frames.empty());
    }
    FlipBookSpec none;
    FlipBookImage image;
    const auto bytes = flipBookImage(none);
    EXPECT_TRUE(image.read(bytes.data(), bytes.size())); // no frames reads; creation refuses it
    EXPECT_TRUE(image.frames.empty());
}

// Creation loads each frame by id from the mounted bundles.
class FlipBookCreationTest : public ::testing::Test {
protected:
    // Runs after the fixture's members are constructed, so the resource scope is already in place
    // when the kind is added.
    void SetUp() override { gResourceTypeRegistry.addType(texturetest::gTestTextureKind); }
    testsupport::ResourceTestScope resources;

    static testsupport::Bytes framesBundle()
    {
        testsupport::BundleWriter writer;
        writer.addType("TestTexture", 1);
        writer.addType("TestBlob", 1);
        // The two textures differ only in width, 16 and 32, which tells which one a book shows.
        // The blob gives an id that exists but is no texture.
        writer.addResource(0x10, "TestTexture", texturetest::testTextureImage(21, 16, 8, 0, 1));
        writer.addResource(0x11, "TestTexture", texturetest::testTextureImage(21, 32, 8, 0, 1));
        writer.addResource(0x12, "TestBlob", {1, 2, 3, 4});
        return writer.build();
    }
};

TEST_F(FlipBookCreationTest, LoadsEveryFrameAndShowsTheFirst)
{
    testsupport::RomBundle bundle(framesBundle());
    ASSERT_TRUE(bundle);
    FlipBookSpec spec;
    spec.loop = 0;
    spec.paused = 1;
    spec.speed = 0.5f;
    spec.framesPerSecond = 10;
    // 1 + 2 ticks at 10 frames per second make 0.3 s.
    spec.totalDuration = 0.3f;
    spec.frames = {{1, 0x10}, {2, 0x11}};
    const auto bytes = flipBookImage(spec);
    FlipBookImage image;
    ASSERT_TRUE(image.read(bytes.data(), bytes.size()));
    std::unique_ptr<IflTexture> book(IflTexture::create(image));
    ASSERT_TRUE(book);
    EXPECT_FALSE(book->loop);
    EXPECT_TRUE(book->paused);
    EXPECT_EQ(book->speed, 0.5f);
    EXPECT_EQ(book->framesPerSecond, 10u);
    EXPECT_EQ(book->totalDuration, 0.3f);
    EXPECT_EQ(book->frameCount(), 2u);
    // 16 is the width of resource 0x10, the first frame; the second would give 32.
    EXPECT_EQ(book->getWidth(), 16u);
    EXPECT_EQ(book->getHeight(), 8u);
    EXPECT_EQ(book->getFormat(), 21u);
    // A lower bound, since the counter sits on a global object that other tests can raise too.
    EXPECT_EQ(texturetest::gTestTextureKind.creates >= 2, true);
}

TEST_F(FlipBookCreationTest, FailsWhenAFrameIsMissingOrNoTexture)
{
    testsupport::RomBundle bundle(framesBundle());
    ASSERT_TRUE(bundle);
    // In the first case a good frame comes before the missing one, so creation fails with a frame
    // already loaded.
    const std::vector<std::vector<FlipBookFrame>> cases = {
        {{1, 0x10}, {1, 0x99}}, // no bundle holds it
        {{1, 0x12}},            // another kind
        {},                     // no frames
    };
    for (const auto& frames : cases) {
        SCOPED_TRACE(frames.size());
        FlipBookSpec spec;
        spec.frames = frames;
        const auto bytes = flipBookImage(spec);
        FlipBookImage image;
        // Reading accepts all three, since it does not look the ids up; the refusal has to come
        // from create.
        ASSERT_TRUE(image.read(bytes.data(), bytes.size()));
        EXPECT_EQ(IflTexture::create(image), nullptr);
        EXPECT_EQ(gAnimTextureController.textureCount(), 0u); // the failed book is gone
    }
}

// The fuzz corpus in fuzz/corpus/IflTexture is written by this test when
// IFL_TEXTURE_FUZZ_SEED_DIR names that folder.
TEST(FlipBookImageTest, FuzzSeedsReadAsExpected)
{
    FlipBookSpec spec;
    spec.totalDuration = 2.0f;
    spec.frames = {{15, 0x10}, {15, 0x11}, {30, 0x12}};
    std::vector<MalformedBook> seeds = malformedBooks();
    seeds.push_back({"three_frames", flipBookImage(spec)});
    // A texture description in place of a flip book, which the reader must refuse as well.
    seeds.push_back({"description", testsupport::textureDescription(21, 64, 16, 1, 7)});
    // Null when the variable is unset; the test then only checks the seeds and writes nothing.
    const char* folder = std::getenv("IFL_TEXTURE_FUZZ_SEED_DIR");
    for (const MalformedBook& seed : seeds) {
        SCOPED_TRACE(seed.name);
        FlipBookImage image;
        // Compared as a std::string, because == on two char pointers would compare addresses.
        // Every other seed must be refused.
        const bool good = std::string(seed.name) == "three_frames";
        EXPECT_EQ(image.read(seed.bytes.data(), seed.bytes.size()), good);
        if (folder) {
            // The folder must exist already, as ofstream does not create it. Binary mode keeps the
            // bytes unchanged on platforms that translate line ends.
            std::ofstream out(std::string(folder) + "/" + seed.name + ".ifl", std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}

} // namespace
