// The file writer: a WriteCtx over a host file with a 16 KB buffer.
//
// An open that empties the file writes a temporary file beside it instead; close syncs it
// to disk and renames it over the target only when every write and the close succeeded, so
// an interrupted or failed save leaves the old file as it was (the temporary file is removed
// on failure). A keep-existing open writes in place.
#pragma once

#include "Framework/WriteCtx.h"
#include "platform/files/Files.h"

#include <string>

class FileWriteCtx : public WriteCtx {
public:
    static constexpr uint32_t kBufferSize = 0x4000;

    FileWriteCtx() : WriteCtx(storage_, kBufferSize) {}
    // Flushes and closes an open file, as close does.
    ~FileWriteCtx() override;

    bool flush() override;
    // The path is an engine name (absolute, or relative to the working folder); its folder
    // must exist. A writer that is open is closed first.
    bool open(const char* path, bool keepExisting) override;
    bool close() override;
    bool sync() override;
    bool isOpen() override;
    bool tell(uint32_t& position) override;
    bool seek(uint32_t position) override;
    bool getSize(uint32_t& size) override;

private:
    // Records a failure: closes the file and drops a temporary one.
    void fail();

    platform::FileHandle file_;
    std::string target_;    // host path of the file being written
    std::string temporary_; // host path of the temporary file, empty when writing in place
    uint8_t storage_[kBufferSize];
};
