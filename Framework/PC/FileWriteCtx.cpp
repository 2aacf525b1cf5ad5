/*
 * Passes buffered bytes to a host file, with failed_ carrying a failure forward to close. Once a
 * write or seek fails the file is closed, and flush keeps returning false until close reports the
 * failure and clears it. The result of close therefore tells whether the whole save succeeded.
 */
#include "Framework/PC/FileWriteCtx.h"

FileWriteCtx::~FileWriteCtx()
{
    if (file_.isOpen())
        close();
}

void FileWriteCtx::fail()
{
    failed_ = 1;
    file_.close();
    if (!temporary_.empty()) {
        platform::removeFile(temporary_);
        temporary_.clear();
    }
}

bool FileWriteCtx::flush()
{
    const uint32_t n = buffered_;
    // Emptied before the write, so bytes of a failed write are dropped and not tried again by a
    // later flush.
    buffered_ = 0;
    if (n == 0)
        return !failed_;
    if (!file_.isOpen() || !file_.write(buffer_, n)) {
        fail();
        return false;
    }
    return true;
}

bool FileWriteCtx::open(const char* path, bool keepExisting)
{
    if (file_.isOpen())
        close();
    buffered_ = 0;
    temporary_.clear();
    if (!path || !platform::toHostPath(path, target_, platform::PathMode::Create)) {
        failed_ = 1;
        return false;
    }
    const bool opened = keepExisting ? file_.open(target_, platform::OpenMode::CreateKeep)
                                     : file_.createTemporaryBeside(target_, temporary_);
    if (!opened) {
        failed_ = 1;
        return false;
    }
    return true;
}

bool FileWriteCtx::close()
{
    flush();
    if (file_.isOpen()) {
        // A replacement counts only once its bytes are on the disk.
        if (!temporary_.empty() && !failed_ && !file_.sync())
            fail();
        if (file_.isOpen() && !file_.close())
            fail();
        // The rename waits until the handle is closed and needs failed_ still clear, so a failed
        // sync or close never replaces the target.
        if (!temporary_.empty() && !failed_ && !platform::replaceFile(temporary_, target_))
            fail();
    }
    if (failed_ && !temporary_.empty())
        platform::removeFile(temporary_);
    temporary_.clear();
    const bool succeeded = !failed_;
    failed_ = 0;
    return succeeded;
}

bool FileWriteCtx::sync() { return flush(); }

// A failed writer still counts as open until close has reported the failure.
bool FileWriteCtx::isOpen() { return file_.isOpen() || failed_; }

bool FileWriteCtx::tell(uint32_t& position)
{
    uint64_t at = 0;
    if (!file_.isOpen() || !file_.tell(at))
        return false;
    // With 16384 bytes written and 100 still buffered, the position is 16484.
    position = uint32_t(at + buffered_);
    return true;
}

bool FileWriteCtx::seek(uint32_t position)
{
    if (!flush() || !file_.seek(position)) {
        fail();
        return false;
    }
    return true;
}

bool FileWriteCtx::getSize(uint32_t& size)
{
    uint64_t length = 0;
    if (!flush() || !file_.getSize(length))
        return false;
    size = uint32_t(length);
    return true;
}
