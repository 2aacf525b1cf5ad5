// Feeds arbitrary bytes to the property-book loader as a stand-alone image, then walks
// what loaded: every set once (sets may be shared), every entry's name, tag and value,
// the paths of the first sets, and lookups by the names and tags found; the shell's path
// reads ("Set.entry", ".Set.entry", the set alone, points) over the first entries of every
// top-level set. Templates resolve
// within the book and, by "path:id", in two library books mounted once.
#include "Framework/PropertyBook.h"
#include "Framework/String.h"
#include "game/bindings/QVShellScriptInterface.h"
#include "tests/support/BookFuzzSeeds.h"
#include "fuzz/FuzzBook.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

struct Walker {
    static constexpr size_t kPathedSets = 256;
    const PropertyBook& book;
    std::unordered_set<const PropertySet*> seen;
    String path;
    volatile uint32_t sink = 0;

    void touch(const PropertySet& set, const PropertyEntry& entry)
    {
        if (const char* name = entry.getName()) {
            sink = sink + static_cast<uint32_t>(set.findIndex(name));
            sink = sink + (set.find(name) != nullptr) + (set.findInherited(name) != nullptr);
            const std::string dotted = std::string(".") + name + "." + name;
            sink = sink + (set.find(dotted.c_str()) != nullptr) + (set.findPropertyLinear(dotted.c_str()) != nullptr);
            sink = sink + static_cast<uint32_t>(set.getIntProp(name, 0));
            sink = sink + (set.getPoint3Prop(name, Point3()).x > 0) + (set.getColorProp(name, Color()).a > 0);
        }
        if (const char* tag = entry.getTagText()) {
            const std::string text(tag, tag + entry.getTagLength());
            sink = sink + static_cast<uint32_t>(set.findTagIndex(text.c_str()));
            sink = sink + (set.findTagInherited(text.c_str()) != nullptr);
        }
        if (const char* text = entry.getString()) {
            sink = sink + static_cast<uint32_t>(text[0]);
            sink = sink + (book.findProperty(text) != nullptr);
        }
        if (const float* point = entry.getPoint())
            sink = sink + (point[3] > 0);
    }

    // Depth first with a stack of its own: nesting is as deep as the image makes it.
    void walk(const PropertySet* top)
    {
        std::vector<const PropertySet*> pending{top};
        while (!pending.empty()) {
            const PropertySet* set = pending.back();
            pending.pop_back();
            if (!set || !seen.insert(set).second)
                continue;
            // A path search walks the whole book: the first sets are enough for it.
            if (seen.size() <= kPathedSets) {
                book.getSetPath(set, path);
                sink = sink + static_cast<uint32_t>(path.length());
            }
            for (int i = set->getNumEntries(); i-- > 0;) {
                const PropertyEntry& entry = *set->getEntry(i);
                touch(*set, entry);
                pending.push_back(entry.getSet());
            }
        }
    }
};

// The shell's reads of "Set.entry" paths over the set's first named entries.
void readShellPaths(const PropertyBook& book, const PropertySet& set, const char* setName, volatile uint32_t& sink)
{
    using S = QVShellScriptInterface;
    sink = sink + (S::findShellEntry(&book, setName) != nullptr) + (S::findShellSet(&book, setName) != nullptr);
    const int count = set.getNumEntries() < 8 ? set.getNumEntries() : 8;
    for (int i = 0; i < count; ++i) {
        const char* name = set.getEntry(i)->getName();
        if (!name)
            continue;
        const std::string path = std::string(setName) + "." + name;
        const PropertyEntry* entry = S::findShellEntry(&book, path.c_str());
        Point3 point;
        sink = sink + (entry != nullptr) + S::readPoint3(entry, point);
        sink = sink + (S::findShellEntry(&book, ("." + path).c_str()) != nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Templates may name sets in other books by id: two such books are mounted.
    testsupport::mountTemplateLibrary();
    if (size > (1u << 20))
        return 0;
    fuzzReached();
    // Images arrive in 16-byte aligned buffers.
    std::vector<uint8_t> image(data, data + size);
    const std::unique_ptr<PropertyBook> book = fuzzBook(image);
    if (!book)
        return 0;
    Walker walker{*book, {}, {}};
    for (int i = 0; i < book->getNumSets(); ++i) {
        const PropertySet* set = book->getSet(i);
        if (const char* name = set ? set->getName() : nullptr) {
            walker.sink = walker.sink + (book->findSet(name) != nullptr) + (book->findProperty(name) != nullptr);
            readShellPaths(*book, *set, name, walker.sink);
        }
        walker.walk(set);
    }
    return 0;
}
