#include "Framework/PropertyBook.h"

#include "Framework/ResourceManager.h"
#include "Framework/String.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

constexpr const char* kTemplateName = "TemplateName";

int fold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// compareNoCase of a whole name with the first `length` characters of `piece`, as though
// the piece ended there.
int comparePiece(const char* name, const char* piece, size_t length)
{
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    const auto* q = reinterpret_cast<const unsigned char*>(piece);
    for (size_t i = 0;; ++i) {
        const int x = fold(p[i]);
        const int y = i < length ? fold(q[i]) : 0;
        if (x != y || x == 0)
            return x - y;
    }
}

bool equalNoCaseN(const char* a, const char* b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Lookups

const PropertyEntry* PropertySet::getEntry(int index) const
{
    return index >= 0 && index < count_ ? &entries_[index] : nullptr;
}

int PropertySet::findIndexN(const char* name, size_t length) const
{
    if (named_ <= 2) {
        for (int i = 0; i < named_; ++i) {
            if (comparePiece(entries_[i].getName(), name, length) == 0)
                return i;
        }
        return -1;
    }
    int low = 0;
    int high = named_ - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int order = comparePiece(entries_[middle].getName(), name, length);
        if (order == 0)
            return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

int PropertySet::findIndex(const char* name) const
{
    return name ? findIndexN(name, std::strlen(name)) : -1;
}

int PropertySet::findTagIndexN(const char* text, size_t length) const
{
    for (int i = 0; i < count_; ++i) {
        const PropertyEntry& entry = entries_[i];
        if (entry.hasName() && size_t(entry.getTagLength()) == length && equalNoCaseN(entry.getTagText(), text, length))
            return i;
    }
    return -1;
}

int PropertySet::findTagIndex(const char* text) const
{
    return text ? findTagIndexN(text, std::strlen(text)) : -1;
}

const PropertyEntry* PropertySet::findInheritedN(const char* name, size_t length, Key key) const
{
    const PropertySet* set = this;
    for (int depth = 0; set && depth <= PropertyBook::kMaxTemplateDepth; ++depth, set = set->parent_) {
        const int index = key == Key::Name ? set->findIndexN(name, length) : set->findTagIndexN(name, length);
        if (index >= 0)
            return &set->entries_[index];
    }
    return nullptr;
}

const PropertyEntry* PropertySet::findInherited(const char* name) const
{
    return name ? findInheritedN(name, std::strlen(name), Key::Name) : nullptr;
}

const PropertyEntry* PropertySet::findTagInherited(const char* text) const
{
    return text ? findInheritedN(text, std::strlen(text), Key::Tag) : nullptr;
}

const PropertyEntry* PropertySet::findPath(const char* path, Key key) const
{
    if (!path)
        return nullptr;
    if (path[0] != '.')
        return findInheritedN(path, std::strlen(path), key);
    const char* rest = path + 1;
    size_t length = std::min(std::strlen(rest), size_t(PropertyBook::kMaxPathLength));
    const PropertySet* set = this;
    for (;;) {
        const auto* dot = static_cast<const char*>(std::memchr(rest, '.', length));
        if (!dot)
            return set->findInheritedN(rest, length, key);
        const size_t component = static_cast<size_t>(dot - rest);
        const PropertyEntry* entry = set->findInheritedN(rest, component, key);
        set = entry ? entry->getSet() : nullptr;
        if (!set)
            return nullptr;
        rest = dot + 1;
        length -= component + 1;
    }
}

const PropertyEntry* PropertySet::find(const char* path) const
{
    return findPath(path, Key::Name);
}

const PropertyEntry* PropertySet::findPropertyLinear(const char* path) const
{
    return findPath(path, Key::Tag);
}

// ---------------------------------------------------------------------------------------
// Typed reads

int32_t PropertySet::intOf(const PropertyEntry* entry, int32_t fallback)
{
    return entry && entry->getType() == PropertyEntry::kInt ? entry->getInt() : fallback;
}

float PropertySet::floatOf(const PropertyEntry* entry, float fallback)
{
    return entry && entry->getType() == PropertyEntry::kFloat ? entry->getFloat() : fallback;
}

const char* PropertySet::stringOf(const PropertyEntry* entry, const char* fallback)
{
    const char* text = entry ? entry->getString() : nullptr;
    return text ? text : fallback;
}

Point3 PropertySet::point3Of(const PropertyEntry* entry, const Point3& fallback)
{
    const PropertySet* set = entry ? entry->getSet() : nullptr;
    if (!set || set->count_ != 3)
        return fallback;
    for (int i = 0; i < 3; ++i) {
        if (set->entries_[i].getType() != PropertyEntry::kFloat)
            return fallback;
    }
    return Point3(set->entries_[0].getFloat(), set->entries_[1].getFloat(), set->entries_[2].getFloat());
}

Color PropertySet::colorOf(const PropertyEntry* entry, const Color& fallback)
{
    if (!entry || entry->getType() != PropertyEntry::kColor)
        return fallback;
    const float* c = entry->getPoint();
    return Color(c[0], c[1], c[2], c[3]);
}

int32_t PropertySet::getIntProp(const char* name, int32_t fallback) const
{
    return intOf(find(name), fallback);
}

int32_t PropertySet::getIntPropByIndex(int index, int32_t fallback) const
{
    return intOf(getEntry(index), fallback);
}

float PropertySet::getFloatProp(const char* name, float fallback) const
{
    return floatOf(find(name), fallback);
}

float PropertySet::getFloatPropByIndex(int index, float fallback) const
{
    return floatOf(getEntry(index), fallback);
}

const char* PropertySet::getStringProp(const char* name, const char* fallback) const
{
    return stringOf(find(name), fallback);
}

const char* PropertySet::getStringPropByIndex(int index, const char* fallback) const
{
    return stringOf(getEntry(index), fallback);
}

Point3 PropertySet::getPoint3Prop(const char* name, const Point3& fallback) const
{
    return point3Of(find(name), fallback);
}

Point3 PropertySet::getPoint3PropByIndex(int index, const Point3& fallback) const
{
    return point3Of(getEntry(index), fallback);
}

Color PropertySet::getColorProp(const char* name, const Color& fallback) const
{
    return colorOf(find(name), fallback);
}

Color PropertySet::getColorPropByIndex(int index, const Color& fallback) const
{
    return colorOf(getEntry(index), fallback);
}

const PropertySet* PropertySet::getPropertySet(const char* name) const
{
    const PropertyEntry* entry = find(name);
    return entry ? entry->getSet() : nullptr;
}

const PropertySet* PropertySet::getPropertySetByIndex(int index) const
{
    const PropertyEntry* entry = getEntry(index);
    return entry ? entry->getSet() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Decoding the image

// One validating pass over the image. Offsets named `at` are measured from the book's
// first byte; the tables are measured from the region's.
struct PropertyBook::Decoder {
    struct Visit {
        PropertySet* set;
        bool open;  // still being decoded: an entry leading here leads back to an ancestor
    };

    PropertyBook& book;
    const uint8_t* data;  // the book's first byte
    uint64_t size;        // bytes from there to the region's end
    std::unordered_map<uint32_t, Visit> visits;
    // Entry slots that may still be decoded: a set lists its entries in 4 bytes each, so
    // a sound image never has more slots than a quarter of its bytes. This keeps sets
    // whose lists overlap from multiplying the work.
    uint64_t slotBudget;
    uint32_t stringCount = 0;
    uint64_t lastNul = 0;
    bool hasNul = false;

    explicit Decoder(PropertyBook& owner)
        : book(owner),
          data(owner.region_ + owner.bookOffset_),
          size(owner.regionSize_ - owner.bookOffset_),
          slotBudget(size / 4)
    {
    }

    bool holds(uint64_t at, uint64_t length) const { return at <= size && length <= size - at; }
    uint32_t u32(uint64_t at) const { return loadU32(data + at); }

    // A record position: inside the book, 4-byte aligned, its `length` bytes inside.
    bool record(int64_t at, uint64_t length) const
    {
        return at >= 0 && (at & 3) == 0 && holds(static_cast<uint64_t>(at), length);
    }

    // The string table's count and offset words lie inside the region.
    bool stringTableFits()
    {
        const uint64_t at = book.tables_.stringTable;
        if (at + 4 > book.regionSize_)
            return false;
        stringCount = loadU32(book.region_ + at);
        // A string is terminated inside the region when it starts at or before the last
        // NUL: one scan here, instead of one per string (strings may overlap).
        const uint8_t* region = book.region_;
        for (uint64_t i = book.regionSize_; i-- > 0;) {
            if (region[i] == 0) {
                lastNul = i;
                hasNul = true;
                break;
            }
        }
        return at + 4 + uint64_t(stringCount) * 4 <= book.regionSize_;
    }

    // String `index` of the string table, or null when the index or the string is bad.
    const char* string(uint32_t index) const
    {
        if (index >= stringCount)
            return nullptr;
        const uint64_t regionSize = book.regionSize_;
        const uint64_t table = book.tables_.stringTable;
        const uint64_t at = table + loadU32(book.region_ + table + 4 + uint64_t(index) * 4);
        if (at >= regionSize || !hasNul || at > lastNul)
            return nullptr;
        return reinterpret_cast<const char*>(book.region_ + at);
    }

    bool point(uint32_t index, float out[4]) const
    {
        if (index >= book.tables_.pointCount)
            return false;
        std::memcpy(out, book.region_ + book.tables_.pointTable + uint64_t(index) * 16, 16);
        return true;
    }

    // A matrix entry's four rows, when they all lie in the point table; otherwise the entry
    // has no matrix (a row outside the table is no reason to refuse the book).
    void readMatrix(uint32_t index, PropertyEntry& entry) const
    {
        if (uint64_t(index) + 4 > book.tables_.pointCount)
            return;
        std::array<float, 16>& rows = book.matrices_.emplace_back();
        std::memcpy(rows.data(), book.region_ + book.tables_.pointTable + uint64_t(index) * 16, sizeof rows);
        entry.matrix_ = rows.data();
    }

    bool pointTableFits() const
    {
        const PropertyBookTables& t = book.tables_;
        if (t.pointCount == 0)
            return true;
        return t.pointTable % 16 == 0 && uint64_t(t.pointTable) + uint64_t(t.pointCount) * 16 <= book.regionSize_;
    }

    // Reads the entry at `at` (a checked record position) into `entry`, all but a nested
    // set; `displacement` receives a nested set's displacement.
    bool readEntry(uint64_t at, PropertyEntry& entry, int32_t& displacement) const
    {
        const uint8_t* bytes = data + at;
        const uint8_t type = bytes[0];
        const uint8_t flags = bytes[1];
        const uint16_t tagLength = loadU16(bytes + 2);
        const uint32_t value = loadU32(bytes + 4);
        if (type > PropertyEntry::kSet || !(flags & PropertyEntry::kNotRelocated))
            return false;
        entry.type_ = type;
        entry.flags_ = flags & ~PropertyEntry::kNotRelocated;
        entry.tagLength_ = tagLength;
        if (flags & (PropertyEntry::kTagged | PropertyEntry::kNamed)) {
            const char* text = string(loadU32(bytes + 8));
            if (!text || strnlen(text, tagLength) < tagLength)
                return false;
            entry.name_ = text + ((flags & PropertyEntry::kTagged) ? tagLength : 0);
        }
        switch (type) {
        case PropertyEntry::kInt:
            entry.value_.integer = static_cast<int32_t>(value);
            return true;
        case PropertyEntry::kFloat:
            std::memcpy(&entry.value_.real, &value, sizeof value);
            return true;
        case PropertyEntry::kString:
            entry.value_.text = string(value);
            return entry.value_.text != nullptr;
        case PropertyEntry::kSet:
            entry.value_.set = nullptr;
            displacement = static_cast<int32_t>(value);
            return true;
        case PropertyEntry::kMatrix:
            readMatrix(value, entry);
            return point(value, entry.value_.point);
        default:
            return point(value, entry.value_.point);
        }
    }

    // A set being decoded: its next entry to read. The stack of these replaces recursion;
    // it holds each open set once, so its depth is bounded by the image.
    struct Frame {
        PropertySet* set;
        uint32_t at;
        int next;
    };
    std::vector<Frame> stack;

    // Gives a nested-set entry (at `at`) its set: one decoded already is shared, one that
    // is still open (an ancestor) is left out, and a new one is opened on the stack.
    bool resolve(uint64_t at, PropertyEntry& entry, int32_t displacement)
    {
        const int64_t target = int64_t(at) + displacement;
        if (!record(target, 12))
            return false;
        const auto found = visits.find(static_cast<uint32_t>(target));
        if (found != visits.end()) {
            if (!found->second.open)
                entry.value_.set = found->second.set;
            return true;
        }
        PropertySet* set = openSet(static_cast<uint32_t>(target), at, &entry);
        entry.value_.set = set;
        return set != nullptr;
    }

    // Checks the set at `at` and its naming entry, makes it and pushes it; its entries are
    // read by run's loop.
    PropertySet* openSet(uint32_t at, uint64_t referrerAt, PropertyEntry* referrer)
    {
        const uint8_t* bytes = data + at;
        const int32_t namingDisplacement = static_cast<int32_t>(loadU32(bytes));
        const uint16_t count = loadU16(bytes + 8);
        const uint16_t named = loadU16(bytes + 10);
        if (loadU32(bytes + 4) != 1 || named > count || !holds(at, 12 + uint64_t(count) * 4) || count > slotBudget)
            return nullptr;
        slotBudget -= count;

        // The naming entry must be a nested-set entry that leads back here.
        const int64_t namingAt = int64_t(at) + namingDisplacement;
        if (!record(namingAt, 12) || data[namingAt] != PropertyEntry::kSet
            || int64_t(namingAt) + static_cast<int32_t>(u32(uint64_t(namingAt) + 4)) != int64_t(at))
            return nullptr;

        PropertySet& set = book.sets_.emplace_back();
        set.index_ = static_cast<int>(book.sets_.size() - 1);
        set.count_ = count;
        set.named_ = named;
        set.entries_ = std::make_unique<PropertyEntry[]>(count);
        visits[at] = Visit{&set, true};

        if (referrer && referrerAt == uint64_t(namingAt)) {
            set.naming_ = referrer;
        } else {
            set.ownNaming_ = std::make_unique<PropertyEntry>();
            int32_t ignored;
            if (!readEntry(uint64_t(namingAt), *set.ownNaming_, ignored))
                return nullptr;
            set.ownNaming_->value_.set = &set;
            set.naming_ = set.ownNaming_.get();
        }
        stack.push_back(Frame{&set, at, 0});
        return &set;
    }

    // Reads the entries of the open sets, innermost first, until none is open.
    bool decodeOpenSets()
    {
        while (!stack.empty()) {
            Frame& frame = stack.back();
            PropertySet& set = *frame.set;
            if (frame.next == set.count_) {
                visits[frame.at].open = false;
                stack.pop_back();
                continue;
            }
            const int i = frame.next++;
            const int64_t entryAt = int64_t(frame.at) + static_cast<int32_t>(u32(frame.at + 12 + uint64_t(i) * 4));
            PropertyEntry& entry = set.entries_[i];
            int32_t displacement = 0;
            if (!record(entryAt, 12) || !readEntry(uint64_t(entryAt), entry, displacement))
                return false;
            if (i < set.named_ && !entry.name_)
                return false;
            // May push a set, after which `frame` no longer names this one.
            if (entry.type_ == PropertyEntry::kSet && !resolve(uint64_t(entryAt), entry, displacement))
                return false;
        }
        return true;
    }

    bool run()
    {
        if (!holds(0, kHeaderSize) || u32(32) != kVersion || !pointTableFits() || !stringTableFits())
            return false;
        const uint32_t setCount = u32(36);
        const uint32_t referenceCount = u32(44);
        const uint32_t referencesAt = u32(48);
        if (!holds(kHeaderSize, uint64_t(setCount) * 4) || (referenceCount && !record(referencesAt, uint64_t(referenceCount) * 12)))
            return false;

        book.referenceIds_.reserve(referenceCount);
        for (uint32_t i = 0; i < referenceCount; ++i)
            book.referenceIds_.push_back(u32(uint64_t(referencesAt) + uint64_t(i) * 12));

        book.setCount_ = setCount;
        book.top_ = std::make_unique<PropertyEntry[]>(setCount);
        for (uint32_t i = 0; i < setCount; ++i) {
            const uint32_t entryAt = u32(kHeaderSize + uint64_t(i) * 4);
            PropertyEntry& entry = book.top_[i];
            int32_t displacement = 0;
            if (!record(entryAt, 12) || !readEntry(entryAt, entry, displacement) || entry.type_ != PropertyEntry::kSet
                || !resolve(entryAt, entry, displacement) || !decodeOpenSets())
                return false;
        }
        return true;
    }
};

// ---------------------------------------------------------------------------------------
// The book

RTPropertyBook gRTPropertyBook;

PropertyBook::PropertyBook(const uint8_t* region, uint32_t regionSize, uint32_t bookOffset,
                           const PropertyBookTables& tables)
    : region_(region), regionSize_(regionSize), bookOffset_(bookOffset), tables_(tables)
{
}

PropertyBook::~PropertyBook() = default;

ResourceType* PropertyBook::getType() const
{
    return &gRTPropertyBook;
}

PropertyBook* PropertyBook::constructInPlace(const uint8_t* region, uint32_t regionSize, uint32_t bookOffset,
                                             const PropertyBookTables& tables)
{
    if (!region || bookOffset > regionSize)
        return nullptr;
    std::unique_ptr<PropertyBook> book(new PropertyBook(region, regionSize, bookOffset, tables));
    return book->fixup() ? book.release() : nullptr;
}

PropertyBook* PropertyBook::constructInPlace(ResourceImage image)
{
    PropertyBookTables tables;
    if (!locateTables(image.data(), image.size(), tables))
        return nullptr;
    std::unique_ptr<PropertyBook> book(new PropertyBook(image.data(), image.size(), 0, tables));
    // The image's bytes stay where they are when the image object moves.
    book->image_ = std::move(image);
    return book->fixup() ? book.release() : nullptr;
}

bool PropertyBook::locateTables(const uint8_t* image, uint32_t size, PropertyBookTables& tables)
{
    if (!image || size < 44)
        return false;
    const uint64_t area = loadU32(image + 40);
    if (area + 4 > size)
        return false;
    const uint32_t pointCount = loadU32(image + area);
    const uint64_t pointTable = pointCount ? (area + 19) & ~uint64_t(15) : area + 4;
    const uint64_t stringTable = pointTable + uint64_t(pointCount) * 16;
    if (stringTable + 4 > size)
        return false;
    tables.pointCount = pointCount;
    tables.pointTable = static_cast<uint32_t>(pointTable);
    tables.stringTable = static_cast<uint32_t>(stringTable);
    return true;
}

bool PropertyBook::fixup()
{
    if (fixedUp_)
        return true;
    fixedUp_ = true;
    if (!decode())
        return false;
    // Fetching other resources pumps the resource manager, which deletes unreferenced
    // run-time resources as they age: this book must not be one of them while it is made.
    ResourceRef self(this);
    fetchReferences();
    linkTemplates();
    self.release();
    return true;
}

bool PropertyBook::decode()
{
    Decoder decoder(*this);
    if (decoder.run())
        return true;
    setCount_ = 0;
    top_.reset();
    sets_.clear();
    matrices_.clear();
    referenceIds_.clear();
    return false;
}

void PropertyBook::fetchReferences()
{
    references_ = std::make_unique<ResourceRef[]>(referenceIds_.size());
    for (size_t i = 0; i < referenceIds_.size(); ++i) {
        const ResourceId id = referenceIds_[i];
        if (id != 0 && id != 0xFFFFFFFF)
            gResourceManager.getResource(id, references_[i]);
    }
}

const ResourceRef* PropertyBook::getReference(int index) const
{
    return index >= 0 && size_t(index) < referenceIds_.size() ? &references_[index] : nullptr;
}

ResourceId PropertyBook::getReferenceId(int index) const
{
    return index >= 0 && size_t(index) < referenceIds_.size() ? referenceIds_[index] : 0;
}

const PropertyBook* asPropertyBook(const ResourceRef& ref)
{
    ResourceBase* resource = ref.get();
    return resource && resource->getType() == &gRTPropertyBook ? static_cast<const PropertyBook*>(resource) : nullptr;
}

ResourceBase* RTPropertyBook::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                             const BundleDependency*, int)
{
    if (partCount < 1 || !parts[0])
        return nullptr;
    return PropertyBook::constructInPlace(ResourceImage::take(parts[0], records[0]));
}

const PropertySet* PropertyBook::getSet(int index) const
{
    return index >= 0 && uint32_t(index) < setCount_ ? top_[index].getSet() : nullptr;
}

const PropertyEntry* PropertyBook::findTopEntry(const char* name, size_t length) const
{
    int low = 0;
    int high = static_cast<int>(setCount_) - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const char* entryName = top_[middle].name_;
        const int order = comparePiece(entryName ? entryName : "", name, length);
        if (order == 0)
            return &top_[middle];
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}

const PropertySet* PropertyBook::findSet(const char* name) const
{
    const PropertyEntry* entry = name ? findTopEntry(name, std::strlen(name)) : nullptr;
    return entry ? entry->getSet() : nullptr;
}

const PropertyEntry* PropertyBook::findProperty(const char* path) const
{
    if (!path)
        return nullptr;
    if (path[0] == '.') {
        for (uint32_t i = 0; i < setCount_; ++i) {
            const PropertySet* set = top_[i].getSet();
            if (const PropertyEntry* entry = set ? set->find(path) : nullptr)
                return entry;
        }
        return nullptr;
    }
    if (const char* dot = std::strchr(path, '.')) {
        const size_t length = std::min(size_t(dot - path), size_t(kMaxPathLength));
        const PropertyEntry* entry = findTopEntry(path, length);
        const PropertySet* set = entry ? entry->getSet() : nullptr;
        return set ? set->find(dot) : nullptr;
    }
    return findTopEntry(path, std::strlen(path));
}

bool PropertyBook::findPath(const PropertySet* from, const PropertySet* target,
                            std::vector<const PropertySet*>& chain, std::vector<bool>& visited) const
{
    // Depth first with an explicit stack, since nesting is as deep as the image makes it:
    // `chain` holds the sets from `from` down to the one being searched, `next` the entry
    // each goes on with. Sets may be shared, so each is searched once.
    if (!from || visited[from->index_])
        return false;
    std::vector<int> next;
    visited[from->index_] = true;
    chain.push_back(from);
    next.push_back(0);
    while (!chain.empty()) {
        const PropertySet* set = chain.back();
        if (set == target)
            return true;
        if (next.back() == set->count_) {
            chain.pop_back();
            next.pop_back();
            continue;
        }
        const PropertySet* child = set->entries_[next.back()++].getSet();
        if (child && !visited[child->index_]) {
            visited[child->index_] = true;
            chain.push_back(child);
            next.push_back(0);
        }
    }
    return false;
}

void PropertyBook::getSetPath(const PropertySet* set, String& out) const
{
    out.clear();
    if (!set)
        return;
    std::vector<const PropertySet*> chain;
    std::vector<bool> visited(sets_.size());
    for (uint32_t i = 0; i < setCount_; ++i) {
        if (!findPath(top_[i].getSet(), set, chain, visited))
            continue;
        // Outward in, as paths are looked up: the top-level set's name first.
        for (size_t k = 0; k < chain.size(); ++k) {
            if (k > 0)
                out.append(".");
            if (const char* name = chain[k]->getName())
                out.append(name);
        }
        return;
    }
}

// ---------------------------------------------------------------------------------------
// Templates

void PropertyBook::linkTemplates()
{
    // Depth first, in entry order, each set once (sets may be shared); an explicit stack
    // of the sets still to visit, the next one on top.
    std::vector<bool> visited(sets_.size());
    std::vector<const PropertySet*> pending;
    for (uint32_t i = setCount_; i-- > 0;)
        pending.push_back(top_[i].getSet());
    while (!pending.empty()) {
        const PropertySet* set = pending.back();
        pending.pop_back();
        if (!set || visited[set->index_])
            continue;
        visited[set->index_] = true;
        PropertySet& own = sets_[set->index_];
        linkTemplate(own);
        for (int i = own.count_; i-- > 0;)
            pending.push_back(own.entries_[i].getSet());
    }
}

// The set a template text names: "path" in this book, or "path:decimalId" in the book of
// that id, which is then kept referenced.
const PropertySet* PropertyBook::findTemplate(const char* text)
{
    const char* colon = std::strchr(text, ':');
    if (!colon) {
        const PropertyEntry* found = findProperty(text);
        return found ? found->getSet() : nullptr;
    }
    const size_t length = size_t(colon - text);
    uint64_t id = 0;
    const char* digit = colon + 1;
    for (; *digit >= '0' && *digit <= '9' && id <= 0xFFFFFFFF; ++digit)
        id = id * 10 + uint64_t(*digit - '0');
    if (length > size_t(kMaxPathLength) || digit == colon + 1 || *digit || id > 0xFFFFFFFF)
        return nullptr;
    char path[kMaxPathLength + 1];
    std::memcpy(path, text, length);
    path[length] = 0;

    ResourceRef other;
    if (!gResourceManager.getResource(static_cast<ResourceId>(id), other))
        return nullptr;
    const PropertyBook* book = asPropertyBook(other);
    const PropertyEntry* found = book ? book->findProperty(path) : nullptr;
    const PropertySet* set = found ? found->getSet() : nullptr;
    if (set && std::none_of(templateBooks_.begin(), templateBooks_.end(),
                            [&](const ResourceRef& held) { return held.get() == book; }))
        templateBooks_.emplace_back().set(other.get());
    return set;
}

void PropertyBook::linkTemplate(PropertySet& set)
{
    if (set.parent_)
        return;
    const char* text = PropertySet::stringOf(set.findInherited(kTemplateName), nullptr);
    if (!text || !*text)
        return;
    const PropertySet* parent = findTemplate(text);
    // A parent whose chain comes back to this set would only make lookups run to the
    // depth bound; lookups never look further than the bound, so neither does this.
    const PropertySet* p = parent;
    for (int depth = 0; p && depth <= kMaxTemplateDepth; ++depth, p = p->parent_) {
        if (p == &set)
            return;
    }
    set.parent_ = parent;
}
