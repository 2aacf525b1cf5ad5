/*
 * Keeps saves as files in one folder and hands them out as file objects that own an exclusive
 * handle. A name is checked and turned into a host path by resolve, probed by checkPath, and then
 * opened by createFile or openFile; writeFile and readFile work on the object's buffer until
 * closeFile deletes it. Failures are recorded per slot as manager codes, mapped from the
 * platform's last error, so that error has to be read before another platform call replaces it. A
 * separate cached list of saves is rescanned only when a state_ flag asks for it.
 */
#include "Framework/PC/Win32MemoryCardManager.h"

#include <cstring>
#include <string_view>

#include "Framework/AssertionHandler.h"
#include "Framework/Crc32.h"
#include "Framework/String.h"
#include "platform/paths/Paths.h"

Win32MemoryCardManager gWin32MemoryCardManager;
MemoryCardManager* const gMemoryCardManager = &gWin32MemoryCardManager;

namespace {

const char kSourceName[] = "..\\..\\Framework\\PC\\PCMemoryCard";
const char kNotInitialized[] = "Win32MemoryCardManager not initialized.";
const char kExtension[] = ".sav";
// Leaves out the NUL that sizeof counts, so this is 4, the number of characters cut from a listed
// file name.
constexpr size_t kExtensionLength = sizeof kExtension - 1;

constexpr MemoryCardDeviceInfo kDeviceInfo = {19, "memoryHDD"};

// Writes the lowest byte first whatever the host's byte order, so 80 is stored as the bytes 50 00
// 00 00 in hex.
void storeU32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
    bytes[2] = uint8_t(value >> 16);
    bytes[3] = uint8_t(value >> 24);
}

uint32_t loadU32(const uint8_t* bytes)
{
    // Each byte is widened before its shift; an unwidened byte of 0x80 or more shifted by 24 would
    // run into the sign bit of int.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void copyText(char (&destination)[MemoryCardHeader::kTextSize], const char* text)
{
    // A null title or subtitle is stored as an empty text.
    copyString(destination, sizeof destination, text ? text : "");
}

// Names address one file of the save folder and nothing else.
bool isSaveName(const char* name)
{
    if (!name || !name[0])
        return false;
    // The length limit leaves room for the NUL, since the name is later copied into a fixed array
    // of the file object.
    const size_t length = std::strlen(name);
    if (length >= size_t(MemoryCardFile::kNameSize))
        return false;
    // Any ".." is refused, not just a whole path part, so "a..b" is no save name either.
    return std::strpbrk(name, "\\/:") == nullptr && std::strstr(name, "..") == nullptr;
}

// "<base>/<name>" for a name of plain relative components ("\" or "/" between them);
// empty for anything else, so the save folder never leaves the data folder.
std::string folderBelow(const std::string& base, std::string_view name)
{
    if (base.empty() || name.empty())
        return {};
    std::string path = base;
    if (path.back() != '/')
        path += '/';
    size_t start = 0;
    // The bound is <= so that a trailing separator is seen as an empty last part and refused. For
    // "a\b" the parts start at 0 and 2, then start becomes 4 and the loop ends; for "a\" the
    // second part starts at 2, is empty, and the result is empty.
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            return {};
        if (start > 0)
            path += '/';
        path += part;
        start = end + 1;
    }
    return path;
}

// Callbacks are optional; a null one is skipped, so callers need no check of their own.
void call(MemoryCardCallback callback, void* target, uint32_t error)
{
    if (callback)
        callback(target, error);
}

uint64_t pagesOf(uint64_t bytes)
{
    // Rounds up: 4096 bytes are 1 page and 4097 are 2. The 64-bit type keeps the addition from
    // wrapping for a payload near the 32-bit limit.
    return (bytes + Win32MemoryCardManager::kPageSize - 1) / Win32MemoryCardManager::kPageSize;
}

// Reads exactly `count` bytes at `offset`; a file that ends early is damaged.
bool readExactly(platform::FileHandle& handle, void* bytes, size_t count, uint64_t offset, bool& shortRead)
{
    size_t got = 0;
    shortRead = false;
    // shortRead stays false when the read itself fails. Callers rely on this to choose between the
    // platform's error and Damaged.
    if (!handle.readAt(bytes, count, offset, got))
        return false;
    shortRead = got != count;
    return !shortRead;
}

} // namespace

// ---- Header ---------------------------------------------------------------------------------

void MemoryCardHeader::encode(uint8_t (&bytes)[kSize]) const
{
    // Fields are placed one by one at fixed offsets, so the stored layout does not depend on how
    // the compiler lays out the struct. The two texts at 16 and 48 take 32 bytes each and end
    // exactly at 80.
    storeU32(bytes + 0, payloadSize);
    storeU32(bytes + 4, headerSize);
    storeU32(bytes + 8, kind);
    storeU32(bytes + 12, crc);
    std::memcpy(bytes + 16, title, kTextSize);
    std::memcpy(bytes + 48, subtitle, kTextSize);
}

MemoryCardHeader MemoryCardHeader::decode(const uint8_t (&bytes)[kSize])
{
    MemoryCardHeader header;
    header.payloadSize = loadU32(bytes + 0);
    header.headerSize = loadU32(bytes + 4);
    header.kind = loadU32(bytes + 8);
    header.crc = loadU32(bytes + 12);
    std::memcpy(header.title, bytes + 16, kTextSize);
    std::memcpy(header.subtitle, bytes + 48, kTextSize);
    // The texts come from a file and may lack a terminator; forcing one keeps later string reads
    // inside the arrays.
    header.title[kTextSize - 1] = '\0';
    header.subtitle[kTextSize - 1] = '\0';
    return header;
}

// ---- File -----------------------------------------------------------------------------------

void Win32MemoryCardFile::setSize(uint32_t size)
{
    // Only the sizes change, not the buffer. After growing past bufferSize_, both writeFile and
    // readFile refuse with NoSpace, and readFile reports Damaged while the stored header still has
    // the old size.
    header_.payloadSize = size;
    totalSize_ = uint64_t(size) + header_.headerSize;
}

// ---- Manager --------------------------------------------------------------------------------

Win32MemoryCardManager::~Win32MemoryCardManager() = default;

uint32_t Win32MemoryCardManager::mapWin32Error(uint32_t win32Error)
{
    namespace win32 = platform::win32;
    // Codes without a case, such as the InvalidName that resolve reports for a refused name, end
    // as Failure.
    switch (win32Error) {
    case win32::Success: return MemoryCardError::Success;
    case win32::FileNotFound:
    case win32::PathNotFound: return MemoryCardError::NotFound;
    case win32::DeviceNotConnected: return MemoryCardError::NotConnected;
    case win32::CannotMake: return MemoryCardError::NoSpace;
    case win32::UnrecognizedVolume: return MemoryCardError::UnrecognizedVolume;
    case win32::DiskFull: return MemoryCardError::DiskFull;
    default: return MemoryCardError::Failure;
    }
}

void Win32MemoryCardManager::setLastWin32Error(uint32_t win32Error, int32_t slot)
{
    setLastError(mapWin32Error(win32Error), slot);
}

bool Win32MemoryCardManager::init()
{
    MemoryCardManager::init();
    dataFolder_ = platform::dataFolder();
    // Only the path is worked out here. It stays empty when there is no data folder or the folder
    // name is refused, and resolve then answers PathNotFound.
    saveFolder_ = folderBelow(dataFolder_, saveFolderName_);
    // The value includes the kRefreshList bit, so the first refreshFileList after init scans the
    // folder.
    state_ = 3;
    listChanged_ = false;
    return true;
}

void Win32MemoryCardManager::shutdown()
{
    MemoryCardManager::shutdown();
    // Frees the list entries, so pointers obtained from findFileInfo or getFileInfo must not be
    // used after this.
    files_.clear();
}

// Callers pass their own __LINE__, so the report points at the public method that was called too
// early.
bool Win32MemoryCardManager::requireInitialized(int line)
{
    if (initialized_)
        return true;
    gAssertionHandler.report(line, kSourceName, kNotInitialized);
    return false;
}

bool Win32MemoryCardManager::makeSaveFolder()
{
    // An empty saveFolder_ is tested first, so nothing is created before init or for a refused
    // folder name.
    return !saveFolder_.empty() && !platform::createSubfolder(dataFolder_, saveFolderName_).empty();
}

bool Win32MemoryCardManager::resolve(const char* name, int32_t slot, platform::PathMode mode, std::string& hostPath)
{
    // The name is checked before the extension is added and before any folder is made, so a
    // refused name leaves no trace on disk.
    if (!isSaveName(name)) {
        setLastWin32Error(platform::win32::InvalidName, slot);
        return false;
    }
    const bool creating = mode == platform::PathMode::Create;
    // Only Create makes the folder. Existing needs no more than a known path, which keeps lookups
    // from writing anything.
    if (creating ? !makeSaveFolder() : saveFolder_.empty()) {
        setLastWin32Error(platform::win32::PathNotFound, slot);
        return false;
    }
    if (!platform::toHostPathBelow(saveFolder_, std::string(name) + kExtension, hostPath, mode)) {
        setLastWin32Error(platform::lastError(), slot);
        return false;
    }
    return true;
}

bool Win32MemoryCardManager::checkPath(const std::string& hostPath, int32_t slot, bool create)
{
    // The probe is local, so its exclusive hold ends on return; the caller's own exclusive open
    // that follows depends on that.
    platform::FileHandle probe;
    const platform::OpenMode mode = create ? platform::OpenMode::CreateKeep : platform::OpenMode::ReadWrite;
    if (!probe.open(hostPath, mode, platform::Share::Exclusive)) {
        setLastWin32Error(platform::lastError(), slot);
        return false;
    }
    // With create the probe may just have added a file, so the cached list is flagged as out of
    // date.
    state_ |= kRefreshList;
    return true;
}

// Open and exists end quietly when the path check fails: a save that is not there (or
// cannot be had) leaves the slot's error 0, which callers tell apart from a damaged save.
// A name refused as a save name stays a failure.
void Win32MemoryCardManager::reportNothingFurther(const char* name, int32_t slot)
{
    if (isSaveName(name))
        setLastError(MemoryCardError::Success, slot);
}

MemoryCardFile* Win32MemoryCardManager::createFile(const char* name, const char* title, const char* subtitle,
                                                   uint32_t payloadSize, uint32_t kind, int32_t slot, void* buffer)
{
    if (!requireInitialized(__LINE__))
        return nullptr;
    std::string hostPath;
    if (!resolve(name, slot, platform::PathMode::Create, hostPath) || !checkPath(hostPath, slot, true))
        return nullptr;

    // The unique_ptr deletes the object on the failing returns below. On success release() passes
    // ownership to the caller, who gives it back through closeFile.
    auto file = std::make_unique<Win32MemoryCardFile>();
    // An existing file is kept as it is until the first write replaces it.
    if (!file->handle_.open(hostPath, platform::OpenMode::CreateKeep, platform::Share::Exclusive)) {
        setLastWin32Error(platform::lastError(), slot);
        return nullptr;
    }
    copyString(file->name_, sizeof file->name_, name);
    file->slot_ = slot;
    file->hostPath_ = std::move(hostPath);
    // The header is only filled in memory here; headerSize keeps its default. Until writeFile
    // runs, a newly made file has no header on disk, and openFile or readFile would find it
    // Damaged.
    file->header_.payloadSize = payloadSize;
    file->header_.kind = kind;
    copyText(file->header_.title, title);
    copyText(file->header_.subtitle, subtitle);
    // This is the size the file will have once written, not its present size on disk.
    file->totalSize_ = uint64_t(payloadSize) + MemoryCardHeader::kSize;
    if (buffer) {
        // The caller's buffer comes without a size and is taken to hold at least payloadSize
        // bytes.
        file->useBuffer(static_cast<uint8_t*>(buffer), payloadSize);
    } else if (!file->allocateBuffer(payloadSize)) {
        setLastError(MemoryCardError::NoSpace, slot);
        return nullptr;
    }
    setLastError(MemoryCardError::Success, slot);
    return file.release();
}

MemoryCardFile* Win32MemoryCardManager::openFile(const char* name, uint32_t kind, int32_t slot, void* buffer,
                                                 uint32_t bufferSize)
{
    if (!requireInitialized(__LINE__))
        return nullptr;
    // Cleared up front because the successful path sets no code later. A null result with this
    // code still in place means that the save could not be had, as opposed to being damaged.
    setLastError(MemoryCardError::Success, slot);
    std::string hostPath;
    if (!resolve(name, slot, platform::PathMode::Existing, hostPath) || !checkPath(hostPath, slot, false)) {
        reportNothingFurther(name, slot);
        return nullptr;
    }

    auto file = std::make_unique<Win32MemoryCardFile>();
    if (!file->handle_.open(hostPath, platform::OpenMode::ReadWrite, platform::Share::Exclusive)) {
        const uint32_t error = platform::lastError();
        // checkPath has just opened this file, so a missing file at this point vanished between
        // the two opens and is reported as Damaged.
        if (error == platform::win32::FileNotFound || error == platform::win32::PathNotFound)
            setLastError(MemoryCardError::Damaged, slot);
        else
            setLastWin32Error(error, slot);
        return nullptr;
    }
    copyString(file->name_, sizeof file->name_, name);
    file->slot_ = slot;
    file->hostPath_ = std::move(hostPath);
    if (!file->handle_.getSize(file->totalSize_)) {
        setLastWin32Error(platform::lastError(), slot);
        return nullptr;
    }

    uint8_t bytes[MemoryCardHeader::kSize];
    bool shortRead = false;
    if (!readExactly(file->handle_, bytes, sizeof bytes, 0, shortRead)) {
        if (shortRead)
            setLastError(MemoryCardError::Damaged, slot);
        else
            setLastWin32Error(platform::lastError(), slot);
        return nullptr;
    }
    file->header_ = MemoryCardHeader::decode(bytes);
    // 64-bit sum: a huge stored size must not wrap into a small one.
    const MemoryCardHeader& header = file->header_;
    // For example, a stored size of 0xFFFFFFFF plus 80 gives 4294967375 here, while a 32-bit sum
    // would give 79 and pass the size test.
    const uint64_t needed = uint64_t(header.payloadSize) + header.headerSize;
    if (header.headerSize != MemoryCardHeader::kSize || file->totalSize_ < needed || header.kind != kind) {
        setLastError(MemoryCardError::Damaged, slot);
        return nullptr;
    }

    if (buffer) {
        // This path returns an object together with an error, so a non-null result alone does not
        // mean success. The caller can ask getSize for the room needed and must still close the
        // object.
        if (bufferSize < header.payloadSize) {
            setLastError(MemoryCardError::NoSpace, slot);
            return file.release();
        }
        file->useBuffer(static_cast<uint8_t*>(buffer), bufferSize);
    } else if (!file->allocateBuffer(header.payloadSize)) {
        setLastError(MemoryCardError::NoSpace, slot);
        return nullptr;
    }
    // The payload has not been looked at yet; its CRC is checked by readFile.
    return file.release();
}

bool Win32MemoryCardManager::failFile(Win32MemoryCardFile& file, uint32_t code, MemoryCardCallback callback)
{
    // The error is recorded before the callback runs, so the callback can already query it. The
    // result is false in every case, which lets callers return this call directly.
    setLastError(code, file.slot_);
    call(callback, &file, code);
    return false;
}

bool Win32MemoryCardManager::failWin32(Win32MemoryCardFile& file, MemoryCardCallback callback)
{
    // Takes the platform's last error as it stands, so no other platform call may come between the
    // failure and this one.
    return failFile(file, mapWin32Error(platform::lastError()), callback);
}

bool Win32MemoryCardManager::writeReplacement(Win32MemoryCardFile& file, platform::FileHandle& replacement,
                                              std::string& temporaryPath)
{
    // The temporary file sits in the same folder as the save, so putting it in place is a matter
    // of renaming rather than copying between file systems.
    if (!replacement.createTemporaryBeside(file.hostPath_, temporaryPath, platform::Share::Exclusive))
        return false;
    uint8_t bytes[MemoryCardHeader::kSize];
    file.header_.encode(bytes);
    // The order matters: header, payload, then sync, and the first failure stops the chain. The
    // caller swaps the files only after sync has succeeded, so the save's name does not move to
    // data that is still unwritten.
    return replacement.write(bytes, sizeof bytes) && replacement.write(file.data_, file.header_.payloadSize)
        && replacement.sync();
}

bool Win32MemoryCardManager::writeFile(MemoryCardFile* base, MemoryCardCallback callback)
{
    // A null file ends here without a callback, since there is no object to report on.
    if (!requireInitialized(__LINE__) || !base)
        return false;
    auto& file = static_cast<Win32MemoryCardFile&>(*base);
    if (!file.data_ || file.bufferSize_ < file.header_.payloadSize)
        return failFile(file, MemoryCardError::NoSpace, callback);

    // Must come before writeReplacement, which encodes the header with this value.
    file.header_.crc = Crc32(0, file.data_, file.header_.payloadSize);
    platform::FileHandle replacement;
    std::string temporaryPath;
    if (!writeReplacement(file, replacement, temporaryPath) || !platform::replaceFile(temporaryPath, file.hostPath_)) {
        // Closing and removing the temporary file can overwrite the platform's error, so it is
        // kept here and put back before failWin32 reads it.
        const uint32_t error = platform::lastError();
        if (!temporaryPath.empty()) {
            // Closed before the removal because this handle holds the temporary file exclusively.
            replacement.close();
            platform::removeFile(temporaryPath);
        }
        platform::setLastError(error);
        return failWin32(file, callback);
    }
    // The new file holds the name now; its handle carries the lock on.
    file.handle_ = std::move(replacement);
    file.totalSize_ = uint64_t(file.header_.payloadSize) + MemoryCardHeader::kSize;
    // The save's size may have changed, so its list entry needs a refresh.
    state_ |= kRefreshList;
    call(callback, &file, MemoryCardError::Success);
    return true;
}

bool Win32MemoryCardManager::readFile(MemoryCardFile* base, MemoryCardCallback callback)
{
    if (!requireInitialized(__LINE__) || !base)
        return false;
    auto& file = static_cast<Win32MemoryCardFile&>(*base);
    const uint32_t payloadSize = file.header_.payloadSize;
    if (!file.data_ || file.bufferSize_ < payloadSize)
        return failFile(file, MemoryCardError::NoSpace, callback);

    uint8_t bytes[MemoryCardHeader::kSize];
    bool shortRead = false;
    if (!readExactly(file.handle_, bytes, sizeof bytes, 0, shortRead))
        return shortRead ? failFile(file, MemoryCardError::Damaged, callback) : failWin32(file, callback);
    const MemoryCardHeader stored = MemoryCardHeader::decode(bytes);
    // The buffer was sized for the header known to this object, so a stored header with another
    // size or kind is refused before any payload byte is read.
    if (stored.payloadSize != payloadSize || stored.kind != file.header_.kind
        || stored.headerSize != MemoryCardHeader::kSize)
        return failFile(file, MemoryCardError::Damaged, callback);
    if (!readExactly(file.handle_, file.data_, payloadSize, MemoryCardHeader::kSize, shortRead))
        return shortRead ? failFile(file, MemoryCardError::Damaged, callback) : failWin32(file, callback);
    // Takes over the stored title, subtitle and CRC. This precedes the CRC check, so after a
    // mismatch getChecksum gives the stored value and the buffer already holds the payload that
    // was read.
    file.header_ = stored;
    if (stored.crc != 0 && Crc32(0, file.data_, payloadSize) != stored.crc)
        return failFile(file, MemoryCardError::Damaged, callback);
    call(callback, &file, MemoryCardError::Success);
    return true;
}

bool Win32MemoryCardManager::closeFile(MemoryCardFile* file, MemoryCardCallback callback)
{
    if (!file)
        return false;
    // The callback runs while the object still exists. It must not keep the pointer or close the
    // file itself, because the object is deleted right after.
    call(callback, file, MemoryCardError::Success);
    delete file;
    return true;
}

bool Win32MemoryCardManager::deleteFile(const char* name, int32_t slot, MemoryCardCallback callback, void* value)
{
    if (!requireInitialized(__LINE__))
        return false;
    std::string hostPath;
    bool removed = false;
    // When resolve fails it has already recorded the error, which the code after the success
    // branch then passes on.
    if (resolve(name, slot, platform::PathMode::Existing, hostPath)) {
        // A save held open by a file object is in use, as the exclusive open says.
        removed = platform::deleteFile(hostPath);
        if (!removed)
            setLastWin32Error(platform::lastError(), slot);
    }
    if (removed) {
        // Erasing frees the entry, so a pointer to it from findFileInfo ends here. The list counts
        // as changed even if the save had not been listed yet.
        if (const MemoryCardFileInfo* info = find(name, slot))
            std::erase_if(files_, [info](const auto& entry) { return entry.get() == info; });
        listChanged_ = true;
        call(callback, value, MemoryCardError::Success);
        return true;
    }
    // A save that is not there is no failure of the delete.
    if (lastError_.code == MemoryCardError::NotFound)
        setLastError(MemoryCardError::Success, slot);
    call(callback, value, lastError_.code);
    return false;
}

bool Win32MemoryCardManager::fileExists(const char* name, int32_t slot)
{
    if (!requireInitialized(__LINE__))
        return false;
    setLastError(MemoryCardError::Success, slot);
    std::string hostPath;
    if (!resolve(name, slot, platform::PathMode::Existing, hostPath)) {
        reportNothingFurther(name, slot);
        return false;
    }
    state_ |= kRefreshList;
    // No open here: a save held by a file object exists all the same.
    platform::FileStatus status;
    // A folder whose name ends in ".sav" is not a save. A status that cannot be read also counts
    // as absent, with the slot's error left at Success.
    return platform::getStatus(hostPath, status) && !status.isFolder;
}

uint32_t Win32MemoryCardManager::blocksNeeded(int32_t, uint32_t payloadSize)
{
    // For a payload of 10000 bytes: 10080 with the header is 3 pages, plus 2 makes 5 pages or
    // 20480 bytes, which rounds up to 2 blocks.
    const uint64_t bytes = pagesOf(uint64_t(payloadSize) + MemoryCardHeader::kSize) * kPageSize + 2 * kPageSize;
    return uint32_t((bytes + kBlockSize - 1) / kBlockSize);
}

uint32_t Win32MemoryCardManager::freeBlocks(int32_t)
{
    if (!requireInitialized(__LINE__))
        return 0;
    uint64_t bytes = 0;
    // The folder is made first because the free space is asked for by its path.
    if (!makeSaveFolder() || !platform::getFreeSpace(saveFolder_, bytes))
        return 0;
    // Rounds down, since a partly free block cannot be counted on; the quotient is clamped because
    // it may exceed 32 bits.
    const uint64_t blocks = bytes / kBlockSize;
    return blocks > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(blocks);
}

uint32_t Win32MemoryCardManager::blocksShort(int32_t slot, const char*, uint32_t payloadSize)
{
    if (!requireInitialized(__LINE__))
        return 0;
    const uint32_t needed = blocksNeeded(slot, payloadSize);
    const uint32_t free = freeBlocks(slot);
    // The comparison guards the unsigned subtraction from wrapping. Unknown free space counts as
    // 0, so then the whole need is reported as short.
    return needed > free ? needed - free : 0;
}

uint32_t Win32MemoryCardManager::fileBlocks(int32_t slot, const char* name)
{
    if (!requireInitialized(__LINE__))
        return 0;
    refreshFileList();
    const MemoryCardFileInfo* info = findFileInfo(name, slot);
    if (!info)
        return 0;
    // Rounds down, unlike blocksNeeded: a file of 10080 bytes is 5 pages with the extra two, which
    // gives 1 block here and 2 there.
    return uint32_t((pagesOf(info->size) + 2) * kPageSize / kBlockSize);
}

uint32_t Win32MemoryCardManager::checkCard(int32_t)
{
    return MemoryCardError::Success;
}

uint32_t Win32MemoryCardManager::checkCanSave(int32_t slot, const char* name, uint32_t payloadSize)
{
    if (!requireInitialized(__LINE__))
        return MemoryCardError::Failure;
    if (const uint32_t card = checkCard(slot))
        return card;
    uint64_t bytes = 0;
    if (!makeSaveFolder())
        return MemoryCardError::NotFound;
    // Asked directly because freeBlocks turns a failure into 0, which would look like a full disk
    // instead of the real error.
    if (!platform::getFreeSpace(saveFolder_, bytes))
        return mapWin32Error(platform::lastError());
    return blocksShort(slot, name, payloadSize) > 0 ? MemoryCardError::NoSpace : MemoryCardError::Success;
}

const MemoryCardDeviceInfo* Win32MemoryCardManager::getDeviceInfo(int32_t)
{
    return &kDeviceInfo;
}

bool Win32MemoryCardManager::refreshFileList()
{
    if (!requireInitialized(__LINE__))
        return false;
    if (state_ & kRefreshList) {
        state_ &= ~kRefreshList;
        platform::FolderReader folder;
        platform::FolderReader::Entry entry;
        if (!saveFolder_.empty() && folder.open(saveFolder_)) {
            while (folder.next(entry)) {
                // The length test drops a file named just ".sav", which would leave an empty save
                // name.
                if (entry.isFolder || entry.name.size() <= kExtensionLength || !platform::matchPattern("*.sav", entry.name))
                    continue;
                const std::string name = entry.name.substr(0, entry.name.size() - kExtensionLength);
                // The search ignores letter case, so a known save gets its size updated instead of
                // a second entry.
                MemoryCardFileInfo* info = find(name.c_str(), 0);
                if (!info) {
                    // Each entry is allocated on its own, so pointers handed out earlier stay
                    // valid when the vector grows.
                    files_.push_back(std::make_unique<MemoryCardFileInfo>());
                    info = files_.back().get();
                    copyString(info->name, sizeof info->name, name.c_str());
                    info->slot = 0;
                    listChanged_ = true;
                }
                platform::FileStatus status;
                const bool known = platform::getStatus(saveFolder_ + "/" + entry.name, status);
                // An unreadable status gives size 0, and a size beyond 32 bits is held at the
                // maximum instead of wrapping.
                info->size = !known ? 0 : status.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(status.size);
            }
        }
    }
    // Reports new and deleted names since the last call and then clears the flag, so a change is
    // reported once. A changed size alone does not count.
    const bool changed = listChanged_;
    listChanged_ = false;
    return changed;
}

const MemoryCardFileInfo* Win32MemoryCardManager::findFileInfo(const char* name, int32_t slot)
{
    return find(name, slot);
}

MemoryCardFileInfo* Win32MemoryCardManager::find(const char* name, int32_t slot)
{
    if (!name)
        return nullptr;
    for (const auto& info : files_) {
        // Slot -1 matches an entry in any slot.
        if ((slot == -1 || info->slot == slot) && compareNoCase(info->name, name) == 0)
            return info.get();
    }
    return nullptr;
}

const MemoryCardFileInfo* Win32MemoryCardManager::getFileInfo(int32_t index)
{
    // The index follows the list order and shifts when deleteFile removes an earlier entry.
    if (index < 0 || index >= int32_t(files_.size()))
        return nullptr;
    return files_[size_t(index)].get();
}

void stopSaveStorage()
{
    gWin32MemoryCardManager.shutdown();
}
