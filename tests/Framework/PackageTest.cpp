/*
 * Checks how packages link themselves into one process-wide list when constructed and drop out
 * when destroyed, and that a subclass supplying nothing but step() can take the remaining calls.
 */
#include "Framework/Package.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Stepping : Package {
    std::vector<float> steps;
    void step(float dt) override { steps.push_back(dt); }
};

std::vector<Package*> listed()
{
    std::vector<Package*> packages;
    for (Package* p = Package::first(); p; p = p->next())
        packages.push_back(p);
    return packages;
}

} // namespace

TEST(Package, ListHoldsPackagesNewestFirstAndLosesEndedOnes)
{
    // A package still alive from elsewhere would break the exact lists compared below, so stop
    // here.
    ASSERT_TRUE(listed().empty());
    Stepping a;
    Stepping b;
    {
        Stepping c;
        EXPECT_EQ(listed(), (std::vector<Package*>{&c, &b, &a}));
    }
    EXPECT_EQ(listed(), (std::vector<Package*>{&b, &a}));
}

TEST(Package, DefaultsUpdateThroughStepAndPresent)
{
    Stepping p;
    p.update(0.25f);
    EXPECT_EQ(p.steps, (std::vector<float>{0.25f}));
    EXPECT_TRUE(p.render());
    EXPECT_EQ(p.reservedQuery(), 0);
    p.enter();
    p.exit();
    p.onPause(true);
    p.onLanguageChanged(3);
    p.onDeviceReset();
}
