/*
 * Turns an XML description of a property book into a binary image and such an image back into XML.
 * Compiling walks the element tree and hands each set and entry to a PropertyBookWriter, which
 * lays out the bytes at the end. Dumping reads header, tables and sets straight from the image
 * with bounds checks, then compiles its own text again and accepts it only if the bytes match.
 * Both directions stop at the first problem by throwing a private struct, which the two public
 * functions turn into a false result and an error.
 */
#include "tools/book/BookXml.h"

#include "tests/support/PropertyBookWriter.h"
#include "tools/common/XmlTree.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

namespace tools {

using testsupport::PropertyBookWriter;
using Set = PropertyBookWriter::Set;
using Entry = PropertyBookWriter::Entry;

namespace {

// 1,048,576 sets, counted over the whole book by fillSet and not for each parent.
constexpr uint32_t kMaxSets = 1u << 20;

// Thrown by fail and caught in compileBookXml, so the nested compile steps need no error returns.
struct Failure {
    SourceError error;
};

[[noreturn]] void fail(const XmlElement& at, const std::string& message)
{
    throw Failure{{at.line, message}};
}

// ---------------------------------------------------------------------------------------
// The description to the writer

class BookCompiler {
public:
    // Sets the book-wide options first, then adds the children in document order, and builds the
    // image once everything has been added. The writer and the set counter live in this object and
    // are not reset, so an instance serves for one book.
    Bytes run(const XmlElement& root)
    {
        if (root.name != "book")
            fail(root, "the document element is <" + root.name + ">, not <book>");
        allowOnly(root, {"version", "order", "layout"});
        // Without the attribute the writer keeps its own default version.
        if (const std::string* v = root.attribute("version"))
            writer_.version = static_cast<uint32_t>(unsignedNumber(root, *v, "version"));
        writer_.keepTopOrder = orderKept(root);
        if (const std::string* layout = root.attribute("layout")) {
            if (*layout != "children-first" && *layout != "parents-first")
                fail(root, "layout is \"children-first\" or \"parents-first\", not \"" + *layout + "\"");
            writer_.childrenFirst = *layout == "children-first";
        }
        for (const auto& child : root.children) {
            const XmlElement& e = *child;
            if (e.name == "reference") {
                allowOnly(e, {"id", "resource"});
                writer_.addReference(idOf(e, "id"));
            } else if (e.name == "set" || e.name == "point3") {
                // A top-level <point3> comes into this branch just to get a message of its own; it
                // makes a nested set and so needs a parent.
                if (e.name != "set")
                    fail(e, "a top-level entry is a <set>");
                allowOnly(e, {"name", "order"});
                Set& set = writer_.addSet(required(e, "name"));
                fillSet(e, set);
            } else {
                fail(e, "a book holds <set> and <reference> elements, not <" + e.name + ">");
            }
        }
        return writer_.build();
    }

private:
    // Refuses any attribute outside the list, so a misspelt one becomes an error instead of being
    // dropped silently. Each element kind passes its own list before its values are read.
    static void allowOnly(const XmlElement& e, std::initializer_list<const char*> keys)
    {
        for (const auto& [key, value] : e.attributes) {
            bool known = false;
            for (const char* k : keys)
                known = known || key == k;
            if (!known)
                fail(e, "<" + e.name + "> has no attribute '" + key + "'");
        }
    }

    // Demands that the attribute is present, not that it has content: value="" on a <string>
    // passes. The reference points into the element and lives as long as it does.
    static const std::string& required(const XmlElement& e, const char* key)
    {
        const std::string* value = e.attribute(key);
        if (!value)
            fail(e, "<" + e.name + "> needs its '" + key + "'");
        return *value;
    }

    // A missing attribute counts as "sorted". The dumper relies on this: it writes order="kept"
    // only where the stored order differs from the sorted one.
    static bool orderKept(const XmlElement& e)
    {
        const std::string* order = e.attribute("order");
        if (!order)
            return false;
        if (*order != "kept" && *order != "sorted")
            fail(e, "order is \"kept\" or \"sorted\", not \"" + *order + "\"");
        return *order == "kept";
    }

    static uint64_t unsignedNumber(const XmlElement& e, const std::string& text, const char* what)
    {
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        char* end = nullptr;
        // strtoull reports overflow only through errno and does not clear it on success, so it is
        // reset before the call. A leading minus is refused below because strtoull would accept it
        // and wrap the value.
        errno = 0;
        const unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
        if (text.empty() || text[0] == '-' || *end || errno == ERANGE || v > 0xFFFFFFFFull)
            fail(e, std::string(what) + " \"" + text + "\" is not a 32-bit unsigned number");
        return v;
    }

    // The sign is taken off first so that the magnitude can be checked against the right limit.
    // Decimal goes up to 2147483647, or 2147483648 after a minus, while unsigned hex may use all
    // 32 bits: 0xFFFFFFFF gives -1. For "-2147483648" the magnitude is 0x80000000, and 0 - v cut
    // to 32 bits is the lowest int.
    static int32_t intValue(const XmlElement& e, const std::string& text)
    {
        const bool negative = !text.empty() && text[0] == '-';
        const std::string digits = negative ? text.substr(1) : text;
        const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
        char* end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
        const bool fits = negative ? v <= 0x80000000ull : v <= (hex ? 0xFFFFFFFFull : 0x7FFFFFFFull);
        if (digits.empty() || digits[0] == '-' || digits[0] == '+' || *end || errno == ERANGE || !fits)
            fail(e, "\"" + text + "\" is not a 32-bit int");
        return negative ? static_cast<int32_t>(0 - v) : static_cast<int32_t>(static_cast<uint32_t>(v));
    }

    // Reads numbers parted by blanks, tabs, newlines or commas, so "1, 2 3" gives three. The
    // number found must equal `count` exactly, which lets callers index the result without
    // checking its size.
    static std::vector<float> floats(const XmlElement& e, const std::string& text, size_t count)
    {
        std::vector<float> out;
        const char* p = text.c_str();
        while (true) {
            while (*p == ' ' || *p == '\t' || *p == '\n' || *p == ',')
                ++p;
            if (!*p)
                break;
            char* end = nullptr;
            errno = 0;
            const float f = std::strtof(p, &end);
            // end == p means that no number starts here; without this test the loop would never
            // move on. strtof also accepts "inf" and "nan", which the finite test turns away.
            if (end == p || errno == ERANGE || !std::isfinite(f))
                fail(e, "\"" + text + "\" is not a list of finite numbers");
            out.push_back(f);
            p = end;
        }
        if (out.size() != count)
            fail(e, "<" + e.name + "> takes " + std::to_string(count) + " numbers, not " +
                        std::to_string(out.size()));
        return out;
    }

    static uint32_t idOf(const XmlElement& e, const char* numberKey)
    {
        const std::string* id = e.attribute(numberKey);
        const std::string* resource = e.attribute("resource");
        // The two null tests are equal when both attributes are given or neither is, and both
        // cases are errors.
        if ((id != nullptr) == (resource != nullptr))
            fail(e, "<" + e.name + "> gives either '" + numberKey + "' or 'resource'");
        if (resource) {
            if (resource->empty())
                fail(e, "an empty resource name");
            return resourceIdOf(*resource);
        }
        return static_cast<uint32_t>(unsignedNumber(e, *id, "id"));
    }

    // The naming fields every entry element may carry: name, tag, named="no".
    static void nameEntry(const XmlElement& e, Entry& entry)
    {
        if (const std::string* name = e.attribute("name"))
            entry.name = *name;
        // An entry counts as named when its name is not empty, unless the `named` attribute says
        // otherwise. Tag and flag are kept apart, so a tagged entry can carry a name and still be
        // marked unnamed; the dumper writes that case back as named="no".
        entry.named = !entry.name.empty();
        if (const std::string* tag = e.attribute("tag")) {
            entry.tagged = true;
            entry.tag = *tag;
            if (tag->size() > 0xFFFF)
                fail(e, "a tag longer than 65535 bytes");
        }
        if (const std::string* named = e.attribute("named")) {
            if (*named != "no" && *named != "yes")
                fail(e, "named is \"yes\" or \"no\"");
            entry.named = *named == "yes";
        }
        // An entry has one 16-bit length field. It holds the tag's length when there is a tag and
        // the whole name's length when there is none, as BookDumper::decode reads it, so the name
        // is limited only in the untagged case.
        if (!entry.tagged && entry.name.size() > 0xFFFF)
            fail(e, "a name longer than 65535 bytes");
    }

    // Calls entry for each child, and entry calls back here for <set> and <template>, so nesting
    // in the XML becomes recursion. The order flag is read for each set by itself and is not
    // inherited from the parent.
    void fillSet(const XmlElement& element, Set& set)
    {
        if (++sets_ > kMaxSets)
            fail(element, "more than a million sets");
        set.keepOrder = orderKept(element);
        for (const auto& child : element.children)
            entry(*child, set);
    }

    // A nested set of any form, its naming entry given its name fields.
    Set& nestedSet(const XmlElement& e, Set& parent, const Entry& naming)
    {
        // addSet is given just the name, so the tag and both flags are copied afterwards onto the
        // parent's entry that points to the new set. The `naming` test limits this to the entry
        // that owns the set.
        Set& child = parent.addSet(naming.name);
        for (Entry& owner : parent.entries) {
            if (owner.set == &child && owner.naming) {
                owner.tag = naming.tag;
                owner.tagged = naming.tagged;
                owner.named = naming.named;
            }
        }
        return child;
    }

    // Adds one element to `set` according to its name. Plain kinds fill `base` and add it; the
    // nested kinds use `base` just to carry the name fields into nestedSet. Attributes are checked
    // before anything is added, and the size of the set is checked after each element.
    void entry(const XmlElement& e, Set& set)
    {
        Entry base;
        const std::string& kind = e.name;
        const auto needsNoChildren = [&] {
            // The error is placed at the first child, so the reported line is that of the element
            // that does not belong there.
            if (!e.children.empty())
                fail(*e.children.front(), "<" + kind + "> holds no elements");
        };
        if (kind == "int") {
            allowOnly(e, {"name", "tag", "named", "value", "resource"});
            needsNoChildren();
            nameEntry(e, base);
            base.type = PropertyBookWriter::kInt;
            const std::string* value = e.attribute("value");
            const std::string* resource = e.attribute("resource");
            if ((value != nullptr) == (resource != nullptr))
                fail(e, "<int> gives either 'value' or 'resource'");
            // A resource id is stored bit for bit in the signed field, so ids from 0x80000000 up
            // become negative ints. A dump shows the number, not the resource name, since the
            // image holds just the id.
            base.integer = value ? intValue(e, *value) : static_cast<int32_t>(resourceIdOf(*resource));
            if (resource && resource->empty())
                fail(e, "an empty resource name");
            set.add(base);
        } else if (kind == "id") {
            // An id by resource name: an int holding the resource's id.
            allowOnly(e, {"name", "tag", "named", "resource"});
            needsNoChildren();
            nameEntry(e, base);
            base.type = PropertyBookWriter::kInt;
            base.integer = static_cast<int32_t>(idOf(e, "value"));
            set.add(base);
        } else if (kind == "float") {
            allowOnly(e, {"name", "tag", "named", "value"});
            needsNoChildren();
            nameEntry(e, base);
            base.type = PropertyBookWriter::kFloat;
            base.real = floats(e, required(e, "value"), 1)[0];
            set.add(base);
        } else if (kind == "string") {
            allowOnly(e, {"name", "tag", "named", "value"});
            needsNoChildren();
            nameEntry(e, base);
            base.type = PropertyBookWriter::kString;
            base.text = required(e, "value");
            set.add(base);
        } else if (kind == "point" || kind == "color" || kind == "matrix") {
            allowOnly(e, {"name", "tag", "named", "value", "type"});
            needsNoChildren();
            nameEntry(e, base);
            if (kind == "matrix") {
                base.type = PropertyBookWriter::kMatrix;
                const std::vector<float> m = floats(e, required(e, "value"), 16);
                base.point = {m[0], m[1], m[2], m[3]};
                // The first row lies in `point` and the other three in `moreRows`. The 16 numbers
                // are taken row by row, so m[6] is row 1, column 2.
                for (size_t row = 1; row < 4; ++row)
                    base.moreRows.push_back({m[4 * row], m[4 * row + 1], m[4 * row + 2], m[4 * row + 3]});
            } else {
                base.type = kind == "color" ? PropertyBookWriter::kColor : 3;
                if (const std::string* type = e.attribute("type")) {
                    if (kind == "color")
                        fail(e, "a <color> has no type");
                    const uint64_t t = unsignedNumber(e, *type, "point type");
                    // Types 10 and 11 have elements of their own, <matrix> and <color>, so a
                    // <point> may not claim them. Without the attribute the type is 3, and the
                    // dumper leaves it out for 3 accordingly.
                    if (t < 3 || t > 12 || t == PropertyBookWriter::kMatrix || t == PropertyBookWriter::kColor)
                        fail(e, "a point's type is 3 to 12 but for 10 (matrix) and 11 (colour)");
                    base.type = static_cast<uint8_t>(t);
                }
                const std::vector<float> p = floats(e, required(e, "value"), 4);
                base.point = {p[0], p[1], p[2], p[3]};
            }
            set.add(base);
        } else if (kind == "point3") {
            // A nested set of three unnamed floats.
            allowOnly(e, {"name", "tag", "named", "value"});
            needsNoChildren();
            nameEntry(e, base);
            const std::vector<float> p = floats(e, required(e, "value"), 3);
            // This is stored as an ordinary set, so a dump gives back a <set> with three unnamed
            // <float> elements and not a <point3>. Both forms describe the same entries.
            Set& point = nestedSet(e, set, base);
            for (float v : p)
                point.addFloat("", v);
        } else if (kind == "set") {
            allowOnly(e, {"name", "tag", "named", "order"});
            nameEntry(e, base);
            fillSet(e, nestedSet(e, set, base));
        } else if (kind == "template") {
            // A template: its naming entry tagged with the class, named with the instance.
            allowOnly(e, {"class", "name", "order"});
            // The same naming as <set tag="A" name="b"> for class "A" and instance "b", and a dump
            // writes it in that form.
            base.tagged = true;
            base.tag = required(e, "class");
            base.name = required(e, "name");
            base.named = !base.name.empty();
            fillSet(e, nestedSet(e, set, base));
        } else if (kind == "classinfo") {
            // A level's class info: "PVMs" (the modules in order) and "Properties" ("CType").
            allowOnly(e, {"class", "ctype"});
            std::vector<std::string> modules;
            for (const auto& child : e.children) {
                if (child->name != "pvm")
                    fail(*child, "<classinfo> holds <pvm> elements, not <" + child->name + ">");
                allowOnly(*child, {"value"});
                modules.push_back(required(*child, "value"));
            }
            // Stays empty without the attribute, which keeps a missing ctype distinct from
            // ctype="".
            std::optional<std::string> cType;
            if (const std::string* c = e.attribute("ctype"))
                cType = *c;
            set.addClassInfo(required(e, "class"), modules, cType);
        } else {
            fail(e, "unknown entry <" + kind + ">");
        }
        // The image stores a set's entry count in 16 bits.
        if (set.entries.size() > 0xFFFF)
            fail(e, "a set of more than 65535 entries");
    }

    PropertyBookWriter writer_;
    uint32_t sets_ = 0;
};

// ---------------------------------------------------------------------------------------
// An image back to its description

struct Refused {
    std::string reason;
};

[[noreturn]] void refuse(const std::string& reason)
{
    throw Refused{reason};
}

// Compares names with A to Z folded to lower case and other bytes unchanged. Names that differ
// only in case are equal here, so a stable sort keeps them in their stored order.
bool nameLess(const std::string& a, const std::string& b)
{
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return lower(x) < lower(y); });
}

// Nine significant digits are enough to bring back any finite 32-bit float: 0.1f becomes
// 0.100000001. The result is read again and compared as bytes rather than with ==, so that -0 and
// 0 count as different.
std::string floatText(float f)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", double(f));
    const float back = std::strtof(buffer, nullptr);
    if (!std::isfinite(f) || std::memcmp(&back, &f, 4) != 0)
        refuse("a float that is not a finite number");
    return buffer;
}

class BookDumper {
public:
    explicit BookDumper(const Bytes& b) : b_(b) {}

    // Checks and reads the header and tables first, because decoding an entry needs the strings
    // and printing a point needs the point table. The attributes of <book> depend on the top-level
    // entries, so these are decoded once for their names and again when they are written.
    std::string run()
    {
        if (b_.size() < 52)
            refuse("shorter than the book header");
        const uint32_t version = u32(32), sets = u32(36), tables = u32(40), refs = u32(44), refsAt = u32(48);
        // The count is widened to 64 bits before multiplying, so a large count from the image
        // cannot wrap round and pass the check.
        need(52, 4ull * sets, "the top-level offsets");
        readTables(tables);
        out_ << "<book";
        if (version != 260)
            out_ << " version=\"" << version << "\"";
        std::vector<uint32_t> top;
        for (uint32_t i = 0; i < sets; ++i)
            top.push_back(u32(52 + 4ull * i));
        std::vector<std::string> names;
        for (uint32_t at : top)
            names.push_back(decode(at).name);
        if (!std::is_sorted(names.begin(), names.end(), nameLess))
            out_ << " order=\"kept\"";
        // The layout is judged from the first top-level set alone. If the rest of the image does
        // not follow it, the comparison in dumpBookXml fails.
        if (sets && childrenFirst(top[0]))
            out_ << " layout=\"children-first\"";
        out_ << ">\n";
        for (uint32_t at : top) {
            const Decoded e = decode(at);
            if (e.type != 13 || e.tagged || !e.named)
                refuse("a top-level entry that is not a named set");
            writeSet(e, at, 1, "set");
        }
        need(refsAt, 12ull * refs, "the reference slots");
        for (uint32_t i = 0; i < refs; ++i)
            out_ << "  <reference id=\"0x" << std::hex << u32(refsAt + 12ull * i) << std::dec << "\"/>\n";
        out_ << "</book>\n";
        return out_.str();
    }

private:
    struct Decoded {
        uint8_t type = 0;
        bool tagged = false, named = false;
        std::string name, tag;
        uint32_t value = 0;
    };

    // Tests `at` first, so that size - at cannot go below zero, and never adds at + n, which could
    // wrap. In a 100-byte image, 4 bytes at 96 fit and 5 do not. A negative offset that leads
    // before the image wraps to a huge `at` and is refused as well.
    bool has(uint64_t at, uint64_t n) const { return at <= b_.size() && n <= b_.size() - at; }
    void need(uint64_t at, uint64_t n, const char* what) const
    {
        if (!has(at, n))
            refuse(std::string(what) + " lie outside the image");
    }
    uint32_t u32(uint64_t at) const
    {
        need(at, 4, "fields");
        return uint32_t(b_[at]) | uint32_t(b_[at + 1]) << 8 | uint32_t(b_[at + 2]) << 16 | uint32_t(b_[at + 3]) << 24;
    }
    uint32_t u16(uint64_t at) const
    {
        need(at, 2, "fields");
        return uint32_t(b_[at]) | uint32_t(b_[at + 1]) << 8;
    }

    // Reads the points and then the strings, which start right after the last point. With points
    // present the table starts at the next multiple of 16 after the count word: for `at` = 100,
    // (100 + 19) & ~15 = 112. With none, the string table follows the count word directly.
    void readTables(uint32_t at)
    {
        const uint32_t points = u32(at);
        pointsAt_ = points ? (uint64_t(at) + 19) & ~15ull : uint64_t(at) + 4;
        pointCount_ = points;
        need(pointsAt_, 16ull * points, "the point table");
        const uint64_t strings = pointsAt_ + 16ull * points;
        const uint32_t count = u32(strings);
        need(strings + 4, 4ull * count, "the string table");
        for (uint32_t i = 0; i < count; ++i) {
            // String offsets count from the string table's count word, not from the start of the
            // image.
            const uint64_t s = strings + u32(strings + 4 + 4ull * i);
            std::string text;
            uint64_t p = s;
            for (; p < b_.size() && b_[p]; ++p)
                text += static_cast<char>(b_[p]);
            if (p >= b_.size())
                refuse("a string that is not terminated");
            strings_.push_back(std::move(text));
        }
    }

    const std::string& string(uint32_t index) const
    {
        if (index >= strings_.size())
            refuse("a string index outside the string table");
        return strings_[index];
    }

    // Reads a 12-byte entry: type, flags, tag length, value word and string index. Flag bit 0
    // means tagged, bit 1 named, and bit 2 must be set. Tag and name share one string, so "Foobar"
    // with tag length 3 is tag "Foo" and name "bar". In an untagged entry the length must cover
    // the whole string.
    Decoded decode(uint64_t at) const
    {
        need(at, 12, "entries");
        Decoded d;
        d.type = b_[at];
        const uint8_t flags = b_[at + 1];
        const uint32_t tagLength = u16(at + 2);
        d.value = u32(at + 4);
        if ((flags & ~7u) || !(flags & 4))
            refuse("an entry's flags are not those the writer sets");
        d.tagged = flags & 1;
        d.named = flags & 2;
        if (d.tagged || d.named) {
            const std::string& text = string(u32(at + 8));
            if (tagLength > text.size() || (!d.tagged && tagLength != text.size()))
                refuse("an entry's tag length does not fit its name");
            d.tag = text.substr(0, tagLength);
            d.name = d.tagged ? text.substr(tagLength) : text;
        } else if (u32(at + 8) != 0 || tagLength != 0) {
            refuse("an unnamed entry with a name");
        }
        return d;
    }

    // Finds the set an entry points to, relative to the entry itself. The set's first word must
    // lead back to that entry: an entry at 100 with value 40 gives a set at 140 whose first word
    // is -40. A set shared by two entries fails this for one of them, and XML nesting could not
    // express it.
    uint64_t setOf(uint64_t entryAt, const Decoded& e) const
    {
        const uint64_t at = entryAt + static_cast<int32_t>(e.value);
        need(at, 12, "sets");
        const int32_t naming = static_cast<int32_t>(u32(at));
        if (at + naming != entryAt)
            refuse("a set reached from an entry that does not name it (a shared set)");
        if (u32(at + 4) != 1)
            refuse("a set whose relocation word is not 1");
        return at;
    }

    bool childrenFirst(uint64_t topEntry) const
    {
        const Decoded e = decode(topEntry);
        if (e.type != 13)
            return false;
        const uint64_t set = setOf(topEntry, e);
        // Entry offsets count from the start of the set, so a negative first offset means that the
        // entry lies before its set. The count is tested first because an empty set has no offset
        // to read.
        return u16(set + 8) > 0 && set > set + static_cast<int32_t>(u32(set + 12));
    }

    std::string nameAttributes(const Decoded& e) const
    {
        std::string out;
        if (e.tagged || e.named)
            out += " name=\"" + xmlEscape(e.name) + "\"";
        if (e.tagged)
            out += " tag=\"" + xmlEscape(e.tag) + "\"";
        if (e.tagged && !e.named)
            out += " named=\"no\"";
        // The compiler takes an empty name as unnamed, so this combination would not come back
        // from the XML.
        if (!e.tagged && e.named && e.name.empty())
            refuse("a named entry with an empty name");
        return out;
    }

    std::string pointText(uint32_t index, uint32_t rows) const
    {
        // Subtracting from the count avoids an overflow in index + rows. readTables has already
        // checked that the whole point table lies inside the image, so the copies below need no
        // check of their own.
        if (index >= pointCount_ || rows > pointCount_ - index)
            refuse("a point index outside the point table");
        std::string out;
        for (uint32_t k = 0; k < 4 * rows; ++k) {
            float f = 0;
            std::memcpy(&f, &b_[pointsAt_ + 16ull * index + 4 * k], 4);
            if (k)
                out += ' ';
            out += floatText(f);
        }
        return out;
    }

    // Writes one set and, by recursion, the sets inside it. `element` is the tag to print and
    // `naming` the decoded entry that points to the set. Entries are all decoded before the
    // opening tag is printed, because that tag must say whether their order is the sorted one.
    void writeSet(const Decoded& naming, uint64_t entryAt, int depth, const char* element)
    {
        if (depth > 200)
            refuse("sets nested more than 200 deep");
        // Stops an image whose entries form a loop from recursing, and one listing the same entry
        // twice from being written as two sets. The depth limit above bounds the call stack for
        // long chains.
        if (!visited_.insert(entryAt).second)
            refuse("a set reached twice");
        const uint64_t at = setOf(entryAt, naming);
        const uint32_t count = u16(at + 8);
        need(at + 12, 4ull * count, "a set's entries");
        std::vector<uint64_t> entries;
        std::vector<Decoded> decoded;
        for (uint32_t i = 0; i < count; ++i) {
            entries.push_back(at + static_cast<int32_t>(u32(at + 12 + 4ull * i)));
            decoded.push_back(decode(entries.back()));
        }
        std::vector<size_t> order(count);
        for (size_t i = 0; i < count; ++i)
            order[i] = i;
        const auto hasName = [&](size_t i) { return decoded[i].named || decoded[i].tagged; };
        // Sorts indices, not entries: those with a name or tag come first, ordered by name, and
        // the others keep their stored order at the end. If the result is not 0, 1, 2 and so on,
        // the set is marked as kept. For stored names "B", "a" the indices become 1, 0. The output
        // below follows the stored order in either case.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            if (hasName(a) != hasName(b))
                return hasName(a);
            return hasName(a) && nameLess(decoded[a].name, decoded[b].name);
        });
        bool sorted = true;
        for (size_t i = 0; i < count; ++i)
            sorted = sorted && order[i] == i;

        const std::string indent(size_t(2 * depth), ' ');
        out_ << indent << "<" << element << nameAttributes(naming) << (sorted ? "" : " order=\"kept\"");
        if (count == 0) {
            out_ << "/>\n";
            return;
        }
        out_ << ">\n";
        for (size_t i = 0; i < count; ++i) {
            const Decoded& e = decoded[i];
            const std::string names = nameAttributes(e);
            // A nested set prints its own indent in writeSet, so adding one here would double it.
            if (e.type != 13)
                out_ << indent << "  ";
            switch (e.type) {
            case 0: out_ << "<int" << names << " value=\"" << int32_t(e.value) << "\"/>\n"; break;
            case 1: {
                float f = 0;
                std::memcpy(&f, &e.value, 4);
                out_ << "<float" << names << " value=\"" << floatText(f) << "\"/>\n";
                break;
            }
            case 2: out_ << "<string" << names << " value=\"" << xmlEscape(string(e.value)) << "\"/>\n"; break;
            case 10: out_ << "<matrix" << names << " value=\"" << pointText(e.value, 4) << "\"/>\n"; break;
            case 11: out_ << "<color" << names << " value=\"" << pointText(e.value, 1) << "\"/>\n"; break;
            case 13:
                writeSet(e, entries[i], depth + 1, "set");
                break;
            // Types 3 to 9 and 12 end up here as points, and anything above 13 is refused.
            default:
                if (e.type < 3 || e.type > 12)
                    refuse("an entry of type " + std::to_string(e.type));
                out_ << "<point" << names << (e.type == 3 ? "" : " type=\"" + std::to_string(e.type) + "\"")
                     << " value=\"" << pointText(e.value, 1) << "\"/>\n";
                break;
            }
        }
        out_ << indent << "</" << element << ">\n";
    }

    const Bytes& b_;
    std::ostringstream out_;
    std::vector<std::string> strings_;
    uint64_t pointsAt_ = 0;
    uint32_t pointCount_ = 0;
    std::set<uint64_t> visited_;
};

} // namespace

// `book` is assigned only once the whole compile has succeeded, so on failure it keeps its earlier
// content. An error comes either from the XML reader or from the first Failure thrown.
bool compileBookXml(const std::string& text, const std::string& name, Bytes& book, SourceError& error)
{
    std::unique_ptr<XmlElement> root;
    if (!readXmlTree(text, name, root, error))
        return false;
    try {
        book = BookCompiler().run(*root);
    } catch (const Failure& failure) {
        error = failure.error;
        return false;
    }
    return true;
}

// Compiling the dumped text again is the final test of the dump: whatever the dumper assumed about
// order, layout, version or unused bytes shows up as a difference. `text` is filled before this
// test, so a caller must not use it when the result is false.
bool dumpBookXml(const Bytes& book, std::string& text, std::string& error)
{
    try {
        text = BookDumper(book).run();
    } catch (const Refused& refused) {
        error = refused.reason;
        return false;
    }
    Bytes again;
    SourceError failure;
    if (!compileBookXml(text, "dump", again, failure)) {
        error = "the book holds what the description cannot say (line " + std::to_string(failure.line) + ": " +
                failure.message + ")";
        return false;
    }
    if (again != book) {
        // Finds the first differing byte. If one image is the beginning of the other, this is the
        // length of the shorter one.
        size_t at = 0;
        while (at < again.size() && at < book.size() && again[at] == book[at])
            ++at;
        error = "the book is laid out in a way bookc does not write (it differs from its description at byte " +
                std::to_string(at) + ")";
        return false;
    }
    return true;
}

uint32_t resourceIdOf(const std::string& name)
{
    uint32_t hash = 2166136261u;
    for (const char c : name) {
        // A plain char may be signed, and a byte above 127 would then spread its sign over the
        // upper bits of the hash.
        const auto u = static_cast<unsigned char>(c);
        hash ^= (u >= 'A' && u <= 'Z') ? u + 32 : u;
        hash *= 16777619u;
    }
    return hash == 0 || hash == 0xFFFFFFFFu ? 1 : hash;
}

} // namespace tools
