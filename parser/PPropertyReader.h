// How script values read a property-book entry (PropertyEntry, owned by the property
// books). The property-book code installs a reader that knows its entries; until one is
// installed, every setFromProperty of the value types takes nothing.
//
// Entry types: 0 int, 1 float, 2 string, 3 to 12 a point-table entry of four floats
// (3 a 3D point, 4 a 2D point, 11 a colour), of which 10 is a 4 x 4 matrix of sixteen
// floats (four point-table entries in a row), 13 nested set.
#pragma once

#include <cstdint>
#include <span>

class PropertyEntry;

class PPropertyReader {
public:
    enum EntryType : int {
        kInt = 0,
        kFloat = 1,
        kString = 2,
        kPoint3 = 3,
        kPoint2 = 4,
        kMatrix = 10,
        kColor = 11,
        kNestedSet = 13
    };

    virtual int type(const PropertyEntry& entry) const = 0;
    // The value of an int (type 0) or float (type 1) entry.
    virtual int32_t intValue(const PropertyEntry& entry) const = 0;
    virtual float floatValue(const PropertyEntry& entry) const = 0;
    // The text of a string entry (type 2), or null.
    virtual const char* text(const PropertyEntry& entry) const = 0;
    // The first out.size() floats of a point entry (types 3 to 12) into out: four are there,
    // sixteen for a matrix entry (type 10) whose four rows all lie in the point table. False,
    // with out untouched, for another entry or when it holds fewer floats.
    virtual bool pointValues(const PropertyEntry& entry, std::span<float> out) const = 0;
    // The entries of a nested set (type 13): their count, and entry i (0 .. count - 1) or
    // null.
    virtual int setCount(const PropertyEntry& entry) const = 0;
    virtual const PropertyEntry* setEntry(const PropertyEntry& entry, int index) const = 0;
    // The tag of an entry that has one (a tagged or a named entry): its characters (not
    // terminated), their count in *length; null for an entry without a name. Readers that
    // know no tags give null.
    virtual const char* tag(const PropertyEntry& entry, int* length) const;
    // Whether the entry's tag was given as a tag (flag bit 0), not only as its name: only
    // such an entry names the type of an object made from it (a named set of points is no
    // template). Readers that know no tags give false.
    virtual bool isTagged(const PropertyEntry& entry) const;

protected:
    ~PPropertyReader() = default;
};

// The longest tag that pvCopyTag gives.
constexpr int kPMaxTagLength = 255;
// The entry's tag as a terminated text in `buffer` (kPMaxTagLength + 1 bytes); false for
// an entry without a tag or with a longer one, which names nothing a script defines.
bool pvCopyTag(const PPropertyReader& reader, const PropertyEntry& entry, char (&buffer)[kPMaxTagLength + 1]);

// The installed reader, or null. Installing replaces the previous one; null uninstalls.
const PPropertyReader* pvPropertyReader();
void pvSetPropertyReader(const PPropertyReader* reader);
