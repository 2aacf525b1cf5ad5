/*
 * Serves named in-memory resources from a hash table with chained buckets. open, openFromInfo and
 * getInfo all look names up through find; open counts a use that close takes back, and
 * checksumOpenFiles covers only entries in use.
 */
#include "Framework/PC/Win32ResourceVolume.h"

#include "Framework/PC/Win32FileSystemVolume.h"

#include <cstring>

Win32ResourceVolume::~Win32ResourceVolume()
{
    for (ResourceFileEntry*& bucket : entries_) {
        while (ResourceFileEntry* entry = bucket) {
            // The bucket moves on before the delete, since next lies in the entry being freed.
            bucket = entry->next;
            delete entry;
        }
    }
}

ResourceFileEntry* Win32ResourceVolume::find(const char* name)
{
    if (!name)
        return nullptr;
    const uint32_t hash = fileNameHash(name);
    for (ResourceFileEntry* entry = entries_[hash % kFileTableBuckets]; entry; entry = entry->next) {
        // The hash comparison spares most text comparisons. Names differing only in case match
        // only if fileNameHash gives them equal hashes.
        if (entry->hash == hash && compareNoCase(entry->name.c_str(), name) == 0)
            return entry;
    }
    // The executable carries no data resources here, so nothing is added.
    return nullptr;
}

bool Win32ResourceVolume::open(const char* name, OpenFile& file)
{
    ResourceFileEntry* entry = find(name);
    if (!entry)
        return false;
    ++entry->useCount;
    file.size = entry->size;
    file.data = entry->data;
    file.handle = entry;
    file.volume = this;
    return true;
}

bool Win32ResourceVolume::openFromInfo(const FileInfo& info, OpenFile& file)
{
    // The name must end within its array before it is used as a string.
    if (info.owner != this || !std::memchr(info.name, '\0', sizeof info.name))
        return false;
    return open(info.name, file);
}

void Win32ResourceVolume::close(OpenFile& file)
{
    if (auto* entry = static_cast<ResourceFileEntry*>(file.handle))
        --entry->useCount;
}

bool Win32ResourceVolume::getInfo(const char* name, FileInfo& info)
{
    ResourceFileEntry* entry = find(name);
    if (!entry)
        return false;
    info = FileInfo{};
    copyString(info.name, sizeof info.name, name);
    info.owner = this;
    info.size = entry->size;
    info.handle = entry;
    return true;
}

uint32_t Win32ResourceVolume::checksumOpenFiles()
{
    uint32_t sum = 0;
    for (const ResourceFileEntry* bucket : entries_) {
        for (const ResourceFileEntry* entry = bucket; entry; entry = entry->next) {
            if (entry->useCount <= 0)
                continue;
            // Sums whole 4-byte words: with size 10, offsets 0 and 4 are read and the last 2 bytes
            // are left out.
            for (uint32_t i = 0; i + 4 <= entry->size; i += 4) {
                uint32_t word;
                std::memcpy(&word, entry->data + i, 4);
                sum += word;
            }
        }
    }
    return sum;
}
