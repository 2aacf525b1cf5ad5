#include "platform/instance/Instance.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Wire form of a message, little-endian: u32 tag, u32 message, u64 wParam, u64 lParam.
constexpr std::uint32_t messageTag = 0x4753'4D49;  // "IMSG"
constexpr std::size_t messageSize = 24;
// Longer encoded names are cut and completed by a hash of the whole name, so
// the socket path stays within the address limit.
constexpr std::size_t maxStemLength = 64;

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(std::exchange(fd, -1));
}

bool keptInFileName(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '.'
        || c == '_' || c == '-' || c == '@' || c >= 0x80;
}

// An injective file-name form of the name: bytes outside a safe set become %XX.
std::string fileStem(std::string_view name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string stem;
    for (unsigned char c : name) {
        if (keptInFileName(c)) {
            stem += static_cast<char>(c);
        } else {
            stem += '%';
            stem += hex[c >> 4];
            stem += hex[c & 15];
        }
    }
    if (stem.size() > maxStemLength) {
        std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a over the whole name
        for (unsigned char c : name)
            hash = (hash ^ c) * 0x100000001b3ull;
        char tail[18];
        std::snprintf(tail, sizeof tail, "#%016llx", static_cast<unsigned long long>(hash));
        stem.resize(maxStemLength - 17);
        stem += tail;
    }
    return stem;
}

// Opens (making it when `create`) a folder that must be ours: a real folder,
// owned by this user, private. Answers its descriptor or -1.
int openPrivateFolder(const std::string& path, bool create)
{
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()
        || ((info.st_mode & 077) != 0 && fchmod(fd, 0700) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string runtimeFolderPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        struct stat info {};
        if (stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid())
            return std::string(runtime) + "/instance";
    }
    const char* temp = std::getenv("TMPDIR");
    std::string base = temp && temp[0] == '/' ? temp : "/tmp";
    return base + "/instance-" + std::to_string(geteuid());
}

struct RuntimeFolder {
    std::string path;
    int fd;
};

RuntimeFolder openRuntimeFolder(bool create)
{
    std::string path = runtimeFolderPath();
    const int fd = openPrivateFolder(path, create);
    return {std::move(path), fd};
}

// The address of a file in the open folder. A path too long for the address
// goes through the folder's descriptor instead.
bool socketAddress(const RuntimeFolder& folder, const std::string& fileName, sockaddr_un& address,
                   socklen_t& length)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::string path = folder.path + "/" + fileName;
    if (path.size() >= sizeof address.sun_path)
        path = "/proc/self/fd/" + std::to_string(folder.fd) + "/" + fileName;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

// An exclusive flock on the named file, without waiting. Answers the locked
// descriptor, or -1 with errno telling why (EWOULDBLOCK: someone holds it).
int lockFile(int folder, const std::string& fileName)
{
    int fd = ::openat(folder, fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void put32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put64(unsigned char* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint64_t get(const unsigned char* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InstanceLock::Result InstanceLock::acquire(std::string_view name)
{
    if (isHeld())
        return Result::Acquired;
    const RuntimeFolder folder = openRuntimeFolder(true);
    if (folder.fd < 0)
        return Result::Failed;
    fd_ = lockFile(folder.fd, fileStem(name) + ".lock");
    const int error = errno;
    ::close(folder.fd);
    if (fd_ >= 0)
        return Result::Acquired;
    return error == EWOULDBLOCK ? Result::HeldElsewhere : Result::Failed;
}

void InstanceLock::release()
{
    closeFd(fd_);
}

MessageChannel::MessageChannel(MessageChannel&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)), lock_(std::exchange(other.lock_, -1)),
      socket_(std::exchange(other.socket_, -1)), socketName_(std::move(other.socketName_))
{
}

MessageChannel& MessageChannel::operator=(MessageChannel&& other) noexcept
{
    if (this != &other) {
        close();
        folder_ = std::exchange(other.folder_, -1);
        lock_ = std::exchange(other.lock_, -1);
        socket_ = std::exchange(other.socket_, -1);
        socketName_ = std::move(other.socketName_);
    }
    return *this;
}

bool MessageChannel::open(std::string_view name)
{
    close();
    const RuntimeFolder folder = openRuntimeFolder(true);
    folder_ = folder.fd;
    if (folder_ < 0)
        return false;
    const std::string stem = fileStem(name);
    // The channel's lock says who owns the socket file; holding it, any socket
    // file found is a dead holder's and can go.
    lock_ = lockFile(folder_, stem + ".channel");
    socketName_ = stem + ".socket";
    sockaddr_un address;
    socklen_t length = 0;
    if (lock_ < 0 || !socketAddress(folder, socketName_, address, length)) {
        close();
        return false;
    }
    ::unlinkat(folder_, socketName_.c_str(), 0);
    socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        closeFd(socket_);
        close();
        return false;
    }
    return true;
}

void MessageChannel::close()
{
    // The socket file goes while the lock is still held, so a new owner's file is never removed.
    if (socket_ >= 0 && folder_ >= 0)
        ::unlinkat(folder_, socketName_.c_str(), 0);
    closeFd(socket_);
    closeFd(lock_);
    closeFd(folder_);
    socketName_.clear();
}

bool MessageChannel::poll(InstanceMessage& message)
{
    if (socket_ < 0)
        return false;
    unsigned char data[messageSize + 1];
    for (;;) {
        const ssize_t got = ::recv(socket_, data, sizeof data, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        // Anything not of our form is dropped; the next datagram may be one.
        if (static_cast<std::size_t>(got) != messageSize || get(data, 4) != messageTag)
            continue;
        message.message = static_cast<std::uint32_t>(get(data + 4, 4));
        message.wParam = get(data + 8, 8);
        message.lParam = static_cast<std::int64_t>(get(data + 16, 8));
        return true;
    }
}

bool postMessage(std::string_view channelName, const InstanceMessage& message)
{
    const RuntimeFolder folder = openRuntimeFolder(false);
    if (folder.fd < 0)
        return false;
    sockaddr_un address;
    socklen_t length = 0;
    bool sent = false;
    if (socketAddress(folder, fileStem(channelName) + ".socket", address, length)) {
        int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            unsigned char data[messageSize];
            put32(data, messageTag);
            put32(data + 4, message.message);
            put64(data + 8, message.wParam);
            put64(data + 16, static_cast<std::uint64_t>(message.lParam));
            ssize_t put;
            do {
                put = ::sendto(fd, data, sizeof data, MSG_DONTWAIT | MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&address), length);
            } while (put < 0 && errno == EINTR);
            sent = put == static_cast<ssize_t>(sizeof data);
            ::close(fd);
        }
    }
    ::close(folder.fd);
    return sent;
}

std::string windowChannelName(std::string_view windowClass, std::string_view title)
{
    // The unit separator keeps ("ab", "c") and ("a", "bc") apart.
    std::string name(windowClass);
    name += '\x1f';
    name += title;
    return name;
}

} // namespace platform
