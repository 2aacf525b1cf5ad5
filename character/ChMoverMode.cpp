#include "character/ChMoverMode.h"

#include "Framework/Quat.h"
#include "character/ChMover.h"

#include <cmath>

ChTypeRecord ChMoverMode::sType("ChMoverMode", "ChTypedObj", &constructChTyped<ChMoverMode>, sizeof(ChMoverMode));

namespace {

// The upright frame facing along the horizontal part of x's normal: Y = the unit
// (-x.y, x.x, 0), X = (Y.y, -Y.x, 0), Z = (0, 0, 1). The position is not written.
void setUprightFromX(const Point3& x, XForm3& out)
{
    Point3 y(-x.y, x.x, 0.0f);
    y.normalize();
    out.row[0].set(y.y, -y.x, 0.0f);
    out.row[1].set(y.x, y.y, 0.0f);
    out.row[2].set(0.0f, 0.0f, 1.0f);
}

} // namespace

void ChMoverMode::move(XForm3& step, const XForm3& rootMotion)
{
    const Point3& z = step.row[2];
    if (z.x != 0.0f || z.y != 0.0f || z.z != 1.0f) {
        XForm3 upright;
        setUprightFromX(step.row[0], upright);
        if (std::fabs(z.x) + std::fabs(z.y) + std::fabs(z.z - 1.0f) <= 0.001f) {
            step.row[0] = upright.row[0];
            step.row[1] = upright.row[1];
            step.row[2] = upright.row[2];
        } else {
            Quat tilted, target;
            tilted.setFromXForm3(step);
            target.setFromXForm3(upright);
            if (tilted.dot(target) < 0.0f)
                target.negate();
            QuatSlerp slerp;
            slerp.setFast(tilted, target);
            slerp.evaluate(1.0f - uprightKeep_).toXForm3(step);
        }
    }
    if (!rootMotion.isIdentityTransform())
        mulXForm3(rootMotion, step, step);
}

void ChMoverMode::attach(ChMover* mover)
{
    mover_ = mover;
    character_ = mover ? mover->getCharacter() : nullptr;
}
