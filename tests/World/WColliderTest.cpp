// Colliders placed by levels entered from real files: the object they stand for, their
// message and their single step.
#include "PlacedWorld.h"

#include "World/TypedObjectPool.h"
#include "World/WCollisionInfo.h"
#include "tests/support/LevelWriter.h"

#include <vector>

namespace worldtest {
namespace {

using Set = LevelWorld::Writer::Set;
using WColliderTest = PlacedWorld;

TEST_F(WColliderTest, StandsForItsCollisionObjectAndRestsAfterOneStep)
{
    // Door is listed after the two colliders, so Wall's reference to it must resolve even though
    // its target comes later. Fence names an object that does not exist and still gets its
    // collision info, with no associated object.
    play([](Set& t) {
        testsupport::tagProperties(t.addTemplate("TestCollider", "Wall").addString("collisionObject", "Door"));
        testsupport::tagProperties(t.addTemplate("TestCollider", "Fence").addString("collisionObject", "Nobody"));
        t.addTemplate("Hero", "Door");
    });
    auto* wall = namedAs<ShapedCollider>("Wall");
    auto* fence = namedAs<ShapedCollider>("Fence");
    ASSERT_NE(wall, nullptr);
    ASSERT_NE(fence, nullptr);
    ASSERT_NE(wall->getCollisionInfo(), nullptr);
    EXPECT_EQ(wall->getCollisionInfo()->getAssociatedObject(), named("Door"));
    EXPECT_EQ(fence->getCollisionInfo()->getAssociatedObject(), nullptr) << "a name of no object";
    EXPECT_EQ(wall->messages, (std::vector<int32_t>{1}));
    EXPECT_TRUE(wall->hasFlags(WOF_SOLID));

    // The collider starts out active and one step clears the flag, so checking both sides shows
    // that it was the step that put it to rest.
    EXPECT_TRUE(wall->hasFlags(WOF_ACTIVE));
    package.step(world.getStepTime());
    EXPECT_FALSE(wall->hasFlags(WOF_ACTIVE));

    // The shape holds the object by reference.
    auto* door = dynamic_cast<WorldObject*>(named("Door"));
    // The door leaves the world before its memory goes back to the pool. The shape's reference
    // must then read null instead of pointing at freed storage.
    world.removeObject(door);
    gTypedObjectPool.free(door);
    EXPECT_EQ(wall->getCollisionInfo()->getAssociatedObject(), nullptr);
}

} // namespace
} // namespace worldtest
