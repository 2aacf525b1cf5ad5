#include "tests/support/PropertyBookWriter.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

namespace {

constexpr uint32_t kHeaderSize = 52;
constexpr uint32_t kEntrySize = 12;
constexpr uint8_t kFlagTagged = 0x1;
constexpr uint8_t kFlagNamed = 0x2;
constexpr uint8_t kFlagNotRelocated = 0x4;

// Names sort in ASCII order with A-Z taken as a-z.
bool nameLess(const std::string& a, const std::string& b)
{
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return lower(x) < lower(y); });
}

bool hasName(const PropertyBookWriter::Entry& e)
{
    return e.named || e.tagged;
}

void put16(Bytes& image, size_t at, uint16_t value)
{
    image.at(at) = static_cast<uint8_t>(value);
    image.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

PropertyBookWriter::Entry namedEntry(uint8_t type, const std::string& name)
{
    PropertyBookWriter::Entry e;
    e.type = type;
    e.name = name;
    e.named = !name.empty();
    return e;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Building the tree

PropertyBookWriter::Set& PropertyBookWriter::newSet(Set* parent)
{
    Set& set = sets_.emplace_back();
    set.writer_ = this;
    set.parent_ = parent;
    return set;
}

PropertyBookWriter::Set& PropertyBookWriter::addSet(const std::string& name)
{
    Set& set = newSet(nullptr);
    Entry e = namedEntry(kSet, name);
    e.named = true;
    e.set = &set;
    e.naming = true;
    top_.push_back(e);
    return set;
}

PropertyBookWriter::Set& PropertyBookWriter::Set::add(const Entry& entry)
{
    entries.push_back(entry);
    return *this;
}

PropertyBookWriter::Set& PropertyBookWriter::Set::addInt(const std::string& name, int32_t value)
{
    Entry e = namedEntry(kInt, name);
    e.integer = value;
    return add(e);
}

PropertyBookWriter::Set& PropertyBookWriter::Set::addFloat(const std::string& name, float value)
{
    Entry e = namedEntry(kFloat, name);
    e.real = value;
    return add(e);
}

PropertyBookWriter::Set& PropertyBookWriter::Set::addString(const std::string& name, const std::string& text)
{
    Entry e = namedEntry(kString, name);
    e.text = text;
    return add(e);
}

PropertyBookWriter::Set& PropertyBookWriter::Set::addPoint(const std::string& name, uint8_t type, float x, float y,
                                                           float z, float w)
{
    Entry e = namedEntry(type, name);
    e.point = {x, y, z, w};
    return add(e);
}

PropertyBookWriter::Set& PropertyBookWriter::Set::addMatrix(const std::string& name, const std::array<float, 16>& m)
{
    Entry e = namedEntry(kMatrix, name);
    e.point = {m[0], m[1], m[2], m[3]};
    for (size_t row = 1; row < 4; ++row)
        e.moreRows.push_back({m[4 * row], m[4 * row + 1], m[4 * row + 2], m[4 * row + 3]});
    return add(e);
}

PropertyBookWriter::Set& PropertyBookWriter::Set::addPoint3(const std::string& name, float x, float y, float z)
{
    Set& point = addSet(name);
    for (float v : {x, y, z})
        point.addFloat("", v);
    return *this;
}

PropertyBookWriter::Set& PropertyBookWriter::Set::addClassInfo(const std::string& className,
                                                                const std::vector<std::string>& modules,
                                                                const std::optional<std::string>& cType)
{
    Set& entry = addSet(className);
    Set& pvms = entry.addSet("PVMs");
    pvms.keepOrder = true;
    for (const std::string& module : modules)
        pvms.addString("", module);
    Set& properties = entry.addSet("Properties");
    if (cType)
        properties.addString("CType", *cType);
    return *this;
}

PropertyBookWriter::Set& PropertyBookWriter::Set::addSet(const std::string& name)
{
    Set& child = writer_->newSet(this);
    Entry e = namedEntry(kSet, name);
    e.set = &child;
    e.naming = true;
    add(e);
    return child;
}

PropertyBookWriter::Set& PropertyBookWriter::Set::addTemplate(const std::string& className,
                                                              const std::string& instanceName)
{
    Set& child = addSet(instanceName);
    for (Entry& e : entries)
        if (e.set == &child && e.naming) {
            e.tagged = true;
            e.tag = className;
        }
    return child;
}

PropertyBookWriter::Set& PropertyBookWriter::Set::addLink(const std::string& name, Set& target)
{
    Entry e = namedEntry(kSet, name);
    e.set = &target;
    return add(e);
}

// ---------------------------------------------------------------------------------------
// Layout

void PropertyBookWriter::sortEntries(Set& set)
{
    if (set.keepOrder)
        return;
    std::stable_sort(set.entries.begin(), set.entries.end(), [](const Entry& a, const Entry& b) {
        if (hasName(a) != hasName(b))
            return hasName(a);
        return hasName(a) && nameLess(a.name, b.name);
    });
}

// Pre-order: the set, its entries, then the sets it names. Children first: the sets it
// names, its entries, then the set. A stack of its own stands for the recursion, so books
// may nest as deep as a test likes.
void PropertyBookWriter::layOut(Set& top, uint32_t& cursor)
{
    struct Frame {
        Set* set;
        size_t next;  // the entry whose set comes next
    };
    auto place = [&](Set& set) {
        set.offset = cursor;
        cursor += 12 + 4 * static_cast<uint32_t>(set.entries.size());
    };
    auto entries = [&](Set& set) {
        for (Entry& e : set.entries) {
            e.offset = cursor;
            cursor += kEntrySize;
        }
    };
    auto enter = [&](Set& set, std::vector<Frame>& stack) {
        sortEntries(set);
        if (!childrenFirst) {
            place(set);
            entries(set);
        }
        stack.push_back(Frame{&set, 0});
    };
    std::vector<Frame> stack;
    enter(top, stack);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        Set& set = *frame.set;
        if (frame.next < set.entries.size()) {
            Entry& e = set.entries[frame.next++];
            if (e.naming && e.set)
                enter(*e.set, stack);
            continue;
        }
        if (childrenFirst) {
            entries(set);
            place(set);
        }
        layout_.push_back(&set);
        stack.pop_back();
    }
}

uint32_t PropertyBookWriter::stringIndex(const std::string& text)
{
    std::vector<std::string>& strings = hostStrings_ ? *hostStrings_ : strings_;
    const auto found = std::find(strings.begin(), strings.end(), text);
    if (found != strings.end())
        return static_cast<uint32_t>(found - strings.begin());
    strings.push_back(text);
    return static_cast<uint32_t>(strings.size() - 1);
}

void PropertyBookWriter::writeEntry(Bytes& image, const Entry& e)
{
    uint8_t flags = kFlagNotRelocated;
    uint16_t tagLength = 0;
    uint32_t nameWord = 0;
    if (e.tagged) {
        flags |= kFlagTagged | (e.named ? kFlagNamed : 0);
        tagLength = static_cast<uint16_t>(e.tag.size());
        nameWord = stringIndex(e.tag + e.name);
    } else if (e.named) {
        flags |= kFlagNamed;
        tagLength = static_cast<uint16_t>(e.name.size());
        nameWord = stringIndex(e.name);
    }

    uint32_t value = 0;
    switch (e.type) {
    case kInt:
        value = static_cast<uint32_t>(e.integer);
        break;
    case kFloat:
        value = bitsOf(e.real);
        break;
    case kString:
        value = stringIndex(e.text);
        break;
    case kSet:
        value = e.set ? e.set->offset - e.offset : 0;
        break;
    default:
        points_.push_back(e.point);
        value = static_cast<uint32_t>(points_.size() - 1);
        points_.insert(points_.end(), e.moreRows.begin(), e.moreRows.end());
        break;
    }

    image.at(e.offset) = e.type;
    image.at(e.offset + 1) = e.flags.value_or(flags);
    put16(image, e.offset + 2, tagLength);
    writeU32(image, e.offset + 4, e.value.value_or(value));
    writeU32(image, e.offset + 8, e.nameWord.value_or(nameWord));
}

Bytes PropertyBookWriter::buildBody(std::vector<std::string>& hostStrings)
{
    hostStrings_ = &hostStrings;
    Bytes image = writeBody();
    hostStrings_ = nullptr;
    return image;
}

Bytes PropertyBookWriter::build()
{
    strings_.clear();
    Bytes image = writeBody();
    writeTables(image);
    return image;
}

Bytes PropertyBookWriter::writeBody()
{
    points_.clear();
    layout_.clear();
    if (!keepTopOrder) {
        std::stable_sort(top_.begin(), top_.end(), [](const Entry& a, const Entry& b) { return nameLess(a.name, b.name); });
    }

    uint32_t cursor = kHeaderSize + 4 * static_cast<uint32_t>(top_.size());
    for (Entry& e : top_) {
        e.offset = cursor;
        cursor += kEntrySize;
    }
    for (Entry& e : top_) {
        if (e.naming && e.set)
            layOut(*e.set, cursor);
    }
    referencesOffset_ = cursor;
    cursor += 12 * static_cast<uint32_t>(references_.size());

    Bytes image(cursor, 0);
    for (Entry& e : top_)
        writeEntry(image, e);
    for (Set* set : layout_) {
        const uint32_t at = set->offset;
        // The naming entry: the top-level entry or the parent's entry that names this set.
        const std::vector<Entry>& owners = set->parent_ ? set->parent_->entries : top_;
        uint32_t namingAt = 0;
        for (const Entry& e : owners) {
            if (e.naming && e.set == set)
                namingAt = e.offset;
        }
        writeU32(image, at, namingAt - at);
        writeU32(image, at + 4, set->relocationWord.value_or(1));
        uint16_t named = 0;
        for (const Entry& e : set->entries)
            named = static_cast<uint16_t>(named + (hasName(e) ? 1 : 0));
        put16(image, at + 8, static_cast<uint16_t>(set->entries.size()));
        put16(image, at + 10, set->namedCount.value_or(named));
        for (size_t i = 0; i < set->entries.size(); ++i) {
            writeU32(image, at + 12 + 4 * i, set->entries[i].offset - at);
            writeEntry(image, set->entries[i]);
        }
    }

    writeU32(image, 32, version);
    writeU32(image, 36, static_cast<uint32_t>(top_.size()));
    writeU32(image, 44, static_cast<uint32_t>(references_.size()));
    writeU32(image, 48, referencesOffset_);
    for (size_t i = 0; i < top_.size(); ++i)
        writeU32(image, kHeaderSize + 4 * i, top_[i].offset);
    for (size_t i = 0; i < references_.size(); ++i)
        writeU32(image, referencesOffset_ + 12 * i, references_[i]);
    return image;
}

void PropertyBookWriter::writeTables(Bytes& image)
{
    // Tables area: point count, the point table (16-byte aligned when not empty), the
    // string table (count, offsets from its start, the strings).
    tablesOffset_ = static_cast<uint32_t>(image.size());
    writeU32(image, 40, tablesOffset_);
    image.resize(image.size() + 4, 0);
    writeU32(image, tablesOffset_, static_cast<uint32_t>(points_.size()));
    pointTableOffset_ = points_.empty() ? tablesOffset_ + 4 : (tablesOffset_ + 19) & ~15u;
    image.resize(pointTableOffset_ + 16 * points_.size(), 0);
    for (size_t i = 0; i < points_.size(); ++i) {
        for (int k = 0; k < 4; ++k)
            writeU32(image, pointTableOffset_ + 16 * i + 4 * k, bitsOf(points_[i][k]));
    }
    stringTableOffset_ = static_cast<uint32_t>(image.size());
    const uint32_t count = static_cast<uint32_t>(strings_.size());
    image.resize(image.size() + 4 + 4 * count, 0);
    writeU32(image, stringTableOffset_, count);
    for (uint32_t i = 0; i < count; ++i) {
        writeU32(image, stringTableOffset_ + 4 + 4 * i, static_cast<uint32_t>(image.size()) - stringTableOffset_);
        image.insert(image.end(), strings_[i].begin(), strings_[i].end());
        image.push_back(0);
    }
}

} // namespace testsupport
