/*
 * Checks how property books are decoded from a byte image and how their sets are searched, without
 * any bundle. PropertyBookWriter lays out an image, load() finds its tables and constructs the
 * book over it, and the tests then read it through sets, entries and dotted paths. One image is
 * written out by hand and pins the layout that the writer produces, on which the other tests rest.
 * Malformed images have to give no book at all, while loops among templates or nested sets only
 * lose the offending link.
 */
#include "Framework/PropertyBook.h"
#include "Framework/String.h"
#include "tests/support/PropertyBookWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

using testsupport::Bytes;
using testsupport::PropertyBookWriter;

namespace {

// Books made here belong to the test, not to the resource manager's lists.
std::unique_ptr<PropertyBook> own(PropertyBook* book)
{
    // A refused image arrives here as null and becomes an empty pointer, so callers need just one
    // check.
    if (book)
        book->unlinkDynamic();
    return std::unique_ptr<PropertyBook>(book);
}

// Two steps can refuse an image, finding the tables and constructing the book. Both give null, so
// a test of a bad image does not tell which one caught it.
std::unique_ptr<PropertyBook> load(const Bytes& image)
{
    PropertyBookTables tables;
    if (!PropertyBook::locateTables(image.data(), static_cast<uint32_t>(image.size()), tables))
        return nullptr;
    // The 0 is where the book starts within the buffer; the embedded book test passes 64 there.
    return own(PropertyBook::constructInPlace(image.data(), static_cast<uint32_t>(image.size()), 0, tables));
}

// A book and the bytes it is made over.
struct Loaded {
    // image has to stay declared before book. Members are initialised in that order, so load()
    // sees finished bytes, and the book is destroyed before the bytes it was made over.
    explicit Loaded(PropertyBookWriter& writer) : image(writer.build()), book(load(image)) {}
    Bytes image;
    std::unique_ptr<PropertyBook> book;
};

// Gives an empty string for a null set and for a set that does not belong to the book.
std::string pathOf(const PropertyBook& book, const PropertySet* set)
{
    String path;
    book.getSetPath(set, path);
    return path.c_str();
}

// A set "A" holding a float "f" = 1.5 and an int "n" = 5.
const uint8_t kSmallBook[] = {
    // 0: reserved for the resource header
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 32: version 260, one set, tables area at 112, no references (slots at 112)
    0x04, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x70, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x70, 0x00, 0x00, 0x00,
    // 52: the top-level entry is at 56
    0x38, 0x00, 0x00, 0x00,
    // 56: entry "A": nested set, named and not relocated, tag length 1, set at +12, string 0
    0x0D, 0x06, 0x01, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 68: set A: naming entry at -12, not relocated, 2 entries, 2 named, entries at +20 and +32
    0xF4, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x14, 0x00, 0x00, 0x00,
    0x20, 0x00, 0x00, 0x00,
    // 88: entry "f": float 1.5, string 1
    0x01, 0x06, 0x01, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x01, 0x00, 0x00, 0x00,
    // 100: entry "n": int 5, string 2
    0x00, 0x06, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
    // 112: no points; 116: string table of 3, strings at +16, +18, +20
    0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00,
    0x14, 0x00, 0x00, 0x00, 'A', 0, 'f', 0, 'n', 0,
};

} // namespace

TEST(PropertyBookImage, HandCheckedImageMatchesTheWriterAndLoads)
{
    PropertyBookWriter writer;
    // Added as n, f but expected as f, n: the writer sorts named entries, since lookups rely on
    // that order.
    writer.addSet("A").addInt("n", 5).addFloat("f", 1.5f);
    const Bytes written = writer.build();
    const Bytes expected(std::begin(kSmallBook), std::end(kSmallBook));
    // A byte-for-byte comparison. If the layout changes on purpose, the hand-made image and its
    // offsets have to change along with the writer.
    EXPECT_EQ(written, expected);

    auto book = load(expected);
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(book->getNumSets(), 1);
    // Stored as "A" and asked for as "a": names match without regard to case.
    const PropertySet* a = book->findSet("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, book->getSet(0));
    EXPECT_STREQ(a->getName(), "A");
    EXPECT_EQ(a->getNumEntries(), 2);
    EXPECT_EQ(a->getNumNamed(), 2);
    EXPECT_EQ(a->getIntProp("n", 0), 5);
    EXPECT_EQ(a->getFloatProp("F", 0.0f), 1.5f);
    // The image holds flags 0x06 for this entry, named and not relocated. Loading clears the
    // second of these, which leaves 0x02.
    const PropertyEntry* n = a->getEntry(1);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->getFlags(), PropertyEntry::kNamed);  // relocated: bit 2 cleared
    EXPECT_EQ(a->getEntry(2), nullptr);
    EXPECT_EQ(a->getEntry(-1), nullptr);
}

TEST(PropertyBookImage, ImageIsNeverWrittenAndASecondFixupChangesNothing)
{
    PropertyBookWriter writer;
    PropertyBookWriter::Set& base = writer.addSet("Base");
    base.addInt("speed", 7);
    writer.addSet("Derived").addString("TemplateName", "Base").addInt("own", 1);
    const Bytes image = writer.build();
    // Kept for comparison, because decoding must leave the caller's bytes as they were. That is
    // what allows the same image to be loaded a second time below.
    const Bytes before = image;

    auto book = load(image);
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(image, before);
    const PropertySet* derived = book->findSet("Derived");
    ASSERT_NE(derived, nullptr);
    ASSERT_EQ(derived->getParent(), book->findSet("Base"));
    // The address is remembered, not just the value: a second fixup must not move entries that
    // callers may already point to.
    const PropertyEntry* speed = derived->find("speed");

    // The first fixup ran while the book was constructed. Running it again must not apply a
    // displacement twice or link a parent anew.
    EXPECT_TRUE(book->fixup());
    EXPECT_EQ(image, before);
    EXPECT_EQ(book->findSet("Derived"), derived);
    EXPECT_EQ(derived->getParent(), book->findSet("Base"));
    EXPECT_EQ(derived->find("speed"), speed);
    EXPECT_EQ(derived->getIntProp("speed", 0), 7);
    for (int i = 0; i < derived->getNumEntries(); ++i)
        EXPECT_FALSE(derived->getEntry(i)->getFlags() & PropertyEntry::kNotRelocated);

    // The same bytes make the same book again.
    auto again = load(image);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->findSet("Derived")->getIntProp("speed", 0), 7);
}

TEST(PropertyBookImage, BothDisplacementSignsLoadAlike)
{
    // Links in the image are signed distances from the place that holds them. Writing children
    // first makes those distances negative and writing them last makes them positive, and both
    // have to decode to the same tree.
    for (bool childrenFirst : {false, true}) {
        PropertyBookWriter writer;
        writer.childrenFirst = childrenFirst;
        PropertyBookWriter::Set& a = writer.addSet("A");
        a.addInt("x", 1);
        a.addSet("B").addInt("y", 2).addSet("C").addFloat("z", 3.0f);
        Loaded loaded(writer);
        ASSERT_NE(loaded.book, nullptr) << childrenFirst;
        const PropertySet* top = loaded.book->findSet("A");
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->getIntProp(".B.y", 0), 2) << childrenFirst;
        EXPECT_EQ(top->getFloatProp(".B.C.z", 0.0f), 3.0f) << childrenFirst;
        const PropertySet* b = top->getPropertySet("B");
        ASSERT_NE(b, nullptr);
        // Entries lie before their set in one layout and after it in the other.
        const PropertyBookWriter::Set& written = *writer.topEntries()[0].set;
        // Guards the test itself: if the writer ignored childrenFirst, both rounds would run the
        // same layout and prove nothing about the other sign.
        EXPECT_EQ(childrenFirst, written.entries[0].offset < written.offset);
    }
}

TEST(PropertyBookImage, AnEmbeddedBookUsesTheTablesItIsGiven)
{
    // A book at offset 64 of a larger image whose string and point tables are the host's.
    PropertyBookWriter writer;
    writer.addSet("Host").addInt("count", 3).addColor("tint", 0.1f, 0.2f, 0.3f, 0.4f);
    const Bytes book = writer.build();
    // The leading 64 bytes are junk, so an offset wrongly counted from the start of the region
    // instead of the start of the book reads 0xEE bytes.
    Bytes region(64, 0xEE);
    region.insert(region.end(), book.begin(), book.end());
    PropertyBookTables tables;
    ASSERT_TRUE(PropertyBook::locateTables(book.data(), static_cast<uint32_t>(book.size()), tables));
    // locateTables() ran on the book alone and gave offsets from its start. constructInPlace()
    // takes them from the start of the whole region, so they move by the same 64 bytes.
    tables.stringTable += 64;
    tables.pointTable += 64;
    auto embedded = own(PropertyBook::constructInPlace(region.data(), static_cast<uint32_t>(region.size()), 64, tables));
    ASSERT_NE(embedded, nullptr);
    const PropertySet* host = embedded->findSet("Host");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->getIntProp("count", 0), 3);
    EXPECT_EQ(host->getColorProp("tint", Color()).b, 0.3f);

    // Three bad calls: a start that is not aligned (65), a region shorter than its own start (10
    // against 64), and no bytes at all.
    EXPECT_EQ(PropertyBook::constructInPlace(region.data(), static_cast<uint32_t>(region.size()), 65, tables), nullptr);
    EXPECT_EQ(PropertyBook::constructInPlace(region.data(), 10, 64, tables), nullptr);
    EXPECT_EQ(PropertyBook::constructInPlace(nullptr, 0, 0, tables), nullptr);
}

TEST(PropertyBookImage, ReferenceSlotsAreRead)
{
    PropertyBookWriter writer;
    writer.addSet("A");
    writer.addReference(1234);
    writer.addReference(0);
    writer.addReference(0xFFFFFFFF);
    Loaded loaded(writer);
    ASSERT_NE(loaded.book, nullptr);
    // No bundle holds 1234: every slot stays empty.
    ASSERT_EQ(loaded.book->getNumReferences(), 3);
    // An unknown id, zero and all bits set. The ids are read back as stored, whether or not a
    // resource could be found for them.
    const ResourceId ids[] = {1234, 0, 0xFFFFFFFF};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded.book->getReferenceId(i), ids[i]);
        ASSERT_NE(loaded.book->getReference(i), nullptr);
        EXPECT_FALSE(*loaded.book->getReference(i));
    }
    // One past the last slot gives null, unlike an empty slot, which gives a reference that holds
    // nothing.
    EXPECT_EQ(loaded.book->getReference(3), nullptr);
    EXPECT_EQ(loaded.book->getType(), &gRTPropertyBook);
}

// ---------------------------------------------------------------------------------------
// Malformed images

namespace {

// A book with one of everything, and where its parts lie.
struct Sample {
    Sample()
    {
        // One entry of each kind that the cases damage: an int, a string, a colour in the point
        // table, and a nested set.
        PropertyBookWriter::Set& a = writer.addSet("A");
        a.addInt("count", 4).addString("label", "lamp").addColor("tint", 1, 0, 0, 1);
        a.addSet("Inner").addFloat("f", 2.0f);
        writer.addSet("B").addInt("x", 1);
        writer.addReference(77);
        // Offsets of sets and entries are read from the writer after this, because they depend on
        // the finished layout.
        image = writer.build();
        a_ = writer.topEntries()[0].set;
    }
    // An unknown name gives the first entry and no error, so a misspelt name in a case would
    // damage a different entry than intended.
    const PropertyBookWriter::Entry& entry(const char* name) const
    {
        for (const auto& e : a_->entries) {
            if (e.name == name)
                return e;
        }
        return a_->entries.front();
    }
    PropertyBookWriter writer;
    Bytes image;
    // Points into writer, so a copied Sample would still refer to the sets of the original.
    PropertyBookWriter::Set* a_ = nullptr;
};

} // namespace

TEST(PropertyBookImage, MalformedImagesMakeNoBook)
{
    Sample sample;
    // The untouched image has to load, otherwise the rejections below would prove nothing.
    ASSERT_NE(load(sample.image), nullptr);
    const PropertyBookWriter& w = sample.writer;
    // The cases add field offsets to these positions. In an entry the type is at +0, flags at +1,
    // tag length at +2, value at +4 and name index at +8. In a set the naming entry is at +0, the
    // relocation mark at +4, the entry count at +8, the named count at +10 and the entry list at
    // +12.
    const uint32_t setA = sample.a_->offset;
    const uint32_t count = sample.entry("count").offset;
    const uint32_t label = sample.entry("label").offset;
    const uint32_t tint = sample.entry("tint").offset;
    const uint32_t inner = sample.entry("Inner").offset;
    const uint32_t strings = w.stringTableOffset();

    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int width;  // 1 or 4 bytes
    };
    // Some values aim at arithmetic, not just at range checks. A set count of 0x40000000 times 4
    // bytes is 2 to the power 32, which wraps to 0 in 32 bits and would look like an empty list.
    // The same holds for the string count. Values such as 0x7FFFFFF0 are large positive distances,
    // and 0x80000000 is the most negative one.
    const Case cases[] = {
        {"version 259", 32, 259, 4},
        {"set count past the end", 36, 0x40000000, 4},
        {"top-level entry past the end", 52, 0x7FFFFFF0, 4},
        {"top-level entry misaligned", 52, w.topEntries()[0].offset + 2, 4},
        {"top-level entry not a set", w.topEntries()[0].offset, 0, 1},
        {"reference slots past the end", 48, 0xFFFFFF00, 4},
        {"reference count overflows", 44, 0x20000000, 4},
        {"tables area past the end", 40, 0x7FFFFFFF, 4},
        {"entry type 14", count, 14, 1},
        {"entry not marked for relocation", count + 1, 0x02, 1},
        {"name index past the string table", count + 8, 1000, 4},
        {"string value past the string table", label + 4, 0xFFFFFFFF, 4},
        {"point index past the point table", tint + 4, 1, 4},
        {"tag longer than its string", count + 2, 200, 1},
        {"nested set before the image", inner + 4, 0x80000000, 4},
        {"nested set past the end", inner + 4, 0x7FFFFFF0, 4},
        {"nested set misaligned", inner + 4, 2, 4},
        {"set's naming entry elsewhere", setA, 0xFFFFFFF0, 4},
        {"set's naming entry misaligned", setA, 2, 4},
        {"set already relocated", setA + 4, 0, 4},
        {"named count above the entry count", setA + 10, 9, 1},
        {"entry list past the end", setA + 8, 0xFF, 1},
        {"entry displacement past the end", setA + 12, 0x7FFFFFF0, 4},
        {"string table count overflows", strings, 0x40000000, 4},
        {"string offset past the end", strings + 4, 0x7FFFFFF0, 4},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that exactly one field is wrong at a time.
        Bytes bad = sample.image;
        if (c.width == 4)
            testsupport::writeU32(bad, c.at, c.value);
        else
            bad.at(c.at) = static_cast<uint8_t>(c.value);
        EXPECT_EQ(load(bad), nullptr) << c.what;
    }

    // An unterminated last string.
    Bytes unterminated = sample.image;
    // The image ends with the terminator of its last string. Overwriting it leaves a string that
    // would be read past the end of the buffer.
    unterminated.back() = 'x';
    EXPECT_EQ(load(unterminated), nullptr);

    // Every truncation.
    for (size_t size = 0; size < sample.image.size(); ++size) {
        Bytes cut(sample.image.begin(), sample.image.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(load(cut), nullptr) << size;
    }
}

TEST(PropertyBookImage, MisalignedPointTableIsRefused)
{
    Sample sample;
    PropertyBookTables tables;
    ASSERT_TRUE(PropertyBook::locateTables(sample.image.data(), static_cast<uint32_t>(sample.image.size()), tables));
    // Four bytes off is still aligned for a single float, so the refusal shows that point rows
    // need a coarser alignment.
    tables.pointTable += 4;
    EXPECT_EQ(PropertyBook::constructInPlace(sample.image.data(), static_cast<uint32_t>(sample.image.size()), 0, tables),
              nullptr);
    // The offset is put back first, so the count is the one fault left. A point is four floats, 16
    // bytes, and 0x10000000 of them come to 2 to the power 32, which wraps to 0 in 32 bits.
    tables.pointTable -= 4;
    tables.pointCount = 0x10000000;
    EXPECT_EQ(PropertyBook::constructInPlace(sample.image.data(), static_cast<uint32_t>(sample.image.size()), 0, tables),
              nullptr);
}

TEST(PropertyBookImage, MatrixEntriesTakeFourPointRows)
{
    // Sixteen different values, 1 to 16, so that swapped rows or columns would show in the byte
    // comparison.
    std::array<float, 16> numbered;
    for (size_t i = 0; i < numbered.size(); ++i)
        numbered[i] = static_cast<float>(i + 1);
    PropertyBookWriter writer;
    // Written in name order: the matrix's rows are points 0 to 3, the colour point 4 and the
    // last matrix's first row point 5, the end of the table.
    writer.addSet("S")
        .addMatrix("a_matrix", numbered)
        .addColor("b_tint", 0.25f, 0.5f, 0.75f, 1.0f)
        .addPoint("z_short", PropertyBookWriter::kMatrix, 7, 8, 9, 10);
    Loaded loaded(writer);
    ASSERT_NE(loaded.book, nullptr);
    const PropertySet& set = *loaded.book->findSet("S");

    const PropertyEntry* matrix = set.find("a_matrix");
    ASSERT_NE(matrix, nullptr);
    ASSERT_NE(matrix->getMatrix(), nullptr);
    EXPECT_EQ(std::memcmp(matrix->getMatrix(), numbered.data(), sizeof numbered), 0);
    // Read as a point, a matrix gives its first row, whose fourth value is 4.
    EXPECT_EQ(matrix->getPoint()[3], 4.0f);
    EXPECT_EQ(set.getColorProp("b_tint", Color()).b, 0.75f);
    // A colour lies in the same point table, but only an entry of matrix type may be read as four
    // rows.
    EXPECT_EQ(set.find("b_tint")->getMatrix(), nullptr);

    // A matrix whose rows run past the table has none; the book still loads.
    const PropertyEntry* cut = set.find("z_short");
    // This matrix starts at point 5 and needs rows 5 to 8, while the table holds 4 + 1 + 1 = 6
    // points. Its first row exists, so getPoint() still works and just getMatrix() gives null.
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->getMatrix(), nullptr);
    EXPECT_EQ(cut->getPoint()[0], 7.0f);
}

// ---------------------------------------------------------------------------------------
// Lookups

TEST(PropertySetLookup, TypedReadsGiveTheDefaultOnAnyMismatch)
{
    PropertyBookWriter writer;
    PropertyBookWriter::Set& s = writer.addSet("S");
    s.addInt("int", -12).addFloat("float", 2.5f).addString("text", "hello");
    s.addColor("tint", 0.25f, 0.5f, 0.75f, 1.0f).addPoint("corner", 3, 1, 2, 3, 4);
    s.addPoint3("pos", 1.0f, 2.0f, 3.0f);
    // A 3D point is stored as a nested set of exactly three floats. These sets each break that
    // rule in one way: too few, an int among the floats, too many.
    s.addSet("two").addFloat("", 1).addFloat("", 2);
    s.addSet("mixed").addFloat("", 1).addInt("", 2).addFloat("", 3);
    s.addSet("four").addFloat("", 1).addFloat("", 2).addFloat("", 3).addFloat("", 4);
    Loaded loaded(writer);
    ASSERT_NE(loaded.book, nullptr);
    const PropertySet& set = *loaded.book->findSet("S");

    EXPECT_EQ(set.getIntProp("int", 9), -12);
    EXPECT_EQ(set.getIntProp("float", 9), 9);  // a float is no int
    EXPECT_EQ(set.getIntProp("missing", 9), 9);
    EXPECT_EQ(set.getFloatProp("float", 0.0f), 2.5f);
    EXPECT_EQ(set.getFloatProp("int", -1.0f), -1.0f);
    EXPECT_STREQ(set.getStringProp("text", "none"), "hello");
    EXPECT_STREQ(set.getStringProp("int", "none"), "none");
    // The default is handed back as it is, null included, so callers who pass null have to check
    // for it.
    EXPECT_EQ(set.getStringProp("missing", nullptr), nullptr);

    // No stored colour has a component of 9, so a red of 9 below proves that the fallback was
    // returned.
    const Color fallback(9, 9, 9, 9);
    const Color tint = set.getColorProp("tint", fallback);
    EXPECT_EQ(tint.r, 0.25f);
    EXPECT_EQ(tint.g, 0.5f);
    EXPECT_EQ(tint.b, 0.75f);
    EXPECT_EQ(tint.a, 1.0f);
    EXPECT_EQ(set.getColorProp("corner", fallback).r, 9.0f);  // a point of type 3 is no colour
    EXPECT_EQ(set.getColorProp("pos", fallback).r, 9.0f);
    const PropertyEntry* corner = set.find("corner");
    ASSERT_NE(corner, nullptr);
    ASSERT_NE(corner->getPoint(), nullptr);
    EXPECT_EQ(corner->getPoint()[3], 4.0f);

    const Point3 none(-1, -1, -1);
    const Point3 pos = set.getPoint3Prop("pos", none);
    EXPECT_EQ(pos.x, 1.0f);
    EXPECT_EQ(pos.y, 2.0f);
    EXPECT_EQ(pos.z, 3.0f);
    // Wrong length, wrong member type, a plain float, a colour and a missing name all end in the
    // default.
    for (const char* name : {"two", "mixed", "four", "float", "tint", "missing"})
        EXPECT_EQ(set.getPoint3Prop(name, none).x, -1.0f) << name;

    // Seen as a set, "pos" is an ordinary nested one, the same object that its entry points to.
    EXPECT_EQ(set.getPropertySet("pos"), set.find("pos")->getSet());
    EXPECT_EQ(set.getPropertySet("int"), nullptr);

    // By index: the entries are sorted by name.
    const int intIndex = set.findIndex("int");
    ASSERT_GE(intIndex, 0);
    EXPECT_EQ(set.getIntPropByIndex(intIndex, 0), -12);
    EXPECT_EQ(set.getFloatPropByIndex(intIndex, 0.5f), 0.5f);
    EXPECT_EQ(set.getFloatPropByIndex(set.findIndex("float"), 0.0f), 2.5f);
    EXPECT_STREQ(set.getStringPropByIndex(set.findIndex("text"), ""), "hello");
    EXPECT_EQ(set.getPoint3PropByIndex(set.findIndex("pos"), none).z, 3.0f);
    EXPECT_EQ(set.getColorPropByIndex(set.findIndex("tint"), fallback).g, 0.5f);
    EXPECT_NE(set.getPropertySetByIndex(set.findIndex("two")), nullptr);
    // -1 is what findIndex() gives on a miss, so its result can go straight into the ByIndex reads
    // and yield the default. The entry count itself is the first index past the end.
    for (int index : {-1, set.getNumEntries(), 1000}) {
        EXPECT_EQ(set.getIntPropByIndex(index, 3), 3);
        EXPECT_EQ(set.getPropertySetByIndex(index), nullptr);
        EXPECT_STREQ(set.getStringPropByIndex(index, "d"), "d");
    }
}

TEST(PropertySetLookup, NamesIgnoreCaseAndFewNamedEntriesAreScannedInOrder)
{
    // Named entries written unsorted: with 2 a linear scan still finds both; with 3 the
    // binary search misses what lies on the wrong side.
    PropertyBookWriter writer;
    PropertyBookWriter::Set& two = writer.addSet("Two");
    // Stops the writer from sorting, which is the only way to get a set whose order breaks the
    // lookup's assumption.
    two.keepOrder = true;
    two.addInt("zeta", 1).addInt("alpha", 2);
    PropertyBookWriter::Set& three = writer.addSet("Three");
    three.keepOrder = true;
    three.addInt("zeta", 1).addInt("mid", 2).addInt("alpha", 3);
    PropertyBookWriter::Set& sorted = writer.addSet("Sorted");
    // The mixed case and the underscore test that writer and lookup order names alike. '_' lies
    // between 'Z' and 'a', so it sorts before letters folded to lower case but after letters
    // folded to upper case, and a disagreement would make the search miss.
    for (const char* name : {"delta", "Bravo", "alpha", "echo", "charlie", "_under"})
        sorted.addInt(name, static_cast<int32_t>(std::strlen(name)));
    sorted.addInt("", 99);  // unnamed: never found by name
    Loaded loaded(writer);
    ASSERT_NE(loaded.book, nullptr);

    const PropertySet* t2 = loaded.book->findSet("TWO");
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(t2->findIndex("zeta"), 0);
    EXPECT_EQ(t2->findIndex("ALPHA"), 1);
    const PropertySet* t3 = loaded.book->findSet("three");
    ASSERT_NE(t3, nullptr);
    EXPECT_EQ(t3->findIndex("mid"), 1);
    // With zeta, mid, alpha the search starts at mid. Looking for zeta it goes right and meets
    // alpha, looking for alpha it goes left and meets zeta, so both are missed although they are
    // there.
    EXPECT_EQ(t3->findIndex("zeta"), -1);
    EXPECT_EQ(t3->findIndex("alpha"), -1);

    const PropertySet* s = loaded.book->findSet("sorted");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getNumNamed(), 6);
    EXPECT_EQ(s->getNumEntries(), 7);
    for (const char* name : {"ALPHA", "bravo", "Charlie", "delta", "echo", "_UNDER"})
        EXPECT_EQ(s->getIntProp(name, -1), static_cast<int32_t>(std::strlen(name))) << name;
    // The unnamed entry counts among the 7 entries but not among the 6 named ones, and an empty
    // name does not reach it. A shorter or longer spelling of a stored name is a miss as well.
    EXPECT_EQ(s->findIndex(""), -1);
    EXPECT_EQ(s->findIndex("alph"), -1);
    EXPECT_EQ(s->findIndex("alphas"), -1);
    EXPECT_EQ(s->findIndex(nullptr), -1);
    EXPECT_EQ(loaded.book->findSet("Sorte"), nullptr);
    EXPECT_EQ(loaded.book->findSet(nullptr), nullptr);
}

TEST(PropertySetLookup, DottedPathsFollowNestedAndInheritedSets)
{
    PropertyBookWriter writer;
    PropertyBookWriter::Set& base = writer.addSet("Base");
    base.addSet("Set").addInt("prop", 11).addInt("deep", 1);
    base.addInt("plain", 5);
    PropertyBookWriter::Set& derived = writer.addSet("Derived");
    derived.addString("TemplateName", "Base");
    // 506 characters plus ".prop" make 511, exactly the limit that the long path below tests.
    derived.addSet(std::string(506, 'L')).addInt("prop", 33);
    PropertyBookWriter::Set& own = derived.addSet("Own");
    own.addInt("prop", 22);
    own.addSet("Level").addFloat("f", 0.5f);
    Loaded loaded(writer);
    ASSERT_NE(loaded.book, nullptr);
    const PropertySet* b = loaded.book->findSet("Base");
    const PropertySet* d = loaded.book->findSet("Derived");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(d, nullptr);

    EXPECT_EQ(b->getIntProp(".Set.prop", 0), 11);
    EXPECT_EQ(d->getIntProp(".Set.prop", 0), 11);  // "Set" inherited from the template
    EXPECT_EQ(d->getIntProp(".set.PROP", 0), 11);
    EXPECT_EQ(d->getIntProp(".Own.prop", 0), 22);
    EXPECT_EQ(d->getFloatProp(".Own.Level.f", 0), 0.5f);
    EXPECT_EQ(d->getIntProp("plain", 0), 5);
    // A leading dot with a single part behaves like the plain name, inheritance included.
    EXPECT_EQ(d->getIntProp(".plain", 0), 5);
    EXPECT_EQ(d->find(".Own.missing.f"), nullptr);
    EXPECT_EQ(d->find(".Own.prop.x"), nullptr);  // "prop" is no set
    EXPECT_EQ(d->find(".Nothing.prop"), nullptr);
    EXPECT_EQ(d->find(nullptr), nullptr);

    // Only 511 characters after the leading dot are read.
    const std::string longPath = "." + std::string(506, 'L') + ".prop";
    EXPECT_EQ(d->getIntProp(longPath.c_str(), 0), 33);
    // Text beyond the limit is dropped without an error, so this still finds "prop". One character
    // less reads "pro", which does not exist, and gives the default.
    EXPECT_EQ(d->getIntProp((longPath + "IGNORED").c_str(), 0), 33);
    EXPECT_EQ(d->getIntProp((longPath.substr(0, longPath.size() - 1)).c_str(), 0), 0);

    // Book paths.
    const PropertyEntry* prop = loaded.book->findProperty("Base.Set.prop");
    // A book path begins with the name of a top-level set. With a leading dot there is no such
    // name, and the top-level sets are tried in turn.
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->getInt(), 11);
    EXPECT_EQ(loaded.book->findProperty("derived.Own.prop")->getInt(), 22);
    EXPECT_EQ(loaded.book->findProperty(".Set.prop")->getInt(), 11);   // the first top-level set that has it
    EXPECT_EQ(loaded.book->findProperty(".Own.prop")->getInt(), 22);
    // A bare set name gives the entry that holds the set, so the set itself is one getSet() away.
    const PropertyEntry* top = loaded.book->findProperty("Derived");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->getSet(), d);
    EXPECT_EQ(loaded.book->findProperty("Missing"), nullptr);
    EXPECT_EQ(loaded.book->findProperty("Missing.Set.prop"), nullptr);
    EXPECT_EQ(loaded.book->findProperty(".none"), nullptr);
    EXPECT_EQ(loaded.book->findProperty(nullptr), nullptr);
}

TEST(PropertySetLookup, TagLookupsCompareTheTag)
{
    PropertyBookWriter writer;
    PropertyBookWriter::Set& s = writer.addSet("S");
    PropertyBookWriter::Entry tagged;
    tagged.type = PropertyBookWriter::kInt;
    tagged.tagged = true;
    // Tag and name are stored as one string, "iCountPrimary", and the tag length of 6 marks where
    // the name begins.
    tagged.tag = "iCount";
    tagged.name = "Primary";
    tagged.named = true;
    tagged.integer = 3;
    s.add(tagged);
    PropertyBookWriter::Entry tagOnly = tagged;
    // A copy of the first entry turned into one that has a tag but no name, so a tag lookup is the
    // way to find it without knowing its index.
    tagOnly.named = false;
    tagOnly.name = "";
    tagOnly.tag = "sLabel";
    tagOnly.type = PropertyBookWriter::kString;
    tagOnly.text = "x";
    s.add(tagOnly);
    s.addInt("xcfRes", 4000);  // only named: its tag is its name
    s.addSet("Sub").addInt("inner", 6);
    PropertyBookWriter::Set& child = writer.addSet("Child");
    child.addString("TemplateName", "S");
    Loaded loaded(writer);
    ASSERT_NE(loaded.book, nullptr);
    const PropertySet* set = loaded.book->findSet("S");
    ASSERT_NE(set, nullptr);

    const int primary = set->findIndex("Primary");
    ASSERT_GE(primary, 0);
    const PropertyEntry* entry = set->getEntry(primary);
    EXPECT_STREQ(entry->getName(), "Primary");
    EXPECT_STREQ(entry->getTagText(), "iCountPrimary");
    EXPECT_EQ(entry->getTagLength(), 6);
    EXPECT_EQ(set->findTagIndex("ICOUNT"), primary);
    // The stored string is longer than the tag, and the tag has to match in full: neither the
    // whole string nor a shortened tag is accepted. A lookup by name does not see tags either.
    EXPECT_EQ(set->findTagIndex("iCountPrimary"), -1);  // the tag alone, same length
    EXPECT_EQ(set->findTagIndex("iCoun"), -1);
    EXPECT_EQ(set->findIndex("iCount"), -1);
    EXPECT_GE(set->findTagIndex("slabel"), 0);
    EXPECT_EQ(set->getEntry(set->findTagIndex("slabel"))->getString(), std::string("x"));
    EXPECT_GE(set->findTagIndex("xcfres"), 0);
    EXPECT_EQ(set->findTagIndex(nullptr), -1);

    const PropertySet* c = loaded.book->findSet("Child");
    ASSERT_NE(c, nullptr);
    // Child holds nothing but its template name, so getting the very same entry back shows that
    // the search went on into the parent.
    EXPECT_EQ(c->findTagInherited("iCount"), entry);
    // The linear search also follows the template and takes dotted paths. intOf() turns a missing
    // entry into the default, so the result needs no null check first.
    EXPECT_EQ(PropertySet::intOf(c->findPropertyLinear("xcfRes"), 0), 4000);
    EXPECT_EQ(PropertySet::intOf(c->findPropertyLinear(".Sub.inner"), 0), 6);
    EXPECT_EQ(c->findPropertyLinear(".Sub.missing"), nullptr);
    EXPECT_EQ(c->findTagInherited("nothing"), nullptr);
}

TEST(PropertyBookPaths, SetPathsRunFromTheTopLevelSetInwardsAndResolveAgain)
{
    PropertyBookWriter writer;
    // A set ahead of "A" that does not contain the target, so the search for a path has to leave
    // it again without keeping its name.
    writer.addSet("First").addInt("x", 1);
    PropertyBookWriter::Set& a = writer.addSet("A");
    PropertyBookWriter::Set& b = a.addSet("B");
    b.addSet("C").addInt("leaf", 1);
    // An unnamed set still has a path, but its last part is empty, hence the trailing dot in
    // "A.B.".
    b.addSet("").addInt("hidden", 1);
    Loaded loaded(writer);
    ASSERT_NE(loaded.book, nullptr);
    const PropertyBook& book = *loaded.book;
    const PropertySet* top = book.findSet("A");
    const PropertySet* c = top->getPropertySet(".B.C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(pathOf(book, c), "A.B.C");
    EXPECT_EQ(pathOf(book, top->getPropertySet("B")), "A.B");
    EXPECT_EQ(pathOf(book, top), "A");
    // A stored path finds its set again.
    for (const PropertySet* set : {c, top->getPropertySet("B"), top}) {
        // Paths can be saved and looked up later, which works as long as each part has a name.
        const PropertyEntry* found = book.findProperty(pathOf(book, set).c_str());
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->getSet(), set);
    }
    const PropertySet* bSet = top->getPropertySet("B");
    // Unnamed entries follow the named ones, so this one is last.
    const PropertySet* unnamed = bSet->getPropertySetByIndex(bSet->getNumEntries() - 1);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(pathOf(book, unnamed), "A.B.");
    EXPECT_EQ(pathOf(book, nullptr), "");

    // A set from another book is not found in this one, and the path stays empty instead of
    // holding part of the way.
    PropertyBookWriter other;
    other.addSet("Z").addSet("Y");
    Loaded foreign(other);
    ASSERT_NE(foreign.book, nullptr);
    EXPECT_EQ(pathOf(book, foreign.book->findSet("Z")->getPropertySet("Y")), "");
}

// ---------------------------------------------------------------------------------------
// Templates, cycles and bounds

TEST(PropertyBookTemplates, ParentsChainAndNestedSetsInheritToo)
{
    PropertyBookWriter writer;
    // Each level overrides one name fewer than the level it inherits from, so the value read tells
    // which set answered: a from Root is 1, b from Middle is 2, c from Leaf is 3.
    writer.addSet("Root").addInt("a", 1).addInt("b", 1).addInt("c", 1);
    writer.addSet("Middle").addString("TemplateName", "Root").addInt("b", 2).addInt("c", 2);
    PropertyBookWriter::Set& leaf = writer.addSet("Leaf");
    leaf.addString("TemplateName", "Middle").addInt("c", 3);
    PropertyBookWriter::Set& holder = writer.addSet("Holder");
    holder.addSet("Gadget").addInt("size", 8);
    // The template is itself a nested set, and its owner comes after Leaf in the book. Templates
    // therefore cannot be resolved while the sets are still being read one by one.
    leaf.addSet("Nested").addString("TemplateName", "Holder.Gadget");
    writer.addSet("Missing").addString("TemplateName", "NoSuchSet");
    writer.addSet("NotASet").addString("TemplateName", "Root.a");
    writer.addSet("Empty").addString("TemplateName", "");
    writer.addSet("Number").addInt("TemplateName", 3);
    Loaded loaded(writer);
    ASSERT_NE(loaded.book, nullptr);
    const PropertyBook& book = *loaded.book;

    const PropertySet* l = book.findSet("Leaf");
    EXPECT_EQ(l->getParent(), book.findSet("Middle"));
    EXPECT_EQ(l->getParent()->getParent(), book.findSet("Root"));
    EXPECT_EQ(l->getIntProp("a", 0), 1);
    EXPECT_EQ(l->getIntProp("b", 0), 2);
    EXPECT_EQ(l->getIntProp("c", 0), 3);
    EXPECT_EQ(l->getIntProp(".Nested.size", 0), 8);
    EXPECT_EQ(l->getPropertySet("Nested")->getParent(), book.findSet("Holder")->getPropertySet("Gadget"));
    // A name nobody has, a path to an int, an empty name, a template name that is not a string,
    // and no template at all. Each leaves the set usable, just without a parent.
    for (const char* name : {"Missing", "NotASet", "Empty", "Number", "Root"})
        EXPECT_EQ(book.findSet(name)->getParent(), nullptr) << name;
}

TEST(PropertyBookTemplates, TemplateLoopsEndWithAMiss)
{
    PropertyBookWriter writer;
    writer.addSet("Self").addString("TemplateName", "Self").addInt("own", 1);
    writer.addSet("A").addString("TemplateName", "B").addInt("a", 1);
    writer.addSet("B").addString("TemplateName", "A").addInt("b", 2);
    Loaded loaded(writer);
    ASSERT_NE(loaded.book, nullptr);
    const PropertyBook& book = *loaded.book;

    const PropertySet* self = book.findSet("Self");
    EXPECT_EQ(self->getParent(), nullptr);
    // The misses matter most here: with a loop in the parent links they would not return.
    EXPECT_EQ(self->find("missing"), nullptr);
    EXPECT_EQ(self->findTagInherited("missing"), nullptr);
    EXPECT_EQ(self->getIntProp("own", 0), 1);

    // A is linked first (to B); B's link back to A would close the loop and is refused.
    const PropertySet* a = book.findSet("A");
    const PropertySet* b = book.findSet("B");
    EXPECT_EQ(a->getParent(), b);
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(a->getIntProp("b", 0), 2);
    EXPECT_EQ(a->find("missing"), nullptr);
    // The refused link costs B its inheritance. It does not see A's entries, while A still sees
    // those of B.
    EXPECT_EQ(b->find("a"), nullptr);
}

TEST(PropertyBookTemplates, LongTemplateChainsEndAtTheBound)
{
    // T0 <- T1 <- ... <- T40: each inherits from the one before; only T0 has "root".
    PropertyBookWriter writer;
    // Has to stay above PropertyBook::kMaxTemplateDepth, since the test looks up the set one step
    // beyond that limit by name.
    const int kChain = 40;
    writer.addSet("T00").addInt("root", 1);
    for (int i = 1; i <= kChain; ++i) {
        char name[16], parent[16];
        std::snprintf(name, sizeof name, "T%02d", i);
        std::snprintf(parent, sizeof parent, "T%02d", i - 1);
        writer.addSet(name).addString("TemplateName", parent);
    }
    Loaded loaded(writer);
    ASSERT_NE(loaded.book, nullptr);
    char name[16];
    // Set number n is n steps away from T00. At the limit the value is still found, and one step
    // further the lookup gives up and returns the default, although the chain itself is intact.
    std::snprintf(name, sizeof name, "T%02d", PropertyBook::kMaxTemplateDepth);
    EXPECT_EQ(loaded.book->findSet(name)->getIntProp("root", 0), 1);
    std::snprintf(name, sizeof name, "T%02d", PropertyBook::kMaxTemplateDepth + 1);
    EXPECT_EQ(loaded.book->findSet(name)->getIntProp("root", 0), 0);
    std::snprintf(name, sizeof name, "T%02d", kChain);
    EXPECT_EQ(loaded.book->findSet(name)->find("root"), nullptr);
}

TEST(PropertyBookNesting, ASetLeadingBackToAnAncestorIsAMiss)
{
    PropertyBookWriter writer;
    PropertyBookWriter::Set& a = writer.addSet("A");
    a.addInt("x", 1);
    PropertyBookWriter::Set& b = a.addSet("B");
    b.addInt("y", 2);
    // addLink() adds an entry that points to a set already in the book, which is how an image can
    // hold a cycle or share a set.
    b.addLink("back", a);       // B -> A: a cycle
    b.addLink("selfLink", b);   // B -> B
    PropertyBookWriter::Set& shared = writer.addSet("Shared");
    shared.addInt("s", 3);
    a.addLink("share", shared);  // no cycle: kept
    b.addLink("share2", shared);
    Loaded loaded(writer);
    ASSERT_NE(loaded.book, nullptr);
    const PropertySet* top = loaded.book->findSet("A");
    const PropertyEntry* back = top->find(".B.back");
    // The entry survives and keeps its type; just its set is gone. Code that finds an entry of
    // type kSet therefore still has to check getSet() for null.
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getType(), PropertyEntry::kSet);
    EXPECT_EQ(back->getSet(), nullptr);
    EXPECT_EQ(top->find(".B.selfLink")->getSet(), nullptr);
    EXPECT_EQ(top->find(".B.back.x"), nullptr);
    EXPECT_EQ(top->getIntProp(".B.y", 0), 2);

    const PropertySet* s = loaded.book->findSet("Shared");
    // Reaching a set twice is not a cycle. Both links and the top-level entry give the same
    // object, not copies.
    EXPECT_EQ(top->getPropertySet("share"), s);
    EXPECT_EQ(top->getPropertySet(".B.share2"), s);
    EXPECT_EQ(s->getIntProp("s", 0), 3);
    EXPECT_EQ(pathOf(*loaded.book, top->getPropertySet("B")), "A.B");
    // The last part is the set's own name, "Shared", and not "share2", the name of the link that
    // led there. Its top-level path would be shorter, but "A" is searched first.
    EXPECT_EQ(pathOf(*loaded.book, s), "A.B.Shared");  // depth first: B comes before "share"
}

// Nesting has no depth limit of its own: a chain of 10,000 sets decodes whole, and its
// deepest set knows its path.
TEST(PropertyBookNesting, SetsAsDeepAsTheImageHoldsAllDecode)
{
    // Deep enough that decoding, path building or clean-up with one recursive call per level would
    // use a great deal of stack.
    constexpr int kDepth = 10000;
    PropertyBookWriter writer;
    PropertyBookWriter::Set* set = &writer.addSet("L1");
    for (int depth = 2; depth <= kDepth; ++depth) {
        // Each set stores its own level, counted from 1, so the walk below can tell that no level
        // was skipped or repeated.
        set->addInt("depth", depth - 1);
        set = &set->addSet("n");
    }
    set->addInt("depth", kDepth);
    Loaded loaded(writer);
    ASSERT_NE(loaded.book, nullptr);

    const PropertySet* deepest = loaded.book->findSet("L1");
    // The loop also stops on a missing level, and the assertion after it then reports the gap.
    for (int depth = 1; depth < kDepth && deepest; ++depth) {
        ASSERT_EQ(deepest->getIntProp("depth", 0), depth);
        deepest = deepest->getPropertySet("n");
    }
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->getIntProp("depth", 0), kDepth);
    EXPECT_EQ(deepest->getPropertySet("n"), nullptr);
    // "L1" is 2 characters and each of the 9999 further levels adds ".n", so the path is 20000
    // characters long and must not be cut.
    EXPECT_EQ(pathOf(*loaded.book, deepest).size(), size_t(2 * (kDepth - 1) + 2));
    EXPECT_EQ(loaded.book->findSet("L1")->getIntProp(".n.n.depth", 0), 3);
}

// A chain reached once from the top and once from 20 levels down is one set, shared: the
// second reach ends 40 deep, which is no reason to drop it.
TEST(PropertyBookNesting, ASharedChainIsReachedFromAnyDepth)
{
    PropertyBookWriter writer;
    // Chain and its 19 nested sets are levels 1 to 20. Reached through Deep, which is 20 levels as
    // well, the same sets are levels 21 to 40.
    PropertyBookWriter::Set* chain = &writer.addSet("Chain");
    for (int i = 0; i < 19; ++i)
        chain = &chain->addSet("c");
    chain->addInt("end", 1);
    PropertyBookWriter::Set* deep = &writer.addSet("Deep");
    for (int i = 0; i < 19; ++i)
        deep = &deep->addSet("d");
    // The first top-level entry is Chain, added before Deep. The link goes to the existing set, so
    // nothing is written twice.
    deep->addLink("chain", *writer.topEntries().front().set);
    Loaded loaded(writer);
    ASSERT_NE(loaded.book, nullptr);
    std::string path;
    for (int i = 0; i < 19; ++i)
        path += ".d";
    const PropertyEntry* link = loaded.book->findSet("Deep")->find((path + ".chain").c_str());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->getSet(), loaded.book->findSet("Chain"));
    std::string rest;
    for (int i = 0; i < 19; ++i)
        rest += ".c";
    // Walks 19 steps down Deep, crosses the link and goes 19 steps down Chain. If either reach had
    // cut the chain at some depth, this would give 0.
    EXPECT_EQ(loaded.book->findSet("Deep")->getIntProp((path + ".chain" + rest + ".end").c_str(), 0), 1);
}
