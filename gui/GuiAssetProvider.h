// The GUI's one asset provider: turns the resource names GUI data uses into ids, fetches
// the resources into counted references, makes GUI fonts, classifies file names by the
// extensions of its table of asset kinds, and loads interface files into GUI trees. Made
// by the GUI manager's createAssetProvider and deleted at its shutdown.
//
// GUI names are bare file names: a name the bundles do not hold in full is looked up by
// its part before the first '.', and "?" with hexadecimal digits is that id. Every typed
// fetch answers only a resource of its own kind: a bare name may find a resource of
// another kind ("Main.ifc" unknown, "Main.tif" held), which the fetch refuses.
//
// Main thread only.
#pragma once

#include "Framework/BundleFormat.h"
#include "Framework/String.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class FileManager;
class GuiFont;
class GuiInterface;
class ResourceBase;
class ResourceManager;
class ResourceRef;
class ResourceType;

// A row of the kind table: the kind bit, its name, its file-dialog filter, its
// extensions (separated by ';') and its resource type name.
struct GuiAssetKind {
    uint32_t bit = 0;
    String name;
    String filter;
    String extensions;
    String typeName;
};

// A string table pushed by fetchLocalizerTable; it pops the table when it goes.
class GuiLocalizerHolder {
public:
    explicit GuiLocalizerHolder(ResourceId tableId) : id(tableId) {}
    ~GuiLocalizerHolder();
    GuiLocalizerHolder(const GuiLocalizerHolder&) = delete;
    GuiLocalizerHolder& operator=(const GuiLocalizerHolder&) = delete;

    const ResourceId id;
};

class GuiAssetProvider {
public:
    static constexpr int kCacheSize = 8;
    // The name buffers of every caller: 255 characters and the terminator.
    static constexpr size_t kNameBufferSize = 256;

    // The 18 kinds; no cached names; the default load event gevt_Initialize.
    GuiAssetProvider();
    virtual ~GuiAssetProvider();
    GuiAssetProvider(const GuiAssetProvider&) = delete;
    GuiAssetProvider& operator=(const GuiAssetProvider&) = delete;

    // The virtual operations, in slot order after the destructor.

    // 1, 2. Nothing in this provider.
    virtual void init() {}
    virtual void shutdown() {}
    // 3. "?" followed by hexadecimal digits is that id; else the bundles' id of the full
    // name, and for a name without a folder the id of its part before the first '.'. The
    // type name and extra are for providers that need them.
    virtual ResourceId nameToId(const char* name, const char* typeName, int extra);
    // 4, 5. Fixed answers; no GUI code asks them.
    virtual bool answerTrue(const void*) { return true; }
    virtual int answerMinusOne(const void*) { return -1; }
    // 6. The part of name after its last '\' (all of it when it has none), cut to `size`
    // bytes with its terminator; true also when buffer is null (nothing copied). False,
    // nothing copied, for a size of 0 (nothing bounds the copy) and for a bare part over
    // 255 characters (no caller's buffer holds it).
    virtual bool resolveName(const char* name, char* buffer, size_t size, int option);
    // 7. Does nothing; no GUI code calls it.
    virtual void answerNothing(const void*) {}
    // 8. The resource manager's flush.
    virtual void flush();
    // 9. Releases the reference.
    virtual void release(ResourceRef& ref);

    // ---- Kinds ---------------------------------------------------------------------
    // Overwrites the texts of the row with that bit, or appends a row (the table grows to
    // the next multiple of 4 rows).
    void addKind(uint32_t bit, const char* name, const char* filter, const char* extensions, const char* typeName);
    // The first row whose extensions hold the name's extension (case-insensitive; trailing
    // ".prd" suffixes cut while another '.' stands before them; a name without '.' is its
    // own extension). Null when none does, and for names over 255 characters.
    const GuiAssetKind* findKindByExtension(const char* name) const;
    int getKindCount() const { return static_cast<int>(kinds_.size()); }
    int getKindCapacity() const { return static_cast<int>(kinds_.capacity()); }
    const GuiAssetKind& getKind(int index) const { return kinds_[size_t(index)]; }

    // ---- Names ---------------------------------------------------------------------
    // nameToId through an 8-entry cache, least recently used first, names compared
    // without regard to case; failures are cached too. An empty name gives no id.
    ResourceId cachedNameToId(const char* name, const char* typeName);
    // The full resource name of a loaded resource's id ("" when no bundle names it).
    const char* resourceName(ResourceId id) const;

    // ---- Fetches (blocking) --------------------------------------------------------
    // Null for an id that is not valid or that does not load; else the reference's resource.
    ResourceBase* fetchById(ResourceId id, ResourceRef& ref);
    // A texture or a flip book.
    ResourceBase* fetchTexture(const char* name, ResourceRef& ref);
    // The reference, or null with nothing attached.
    ResourceRef* fetchPropertyBook(const char* name, ResourceRef& ref);
    ResourceBase* fetchNodeTreeAnim(const char* name, ResourceRef& ref);
    ResourceBase* fetchInterfaceFile(const char* name, ResourceRef& ref);
    ResourceBase* fetchCameraDef(const char* name, int extra, ResourceRef& ref);
    ResourceBase* fetchEffect(const char* name, ResourceRef& ref);
    ResourceBase* fetchShape(const char* name, ResourceRef& ref);
    // Pushes the table and puts a new holder in the slot (the old one pops its table);
    // null, slot unchanged, when the name is no string table.
    GuiLocalizerHolder* fetchLocalizerTable(const char* name, std::unique_ptr<GuiLocalizerHolder>& slot);
    // A new font of the font resource in the slot (the old one deleted); null, slot
    // unchanged, when the name is no font.
    GuiFont* fetchFont(const char* name, std::unique_ptr<GuiFont>& slot);

    // ---- Interfaces ----------------------------------------------------------------
    // Loads the interface file into a new tree and sends `event` (-1: the default load
    // event) down it; the root, or null when the file does not load or parse.
    GuiInterface* loadInterface(const char* name, int event);
    // The file being loaded ("" otherwise), and the event its tree will receive.
    const char* getCurrentFileName() const { return currentFileName_.c_str(); }
    int getDefaultLoadEvent() const { return defaultLoadEvent_; }

    // Search paths are the file manager's; this provider keeps none.
    void addSearchPath(const char*) {}

    FileManager* fileManager() const { return fileManager_; }
    ResourceManager* resourceManager() const { return resourceManager_; }

private:
    struct CacheEntry {
        String name;
        ResourceId id = 0;
    };

    // fetchById, kept only when the resource is of one of the kinds.
    ResourceBase* fetchOfType(ResourceId id, ResourceRef& ref, const ResourceType* kind,
                              const ResourceType* other = nullptr);
    // Whether the id names a resource of that kind (loading it, blocking).
    bool isOfType(ResourceId id, const ResourceType* kind);

    std::vector<GuiAssetKind> kinds_;
    String currentFileName_;
    int defaultLoadEvent_;
    ResourceManager* resourceManager_;
    FileManager* fileManager_;
    CacheEntry cache_[kCacheSize];  // [0] the least recently used
    int cacheCount_ = 0;
};
