// World effects and projectiles named by a level's templates: an effect joins the world
// and, without a definition, frees itself on its first step; a projectile template is
// only kept (projectiles come from launches), also as a sub-template of another object.
#include "PlacedWorld.h"

#include "World/Projectile.h"
#include "World/WorldEffect.h"

namespace worldtest {
namespace {

using Set = LevelWorld::Writer::Set;
using WorldEffectLevelTest = PlacedWorld;

TEST_F(WorldEffectLevelTest, EffectsJoinTheWorldProjectilesDoNot)
{
    play([](Set& t) {
        t.addTemplate("Spark", "Glow");
        t.addTemplate("Bolt", "Arrow");
        t.addTemplate("Crate", "Box").addTemplate("~Bolt", "Quiver");
    });
    const std::vector<WorldEffect*> effects = objectsOf<WorldEffect>();
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_TRUE(effects[0]->hasFlags(WOF_ACTIVE));
    EXPECT_TRUE(objectsOf<Projectile>().empty());
    for (const WorldObject* o = world.activeList().first; o; o = o->getNextActive())
        EXPECT_EQ(dynamic_cast<const Projectile*>(o), nullptr);

    package.step(world.getStepTime());
    EXPECT_TRUE(objectsOf<WorldEffect>().empty()) << "no definition: freed on its first step";
    package.step(world.getStepTime());
    EXPECT_TRUE(objectsOf<Projectile>().empty());
}

} // namespace
} // namespace worldtest
