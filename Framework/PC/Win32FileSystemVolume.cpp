/*
 * Turns file names into open, shared file contents. A name is normalised, resolved against the
 * search roots to an upper-case path plus a host path, and openResolved then reuses the table
 * entry for that path or creates one. The use count in the entry decides when close frees the
 * bytes. The derived volume puts an index of bare names in front of the root search and keeps it
 * in step as roots come and go. Both hash tables rely on fileNameHash and compareNoCase agreeing
 * on ASCII case.
 */
#include "Framework/PC/Win32FileSystemVolume.h"

#include "Framework/PC/Win32FileIterator.h"

#include <cstring>
#include <vector>

namespace {

// Changes ASCII letters and nothing else, whatever the locale, so the bytes of multi-byte
// characters pass through untouched.
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c; }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// A missing path and a folder both give false.
bool isFileAt(const std::string& hostPath)
{
    platform::FileStatus status;
    return platform::getStatus(hostPath, status) && !status.isFolder;
}

// The full engine-form path of a folder name: relative names are taken against the working
// folder, "." and ".." are folded, separators become "\". No trailing "\" except the root.
bool fullFolderPath(const char* folder, std::string& full)
{
    // Stays empty for a name that starts with a separator, so the working folder plays no part
    // there. An empty name gives the working folder itself.
    std::string base;
    if (!isSeparator(folder[0])) {
        if (!platform::currentFolderEngineForm(base))
            return false;
    }
    std::vector<std::string> parts;
    // Splits text at separators and applies the parts to the shared list. Running i up to
    // text.size() flushes the last part, which has no separator after it.
    auto add = [&parts](std::string_view text) {
        size_t start = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || isSeparator(text[i])) {
                const std::string_view part = text.substr(start, i - start);
                start = i + 1;
                if (part.empty() || part == ".")
                    continue;
                // At the root there is nothing to remove, so further ".." parts are ignored.
                if (part == "..") {
                    if (!parts.empty())
                        parts.pop_back();
                    continue;
                }
                parts.emplace_back(part);
            }
        }
    };
    // The base goes first so that ".." in the folder can climb out of it: "\HOME\ME" with
    // "../GAME/./X" ends as "\HOME\GAME\X".
    add(base);
    add(folder);
    full.clear();
    for (const std::string& part : parts) {
        full += '\\';
        full += part;
    }
    if (full.empty())
        full.push_back('\\');
    return true;
}

} // namespace

// Folding capitals puts spellings that differ in ASCII case into the same bucket. "Ab" gives 97 *
// 131 + 98 = 12805, which is bucket 1 of 97. Overflow wraps modulo 2^32. Nodes keep the full hash,
// so a look-up compares strings after the hashes match.
uint32_t fileNameHash(const char* name)
{
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        const unsigned c = (*p >= 'A' && *p <= 'Z') ? *p + ('a' - 'A') : *p;
        h = h * 131u + c;
    }
    return h;
}

// ---- OpenFileData --------------------------------------------------------------------------

bool OpenFileData::open(const std::string& hostPath, bool openWritable)
{
    // Drops whatever the object held, so it can be opened again, and a failed open leaves it
    // empty.
    close();
    platform::FileHandle file;
    if (!file.open(hostPath, openWritable ? platform::OpenMode::ReadWrite : platform::OpenMode::Read))
        return false;
    uint64_t length = 0;
    if (!file.getSize(length))
        return false;
    // Sizes are kept in 32 bits here and in OpenFile, so a longer file is refused instead of
    // having its size cut.
    if (length > UINT32_MAX) {
        platform::setLastError(platform::win32::NotEnoughMemory);
        return false;
    }
    writable = openWritable ? 1 : 0;
    size = uint32_t(length);
    if (!openWritable && size < kReadWholeBelow) {
        buffer = std::make_unique<uint8_t[]>(size);
        size_t got = 0;
        // A short read counts as a failure, for instance when the file shrank after its size was
        // taken.
        if (!file.readAt(buffer.get(), size, 0, got) || got != size) {
            close();
            return false;
        }
        ownsBuffer = 1;
        view = buffer.get();
        return true;
    }
    if (!mapping.map(file, size, openWritable)) {
        close();
        return false;
    }
    view = mapping.data();
    return true;
}

// Puts each member back to its initial state. The failure paths in open use it too, because size
// and writable are already set by then.
void OpenFileData::close()
{
    buffer.reset();
    mapping.unmap();
    ownsBuffer = 0;
    writable = 0;
    size = 0;
    view = nullptr;
}

// ---- Win32FileSystemVolume -----------------------------------------------------------------

Win32FileSystemVolume::Win32FileSystemVolume() = default;

// Frees the entries whatever their use counts, so the data pointers given out in OpenFile end with
// the volume and the volume must outlive their use.
Win32FileSystemVolume::~Win32FileSystemVolume()
{
    for (OpenFileEntry*& bucket : openFiles_) {
        while (OpenFileEntry* entry = bucket) {
            bucket = entry->next;
            delete entry;
        }
    }
    roots_.deleteAll();
}

// "scripts/main.pvm" becomes "SCRIPTS\MAIN.PVM". When the result is false, out may hold a partial
// name without a terminator and must not be read.
bool Win32FileSystemVolume::prepareName(const char* name, char* out)
{
    if (!name)
        return false;
    int i = 0;
    for (; name[i]; ++i) {
        // Reached only when another character follows a full buffer, so a name of exactly
        // kMaxFileNameLength characters is accepted and its terminator takes the extra byte.
        if (i == kMaxFileNameLength)
            return false;
        out[i] = name[i] == '/' ? '\\' : upperAscii(name[i]);
    }
    out[i] = '\0';
    return true;
}

// Expects the output of prepareName, since it looks for "\" and not "/". A drive needs the "\"
// after the colon: "C:\X" is absolute, "C:X" is not.
bool Win32FileSystemVolume::isAbsolute(const char* name)
{
    if (name[0] == '\\')
        return true;
    const char c = upperAscii(name[0]);
    return c >= 'A' && c <= 'Z' && name[1] == ':' && name[2] == '\\';
}

bool Win32FileSystemVolume::hostPathOf(const char* resolvedName, std::string& hostPath) const
{
    // The roots know their host spelling; only the part below one needs matching.
    for (const SearchRoot* root = roots_.first; root; root = root->next) {
        // The root path ends in "\", so "\GAME\" does not match a name below "\GAMES\". If the
        // rest of the name cannot be translated below this root, the later roots are still tried.
        if (compareNoCaseN(resolvedName, root->path.c_str(), root->length) == 0 &&
            platform::toHostPathBelow(root->hostPath, resolvedName + root->length, hostPath))
            return true;
    }
    return platform::toHostPath(resolvedName, hostPath);
}

bool Win32FileSystemVolume::resolveAbsolute(const char* prepared, const char* original, char* out, int size,
                                            std::string& hostPath)
{
    const size_t length = std::strlen(prepared);
    if (length >= size_t(size))
        return false;
    std::string host;
    // The disk look-up uses the caller's spelling, while out receives the upper-case form that
    // keys the open-file table. Both results are written on success alone.
    if (!hostPathOf(original, host) || !isFileAt(host))
        return false;
    std::memcpy(out, prepared, length + 1);
    hostPath = std::move(host);
    return true;
}

bool Win32FileSystemVolume::searchRoots(const char* prepared, const char* original, char* out, int size,
                                        std::string& hostPath)
{
    const size_t length = std::strlen(prepared);
    std::string host;
    // List order is priority: the first root that has the file wins and hides files of the same
    // name in later roots.
    for (const SearchRoot* root = roots_.first; root; root = root->next) {
        // A path that does not fit is skipped rather than cut: a cut name could be another file.
        if (size_t(root->length) + length >= size_t(size))
            continue;
        if (!platform::toHostPathBelow(root->hostPath, original, host) || !isFileAt(host))
            continue;
        // No separator is added because the root path already ends in one. "\GAME\" and "A.TXT"
        // make 6 + 5 characters, and length + 1 copies the terminator too, so out needs 12 bytes.
        std::memcpy(out, root->path.c_str(), size_t(root->length));
        std::memcpy(out + root->length, prepared, length + 1);
        hostPath = std::move(host);
        return true;
    }
    return false;
}

bool Win32FileSystemVolume::resolvePath(char* out, int size, const char* name, std::string& hostPath)
{
    // One byte more than the longest accepted name, as prepareName requires.
    char prepared[kMaxFileNameLength + 1];
    if (!out || size <= 0 || !prepareName(name, prepared))
        return false;
    if (isAbsolute(prepared))
        return resolveAbsolute(prepared, name, out, size, hostPath);
    return searchRoots(prepared, name, out, size, hostPath);
}

SearchRoot* Win32FileSystemVolume::addSearchRoot(const char* folder)
{
    if (!folder)
        return nullptr;
    std::string full;
    if (!fullFolderPath(folder, full))
        return nullptr;
    std::string hostPath;
    platform::FileStatus status;
    // The folder is looked up by the spelling given, before the upper-case copy is made, and it
    // must exist already.
    if (!platform::toHostPath(full, hostPath) || !platform::getStatus(hostPath, status) || !status.isFolder)
        return nullptr;

    std::string upper = full;
    for (char& c : upper)
        c = upperAscii(c);
    // Makes the trailing "\" hold for each root, which the prefix test in hostPathOf and the joins
    // in the resolve methods rely on. The top folder already is "\".
    if (upper.back() != '\\')
        upper += '\\';
    if (upper.size() >= size_t(kResolvedPathSize))
        return nullptr;
    // A folder that is already listed gives null, the same as a failure, so the caller does not
    // receive the existing root.
    for (const SearchRoot* root = roots_.first; root; root = root->next) {
        if (size_t(root->length) == upper.size() && compareNoCase(root->path.c_str(), upper.c_str()) == 0)
            return nullptr;
    }

    auto* root = new SearchRoot;
    root->length = int32_t(upper.size());
    root->path = upper.c_str();
    // The host's top folder "/" keeps its slash, because stripping it would leave an empty path.
    if (hostPath.size() > 1 && hostPath.back() == '/')
        hostPath.pop_back();
    root->hostPath = std::move(hostPath);
    // The list owns the root from here on. The pointer returned stays valid until removeSearchRoot
    // or the destructor.
    roots_.append(root);
    return root;
}

// The pointer is compared with the list before it is used, so null or a root that is not listed
// does nothing. Files already open are not affected, as their entries hold their own path and
// data. Returning at once matters because r dangles after the delete.
void Win32FileSystemVolume::removeSearchRoot(SearchRoot* root)
{
    for (SearchRoot* r = roots_.first; r; r = r->next) {
        if (r == root) {
            roots_.remove(root);
            delete root;
            return;
        }
    }
}

// Needs a resolved path, because the table is keyed by those. A relative name has to go through
// resolvePath first.
const OpenFileEntry* Win32FileSystemVolume::findOpenEntry(const char* resolvedPath) const
{
    const uint32_t hash = fileNameHash(resolvedPath);
    for (const OpenFileEntry* entry = openFiles_[hash % kFileTableBuckets]; entry; entry = entry->next) {
        if (entry->hash == hash && compareNoCase(entry->path.c_str(), resolvedPath) == 0)
            return entry;
    }
    return nullptr;
}

bool Win32FileSystemVolume::openResolved(const char* resolved, const std::string* hostPath, OpenFile& file)
{
    // The look-up is const so that it can be offered publicly; the entries themselves are created
    // non-const, so changing the count through the cast is allowed.
    auto* entry = const_cast<OpenFileEntry*>(findOpenEntry(resolved));
    if (entry) {
        // A second open shares the bytes already loaded and does not go to the disk.
        ++entry->useCount;
    } else {
        std::string host;
        if (!hostPath) {
            if (!hostPathOf(resolved, host))
                return false;
            hostPath = &host;
        }
        // Held by a unique_ptr until the data is open, so a failure frees the entry before it
        // reaches the table.
        auto fresh = std::make_unique<OpenFileEntry>();
        if (!fresh->data.open(*hostPath, false))
            return false;
        entry = fresh.release();
        entry->hash = fileNameHash(resolved);
        entry->path = resolved;
        entry->useCount = 1;
        // A reference to the bucket head, so the last assignment links the new entry in at the
        // front.
        OpenFileEntry*& bucket = openFiles_[entry->hash % kFileTableBuckets];
        entry->next = bucket;
        bucket = entry;
    }
    file.size = entry->data.size;
    file.data = entry->data.view;
    // The entry doubles as the handle, which lets close find it without resolving a name again.
    file.handle = entry;
    file.volume = this;
    return true;
}

bool Win32FileSystemVolume::open(const char* name, OpenFile& file)
{
    char resolved[kResolvedPathSize];
    std::string hostPath;
    if (!resolvePath(resolved, sizeof resolved, name, hostPath))
        return false;
    return openResolved(resolved, &hostPath, file);
}

bool Win32FileSystemVolume::openFromInfo(const FileInfo& info, OpenFile& file)
{
    // The name must end inside its array and must not be empty. It is taken as already resolved,
    // as getInfo writes it, so the search roots are not consulted again and a root added since
    // cannot change which file is meant.
    if (!std::memchr(info.name, '\0', sizeof info.name) || !info.name[0])
        return false;
    return openResolved(info.name, nullptr, file);
}

// Each successful open needs exactly one close. After two opens of a path the count is 2; the
// first close leaves the data in place and the second frees it, which ends every pointer to it. A
// null handle is ignored.
void Win32FileSystemVolume::close(OpenFile& file)
{
    auto* entry = static_cast<OpenFileEntry*>(file.handle);
    if (!entry || --entry->useCount > 0)
        return;
    // Walks the links rather than the entries, so taking out the bucket's first entry needs no
    // special case.
    for (OpenFileEntry** link = &openFiles_[entry->hash % kFileTableBuckets]; *link; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            break;
        }
    }
    delete entry;
}

// Reads the status of the file without opening it, so neither the table nor a use count changes.
bool Win32FileSystemVolume::getInfo(const char* name, FileInfo& info)
{
    char resolved[kResolvedPathSize];
    std::string hostPath;
    if (!resolvePath(resolved, sizeof resolved, name, hostPath))
        return false;
    // A resolved path may be longer than the name field of FileInfo. Such a file is refused,
    // because a cut name could not be opened again by openFromInfo.
    const size_t length = std::strlen(resolved);
    if (length > size_t(kMaxFileInfoNameLength))
        return false;
    platform::FileStatus status;
    if (!platform::getStatus(hostPath, status) || status.isFolder || status.size > UINT32_MAX)
        return false;
    // Clearing the whole struct first leaves zeros behind the name. It happens after the checks,
    // so a failure keeps the caller's info as it was.
    info = FileInfo{};
    std::memcpy(info.name, resolved, length + 1);
    info.size = uint32_t(status.size);
    info.modificationTime = status.modificationTime;
    return true;
}

// Adds up the open contents as 32-bit words, wrapping on overflow. Addition does not depend on
// order, so the order of opening does not matter, and a file opened several times counts once. The
// last one to three bytes of a file are left out: a 10-byte file adds two words.
uint32_t Win32FileSystemVolume::checksumOpenFiles()
{
    uint32_t sum = 0;
    for (const OpenFileEntry* bucket : openFiles_) {
        for (const OpenFileEntry* entry = bucket; entry; entry = entry->next) {
            const uint8_t* bytes = entry->data.view;
            for (uint32_t i = 0; i + 4 <= entry->data.size; i += 4) {
                uint32_t word;
                // Copying avoids a misaligned access through a cast pointer. The word is in the
                // machine's byte order.
                std::memcpy(&word, bytes + i, 4);
                sum += word;
            }
        }
    }
    return sum;
}

// ---- Win32PreEnumFileSystemVolume ----------------------------------------------------------

// Fills (mode 1) or empties (mode 0) the name index from one root's files.
class W32PEFSVProcessor : public FileProcessor {
public:
    W32PEFSVProcessor(Win32PreEnumFileSystemVolume& volume, SearchRoot* root, int mode)
        : volume_(volume), root_(root), mode_(mode)
    {
    }

    bool onFile(const char* name, const char* folder) override
    {
        // Passes on the bare name as the folder lists it. The folder is not needed, since walkRoot
        // does not recurse.
        volume_.indexName(name, root_, mode_);
        return true;
    }
    // True lets the iterator read the root folder; false would leave the index unchanged.
    bool onFolder(const char* folder) override { return true; }

private:
    Win32PreEnumFileSystemVolume& volume_;
    SearchRoot* root_;
    int mode_;
};

// The nodes belong to this class, the roots they point to belong to the base class, whose
// destructor runs afterwards.
Win32PreEnumFileSystemVolume::~Win32PreEnumFileSystemVolume()
{
    for (NameIndexNode*& bucket : index_) {
        while (NameIndexNode* node = bucket) {
            bucket = node->next;
            delete node;
        }
    }
}

// A hit says that the name was seen when a root was walked, not that the file is still there.
const NameIndexNode* Win32PreEnumFileSystemVolume::findIndexed(const char* name) const
{
    const uint32_t hash = fileNameHash(name);
    for (const NameIndexNode* node = index_[hash % kFileTableBuckets]; node; node = node->next) {
        if (node->hash == hash && compareNoCase(node->name.c_str(), name) == 0)
            return node;
    }
    return nullptr;
}

void Win32PreEnumFileSystemVolume::indexName(const char* name, SearchRoot* root, int mode)
{
    const uint32_t hash = fileNameHash(name);
    // After the loop link refers to the matching node's link, or to the null at the end of the
    // chain when the name is new. The removal below unlinks through it.
    NameIndexNode** link = &index_[hash % kFileTableBuckets];
    for (; *link; link = &(*link)->next) {
        if ((*link)->hash == hash && compareNoCase((*link)->name.c_str(), name) == 0)
            break;
    }
    NameIndexNode* node = *link;
    if (mode == 1) {
        if (node) {
            // The first root stays recorded, which matches the search order because roots are
            // appended at the tail.
            ++node->entry.count;
            return;
        }
        node = new NameIndexNode;
        node->hash = hash;
        node->name = name;
        node->entry = {1, root};
        node->next = index_[hash % kFileTableBuckets];
        index_[hash % kFileTableBuckets] = node;
        return;
    }
    // With a name in two roots the count goes from 2 to 1 and the node stays, possibly still
    // naming the root being removed; repointEntries settles that. A name that is not indexed is
    // ignored.
    if (node && --node->entry.count <= 0) {
        *link = node->next;
        delete node;
    }
}

void Win32PreEnumFileSystemVolume::walkRoot(SearchRoot* root, int mode)
{
    W32PEFSVProcessor processor(*this, root, mode);
    Win32FileIterator walk;
    // The base folder comes from the host spelling, not from the upper-case path. Without
    // recursion, just the files directly in the root are indexed. The temporary string need not
    // outlive the call, as begin copies it.
    if (walk.begin("*.*", platform::toEngineForm(root->hostPath).c_str(), false))
        walk.run(processor);
}

void Win32PreEnumFileSystemVolume::repointEntries(SearchRoot* removed)
{
    std::string host;
    for (NameIndexNode*& bucket : index_) {
        // Has no step expression: link moves on when a node is kept and stays put when one is
        // unlinked, so the node that follows is not skipped.
        for (NameIndexNode** link = &bucket; *link;) {
            NameIndexNode* node = *link;
            if (node->entry.root != removed) {
                link = &node->next;
                continue;
            }
            SearchRoot* holder = nullptr;
            for (SearchRoot* root = searchRoots().first; root && !holder; root = root->next) {
                // The removed root is still in the list at this point, so it has to be passed over
                // by hand.
                if (root != removed && platform::toHostPathBelow(root->hostPath, node->name.c_str(), host) &&
                    isFileAt(host))
                    holder = root;
            }
            if (holder) {
                // The new root may spell the name differently; the index keeps its spelling.
                node->entry.root = holder;
                // The loop stops at the first holder, so host still has its path, and the part
                // after the last "/" is the file's own spelling. resolvePath joins this name to
                // the root's host path, so the two must change together. The hash stays right
                // because the names differ at most in case.
                node->name = host.c_str() + host.rfind('/') + 1;
                link = &node->next;
            } else {
                *link = node->next;
                delete node;
            }
        }
    }
}

bool Win32PreEnumFileSystemVolume::resolvePath(char* out, int size, const char* name, std::string& hostPath)
{
    char prepared[kMaxFileNameLength + 1];
    if (!out || size <= 0 || !prepareName(name, prepared))
        return false;
    if (isAbsolute(prepared))
        return resolveAbsolute(prepared, name, out, size, hostPath);
    // Names that start with a dot, such as "..\X.TXT", bypass the index and go straight to the
    // root search.
    if (prepared[0] != '.') {
        // Only bare names are in the index, so a name with a folder never hits.
        if (const NameIndexNode* node = findIndexed(prepared)) {
            const SearchRoot* root = node->entry.root;
            const size_t length = std::strlen(prepared);
            // A path that does not fit falls through to the root search, where another root with a
            // shorter path may still hold the file.
            if (size_t(root->length) + length < size_t(size)) {
                std::memcpy(out, root->path.c_str(), size_t(root->length));
                std::memcpy(out + root->length, prepared, length + 1);
                // Built from the index without asking the disk, so a file deleted since the walk
                // still resolves and the failure shows when it is opened.
                hostPath = root->hostPath + "/" + node->name.c_str();
                return true;
            }
        }
        // With the flag set, a miss still searches the roots, which finds names with a folder part
        // and files created after the walk. With it clear, a miss is final.
        if (!searchOnMiss_)
            return false;
    }
    return searchRoots(prepared, name, out, size, hostPath);
}

SearchRoot* Win32PreEnumFileSystemVolume::addSearchRoot(const char* folder)
{
    SearchRoot* root = Win32FileSystemVolume::addSearchRoot(folder);
    // A refused folder, including one listed already, is not walked, so its names are not counted
    // twice.
    if (root)
        walkRoot(root, 1);
    return root;
}

void Win32PreEnumFileSystemVolume::removeSearchRoot(SearchRoot* root)
{
    // Checked before anything else because walkRoot reads the root's host path, which is valid
    // only for a listed root.
    bool listed = false;
    for (const SearchRoot* r = searchRoots().first; r && !listed; r = r->next)
        listed = r == root;
    if (!listed)
        return;
    // The order matters. The walk needs the root's host path and lowers the counts, repointEntries
    // then moves or drops the nodes that still name the root, and the base class deletes the root
    // last. Deleting it earlier would leave index entries pointing at freed memory.
    walkRoot(root, 0);
    repointEntries(root);
    Win32FileSystemVolume::removeSearchRoot(root);
}
