/*
 * Reads a bundle's tables into vectors once, then answers lookups by id and by name from those
 * vectors alone. Mounting runs from open through openStored to readTables, which loads the header
 * and two blocks with readBlock and hands the bytes to one reader per table. Later readers index
 * the arrays of earlier ones, so their order is fixed. Lookups by id and by full name bisect, and
 * so depend on the sort orders checked at mount. File size and streamer come from virtual calls,
 * which lets a derived bundle supply another source to the same code.
 */
#include "Framework/BMountedBundle.h"

#include "Framework/FileManager.h"
#include "Framework/PC/PCBundleStreamer.h"
#include "Framework/ResourceType.h"

#include <algorithm>
#include <cstring>

namespace {

// One buffer for all bundles: a name returned in it lasts only until the next idToName call with a
// null buffer, on whichever bundle, so a caller that keeps it must copy it.
char gSharedNameBuffer[bd9::kNameBufferSize];

BundleDirEntry decodeDirEntry(const uint8_t* p)
{
    BundleDirEntry e;
    e.offset = loadU32(p);
    e.sizeAndType = loadU32(p + 4);
    e.storedAndFlags = loadU32(p + 8);
    e.id = loadU32(p + 12);
    return e;
}

unsigned char lowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// A stored part is checked against its record before any load relies on it.
bool isPartSound(const BundleDirEntry& e, uint64_t fileSize)
{
    const uint32_t stored = e.storedSize();
    const uint32_t unpacked = e.unpackedSize();
    if (e.isCompressed()) {
        // Compression may not grow a part, and the unpacked size is capped at kMaxInflateRatio
        // times the stored one. A stored size of 0 thus allows only an unpacked size of 0.
        if (stored > unpacked || unpacked > stored * bd9::kMaxInflateRatio)
            return false;
    } else if (stored != unpacked) {
        return false;
    }
    // Widened before adding: offset 0xFFFFFFF0 plus 0x20 bytes would wrap to 0x10 in 32 bits and
    // pass as inside the file.
    return uint64_t(e.offset) + stored <= fileSize;
}

} // namespace

BMountedBundle::~BMountedBundle()
{
    // Virtual calls made from a destructor resolve to its own class, so getStreamer gives the PC
    // streamer here. A derived class with another streamer must close in its own destructor.
    close();
}

bool BMountedBundle::open(const char* name)
{
    close();
    name_ = name ? name : "";
    return openStored();
}

bool BMountedBundle::openStored()
{
    handle_ = getStreamer().open(name_.c_str());
    if (!handle_)
        return false;
    // Some tables may be filled when a check fails. close empties them and gives the handle back,
    // so after openStored returns, isOpen tells whether the mount succeeded.
    if (!readTables()) {
        close();
        return false;
    }
    return true;
}

// Can be called repeatedly, as the handle is nulled once given back. Pointers obtained from
// findEntry and getDependencies point into these vectors and are invalid from here on.
void BMountedBundle::close()
{
    types_ = {};
    directory_ = {};
    damaged_ = {};
    dependencies_ = {};
    names_ = {};
    byName_ = {};
    strings_ = {};
    stringData_ = {};
    if (handle_) {
        getStreamer().close(handle_);
        handle_ = nullptr;
    }
}

bool BMountedBundle::getFileInfo(FileInfo& info)
{
    return gFileManager.getInfo(name_.c_str(), info);
}

BundleStreamer& BMountedBundle::getStreamer()
{
    return gPCBundleStreamer;
}

// Presents a plain byte range as a directory record, the form readSync takes.
bool BMountedBundle::readBlock(uint64_t offset, uint64_t size, uint8_t* destination)
{
    // A read record holds a 32-bit offset and a 26-bit size.
    if (offset > 0xFFFFFFFFu || size > bd9::kMaxFieldSize)
        return false;
    if (size == 0)
        return true;
    BundleDirEntry record;
    record.offset = uint32_t(offset);
    record.sizeAndType = uint32_t(size);
    return getStreamer().readSync(*this, record, destination);
}

// Header, block 1 and block 2, in that order; any failed check refuses the whole bundle.
bool BMountedBundle::readTables()
{
    FileInfo info;
    if (!getFileInfo(info))
        return false;
    const uint64_t fileSize = info.size;
    uint8_t header[bd9::kHeaderSize];
    if (fileSize < bd9::kHeaderSize || !readBlock(0, bd9::kHeaderSize, header))
        return false;
    if (std::memcmp(header, bd9::kTag, bd9::kTagCompareLength) != 0 || header[bd9::kFormatByteOffset] != 0)
        return false;

    const uint32_t typeCount = loadU32(header + bd9::kTypeCountOffset);
    const uint64_t block1 = loadU32(header + bd9::kBlock1Offset);
    const uint32_t typeTableSize = loadU32(header + bd9::kTypeTableSizeOffset);
    const uint32_t dirCount = loadU32(header + bd9::kDirCountOffset);
    const uint32_t depCount = loadU32(header + bd9::kDepCountOffset);
    const uint64_t block2 = loadU32(header + bd9::kBlock2OffsetOffset);
    const uint64_t block2Size = loadU32(header + bd9::kBlock2SizeOffset);

    // Sums in 64 bits: no field can wrap another round.
    const uint64_t dirBytes = uint64_t(dirCount) * bd9::kDirEntrySize;
    // With 32-bit sums, 0x10000000 entries of 16 bytes would come to 0 bytes and slip past the
    // bounds check.
    const uint64_t block1Size = uint64_t(typeTableSize) + dirBytes + uint64_t(depCount) * bd9::kDependencySize;
    // Both blocks are held against the file size before the vectors below are sized, so a corrupt
    // count cannot ask for more memory than the file is long.
    if (block1 + block1Size > fileSize || block2 + block2Size > fileSize)
        return false;
    if (block2Size < bd9::kBlock2HeaderSize)
        return false;

    std::vector<uint8_t> block1Bytes(block1Size);
    if (!readBlock(block1, block1Size, block1Bytes.data()))
        return false;
    const uint8_t* b1 = block1Bytes.data();
    // The type table must be filled first, because isRunSound compares each part's type index with
    // types_.size().
    if (!readTypeTable(b1, typeTableSize, typeCount) ||
        !readDirectory(b1 + typeTableSize, dirCount, fileSize) ||
        !readDependencies(b1 + typeTableSize + dirBytes, depCount))
        return false;

    std::vector<uint8_t> block2Bytes(block2Size);
    if (!readBlock(block2, block2Size, block2Bytes.data()))
        return false;
    return readNames(block2Bytes.data(), uint32_t(block2Size));
}

// Every record lies inside the table with its name terminated there. A name the registry
// does not know, or a version it does not agree on, refuses the bundle once all records
// have been looked at.
bool BMountedBundle::readTypeTable(const uint8_t* table, uint32_t size, uint32_t count)
{
    bool agreed = true;
    uint32_t position = 0;
    // Each record takes at least 4 bytes, so the count is checked by the walk itself.
    types_.reserve(std::min<uint32_t>(count, size / 4));
    for (uint32_t i = 0; i < count; ++i) {
        if (size - position < 3)
            return false;
        const uint16_t version = loadU16(table + position);
        const auto* name = reinterpret_cast<const char*>(table + position + 2);
        const void* end = std::memchr(name, 0, size - position - 2);
        if (!end)
            return false;
        const uint32_t length = uint32_t(static_cast<const char*>(end) - name);
        // Two version bytes, the name and its terminator, rounded up to an even length: a 4-letter
        // name takes 7 bytes and is padded to 8, a 5-letter name fills 8 exactly.
        const uint32_t recordLength = (length + 3 + 1) & ~1u;
        if (recordLength > size - position)
            return false;
        position += recordLength;
        ResourceType* type = gResourceTypeRegistry.findType(name);
        if (!type || type->getVersion() != version)
            agreed = false;
        types_.push_back(type);
    }
    return agreed;
}

// Sorted by id, the records of one id consecutive: the lookups bisect the directory, so
// an order fault refuses the bundle. A run of records that is not one resource of 1-7
// parts counting down to 1, typed by the type table, each part inside the file,
// consistent with its record and right after the one before (the load batches read the
// parts of a resource as one span) marks only its id damaged.
bool BMountedBundle::readDirectory(const uint8_t* records, uint32_t count, uint64_t fileSize)
{
    directory_.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        directory_[i] = decodeDirEntry(records + size_t(i) * bd9::kDirEntrySize);
        if (i > 0 && directory_[i].id < directory_[i - 1].id)
            return false;
    }
    uint32_t first = 0;
    while (first < count) {
        uint32_t end = first + 1;
        while (end < count && directory_[end].id == directory_[first].id)
            ++end;
        // Each run is visited once and the ids ascend, so damaged_ comes out sorted and without
        // duplicates, as the binary search in isDamaged requires.
        if (!isRunSound(first, end, fileSize))
            damaged_.push_back(directory_[first].id);
        first = end;
    }
    return true;
}

bool BMountedBundle::isRunSound(uint32_t first, uint32_t end, uint64_t fileSize) const
{
    // The first record states the number of parts, and the run must be exactly that long. Three
    // parts carry 3, 2, 1; a second resource under the same id would make the run too long.
    const uint32_t parts = directory_[first].partsToLast();
    if (parts < 1 || parts > bd9::kMaxParts || parts != end - first)
        return false;
    for (uint32_t k = 0; k < parts; ++k) {
        const BundleDirEntry& part = directory_[first + k];
        if (part.partsToLast() != parts - k || part.typeIndex() >= types_.size() || !isPartSound(part, fileSize))
            return false;
        if (k > 0) {
            const BundleDirEntry& previous = directory_[first + k - 1];
            // With 0x200 stored bytes at 0x1000, the next part must start at 0x1200; a gap or an
            // overlap fails.
            if (uint64_t(previous.offset) + previous.storedSize() != part.offset)
                return false;
        }
    }
    return true;
}

bool BMountedBundle::isDamaged(ResourceId id) const
{
    // findEntry still returns the records of a damaged id, so a caller has to ask here before
    // reading by them.
    return std::binary_search(damaged_.begin(), damaged_.end(), id);
}

bool BMountedBundle::readDependencies(const uint8_t* pairs, uint32_t count)
{
    dependencies_.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        dependencies_[i].id = loadU32(pairs + size_t(i) * bd9::kDependencySize);
        dependencies_[i].needs = loadU32(pairs + size_t(i) * bd9::kDependencySize + 4);
        // Pairs may share an id; this order keeps them in one consecutive run, which
        // getDependencies returns as a pointer and a count.
        if (i > 0 && dependencies_[i].id < dependencies_[i - 1].id)
            return false;
    }
    return true;
}

// Block 2: name records sorted by id, the id-by-name list naming only recorded ids, and
// strings that lie inside the string data, terminated there, whose prefix references name
// plain strings. Every rebuilt name fits bd9::kMaxNameLength characters.
bool BMountedBundle::readNames(const uint8_t* block, uint32_t size)
{
    const uint32_t nameCount = loadU32(block + 32);
    const uint32_t stringCount = loadU32(block + 36);
    // Each name costs 16 bytes, its record plus a 4-byte list entry, and each string a 4-byte
    // offset: 100 names and 50 strings take 1,800 bytes after the header. The rest of the block is
    // string data.
    const uint64_t tables = bd9::kBlock2HeaderSize + uint64_t(nameCount) * 16 + uint64_t(stringCount) * 4;
    if (tables > size)
        return false;

    const uint8_t* records = block + bd9::kBlock2HeaderSize;
    const uint8_t* byName = records + size_t(nameCount) * bd9::kNameRecordSize;
    const uint8_t* offsets = byName + size_t(nameCount) * 4;
    const uint8_t* data = block + tables;
    // Strings go first, because nameLength looks up their lengths while the records are checked.
    if (!readStrings(offsets, stringCount, data, uint32_t(size - tables)))
        return false;

    names_.resize(nameCount);
    for (uint32_t i = 0; i < nameCount; ++i) {
        const uint8_t* p = records + size_t(i) * bd9::kNameRecordSize;
        BundleNameRecord& r = names_[i];
        r.id = loadU32(p);
        r.folder = loadU16(p + 4);
        r.name = loadU16(p + 6);
        r.extension = loadU16(p + 8);
        r.suffix = loadU16(p + 10);
        if (i > 0 && r.id <= names_[i - 1].id)
            return false;
        // Index 0 means no string. This range test has to precede nameLength, which indexes
        // strings_ without one.
        for (uint16_t s : {r.folder, r.name, r.extension, r.suffix})
            if (s != 0 && s >= stringCount)
                return false;
        // buildName does no bounds check of its own and relies on this limit.
        if (nameLength(r) > bd9::kMaxNameLength)
            return false;
    }

    byName_.resize(nameCount);
    for (uint32_t i = 0; i < nameCount; ++i) {
        const BundleNameRecord* r = findNameRecord(loadU32(byName + size_t(i) * 4));
        if (!r)
            return false;
        byName_[i] = uint32_t(r - names_.data());
    }
    return isNameListSorted();
}

// nameToId bisects the id-by-name list: a list out of order would silently miss names.
bool BMountedBundle::isNameListSorted() const
{
    char previous[bd9::kNameBufferSize];
    char current[bd9::kNameBufferSize];
    for (size_t i = 1; i < byName_.size(); ++i) {
        buildName(names_[byName_[i - 1]], previous);
        buildName(names_[byName_[i]], current);
        // Equal neighbours are accepted. nameToId must keep using the same comparison, or a list
        // that passes here could be searched in a different order.
        if (compareNoCase(previous, current) > 0)
            return false;
    }
    return true;
}

// Notes where each string lies instead of expanding it. The first pass finds the lengths; prefix
// references wait for a second pass, since they may point forward to strings not yet measured.
bool BMountedBundle::readStrings(const uint8_t* offsets, uint32_t count, const uint8_t* data, uint32_t dataSize)
{
    stringData_.assign(data, data + dataSize);
    strings_.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = loadU32(offsets + size_t(i) * 4);
        if (offset >= dataSize)
            return false;
        StoredString& s = strings_[i];
        uint32_t rest = offset;
        // 0xFF marks a prefixed string: a string index follows, high byte first, then the prefix
        // length. The bytes FF 01 2C 05 take the first 5 characters of string 300.
        if (data[offset] == 0xFF) {
            if (dataSize - offset < 4)
                return false;
            s.shared = true;
            s.prefixString = uint16_t((data[offset + 1] << 8) | data[offset + 2]);
            s.prefixLength = data[offset + 3];
            rest = offset + 4;
        }
        // The search starts after the prefix header, whose own bytes may be 0.
        const void* end = std::memchr(data + rest, 0, dataSize - rest);
        if (!end)
            return false;
        const uint32_t restLength = uint32_t(static_cast<const uint8_t*>(end) - (data + rest));
        if (restLength + s.prefixLength > 0xFFFF)
            return false;
        s.rest = rest;
        s.length = uint16_t(restLength + s.prefixLength);
    }
    // A prefix is taken from a plain string, and no more of it than it holds.
    for (uint32_t i = 0; i < count; ++i) {
        const StoredString& s = strings_[i];
        if (!s.shared)
            continue;
        if (s.prefixString >= count)
            return false;
        const StoredString& source = strings_[s.prefixString];
        if (source.shared || source.length < s.prefixLength)
            return false;
    }
    return true;
}

// Must count exactly what buildName writes, since the mount check rests on it. Folder "ui", name
// "font", extension "tga" and no suffix give 3 + 5 + 4 + 4 = 16, the last 4 being ".prd".
int BMountedBundle::nameLength(const BundleNameRecord& r) const
{
    auto component = [this](uint16_t s) { return s == 0 || strings_[s].length == 0 ? 0 : 1 + strings_[s].length; };
    return component(r.folder) + component(r.name) + component(r.extension) + 4 + component(r.suffix);
}

char* BMountedBundle::appendString(uint16_t index, char* out) const
{
    const StoredString& s = strings_[index];
    // One copy is enough: the source is known to be plain, so its text starts at its rest offset
    // with no prefix of its own.
    if (s.prefixLength) {
        const StoredString& source = strings_[s.prefixString];
        std::memcpy(out, &stringData_[source.rest], s.prefixLength);
        out += s.prefixLength;
    }
    const size_t restLength = s.length - s.prefixLength;
    std::memcpy(out, &stringData_[s.rest], restLength);
    return out + restLength;
}

void BMountedBundle::buildName(const BundleNameRecord& r, char* buffer) const
{
    char* out = buffer;
    auto component = [&](char separator, uint16_t s) {
        if (s == 0 || strings_[s].length == 0)
            return;
        *out++ = separator;
        out = appendString(s, out);
    };
    component('\\', r.folder);
    component('\\', r.name);
    component('.', r.extension);
    std::memcpy(out, ".prd", 4);
    out += 4;
    component('|', r.suffix);
    *out = 0;
}

const BundleNameRecord* BMountedBundle::findNameRecord(ResourceId id) const
{
    auto it = std::lower_bound(names_.begin(), names_.end(), id,
                               [](const BundleNameRecord& r, ResourceId key) { return r.id < key; });
    return it != names_.end() && it->id == id ? &*it : nullptr;
}

bool BMountedBundle::findEntry(ResourceId id, const BundleDirEntry*& first) const
{
    auto it = std::lower_bound(directory_.begin(), directory_.end(), id,
                               [](const BundleDirEntry& e, ResourceId key) { return e.id < key; });
    if (it == directory_.end() || it->id != id)
        return false;
    first = &*it;  // lower_bound already lands on the first record of the run
    return true;
}

int BMountedBundle::getDependencies(ResourceId id, const BundleDependency*& first) const
{
    // The comparison looks at id alone, so the 0 in the probe pair has no effect. Without a match,
    // first is left untouched.
    auto range = std::equal_range(dependencies_.begin(), dependencies_.end(), BundleDependency{id, 0},
                                  [](const BundleDependency& a, const BundleDependency& b) { return a.id < b.id; });
    if (range.first == range.second)
        return 0;
    first = &*range.first;
    return int(range.second - range.first);
}

ResourceType* BMountedBundle::getResourceType(uint32_t typeIndex) const
{
    return typeIndex < types_.size() ? types_[typeIndex] : nullptr;
}

char* BMountedBundle::idToName(ResourceId id, char* buffer) const
{
    const BundleNameRecord* r = findNameRecord(id);
    if (!r)
        return nullptr;
    if (!buffer)
        buffer = gSharedNameBuffer;
    buildName(*r, buffer);
    return buffer;
}

ResourceId BMountedBundle::nameToId(const char* name) const
{
    // A name over the limit cannot equal a mounted one. strnlen stops at kNameBufferSize, so an
    // overlong text is not scanned to its end.
    if (!name || strnlen(name, bd9::kNameBufferSize) > size_t(bd9::kMaxNameLength))
        return kInvalidResourceId;
    char probe[bd9::kNameBufferSize];
    size_t low = 0;
    size_t high = byName_.size();
    while (low < high) {
        // The answer, if there is one, stays within low up to but not including high. With 5 names
        // the first probe is index 2, the next 1 or 4.
        const size_t middle = low + (high - low) / 2;
        const BundleNameRecord& r = names_[byName_[middle]];
        buildName(r, probe);
        const int order = compareNoCase(name, probe);
        if (order == 0)
            return r.id;
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return kInvalidResourceId;
}

ResourceId BMountedBundle::findIdByBareName(const char* text, int count) const
{
    if (!text || count < 0 || count > bd9::kMaxNameLength)
        return kInvalidResourceId;
    char stored[bd9::kNameBufferSize];
    // names_ ascends by id, so the first match is the lowest id.
    for (const BundleNameRecord& r : names_) {
        if (r.suffix != 0 && strings_[r.suffix].length != 0)
            continue;
        // A record without a name string has no bare name.
        if (r.name == 0 || strings_[r.name].length == 0 || strings_[r.name].length < count)
            continue;
        *appendString(r.name, stored) = 0;
        int i = 0;
        // Only the caller's text is lowered; stored characters are compared as they are.
        while (i < count && static_cast<unsigned char>(stored[i]) == lowerAscii(static_cast<unsigned char>(text[i])))
            ++i;
        if (i < count)
            continue;
        const char* rest = stored + count;
        // The stored name may go on with a dot: for "font" and a count of 4, "font" and "font.big"
        // match, while "fonts" and "font.big|x" do not.
        if (*rest == 0 || (*rest == '.' && !std::strchr(rest, '|')))
            return r.id;
    }
    return kInvalidResourceId;
}
