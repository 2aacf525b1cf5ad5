/*
 * Builds bundle images with BundleWriter, from an empty one to one holding the application's own
 * resource kinds, and runs any image through the managers. A run mounts the image, looks up names
 * and dependencies, requests the resources, unmounts, and then checks that nothing stayed behind.
 * The managers are global and shared by all runs, so each run has to leave them empty for the
 * next. An image that is refused counts as a good result, provided no bundle is left mounted.
 */
#include "tests/support/BundleFuzzSeeds.h"

#include "Framework/BMountedBundle.h"
#include "Framework/BundleManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "tests/support/BookFuzzSeeds.h"
#include "tests/support/GpuFuzzSeeds.h"
#include "tests/support/TestResourceKinds.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

namespace {

// After 32 zero bytes come the count and the ids, low byte first. For {2, 3} the count is at byte
// 32, the ids at 36 and 40, and the image has 44 bytes.
Bytes linkedImage(const std::vector<uint32_t>& ids)
{
    Bytes image(32, 0);
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            image.push_back(uint8_t(v >> (8 * i)));
    };
    put(uint32_t(ids.size()));
    for (uint32_t id : ids)
        put(id);
    return image;
}

BundleResource resource(uint32_t id, const char* type, Bytes data, bool compress, const char* folder,
                        const char* name, const char* extension, const char* suffix = "")
{
    BundleResource r;
    r.id = id;
    r.type = type;
    // The empty third field means there is no override, so the writer stores or compresses the
    // data itself; the 1 after it is read only with an override.
    r.parts.push_back({std::move(data), compress, {}, 1});
    r.folder = folder;
    r.name = name;
    r.extension = extension;
    r.suffix = suffix;
    return r;
}

} // namespace

std::vector<BundleSeed> bundleFuzzSeeds()
{
    std::vector<BundleSeed> seeds;

    // Without types or resources the image is just a header and a names block whose string table
    // holds the empty string alone.
    BundleWriter empty;
    seeds.push_back({"empty.bd9", empty.build()});

    BundleWriter plain;
    plain.addType("TestBlob", 1);
    plain.addResource(resource(0x10, "TestBlob", Bytes{'a', 'b', 'c'}, false, "fonts", "genericfont", "fdx"));
    // 300 equal bytes compress well. The name shares "generic" with the resource before it, so
    // with prefix sharing on it is stored as a reference.
    plain.addResource(resource(0x11, "TestBlob", Bytes(300, 'x'), true, "fonts", "generictitle", "fdx"));
    seeds.push_back({"plain.bd9", plain.build()});

    BundleWriter parts;
    parts.addType("TestBlob", 1);
    parts.addType("Binary", 4096);
    BundleResource multi;
    multi.id = 0x200;
    multi.type = "TestBlob";
    // Only the middle part is compressed, so one resource mixes both ways of storing. Its three
    // directory entries count down 3, 2, 1.
    multi.parts.push_back({Bytes(64, 1), false, {}, 1});
    multi.parts.push_back({Bytes(2000, 2), true, {}, 1});
    multi.parts.push_back({Bytes{3}, false, {}, 1});
    multi.folder = "gui\\shell";
    multi.name = "frontendhub";
    multi.extension = "ifc";
    parts.addResource(multi);
    parts.addResource(resource(0x201, "Binary", Bytes(40, 9), false, "data", "blob", "bin", "v2"));
    seeds.push_back({"parts.bd9", parts.build()});

    BundleWriter linked;
    linked.addType("TestLinked", 1);
    linked.addType("TestBlob", 1);
    linked.addResource(resource(1, "TestLinked", linkedImage({2, 3}), false, "levels", "cave", "lvl"));
    linked.addResource(resource(2, "TestLinked", linkedImage({3}), true, "levels", "cave", "lvl", "part2"));
    // The folder is a complete prefix of the name here. Resource 4 uses "textures" for both, which
    // gives one string with two uses.
    linked.addResource(resource(3, "TestBlob", Bytes(100, 'q'), true, "textures", "texturestone", "dds"));
    // This image links to its own resource, and no dependency is recorded for it below.
    linked.addResource(resource(4, "TestLinked", linkedImage({4}), false, "textures", "textures", "dds"));
    linked.addDependency(1, 2);
    linked.addDependency(1, 3);
    linked.addDependency(2, 3);
    seeds.push_back({"linked.bd9", linked.build()});

    BundleWriter cyclic;
    cyclic.addType("TestBlob", 1);
    cyclic.addResource(resource(5, "TestBlob", Bytes{5}, false, "a", "b", "c"));
    cyclic.addResource(resource(6, "TestBlob", Bytes{6}, false, "a", "bb", "c"));
    // Each of the two needs the other, so following dependencies without a check would never end.
    cyclic.addDependency(5, 6);
    cyclic.addDependency(6, 5);
    seeds.push_back({"cyclic.bd9", cyclic.build()});

    // One resource whose record disagrees with its stored bytes: it is damaged, the bundle
    // mounts, and the resource that needs it still loads.
    BundleWriter damaged;
    damaged.addType("TestBlob", 1);
    BundleResource bad = resource(7, "TestBlob", Bytes(20, 7), false, "a", "bad", "c");
    // The record says 20 bytes unpacked but only 10 are stored, and compression 0 leaves no way
    // for the two sizes to differ.
    bad.parts[0].storedOverride = Bytes(10, 7);
    bad.parts[0].compression = 0;
    damaged.addResource(bad);
    damaged.addResource(resource(8, "TestBlob", Bytes{8}, false, "a", "good", "c"));
    damaged.addDependency(8, 7);
    seeds.push_back({"damaged.bd9", damaged.build()});

    // The application's own kinds: property books (one naming a template in the other by
    // id), a string table and a shader, under names as the game's data has them.
    BundleWriter real;
    real.addType("PropertyBook", PropertyBook::kVersion);
    real.addType("LocalizerTable", LocalizerTable::kVersion);
    real.addType("Shader", 1);
    for (const LibraryBook& book : templateLibraryBooks())
        real.addResource(resource(book.id, "PropertyBook", book.bytes, true, "data", book.name.c_str(), "prd"));
    // Element 0 is the small table of one row, which is expected to load.
    real.addResource(resource(0x7100, "LocalizerTable", localizerTableFuzzSeeds()[0].bytes, false, "text", "strings",
                              "prd"));
    const GpuSeed effect = effectTextFuzzSeeds()[0];
    real.addResource(resource(0x7200, "Shader", Bytes(effect.bytes.begin(), effect.bytes.end()), true, "shaders",
                              "generic", "fx"));
    seeds.push_back({"real_kinds.bd9", real.build()});

    return seeds;
}

bool exerciseBundle(const uint8_t* data, size_t size)
{
    // The set-up runs on the first call only; the managers then serve every later input of the
    // process.
    static const bool ready = [] {
        registerTestKinds();
        gResourceManager.init();
        return true;
    }();
    (void)ready;
    // The mount takes a 32-bit size, so a larger input is passed over as no finding instead of
    // being cut.
    if (size > 0xFFFFFFFFu)
        return true;
    // The mount keeps pointing at the image, so it gets a copy that lives as long.
    const Bytes image(data, data + size);
    BMountedBundleBase* bundle = gBundleManager.mountRomBundle(image.data(), uint32_t(image.size()));
    // A refused image is fine, but it must not stay in the bundle list.
    if (!bundle)
        return gBundleManager.getBundleCount() == 0;
    auto* mounted = static_cast<BMountedBundle*>(bundle);
    // Bounds the work per input, whatever the directory claims. The directory has an entry per
    // part, so a resource of several parts is visited more than once.
    const uint32_t count = std::min<uint32_t>(mounted->directoryCount(), 64);
    for (uint32_t i = 0; i < count; ++i) {
        const ResourceId id = mounted->directory()[i].id;
        char name[::bd9::kNameBufferSize];
        if (bundle->idToName(id, name)) {
            bundle->nameToId(name);
            gBundleManager.nameToId(name);
            // The bare name is what follows the last backslash: "\fonts\genericfont.fdx.prd" gives
            // "genericfont.fdx.prd". A name without one is used whole.
            const char* bare = std::strrchr(name, '\\');
            gBundleManager.bareNameToId(bare ? bare + 1 : name);
        }
        const BundleDependency* pairs = nullptr;
        bundle->getDependencies(id, pairs);
        // Declared inside the loop so that each reference ends with its round and none is left
        // when the bundle is unmounted.
        ResourceRef ref;
        gResourceManager.getResource(id, ref);
    }
    gBundleManager.unmountBundle(bundle);
    // The results of the lookups were ignored; what counts is that no bundle, batch, unreferenced
    // resource or read remains.
    return gBundleManager.getBundleCount() == 0 && gResourceManager.getBatchCount() == 0 &&
           gResourceManager.getUnreferencedCount() == 0 && !gResourceManager.isReadInFlight();
}

} // namespace testsupport
