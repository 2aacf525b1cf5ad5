// Writes property-book images (".prx.prd") for tests, as the offline compiler would: a
// tree of named sets of typed entries, laid out with the header, the top-level entries,
// the sets and their entries, the reference slots and the tables area. Written from the
// format description alone, independently of the reader, so each checks the other.
//
// The compiler's choices (the format leaves them open): an entry given only a name has
// its whole name as its tag as well (its tag length is the name's length), so tag lookups
// find it by name; a tagged entry's string is its tag followed by its name. The three
// floats of a point set are unnamed.
#pragma once

#include "tests/support/BundleWriter.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class PropertyBookWriter {
public:
    enum Type : uint8_t { kInt = 0, kFloat = 1, kString = 2, kPoint = 3, kMatrix = 10, kColor = 11, kSet = 13 };

    struct Set;

    struct Entry {
        uint8_t type = kInt;
        std::string name;
        std::string tag;
        bool named = false;   // flag bit 1
        bool tagged = false;  // flag bit 0
        int32_t integer = 0;
        float real = 0.0f;
        std::string text;
        std::array<float, 4> point{};
        // Point-table entries written right after `point`: a matrix entry's rows 1 to 3.
        std::vector<std::array<float, 4>> moreRows;
        Set* set = nullptr;   // type 13: the set the value leads to
        bool naming = false;  // the entry that names `set`

        // Raw overrides for bad images.
        std::optional<uint8_t> flags;     // the flag byte as written
        std::optional<uint32_t> value;    // the value word as written
        std::optional<uint32_t> nameWord; // the name word as written

        // Filled by build: the entry's image offset.
        uint32_t offset = 0;
    };

    struct Set {
        std::vector<Entry> entries;
        // Write the entries in the order given, named ones unsorted.
        bool keepOrder = false;
        std::optional<uint32_t> relocationWord;  // the word at 4 as written (1)
        std::optional<uint16_t> namedCount;      // the named count as written

        Set& addInt(const std::string& name, int32_t value);
        Set& addFloat(const std::string& name, float value);
        Set& addString(const std::string& name, const std::string& text);
        // A point-table entry of type 3 to 12 (11: a colour).
        Set& addPoint(const std::string& name, uint8_t type, float x, float y, float z, float w);
        Set& addColor(const std::string& name, float r, float g, float b, float a)
        {
            return addPoint(name, kColor, r, g, b, a);
        }
        // A matrix entry (type 10): sixteen floats, row by row, in four point-table entries.
        Set& addMatrix(const std::string& name, const std::array<float, 16>& m);
        // A nested set of three unnamed floats.
        Set& addPoint3(const std::string& name, float x, float y, float z);
        // A new nested set named `name`; returns the new set.
        Set& addSet(const std::string& name);
        // A template: a new nested set whose naming entry is tagged with the class name and
        // named with the instance name (its string is the tag, then the name); returns the
        // new set.
        Set& addTemplate(const std::string& className, const std::string& instanceName);
        // A class-info entry, as in a level's "__PRDLevelClassInfo__": a nested set named by
        // the script class, holding "PVMs" (one unnamed string entry per module, in order)
        // and "Properties" with the string "CType" (left out when not given).
        Set& addClassInfo(const std::string& className, const std::vector<std::string>& modules,
                          const std::optional<std::string>& cType);
        // A nested-set entry leading to a set that already has its naming entry elsewhere.
        Set& addLink(const std::string& name, Set& target);
        // Any entry as given.
        Set& add(const Entry& entry);

        // Filled by build: the set's image offset.
        uint32_t offset = 0;

    private:
        friend class PropertyBookWriter;
        PropertyBookWriter* writer_ = nullptr;
        Set* parent_ = nullptr;
    };

    // Lay each set's nested sets and entries out before it, so that every displacement
    // from an entry or a set is negative (the naming entries' then positive).
    bool childrenFirst = false;
    // Write the top-level entries in the order added (unsorted).
    bool keepTopOrder = false;
    uint32_t version = 260;

    PropertyBookWriter() = default;
    PropertyBookWriter(const PropertyBookWriter&) = delete;
    PropertyBookWriter& operator=(const PropertyBookWriter&) = delete;

    // A new top-level set.
    Set& addSet(const std::string& name);
    void addReference(uint32_t id) { references_.push_back(id); }

    Bytes build();
    // The book without its tables area, for embedding in a host image: its strings are
    // interned into the host's string list (indices into it) and its tables-area word is 0.
    // Point entries are not supported there (their indices would name no host table).
    Bytes buildBody(std::vector<std::string>& hostStrings);

    // Where build put things, for tests that corrupt an image.
    uint32_t tablesOffset() const { return tablesOffset_; }
    uint32_t referencesOffset() const { return referencesOffset_; }
    uint32_t stringTableOffset() const { return stringTableOffset_; }
    uint32_t pointTableOffset() const { return pointTableOffset_; }
    const std::vector<Entry>& topEntries() const { return top_; }

private:
    Set& newSet(Set* parent);
    Bytes writeBody();
    void writeTables(Bytes& image);
    void sortEntries(Set& set);
    void layOut(Set& set, uint32_t& cursor);
    uint32_t stringIndex(const std::string& text);
    void writeEntry(Bytes& image, const Entry& entry);

    std::deque<Set> sets_;
    std::vector<Entry> top_;
    std::vector<uint32_t> references_;
    std::vector<std::string> strings_;
    std::vector<std::string>* hostStrings_ = nullptr;
    std::vector<std::array<float, 4>> points_;
    std::vector<Set*> layout_;
    uint32_t tablesOffset_ = 0;
    uint32_t referencesOffset_ = 0;
    uint32_t stringTableOffset_ = 0;
    uint32_t pointTableOffset_ = 0;
};

} // namespace testsupport
