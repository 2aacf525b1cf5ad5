/*
 * Assembles a bundle image in memory from the types, resources and dependencies added to a writer.
 * Building first fixes the sizes of the tables, then fills the data area and the directory
 * together, encodes the names in a shared string table, and finally writes the header with the
 * offsets of everything behind it. Additions can come in any order, because building sorts copies
 * or pointers and leaves the writer unchanged. The free functions compress data and read or patch
 * single words, which lets callers damage a finished image on purpose.
 */
#include "tests/support/BundleWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

namespace testsupport {

namespace {

// Writes the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void putU16(Bytes& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void putU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::string lower(std::string s)
{
    // tolower is undefined for negative values other than EOF, so a char has to pass through
    // unsigned char first.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ASCII order with letters compared case-insensitively.
bool lessNoCase(const std::string& a, const std::string& b)
{
    return lower(a) < lower(b);
}

// The string table: index 0 is the empty string; plain strings may be the
// target of prefix references.
class StringTable {
public:
    // The two vectors grow together, so one index serves both. The empty string takes index 0 here
    // and is encoded as its terminator alone.
    explicit StringTable(bool share) : share_(share) { strings_.push_back({}); encoded_.push_back(Bytes{0}); }

    // Gives the index of the string, adding it only if it is new. With sharing on, "generictitle"
    // after "genericfont" becomes FF, the two index bytes of "genericfont" with the high one
    // first, the length 7, then "title" and a zero.
    uint16_t add(const std::string& s)
    {
        if (s.empty())
            return 0;
        auto found = index_.find(s);
        if (found != index_.end())
            return found->second;
        Bytes encoded;
        // Room for the four bytes of a reference and the terminator.
        encoded.reserve(s.size() + 5);
        size_t bestLength = 0;
        size_t bestIndex = 0;
        if (share_) {
            for (size_t i = 1; i < strings_.size(); ++i) {
                if (encoded_[i][0] == 0xFF)
                    continue;  // references point at plain strings only
                const std::string& other = strings_[i];
                size_t n = 0;
                // The limit of 255 is there because the length has to fit in one byte.
                while (n < other.size() && n < s.size() && n < 255 && other[n] == s[n])
                    ++n;
                // A strict comparison, so the earliest of equally good strings is kept.
                if (n > bestLength) {
                    bestLength = n;
                    bestIndex = i;
                }
            }
        }
        // The reference takes four bytes, so the encoding gets shorter only from a shared prefix
        // of five on.
        if (bestLength >= 3) {
            encoded.push_back(0xFF);
            encoded.push_back(static_cast<uint8_t>(bestIndex >> 8));
            encoded.push_back(static_cast<uint8_t>(bestIndex));
            encoded.push_back(static_cast<uint8_t>(bestLength));
            encoded.insert(encoded.end(), s.begin() + static_cast<long>(bestLength), s.end());
        } else {
            encoded.insert(encoded.end(), s.begin(), s.end());
        }
        encoded.push_back(0);
        // Checked before the cast, as indices are stored in 16 bits: the last one given out is
        // 65535.
        if (strings_.size() > 0xFFFF)
            throw std::runtime_error("too many strings");
        const auto index = static_cast<uint16_t>(strings_.size());
        strings_.push_back(s);
        encoded_.push_back(std::move(encoded));
        index_[s] = index;
        return index;
    }

    size_t count() const { return strings_.size(); }
    const std::vector<Bytes>& encoded() const { return encoded_; }

private:
    bool share_;
    std::vector<std::string> strings_;
    std::vector<Bytes> encoded_;
    std::map<std::string, uint16_t> index_;
};

} // namespace

// compressBound gives the largest size the output can need, so the buffer cannot be too small.
// compress2 replaces the size with the real one, and the buffer is then cut to it.
Bytes zlibCompress(const Bytes& data, int level)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

uint32_t readU32(const Bytes& bytes, size_t offset)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | bytes.at(offset + static_cast<size_t>(i));
    return v;
}

// Overwrites four existing bytes and never extends the image. An offset too close to the end makes
// at() throw, possibly after the first bytes have been changed.
void writeU32(Bytes& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + static_cast<size_t>(i)) = static_cast<uint8_t>(value >> (8 * i));
}

void BundleWriter::addType(const std::string& name, uint16_t version)
{
    types_.push_back({name, version});
}

BundleResource& BundleWriter::addResource(uint32_t id, const std::string& type, const Bytes& data, bool compress)
{
    BundleResource r;
    r.id = id;
    r.type = type;
    r.parts.push_back({data, compress, {}, 1});
    return addResource(r);
}

// The writer keeps its own copy; what the caller changes through the returned reference goes into
// the image, changes to the original do not.
BundleResource& BundleWriter::addResource(const BundleResource& resource)
{
    resources_.push_back(resource);
    return resources_.back();
}

void BundleWriter::addDependency(uint32_t id, uint32_t needs)
{
    dependencies_.push_back({id, needs});
}

// Joins the lower-case pieces and leaves out the separator of an empty one; ".prd" is added
// regardless. Folder "fonts", name "genericfont" and extension "fdx" give
// "\fonts\genericfont.fdx.prd", and a suffix "v2" would add "|v2".
std::string BundleWriter::fullName(const BundleResource& r)
{
    std::string out;
    if (!r.folder.empty()) {
        out += '\\';
        out += lower(r.folder);
    }
    if (!r.name.empty()) {
        out += '\\';
        out += lower(r.name);
    }
    if (!r.extension.empty()) {
        out += '.';
        out += lower(r.extension);
    }
    out += ".prd";
    if (!r.suffix.empty()) {
        out += '|';
        out += lower(r.suffix);
    }
    return out;
}

Bytes BundleWriter::build() const
{
    // Type table.
    Bytes typeTable;
    for (const Type& t : types_) {
        putU16(typeTable, t.version);
        typeTable.insert(typeTable.end(), t.name.begin(), t.name.end());
        typeTable.push_back(0);
        // Padding to an even size lets the next version start on an even offset. "TestBlob" takes
        // 2 + 8 + 1 = 11 bytes, so one more zero is added.
        if (typeTable.size() % 2)
            typeTable.push_back(0);
    }
    while (typeTable.size() % 4)
        typeTable.push_back(0xFF);

    // Throws when a resource names a type that was never added. The index goes into six bits of
    // the directory entry, so it has to stay below 64.
    auto typeIndex = [&](const std::string& name) -> uint32_t {
        for (size_t i = 0; i < types_.size(); ++i)
            if (types_[i].name == name)
                return static_cast<uint32_t>(i);
        throw std::runtime_error("unknown type " + name);
    };

    std::vector<const BundleResource*> byId;
    for (const BundleResource& r : resources_)
        byId.push_back(&r);
    // The directory is in id order; a stable sort keeps resources with equal ids in the order they
    // were added.
    std::stable_sort(byId.begin(), byId.end(),
                     [](const BundleResource* a, const BundleResource* b) { return a->id < b->id; });

    size_t dirCount = 0;
    for (const BundleResource* r : byId)
        dirCount += r->parts.size();

    auto deps = dependencies_;
    std::stable_sort(deps.begin(), deps.end(), [](auto& a, auto& b) { return a.first < b.first; });

    const size_t block1Offset = bd9::kHeaderSize;
    // A directory entry is four words and a dependency two. The data area starts behind them, so
    // these numbers must change along with the writes below, or every stored offset is wrong.
    const size_t block1Size = typeTable.size() + 16 * dirCount + 8 * deps.size();
    const size_t dataOffset = block1Offset + block1Size;

    // Data area and directory.
    Bytes data;
    Bytes directory;
    for (const BundleResource* r : byId) {
        const uint32_t partCount = static_cast<uint32_t>(r->parts.size());
        for (uint32_t p = 0; p < partCount; ++p) {
            const BundlePart& part = r->parts[p];
            Bytes stored;
            uint32_t compression = 0;
            // An override is stored as given, with the compression value the caller chose, while
            // the entry still gives the size of the unpacked data. This is how an entry comes to
            // disagree with its bytes.
            if (!part.storedOverride.empty()) {
                stored = part.storedOverride;
                compression = part.compression;
            } else if (part.compress) {
                stored = zlibCompress(part.unpacked);
                compression = 1;
            } else {
                stored = part.unpacked;
            }
            // Taken before the part's bytes are appended, so it is where they will start, counted
            // from the beginning of the image.
            putU32(directory, static_cast<uint32_t>(dataOffset + data.size()));
            // The low 26 bits hold the unpacked size, at most 67,108,863 bytes, and the upper six
            // the type index.
            putU32(directory, (static_cast<uint32_t>(part.unpacked.size()) & 0x3FFFFFF) | (typeIndex(r->type) << 26));
            // The stored size fills bits 0 to 25 and compression bits 26 to 28. The top three
            // count the parts left, this one included, so a resource can have seven at most.
            putU32(directory, (static_cast<uint32_t>(stored.size()) & 0x3FFFFFF) | ((compression & 7) << 26) |
                                  ((partCount - p) << 29));
            putU32(directory, r->id);
            data.insert(data.end(), stored.begin(), stored.end());
        }
    }
    Bytes dependencyBytes;
    for (auto& d : deps) {
        putU32(dependencyBytes, d.first);
        putU32(dependencyBytes, d.second);
    }

    // Block 2: names.
    StringTable strings(sharePrefixes);
    struct NameRecord { uint32_t id; uint16_t folder, name, extension, suffix; std::string full; };
    std::vector<NameRecord> names;
    for (const BundleResource* r : byId) {
        // A resource without any name piece is in the directory but gets no name record.
        if (r->folder.empty() && r->name.empty() && r->extension.empty() && r->suffix.empty())
            continue;
        NameRecord n;
        n.id = r->id;
        n.folder = strings.add(lower(r->folder));
        n.name = strings.add(lower(r->name));
        n.extension = strings.add(lower(r->extension));
        n.suffix = strings.add(lower(r->suffix));
        n.full = fullName(*r);
        names.push_back(n);
    }
    std::vector<const NameRecord*> byName;
    // These pointers go into the names vector, so it must be complete before they are taken.
    for (const NameRecord& n : names)
        byName.push_back(&n);
    std::stable_sort(byName.begin(), byName.end(),
                     [](const NameRecord* a, const NameRecord* b) { return lessNoCase(a->full, b->full); });

    Bytes block2;
    const char platform[] = "dx9";
    // Four bytes, the three letters and their terminator; the rest of the 32-byte field is filler.
    block2.insert(block2.end(), platform, platform + 4);
    block2.resize(32, 0xEB);
    putU32(block2, static_cast<uint32_t>(names.size()));
    putU32(block2, static_cast<uint32_t>(strings.count()));
    for (const NameRecord& n : names) {
        putU32(block2, n.id);
        putU16(block2, n.folder);
        putU16(block2, n.name);
        putU16(block2, n.extension);
        putU16(block2, n.suffix);
    }
    // The same ids once more, now in order of full name, where the records above are in id order.
    for (const NameRecord* n : byName)
        putU32(block2, n->id);
    Bytes stringData;
    for (const Bytes& s : strings.encoded()) {
        // Offsets count from the start of the string data, not of the image. The empty string
        // takes one byte, so string 1 is at offset 1.
        putU32(block2, static_cast<uint32_t>(stringData.size()));
        stringData.insert(stringData.end(), s.begin(), s.end());
    }
    block2.insert(block2.end(), stringData.begin(), stringData.end());
    while (block2.size() % 4)
        block2.push_back(0xFF);

    const size_t block2Offset = dataOffset + data.size();

    Bytes out;
    Bytes tagBytes(tag.begin(), tag.end());
    tagBytes.push_back(0x1A);
    tagBytes.push_back(0);
    // The field is always 40 bytes, so a tag longer than 38 characters would lose its end marks.
    tagBytes.resize(40, 0);
    out.insert(out.end(), tagBytes.begin(), tagBytes.end());
    // The header comes to 40 + 4 + 10 * 4 = 84 bytes. The offsets worked out earlier start from
    // kHeaderSize, so the two have to match.
    out.push_back(formatByte);
    out.insert(out.end(), 3, 0xEB);
    // The names block comes last, so its end is the size of the whole image.
    putU32(out, static_cast<uint32_t>(block2Offset + block2.size()));
    putU32(out, static_cast<uint32_t>(types_.size()));
    putU32(out, static_cast<uint32_t>(block1Offset));
    putU32(out, static_cast<uint32_t>(typeTable.size()));
    putU32(out, static_cast<uint32_t>(dirCount));
    putU32(out, static_cast<uint32_t>(block1Offset + typeTable.size()));
    putU32(out, static_cast<uint32_t>(deps.size()));
    putU32(out, static_cast<uint32_t>(block1Offset + typeTable.size() + 16 * dirCount));
    putU32(out, static_cast<uint32_t>(block2Offset));
    putU32(out, static_cast<uint32_t>(block2.size()));

    // The order has to be the one the header offsets assume: types, directory, dependencies, data,
    // names.
    out.insert(out.end(), typeTable.begin(), typeTable.end());
    out.insert(out.end(), directory.begin(), directory.end());
    out.insert(out.end(), dependencyBytes.begin(), dependencyBytes.end());
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), block2.begin(), block2.end());
    return out;
}

} // namespace testsupport
