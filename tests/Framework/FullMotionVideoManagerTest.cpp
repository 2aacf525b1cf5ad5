// The manager's own bookkeeping, over stand-in videos: sharing, lookup, pause flags,
// the completion callback and the spare value.
#include "Framework/FullMotionVideo.h"
#include "Framework/FullMotionVideoManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A video that plays by its state alone.
class StubVideo : public FullMotionVideo {
public:
    // The counter belongs to the caller and must outlive the video, since the destructor writes to
    // it. It lets a test see a deletion without touching the deleted object.
    explicit StubVideo(int* deleted = nullptr) : deleted_(deleted) {}
    ~StubVideo() override
    {
        if (deleted_)
            ++*deleted_;
    }
    void play() override { state = kPlaying; ++plays; }
    // Toggling a stopped video starts it without raising plays. The tests use that difference to
    // tell which call the manager made.
    void togglePause() override { state = state == kPlaying ? kPaused : kPlaying; }
    void update() override { ++updates; }
    int getState() const override { return state; }

    int state = kStopped;
    int plays = 0;
    int updates = 0;

private:
    int* deleted_;
};

// Replaces only the opening step, so sharing, lookup and pausing run in the real base class. A
// name containing "missing" stands for a file that cannot be opened.
class StubManager : public FullMotionVideoManager {
public:
    FullMotionVideo* openVideo(const char* name, int32_t flags, int32_t) override
    {
        if (std::string(name).find("missing") != std::string::npos)
            return nullptr;
        auto* video = new StubVideo(&deleted);
        // As the name resolution would: the file is a variant of the name.
        video->open((std::string("C:\\DATA\\") + name + "_E.WMV").c_str(), flags, 0, 0);
        return video;
    }
    int deleted = 0;
};

class ManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        previous_ = gVideoManager;
        gVideoManager = &manager;
    }
    void TearDown() override
    {
        // The videos hold the address of the manager's deleted counter, so they are destroyed here
        // while it still exists, and before the global pointer is restored.
        manager.destroyAll();
        gVideoManager = previous_;
    }
    StubManager manager;

private:
    FullMotionVideoManager* previous_ = nullptr;
};

TEST_F(ManagerTest, SharesOneVideoByAnyOfItsNames)
{
    FullMotionVideo* video = manager.openShared("Intro", 4, 0);
    ASSERT_NE(video, nullptr);
    EXPECT_STREQ(video->shortName(), "Intro_E");
    EXPECT_EQ(video->flags, 4);
    // A video is found by the name it was asked for, by its short name, by its full path, or by
    // its file name under another folder, whatever the case. A given extension must match, so the
    // AVI name finds nothing.
    for (const char* name : {"Intro", "INTRO_e", "c:\\data\\intro_e.wmv", "elsewhere/Intro_E.WMV"})
        EXPECT_EQ(manager.findVideo(name), video) << name;
    EXPECT_EQ(manager.findVideo("Intro_E.AVI"), nullptr);
    EXPECT_EQ(manager.openShared("intro", 0, 0), video);
    // Only the two openShared calls count as references; the lookups in between added none. Two
    // releases are therefore needed before the video is deleted and leaves the list.
    EXPECT_EQ(video->refCount(), 2);
    EXPECT_EQ(manager.openShared("missing", 0, 0), nullptr);
    EXPECT_EQ(manager.videoCount(), 1);
    video->release();
    video->release();
    EXPECT_EQ(manager.deleted, 1);
    EXPECT_EQ(manager.videoCount(), 0);
}

TEST_F(ManagerTest, UpdatesPausesAndDestroysEveryVideo)
{
    auto* a = static_cast<StubVideo*>(manager.openShared("A", 0, 0));
    auto* b = static_cast<StubVideo*>(manager.openShared("B", 0, 0));
    a->play();
    manager.updateAll();
    EXPECT_EQ(a->updates, 1);
    EXPECT_EQ(b->updates, 1);

    manager.setPaused(true);
    EXPECT_EQ(a->state, FullMotionVideo::kPaused);
    // The flag marks a video that was playing when the pause began. The stopped video b does not
    // get it, so resuming leaves b stopped.
    EXPECT_EQ(a->flags, FullMotionVideo::kPausedByManager);
    EXPECT_EQ(b->flags, 0);
    manager.updateAll();  // nothing while paused
    EXPECT_EQ(a->updates, 1);
    manager.setPaused(true);  // the same state: nothing
    // A second toggle would have set the video playing again, so this shows that the repeated call
    // was ignored.
    EXPECT_EQ(a->state, FullMotionVideo::kPaused);

    manager.setPaused(false);
    EXPECT_EQ(a->state, FullMotionVideo::kPlaying);
    // Resuming goes through play, not togglePause, which would have left the count at 1.
    EXPECT_EQ(a->plays, 2);
    EXPECT_EQ(b->plays, 0);
    EXPECT_EQ(a->flags, 0);

    manager.destroyAll();
    EXPECT_EQ(manager.deleted, 2);
    EXPECT_EQ(manager.videoCount(), 0);
}

TEST_F(ManagerTest, CallbackSpareValueAndTheBaseManager)
{
    struct Seen {
        void* user = nullptr;
        void* argument = nullptr;
    } seen;
    manager.notify(&seen);  // no callback: nothing
    // A lambda without captures converts to a plain function pointer, so its state has to arrive
    // through the user pointer.
    manager.setCompletionCallback(
        [](void* user, void* argument) {
            static_cast<Seen*>(user)->user = user;
            static_cast<Seen*>(user)->argument = argument;
        },
        &seen);
    int video = 0;
    manager.notify(&video);
    EXPECT_EQ(seen.user, &seen);
    EXPECT_EQ(seen.argument, &video);
    manager.setCompletionCallback(nullptr, nullptr);
    manager.notify(nullptr);
    // With the callback cleared, notify(nullptr) must leave the previous argument in place.
    EXPECT_EQ(seen.argument, &video);

    manager.setSpareValue(42);
    EXPECT_EQ(manager.getSpareValue(), 42);

    FullMotionVideoManager base;
    // The base manager has no way to open a video, so a shared open fails cleanly with null.
    EXPECT_EQ(base.openShared("Intro", 0, 0), nullptr);
    EXPECT_EQ(base.getExtension(0), nullptr);
    EXPECT_FALSE(base.isInitialised());
    base.init();
    EXPECT_TRUE(base.isInitialised());
}

} // namespace
