// Error codes, file status, folder listing, file handles and memory mappings over POSIX.
#include "platform/files/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <utility>

namespace platform {

namespace {

// One code per thread, so a failure on one thread does not hide another's. Success does not reset
// it: it tells something only after a function here has returned false.
thread_local uint32_t tLastError = 0;

bool failWithErrno()
{
    // Must run straight after the failed call, since a later library call may change errno. The
    // constant false lets callers return the failure in one statement.
    tLastError = win32ErrorFromErrno(errno);
    return false;
}

bool fail(uint32_t code)
{
    tLastError = code;
    return false;
}

void fillStatus(const struct stat& st, FileStatus& status)
{
    status.size = uint64_t(st.st_size);
    // Whole seconds only; two changes within the same second look alike.
    status.modificationTime = int64_t(st.st_mtim.tv_sec);
    status.isFolder = S_ISDIR(st.st_mode);
}

std::string parentFolder(const std::string& hostPath)
{
    // "save.dat" gives ".", "/save.dat" gives "/", and "/a/b/save.dat" gives "/a/b".
    const size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return hostPath.substr(0, slash);
}

} // namespace

uint32_t win32ErrorFromErrno(int error)
{
    // Several errno values share one code, so the mapping cannot be reversed. A missing folder
    // within a path also gives ENOENT and thus FileNotFound; PathNotFound is left for a non-folder
    // used as one and for link loops. Values not listed, EIO and EXDEV among them, become
    // IoDevice.
    switch (error) {
    case 0: return win32::Success;
    case ENOENT: return win32::FileNotFound;
    case ENOTDIR:
    case ELOOP: return win32::PathNotFound;
    case EMFILE:
    case ENFILE: return win32::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return win32::AccessDenied;
    case EBADF: return win32::InvalidHandle;
    case ENOMEM: return win32::NotEnoughMemory;
    case EROFS: return win32::WriteProtect;
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY: return win32::SharingViolation;
    case EEXIST: return win32::FileExists;
    case EINVAL: return win32::InvalidParameter;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return win32::DiskFull;
    case ENAMETOOLONG: return win32::FilenameTooLong;
    case ECANCELED: return win32::OperationAborted;
    case EMEDIUMTYPE: return win32::UnrecognizedVolume;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return win32::DeviceNotConnected;
    default: return win32::IoDevice;
    }
}

uint32_t lastError() { return tLastError; }
void setLastError(uint32_t code) { tLastError = code; }

// ---- Examining -----------------------------------------------------------------------------

bool getStatus(const std::string& hostPath, FileStatus& status)
{
    struct stat st;
    // stat follows symbolic links, so the status is the target's, and a link to nothing fails.
    if (::stat(hostPath.c_str(), &st) != 0)
        return failWithErrno();
    fillStatus(st, status);
    return true;
}

bool getFreeSpace(const std::string& hostPath, uint64_t& bytes)
{
    struct statvfs vfs;
    if (::statvfs(hostPath.c_str(), &vfs) != 0)
        return failWithErrno();
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // give 4096000 bytes. The 128-bit product cannot overflow, and a result too big for the
    // caller's type is capped.
    const unsigned __int128 total = (unsigned __int128)vfs.f_bavail * vfs.f_frsize;
    bytes = total > UINT64_MAX ? UINT64_MAX : uint64_t(total);
    return true;
}

bool FolderReader::open(const std::string& hostFolder)
{
    // The old folder is let go even if the new one cannot be opened; next then fails with
    // InvalidHandle.
    close();
    dir_ = ::opendir(hostFolder.c_str());
    if (!dir_)
        return failWithErrno();
    folder_ = hostFolder;
    return true;
}

bool FolderReader::next(Entry& entry)
{
    if (!dir_)
        return fail(win32::InvalidHandle);
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end,
        // so it has to be zeroed before each call.
        errno = 0;
        const dirent* d = ::readdir(static_cast<DIR*>(dir_));
        if (!d) {
            if (errno != 0)
                return failWithErrno();
            // The end of the folder is also a false return; callers tell it from a failure by
            // lastError() being Success.
            return fail(win32::Success);
        }
        const std::string_view name(d->d_name);
        if (name == "." || name == "..")
            continue;
        entry.name.assign(name);
        // The type in the entry saves a stat for ordinary files and folders.
        if (d->d_type == DT_DIR) {
            entry.isFolder = true;
        } else if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) {
            // The type needs a look at the target; an entry that vanished counts as a file.
            struct stat st;
            const std::string path = folder_ + "/" + entry.name;
            entry.isFolder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        } else {
            entry.isFolder = false;
        }
        return true;
    }
}

void FolderReader::close()
{
    if (dir_)
        ::closedir(static_cast<DIR*>(dir_));
    // Clearing the pointer makes a second close do nothing. folder_ may keep its old text, because
    // next reads it only while a folder is open.
    dir_ = nullptr;
}

// ---- Files ---------------------------------------------------------------------------------

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    // Without this check, assigning a handle to itself would close its own file.
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

// The caller owns the descriptor from here on and must close it.
int FileHandle::release() { return std::exchange(fd_, -1); }

bool FileHandle::lock(Share share)
{
    // Only Exclusive takes a lock, and flock is advisory: opens with another share mode succeed
    // while someone holds the file exclusively. The lock goes when the descriptor is closed.
    if (share != Share::Exclusive)
        return true;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
        return true;
    // The code is worked out before the close, which may change errno. A refused lock leaves the
    // handle empty, so callers have nothing to close.
    const uint32_t code = errno == EWOULDBLOCK ? win32::SharingViolation : win32ErrorFromErrno(errno);
    ::close(fd_);
    fd_ = -1;
    return fail(code);
}

bool FileHandle::open(const std::string& hostPath, OpenMode mode, Share share)
{
    close();
    // Keeps the descriptor from being inherited by programs this process executes.
    int flags = O_CLOEXEC;
    switch (mode) {
    case OpenMode::Read: flags |= O_RDONLY; break;
    case OpenMode::ReadWrite: flags |= O_RDWR; break;
    // Truncation waits for the lock, so a refused open leaves the holder's file alone.
    case OpenMode::CreateTruncate:
    case OpenMode::CreateKeep: flags |= O_RDWR | O_CREAT; break;
    // O_EXCL makes an existing name fail with EEXIST, reported as FileExists.
    case OpenMode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    fd_ = ::open(hostPath.c_str(), flags, 0666);
    if (fd_ < 0)
        return failWithErrno();
    struct stat st;
    const bool examined = ::fstat(fd_, &st) == 0;
    // POSIX lets a folder be opened for reading, so it is turned away here, with the same code
    // that EISDIR gives when opening one for writing.
    if (!examined || S_ISDIR(st.st_mode)) {
        const uint32_t code = examined ? win32::AccessDenied : win32ErrorFromErrno(errno);
        ::close(fd_);
        fd_ = -1;
        return fail(code);
    }
    if (!lock(share))
        return false;
    if (mode == OpenMode::CreateTruncate && ::ftruncate(fd_, 0) != 0) {
        // Kept across the close, so that the truncation's error is the one reported.
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        errno = error;
        return failWithErrno();
    }
    return true;
}

bool FileHandle::createTemporaryBeside(const std::string& hostTarget, std::string& temporaryPath, Share share)
{
    close();
    // The counter is shared by all threads and the process id separates processes: target "a.sav",
    // process 412 and count 7 give "a.sav.tmp412-7". Lying beside the target keeps the file on the
    // same file system, which a later rename onto the target needs.
    static std::atomic<uint32_t> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tail[48];
        // The longest tail takes 36 bytes with its terminator: 4 for ".tmp", 20 for a 64-bit long,
        // 1 for the dash, 10 for the count.
        std::snprintf(tail, sizeof tail, ".tmp%ld-%u", long(::getpid()), unsigned(counter.fetch_add(1)));
        std::string candidate = hostTarget + tail;
        fd_ = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            // lock has already closed the file; the name must go too, or an empty file would stay
            // behind.
            if (!lock(share)) {
                ::unlink(candidate.c_str());
                return false;
            }
            temporaryPath = std::move(candidate);
            return true;
        }
        // Only a name already taken is worth another try, with the next count; after 100 of them
        // the call gives up.
        if (errno != EEXIST)
            return failWithErrno();
    }
    return fail(win32::CannotMake);
}

bool FileHandle::close()
{
    if (fd_ < 0)
        return true;
    // The handle is emptied first, so a failed close is not tried again: Linux frees the
    // descriptor even then, and its number may already belong to another file.
    const int fd = release();
    if (::close(fd) != 0)
        return failWithErrno();
    return true;
}

bool FileHandle::read(void* bytes, size_t count, size_t& got)
{
    got = 0;
    auto* out = static_cast<uint8_t*>(bytes);
    // A single read may return less than asked. With 6 bytes left and a count of 10, the first
    // pass gets 6, the second 0, and the call returns true with got 6; callers must compare got
    // with count.
    while (got < count) {
        const ssize_t n = ::read(fd_, out + got, count - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failWithErrno();
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    return true;
}

bool FileHandle::write(const void* bytes, size_t count)
{
    auto* in = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failWithErrno();
        }
        // No progress and no error would otherwise repeat forever.
        if (n == 0)
            return fail(win32::DiskFull);
        done += size_t(n);
    }
    return true;
}

bool FileHandle::readAt(void* bytes, size_t count, uint64_t offset, size_t& got)
{
    got = 0;
    // off_t is signed, so a larger offset would turn negative in the cast.
    if (offset > uint64_t(INT64_MAX))
        return fail(win32::InvalidParameter);
    auto* out = static_cast<uint8_t*>(bytes);
    while (got < count) {
        // pread leaves the file position where it was, so this does not disturb read, write or
        // seek on the same handle.
        const ssize_t n = ::pread(fd_, out + got, count - got, off_t(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failWithErrno();
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    return true;
}

bool FileHandle::writeAt(const void* bytes, size_t count, uint64_t offset)
{
    if (offset > uint64_t(INT64_MAX))
        return fail(win32::InvalidParameter);
    auto* in = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    while (done < count) {
        // Writing beyond the end is allowed; the gap reads as zeros.
        const ssize_t n = ::pwrite(fd_, in + done, count - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failWithErrno();
        }
        if (n == 0)
            return fail(win32::DiskFull);
        done += size_t(n);
    }
    return true;
}

bool FileHandle::seek(uint64_t position)
{
    if (position > uint64_t(INT64_MAX))
        return fail(win32::InvalidParameter);
    // A position past the end is accepted, and the file grows only when something is written
    // there.
    if (::lseek(fd_, off_t(position), SEEK_SET) < 0)
        return failWithErrno();
    return true;
}

bool FileHandle::tell(uint64_t& position) const
{
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0)
        return failWithErrno();
    position = uint64_t(at);
    return true;
}

bool FileHandle::getSize(uint64_t& size) const
{
    struct stat st;
    if (::fstat(fd_, &st) != 0)
        return failWithErrno();
    size = uint64_t(st.st_size);
    return true;
}

bool FileHandle::setSize(uint64_t size)
{
    if (size > uint64_t(INT64_MAX))
        return fail(win32::InvalidParameter);
    // Cuts the file or extends it with zeros; the file position does not move.
    if (::ftruncate(fd_, off_t(size)) != 0)
        return failWithErrno();
    return true;
}

bool FileHandle::getStatus(FileStatus& status) const
{
    struct stat st;
    if (::fstat(fd_, &st) != 0)
        return failWithErrno();
    fillStatus(st, status);
    return true;
}

bool FileHandle::sync()
{
    // replaceFile syncs only the folder, so contents that must outlast a power cut have to be
    // synced here before the rename.
    if (::fsync(fd_) != 0)
        return failWithErrno();
    return true;
}

bool removeFile(const std::string& hostPath)
{
    // Takes away the name alone; open descriptors and mappings keep the contents until they are
    // gone.
    if (::unlink(hostPath.c_str()) != 0)
        return failWithErrno();
    return true;
}

bool deleteFile(const std::string& hostPath)
{
    FileHandle probe;
    // The exclusive open refuses a file that another handle holds exclusively, and also a folder.
    // The probe is still open during the removal, so its lock lasts until the name is gone.
    return probe.open(hostPath, OpenMode::Read, Share::Exclusive) && removeFile(hostPath);
}

bool replaceFile(const std::string& from, const std::string& to)
{
    // rename swaps the target in one step: others see the old file or the new one, never a
    // mixture. Both paths must be on one file system.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return failWithErrno();
    // The new name must survive a power cut too; a folder that cannot be synced (some file
    // systems refuse) still holds the renamed file, so that is no failure.
    const int dir = ::open(parentFolder(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// ---- Mappings ------------------------------------------------------------------------------

MappedView::MappedView(MappedView&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

MappedView& MappedView::operator=(MappedView&& other) noexcept
{
    if (this != &other) {
        // The old mapping has to go before its address and size, the only record of it, are
        // overwritten.
        unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool MappedView::map(const FileHandle& file, size_t size, bool writable)
{
    unmap();
    // mmap refuses an empty length. The earlier view is already gone by now, whether or not the
    // new one succeeds.
    if (size == 0)
        return fail(win32::InvalidParameter);
    const int protection = PROT_READ | (writable ? PROT_WRITE : 0);
    // A writable view is shared, so changes reach the file, which must be open for writing too.
    // The view outlives the descriptor. size should not pass the end of the file: touching a page
    // wholly beyond it raises SIGBUS.
    void* at = ::mmap(nullptr, size, protection, writable ? MAP_SHARED : MAP_PRIVATE, file.descriptor(), 0);
    if (at == MAP_FAILED)
        return failWithErrno();
    data_ = static_cast<uint8_t*>(at);
    size_ = size;
    return true;
}

void MappedView::unmap()
{
    if (data_)
        ::munmap(data_, size_);
    // Cleared so that a repeated unmap does not release an address range that may since have been
    // reused.
    data_ = nullptr;
    size_ = 0;
}

} // namespace platform
