/*
 * Lets scripts read and change the managed light behind a WLight. A call passes from callMethod
 * through kBodies to onBound, which needs a WLight, then to onLight, which needs its ManagedLight,
 * and only then to the body; if either is absent nothing happens. Type, colour, radii and angles
 * are written into what edit() returns and followed by commit(), while ambient colour, shadow
 * casting and masks go through the light's own setters.
 */
#include "World/WLightInterface.h"

#include "World/WLight.h"
#include "graphics/ManagedLight.h"
#include "parser/PColor.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PPoint2.h"

#include <iterator>

namespace {

using namespace PMethodTable;
using B = WLightInterface;

constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntInt[] = {&gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kFloat[] = {&gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kColor[] = {&gTypePColor, &gTypeInvalid};
constexpr ParserType* const kPoint2[] = {&gTypePPoint2, &gTypeInvalid};

constexpr PMethodEntry kMethods[] = {
    {"setType", method(B::kSetType, kNone, kInt, kOne)},
    {"setAmbient", method(B::kSetAmbient, kNone, kColor, kOne)},
    {"setColor", method(B::kSetColor, kNone, kColor, kOne)},
    {"getColor", method(B::kGetColor, kNone, kColor, kOne)},
    {"setAttenRadii", method(B::kSetAttenRadii, kNone, kPoint2, kOne)},
    {"setTheta", method(B::kSetTheta, kNone, kFloat, kOne)},
    {"setPhi", method(B::kSetPhi, kNone, kFloat, kOne)},
    {"setShadowCaster", method(B::kSetShadowCaster, kNone, kInt, kOne)},
    {"setFilter", method(B::kSetFilter, kNone, kIntInt, kTwo)},
};
// Stops the build when a row is added or dropped without its enumerator.
static_assert(pvRowsRunInOrder(kMethods, B::kSetType) && std::size(kMethods) == B::kMethodEnd - B::kSetType);

template <void (*Body)(WLight&, const PVMCallBlock&)>
void onBound(B& self, const PVMCallBlock& call)
{
    if (WLight* bound = self.getWLight())
        Body(*bound, call);
}

// onLight<Body> has the signature that onBound expects of its own body, which is why the two can
// be nested in kBodies. The light is null when there was no world renderer at the object's init.
template <void (*Body)(ManagedLight&, const PVMCallBlock&)>
void onLight(WLight& light, const PVMCallBlock& call)
{
    if (ManagedLight* managed = light.getLight())
        Body(*managed, call);
}

void setType(ManagedLight& light, const PVMCallBlock& call)
{
    // The argument is tested before edit(), so a call without an integer neither opens an edit nor
    // commits one. The other setters keep to the same order.
    if (const int32_t* type = call.argInt(0)) {
        light.edit().type = *type;
        light.commit();
    }
}

void setAmbient(ManagedLight& light, const PVMCallBlock& call)
{
    if (const auto* colour = call.argAs<PColor>(0))
        light.setAmbient(colour->get());
}

void setColor(ManagedLight& light, const PVMCallBlock& call)
{
    if (const auto* colour = call.argAs<PColor>(0)) {
        light.edit().diffuse = colour->get();
        light.commit();
    }
}

// Red, green and blue: the argument keeps its alpha.
void getColor(ManagedLight& light, const PVMCallBlock& call)
{
    // Reads the description directly, since nothing is edited. The answer goes into the argument
    // and not into a call result, hence kNone as the result type in kMethods.
    if (auto* colour = call.argAs<PColor>(0)) {
        colour->red = light.desc.diffuse.r;
        colour->green = light.desc.diffuse.g;
        colour->blue = light.desc.diffuse.b;
    }
}

void setAttenRadii(ManagedLight& light, const PVMCallBlock& call)
{
    if (const auto* radii = call.argAs<PPoint2>(0)) {
        // One point carries both radii, x first: (2, 10) becomes setLinearFalloff(2, 10, 0).
        const Point2 r = radii->get();
        light.edit().setLinearFalloff(r.x, r.y, 0);
        light.commit();
    }
}

void setTheta(ManagedLight& light, const PVMCallBlock& call)
{
    if (const float* angle = call.argFloat(0)) {
        // The angle is stored as the script gives it, with no conversion of units here.
        light.edit().Theta = *angle;
        light.commit();
    }
}

void setPhi(ManagedLight& light, const PVMCallBlock& call)
{
    if (const float* angle = call.argFloat(0)) {
        // Theta and Phi are separate calls with a commit each, so a script that sets both commits
        // twice.
        light.edit().Phi = *angle;
        light.commit();
    }
}

void setShadowCaster(ManagedLight& light, const PVMCallBlock& call)
{
    // Any nonzero number turns shadow casting on, so 2 and -1 act like 1.
    if (const int32_t* on = call.argInt(0))
        light.setShadowCaster(*on != 0);
}

// Include mask 0 means every group.
void setFilter(ManagedLight& light, const PVMCallBlock& call)
{
    const int32_t* include = call.argInt(0);
    const int32_t* exclude = call.argInt(1);
    // Both masks are needed, or neither changes. The casts keep the bits: -1 from a script becomes
    // 0xFFFFFFFF, a mask with every bit set.
    if (include && exclude)
        light.setMasks(static_cast<uint32_t>(*include), static_cast<uint32_t>(*exclude));
}

// The position picks the body, entry n serving kSetType + n, so a new method needs its place in
// the enum, in kMethods and here.
constexpr WorldMethod<B> kBodies[] = {
    onBound<onLight<setType>>,       onBound<onLight<setAmbient>>, onBound<onLight<setColor>>,
    onBound<onLight<getColor>>,      onBound<onLight<setAttenRadii>>, onBound<onLight<setTheta>>,
    onBound<onLight<setPhi>>,        onBound<onLight<setShadowCaster>>, onBound<onLight<setFilter>>,
};
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeWLightInterface gTypeWLightInterface{"Light", &gTypeWorldObjectInterface, kMethods, 12};

ParserType* WLightInterface::getScriptType() const
{
    return &gTypeWLightInterface;
}

void WLightInterface::copyFrom(const PVariable& other)
{
    setObject(copiedObjectAs<WLight>(other));
}

void WLightInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kBodies, kSetType, index, context))
        WorldObjectInterface::callMethod(index, context);
}

WLight* WLightInterface::getWLight() const
{
    // A null object and one of another class both give null, so onBound needs a single test.
    return dynamic_cast<WLight*>(getObject());
}
