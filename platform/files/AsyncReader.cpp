// The asynchronous reader: one worker thread, one read at a time.
//
// The worker holds the file and the destination only while a read is active. Every
// chunk is read with the lock released; the cancel flag is looked at between chunks, and
// cancel waits until the worker has left the read, so no byte lands after cancel returns.
//
// Streaming issues small reads back to back while the main thread polls, between frames
// or in a blocking loop, so the hand-over is a good part of what a read costs: waking the
// worker takes longer than copying a chunk that is already in memory. So start copies
// what the page cache holds at once (a read that would wait for the disk is left to the
// worker, from where the copy stopped), poll looks at an atomic flag without the lock while
// a read is active (a polling loop never contends with the worker for it), and the file
// stays open for the next read of the same path: a stat of the path, which tells whether it
// still names that file, costs less than an open and a close.
#include "platform/files/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {

struct AsyncReader::Shared {
    std::mutex mutex;
    std::condition_variable wake;     // the worker waits for a read or for the end
    std::condition_variable finished; // cancel waits for the worker to let go
    std::thread worker;

    // Written under the mutex; poll reads it without.
    std::atomic<bool> active{false};  // a read is with the worker
    // Guarded by the mutex.
    bool cancelling = false;
    bool quitting = false;
    State result = State::Idle;
    int fd = -1;
    uint64_t offset = 0;
    uint8_t* destination = nullptr;
    uint32_t count = 0;
    uint32_t got = 0;
    uint32_t error = 0;
    // The file of the last read, kept for the next read of the same path. Opened and closed
    // only by the calling thread while no read is with the worker.
    int keptFd = -1;
    std::string keptPath;
    dev_t keptDevice = 0;
    ino_t keptInode = 0;

    void run();
    int openKept(const std::string& hostPath);
    void closeKept();
};

void AsyncReader::Shared::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return quitting || active; });
        if (!active)
            return;

        bool failed = false;
        while (!cancelling && got < count) {
            const uint32_t chunk = std::min(count - got, ChunkBytes);
            uint8_t* into = destination + got;
            const off_t at = off_t(offset + got);
            const int file = fd;
            lock.unlock();
            ssize_t n;
            do {
                n = ::pread(file, into, chunk, at);
            } while (n < 0 && errno == EINTR);
            const int readError = errno;
            lock.lock();
            if (cancelling)
                break;
            if (n <= 0) {
                // A file that ends before the count is a failed read, not a retry.
                error = n == 0 ? win32::HandleEof : win32ErrorFromErrno(readError);
                failed = true;
                break;
            }
            got += uint32_t(n);
        }

        fd = -1;
        destination = nullptr;
        result = cancelling ? State::Idle : (failed ? State::Failed : State::Done);
        cancelling = false;
        active.store(false, std::memory_order_release);
        finished.notify_all();
    }
}

// The descriptor for a read of hostPath: the kept one while the path still names the same
// file (a file removed, renamed or replaced since is noticed here, as an open would notice
// it), else a new one, kept from then on. -1 with errno set when the file cannot be opened.
int AsyncReader::Shared::openKept(const std::string& hostPath)
{
    struct stat byName;
    if (keptFd >= 0 && keptPath == hostPath && ::stat(hostPath.c_str(), &byName) == 0 &&
        byName.st_dev == keptDevice && byName.st_ino == keptInode)
        return keptFd;
    closeKept();
    const int opened = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0)
        return -1;
    struct stat byFile;
    if (::fstat(opened, &byFile) != 0) {
        const int statError = errno;
        ::close(opened);
        errno = statError;
        return -1;
    }
    keptFd = opened;
    keptPath = hostPath;
    keptDevice = byFile.st_dev;
    keptInode = byFile.st_ino;
    return keptFd;
}

void AsyncReader::Shared::closeKept()
{
    if (keptFd >= 0)
        ::close(keptFd);
    keptFd = -1;
    keptPath.clear();
}

namespace {

// Copies what the page cache holds of the count bytes at offset, without waiting for the
// disk; the bytes copied (fewer when a part is not in memory, the file ends or the file
// system cannot tell).
uint32_t readCached(int fd, uint8_t* into, uint64_t offset, uint32_t count)
{
    uint32_t got = 0;
    while (got < count) {
        iovec part{into + got, count - got};
        const ssize_t n = ::preadv2(fd, &part, 1, off_t(offset + got), RWF_NOWAIT);
        if (n <= 0)
            break;
        got += uint32_t(n);
    }
    return got;
}

} // namespace

AsyncReader::AsyncReader() : shared_(std::make_unique<Shared>()) {}

AsyncReader::~AsyncReader()
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->quitting = true;
        shared_->cancelling = shared_->active;
    }
    shared_->wake.notify_all();
    if (shared_->worker.joinable())
        shared_->worker.join();
    shared_->closeKept();
}

bool AsyncReader::start(const std::string& hostPath, uint64_t offset, void* destination, uint32_t count)
{
    Shared& s = *shared_;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.active || s.result != State::Idle) {
        setLastError(win32::SharingViolation);
        return false;
    }
    if (offset > uint64_t(INT64_MAX) - count) {
        setLastError(win32::InvalidParameter);
        return false;
    }
    const int fd = s.openKept(hostPath);
    if (fd < 0) {
        setLastError(win32ErrorFromErrno(errno));
        return false;
    }
    // A small read in memory is done here, without the worker.
    auto* const into = static_cast<uint8_t*>(destination);
    const uint32_t cached = count <= CopyAtStartBytes ? readCached(fd, into, offset, count) : 0;
    if (cached == count) {
        s.got = count;
        s.error = 0;
        s.result = State::Done;
        return true;
    }
    // The advice belongs to this descriptor alone: only a read left to the worker, which may
    // wait for the disk, gains from it.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (!s.worker.joinable()) {
        try {
            s.worker = std::thread([&s] { s.run(); });
        } catch (const std::system_error&) {
            s.closeKept();
            setLastError(win32::NotEnoughMemory);
            return false;
        }
    }
    s.fd = fd;
    s.offset = offset;
    s.destination = into;
    s.count = count;
    s.got = cached;
    s.error = 0;
    s.active.store(true, std::memory_order_release);
    lock.unlock();
    s.wake.notify_one();
    return true;
}

AsyncReader::State AsyncReader::poll()
{
    // The worker clears the flag last, once every byte and the result are in place.
    if (shared_->active.load(std::memory_order_acquire))
        return State::Reading;
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->active)
        return State::Reading;
    return std::exchange(shared_->result, State::Idle);
}

bool AsyncReader::isBusy() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->active || shared_->result != State::Idle;
}

bool AsyncReader::cancel()
{
    Shared& s = *shared_;
    std::unique_lock<std::mutex> lock(s.mutex);
    // A cancel lets go of the file too.
    if (!s.active) {
        s.closeKept();
        return std::exchange(s.result, State::Idle) != State::Idle;
    }
    s.cancelling = true;
    s.finished.wait(lock, [&s] { return !s.active; });
    s.closeKept();
    s.result = State::Idle;
    return true;
}

uint32_t AsyncReader::bytesRead() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->got;
}

uint32_t AsyncReader::error() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->error;
}

} // namespace platform
