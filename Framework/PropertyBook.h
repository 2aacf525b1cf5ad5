// Property books: named sets of typed properties (integers, floats, strings, points,
// colours, nested sets), compiled offline into ".prx.prd" images. Every subsystem reads its
// tuning through them.
//
// The image (little-endian; book offsets are measured from the book's first byte):
//   0   32 bytes reserved for the resource header
//   32  u32 version, 260
//   36  u32 top-level set count S
//   40  u32 offset of the tables area: a u32 point count P, the point table (P x 16 bytes,
//       at the first multiple of 16 at or after the area + 4 when P is not 0), then the
//       string table (a u32 count, then u32 offsets measured from the string table)
//   44  u32 reference count R
//   48  u32 offset of the R reference slots (12 bytes each: a ResourceId, then 0, 0)
//   52  S u32 offsets of the top-level entries (nested-set entries), sorted by name
// Entry, 12 bytes: type byte (0 int, 1 float, 2 string, 3-12 point-table index with 11 a
// colour and 10 a matrix, whose four rows are that point and the three after it, 13 nested
// set); flag byte (bit 0 tagged, bit 1 named, bit 2 not yet relocated,
// set in every file); u16 tag length L; the value (int, float, string index, point index,
// or the nested set's displacement from the entry); the string index of the name. A named
// or tagged entry's string holds its tag (its first L characters) and then, for a tagged
// entry, its name; an entry that is only named has the whole string as its name. An entry
// with neither bit has no name.
// Set: i32 displacement of its naming entry (the entry whose value leads here) from the
// set; u32 1 (not yet relocated); u16 entry count; u16 named count (the first entries,
// sorted by name); then i32 displacements of the entries from the set. A naming entry's
// displacement to its set and the set's displacement to it have opposite signs.
//
// Nothing is ever written into the image. The book checks it once, when it is made, and
// decodes it into native entries and sets held by the book: every offset and displacement
// inside the image and aligned, every index inside its table, every string terminated.
// A bad image makes no book. Names ignore ASCII case throughout.
//
// Nesting has no depth of its own: sets are decoded and walked with explicit stacks, so
// only the image bounds it. A nested set that leads back to one of its enclosing sets is a
// nested-set entry without a set (a miss); a set reached twice otherwise is shared. A
// template chain is followed through at most kMaxTemplateDepth parents, and a template
// whose chain leads back to the set within that many parents is not linked.
//
// A book is a resource ("PropertyBook", version 260). While it is made it fetches the
// resources its reference slots name, and the books that templates of the form
// "path:decimalId" name; it keeps those references for its lifetime. A slot or template
// that names a book still being made (the book itself, or one that leads back to it) stays
// empty or links no parent.
#pragma once

#include "Framework/Color.h"
#include "Framework/Point3.h"
#include "Framework/ResourceBase.h"
#include "Framework/ResourceImage.h"
#include "Framework/ResourceType.h"

#include <cstddef>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class PropertySet;
class String;

class PropertyEntry {
public:
    enum Type : uint8_t {
        kInt = 0,
        kFloat = 1,
        kString = 2,
        kFirstPoint = 3,
        kMatrix = 10,
        kColor = 11,
        kLastPoint = 12,
        kSet = 13,
    };
    enum Flag : uint8_t { kTagged = 0x1, kNamed = 0x2, kNotRelocated = 0x4 };

    int getType() const { return type_; }
    // The flags as in the image, with bit 2 cleared once the entry is relocated.
    uint8_t getFlags() const { return flags_; }
    bool isTagged() const { return flags_ & kTagged; }
    bool hasName() const { return flags_ & (kTagged | kNamed); }
    bool isPoint() const { return type_ >= kFirstPoint && type_ <= kLastPoint; }

    // The name, or null for an entry with neither flag bit.
    const char* getName() const { return name_; }
    // The entry's whole string: its tag (getTagLength characters), then for a tagged entry
    // its name. Null for an entry without a name.
    const char* getTagText() const { return name_ ? name_ - (isTagged() ? tagLength_ : 0) : nullptr; }
    int getTagLength() const { return tagLength_; }

    // The stored value, read as each type; meaningful for entries of that type.
    int32_t getInt() const { return value_.integer; }
    float getFloat() const { return value_.real; }
    // A string entry's text (never null for one).
    const char* getString() const { return type_ == kString ? value_.text : nullptr; }
    // A point entry's four floats (x, y, z, w; a colour's red, green, blue, alpha), or null.
    const float* getPoint() const { return isPoint() ? value_.point : nullptr; }
    // A matrix entry's (type 10) sixteen floats, row by row: the four point-table entries
    // from its index on. Null for other entries, and for one whose four rows do not all lie
    // in the table (its getPoint still gives the first row).
    const float* getMatrix() const { return matrix_; }
    // A nested-set entry's set, or null (also for one that led back to an enclosing set).
    const PropertySet* getSet() const { return type_ == kSet ? value_.set : nullptr; }

private:
    friend class PropertyBook;

    uint8_t type_ = kInt;
    uint8_t flags_ = 0;
    uint16_t tagLength_ = 0;
    union Value {
        int32_t integer;
        float real;
        const char* text;
        const PropertySet* set;
        float point[4];
    } value_ = {};
    const char* name_ = nullptr;
    const float* matrix_ = nullptr;  // held by the book
};

class PropertySet {
public:
    // The entry whose value leads to this set; its name is the set's name.
    const PropertyEntry* getNamingEntry() const { return naming_; }
    // The set's name, or null when it has none.
    const char* getName() const { return naming_ ? naming_->getName() : nullptr; }
    // The template parent, or null.
    const PropertySet* getParent() const { return parent_; }
    int getNumEntries() const { return count_; }
    int getNumNamed() const { return named_; }
    // Entry `index`, or null outside 0 .. getNumEntries() - 1.
    const PropertyEntry* getEntry(int index) const;

    // Index of the named entry, or -1: a linear scan of the named entries when there are 2
    // or fewer, else a binary search.
    int findIndex(const char* name) const;
    // The entry from this set or, failing that, from its parent, the parent's parent and
    // so on; null.
    const PropertyEntry* findInherited(const char* name) const;
    // A name (findInherited), or a dotted path ".A.B.name": each component but the last
    // names a nested set (found with inheritance), the last the entry. At most 511
    // characters after the leading dot are read. Null when anything is missing.
    const PropertyEntry* find(const char* path) const;

    // Index of the first entry, of all in order, that has a name or tag and whose tag
    // equals the text (same length, case ignored); -1.
    int findTagIndex(const char* text) const;
    const PropertyEntry* findTagInherited(const char* text) const;
    // find, with the tag lookups.
    const PropertyEntry* findPropertyLinear(const char* path) const;

    // Typed reads through find (or by entry index): the entry's value when it exists and
    // has the type asked for, else the default. No conversion between types.
    int32_t getIntProp(const char* name, int32_t fallback) const;
    int32_t getIntPropByIndex(int index, int32_t fallback) const;
    float getFloatProp(const char* name, float fallback) const;
    float getFloatPropByIndex(int index, float fallback) const;
    const char* getStringProp(const char* name, const char* fallback) const;
    const char* getStringPropByIndex(int index, const char* fallback) const;
    // A nested set of exactly three float entries gives (x, y, z).
    Point3 getPoint3Prop(const char* name, const Point3& fallback) const;
    Point3 getPoint3PropByIndex(int index, const Point3& fallback) const;
    // A colour entry (type 11) gives its four floats.
    Color getColorProp(const char* name, const Color& fallback) const;
    Color getColorPropByIndex(int index, const Color& fallback) const;
    // A nested-set entry's set, or null.
    const PropertySet* getPropertySet(const char* name) const;
    const PropertySet* getPropertySetByIndex(int index) const;

    // The same reads of one entry (null gives the default).
    static int32_t intOf(const PropertyEntry* entry, int32_t fallback);
    static float floatOf(const PropertyEntry* entry, float fallback);
    static const char* stringOf(const PropertyEntry* entry, const char* fallback);
    static Point3 point3Of(const PropertyEntry* entry, const Point3& fallback);
    static Color colorOf(const PropertyEntry* entry, const Color& fallback);

    PropertySet(const PropertySet&) = delete;
    PropertySet& operator=(const PropertySet&) = delete;
    // Built only by its book.
    PropertySet() = default;

private:
    friend class PropertyBook;

    enum class Key { Name, Tag };

    int findIndexN(const char* name, size_t length) const;
    int findTagIndexN(const char* text, size_t length) const;
    const PropertyEntry* findInheritedN(const char* name, size_t length, Key key) const;
    const PropertyEntry* findPath(const char* path, Key key) const;

    const PropertyEntry* naming_ = nullptr;
    const PropertySet* parent_ = nullptr;
    std::unique_ptr<PropertyEntry[]> entries_;
    // The naming entry, when it is not the entry through which the set was first reached.
    std::unique_ptr<PropertyEntry> ownNaming_;
    uint16_t count_ = 0;
    uint16_t named_ = 0;
    // Position in the book's list of sets.
    int index_ = 0;
};

// Where a book's string and point tables lie, as offsets into the region the book is made
// in. A stand-alone book finds them in its tables area (locateTables); a book embedded in
// another image is given its host's.
struct PropertyBookTables {
    uint32_t stringTable = 0;
    uint32_t pointTable = 0;
    uint32_t pointCount = 0;
};

class PropertyBook : public ResourceBase {
public:
    static constexpr uint32_t kVersion = 260;
    static constexpr uint32_t kHeaderSize = 52;
    static constexpr int kMaxTemplateDepth = 32;
    // Longest path component and dotted rest that lookups read.
    static constexpr int kMaxPathLength = 511;

    // Makes the book at `bookOffset` inside the `regionSize` bytes at `region`: null when the
    // u32 at book byte 32 is not 260 or the image is bad; otherwise runs fixup. The bytes
    // stay the caller's and must outlive the book; they are never written. The book is a
    // run-time resource like any other: hold a ResourceRef to it, or take it off the
    // manager's lists (ResourceBase::unlinkDynamic) and delete it yourself.
    static PropertyBook* constructInPlace(const uint8_t* region, uint32_t regionSize, uint32_t bookOffset,
                                          const PropertyBookTables& tables);
    // The same over a stand-alone image that the book keeps (a bundle's part buffer); its
    // tables are found through its tables area.
    static PropertyBook* constructInPlace(ResourceImage image);
    // The tables of a stand-alone book image, found through its tables area; false when
    // the area does not lie inside the image.
    static bool locateTables(const uint8_t* image, uint32_t size, PropertyBookTables& tables);

    ~PropertyBook() override;

    ResourceType* getType() const override;

    // Relocation (decoding the image), the reference slots, then the template links. Runs
    // once: a second call changes nothing. False when the image is bad.
    bool fixup();

    int getNumSets() const { return setCount_; }
    // The index-th top-level set in image order, or null.
    const PropertySet* getSet(int index) const;
    // The top-level set of that name (binary search), or null.
    const PropertySet* findSet(const char* name) const;
    // ".path": the first top-level set whose find gives an entry; "Set.rest": find(".rest")
    // in the top-level set named by the part before the first dot; a plain name: the
    // top-level entry of that name. Null when nothing matches.
    const PropertyEntry* findProperty(const char* path) const;
    // The set's path from its top-level set inwards, as findProperty reads it back: "A.B.C"
    // for C inside B inside top-level set A (an unnamed set adds nothing after its dot).
    // Empty when the set is not in this book.
    void getSetPath(const PropertySet* set, String& out) const;

    // The reference slots, in slot order: each holds its resource, or nothing when the id
    // was 0 or 0xFFFFFFFF or did not load.
    int getNumReferences() const { return static_cast<int>(referenceIds_.size()); }
    const ResourceRef* getReference(int index) const;
    ResourceId getReferenceId(int index) const;

private:
    struct Decoder;

    PropertyBook(const uint8_t* region, uint32_t regionSize, uint32_t bookOffset, const PropertyBookTables& tables);

    bool decode();
    void fetchReferences();
    void linkTemplates();
    void linkTemplate(PropertySet& set);
    const PropertySet* findTemplate(const char* text);
    const PropertyEntry* findTopEntry(const char* name, size_t length) const;
    bool findPath(const PropertySet* from, const PropertySet* target, std::vector<const PropertySet*>& chain,
                  std::vector<bool>& visited) const;

    ResourceImage image_;  // a stand-alone book's own image; empty for one made over others' bytes
    const uint8_t* region_;
    uint32_t regionSize_;
    uint32_t bookOffset_;
    PropertyBookTables tables_;
    bool fixedUp_ = false;

    uint32_t setCount_ = 0;
    std::unique_ptr<PropertyEntry[]> top_;
    std::deque<PropertySet> sets_;
    // The decoded rows of the matrix entries.
    std::deque<std::array<float, 16>> matrices_;
    std::vector<ResourceId> referenceIds_;
    std::unique_ptr<ResourceRef[]> references_;
    // Other books that hold template parents of this book's sets.
    std::deque<ResourceRef> templateBooks_;
};

// The "PropertyBook" resource kind: one part, the book's image.
class RTPropertyBook final : public ResourceType {
public:
    RTPropertyBook() : ResourceType("PropertyBook", PropertyBook::kVersion, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

extern RTPropertyBook gRTPropertyBook;

// The book a reference holds, or null when it holds none or something else.
const PropertyBook* asPropertyBook(const ResourceRef& ref);
