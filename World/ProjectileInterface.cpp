/*
 * Lets scripts launch and query projectiles. A method table gives the parser each call's name,
 * result type and argument types, and a parallel table holds the functions that run. callMethod
 * offers an index to those functions and passes what they do not take to the base class. Launching
 * reads its arguments before it takes a projectile from the pool, while the other methods go
 * through a wrapper that skips them when no projectile is bound.
 */
#include "World/ProjectileInterface.h"

#include "Framework/ResourceManager.h"
#include "World/Projectile.h"
#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"
#include "graphics/EffectDef.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"
#include "parser/PropertyBookInterface.h"

#include <cmath>
#include <iterator>

namespace {

using namespace PMethodTable;
using B = ProjectileInterface;

constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* kFloatType = &gTypePFloat;
constexpr ParserType* kIntType = &gTypePInt;
constexpr ParserType* kObjectType = &gTypeWorldObjectInterface;
// Argument lists end with gTypeInvalid, so this one describes two ints.
constexpr ParserType* const kIntInt[] = {&gTypePInt, &gTypePInt, &gTypeInvalid};
// Position, direction, radius, speed, gravity, lifetime, damage, two effects, owner,
// target, spread, lob, an unread int, damage type, turn rate, any-of and excluded masks.
constexpr ParserType* const kLaunch[] = {&gTypePPoint3, &gTypePPoint3, kFloatType, kFloatType, kFloatType,
                                         kFloatType,    kFloatType,    kIntType,   kIntType,   kObjectType,
                                         kObjectType,   kIntType,      kIntType,   kIntType,   kIntType,
                                         kFloatType,    kIntType,      kIntType,   &gTypeInvalid};
// One entry for each of the eighteen types in kLaunch, closed by a 0; the two arrays must keep the
// same length.
constexpr uint8_t kEighteen[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};

constexpr PMethodEntry kMethods[] = {
    {"createAndLaunch", method(B::kCreateAndLaunch, kNone, kLaunch, kEighteen)},
    {"setCollisionFlags", method(B::kSetCollisionFlags, kNone, kIntInt, kTwo)},
    {"getVelocity", method(B::kGetVelocity, &gTypePPoint3)},
    {"getRadius", method(B::kGetRadius, kFloatType)},
    {"getPropset", method(B::kGetPropset, &gTypePropertySetInterface)},
};
// Row n must describe method kCreateAndLaunch + n, and kBodies follows the same order:
// setCollisionFlags is row 1 in both.
static_assert(pvRowsRunInOrder(kMethods, B::kCreateAndLaunch) && std::size(kMethods) == B::kMethodEnd - B::kCreateAndLaunch);

// Taking the body as a template argument makes each instance a plain function that fits in
// kBodies. On an unbound value the body is skipped and no result is written.
template <void (*Body)(Projectile&, const PVMCallBlock&)>
void onBound(B& self, const PVMCallBlock& call)
{
    if (Projectile* bound = self.getProjectile())
        Body(*bound, call);
}

// The effect definition of the id's resource into `held`; left empty for anything else.
void loadEffect(int32_t id, ResourceRef& held)
{
    // A load can succeed with a resource of another kind, so the type is tested as well and a
    // wrong one is let go.
    if (gResourceManager.getResource(static_cast<ResourceId>(id), held) && !asEffectDef(held))
        held.release();
}

// Owner and target are not kept here: createAndLaunch reads them straight from the call.
struct LaunchArguments {
    Point3 position, direction;
    float numbers[5];  // radius, maximum speed, gravity factor, lifetime, damage
    int32_t flight, impact;
    int32_t spread, lob, damageType;
    float turnRate;
    int32_t anyOf, excluded;
};

// On false `out` may be partly filled, so the caller must not use it.
bool readLaunch(const PVMCallBlock& call, LaunchArguments& out)
{
    // The slots match the reads from ints[0] to ints[6] below: slot 4 is argument 14, the damage
    // type. Argument 13 is skipped, so its value cannot reject a call.
    const int32_t* ints[] = {call.argInt(7),  call.argInt(8),  call.argInt(11), call.argInt(12),
                             call.argInt(14), call.argInt(16), call.argInt(17)};
    const float* turnRate = call.argFloat(15);
    const auto* position = call.argAs<PPoint3>(0);
    const auto* direction = call.argAs<PPoint3>(1);
    for (const int32_t* value : ints) {
        if (!value)
            return false;
    }
    // Arguments 2 to 6 land in numbers[0] to numbers[4], so argument 5, the lifetime, becomes
    // numbers[3].
    if (!turnRate || !position || !direction || !finiteFloatArgs(call, 2, 5, out.numbers))
        return false;
    out.position = position->get();
    out.direction = direction->get();
    if (!std::isfinite(out.position.x) || !std::isfinite(out.position.y) || !std::isfinite(out.position.z) ||
        !std::isfinite(out.direction.x) || !std::isfinite(out.direction.y) || !std::isfinite(out.direction.z))
        return false;
    out.flight = *ints[0];
    out.impact = *ints[1];
    out.spread = *ints[2];
    out.lob = *ints[3];
    out.damageType = *ints[4];
    out.anyOf = *ints[5];
    out.excluded = *ints[6];
    out.turnRate = *turnRate;
    return true;
}

// Runs on unbound values too.
void createAndLaunch(B& self, const PVMCallBlock& call)
{
    LaunchArguments a;
    if (!readLaunch(call, a))
        return;
    // Binding waits until the arguments have been read, so a rejected call keeps the earlier
    // object bound and takes nothing from the pool.
    self.setObject(gTypedObjectPool.allocate(&Projectile::sClass));
    Projectile* projectile = self.getProjectile();
    if (!projectile)
        return;
    // Only the heading counts, not the length: (0, 3, 4) is launched as (0, 0.6, 0.8).
    a.direction.normalize();
    ProjectileParams params;
    // Any nonzero int sets its flag: spread -1 with lob 0 gives kSpread alone.
    params.launchFlags = (a.spread ? ProjectileParams::kSpread : 0u) | (a.lob ? ProjectileParams::kLob : 0u);
    params.sweepRadius = a.numbers[0];
    params.maximumSpeed = a.numbers[1];
    params.gravityFactor = a.numbers[2];
    params.lifetime = a.numbers[3];
    params.damageAmount = a.numbers[4];
    params.acceleration = 0.0f;
    params.damageType = a.damageType;
    // The cast keeps the bits, so a script passes -1 for a mask of all ones.
    params.anyOfMask = static_cast<uint32_t>(a.anyOf);
    params.excludedMask = static_cast<uint32_t>(a.excluded);
    ResourceRef flight, impact;
    loadEffect(a.flight, flight);
    loadEffect(a.impact, impact);
    // The launch comes before addObject, so the projectile enters the world with its launch state
    // set. Without a world it is still launched and bound, but not added.
    projectile->launch(a.position, a.direction, params, flight, impact, referencedWorldObject(call.arg(9)),
                       referencedWorldObject(call.arg(10)), a.turnRate);
    if (gWorld)
        gWorld->addObject(projectile);
}

// The first argument is the mask that starts as all bits, the second the one that starts
// as 0.
void setCollisionFlags(Projectile& projectile, const PVMCallBlock& call)
{
    const int32_t* startsAllBits = call.argInt(0);
    const int32_t* startsZero = call.argInt(1);
    // The masks change places here: script arguments (5, 2) arrive as setCollisionMasks(2, 5). If
    // either is missing, both masks stay as they were.
    if (startsAllBits && startsZero)
        projectile.setCollisionMasks(static_cast<uint32_t>(*startsZero), static_cast<uint32_t>(*startsAllBits));
}

void getVelocity(Projectile& projectile, const PVMCallBlock& call)
{
    if (auto* result = call.resultAs<PPoint3>())
        result->set(projectile.getVelocity());
}

// Reads sweepRadius, the parameter that createAndLaunch fills from its third argument.
void getRadius(Projectile& projectile, const PVMCallBlock& call)
{
    call.setResultFloat(projectile.getParams().sweepRadius);
}

// A launched projectile has no template: the result is an unbound set.
void getPropset(Projectile& projectile, const PVMCallBlock& call)
{
    if (auto* result = call.resultAs<PropertySetInterface>())
        result->setSet(projectile.getTemplate());
}

// createAndLaunch is listed without onBound because it is the call that binds the value.
constexpr WorldMethod<B> kBodies[] = {
    createAndLaunch, onBound<setCollisionFlags>, onBound<getVelocity>, onBound<getRadius>, onBound<getPropset>,
};
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeProjectileInterface gTypeProjectileInterface{"ProjectileInterface", &gTypeWorldObjectInterface, kMethods, 12};

ParserType* ProjectileInterface::getScriptType() const
{
    return &gTypeProjectileInterface;
}

void ProjectileInterface::copyFrom(const PVariable& other)
{
    setObject(copiedObjectAs<Projectile>(other));
}

void ProjectileInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kBodies, kCreateAndLaunch, index, context))
        WorldObjectInterface::callMethod(index, context);
}

// The cast gives null both for no object and for an object of another class, so callers need a
// single test.
Projectile* ProjectileInterface::getProjectile() const
{
    return dynamic_cast<Projectile*>(getObject());
}
