// A world object's sound slots against a recording set of events: slot choice and reuse,
// owner keys, persistence past the object, moves between slots and ranges.
#include "World/TypedObjectPool.h"
#include "World/WorldObject.h"
#include "World/WorldSoundEvents.h"
#include "WorldTestSupport.h"
#include "tests/support/RecordingSoundEvents.h"

#include <cstdint>
#include <string>
#include <vector>

namespace worldtest {

namespace {

using FakeEvents = testsupport::RecordingSoundEvents;

class Sounding : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass Sounding::sClass(int32_t(sizeof(Sounding)), &constructTypedObject<Sounding>, "TestSounding",
                                  "WorldObject");

class WorldObjectSoundTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        previous_ = gWorldSoundEvents;
        gWorldSoundEvents = &events;
        object = allocate<Sounding>();
        ASSERT_NE(object, nullptr);
        address = reinterpret_cast<uintptr_t>(object);
    }
    void TearDown() override
    {
        PoolTest::TearDown();
        gWorldSoundEvents = previous_;
    }
    void* key(int slot) const { return reinterpret_cast<void*>(address + uintptr_t(slot)); }
    uint32_t slotBits(int slot) const { return (object->getSoundSlotWord() >> (2 * slot)) & 3u; }

    FakeEvents events;
    Sounding* object = nullptr;
    uintptr_t address = 0;

private:
    WorldSoundEvents* previous_ = nullptr;
};

TEST_F(WorldObjectSoundTest, SlotsFillFromThirteenDownAndReuseOnlyEndedEvents)
{
    for (int expected = 13; expected >= 0; --expected) {
        EXPECT_EQ(object->createSound("step", false, false), expected);
        EXPECT_EQ(object->getLastSoundSlot(), expected);
        EXPECT_EQ(events.events.back().owner, key(expected));
    }
    EXPECT_EQ(object->createSound("step", false, false), -1);
    EXPECT_EQ(events.events.size(), 14u);
    EXPECT_EQ(object->getLastSoundSlot(), 0);

    // Slot 9's event (the fifth made) has ended: slot 9 is reused.
    events.events[4].alive = false;
    EXPECT_EQ(object->createSound("door", true, true), 9);
    EXPECT_EQ(object->getSoundSlotWord() >> 28, 9u);
    EXPECT_EQ(slotBits(9), 3u);
    EXPECT_EQ(events.events.back().owner, key(9));
    EXPECT_EQ(events.events.back().follows, &object->getPosition());
    EXPECT_EQ(events.indexOf(object->getSoundHandle(9)), 14);
    EXPECT_EQ(events.starts, 0);  // made, not started

    // A refused event takes no slot.
    object->stopSounds(3);
    events.refuse = true;
    EXPECT_EQ(object->createSound("none", false, false), -1);
    EXPECT_EQ(slotBits(3), 0u);
}

TEST_F(WorldObjectSoundTest, StartStopAndRanges)
{
    const int a = object->createSound("a", false, true);
    const int b = object->createSound("b", false, false);
    object->startSounds(b);
    EXPECT_TRUE(object->isSoundPlaying(b));
    EXPECT_FALSE(object->isSoundPlaying(a));
    EXPECT_TRUE(object->isSoundPlaying(-1));
    object->startSounds(-1);
    EXPECT_EQ(events.starts, 2);  // the playing one is not started again

    object->setSoundParameter(a, "speed", 2.5f);
    EXPECT_EQ(events.events[0].parameter, 2.5f);

    // Slot 14 and range 14 change nothing.
    const uint32_t word = object->getSoundSlotWord();
    for (int bad : {14, -2}) {
        object->stopSounds(bad);
        object->setSoundPersistent(bad, true);
        object->startSounds(bad);
        object->setSoundParameter(bad, "speed", 9.0f);
        EXPECT_FALSE(object->isSoundPlaying(bad));
        EXPECT_EQ(object->getSoundHandle(bad).instance, nullptr);
        EXPECT_EQ(object->setSoundSlot(a, bad), a);
    }
    EXPECT_EQ(object->getSoundSlotWord(), word);
    EXPECT_EQ(events.events[0].parameter, 2.5f);

    object->setSoundPersistent(-1, true);
    EXPECT_EQ(slotBits(a), 3u);
    EXPECT_EQ(slotBits(b), 3u);
    EXPECT_EQ(slotBits(5), 0u);  // a free slot gets no bit
    object->setSoundPersistent(a, false);
    EXPECT_EQ(slotBits(a), 1u);

    object->stopSounds(-1);
    EXPECT_TRUE(events.events[0].stopped);
    EXPECT_TRUE(events.events[1].stopped);
    EXPECT_EQ(object->getSoundSlotWord() & 0x0fffffffu, 0u);
}

TEST_F(WorldObjectSoundTest, APersistentSoundPlaysOnAfterItsObjectIsFreed)
{
    const int kept = object->createSound("music", true, true);
    const int dropped = object->createSound("hum", false, true);
    object->startSounds(-1);
    gTypedObjectPool.free(object);
    const FakeEvents::Event& music = events.events[0];
    EXPECT_TRUE(music.playing);
    EXPECT_FALSE(music.stopped);
    EXPECT_EQ(music.follows, nullptr);
    EXPECT_TRUE(events.events[1].stopped);

    // Its key names it no longer: the next object in this memory would not find it.
    EXPECT_EQ(events.findByOwner(key(kept)).instance, nullptr);
    EXPECT_EQ(events.findByOwner(key(dropped)).instance, nullptr);
    object = nullptr;
}

TEST_F(WorldObjectSoundTest, SetSoundSlotMovesOrSwaps)
{
    const int first = object->createSound("first", true, false);    // 13, persistent
    const int second = object->createSound("second", false, false); // 12
    // Onto a live event: keys and bits swap.
    EXPECT_EQ(object->setSoundSlot(first, second), second);
    EXPECT_EQ(events.events[0].owner, key(second));
    EXPECT_EQ(events.events[1].owner, key(first));
    EXPECT_EQ(slotBits(second), 3u);
    EXPECT_EQ(slotBits(first), 1u);

    // Onto a free slot: a plain move.
    EXPECT_EQ(object->setSoundSlot(second, 2), 2);
    EXPECT_EQ(events.events[0].owner, key(2));
    EXPECT_EQ(slotBits(2), 3u);
    EXPECT_EQ(slotBits(second), 0u);

    // Onto an ended event: it just loses its bits.
    events.events[1].alive = false;
    const int third = object->createSound("third", false, false);
    ASSERT_EQ(third, 12);
    events.events[1].alive = true;  // slot 13's event: alive again for the move below
    events.events[2].alive = false; // slot 12's ended
    EXPECT_EQ(object->setSoundSlot(first, third), third);
    EXPECT_EQ(events.events[1].owner, key(third));
    EXPECT_EQ(slotBits(first), 0u);
    EXPECT_EQ(slotBits(third), 1u);

    // Refused: the same slot, a free or ended source.
    EXPECT_EQ(object->setSoundSlot(third, third), third);
    EXPECT_EQ(object->setSoundSlot(5, 6), 5);
    events.events[1].alive = false;
    EXPECT_EQ(object->setSoundSlot(third, 4), third);
}

} // namespace

} // namespace worldtest
