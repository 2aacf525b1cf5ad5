/*
 * Serves module images either from a copy kept in an entry or from the single open-file slot.
 * Entries come only from preload; a name without one is read straight into the slot. A size
 * becomes known and is added to the bytes in use in cacheEntry, and evict takes it off again. A
 * kept copy's pointer dies when a later preload or open evicts it.
 */
#include "parser/PModuleCache.h"

#include "parser/PModuleReader.h"

#include <cstring>

PModuleCache gPModuleCache;

PModuleCache::Entry* PModuleCache::find(const char* name)
{
    for (Entry& entry : entries_)
        if (compareNoCase(entry.name.c_str(), name) == 0)
            return &entry;
    return nullptr;
}

// The reference lasts only until a later add makes the vector move its entries.
PModuleCache::Entry& PModuleCache::add(const char* name)
{
    if (entries_.size() == entries_.capacity())
        entries_.reserve(entries_.size() + kEntryGrowth);
    entries_.push_back(Entry{String(name), nullptr, -1, 0});
    return entries_.back();
}

const uint8_t* PModuleCache::fromSlot(uint32_t* size) const
{
    if (size)
        *size = slot_.size;
    return slot_.data;
}

const uint8_t* PModuleCache::open(const char* name, uint32_t* size)
{
    if (!name)
        return nullptr;
    Entry* entry = find(name);
    if (entry && entry->image) {
        stamp(*entry);
        if (size)
            *size = static_cast<uint32_t>(entry->size);
        return entry->image.get();
    }
    // A known size that does not fit beside the kept images is read from the slot; nothing is
    // evicted for it. With budget -1, an unknown size gives -1 + 0 > -1, which is false, so that
    // open goes to cacheEntry and learns the size.
    if (!entry || entry->size + bytesInUse_ > budget_)
        return gFileManager.openDataFile(name, slot_) ? fromSlot(size) : nullptr;
    stamp(*entry);
    return cacheEntry(*entry, size);
}

const uint8_t* PModuleCache::cacheEntry(Entry& entry, uint32_t* size)
{
    if (!gFileManager.openDataFile(entry.name.c_str(), slot_))
        return nullptr;
    if (entry.size < 0) {
        uint32_t stated = 0;
        if (slot_.size >= PModuleReader::kHeaderSize)
            std::memcpy(&stated, slot_.data + kImageSizeOffset, sizeof stated);
        // An image too short to hold its header, or stating so, is no module.
        if (stated < PModuleReader::kHeaderSize || !PModuleReader::hasTag(slot_.data, slot_.size)) {
            slot_.close();
            return nullptr;
        }
        entry.size = stated;
    }
    // A stated size beyond the file is never copied: such an image is read from the slot,
    // where the linker sees the file's own size.
    if (entry.size > budget_ || entry.size > int64_t(slot_.size))
        return fromSlot(size);
    // Counted before evicting, so that older copies make room; this entry has no image yet and
    // cannot be picked.
    bytesInUse_ += entry.size;
    evict();
    entry.image.reset(new uint8_t[static_cast<size_t>(entry.size)]);
    std::memcpy(entry.image.get(), slot_.data, static_cast<size_t>(entry.size));
    slot_.close();
    if (size)
        *size = static_cast<uint32_t>(entry.size);
    return entry.image.get();
}

void PModuleCache::evict()
{
    while (bytesInUse_ > budget_) {
        Entry* oldest = nullptr;
        // The signed difference keeps the order when the counter wraps: stamp 0xFFFFFFFE against 2
        // gives -4, hence older.
        for (Entry& entry : entries_)
            if (entry.image && (!oldest || int32_t(entry.stamp - oldest->stamp) < 0))
                oldest = &entry;
        if (!oldest)
            return;
        bytesInUse_ -= oldest->size;
        oldest->image.reset();
    }
}

void PModuleCache::release(const uint8_t* image)
{
    if (image && image == slot_.data)
        slot_.close();
}

bool PModuleCache::preload(const char* name)
{
    if (!name)
        return false;
    Entry* entry = find(name);
    if (entry && entry->image)
        return true;
    if (!entry)
        entry = &add(name);
    // An unknown size (-1) passes even the budget of -1, so the first preload still learns the
    // size.
    if (entry->size <= budget_) {
        stamp(*entry);
        cacheEntry(*entry, nullptr);
    }
    slot_.close();
    return entry->image != nullptr;
}
