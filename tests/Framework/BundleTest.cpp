// Mounting bundles and the lookups of the bundle manager, over writer-made images.
#include "Framework/BMountedBundle.h"
#include "Framework/BMountedROMBundle.h"
#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TestResourceKinds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace testsupport;

namespace {

// Builds one resource with a single uncompressed part. An empty suffix means the resource has
// none, and the three default bytes serve tests that look only at ids and names, not at contents.
BundleResource named(uint32_t id, const std::string& type, const std::string& folder, const std::string& name,
                     const std::string& extension, const std::string& suffix = {}, Bytes data = {1, 2, 3})
{
    BundleResource r;
    r.id = id;
    r.type = type;
    r.parts.push_back({data, false, {}, 1});
    r.folder = folder;
    r.name = name;
    r.extension = extension;
    r.suffix = suffix;
    return r;
}

// Smallest image used here: one linked type and one resource. Only the tag varies between calls,
// so a refused mount can be put down to the tag or to a byte the test changes afterwards.
Bytes simpleBundle(const std::string& tag = "Morvantic bundle v1.03 (little endian)")
{
    BundleWriter w;
    w.tag = tag;
    w.addType("TestBlob", 1);
    w.addResource(named(0x100, "TestBlob", "fonts", "a", "fdx"));
    return w.build();
}

// GoogleTest builds a new fixture for each test, so every test gets its own scope. Bundles
// declared inside a test body are destroyed before this member, because the body returns before
// the fixture goes away.
class BundleTest : public ::testing::Test {
protected:
    ResourceTestScope scope;
};

} // namespace

// The 21 compared characters end at "v1.0". "v1.09" first differs at character 22 and still
// mounts, while "v2.03" differs at character 19 and is refused.
TEST_F(BundleTest, TagIsComparedOverItsFirst21CharactersAndFormatByteMustBeZero)
{
    RomBundle exact(simpleBundle());
    EXPECT_TRUE(exact);
    RomBundle laterVersion(simpleBundle("Morvantic bundle v1.09 (big endian!!)"));
    EXPECT_TRUE(laterVersion) << "differs only after character 21";
    RomBundle otherTag(simpleBundle("Morvantic bundle v2.03 (little endian)"));
    EXPECT_FALSE(otherTag);

    Bytes bytes = simpleBundle();
    // The image is otherwise the one that mounted above, so this byte alone causes the refusal.
    bytes[testsupport::bd9::kFormatByte] = 1;
    RomBundle formatOne(bytes);
    EXPECT_FALSE(formatOne);
    // The two accepted bundles are still in scope here. Refused images must leave no entry in the
    // manager's list.
    EXPECT_EQ(gBundleManager.getBundleCount(), 2);
}

// Each type named in a bundle has to be registered under exactly that name and version. A single
// entry that fails the check refuses the whole bundle, even when its resources use other types.
TEST_F(BundleTest, TypeTableMustAgreeWithTheRegistry)
{
    // "Font" is registered at 4102 by linkAll.
    ASSERT_NE(gResourceTypeRegistry.findType("Font"), nullptr);
    // The only resource is a TestBlob, so the second type is declared but not used. A refusal
    // therefore comes from checking the type table, not from loading a resource of that type.
    auto bundleNaming = [](const std::string& type, uint16_t version) {
        BundleWriter w;
        w.addType("TestBlob", 1);
        w.addType(type, version);
        w.addResource(0x10, "TestBlob", Bytes{1});
        return w.build();
    };
    RomBundle agreeing(bundleNaming("Font", 4102));
    EXPECT_TRUE(agreeing);
    RomBundle olderFont(bundleNaming("Font", 4101));
    EXPECT_FALSE(olderFont) << "one version mismatch refuses the whole bundle";
    RomBundle unknown(bundleNaming("NoSuchKind", 1));
    EXPECT_FALSE(unknown);
    RomBundle wrongCase(bundleNaming("font", 4102));
    EXPECT_FALSE(wrongCase) << "type names are case-sensitive";
    RomBundle instanceKind(bundleNaming("MeshInst", 1));
    EXPECT_FALSE(instanceKind) << "instance kinds are never linked";
}

// The type table is checked against the registry as it stands at the moment of mounting. The same
// bytes fail first and mount later, with nothing changed but the registry.
TEST_F(BundleTest, CharacterBundlesMountOnlyOnceTheCharacterSystemLinksItsKind)
{
    BundleWriter w;
    w.addType("Character", 7);
    w.addResource(0x10, "Character", Bytes{1});
    const Bytes bytes = w.build();

    // Guards the premise: if another test had left this kind registered, the first mount would
    // succeed and prove nothing.
    ASSERT_EQ(gResourceTypeRegistry.findType("Character"), nullptr);
    RomBundle before(bytes);
    EXPECT_FALSE(before);

    // Static, so the kind object still exists after the test body has returned.
    static ResourceType character("Character", 7);
    gResourceTypeRegistry.addType(character);
    RomBundle after(bytes);
    EXPECT_TRUE(after);
}

// Ids are resolved over all mounted bundles with the last mounted first. An id the later bundle
// lacks falls through to the earlier one, and unmounting the later bundle uncovers the entry it
// was hiding.
TEST_F(BundleTest, LaterBundleOverridesAnEarlierOneUntilItIsUnmounted)
{
    BundleWriter base;
    base.addType("TestBlob", 1);
    base.addResource(named(0x42, "TestBlob", "gui", "screen", "ifc", "", Bytes{'o', 'l', 'd'}));
    base.addResource(named(0x43, "TestBlob", "gui", "other", "ifc"));
    BundleWriter patch;
    patch.addType("TestBlob", 1);
    // Same id and same name as in the base bundle. Only the contents differ, so the bytes that
    // come back show which bundle served the resource.
    patch.addResource(named(0x42, "TestBlob", "gui", "screen", "ifc", "", Bytes{'n', 'e', 'w'}));

    RomBundle first(base.build());
    // Mount order decides the outcome: swapping these two lines would make the base bundle hide
    // the patch.
    RomBundle second(patch.build());
    ASSERT_TRUE(first && second);

    BMountedBundleBase* found = nullptr;
    const BundleDirEntry* record = nullptr;
    ASSERT_TRUE(gBundleManager.findBundle(0x42, found, record));
    EXPECT_EQ(found, second.get());
    ASSERT_TRUE(gBundleManager.findBundle(0x43, found, record));
    EXPECT_EQ(found, first.get());

    ResourceRef ref;
    ASSERT_TRUE(gResourceManager.getResource(0x42, ref));
    EXPECT_EQ(std::memcmp(ref.as<TestBlob>()->parts[0].data(), "new", 3), 0);
    // Clears the reference while its bundle is still mounted, so that the later getResource call
    // starts from an empty one.
    ref.set(nullptr);

    second.unmount();
    ASSERT_TRUE(gBundleManager.findBundle(0x42, found, record));
    EXPECT_EQ(found, first.get());
    // Reading "old" here needs two things: the id must resolve to the first bundle again, and the
    // copy loaded from the patch must be gone from the resource manager.
    ASSERT_TRUE(gResourceManager.getResource(0x42, ref));
    EXPECT_EQ(std::memcmp(ref.as<TestBlob>()->parts[0].data(), "old", 3), 0)
        << "the patch's resource was evicted with its bundle";
    EXPECT_EQ(gBundleManager.nameToId("\\gui\\screen.ifc.prd"), 0x42u);
}

// Full names have the form \folder\name.extension.prd, followed by |suffix when there is one.
// Lookup ignores case and skips a bracketed prefix, and names are given back in lower case.
TEST_F(BundleTest, NamesIgnoreCaseAndLeadingBracketedPrefixes)
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    w.addResource(named(0x20, "TestBlob", "fonts", "genericfont", "fdx"));
    w.addResource(named(0x21, "TestBlob", "fonts", "a", "fdx"));
    w.addResource(named(0x22, "TestBlob", "Gui\\Shell", "FrontEndHub", "ifc"));
    w.addResource(named(0x23, "TestBlob", "textures", "stone", "dds", "Mip1"));
    // With neither folder nor extension, the separators belonging to them vanish too, which leaves
    // "\toplevel.prd".
    w.addResource(named(0x24, "TestBlob", "", "toplevel", ""));
    RomBundle bundle(w.build());
    ASSERT_TRUE(bundle);

    EXPECT_EQ(gBundleManager.nameToId("\\FONTS\\GENERICFONT.FDX.PRD"), 0x20u);
    EXPECT_EQ(gBundleManager.nameToId("\\fonts\\a.fdx.prd"), 0x21u);
    EXPECT_EQ(gBundleManager.nameToId("[x]\\fonts\\a.fdx.prd"), gBundleManager.nameToId("\\fonts\\a.fdx.prd"));
    EXPECT_EQ(gBundleManager.nameToId("[locale=de]\\Fonts\\A.fdx.prd"), 0x21u);
    // The bracket is never closed, so nothing is skipped and the text matches no stored name.
    EXPECT_EQ(gBundleManager.nameToId("[x\\fonts\\a.fdx.prd"), 0xFFFFFFFFu);
    EXPECT_EQ(gBundleManager.nameToId("\\Gui\\Shell\\FrontEndHub.ifc.prd"), 0x22u);
    EXPECT_EQ(gBundleManager.nameToId("\\textures\\stone.dds.prd|mip1"), 0x23u);
    EXPECT_EQ(gBundleManager.nameToId("\\toplevel.prd"), 0x24u);
    EXPECT_EQ(gBundleManager.nameToId("\\fonts\\b.fdx.prd"), 0xFFFFFFFFu);
    EXPECT_EQ(gBundleManager.nameToId(""), 0xFFFFFFFFu);
    // Input longer than any name has to end in the ordinary not-found id.
    EXPECT_EQ(gBundleManager.nameToId(std::string(400, 'a').c_str()), 0xFFFFFFFFu) << "longer than any name";

    EXPECT_STREQ(gBundleManager.idToName(0x22), "\\gui\\shell\\frontendhub.ifc.prd");
    EXPECT_STREQ(gBundleManager.idToName(0x23), "\\textures\\stone.dds.prd|mip1");
    EXPECT_STREQ(gBundleManager.idToName(0x24), "\\toplevel.prd");
    // The two levels report an unknown id differently: the manager answers with a placeholder
    // text, the bundle with a null pointer. Callers of the bundle's version have to test for null.
    EXPECT_STREQ(gBundleManager.idToName(0x99), "<Unknown Id>");
    char buffer[::bd9::kNameBufferSize];
    EXPECT_EQ(bundle->idToName(0x99, buffer), nullptr);
    // On success the returned pointer is the caller's own buffer, so the name lives only as long
    // as that buffer does.
    EXPECT_EQ(bundle->idToName(0x20, buffer), buffer);
    EXPECT_STREQ(buffer, "\\fonts\\genericfont.fdx.prd");
}

// The bundle's own nameToId consults only its name records. The manager also wants the id to be in
// that bundle's directory, so a name without data counts as not found.
TEST_F(BundleTest, NameLookupSkipsIdsTheSameBundleDoesNotHold)
{
    // A name record for an id without directory records (made by hand from a valid bundle).
    BundleWriter w;
    w.addType("TestBlob", 1);
    w.addResource(named(0x30, "TestBlob", "a", "b", "c"));
    Bytes bytes = w.build();
    // The directory starts right after the type table, which itself follows the header.
    const size_t dir = testsupport::bd9::kHeaderSize + readU32(bytes, testsupport::bd9::kTypeTableSize);
    // A directory record takes 16 bytes and keeps its id in the last four, hence the offset of 12.
    writeU32(bytes, dir + 12, 0x31);  // the directory now holds 0x31, the name record says 0x30
    RomBundle bundle(bytes);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->nameToId("\\a\\b.c.prd"), 0x30u);
    EXPECT_EQ(gBundleManager.nameToId("\\a\\b.c.prd"), 0xFFFFFFFFu);
}

// A bare name is matched against the name part alone, whatever the folder or extension. Resources
// with a suffix are passed over, and the lowest id among the remaining matches wins.
TEST_F(BundleTest, BareNamesFindTheLowestIdWithoutSuffix)
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    // Three resources share the name "stone". 0x50 is the lowest id but has a suffix, and 0x52
    // qualifies but is higher, so the answer is 0x51.
    w.addResource(named(0x51, "TestBlob", "fonts", "stone", "fdx"));
    w.addResource(named(0x50, "TestBlob", "textures", "stone", "dds", "mip1"));
    w.addResource(named(0x52, "TestBlob", "textures", "stone", "dds"));
    // This name contains a dot itself and has no extension. It matches "cave" because the stored
    // text goes on with '.', and it wins over 0x41 by its lower id.
    w.addResource(named(0x40, "TestBlob", "levels", "cave.part2", ""));
    w.addResource(named(0x41, "TestBlob", "levels", "cave", "lvl"));
    RomBundle bundle(w.build());
    ASSERT_TRUE(bundle);

    EXPECT_EQ(gBundleManager.bareNameToId("stone"), 0x51u) << "0x50 has a suffix";
    EXPECT_EQ(gBundleManager.bareNameToId("STONE.dds"), 0x51u) << "only the part before the first dot counts";
    EXPECT_EQ(gBundleManager.bareNameToId("cave"), 0x40u) << "a stored name continuing with '.'";
    // A partial match is not enough: after "ston" the stored name goes on with 't', neither ending
    // nor reaching a dot.
    EXPECT_EQ(gBundleManager.bareNameToId("ston"), 0xFFFFFFFFu);
    EXPECT_EQ(gBundleManager.bareNameToId("stones"), 0xFFFFFFFFu);
    EXPECT_EQ(gBundleManager.bareNameToId(""), 0xFFFFFFFFu);
    // Called directly, the bundle compares all ten characters, dot included. Cutting the text at
    // its first dot is the manager's step.
    EXPECT_EQ(bundle->findIdByBareName("cave.part2", 10), 0x40u);
    EXPECT_EQ(bundle->findIdByBareName("stone", 5), 0x51u);
    EXPECT_EQ(bundle->findIdByBareName("stonex", 5), 0x51u) << "only count characters are compared";
}

// Entries that belong to one id lie side by side, in the directory and in the dependency list
// alike. A lookup returns a pointer to the first of them, and the caller walks on from there.
TEST_F(BundleTest, DirectoryRunsAndDependencyRuns)
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    BundleResource two;
    two.id = 0x70;
    two.type = "TestBlob";
    two.parts.push_back({Bytes{1, 2, 3}, false, {}, 1});
    two.parts.push_back({Bytes(100, 7), true, {}, 1});
    w.addResource(two);
    w.addResource(0x60, "TestBlob", Bytes{9});
    w.addResource(0x80, "TestBlob", Bytes{8});
    // The pairs for 0x80 are added with one for 0x70 in between, yet the lookup must return them
    // as one run.
    w.addDependency(0x80, 0x60);
    w.addDependency(0x70, 0x60);
    w.addDependency(0x80, 0x70);
    RomBundle bundle(w.build());
    ASSERT_TRUE(bundle);

    const BundleDirEntry* first = nullptr;
    ASSERT_TRUE(bundle->findEntry(0x70, first));
    EXPECT_EQ(first->id, 0x70u);
    // The count includes the entry itself and falls towards the end of the run: 2, then 1. An
    // entry with 1 is the last part of its resource.
    EXPECT_EQ(first->partsToLast(), 2u);
    EXPECT_EQ(first[1].id, 0x70u);
    EXPECT_EQ(first[1].partsToLast(), 1u);
    EXPECT_TRUE(first[1].isCompressed());
    EXPECT_EQ(first[1].unpackedSize(), 100u);
    // 0x65 falls between two stored ids and 0xFFFFFFFF lies above them all, so both a gap and the
    // upper end are covered.
    EXPECT_FALSE(bundle->findEntry(0x65, first));
    EXPECT_FALSE(bundle->findEntry(0xFFFFFFFF, first));

    const BundleDependency* pairs = nullptr;
    ASSERT_EQ(bundle->getDependencies(0x80, pairs), 2);
    EXPECT_EQ(pairs[0].needs, 0x60u);
    EXPECT_EQ(pairs[1].needs, 0x70u);
    ASSERT_EQ(bundle->getDependencies(0x70, pairs), 1);
    EXPECT_EQ(pairs[0].needs, 0x60u);
    EXPECT_EQ(bundle->getDependencies(0x60, pairs), 0);
    EXPECT_EQ(bundle->getResourceType(0), &gTestBlobKind);
    // The table has one type, so index 1 is just past its end and must give null.
    EXPECT_EQ(bundle->getResourceType(1), nullptr);
}

// With no types, resources, names or dependencies, all counts are zero. The lookups must cope with
// empty tables instead of reading a first entry.
TEST_F(BundleTest, EmptyBundleMountsAndFindsNothing)
{
    BundleWriter w;
    RomBundle bundle(w.build());
    ASSERT_TRUE(bundle);
    const BundleDirEntry* first = nullptr;
    EXPECT_FALSE(bundle->findEntry(1, first));
    const BundleDependency* pairs = nullptr;
    EXPECT_EQ(bundle->getDependencies(1, pairs), 0);
    EXPECT_EQ(bundle->nameToId("\\a.prd"), 0xFFFFFFFFu);
}

// The name is "ROM_" plus the image address as 16 upper-case hex digits, 20 characters in all.
// Using the full width keeps apart images whose addresses agree in the lower half.
TEST_F(BundleTest, RomBundleIsNamedByItsWholeAddress)
{
    Bytes bytes = simpleBundle();
    RomBundle bundle(bytes);
    ASSERT_TRUE(bundle);
    const std::string name = bundle->getName();
    ASSERT_EQ(name.size(), 20u);
    EXPECT_EQ(name.substr(0, 4), "ROM_");
    char expected[32];
    std::snprintf(expected, sizeof expected, "ROM_%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(
                      static_cast<BMountedROMBundle*>(bundle.get())->image())));
    EXPECT_EQ(name, expected);
    FileInfo info;
    ASSERT_TRUE(bundle->getFileInfo(info));
    EXPECT_EQ(info.size, bytes.size());
    EXPECT_STREQ(info.name, expected);
}

// A read is allowed only if it ends within the image. One that ends exactly at the last byte still
// counts as inside.
TEST_F(BundleTest, MemoryStreamerRefusesReadsPastTheImage)
{
    RomBundle bundle(simpleBundle());
    ASSERT_TRUE(bundle);
    auto& rom = *static_cast<BMountedROMBundle*>(bundle.get());
    BundleDirEntry record;
    uint8_t buffer[16];
    record.offset = rom.imageSize() - 4;
    // Four bytes starting four before the end just fit; with five, the read would run one byte
    // over.
    record.sizeAndType = 4;
    EXPECT_TRUE(gROMBundleStreamer.readSync(rom, record, buffer));
    record.sizeAndType = 5;
    EXPECT_FALSE(gROMBundleStreamer.readSync(rom, record, buffer));
    // Offset and size would add up to 15 in 32 bits, so a check that compared only the wrapped sum
    // would let this read through.
    record.offset = 0xFFFFFFFF;
    record.sizeAndType = 16;
    EXPECT_FALSE(gROMBundleStreamer.readSync(rom, record, buffer));
}

// Two images with equal contents still mount as two separate bundles, and their indices follow the
// order of mounting.
TEST_F(BundleTest, UnmountAllGoesNewestFirstAndUnmountIgnoresStrangers)
{
    Bytes a = simpleBundle();
    Bytes b = simpleBundle();
    BMountedBundleBase* first = gBundleManager.mountRomBundle(a.data(), uint32_t(a.size()));
    BMountedBundleBase* second = gBundleManager.mountRomBundle(b.data(), uint32_t(b.size()));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(gBundleManager.getBundle(0), first);
    EXPECT_EQ(gBundleManager.getBundle(1), second);
    // This bundle was never mounted through the manager, so asking to unmount it must leave the
    // list as it was.
    BMountedROMBundle stranger;
    gBundleManager.unmountBundle(&stranger);
    EXPECT_EQ(gBundleManager.getBundleCount(), 2);
    gBundleManager.unmountAll();
    EXPECT_EQ(gBundleManager.getBundleCount(), 0);
}
