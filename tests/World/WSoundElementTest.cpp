// Sound elements on the sound device's loopback output: rows read from their template,
// played at their owner (or their own position), following it with 0x2, keyed by an
// animation name in any letter case or by message id, delayed by the world script's
// timers, once with 0x4, left playing with 0x8, acting on another element by name, and
// malformed tables that play nothing.
#include "World/WSoundElement.h"

#include "Framework/PropertyBook.h"
#include "World/WorldMessageData.h"
#include "World/WorldNameTable.h"
#include "World/WorldScript.h"
#include "World/WorldStepInput.h"
#include "parser/PropertyBookInterface.h"
#include "tests/Framework/SoundDeviceSupport.h"
#include "tests/World/SpatialWorld.h"
#include "tests/support/PropertyBookWriter.h"

#include <memory>

namespace worldtest {
namespace {

using Set = testsupport::PropertyBookWriter::Set;

Set& row(Set& table, const std::string& name, int32_t message, int32_t action, const char* sound,
         int32_t delay = 0, const char* target = nullptr)
{
    // Optional keys are written only when there is something to write, so that the reader's own
    // defaults are tested too: a row without sSound reads as null and one without nDelay as 0.
    Set& r = table.addSet(name);
    r.addInt("iMessage", message).addInt("nAction", action);
    if (sound)
        r.addString("sSound", sound);
    if (target)
        r.addString("sBlob", target);
    if (delay)
        r.addInt("nDelay", delay);
    return r;
}

std::vector<uint8_t> elementBook()
{
    testsupport::PropertyBookWriter writer;
    Set& level = writer.addSet("__PRDLevel__");
    Set& speaker = level.addTemplate("SoundElement", "Speaker");
    Set& messages = speaker.addSet("aMessageSounds");
    // The tests pick rows by index, such as 3 for "later" and 6 for "other", so the set must keep
    // the order in which the rows are added.
    messages.keepOrder = true;
    row(messages, "play", 40, WSoundElement::kPlay, "tone3d");
    row(messages, "music", 41, WSoundElement::kMusic, "music_a");
    row(messages, "stop", 42, WSoundElement::kStop, nullptr);
    row(messages, "later", 43, WSoundElement::kPlay, "tone3d", 30);
    row(messages, "soon", 44, WSoundElement::kPlay, "tone3d", 1);
    row(messages, "fade", 45, WSoundElement::kPlay, "fading");
    row(messages, "other", 46, WSoundElement::kPlay, "tone3d", 0, "Other");
    row(messages, "notElement", 47, WSoundElement::kPlay, "tone3d", 0, "Owner");
    row(messages, "pausing", 48, WSoundElement::kMusicPausingPrevious, "music_b");
    row(messages, "reset", 49, WSoundElement::kResetMusic, nullptr);
    row(messages, "stopMusic", 50, WSoundElement::kStopMusic, nullptr);
    row(messages, "queue", 51, WSoundElement::kQueue, "tone3d");
    Set& animations = speaker.addSet("aAnimSounds");
    animations.keepOrder = true;
    animations.addSet("walk").addString("sAnim", "Walk").addInt("nAction", 0).addString("sSound", "tone3d");
    // Without sAnim the row's animation reads as null; it is there to show that an empty or absent
    // name in a message does not match it.
    animations.addSet("nameless").addInt("nAction", 0).addString("sSound", "tone3d");
    level.addTemplate("SoundElement", "Other");

    // Tables that are not sets, rows of other types, keys of the wrong types, delays and
    // actions out of range.
    Set& bad = level.addTemplate("SoundElement", "Bad");
    bad.addInt("aAnimSounds", 7);
    Set& badMessages = bad.addSet("aMessageSounds");
    badMessages.keepOrder = true;
    // These two entries are not sets and give no row, while the six sets after them do, even where
    // their values are unusable.
    badMessages.addInt("notARow", 40);
    badMessages.addString("alsoNot", "tone3d");
    badMessages.addSet("wrongTypes").addString("iMessage", "40").addString("nAction", "0").addInt("sSound", 3);
    row(badMessages, "negative", 60, WSoundElement::kPlay, "nothing", -5);
    row(badMessages, "huge", 61, WSoundElement::kPlay, "nothing", 2147483647);
    row(badMessages, "action", 62, 99, "tone3d");
    row(badMessages, "below", 62, -3, "tone3d");
    row(badMessages, "noSound", 63, WSoundElement::kPlay, nullptr);
    return writer.build();
}

class Owner : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
// The pool creates objects from this class record, using its size and constructor, so the fixture
// can allocate an Owner like the program's own classes.
TypedObjectClass Owner::sClass(int32_t(sizeof(Owner)), &constructTypedObject<Owner>, "TestSoundOwner", "WorldObject");

class SoundElementTest : public soundtest::SoundDeviceTest {
protected:
    void SetUp() override
    {
        soundtest::SoundDeviceTest::SetUp();
        ASSERT_TRUE(gTypedObjectPool.init(nullptr));
        image_ = elementBook();
        PropertyBookTables tables;
        ASSERT_TRUE(PropertyBook::locateTables(image_.data(), uint32_t(image_.size()), tables));
        // The book is built inside the image's own bytes, so image_ must stay alive and unmoved as
        // long as book_ is in use.
        book_.reset(PropertyBook::constructInPlace(image_.data(), uint32_t(image_.size()), 0, tables));
        ASSERT_NE(book_, nullptr);
        book_->unlinkDynamic();
        installPropertyBookEntryReader();
        world.setStepTime(1.0f / 60.0f);
        owner = allocate<Owner>();
        owner->init(nullptr);
        owner->rename("Owner");
        owner->transform().setIdentity();
        // Five units along +X is heard on the right, so the tests can tell from the louder channel
        // which position a sound is using.
        owner->transform().row[3].set(5.0f, 0.0f, 0.0f);
        element = make("Speaker", owner);
    }
    void TearDown() override
    {
        gWorldNameTable.clear();
        // The pool goes before the book, because its elements were set up from the book's
        // templates.
        gTypedObjectPool.shutdown();
        gSpatialDataMgr->clear();
        book_.reset();
        soundtest::SoundDeviceTest::TearDown();
    }
    // An element of the template, a data object of the owner given (none: alone).
    WSoundElement* make(const char* name, TScriptedObject* of)
    {
        auto* e = allocate<WSoundElement>();
        // The element is attached before init, so it already has its parent when the template is
        // read. The name must be one of the level's templates, as the lookup below is not checked.
        if (of)
            of->addDataObject(e);
        e->init(book_->findSet("__PRDLevel__")->getPropertySet(name));
        return e;
    }
    void send(WSoundElement* to, int32_t id, const char* text = nullptr)
    {
        WorldMessageData message;
        message.id = id;
        // Without a text the message keeps its default one, which is how a test sends an animation
        // message that names nothing.
        if (text)
            message.text.assignText(text);
        to->sendMessage(&message, false);
    }
    void step()
    {
        WorldStepInput input{};
        // World and sound device advance by the same stepTime, which a test may change to run at
        // another rate.
        input.stepTime = stepTime;
        world.step(input);
        tick(stepTime);
    }
    bool playing(const WSoundElement* e) { return gSoundDevice.isEventPlaying(e->getSoundHandle()); }

    BruteForceSpatial bruteForce;
    SpatialTestWorld world;
    float stepTime = 1.0f / 60.0f;
    WorldScript script;
    Owner* owner = nullptr;
    WSoundElement* element = nullptr;
    std::vector<uint8_t> image_;
    std::unique_ptr<PropertyBook> book_;
};

TEST_F(SoundElementTest, TheTablesRowsAreReadInOrder)
{
    ASSERT_EQ(element->messageRows().size(), 12u);
    const WSoundRow& later = element->messageRows()[3];
    EXPECT_EQ(later.message, 43);
    EXPECT_EQ(later.action, WSoundElement::kPlay);
    EXPECT_STREQ(later.sound, "tone3d");
    EXPECT_EQ(later.target, nullptr);
    EXPECT_EQ(later.delay, 30);
    EXPECT_STREQ(element->messageRows()[6].target, "Other");
    ASSERT_EQ(element->animationRows().size(), 2u);
    EXPECT_STREQ(element->animationRows()[0].animation, "Walk");
    EXPECT_EQ(element->animationRows()[1].animation, nullptr);
    EXPECT_EQ(element->getSoundFlags(), 0);
    EXPECT_EQ(element->getPlayCount(), 0);
}

TEST_F(SoundElementTest, ItPlaysAtItsOwnerAndFollowsItWithFlagTwo)
{
    send(element, 40);
    ASSERT_TRUE(playing(element));
    testsupport::Level level = measure();
    EXPECT_GT(level.right, level.left * 2.0) << level.left << " / " << level.right;
    EXPECT_EQ(element->getPlayCount(), 1);

    // Without 0x2 the event stays where it was made.
    owner->transform().row[3].set(-5.0f, 0.0f, 0.0f);
    // Some output has to pass before measuring, so that a change of position, if the event
    // followed one, would be heard.
    frame(0.02);
    level = measure();
    EXPECT_GT(level.right, level.left * 2.0);

    owner->transform().row[3].set(5.0f, 0.0f, 0.0f);
    element->setSoundFlags(WSoundElement::kFollow);
    send(element, 40);
    // The event holds a pointer to the owner's position, not a copy, so moving the owner is enough
    // to move the sound. The pointer must therefore be cleared when the event is let go, as the
    // tests of replacing and stopping check.
    EXPECT_EQ(element->getSoundHandle().instance->position, &owner->getPosition());
    owner->transform().row[3].set(-5.0f, 0.0f, 0.0f);
    frame(0.02);
    level = measure();
    EXPECT_GT(level.left, level.right * 2.0) << level.left << " / " << level.right;
}

TEST_F(SoundElementTest, FlagOnePlaysAtItsOwnPositionAndClearsFlagTwo)
{
    element->setSoundFlags(WSoundElement::kOwnPosition | WSoundElement::kFollow);
    // The owner stands at x 5 and this position at x -5, so a louder left channel proves that the
    // element's own position was used.
    element->setSoundPosition(Point3(-5.0f, 0.0f, 0.0f));
    send(element, 40);
    const testsupport::Level level = measure();
    EXPECT_GT(level.left, level.right * 2.0) << level.left << " / " << level.right;
    EXPECT_EQ(element->getSoundFlags(), WSoundElement::kOwnPosition);
    EXPECT_EQ(element->getSoundHandle().instance->position, nullptr);
}

TEST_F(SoundElementTest, AnimationRowsMatchIgnoringCaseAndANullOrEmptyNameMatchesNothing)
{
    send(element, WSoundElement::kAnimationMessage, "WALK");
    EXPECT_TRUE(playing(element));
    EXPECT_EQ(element->getPlayCount(), 1);
    // None of the three may raise the count: the empty and the absent name would do so if they
    // were taken as equal to the nameless row's null.
    send(element, WSoundElement::kAnimationMessage, "");
    send(element, WSoundElement::kAnimationMessage, "Run");
    send(element, WSoundElement::kAnimationMessage);
    EXPECT_EQ(element->getPlayCount(), 1);
}

// The number of the step in which a row with that delay, sent between steps, plays.
int stepOfPlay(SoundElementTest* test, const std::function<void()>& step, WSoundElement* e, int32_t id,
               int limit)
{
    WorldMessageData message;
    message.id = id;
    e->sendMessage(&message, false);
    // The play count must be 0 on entry, so callers pass a new element; one that had already
    // played would be reported as playing in step 1. A result of 0 means it did not play within
    // the limit.
    for (int s = 1; s <= limit; ++s) {
        step();
        if (e->getPlayCount() > 0)
            return s;
    }
    return 0;
}

TEST_F(SoundElementTest, DelaysAreSixtiethsOfAStepTimeSecond)
{
    // A delay of 30 sixtieths is half a second: 30 steps at 60 Hz but 25 at 50 Hz. A delay of 1 is
    // 0.0167 s, less than one 50 Hz step of 0.02 s, so it plays in the first step.
    struct Case {
        float hz;
        int32_t id;
        int expected;
    } cases[] = {{60.0f, 43, 30}, {50.0f, 43, 25}, {50.0f, 44, 1}, {60.0f, 44, 1}};
    for (const Case& c : cases) {
        WSoundElement* e = make("Speaker", owner);
        stepTime = 1.0f / c.hz;
        EXPECT_EQ(stepOfPlay(this, [&] { step(); }, e, c.id, 60), c.expected) << c.hz << " Hz, row " << c.id;
        EXPECT_EQ(e->getPendingCount(), 0);
        gTypedObjectPool.free(e);
    }
    // The 30th step at 60 Hz is the first whose sum of step times reaches half a second.
    float elapsed = 0.0f;
    // Added in float, the thirty steps end slightly above 0.5. Had rounding left the sum below it,
    // the delayed row would play one step later, in the 31st.
    for (int i = 0; i < 30; ++i)
        elapsed += 1.0f / 60.0f;
    EXPECT_FLOAT_EQ(elapsed, 0.50000018f);
}

TEST_F(SoundElementTest, PendingActionsGoWithTheirElementAndTheirTimersFindThemGone)
{
    // The same row sent twice waits twice, each time with a timer of its own.
    send(element, 43);
    send(element, 43);
    EXPECT_EQ(element->getPendingCount(), 2);
    EXPECT_EQ(script.timerCount(), 2);
    gTypedObjectPool.free(element);
    // Forty steps go past the 30 the delay needs, so both timers run out after their element is
    // gone and must end without touching it or making a sound.
    for (int i = 0; i < 40; ++i)
        step();
    EXPECT_EQ(script.timerCount(), 0);
    EXPECT_LT(measure().mono(), 1e-4);
}

TEST_F(SoundElementTest, FlagFourPlaysOnceAndMusicOnlyOnce)
{
    element->setSoundFlags(WSoundElement::kOnce);
    send(element, 40);
    const int serial = element->getSoundHandle().serial;
    // The first play uses up the one allowed, and it counts for music too: the same row again and
    // both kinds of music are refused, leaving handle and count as they were.
    send(element, 40);
    send(element, 41);
    send(element, 48);
    EXPECT_EQ(element->getSoundHandle().serial, serial);
    EXPECT_EQ(element->getPlayCount(), 1);

    // Music counts only when it starts.
    WSoundElement* music = make("Speaker", owner);
    music->setSoundFlags(WSoundElement::kOnce);
    send(music, 41);
    EXPECT_EQ(music->getPlayCount(), 1);
    send(music, 48);
    EXPECT_EQ(music->getPlayCount(), 1);
    WSoundElement* again = make("Speaker", owner);
    send(again, 41);  // the same music already plays: no success, no count
    EXPECT_EQ(again->getPlayCount(), 0);
}

TEST_F(SoundElementTest, FlagEightKeepsAPlayingEventElseTheOldOneFadesNoLongerFollowing)
{
    element->setSoundFlags(WSoundElement::kNoRestart | WSoundElement::kFollow);
    send(element, 45);
    // A copy of the handle, since the element's own is overwritten when a new event replaces this
    // one.
    const SoundEventHandle first = element->getSoundHandle();
    send(element, 45);
    EXPECT_EQ(element->getSoundHandle().serial, first.serial);
    EXPECT_EQ(element->getPlayCount(), 1);

    // Replacing the flags also drops kNoRestart, so the next message starts a second event instead
    // of keeping the first.
    element->setSoundFlags(WSoundElement::kFollow);
    send(element, 45);
    const SoundEventHandle second = element->getSoundHandle();
    EXPECT_NE(second.serial, first.serial);
    EXPECT_EQ(second.instance->position, &owner->getPosition());
    ASSERT_TRUE(first.isValid());  // fading out over its own time
    EXPECT_TRUE(gSoundDevice.isEventPlaying(first));
    // The replaced event lets go of the owner's position and fades out where it is, while the new
    // one follows the owner.
    EXPECT_EQ(first.instance->position, nullptr);
    // Longer than the old event's fade: its handle becomes invalid, and the new event must still
    // be playing.
    frame(0.4);
    EXPECT_FALSE(first.isValid());
    EXPECT_TRUE(playing(element));

    // Stop: the event goes, following nothing.
    send(element, 42);
    EXPECT_EQ(second.instance->position, nullptr);
}

TEST_F(SoundElementTest, ATargetActsOnThatElementAndANonElementTargetDoesNothing)
{
    WSoundElement* other = make("Other", owner);
    // Targets are found by the object's name, not by its template, so the element has to be
    // renamed before "Other" can reach it.
    other->rename("Other");
    send(element, 46);
    EXPECT_TRUE(playing(other));
    EXPECT_EQ(other->getPlayCount(), 1);
    // The play is counted by the element that made it, not by the one that received the message.
    EXPECT_EQ(element->getPlayCount(), 0);
    // "Owner" exists but is no sound element and "Nobody" does not exist; both fail without
    // falling back to the sender. An empty target, below, means the sender itself.
    EXPECT_FALSE(element->performAction("tone3d", WSoundElement::kPlay, "Owner"));
    EXPECT_FALSE(element->performAction("tone3d", WSoundElement::kPlay, "Nobody"));
    EXPECT_TRUE(element->performAction("tone3d", WSoundElement::kPlay, ""));
    EXPECT_EQ(element->getPlayCount(), 1);
}

TEST_F(SoundElementTest, WithoutAWorldObjectAboveOnlyPlayingIsLeftOut)
{
    WSoundElement* alone = make("Speaker", nullptr);
    auto* holder = allocate<TDataObject>();
    holder->init(nullptr);
    // This element has a parent, but the chain above it ends in a plain data object, so it has no
    // position to play at, just like the one that stands alone.
    WSoundElement* held = make("Speaker", holder);
    for (WSoundElement* e : {alone, held}) {
        send(e, 40);
        send(e, 51);
        EXPECT_EQ(e->getPlayCount(), 0);
        EXPECT_FALSE(e->getSoundHandle().isValid());
        send(e, 42);  // stop without an event
    }
    // Music needs no position, so it starts, and is counted, even without an owner.
    send(alone, 41);
    EXPECT_EQ(alone->getPlayCount(), 1);
    frame(0.05);
    EXPECT_GT(measure().mono(), 0.01);
    send(alone, 48);  // the second music pauses the first
    EXPECT_EQ(alone->getPlayCount(), 2);
    send(alone, 49);  // back to the first
    send(alone, 50);
    frame(1.0);
    EXPECT_LT(measure().mono(), 1e-4);

    // A data object below a data object of a world object plays at that object.
    WSoundElement* deep = make("Speaker", held);
    // The holder gets its world object after deep was made, so an owner looked up only at init
    // would be missed. The way up is deep, held, holder, owner.
    holder->setParent(owner);
    send(deep, 40);
    EXPECT_EQ(deep->getPlayCount(), 1);
    gTypedObjectPool.free(holder);
    gTypedObjectPool.free(alone);
}

TEST_F(SoundElementTest, QueuedAndFadeTimeRule)
{
    element->setSoundFlags(WSoundElement::kOwnFade);
    element->setSoundFadeTime(0.25f);
    send(element, 51);
    EXPECT_TRUE(element->getSoundHandle().isValid());
    // Queueing counts as playing at once, before the device has run a frame.
    EXPECT_EQ(element->getPlayCount(), 1);
    frame(0.05);
    EXPECT_TRUE(playing(element));
    send(element, 42);
    EXPECT_EQ(element->getSoundHandle().instance->fadeEndAction, 1);
    // With kOwnFade the stop uses the element's 0.25 s in place of the sound's own fade time.
    EXPECT_FLOAT_EQ(element->getSoundHandle().instance->fadeDuration, 0.25f);
}

TEST_F(SoundElementTest, MalformedTablesAddNoRowsAndPlayNothing)
{
    WSoundElement* bad = make("Bad", owner);
    EXPECT_TRUE(bad->animationRows().empty());
    ASSERT_EQ(bad->messageRows().size(), 6u);
    const WSoundRow& wrong = bad->messageRows()[0];
    EXPECT_EQ(wrong.message, 0);
    EXPECT_EQ(wrong.action, 0);
    EXPECT_EQ(wrong.sound, nullptr);
    // Id 0 reaches the row whose keys had the wrong types, because its message reads as 0. Id 40
    // finds nothing: the number stood in an entry that is not a row, and the text "40" is not
    // converted.
    for (int32_t id : {0, 40, 60, 61, 62, 63})
        send(bad, id);
    // The row with delay -5 is not waiting: a negative delay schedules nothing.
    EXPECT_EQ(bad->getPendingCount(), 1);  // the huge delay waits
    for (int i = 0; i < 5; ++i)
        step();
    EXPECT_EQ(bad->getPlayCount(), 0);
    EXPECT_LT(measure().mono(), 1e-4);
}

TEST_F(SoundElementTest, AFullPoolOrNoWorldScriptSchedulesNothing)
{
    std::vector<TypedObject*> taken;
    // Takes every free slot of the class, so the delayed row finds none. It must then leave
    // neither a pending entry nor a timer behind.
    while (TypedObject* o = gTypedObjectPool.allocate(&WSoundElementDelayedAction::sClass))
        taken.push_back(o);
    send(element, 43);
    EXPECT_EQ(element->getPendingCount(), 0);
    EXPECT_EQ(script.timerCount(), 0);
    // The slots are given back first, so that in the second half the absent world script alone
    // prevents the scheduling.
    for (TypedObject* o : taken)
        gTypedObjectPool.free(o);

    WorldScript* const saved = gWorldScript;
    gWorldScript = nullptr;
    send(element, 43);
    // Restored before the checks, so that a failing one cannot leave the global null for the
    // teardown.
    gWorldScript = saved;
    EXPECT_EQ(element->getPendingCount(), 0);
    EXPECT_EQ(script.timerCount(), 0);
}

} // namespace
} // namespace worldtest
