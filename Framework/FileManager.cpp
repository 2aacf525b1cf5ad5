/*
 * Resolves engine file names by asking a list of volumes in order, and runs one asynchronous read
 * at a time. Starting up puts the resource volume ahead of the disk volume, volumes added later go
 * in front, and the first to accept a name ends the search. The checked entries filter the name,
 * then take the same path. Starting, stopping and changes to volumes or search roots raise a
 * generation number, which tells holders of resolved names to look them up again.
 */
#include "Framework/FileManager.h"

#include "Framework/PC/Win32FileSystemVolume.h"
#include "Framework/PC/Win32ResourceVolume.h"
#include "Framework/ReadRequestQueue.h"
#include "platform/files/Files.h"

#include <cstring>

FileManager gFileManager;

namespace {

// Every volume that exists, so that an OpenFile outliving its volume (a static owner
// destroyed after the manager stopped) does not call into freed memory. Constant-initialised.
IList<FVolume, 1> gLiveVolumes;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

} // namespace

// ---- OpenFile and FVolume ------------------------------------------------------------------

void OpenFile::close()
{
    // With the volume gone, its entry for the file is not touched and only the fields below are
    // cleared.
    if (volume && FVolume::isLive(volume))
        volume->close(*this);
    data = nullptr;
    size = 0;
    handle = nullptr;
    volume = nullptr;
}

FVolume::FVolume() { gLiveVolumes.append(this); }

FVolume::~FVolume() { gLiveVolumes.remove(this); }

bool FVolume::isLive(const FVolume* volume)
{
    // Compares addresses only and never follows the pointer passed in, which may already be
    // dangling. The cast picks the links of list 1, because a volume also sits in the manager's
    // own list.
    for (FVolume* v = gLiveVolumes.first; v; v = static_cast<IListNode<FVolume, 1>*>(v)->next) {
        if (v == volume)
            return true;
    }
    return false;
}

// ---- FileManager ---------------------------------------------------------------------------

FileManager::FileManager() : reader_(std::make_unique<platform::AsyncReader>()) {}

FileManager::~FileManager() { shutdown(); }

void FileManager::init()
{
    shutdown();
    resources_ = new Win32ResourceVolume;
    disk_ = new Win32PreEnumFileSystemVolume;
    volumes_.append(resources_);
    volumes_.append(disk_);
}

void FileManager::shutdown()
{
    // Comes first so that no read is still writing into its destination while the volumes are torn
    // down.
    reader_->cancel();
    while (FVolume* volume = volumes_.last) {
        // Unlinked before deletion, so the list never holds a deleted volume.
        volumes_.remove(volume);
        delete volume;
    }
    resources_ = nullptr;
    disk_ = nullptr;
    notifier = nullptr;
    readName_.clear();
    ++namesGeneration_;
}

bool FileManager::open(const char* name, OpenFile& file)
{
    // Happens before the name is checked, so a failed open also leaves the file closed.
    file.close();
    if (!name)
        return false;
    for (FVolume* volume = volumes_.first; volume; volume = IList<FVolume>::links(volume).next) {
        if (volume->open(name, file))
            return true;
    }
    return false;
}

void FileManager::addVolume(FVolume* volume)
{
    volumes_.insertBefore(volume, volumes_.first);
    ++namesGeneration_;
}

bool FileManager::getInfo(const char* name, FileInfo& info)
{
    if (!name)
        return false;
    for (FVolume* volume = volumes_.first; volume; volume = IList<FVolume>::links(volume).next) {
        if (volume->getInfo(name, info))
            return true;
    }
    return false;
}

bool FileManager::openDataFile(const char* name, OpenFile& file)
{
    if (!isDataName(name)) {
        file.close();
        return false;
    }
    return open(name, file);
}

bool FileManager::getDataFileInfo(const char* name, FileInfo& info)
{
    return isDataName(name) && getInfo(name, info);
}

bool FileManager::isDataName(const char* name)
{
    if (!name || !name[0])
        return false;
    const size_t length = std::strlen(name);
    if (length > size_t(kMaxFileNameLength))
        return false;
    if (isSeparator(name[0]))
        return false;
    // Setting bit 0x20 folds upper case to lower: 'C' (0x43) becomes 'c' (0x63).
    const char first = char(name[0] | 0x20);
    if (first >= 'a' && first <= 'z' && name[1] == ':')
        return false;
    // No ".." component anywhere.
    size_t start = 0;
    // Runs one step past the last character so that the final component is checked too. In
    // "a\..\b" the component starting at 2 ends at 4 and is refused, while "a..b" is a single
    // component of four characters and passes.
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || isSeparator(name[i])) {
            if (i - start == 2 && name[start] == '.' && name[start + 1] == '.')
                return false;
            start = i + 1;
        }
    }
    return true;
}

SearchRoot* FileManager::addSearchRoot(const char* folder)
{
    if (!disk_)
        return nullptr;
    // Raised before the outcome is known, so a refused folder also counts; that costs no more than
    // a repeated lookup.
    ++namesGeneration_;
    return disk_->addSearchRoot(folder);
}

void FileManager::removeSearchRoot(SearchRoot* root)
{
    if (root && disk_) {
        ++namesGeneration_;
        disk_->removeSearchRoot(root);
    }
}

bool FileManager::toHostPath(const char* resolvedName, std::string& hostPath) const
{
    if (!resolvedName)
        return false;
    if (disk_)
        return disk_->hostPathOf(resolvedName, hostPath);
    return platform::toHostPath(resolvedName, hostPath);
}

// ---- The asynchronous reader ---------------------------------------------------------------

bool FileManager::startRead(void* destination, const ReadRequest& request, uint32_t count, uint32_t offset)
{
    // Streaming reads one file many times over; its host path is worked out once (and again
    // when the remembered one no longer opens).
    const char* name = request.file.name;
    // The name must end inside its array, since the comparison and copy below read up to the
    // terminator.
    if (!std::memchr(name, '\0', sizeof request.file.name))
        return false;
    if (readName_ == name && reader_->start(readHostPath_, offset, destination, count))
        return true;
    // Tells a reader in use from a remembered path that no longer opens. Only the second goes on
    // to resolve the name again.
    if (reader_->isBusy())
        return false;
    // Forgotten before the path is overwritten, so a failed conversion cannot leave the old name
    // paired with a wrong path.
    readName_.clear();
    if (!toHostPath(name, readHostPath_))
        return false;
    readName_ = name;
    return reader_->start(readHostPath_, offset, destination, count);
}

int FileManager::pollRead()
{
    switch (reader_->poll()) {
    case platform::AsyncReader::State::Reading: return 1;
    case platform::AsyncReader::State::Done: return 0;
    case platform::AsyncReader::State::Failed: return -1;
    case platform::AsyncReader::State::Idle: break;
    }
    return -2;
}

bool FileManager::cancelRead() { return reader_->cancel(); }

void startFileManager() { gFileManager.init(); }

void stopFileManager() { gFileManager.shutdown(); }
