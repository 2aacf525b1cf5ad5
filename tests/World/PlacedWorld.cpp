/*
 * Plays levels made from templates and supplies bodies, triggers and colliders that tests can move
 * and inspect. Class info ties each script class to a native class by its registered name, the
 * caller adds templates, and play() then mounts, enters and starts the level. The recording
 * classes store incoming messages without passing them to their base class, and tests read the
 * lists afterwards.
 */
#include "PlacedWorld.h"

#include "World/WCollisionInfo.h"
#include "World/WorldNameTable.h"

namespace worldtest {

TypedObjectClass PlacedBody::sClass(int32_t(sizeof(PlacedBody)), &constructTypedObject<PlacedBody>, "TestPlacedBody",
                                  "WorldObject");
TypedObjectClass RecordingTrigger::sClass(int32_t(sizeof(RecordingTrigger)),
                                          &constructTypedObject<RecordingTrigger>, "TestRecordingTrigger",
                                          "WTrigger");
TypedObjectClass ShapedCollider::sClass(int32_t(sizeof(ShapedCollider)), &constructTypedObject<ShapedCollider>,
                                        "TestShapedCollider", "WCollider");

// The sphere is centred on the body's own origin with a radius of 0.25. The info is given the
// address of transform_ and is attached before the body joins the world.
void PlacedBody::init(const PropertySet* templateSet)
{
    initFromTemplate(templateSet);
    auto* info = new WCollisionInfo(&transform_);
    info->setSphere(Sphere{0.0f, 0.0f, 0.0f, 0.25f}, true);
    setCollisionInfo(info);
    if (gWorld)
        gWorld->addObject(this);
}

// Starts from the identity, so any earlier rotation is lost.
void PlacedBody::place(const Point3& position)
{
    XForm3 t;
    t.setIdentity();
    t.row[3] = position;
    setTransform(t);
}

// The record is stored before the hook runs, so the hook already finds the current message in the
// list.
int RecordingTrigger::onMessage(WorldMessageData* message)
{
    records.push_back({message->id, message->object, message->sender == this});
    if (hook)
        hook(*message);
    return 0;
}

std::vector<int32_t> RecordingTrigger::ids() const
{
    std::vector<int32_t> out;
    for (const Record& record : records)
        out.push_back(record.id);
    return out;
}

std::vector<int32_t> RecordingTrigger::ownIds() const
{
    std::vector<int32_t> out;
    for (const Record& record : records)
        if (record.fromSelf)
            out.push_back(record.id);
    return out;
}

// The sphere's radius of 1 is passed in x, after the base's init has run.
void ShapedCollider::init(const PropertySet* templateSet)
{
    WCollider::init(templateSet);
    setPrimitive(kSphere, Point3(1.0f, 0.0f, 0.0f));
}

int ShapedCollider::onMessage(WorldMessageData* message)
{
    messages.push_back(message->id);
    return 0;
}

void PlacedWorld::SetUp()
{
    LevelWorld::SetUp();
}

void PlacedWorld::placedInfo(Writer::Set& classInfo)
{
    levelInfo(classInfo);
    classInfo.addClassInfo("TestTrigger", {"level"}, "TestRecordingTrigger");
    classInfo.addClassInfo("OddTrigger", {"level"}, "WTrigger");
    classInfo.addClassInfo("FlatTrigger", {"level"}, "WTrigger");
    // Three script classes share one native class, so only their script side tells them apart.
    for (const char* body : {"Hero", "SubHero", "Crate"})
        classInfo.addClassInfo(body, {"level"}, "TestPlacedBody");
    classInfo.addClassInfo("TestCollider", {"level"}, "TestShapedCollider");
    classInfo.addClassInfo("FogValue", {"level"}, "WValueFieldNode");
    classInfo.addClassInfo("BloomValue", {"level"}, "WValueFieldNode");
    classInfo.addClassInfo("Spark", {"level"}, "WorldEffect");
    classInfo.addClassInfo("Bolt", {"level"}, "Projectile");
}

// A failed entry returns from this helper only; the calling test goes on with a level that isn't
// playing.
void PlacedWorld::play(const std::function<void(Writer::Set& templates)>& fill)
{
    addBook(kLevelId, levelBook([&](Writer::Set& t, Writer::Set& i) {
        placedInfo(i);
        fill(t);
    }));
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
}

NamedObject* PlacedWorld::named(const char* name) const
{
    return gWorldNameTable.find(name);
}

// Reads names through the recorded pointers, so the objects must still be alive. An entry with no
// object or no name becomes "?", which keeps the number of entries right: (3, crate), (5, crate),
// (3, null) gives "crate", "?".
std::vector<std::string> PlacedWorld::entered(const RecordingTrigger& trigger)
{
    std::vector<std::string> names;
    for (const RecordingTrigger::Record& record : trigger.records)
        if (record.id == 3) {
            const char* name = record.object ? record.object->getName() : nullptr;
            names.emplace_back(name ? name : "?");
        }
    return names;
}

// Compares addresses along the list; a null object gives false.
bool PlacedWorld::onActiveList(const WorldObject* object) const
{
    for (const WorldObject* o = world.activeList().first; o; o = o->getNextActive())
        if (o == object)
            return true;
    return false;
}

} // namespace worldtest
