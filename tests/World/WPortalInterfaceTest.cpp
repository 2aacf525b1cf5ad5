// The rectangle types: portals and occluders take the size's x and z, reflectors its x and
// y, whatever kind is passed; the portal's flags and its packed debug colour.
#include "World/WPortalInterface.h"

#include "World/WOccluder.h"
#include "World/WOccluderInterface.h"
#include "World/WPortal.h"
#include "World/WReflector.h"
#include "World/WReflectorInterface.h"
#include "parser/PColor.h"
#include "tests/World/PlacedTypesWorld.h"

#include <limits>

namespace worldtest {
namespace {

using P = WPortalInterface;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class RectangleTypes : public PlacedTypesTest {};

// Replaces only the translation row, so the object keeps whatever rotation it had.
void moveTo(WorldObject& object, const Point3& p)
{
    XForm3 t = object.getTransform();
    t.row[3] = p;
    object.setTransform(t);
}

TEST_F(RectangleTypes, PortalsAndOccludersUseXAndZReflectorsXAndYOfTheSizeWhateverTheKind)
{
    // Two different kinds must give identical results, which shows that the argument selects no
    // shape for these types.
    for (const int32_t kind : {0, 7}) {
        SCOPED_TRACE(kind);
        auto* portal = make<WPortal>();
        auto* occluder = make<WOccluder>();
        auto* reflector = make<WReflector>();
        ASSERT_TRUE(portal && occluder && reflector);
        // The corners are read back in world space, so this move is where the y of 10 checked
        // below comes from.
        moveTo(*portal, Point3(0, 10, 0));
        moveTo(*occluder, Point3(0, 10, 0));
        Bound<P> portalValue(portal);
        Bound<WOccluderInterface> occluderValue(occluder);
        Bound<WReflectorInterface> reflectorValue(reflector);
        calls.call(portalValue, P::kSetPrimitive, PInt(kind), PPoint3(4, 9, 2));
        calls.call(occluderValue, WOccluderInterface::kSetPrimitive, PInt(kind), PPoint3(4, 9, 2));
        calls.call(reflectorValue, WReflectorInterface::kSetPrimitive, PInt(kind), PPoint3(4, 9, 2));

        // From the size (4, 9, 2) the half extents are 4 / 2 = 2 along x and 2 / 2 = 1 along z;
        // the 9 leaves no trace. Taking absolute values keeps the check independent of the order
        // in which the corners are stored.
        for (int i = 0; i < 4; ++i) {
            for (const Point3& c : {portal->corner(i), occluder->corner(i)}) {
                EXPECT_FLOAT_EQ(std::fabs(c.x), 2.0f) << i;
                EXPECT_FLOAT_EQ(c.y, 10.0f) << i;
                EXPECT_FLOAT_EQ(std::fabs(c.z), 1.0f) << i;
            }
        }
        // The rectangle is stored as minimum x, minimum y, maximum x, maximum y in the reflector's
        // own space. Here the 9 does count, giving 4.5 each way, and the z of 2 is dropped.
        const float* rect = reflector->rect();
        EXPECT_FLOAT_EQ(rect[0], -2.0f);
        EXPECT_FLOAT_EQ(rect[1], -4.5f);
        EXPECT_FLOAT_EQ(rect[2], 2.0f);
        EXPECT_FLOAT_EQ(rect[3], 4.5f);
        // Half the diagonal: sqrt(2 * 2 + 4.5 * 4.5) = sqrt(24.25).
        EXPECT_FLOAT_EQ(reflector->getBoundsRadius(), 4.92442894f);
        EXPECT_EQ(reflector->renderObject().contentGroups, groupsOf("rg_Reflection"));
        EXPECT_TRUE(reflector->hasFlags(WOF_RENDERABLE));
    }
}

TEST_F(RectangleTypes, FlagsAreOredClearedOrReplaced)
{
    auto* portal = make<WPortal>();
    auto* occluder = make<WOccluder>();
    auto* reflector = make<WReflector>();
    ASSERT_TRUE(portal && occluder && reflector);
    Bound<P> portalValue(portal);
    // Portal flags accumulate: 0x5 | 0x8 is 0xD, and clearing 0x1 leaves 0xC.
    calls.call(portalValue, P::kSetPortalFlags, PInt(0x5));
    calls.call(portalValue, P::kSetPortalFlags, PInt(0x8));
    calls.call(portalValue, P::kClearPortalFlags, PInt(0x1));
    EXPECT_EQ(portal->portalFlags(), 0xCu);
    Bound<WOccluderInterface> occluderValue(occluder);
    // Occluder flags are replaced instead: accumulating would leave 0x7, but only the second
    // value, 0x2, remains.
    calls.call(occluderValue, WOccluderInterface::kSetOccluderFlags, PInt(0x5));
    calls.call(occluderValue, WOccluderInterface::kSetOccluderFlags, PInt(0x2));
    EXPECT_EQ(occluder->occluderFlags(), 0x2u);
    Bound<WReflectorInterface> reflectorValue(reflector);
    calls.call(reflectorValue, WReflectorInterface::kSetReflectorFlags, PInt(0x30));
    EXPECT_EQ(reflector->reflectorFlags(), 0x30u);
}

TEST_F(RectangleTypes, TheDebugColourPacksClampedComponentsAsARGB)
{
    struct Case {
        Color colour;
        uint32_t packed;
    };
    // Each component is scaled by 255 and truncated, with alpha in the top byte: 0.5 gives 127.5,
    // hence 0x7F, and 0.8 gives 204, hence 0xCC. In the last row -1 and NaN both pack to 0.
    const Case cases[] = {
        {{1.0f, 0.5f, 0.0f, 1.0f}, 0xFFFF7F00u},
        {{0.2f, 0.4f, 0.6f, 0.8f}, 0xCC336699u},
        // Red 2 would give 510 and spill into alpha; -1 and NaN would be undefined.
        {{2.0f, 0.0f, 0.0f, 0.0f}, 0x00FF0000u},
        {{2.0f, -1.0f, kNaN, 1.0f}, 0xFFFF0000u},
    };
    auto* portal = make<WPortal>();
    ASSERT_NE(portal, nullptr);
    Bound<P> value(portal);
    for (const Case& c : cases) {
        calls.call(value, P::kSetDebugColor, PColor(c.colour.r, c.colour.g, c.colour.b, c.colour.a));
        EXPECT_EQ(portal->debugColour(), c.packed) << std::hex << c.packed;
    }
}

TEST_F(RectangleTypes, ValuesOfAnotherClassOrStaleDoNothing)
{
    auto* portal = make<WPortal>();
    auto* occluder = make<WOccluder>();
    ASSERT_TRUE(portal && occluder);
    // A marker unlike the white sent below, so a colour call that reached this portal would show.
    portal->setDebugColour(0x12345678u);
    // A portal value copied from an occluder is unbound.
    Bound<WOccluderInterface> occluderValue(occluder);
    P fromOccluder;
    fromOccluder.copyFrom(occluderValue);
    EXPECT_FALSE(fromOccluder.isValid());
    // The counterpart to the rejected copy: between values of the same class the binding carries
    // over.
    P copied;
    copied.copyFrom(Bound<P>(portal));
    EXPECT_EQ(copied.getPortal(), portal);
    Stale<P, WPortal> gone;
    // The cast gives both list elements the type P*, which the braced list needs to deduce a
    // single element type.
    for (P* value : {&fromOccluder, static_cast<P*>(&gone)}) {
        calls.call(*value, P::kSetDebugColor, PColor(1, 1, 1, 1));
        calls.call(*value, P::kSetPrimitive, PInt(1), PPoint3(8, 8, 8));
    }
    EXPECT_EQ(portal->debugColour(), 0x12345678u);
}

} // namespace
} // namespace worldtest
