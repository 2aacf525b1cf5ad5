/*
 * Drives the script types for sound effects and the sound device through pvCallMethod, picking
 * methods by index and passing script variables as arguments. An effect value holds just a handle;
 * the global script sound table turns it into a record, and the record leads to the live sound in
 * the global device. The tests check both ends: what the script reads back, and what the device
 * plays once frame() has moved time on. Table and device are shared by all tests, so the fixture
 * clears the table after each one.
 */
#include "parser/ScriptSoundEffect.h"

#include "Framework/Package.h"
#include "Framework/PackageApp.h"
#include "Framework/ScriptSoundTable.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/POperator.h"
#include "parser/PPoint3.h"
#include "parser/PScript.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/SoundDeviceInterface.h"
#include "tests/Framework/SoundDeviceSupport.h"
#include "tests/support/PlatformTestEnv.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using E = ScriptSoundEffect;
using D = SoundDeviceInterface;

// Package needs no overrides here; the test wants a package that can be switched in and left
// again.
class IdlePackage final : public Package {};

class SoundScriptTypesTest : public soundtest::SoundDeviceTest {
protected:
    void TearDown() override
    {
        // The table is global and outlives the fixture. Its sounds are stopped before the base
        // class tears down, and the counter goes back to 0 because a test that expects an exact
        // handle could otherwise depend on the tests run before it.
        gScriptSoundTable.stopAll();
        gScriptSoundTable.playCounter = 0;
        SoundDeviceTest::TearDown();
    }

    bool call(PVariable& object, int index, PVariable* result, std::initializer_list<PVariable*> arguments = {})
    {
        // The vector gives the call a plain array and a count, and lives until the call returns.
        // The variables themselves stay the caller's.
        const std::vector<PVariable*> list(arguments);
        return pvCallMethod(&object, index, script.context(), result, int(list.size()), list.data());
    }
    int32_t callInt(PVariable& object, int index, std::initializer_list<PVariable*> arguments = {})
    {
        // No method tested here returns -99, so a call that succeeds without writing its result
        // shows up instead of passing as 0 or 1.
        PInt result(-99);
        EXPECT_TRUE(call(object, index, &result, arguments));
        return result.value;
    }
    float callFloat(PVariable& object, int index, std::initializer_list<PVariable*> arguments = {})
    {
        PFloat result(-99.0f);
        EXPECT_TRUE(call(object, index, &result, arguments));
        return result.value;
    }
    void create(ScriptSoundEffect& effect, const char* name)
    {
        PString text(name);
        // True means that the method was called, not that a sound was made: with all records taken
        // the call still succeeds and the handle is -1. Tests must look at effect.handle.
        EXPECT_TRUE(call(effect, E::kCreate, nullptr, {&text}));
    }
    Point3 position(ScriptSoundEffect& effect)
    {
        // The -1 values remain when the getter writes nothing, which is how a stale handle is
        // recognised.
        PPoint3 result(-1, -1, -1);
        EXPECT_TRUE(call(effect, E::kGetPosition, &result));
        return result.get();
    }
    float audibility(const ScriptSoundEffect& effect)
    {
        float value = -1.0f;
        // Asks the playing instance itself and not the script value. The record is dereferenced
        // unchecked, so the effect must hold a current handle.
        gScriptSoundTable.currentRecord(effect.handle)->sound.instance->getPlaybackInfo(&value, nullptr, nullptr);
        return value;
    }

    PScript script;
};

} // namespace

TEST_F(SoundScriptTypesTest, TheTypesAndTheirGlobal)
{
    EXPECT_STREQ(gTypeScriptSoundEffect.getName(), "SoundEffect");
    EXPECT_EQ(gTypeScriptSoundEffect.getGlobalName(), nullptr);
    for (int code = 0; code < 100; ++code)
        EXPECT_EQ(gTypeScriptSoundEffect.supportsOperator(code), code == POperator::kUnaryPlus) << code;
    // Methods are called by index, so the numbers are pinned along with the names.
    EXPECT_EQ(gTypeScriptSoundEffect.findMethod("isPlaying")->index, 270);
    EXPECT_STREQ(gTypeSoundDeviceInterface.getName(), "SoundDevice");
    EXPECT_EQ(gTypeSoundDeviceInterface.findMethod("stopCategory")->index, 274);

    PSymbolTable table;
    table.addSoundTypes();
    EXPECT_NE(table.find("SoundEffect"), nullptr);
    EXPECT_NE(table.find("SoundDevice"), nullptr);
    PSymbol* global = table.find("gSndDev");
    ASSERT_NE(global, nullptr);
    // The device is reached through a ready-made global, while the effect type has no global name
    // and scripts make their own values.
    EXPECT_EQ(global->getValue()->getScriptType(), &gTypeSoundDeviceInterface);

    ScriptSoundEffect effect;
    EXPECT_EQ(effect.handle, -1);
    EXPECT_FALSE(effect.isValid());
}

TEST_F(SoundScriptTypesTest, SixteenRecordsHoldLiveSoundsAndAnEndedOneIsReused)
{
    // One value more than there are records. The first plays "short" and the other fifteen loop,
    // so exactly one record can come free.
    ScriptSoundEffect effects[17];
    create(effects[0], "short");
    for (int i = 1; i < 16; ++i)
        create(effects[i], "loop");
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(call(effects[i], E::kStart, nullptr));
        EXPECT_EQ(callInt(effects[i], E::kIsPlaying), 1) << i;
        EXPECT_TRUE(effects[i].isValid());
    }
    create(effects[16], "tone");
    EXPECT_EQ(effects[16].handle, -1) << "all sixteen records hold live sounds";

    frame(0.5);  // the short sound ends
    EXPECT_EQ(callInt(effects[0], E::kIsPlaying), 0);
    create(effects[16], "tone");
    // A handle is the record number plus 16 times a token. The first sixteen creates used tokens 0
    // to 15 and the refused one used none, so the next is 16: 15 + 256 = 271. Record 15 is the one
    // that effects[0] had.
    EXPECT_EQ(effects[16].handle, 15 + 16 * 16) << "the ended sound's record, with the next token";
    EXPECT_FALSE(effects[0].isValid()) << "the old handle no longer matches";
    const float x = 5.0f;
    PFloat fx(x), fy(6.0f), fz(7.0f);
    // Calls on a stale value still return true. The new sound shares the record, and its x of 0
    // rather than 5 shows that the token kept the write away.
    EXPECT_TRUE(call(effects[0], E::kSetPosition, nullptr, {&fx, &fy, &fz}));
    EXPECT_EQ(position(effects[0]).x, -1.0f) << "a stale value's getter leaves the result alone";
    EXPECT_EQ(position(effects[16]).x, 0.0f) << "nor does its setter reach the new sound";
}

TEST_F(SoundScriptTypesTest, PositionLivesInTheRecordWhileVelocityAndOrientationReachTheSound)
{
    ScriptSoundEffect effect;
    PString name("tone3d");
    PPoint3 at(0, 1, 0), velocity(0, 0, 0), orientation(0, 1, 0);
    EXPECT_TRUE(call(effect, E::kCreate3d, nullptr, {&name, &at, &velocity, &orientation}));
    EXPECT_TRUE(call(effect, E::kStart, nullptr));
    frame(0.02);
    const float near = audibility(effect);
    EXPECT_GT(near, 0.9f);

    // The script reads back 90, yet the loudness must stay within 0.0001 of the first measurement.
    // The setter changes the record and does not move the playing sound.
    PFloat x(0.0f), y(90.0f), z(0.0f);
    EXPECT_TRUE(call(effect, E::kSetPosition, nullptr, {&x, &y, &z}));
    frame(0.02);
    EXPECT_EQ(position(effect).y, 90.0f);
    EXPECT_NEAR(audibility(effect), near, 1e-4f) << "the sound is heard where it was made";

    PPoint3 moving(1, 2, 3), result;
    // The point form takes one PPoint3, whereas kSetOrientation below takes three floats and
    // reuses x, y and z, hence the 90 read back.
    EXPECT_TRUE(call(effect, E::kSetVelPoint, nullptr, {&moving}));
    EXPECT_TRUE(call(effect, E::kGetVelocity, &result));
    EXPECT_EQ(result.get().z, 3.0f);
    EXPECT_TRUE(call(effect, E::kSetOrientation, nullptr, {&x, &y, &z}));
    EXPECT_TRUE(call(effect, E::kGetOrientation, &result));
    EXPECT_EQ(result.get().y, 90.0f);
    EXPECT_TRUE(call(effect, E::kSetPoint, nullptr, {&moving}));
    EXPECT_EQ(position(effect).x, 1.0f);
    PString parameter("pitch");
    PFloat half(0.5f);
    EXPECT_TRUE(call(effect, E::kSetParameterValue, nullptr, {&parameter, &half}));
    frame(0.02);
    // Checked again because the point form of the position setter has run since; it must not move
    // the sound either.
    EXPECT_NEAR(audibility(effect), near, 1e-4f);
}

TEST_F(SoundScriptTypesTest, StopAndASecondCreateEndTheValuesSound)
{
    ScriptSoundEffect warmUp, effect;
    create(warmUp, "tone");  // later handles carry a token above 0
    create(effect, "loop");
    call(effect, E::kStart, nullptr);
    // The device handle is copied now, since the second create gives the value another sound and
    // the old one could no longer be reached through it.
    const SoundEventHandle first = gScriptSoundTable.currentRecord(effect.handle)->sound;
    // The warm-up took token 0, so this handle has a token of at least 1 and is 16 or more. The
    // test thus does not run on a bare record number.
    ASSERT_GE(effect.handle, 16);
    create(effect, "tone");
    EXPECT_FALSE(gSoundDevice.isEventPlaying(first)) << "the value owns one sound at a time";
    EXPECT_TRUE(effect.isValid());

    call(effect, E::kStart, nullptr);
    EXPECT_EQ(callInt(effect, E::kIsPlaying), 1);
    EXPECT_TRUE(call(effect, E::kStop, nullptr));
    // Stop also drops the handle, so the value is as empty as a new one and isPlaying answers 0.
    EXPECT_EQ(effect.handle, -1);
    EXPECT_EQ(callInt(effect, E::kIsPlaying), 0);
}

TEST_F(SoundScriptTypesTest, APackageSwitchStopsEverySoundWithItsOwnFadeOut)
{
    testsupport::TempFolder folders;
    // Both folders are redirected before the app is built and restored after it is destroyed, so
    // the app sees the temporary folder for its whole life.
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", folders.path().c_str()};
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", folders.path().c_str()};
    PackageApp app;
    IdlePackage package;
    // The package is switched in before any sound exists, so the later switch to null is what
    // stops them.
    app.switchPackage(&package);
    ScriptSoundEffect fading, loop;
    create(fading, "fading");
    create(loop, "loop");
    call(fading, E::kStart, nullptr);
    call(loop, E::kStart, nullptr);
    frame(0.6);  // past the fade-in
    // Taken before the switch, because the effect's own handle is no longer valid afterwards.
    const SoundEventHandle fadingSound = gScriptSoundTable.currentRecord(fading.handle)->sound;

    app.switchPackage(nullptr);
    EXPECT_FALSE(fading.isValid());
    EXPECT_FALSE(loop.isValid());
    frame(0.1);
    EXPECT_TRUE(gSoundDevice.isEventPlaying(fadingSound)) << "fading out over its own 250 ms";
    // Together with the 0.1 s above this makes 0.4 s since the switch, past the 0.25 s fade.
    frame(0.3);
    EXPECT_FALSE(gSoundDevice.isEventPlaying(fadingSound));
}

TEST_F(SoundScriptTypesTest, TheDeviceMethodsReachTheSoundDevice)
{
    SoundDeviceInterface device;
    PString nope("nope"), sounds("Sounds"), tone("tone");
    // An unknown category gives fixed answers, 0.75 for the volume and 0 for paused, and setting
    // its volume is accepted without failing.
    EXPECT_EQ(callFloat(device, D::kGetCategoryVolume, {&nope}), 0.75f);
    EXPECT_EQ(callInt(device, D::kGetCategoryPaused, {&nope}), 0);
    PFloat half(0.5f);
    PInt on(1);
    EXPECT_TRUE(call(device, D::kSetCategoryVolume, nullptr, {&nope, &half}));
    EXPECT_TRUE(call(device, D::kSetCategoryVolume, nullptr, {&sounds, &half}));
    EXPECT_FLOAT_EQ(callFloat(device, D::kGetCategoryVolume, {&sounds}), 0.5f);
    EXPECT_TRUE(call(device, D::kSetCategoryPaused, nullptr, {&sounds, &on}));
    EXPECT_EQ(callInt(device, D::kGetCategoryPaused, {&sounds}), 1);
    // Besides testing the conversion, this lifts the pause set above before sounds are played and
    // counted.
    EXPECT_TRUE(call(device, D::kSetCategoryPaused, nullptr, {&sounds, &half}));  // a float is no int: 0

    int live, peak, pool, streams, peakStreams, limit, starving;
    EXPECT_TRUE(call(device, D::kPlaySound, nullptr, {&tone}));
    PPoint3 at(0, 1, 0);
    PString tone3d("tone3d");
    EXPECT_TRUE(call(device, D::kPlaySound3d, nullptr, {&tone3d, &at}));
    EXPECT_TRUE(call(device, D::kPlaySound, nullptr, {&nope}));
    frame(0.02);
    gSoundDevice.getStats(live, peak, pool, streams, peakStreams, limit, starving);
    // Three sounds were asked for, but "nope" does not exist and adds nothing, so two are live.
    EXPECT_EQ(live, 2);

    PString music("music_a");
    PInt no(0);
    PFloat zero(0.0f);
    EXPECT_EQ(callInt(device, D::kSetMusic, {&music, &no, &zero}), 1);
    EXPECT_EQ(callInt(device, D::kStopMusic, {&zero}), 1);
    EXPECT_TRUE(call(device, D::kStopCategory, nullptr, {&sounds}));
    EXPECT_TRUE(call(device, D::kDestroyAllSoundEvents, nullptr, {&zero}));
    // The stops are followed by a frame before the count is read, which gives the device time to
    // let the sounds go.
    frame(0.05);
    gSoundDevice.getStats(live, peak, pool, streams, peakStreams, limit, starving);
    EXPECT_EQ(live, 0);
}
