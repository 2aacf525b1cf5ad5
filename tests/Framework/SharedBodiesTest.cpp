/*
 * Checks a few small shared functions: deletion through the polymorphic base, bodies that do
 * nothing, and formatting into a fixed buffer of 256 bytes.
 */
#include "Framework/SharedBodies.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Framework/String.h"
#include "Framework/VirtualBase.h"

namespace {

int gDestroyed = 0;

class Leaf : public VirtualBase {
public:
    ~Leaf() override
    {
        ++gDestroyed;
        resetVtable(*this);
    }
};

TEST(VirtualBase, DeletingThroughTheBaseRunsTheDerivedDestructor)
{
    gDestroyed = 0;
    std::unique_ptr<VirtualBase> object = std::make_unique<Leaf>();
    object.reset();
    EXPECT_EQ(gDestroyed, 1);
}

TEST(SharedBodies, EmptyBodiesAndTheTrapReturn)
{
    doNothing();
    doNothingCopy();
    noOpOneArg(3);
    noOpTwoArgs("a", 2.0f);
    trapNoArgs();   // no debugger attached: only returns
    SUCCEED();
}

TEST(FormatString256, CutsTo255Characters)
{
    // One byte more than the formatter may use; the '#' filling makes a write past 256 bytes show
    // up in buffer[256].
    char buffer[257];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(formatString256(buffer, "%dx%d %s", 1024, 768, "ok"), 11);
    EXPECT_STREQ(buffer, "1024x768 ok");

    std::memset(buffer, '#', sizeof buffer);
    const std::string longText(300, 'z');
    // 300 characters are cut to 255, which leaves the last of the 256 bytes for the terminator.
    EXPECT_EQ(formatString256(buffer, "%s", longText.c_str()), 255);
    EXPECT_EQ(std::strlen(buffer), 255u);
    EXPECT_EQ(buffer[256], '#') << "nothing past the 256 bytes";
}

} // namespace
