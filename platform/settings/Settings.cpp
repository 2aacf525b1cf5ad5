/*
 * Keeps the typed values of one settings key in a single binary file and holds no value in memory
 * between calls, only the folder and file paths that open() sets. Each getter goes through find(),
 * which loads and parses the file anew and picks one entry. Each setter goes through store(),
 * which under a file lock loads the entries, swaps or appends one, serialises them all and
 * replaces the file. Parsed entries are views into the loaded bytes, so those bytes must outlive
 * them. Until open() succeeds, getters and setters return false.
 */
#include "platform/settings/Settings.h"

#include "platform/paths/Paths.h"
#include "platform/system/System.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

// File layout, little-endian: "SKV1", u32 value count, then per value
// u32 type, u32 name length, u32 data length, the name, the data.
// Texts are stored without their terminator.

namespace platform {

namespace {

constexpr char fileMagic[4] = {'S', 'K', 'V', '1'};
// Magic and count, 4 bytes each; an entry header is three 4-byte fields, hence 12.
constexpr std::size_t headerSize = 8;
constexpr std::size_t entryHeaderSize = 12;

// Owns one file descriptor and closes it on scope exit, so early returns leak nothing. Copying is
// deleted because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and tells whether the close (the last chance to see a write error) went well.
    bool reset()
    {
        if (fd_ < 0)
            return true;
        // The member becomes -1 before the close result is known, so the destructor cannot close
        // the number again after it may have been reused.
        const bool ok = ::close(std::exchange(fd_, -1)) == 0;
        return ok;
    }

private:
    int fd_;
};

// Borrows its name and data; copying an Entry copies no text.
struct Entry {
    std::uint32_t type;
    std::string_view name;
    std::string_view data;
};

std::uint32_t readU32(const char* p)
{
    unsigned char b[4];
    std::memcpy(b, p, 4);
    // The top byte is widened first because shifting it by 24 as an int could reach the sign bit.
    // Bytes 01 02 00 00 give 1 + 2*256 = 513, whatever the machine's byte order.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void appendU32(std::string& out, std::uint32_t v)
{
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    out.append(b, 4);
}

bool knownType(std::uint32_t type)
{
    // These codes mirror SettingsKey::Type. A type added there must be added here too, or a file
    // holding it would be rejected whole.
    return type == 1 || type == 3 || type == 4;
}

bool parseEntries(std::string_view bytes, std::vector<Entry>& entries)
{
    if (bytes.size() < headerSize || std::memcmp(bytes.data(), fileMagic, 4) != 0)
        return false;
    const std::uint32_t count = readU32(bytes.data() + 4);
    if (count > SettingsKey::maxValueCount)
        return false;
    std::size_t at = headerSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Here `at` never exceeds the size, so the subtraction cannot wrap around; the header
        // check and the length check below keep it so.
        if (bytes.size() - at < entryHeaderSize)
            return false;
        const std::uint32_t type = readU32(bytes.data() + at);
        const std::uint32_t nameLength = readU32(bytes.data() + at + 4);
        const std::uint32_t dataLength = readU32(bytes.data() + at + 8);
        at += entryHeaderSize;
        // A Dword must hold exactly 4 bytes; getDword relies on this when it decodes without
        // checking the length.
        if (!knownType(type) || nameLength > SettingsKey::maxNameLength
            || dataLength > SettingsKey::maxValueSize || (type == 4 && dataLength != 4))
            return false;
        if (bytes.size() - at < std::size_t{nameLength} + dataLength)
            return false;
        entries.push_back({type, bytes.substr(at, nameLength), bytes.substr(at + nameLength, dataLength)});
        at += std::size_t{nameLength} + dataLength;
    }
    // Bytes left over after the last entry make the file malformed.
    return at == bytes.size();
}

// Splits a whole file into its values; false, with no values, for anything
// malformed. The entries point into `bytes`.
bool parse(std::string_view bytes, std::vector<Entry>& entries)
{
    entries.clear();
    if (parseEntries(bytes, entries))
        return true;
    entries.clear();
    return false;
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        // Folds ASCII letters only, without the locale: 'V' (86) becomes 'v' (118), while bytes
        // above 127 must match exactly.
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// Missing and Failed are kept apart for store(): a missing file may be created, but one that could
// not be read must not be replaced.
enum class Load { Missing, Read, Failed };

// Reads the whole file, refusing to hold more than the size limit (one byte
// more is read, so an oversized file shows as such and parses as malformed).
Load loadFile(const std::string& path, std::string& bytes)
{
    bytes.clear();
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return errno == ENOENT ? Load::Missing : Load::Failed;
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Load::Failed;
    const std::size_t limit = SettingsKey::maxFileSize + 1;
    const std::size_t expected = static_cast<std::size_t>(info.st_size);
    // The spare byte lets the loop meet end of file without growing: a 100-byte file gets a
    // 101-byte buffer, the first read can fill 100, and the next returns 0.
    bytes.resize(expected < limit ? expected + 1 : limit);
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Load::Failed;
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
        if (have == bytes.size() && bytes.size() < limit)
            bytes.resize(std::min(bytes.size() * 2, limit));  // the file grew while being read
    }
    bytes.resize(have);
    return Load::Read;
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure, since retrying it could loop forever.
        if (put <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Temporary file in the same folder, flushed to disk, then renamed over the
// old one: a reader sees the old file or the new one, never a part.
bool replaceFile(const std::string& folder, const std::string& path, std::string_view data)
{
    // mkostemp overwrites the six X's in place, so `temp` then holds the real name for the rename
    // or the unlink.
    std::string temp = path + ".XXXXXX";
    Descriptor fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid())
        return false;
    const bool written = writeAll(fd.get(), data) && fsync(fd.get()) == 0;
    // The close comes first so that it happens even after a failed write, and its error still
    // prevents the rename. On any failure the old file stays in place.
    if (!fd.reset() || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // Makes the rename itself durable; a failure here leaves a correct file.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        fsync(dir.get());
    return true;
}

// The folder components of a key path, joined with '/'; empty when refused.
std::string keyFolderName(std::string_view keyPath)
{
    // "Software\Tarnwell\Glasshollow 2" splits into three parts, loses the first and gives
    // "Tarnwell/Glasshollow 2". One trailing '\' adds no part, but a doubled one inside the path
    // gives an empty part and is refused.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start < keyPath.size()) {
        std::size_t end = keyPath.find('\\', start);
        if (end == std::string_view::npos)
            end = keyPath.size();
        parts.push_back(keyPath.substr(start, end - start));
        start = end + 1;
    }
    if (!parts.empty() && sameName(parts.front(), "Software"))
        parts.erase(parts.begin());
    std::string name;
    for (std::string_view part : parts) {
        // The explicit length 2 keeps the NUL in the search set; a plain literal would end before
        // it.
        if (part.empty() || part == "." || part == ".."
            || part.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
            return {};
        if (!name.empty())
            name += '/';
        name += part;
    }
    return name;
}

} // namespace

bool SettingsKey::open(std::string_view keyPath)
{
    // Closing first means that every failure below leaves the key closed.
    close();
    const std::string name = keyFolderName(keyPath);
    if (name.empty())
        return false;
    const std::string base = configFolder();
    if (base.empty())
        return false;
    std::string folder = createSubfolder(base, name);
    if (folder.empty())
        return false;
    file_ = folder + "/settings.dat";
    folder_ = std::move(folder);

    std::string bytes;
    std::vector<Entry> entries;
    // This load only serves the diagnostic. A missing, unreadable or malformed file does not stop
    // the key from opening.
    if (loadFile(file_, bytes) == Load::Read && !parse(bytes, entries))
        debugOutput("settings: " + file_ + " is malformed; its values read as their defaults\n");
    return true;
}

void SettingsKey::close()
{
    folder_.clear();
    file_.clear();
}

// Takes no lock: replacement by rename means a reader opens either the whole old file or the whole
// new one. The first entry of that name decides, and `data` is written only on success.
bool SettingsKey::find(std::string_view name, Type type, std::string& data) const
{
    if (!isOpen())
        return false;
    std::string bytes;
    std::vector<Entry> entries;
    if (loadFile(file_, bytes) != Load::Read || !parse(bytes, entries))
        return false;
    for (const Entry& entry : entries) {
        if (sameName(entry.name, name)) {
            if (entry.type != static_cast<std::uint32_t>(type))
                return false;
            data.assign(entry.data);
            return true;
        }
    }
    return false;
}

bool SettingsKey::store(std::string_view name, Type type, std::string_view data)
{
    if (!isOpen() || name.size() > maxNameLength || data.size() > maxValueSize)
        return false;

    // Read, change and replace under one lock, so two processes writing
    // different values at once both keep theirs.
    Descriptor lock(::open((folder_ + "/settings.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // The lock has its own file because settings.dat is replaced by each write; a lock on it would
    // stay with the old file while another writer locked the new one.
    if (!lock.valid())
        return false;
    // Waits for as long as another writer holds the lock, so a setter can block. Closing the
    // descriptor on return releases it.
    while (flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }

    // Must live until the output is built, as `entries` and `kept` point into it.
    std::string bytes;
    std::vector<Entry> entries;
    switch (loadFile(file_, bytes)) {
    case Load::Failed:
        return false;  // unreadable is not empty: never write over values we could not see
    case Load::Read:
        // After a failed parse `entries` is empty, so the new file will hold just the value being
        // set.
        if (!parse(bytes, entries))
            debugOutput("settings: replacing malformed " + file_ + "\n");
        break;
    case Load::Missing:
        break;
    }

    bool placed = false;
    std::vector<Entry> kept;
    kept.reserve(entries.size() + 1);
    for (const Entry& entry : entries) {
        if (!sameName(entry.name, name)) {
            kept.push_back(entry);
        } else if (!placed) {
            // Setting "VOLUME" over a stored "Volume" keeps the name "Volume". Further entries of
            // the same name are dropped.
            kept.push_back({static_cast<std::uint32_t>(type), entry.name, data});  // keeps its place and spelling
            placed = true;
        }
    }
    if (!placed)
        kept.push_back({static_cast<std::uint32_t>(type), name, data});
    // Checked after the merge, so a key with 4096 values still accepts a replacement but refuses a
    // new name.
    if (kept.size() > maxValueCount)
        return false;

    // One Dword named "Volume" takes 8 + 12 + 6 + 4 = 30 bytes. The limit is tested before
    // anything is written.
    std::size_t total = headerSize;
    for (const Entry& entry : kept)
        total += entryHeaderSize + entry.name.size() + entry.data.size();
    if (total > maxFileSize)
        return false;

    std::string out;
    out.reserve(total);
    out.append(fileMagic, 4);
    appendU32(out, static_cast<std::uint32_t>(kept.size()));
    for (const Entry& entry : kept) {
        appendU32(out, entry.type);
        appendU32(out, static_cast<std::uint32_t>(entry.name.size()));
        appendU32(out, static_cast<std::uint32_t>(entry.data.size()));
        out.append(entry.name);
        out.append(entry.data);
    }
    return replaceFile(folder_, file_, out);
}

bool SettingsKey::getDword(std::string_view name, std::uint32_t& value) const
{
    std::string data;
    if (!find(name, Type::Dword, data))
        return false;
    value = readU32(data.data());
    return true;
}

bool SettingsKey::getString(std::string_view name, char* buffer, std::size_t size) const
{
    std::string data;
    // Equal sizes fail too, as the terminator needs a byte: 7 characters need a buffer of 8.
    if (!buffer || !find(name, Type::String, data) || data.size() >= size)
        return false;
    std::memcpy(buffer, data.data(), data.size());
    buffer[data.size()] = '\0';
    return true;
}

bool SettingsKey::getString(std::string_view name, std::string& text) const
{
    return find(name, Type::String, text);
}

bool SettingsKey::getBinary(std::string_view name, void* buffer, std::size_t size, std::size_t* length) const
{
    std::string data;
    // A null buffer is accepted only when the stored block is empty.
    if (!find(name, Type::Binary, data) || data.size() > size || (!buffer && !data.empty()))
        return false;
    if (!data.empty())
        std::memcpy(buffer, data.data(), data.size());
    if (length)
        *length = data.size();
    return true;
}

bool SettingsKey::setDword(std::string_view name, std::uint32_t value)
{
    std::string data;
    appendU32(data, value);
    return store(name, Type::Dword, data);
}

bool SettingsKey::setString(std::string_view name, std::string_view text)
{
    return store(name, Type::String, text);
}

bool SettingsKey::setBinary(std::string_view name, const void* data, std::size_t size)
{
    // Null with size 0 is allowed and stores an empty block.
    if (!data && size != 0)
        return false;
    return store(name, Type::Binary, std::string_view(static_cast<const char*>(data), size));
}

} // namespace platform
