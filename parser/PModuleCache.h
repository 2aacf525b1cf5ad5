// The module cache: the one place script contexts get module file images from.
//
// It stands in front of the file manager's checked entry for names that come from data
// (FileManager::openDataFile). Entries remember a module's name (compared without regard
// to case), its image size once known and, when the image fits the byte budget, a copy of
// the image. The program's cache has a budget of -1 and compares sizes with it signed, so
// it keeps no image: every open reads the file into the cache's one open-file slot, and
// the image must be released before the next open.
//
// Main thread only.
#pragma once

#include "Framework/FileManager.h"
#include "Framework/String.h"

#include <cstdint>
#include <memory>
#include <vector>

class PModuleCache {
public:
    // The program's budget: no image is kept.
    static constexpr int64_t kNoBudget = -1;
    // Entries are added in blocks of this many.
    static constexpr int kEntryGrowth = 32;
    // The header word that states the image size (byte 112 of the 116-byte header).
    static constexpr uint32_t kImageSizeOffset = 112;

    explicit PModuleCache(int64_t budget = kNoBudget) : budget_(budget) {}
    PModuleCache(const PModuleCache&) = delete;
    PModuleCache& operator=(const PModuleCache&) = delete;

    // The image of the file `name` and its size in *size; null when the file cannot be
    // opened (or, for an entry whose size is not known yet, is no module). A kept image is
    // stamped and given; otherwise the file is read into the open-file slot, or taken into
    // the cache when its entry's size fits the budget. Hand the image back with release.
    const uint8_t* open(const char* name, uint32_t* size);
    // Closes the open-file slot when `image` is its data; kept images stay.
    void release(const uint8_t* image);
    // Makes sure the module has an entry and, when its size fits the budget, tries to keep
    // its image; the open-file slot is released afterwards. True when the image is kept
    // (never, with the program's budget).
    bool preload(const char* name);

private:
    struct Entry {
        String name;
        std::unique_ptr<uint8_t[]> image;  // null when not kept
        int64_t size = -1;                 // -1 until known
        uint32_t stamp = 0;
    };

    Entry* find(const char* name);
    Entry& add(const char* name);
    void stamp(Entry& entry) { entry.stamp = ++useCounter_; }
    // Reads the entry's file into the slot and keeps a copy when its size fits the budget;
    // the image (the copy, or the slot's data) or null.
    const uint8_t* cacheEntry(Entry& entry, uint32_t* size);
    // Frees the least recently stamped kept images until the bytes in use fit the budget.
    void evict();
    const uint8_t* fromSlot(uint32_t* size) const;

    std::vector<Entry> entries_;
    int64_t budget_;
    int64_t bytesInUse_ = 0;
    uint32_t useCounter_ = 0;
    OpenFile slot_;
};

// The program's module cache (budget kNoBudget).
extern PModuleCache gPModuleCache;
