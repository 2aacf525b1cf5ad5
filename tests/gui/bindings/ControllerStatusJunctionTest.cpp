// The script type "ControllerStatus" with its global "gControllerStatus": its registration,
// its method codes in the order compiled modules link against, and the methods acting on
// the one popup (and on nothing while there is none).
#include "gui/bindings/ControllerStatusJunction.h"

#include "gui/ControllerStatus.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMContext.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Points the global gControllerStatus at a popup of its own for the length of a test, so that a
// method run through the junction can be checked on status directly. The junction holds no popup;
// it finds the one it acts on through the global.
class ControllerStatusJunctionTest : public ::testing::Test {
protected:
    void SetUp() override { gControllerStatus = &status; }
    void TearDown() override { gControllerStatus = saved; }

    // The method of that code, with one int argument when given.
    int32_t call(int code) { return pvInvokeInt(&junction, code, context, 0); }
    void call(int code, int32_t value)
    {
        PInt argument(value);
        pvInvoke(&junction, code, context, 1, &argument);
    }

    ControllerStatus status;
    // Initialised while the fixture is constructed, which is before SetUp replaces the global, so
    // it holds the pointer that TearDown has to put back.
    ControllerStatus* saved = gControllerStatus;
    ControllerStatusJunction junction;
    PVMContext context;
};

TEST_F(ControllerStatusJunctionTest, TheTypeNamesItsGlobalAndItsMethodsInCodeOrder)
{
    EXPECT_STREQ(gTypeControllerStatusJunction.getName(), "ControllerStatus");
    EXPECT_STREQ(gTypeControllerStatusJunction.getGlobalName(), "gControllerStatus");
    EXPECT_EQ(gTypeControllerStatusJunction.getBaseType(), &gTypePVariable);
    EXPECT_EQ(junction.getScriptType(), &gTypeControllerStatusJunction);
    // The position in this list is the expected code: entry i must sit at 0x100 + i, so
    // subtractRequiredPort, entry 4, is 0x104. Reordering the list or the method table breaks the
    // link of modules already compiled.
    const char* const names[] = {"setMode", "setMaxAppControllers", "getRequiredPortsMask",
                                 "addRequiredPort", "subtractRequiredPort", "clearRequiredPorts"};
    for (int i = 0; i < 6; ++i) {
        const PMethodDescriptor* method = gTypeControllerStatusJunction.findMethod(names[i]);
        ASSERT_NE(method, nullptr) << names[i];
        EXPECT_EQ(method->index, 0x100 + i) << names[i];
    }
    // These are looked up through the same type but have the low codes 0 to 4, apart from the
    // type's own methods at 0x100 and up.
    const char* const common[] = {"bindVar", "getIntVar", "getFloatVar", "getStringVar", "isValid"};
    for (int i = 0; i < 5; ++i) {
        const PMethodDescriptor* method = gTypeControllerStatusJunction.findMethod(common[i]);
        ASSERT_NE(method, nullptr) << common[i];
        EXPECT_EQ(method->index, i) << common[i];
    }
}

TEST_F(ControllerStatusJunctionTest, RegistrationAddsTheTypeAndTheGlobal)
{
    PSymbolTable table;
    addControllerStatusType(table);
    auto* type = dynamic_cast<PTypeSymbol*>(table.find("ControllerStatus"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->type(), &gTypeControllerStatusJunction);
    EXPECT_NE(table.find("gControllerStatus"), nullptr);
}

TEST_F(ControllerStatusJunctionTest, PortsAreTakenModulo32AsBitsOfTheMask)
{
    // A port selects bit port mod 32, negative ports included: 33 gives bit 1 (mask 2), -1 gives
    // bit 31 (INT_MIN as a signed result) and -32 gives bit 0 (mask 1).
    const struct {
        int port;
        int32_t mask;
    } cases[] = {{0, 1}, {20, 1 << 20}, {33, 2}, {-1, INT_MIN}, {31, INT_MIN}, {-32, 1}};
    for (const auto& c : cases) {
        // Adding a port keeps the bits already set, so each case has to start from an empty mask.
        call(ControllerStatusJunction::kClearRequiredPorts);
        call(ControllerStatusJunction::kAddRequiredPort, c.port);
        EXPECT_EQ(call(ControllerStatusJunction::kGetRequiredPortsMask), c.mask) << c.port;
    }
    // The last case left bit 0 set. Port 3 sets bit 3 and port 35 clears it again, as 35 mod 32 is
    // 3, which leaves 1.
    call(ControllerStatusJunction::kAddRequiredPort, 3);
    call(ControllerStatusJunction::kSubtractRequiredPort, 32 + 3);
    EXPECT_EQ(status.getRequiredPortsMask(), 1u);
    call(ControllerStatusJunction::kClearRequiredPorts);
    EXPECT_EQ(status.getRequiredPortsMask(), 0u);
}

TEST_F(ControllerStatusJunctionTest, ModeAndControllerCountReachThePopup)
{
    EXPECT_EQ(status.getMode(), 0);
    EXPECT_EQ(status.getMaxAppControllers(), 8);
    call(ControllerStatusJunction::kSetMode, 2);
    call(ControllerStatusJunction::kSetMaxAppControllers, 1);
    EXPECT_EQ(status.getMode(), 2);
    EXPECT_EQ(status.getMaxAppControllers(), 1);
}

TEST_F(ControllerStatusJunctionTest, WithoutThePopupTheMethodsDoNothing)
{
    // Only the pointer goes; status itself lives on, so the checks below can show that it was not
    // touched. TearDown restores the global.
    gControllerStatus = nullptr;
    call(ControllerStatusJunction::kAddRequiredPort, 4);
    call(ControllerStatusJunction::kSetMode, 1);
    EXPECT_EQ(call(ControllerStatusJunction::kGetRequiredPortsMask), 0);
    EXPECT_EQ(status.getRequiredPortsMask(), 0u);
    EXPECT_EQ(status.getMode(), 0);
}

} // namespace
