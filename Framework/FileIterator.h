// Walking a folder tree: a FileIterator lists the files that match a pattern, folder by
// folder, and hands them to a FileProcessor.
#pragma once

#include "Framework/VirtualBase.h"

// Receives the walk. Folders are given in the engine's form, ending in "\".
class FileProcessor : public VirtualBase {
public:
    // A file's bare name and its folder; false stops the whole walk.
    virtual bool onFile(const char* name, const char* folder) = 0;
    // Asked before a folder is listed; false skips it (and what lies below it).
    virtual bool onFolder(const char* folder) = 0;
};

class FileIterator {
public:
    virtual ~FileIterator() = default;
    // Sets up a walk of the files matching `pattern` (which may name a folder part) below
    // `baseFolder`, into subfolders when `recurse` is set. False when the names do not fit.
    virtual bool begin(const char* pattern, const char* baseFolder, bool recurse) = 0;
    // Runs the walk; false when the processor stopped it.
    virtual bool run(FileProcessor& processor) = 0;
};
