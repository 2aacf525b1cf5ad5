// The named transform: identity at creation, the whole transform stored, its position,
// facing row and yaw, pitch and roll read back.
#include "World/WTransform.h"

#include "WorldTestSupport.h"

#include <gtest/gtest.h>

namespace worldtest {
namespace {

class WTransformTest : public PoolTest {};

TEST_F(WTransformTest, IdentityAtCreationThenTheStoredTransformIsRead)
{
    auto* transform = allocate<WTransform>();
    ASSERT_NE(transform, nullptr);
    transform->init(nullptr);
    EXPECT_TRUE(transform->getXForm().isIdentityTransform());
    EXPECT_TRUE(transform->text().empty());

    XForm3 m;
    m.setYawPitchRoll(0.2f, 0.1f, 0.3f);
    m.row[3].set(4.0f, 5.0f, 6.0f);
    transform->setXForm(m);
    EXPECT_EQ(transform->getPosition().y, 5.0f);
    EXPECT_EQ(transform->getFacingVector().x, m.row[1].x);
    EXPECT_EQ(transform->getFacingVector().z, m.row[1].z);
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    transform->getYawPitchRoll(yaw, pitch, roll);
    EXPECT_NEAR(yaw, 0.2f, 1e-5f);
    EXPECT_NEAR(pitch, 0.1f, 1e-5f);
    EXPECT_NEAR(roll, 0.3f, 1e-5f);
    EXPECT_EQ(gTypedObjectPool.findClass("WTransform")->baseClass, &NamedObject::sClass);
}

} // namespace
} // namespace worldtest
