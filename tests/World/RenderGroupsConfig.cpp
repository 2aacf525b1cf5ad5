/*
 * Swaps the global gGrConfig for a configuration read from a property book built in memory;
 * install() comes first, and restore(), which the destructor also calls, puts the former pointer
 * back.
 */
#include "RenderGroupsConfig.h"

#include "fuzz/FuzzBook.h"
#include "tests/support/PropertyBookWriter.h"

#include <gtest/gtest.h>

namespace worldtest {

void RenderGroupsConfig::install(std::initializer_list<Group> others)
{
    testsupport::PropertyBookWriter groups;
    auto& list = groups.addSet("EnumList").addSet("RenderGroups");
    list.addSet("Opaque").addInt("Value", 2).addSet("properties").addInt("DefaultOpaque", 1);
    for (const Group& group : others)
        list.addSet(group.name).addInt("Value", group.value);
    bytes_ = groups.build();
    book_ = fuzzBook(bytes_);
    ASSERT_TRUE(book_);
    ASSERT_TRUE(config_.readBook(*book_));
    previous_ = gGrConfig;
    gGrConfig = &config_;
    // Set last: a failed ASSERT above returns early with gGrConfig untouched, and restore() then
    // does nothing.
    installed_ = true;
}

void RenderGroupsConfig::restore()
{
    if (!installed_)
        return;
    gGrConfig = previous_;
    installed_ = false;
}

} // namespace worldtest
