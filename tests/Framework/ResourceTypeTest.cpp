// Resource kinds: the registry's linking rules and the application's kind table.
#include "Framework/ResourceType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(ResourceTypeRegistry, AddsAtTheHeadOnceAndFindsByExactName)
{
    ResourceTypeRegistry registry;
    ResourceType a("Alpha", 1);
    ResourceType b("Beta", 2);
    // Shares a's name but not its version or address, to separate lookup by name from the check
    // for being linked already.
    ResourceType otherAlpha("Alpha", 9);
    registry.addType(a);
    registry.addType(b);
    // a is the tail and has a null next(), so next() alone cannot tell that it is linked.
    registry.addType(a);  // linked already
    registry.addType(b);  // the head, linked already
    EXPECT_EQ(registry.head(), &b);
    EXPECT_EQ(b.next(), &a);
    EXPECT_EQ(a.next(), nullptr);
    EXPECT_TRUE(registry.isLinked(a)) << "the tail counts as linked";
    registry.addType(otherAlpha);
    EXPECT_EQ(registry.findType("Alpha"), &otherAlpha) << "first match from the head";
    EXPECT_EQ(registry.findType("beta"), nullptr) << "case-sensitive";
    EXPECT_EQ(registry.findType("Bet"), nullptr);
    EXPECT_EQ(registry.findType("Beta"), &b);
}

TEST(ResourceTypeRegistry, KindTableListsNamesVersionsAndOwners)
{
    // Rows 0 and 20 belong to the application and row 21 to the character system; from 22 on the
    // table marks the kinds as linked by no one.
    EXPECT_STREQ(kResourceKinds[0].name, "PropertyBook");
    EXPECT_EQ(kResourceKinds[0].version, 260u);
    EXPECT_STREQ(kResourceKinds[20].name, "Binary");
    EXPECT_EQ(kResourceKinds[20].version, 4096u);
    EXPECT_EQ(kResourceKinds[21].linkedBy, ResourceKindOwner::CharacterSystem);
    EXPECT_EQ(kResourceKinds[21].version, 7u);
    for (int i = 0; i < kApplicationKindCount; ++i)
        EXPECT_EQ(kResourceKinds[i].linkedBy, ResourceKindOwner::Application) << i;
    for (int i = 22; i < kResourceKindCount; ++i)
        EXPECT_EQ(kResourceKinds[i].linkedBy, ResourceKindOwner::Never) << i;
}

TEST(ResourceTypeRegistry, LinkAllLinksTheApplicationKindsInTableOrder)
{
    // Static because font stays linked in the global registry after this test returns; a local
    // object would leave a dangling pointer in the list.
    static ResourceType font("Font", 4102);
    static ResourceType wrongVersion("Mesh", 4101);
    static ResourceType notAKind("Sparkle", 1);
    static ResourceType character("Character", 7);
    ResourceTypeRegistry& registry = gResourceTypeRegistry;
    // The registry is shared by the whole test program, so an earlier test may have linked the
    // kinds already; the order is checked only if PropertyBook was absent.
    const bool linkedBefore = registry.findType("PropertyBook") != nullptr;
    // A kind is refused unless name, version and owner fit the table: "Mesh" comes with the wrong
    // version, "Sparkle" has no row, and "Character" has another owner.
    EXPECT_FALSE(registry.provideType(wrongVersion));
    EXPECT_FALSE(registry.provideType(notAKind));
    EXPECT_FALSE(registry.provideType(character)) << "the character system links its own kind";
    EXPECT_TRUE(registry.provideType(font));
    // Has to follow provideType(), so that the font handed in takes the table's Font place.
    registry.linkAll();
    registry.linkAll();  // again: nothing changes

    EXPECT_EQ(registry.findType("Font"), &font) << "the kind a library handed in";
    for (int i = 0; i < kResourceKindCount; ++i) {
        SCOPED_TRACE(kResourceKinds[i].name);
        ResourceType* type = registry.findType(kResourceKinds[i].name);
        if (kResourceKinds[i].linkedBy != ResourceKindOwner::Application) {
            if (i != 21) {  // other tests may have linked "Character"
                EXPECT_EQ(type, nullptr);
            }
            continue;
        }
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->getVersion(), kResourceKinds[i].version);
    }
    if (!linkedBefore) {
        // Each kind went in at the head: from the head they read in reverse table order.
        std::vector<std::string> order;
        // Inserting each name at the front turns the walk round, so order[0] is the tail, the kind
        // linked first.
        for (ResourceType* t = registry.head(); t; t = t->next())
            order.insert(order.begin(), t->getName());
        ASSERT_EQ(order.size(), size_t(kApplicationKindCount));
        for (int i = 0; i < kApplicationKindCount; ++i)
            EXPECT_EQ(order[size_t(i)], kResourceKinds[i].name);
    }
}

TEST(ResourceType, DescriptorWithoutCreatorAllocatesAlignedBuffersAndCreatesNothing)
{
    ResourceType descriptor("Binary", 4096);
    BundleDirEntry records[2];
    records[0].sizeAndType = 100;
    records[1].sizeAndType = 0;
    // Null marks a slot that still needs a buffer; allocLoadBuffer() leaves the others alone,
    // which is why its second call below keeps parts[0].
    uint8_t* parts[kPartSlots] = {};
    descriptor.allocLoadBuffer(records, parts, 2);
    ASSERT_NE(parts[0], nullptr);
    ASSERT_NE(parts[1], nullptr) << "a zero-sized part still gets a buffer";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(parts[0]) % 16, 0u);
    uint8_t* first = parts[0];
    descriptor.allocLoadBuffer(records, parts, 2);
    EXPECT_EQ(parts[0], first) << "a set slot is left alone";
    // With no creator there is nothing to build the object, so null comes back and the buffers
    // stay in their slots until freeLoadBuffer() clears them.
    EXPECT_EQ(descriptor.createInstance(records, parts, 2, nullptr, 0), nullptr);
    descriptor.freeLoadBuffer(records, parts, 2);
    EXPECT_EQ(parts[0], nullptr);
    EXPECT_EQ(parts[1], nullptr);
}
