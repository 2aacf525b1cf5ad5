// The volume of files stored as data resources of the executable. This program carries
// none, so it never knows a name and every request falls through to the disk volume; it
// stays first in the volume list as the file manager builds it.
#pragma once

#include "Framework/FileManager.h"
#include "Framework/String.h"

#include <cstdint>

struct ResourceFileEntry {
    uint32_t hash = 0;
    String name; // as asked
    int32_t useCount = 0;
    const uint8_t* data = nullptr; // stays valid for the process's life
    uint32_t size = 0;
    void* resource = nullptr;
    ResourceFileEntry* next = nullptr;
};

class Win32ResourceVolume : public FVolume {
public:
    Win32ResourceVolume() = default;
    ~Win32ResourceVolume() override;

    void close(OpenFile& file) override;
    bool openFromInfo(const FileInfo& info, OpenFile& file) override;
    bool open(const char* name, OpenFile& file) override;
    bool getInfo(const char* name, FileInfo& info) override;
    uint32_t checksumOpenFiles() override;

private:
    // The table entry of a name, made on the first request for a resource the executable has.
    ResourceFileEntry* find(const char* name);

    ResourceFileEntry* entries_[97] = {};
};
