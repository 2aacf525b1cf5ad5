// TEMPORARY: the subset of the file manager that bundles need, until the file-system
// work lands on main (its header replaces this one at the merge).
#pragma once

#include <cstdint>

class FVolume;

struct FileInfo {
    uint8_t flags = 0;
    char name[259] = {};
    FVolume* owner = nullptr;
    char sourcePath[256] = {};
    uint32_t size = 0;
    uint32_t reserved = 0;
    int64_t modificationTime = 0;
    void* handle = nullptr;
};

class FMReadNotifier {
public:
    virtual bool onRead() = 0;

protected:
    ~FMReadNotifier() = default;
};

class FileManager {
public:
    bool getInfo(const char* name, FileInfo& info);
    FMReadNotifier* notifier = nullptr;
};

extern FileManager gFileManager;
