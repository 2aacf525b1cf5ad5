// An emitter's sound event on the sound device (the stand-in's loopback output): made at
// build from the text after the last '|', following the emitter's position row, started by
// restart, and left to play or stopped when the emitter stops or goes.
#include "tests/Framework/SoundDeviceSupport.h"
#include "tests/graphics/EffectTestSupport.h"

namespace {

using namespace effecttest;

class EmitterSoundTest : public soundtest::SoundDeviceTest {
protected:
    static std::unique_ptr<EffectInst> withSound(const char* soundEvent, uint32_t spaceFlags = 0)
    {
        return EffectInst::create(makeEffect([&](EffectDefData& d) {
                                      d.soundEvent = soundEvent;
                                      d.spaceFlags = spaceFlags;
                                  }),
                                  identity());
    }
    static SoundEventHandle eventOf(const EmitterInst& e)
    {
        return gSoundDevice.findEventBySerial(static_cast<int>(e.sound));
    }

    testsupport::ResourceTestScope resources;
};

TEST_F(EmitterSoundTest, TheEventIsMadeAtBuildAndStartedByRestart)
{
    const std::unique_ptr<EffectInst> inst = withSound("ambience|fire|loop");
    const EmitterInst& e = *inst->root;
    ASSERT_NE(e.sound, 0u);
    const SoundEventHandle handle = eventOf(e);
    ASSERT_TRUE(handle.isValid());
    EXPECT_STREQ(handle.instance->eventName, "loop");
    EXPECT_EQ(handle.instance->position, &e.matrix.row[3]);
    EXPECT_EQ(handle.instance->velocity, nullptr);
    EXPECT_FALSE(gSoundDevice.isEventPlaying(handle));
    inst->restart();
    frame(0.05);
    EXPECT_TRUE(gSoundDevice.isEventPlaying(handle));

    EXPECT_EQ(withSound("nothing|here")->root->sound, 0u);  // silent
    EXPECT_EQ(withSound("loop")->root->sound != 0, true);   // no bar: the whole text
}

TEST_F(EmitterSoundTest, StoppingDetachesTheEventAndStopsItUnlessItPlaysOn)
{
    for (bool playsOn : {true, false}) {
        SCOPED_TRACE(playsOn ? "spaceFlags 0x100" : "stopped");
        const std::unique_ptr<EffectInst> inst = withSound("loop", playsOn ? 0x100 : 0);
        inst->restart();
        frame(0.05);
        const SoundEventHandle handle = eventOf(*inst->root);
        ASSERT_TRUE(gSoundDevice.isEventPlaying(handle));
        inst->stopEmitting();
        EXPECT_EQ(handle.instance->position, nullptr);
        frame(0.05);
        EXPECT_EQ(gSoundDevice.isEventPlaying(handle), playsOn);
        if (playsOn)
            gSoundDevice.stopEvent(handle, 0.0f);
    }
}

TEST_F(EmitterSoundTest, AnEventOutlivingItsEmitterNoLongerReadsIt)
{
    std::unique_ptr<EffectInst> inst = withSound("loop", 0x100);
    inst->restart();
    frame(0.05);
    const SoundEventHandle handle = eventOf(*inst->root);
    inst.reset();  // the emitter's matrix is freed; the device updates on (under ASan)
    frame(0.05);
    EXPECT_TRUE(gSoundDevice.isEventPlaying(handle));
    EXPECT_EQ(handle.instance->position, nullptr);
    gSoundDevice.stopEvent(handle, 0.0f);

    // Stopped with its own fade-out (250 ms), it fades where the emitter was.
    std::unique_ptr<EffectInst> stopped = withSound("fading");
    stopped->restart();
    frame(0.6);
    const SoundEventHandle second = eventOf(*stopped->root);
    stopped.reset();
    frame(0.05);
    EXPECT_TRUE(gSoundDevice.isEventPlaying(second));
    EXPECT_EQ(second.instance->position, nullptr);
    frame(0.5);
    EXPECT_FALSE(gSoundDevice.isEventPlaying(second));
}

} // namespace
