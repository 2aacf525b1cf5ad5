// The buffered writer interface. Bytes collect in the writer's buffer and go out each
// time it fills; a failure sets the failed flag, after which writes do nothing until
// close reports the failure (once) and clears it.
#pragma once

#include <cstdint>

class WriteCtx {
public:
    // Writes the buffered bytes; the buffer is emptied either way. A failed or short write
    // closes the file and sets the failed flag.
    virtual bool flush() = 0;
    virtual ~WriteCtx() = default;
    // Opens `path` for writing from offset 0, emptying the file unless `keepExisting`
    // (then an existing file is kept, or a missing one created). False, with the failed
    // flag set, when the file cannot be created.
    virtual bool open(const char* path, bool keepExisting) = 0;
    // Flushes and closes. True when nothing failed since the open; clears the failed flag.
    virtual bool close() = 0;
    virtual bool sync() = 0;
    // A file is open, or a failure waits to be reported by close.
    virtual bool isOpen() = 0;
    // The file position plus the buffered bytes.
    virtual bool tell(uint32_t& position) = 0;
    // Flushes, then moves to an absolute position (a failure closes the file).
    virtual bool seek(uint32_t position) = 0;
    // Flushes, then the file's size.
    virtual bool getSize(uint32_t& size) = 0;

    // Copies into the buffer, flushing each time it becomes full (a write that exactly
    // fills it flushes at once). Does nothing once the failed flag is set.
    void write(const void* bytes, uint32_t count);

    bool hasFailed() const { return failed_ != 0; }

protected:
    WriteCtx(uint8_t* buffer, uint32_t capacity) : buffer_(buffer), capacity_(capacity) {}

    uint8_t failed_ = 0;
    uint32_t buffered_ = 0;
    uint8_t* buffer_;
    uint32_t capacity_;
};
