// The script-facing identity of GUI objects and the GuiEvent value.
#include "gui/GuiObjectJunction.h"

#include "gui/GuiEvent.h"
#include "gui/GuiObject.h"
#include "parser/PInt.h"
#include "parser/PString.h"

#include <gtest/gtest.h>

#include <cstring>

// The buffer is filled with 0xAB before construction, so the null node read back must have been
// written by construct and cannot be left over from zeroed memory.
TEST(GuiObjectJunctionTest, ConstructedInPlaceItHoldsNoNode)
{
    alignas(kPVariableAlign) unsigned char memory[64];
    std::memset(memory, 0xAB, sizeof memory);
    // This must be an ASSERT: a type larger than 64 bytes has to end the test here, before
    // construct writes past the buffer.
    ASSERT_LE(gTypeGuiObjectJunction.getInstanceSize(), int(sizeof memory));
    EXPECT_EQ(gTypeGuiObjectJunction.construct(nullptr), nullptr);
    PVariable* value = gTypeGuiObjectJunction.construct(memory);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getScriptType(), &gTypeGuiObjectJunction);
    auto* junction = static_cast<GuiObjectJunction*>(value);
    EXPECT_EQ(junction->getObject(), nullptr);
    EXPECT_FALSE(junction->isTrue());
    EXPECT_EQ(junction->getObjectType(), 0);
    EXPECT_STREQ(gTypeGuiObjectJunction.getName(), "GuiObject");
    EXPECT_EQ(gTypeGuiObjectJunction.getCompiledSize(), 8);
    // The value lives in the stack array, so its destructor is called by hand and no memory is
    // freed.
    value->~PVariable();
}

TEST(GuiObjectJunctionTest, ConvertsToTheNodesNameOnly)
{
    GuiObject named;
    named.setName("Button");
    GuiObject unnamed;
    // The destination starts as "before", which tells two cases apart: an unnamed node overwrites
    // it with an empty string, while a junction without a node leaves it as it was.
    const struct {
        GuiObject* node;
        const char* expected;
    } cases[] = {{&named, "Button"}, {&unnamed, ""}, {nullptr, "before"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        GuiObjectJunction junction(c.node);
        PString text("before");
        junction.convertTo(&gTypePString, text);
        EXPECT_STREQ(text.text(), c.expected);
        EXPECT_EQ(junction.isTrue(), c.node != nullptr);
    }
    EXPECT_TRUE(gTypeGuiObjectJunction.canConvertTo(&gTypePString, false));
    EXPECT_TRUE(gTypeGuiObjectJunction.canConvertTo(&gTypePString, true));
    EXPECT_FALSE(gTypeGuiObjectJunction.canConvertTo(&gTypePInt, true));
    EXPECT_FALSE(gTypeGuiObjectJunction.canConvertTo(&gTypeGuiObjectJunction, true));
    // An int destination takes nothing.
    GuiObjectJunction junction(&named);
    PInt number(5);
    junction.convertTo(&gTypePInt, number);
    EXPECT_EQ(number.value, 5);
}

TEST(GuiObjectJunctionTest, AssignmentAndConversionCopyTheNodeAndComparisonIsIdentity)
{
    // Both nodes sit in one array so that their address order is known: nodes[0] lies below
    // nodes[1], which gives -1 and 1 below. A junction without a node sorts before one that has a
    // node, and two empty ones are equal.
    GuiObject nodes[2];
    GuiObjectJunction low(&nodes[0]), high(&nodes[1]), empty, other;
    other.copyFrom(high);
    EXPECT_EQ(other.getObject(), &nodes[1]);
    GuiObjectJunction converted;
    low.convertTo(&gTypeGuiObjectJunction, converted);
    EXPECT_EQ(converted.getObject(), &nodes[0]);
    PInt notAJunction(3);
    other.copyFrom(notAJunction);
    EXPECT_EQ(other.getObject(), &nodes[1]) << "only junctions are copied from";

    EXPECT_EQ(gTypeGuiObjectJunction.compare(&low, &high), -1);
    EXPECT_EQ(gTypeGuiObjectJunction.compare(&high, &low), 1);
    EXPECT_EQ(gTypeGuiObjectJunction.compare(&high, &other), 0);
    EXPECT_EQ(gTypeGuiObjectJunction.compare(&empty, &low), -1);
    GuiObjectJunction alsoEmpty;
    EXPECT_EQ(gTypeGuiObjectJunction.compare(&empty, &alsoEmpty), 0);
}

TEST(GuiEventTest, AValueOfFourFieldsCopiedWhole)
{
    alignas(kPVariableAlign) unsigned char memory[64];
    std::memset(memory, 0xCD, sizeof memory);
    auto* made = static_cast<GuiEvent*>(gTypeGuiEvent.construct(memory));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->id, 0u);
    EXPECT_EQ(made->controller, 0);
    EXPECT_EQ(made->integer, 0);
    EXPECT_EQ(made->value, 0.0f);
    EXPECT_STREQ(gTypeGuiEvent.getName(), "GuiEvent");
    EXPECT_EQ(gTypeGuiEvent.getCompiledSize(), 20);

    // Four different values, so a field that was skipped or swapped in the copy would show. 0.25
    // has an exact float form and can be compared with EXPECT_EQ.
    const GuiEvent event(gevt_Update, -1, 3, 0.25f);
    made->copyFrom(event);
    EXPECT_EQ(made->id, uint32_t(gevt_Update));
    EXPECT_EQ(made->controller, -1);
    EXPECT_EQ(made->integer, 3);
    EXPECT_EQ(made->value, 0.25f);
    // An event is false in a condition even when its fields are not zero.
    EXPECT_FALSE(made->isTrue());
    made->~PVariable();
}
