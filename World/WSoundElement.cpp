/*
 * Turns world messages into sound actions through rows read from the template. onMessage picks the
 * matching rows, and runRow acts at once or schedules a delayed action that comes back through
 * fireDelayedAction. Both ways meet in performAction, which finds the element to act on, and act,
 * which chooses the operation. handle_ stands for the latest event made; pending_ lists the
 * actions still waiting, each pointing back to its element.
 */
#include "World/WSoundElement.h"

#include "Framework/PropertyBook.h"
#include "World/TypedObjectPool.h"
#include "World/WorldMessageData.h"
#include "World/WorldNameTable.h"
#include "World/WorldObject.h"
#include "World/WorldScript.h"

TypedObjectClass WSoundElement::sClass(static_cast<int32_t>(sizeof(WSoundElement)),
                                       &constructTypedObject<WSoundElement>, "WSoundElement", "NamedObject");
TypedObjectClass WSoundElementDelayedAction::sClass(static_cast<int32_t>(sizeof(WSoundElementDelayedAction)),
                                                    &constructTypedObject<WSoundElementDelayedAction>,
                                                    "WSoundElementDelayedAction", "TypedObject");

namespace {

// Sixty units make a second: an nDelay of 90 waits 1.5 seconds.
constexpr float kDelayUnit = 1.0f / 60.0f;

int32_t intKey(const PropertySet& row, const char* key)
{
    // A missing key reads as 0, so a row without "nAction" plays and one without "nDelay" acts at
    // once.
    return PropertySet::intOf(row.findPropertyLinear(key), 0);
}

const char* textKey(const PropertySet& row, const char* key)
{
    return PropertySet::stringOf(row.findPropertyLinear(key), nullptr);
}

} // namespace

WSoundElement::~WSoundElement()
{
    // play may have given the event the address of a world object's position, which must not be
    // followed once this element can no longer withdraw it.
    if (handle_.isValid())
        handle_.instance->set3DAttributePointers(nullptr, nullptr, nullptr);
    // The list is moved to a local first, so the loop does not walk the member while the actions
    // are freed.
    PtrArray pending(std::move(pending_));
    for (int i = 0; i < pending.count; ++i)
        gTypedObjectPool.free(pending.at<WSoundElementDelayedAction>(i));
}

void WSoundElement::init(const PropertySet* templateSet)
{
    initFromTemplate(templateSet);
    const PropertySet* own = getTemplate();
    if (!own)
        return;
    const PropertyEntry* animation = own->findPropertyLinear("aAnimSounds");
    const PropertyEntry* message = own->findPropertyLinear("aMessageSounds");
    readRows(animation ? animation->getSet() : nullptr, true, animationRows_);
    readRows(message ? message->getSet() : nullptr, false, messageRows_);
}

void WSoundElement::readRows(const PropertySet* table, bool animation, std::vector<WSoundRow>& rows)
{
    if (!table)
        return;
    // An upper bound, since entries that are not sets are skipped.
    rows.reserve(rows.size() + static_cast<size_t>(table->getNumEntries()));
    for (int i = 0; i < table->getNumEntries(); ++i) {
        const PropertySet* entry = table->getEntry(i)->getSet();
        if (!entry)
            continue;  // only a set is a row
        WSoundRow row;
        // The key that is not read keeps its default. That does no harm, as the two kinds of row
        // sit in separate lists and each list is matched by its own key only.
        if (animation)
            row.animation = textKey(*entry, "sAnim");
        else
            row.message = intKey(*entry, "iMessage");
        row.action = intKey(*entry, "nAction");
        row.sound = textKey(*entry, "sSound");
        row.target = textKey(*entry, "sBlob");
        row.delay = intKey(*entry, "nDelay");
        rows.push_back(row);
    }
}

int WSoundElement::onMessage(WorldMessageData* message)
{
    if (!message)
        return 0;
    if (message->id == kAnimationMessage && !message->text.empty()) {
        const char* name = message->text.c_str();
        for (const WSoundRow& row : animationRows_)
            if (row.animation && compareNoCase(row.animation, name) == 0)
                runRow(row);
    }
    // Message 2 comes through here too, so a message row with id 2 runs in addition to the
    // animation rows. Each matching row runs, not just the first.
    for (const WSoundRow& row : messageRows_)
        if (row.message == message->id)
            runRow(row);
    return 0;
}

void WSoundElement::runRow(const WSoundRow& row)
{
    if (row.delay > 0)
        schedule(row);
    else
        performAction(row.sound, row.action, row.target);
}

// Without the pool's room or the world script nothing is scheduled: an action left
// pending would never fire.
void WSoundElement::schedule(const WSoundRow& row)
{
    if (!gWorldScript)
        return;
    auto* action =
        static_cast<WSoundElementDelayedAction*>(gTypedObjectPool.allocate(&WSoundElementDelayedAction::sClass));
    if (!action)
        return;
    action->element = this;
    // The row is copied, but its texts are still pointers into the template's book.
    action->row = row;
    // Listed before the timer is installed, so the destructor can free the action if the element
    // goes first.
    pushPointer(pending_, action);
    gWorldScript->installNativeTimer(&fireDelayedAction, action, static_cast<float>(row.delay) * kDelayUnit, 0.0f,
                                     true);
}

void WSoundElement::fireDelayedAction(TypedObject* object)
{
    auto* action = dynamic_cast<WSoundElementDelayedAction*>(object);
    if (!action)
        return;
    // An action that still exists has a live element, because the element's destructor frees those
    // pending.
    WSoundElement* element = action->element;
    // This calls performAction and not runRow: the row still has its delay above 0 and would be
    // scheduled again.
    element->performAction(action->row.sound, action->row.action, action->row.target);
    // Taken off the list before it is freed, so pending_ keeps no pointer to a freed action.
    element->pending_.remove(action);
    gTypedObjectPool.free(action);
}

bool WSoundElement::performAction(const char* sound, int32_t action, const char* target)
{
    WSoundElement* element = this;
    if (target && target[0]) {
        // The target is looked up when the action runs, not when the row is read, so a delayed row
        // finds whichever element has the name by then. The kind test makes the static cast below
        // valid.
        NamedObject* named = gWorldNameTable.find(target);
        if (!named || !named->isKindOf(&sClass))
            return false;
        element = static_cast<WSoundElement*>(named);
    }
    element->act(sound, action);
    return true;
}

void WSoundElement::act(const char* sound, int32_t action)
{
    // With kOnce and one play counted, play, queue and both music actions do nothing more;
    // stopping and resetting still work.
    const bool spent = (flags_ & kOnce) && playCount_ > 0;
    switch (action) {
    case kPlay:
    case kQueue:
        if (!spent)
            play(sound, action == kQueue);
        break;
    case kStop:
        if (handle_.isValid())
            stopSound();
        break;
    case kMusic:
    case kMusicPausingPrevious:
        // A music change counts as a play only when the device accepts it.
        if (!spent && gSoundDevice.setMusic(sound, action == kMusicPausingPrevious, fade()))
            ++playCount_;
        break;
    case kResetMusic:
        gSoundDevice.resetMusic();
        break;
    case kStopMusic:
        gSoundDevice.stopMusic(fade());
        break;
    default:
        break;
    }
}

void WSoundElement::play(const char* sound, bool queued)
{
    if (handle_.isValid() && gSoundDevice.isEventPlaying(handle_)) {
        if (flags_ & kNoRestart)
            return;
        stopSound();
    }
    // An element with no world object above it plays nothing, even when it would use its own
    // position.
    WorldObject* source = positionSource();
    if (!source)
        return;
    // An event replaced without being stopped (queued, not started) follows nothing more.
    if (handle_.isValid())
        handle_.instance->set3DAttributePointers(nullptr, nullptr, nullptr);
    const Point3* position = &source->getPosition();
    // The own position wins over following, and the flag is dropped for good: 0x3 becomes 0x1
    // until the flags are set again.
    if (flags_ & kOwnPosition) {
        position = &ownPosition_;
        flags_ &= ~kFollow;
    }
    createSound(sound, position, source);
    // Returning before the count lets a kOnce element try again after an event that could not be
    // made.
    if (!handle_.isValid())
        return;
    // The event gets an address, not a copy, so it has to be withdrawn before the object goes.
    if (flags_ & kFollow)
        handle_.instance->set3DAttributePointers(&source->getPosition(), nullptr, nullptr);
    auxSoundHook();
    playSound(queued);
    ++playCount_;
}

WorldObject* WSoundElement::positionSource() const
{
    // Climbs from parent to parent until a world object turns up; an owner that is not a
    // TScriptedObject, or has no parent, ends the search with null.
    TypedObject* owner = getParent().get();
    while (owner) {
        if (auto* object = dynamic_cast<WorldObject*>(owner))
            return object;
        auto* scripted = dynamic_cast<TScriptedObject*>(owner);
        owner = scripted ? scripted->getParent().get() : nullptr;
    }
    return nullptr;
}

void WSoundElement::createSound(const char* eventName, const Point3* position, WorldObject*)
{
    handle_ = gSoundDevice.createEvent(eventName, position, nullptr, nullptr);
    if (!handle_.isValid())
        handle_ = SoundEventHandle{};
}

void WSoundElement::playSound(bool queued)
{
    if (queued)
        gSoundDevice.queueEvent(handle_, fade());
    else
        gSoundDevice.startEvent(handle_, true, fade());
}

void WSoundElement::stopSound()
{
    if (handle_.isValid())
        handle_.instance->set3DAttributePointers(nullptr, nullptr, nullptr);
    gSoundDevice.stopEvent(handle_, fade());
}

float WSoundElement::fade() const
{
    // With kOwnFade a fade time of 0 is passed on as 0, not as -1.
    return (flags_ & kOwnFade) ? fadeTime_ : -1.0f;
}
