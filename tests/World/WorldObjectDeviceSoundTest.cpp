// A world object's sound slots on the sound device with its loopback output: every slot
// live, a finished event's slot reused, a persistent sound heard after its object is
// freed, and the slots through the "WorldObject" script type.
#include "World/TypedObjectPool.h"
#include "World/WorldObject.h"
#include "World/WorldObjectInterface.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PString.h"
#include "parser/PVMContext.h"
#include "tests/Framework/SoundDeviceSupport.h"

namespace {

// A concrete world object with nothing of its own beyond its class record, so the sounds under
// test are driven by the WorldObject base alone.
class Sounder : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass Sounder::sClass(int32_t(sizeof(Sounder)), &constructTypedObject<Sounder>, "TestSounder",
                                 "WorldObject");

class WorldObjectDeviceSound : public soundtest::SoundDeviceTest {
protected:
    void SetUp() override
    {
        soundtest::SoundDeviceTest::SetUp();
        ASSERT_TRUE(gTypedObjectPool.init(nullptr));
        // The cast holds because this class record constructs a Sounder.
        object = static_cast<Sounder*>(gTypedObjectPool.allocate(&Sounder::sClass));
        ASSERT_NE(object, nullptr);
    }
    void TearDown() override
    {
        // Reverse of SetUp: the pool goes down while the sound device its objects use is still up.
        gTypedObjectPool.shutdown();
        soundtest::SoundDeviceTest::TearDown();
    }
    Sounder* object = nullptr;
};

TEST_F(WorldObjectDeviceSound, AllSlotsLiveThenAnEndedEventsSlotIsReused)
{
    // Slots are handed out from the top, 13 down to 0, so the fifth call gets slot 9 and is the
    // one given the sound that ends.
    for (int slot = 13; slot >= 0; --slot)
        ASSERT_EQ(object->createSound(slot == 9 ? "short" : "loop", false, true), slot);
    EXPECT_EQ(object->createSound("loop", false, true), -1);
    object->startSounds(9);
    EXPECT_TRUE(object->isSoundPlaying(9));
    frame(0.3);  // "short" ends and is released
    EXPECT_FALSE(object->isSoundPlaying(9));
    // Slot 9 is the only free one, so the new sound must land there.
    EXPECT_EQ(object->createSound("tone", false, true), 9);
    EXPECT_EQ(object->getLastSoundSlot(), 9);
    EXPECT_TRUE(object->getSoundHandle(9).instance != nullptr);
    // -1 addresses every slot. The check masks out the top four bits of the word and wants the low
    // 28 to be zero.
    object->stopSounds(-1);
    EXPECT_EQ(object->getSoundSlotWord() & 0x0fffffffu, 0u);
}

TEST_F(WorldObjectDeviceSound, APersistentSoundPlaysOnAfterItsObjectIsFreed)
{
    const int slot = object->createSound("loop", true, true);
    ASSERT_GE(slot, 0);
    object->startSounds(slot);
    frame(0.05);
    // The device knows a slot's event by the object's address plus the slot number. The key is
    // worked out before the free and is only compared afterwards, never dereferenced.
    const uintptr_t key = reinterpret_cast<uintptr_t>(object) + uintptr_t(slot);
    const SoundEventHandle handle = gSoundDevice.findEventByOwner(reinterpret_cast<void*>(key));
    ASSERT_TRUE(handle.isValid());
    gTypedObjectPool.free(object);
    frame(0.05);
    EXPECT_TRUE(handle.isValid());
    EXPECT_TRUE(gSoundDevice.isEventPlaying(handle));
    // The event outlives the object, so it must hold no pointer to a position there.
    EXPECT_EQ(handle.instance->position, nullptr);
    EXPECT_GT(measure().mono(), 0.1);
    // The owner key is dropped too, so a later object at the same address would not find this
    // event as its own.
    EXPECT_EQ(gSoundDevice.findEventByOwner(reinterpret_cast<void*>(key)).instance, nullptr);
}

TEST_F(WorldObjectDeviceSound, ScriptsCreateStopAndAskTheSlots)
{
    using W = WorldObjectInterface;
    W value;
    value.setObject(object);
    PVMContext context;
    const auto call = [&](int index, PVariable* result, PVariable* a = nullptr, PVariable* b = nullptr,
                          PVariable* c = nullptr) {
        PVariable* const list[] = {a, b, c};
        // Arguments are counted up to the first null, so they must be passed without gaps.
        const int count = a ? (b ? (c ? 3 : 2) : 1) : 0;
        EXPECT_TRUE(pvCallMethod(&value, index, context, result, count, list));
    };
    PString loop("loop");
    PInt no(0), yes(1), all(-1), slot(-9);
    call(W::kCreateSound, &slot, &loop, &no, &yes);
    EXPECT_EQ(slot.value, 13);
    call(W::kStartSound, nullptr, &slot);
    PInt playing(-1);
    call(W::kIsSoundPlaying, &playing, &slot);
    EXPECT_EQ(playing.value, 1);
    call(W::kStopSound, nullptr, &all);
    EXPECT_EQ(object->getSoundSlotWord() & 0x0fffffffu, 0u) << "every slot freed";
    PInt last(-9);
    call(W::kGetLastSoundSlot, &last);
    EXPECT_EQ(last.value, 13) << "the last slot is kept";
    PInt fourteen(14);
    // Slot numbers end at 13. "playing" still holds 1 from the earlier call, so the 0 below shows
    // that the call wrote its result.
    call(W::kStartSound, nullptr, &fourteen);
    call(W::kIsSoundPlaying, &playing, &fourteen);
    EXPECT_EQ(playing.value, 0) << "slot 14 is none";
    EXPECT_FALSE(context.hasStack());
}

} // namespace
