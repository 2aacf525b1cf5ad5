/*
 * Resolves GUI resource names to ids, fetches resources of an expected type and builds interface
 * trees from files. The typed fetches share one path: a name goes through nameToId, directly or by
 * way of the small cache, then fetchOfType loads the resource and drops the reference if the type
 * differs. String tables and fonts are probed with isOfType first, and the caller's slot changes
 * only after that succeeds. loadInterface keeps the current file name and default event in members
 * while it runs and restores them afterwards, so loads can nest. The kind table classifies names
 * by extension and takes no part in fetching.
 */
#include "gui/GuiAssetProvider.h"

#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/LocalizationManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "graphics/BinaryResource.h"
#include "graphics/GrResourceTypes.h"
#include "gui/GuiEvent.h"
#include "gui/GuiFont.h"
#include "gui/GuiIfcLoader.h"
#include "gui/GuiInterface.h"
#include "gui/GuiScript.h"

#include <cctype>
#include <cstring>
#include <utility>

namespace {

// The constant form of a kind row; the constructor passes each one to addKind, which stores it as
// a GuiAssetKind.
struct KindRow {
    uint32_t bit;
    const char* name;
    const char* filter;
    const char* extensions;
    const char* typeName;
};

// Order matters: findKindByExtension returns the first match, so "vrx", which several rows list,
// gives Shape. The bits must differ, since addKind overwrites a row whose bit it already holds.
// The empty extension list of Binary Data matches only an empty extension, as in a name that ends
// with a dot.
const KindRow kKinds[] = {
    {0x1, "Image", "Image Files|*.tif;*.bmp;*.png;*.jpg", "tif;bmp;png;jpg", "PRDTexture"},
    {0x20000, "Level", "Level Files|*.lvl", "lvl", "PRDLevel"},
    {0x8, "Interface", "Interface Files|*.ifc", "ifc", "PRDIFC"},
    {0x2, "Flip Book", "Flip Book Files|*.ifl", "ifl", "PRDIflTexture"},
    {0x4, "Video", "Video Files|*.avi;*.mpg;*.bik", "avi;mpg;bik", nullptr},
    {0x10, "Font", "Font Files|*.fdx", "fdx", "PRDFont"},
    {0x20, "Shape", "Shape Files|*.vrx", "vrx", "PRDShape"},
    {0x40, "Localization", "Localization Files|*.loc", "loc", "PRDLocalizerTable"},
    {0x80, "Effect", "Effect Files|*.emf", "emf", "PRDEMF"},
    {0x100, "Script", "Compiled Scripts|*.pvm", "pvm", nullptr},
    {0x200, "Properties", "Property Information|*.prx;*.txt", "prx;txt", "PRDPropertyBook"},
    {0x400, "Characters", "Character Files|*.xcf", "xcf", "PRDCharacter"},
    {0x800, "Node Tree", "Node Tree Files|*.vrx", "vrx", "PRDNodeTree"},
    {0x1000, "Animation", "Animation Files|*.vrx", "vrx", "PRDNodeTreeAnim"},
    {0x2000, "Camera", "Camera Definition Files|*.vrx", "vrx", "PRDCameraDef"},
    {0x4000, "Binary Data", "All Files|*.*", "", "PRDBinary"},
    {0x8000, "Collision", "Collision Files|*.vrx", "vrx", "PRDKDTree"},
    {0x10000, "Cloth", "Cloth Files|*.vrx", "vrx", "PRDCloth"},
};

constexpr size_t kMaxBareName = GuiAssetProvider::kNameBufferSize - 1;

// Accepts one to eight digits in either case, leading zeros included in the count; "1F" gives 31.
// On failure id is left as it was.
bool parseHexId(const char* text, ResourceId& id)
{
    ResourceId value = 0;
    int digits = 0;
    for (; *text; ++text, ++digits) {
        const char c = *text;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return false;
        if (digits == 8)
            return false;
        value = value << 4 | static_cast<ResourceId>(v);
    }
    id = value;
    return digits > 0;
}

// Compares lower case only; findKindByExtension lowers the name before it calls this.
bool endsWithPrd(const char* text, size_t length)
{
    return length >= 4 && std::memcmp(text + length - 4, ".prd", 4) == 0;
}

// Whether the ';'-separated list holds `extension` (n characters) as a whole entry: it
// starts the list or follows ';' or ',', and ends the list or stands before ';'.
bool listHolds(const char* list, const char* extension, size_t n)
{
    for (const char* at = list;; ++at) {
        // The test for the list's start comes first, so at[-1] is never read in front of the list.
        // The check of at[n] keeps "ti" from matching "tif".
        const bool entryStart = at == list || at[-1] == ';' || at[-1] == ',';
        if (entryStart && std::strncmp(at, extension, n) == 0 && (at[n] == '\0' || at[n] == ';'))
            return true;
        if (*at == '\0')
            return false;
    }
}

} // namespace

GuiLocalizerHolder::~GuiLocalizerHolder()
{
    gLocalizationManager.popTable(id);
}

GuiAssetProvider::GuiAssetProvider()
    : defaultLoadEvent_(gevt_Initialize), resourceManager_(&gResourceManager), fileManager_(&gFileManager)
{
    // Starting from an empty table, the 18 rows leave room for 20, because addKind grows it in
    // steps of 4.
    for (const KindRow& row : kKinds)
        addKind(row.bit, row.name, row.filter, row.extensions, row.typeName);
}

GuiAssetProvider::~GuiAssetProvider() = default;

// ---- Slots ---------------------------------------------------------------------------

ResourceId GuiAssetProvider::nameToId(const char* name, const char*, int)
{
    if (!name || !*name)
        return 0;
    // A malformed id such as "?xyz" gives 0 and is not tried as a resource name.
    if (name[0] == '?') {
        ResourceId id = 0;
        return parseHexId(name + 1, id) ? id : 0;
    }
    const ResourceId id = gBundleManagerBase->nameToId(name);
    // A name with a folder gets no second try by its bare part, which could find a file of the
    // same name in another folder.
    if (isValidResourceId(id) || std::strchr(name, '\\'))
        return id;
    return gBundleManagerBase->bareNameToId(name);
}

bool GuiAssetProvider::resolveName(const char* name, char* buffer, size_t size, int)
{
    if (!buffer)
        return true;
    // Without a size nothing bounds the copy, so nothing is copied.
    if (size == 0)
        return false;
    const char* text = name ? name : "";
    if (const char* slash = std::strrchr(text, '\\'))
        text = slash + 1;
    size_t length = std::strlen(text);
    // Tested before the cut to size, so an overlong name fails even where a small buffer would
    // have truncated it. Shorter names are cut without a failure: "gui\main.tif" with a size of 5
    // gives "main" and returns true.
    if (length > kMaxBareName)
        return false;
    if (length >= size)
        length = size - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return true;
}

void GuiAssetProvider::flush()
{
    resourceManager_->flush();
}

void GuiAssetProvider::release(ResourceRef& ref)
{
    ref.release();
}

// ---- Kinds ---------------------------------------------------------------------------

void GuiAssetProvider::addKind(uint32_t bit, const char* name, const char* filter, const char* extensions,
                               const char* typeName)
{
    GuiAssetKind* row = nullptr;
    for (GuiAssetKind& kind : kinds_) {
        if (kind.bit == bit)
            row = &kind;
    }
    if (!row) {
        // Rounds up to the next multiple of 4: 4 rows grow to 8, 16 to 20. Growth moves the rows,
        // so pointers from findKindByExtension and references from getKind do not survive it.
        if (kinds_.size() == kinds_.capacity())
            kinds_.reserve((kinds_.size() + 4) & ~size_t(3));
        kinds_.emplace_back();
        row = &kinds_.back();
        row->bit = bit;
    }
    row->name = name;
    row->filter = filter;
    row->extensions = extensions;
    row->typeName = typeName;
}

const GuiAssetKind* GuiAssetProvider::findKindByExtension(const char* name) const
{
    if (!name)
        return nullptr;
    size_t length = std::strlen(name);
    if (length > kMaxBareName)
        return nullptr;
    char text[kNameBufferSize];
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF. The length check above leaves room for the terminator.
    for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    text[length] = '\0';

    const char* extension = text;
    // "Main.tif.prd" is cut to "main.tif" and gives "tif"; "main.prd" has no earlier dot, stays
    // whole and gives "prd". Because a cut needs an earlier dot, the strrchr below always finds
    // one.
    if (std::strchr(text, '.')) {
        // Cut ".prd" while another '.' stands before it.
        while (endsWithPrd(text, length)) {
            const char* dot = static_cast<const char*>(std::memchr(text, '.', length - 4));
            if (!dot)
                break;
            length -= 4;
            text[length] = '\0';
        }
        extension = std::strrchr(text, '.') + 1;
    }
    const size_t n = std::strlen(extension);
    for (const GuiAssetKind& kind : kinds_) {
        if (listHolds(kind.extensions.c_str(), extension, n))
            return &kind;
    }
    return nullptr;
}

// ---- Names ---------------------------------------------------------------------------

ResourceId GuiAssetProvider::cachedNameToId(const char* name, const char* typeName)
{
    if (!name || !*name)
        return 0;
    int at = 0;
    // The type name is not part of the key, so a name cached by fetchEffect also answers
    // fetchShape. That holds as long as nameToId ignores the type name, as it does here.
    while (at < cacheCount_ && compareNoCase(cache_[at].name.c_str(), name) != 0)
        ++at;
    if (at == cacheCount_) {
        // A miss: a new entry while there is room, else the least recently used one.
        const ResourceId id = nameToId(name, typeName, 0);
        // When the cache is full, entry 0 is the least recently used and is overwritten.
        at = cacheCount_ < kCacheSize ? cacheCount_++ : 0;
        cache_[at].name = name;
        cache_[at].id = id;
    }
    // The entry moves to the most recent end.
    for (; at + 1 < cacheCount_; ++at)
        std::swap(cache_[at], cache_[at + 1]);
    return cache_[at].id;
}

const char* GuiAssetProvider::resourceName(ResourceId id) const
{
    const char* name = gBundleManagerBase->idToName(id);
    // The bundle manager's placeholder text for an id without a name must not pass for a real
    // name.
    return name && std::strcmp(name, "<Unknown Id>") != 0 ? name : "";
}

// ---- Fetches -------------------------------------------------------------------------

ResourceBase* GuiAssetProvider::fetchById(ResourceId id, ResourceRef& ref)
{
    if (!isValidResourceId(id) || !resourceManager_->getResource(id, ref))
        return nullptr;
    return ref.get();
}

ResourceBase* GuiAssetProvider::fetchOfType(ResourceId id, ResourceRef& ref, const ResourceType* kind,
                                            const ResourceType* other)
{
    ResourceBase* const resource = fetchById(id, ref);
    if (!resource)
        return nullptr;
    const ResourceType* const type = resource->getType();
    // The test of other keeps a resource without a type from matching when no second kind was
    // given.
    if (type == kind || (other && type == other))
        return resource;
    // On a mismatch the caller's reference is released, so a null answer does not leave a resource
    // of the wrong kind attached.
    release(ref);
    return nullptr;
}

bool GuiAssetProvider::isOfType(ResourceId id, const ResourceType* kind)
{
    // The probe holds the resource only for the comparison; callers that go on to use it must take
    // their own hold.
    ResourceRef probe;
    const bool matches = fetchOfType(id, probe, kind) != nullptr;
    release(probe);
    return matches;
}

ResourceBase* GuiAssetProvider::fetchTexture(const char* name, ResourceRef& ref)
{
    if (!name)
        return nullptr;
    // Both type names lead to the same id here, as nameToId ignores them; the second try matters
    // to an override that tells them apart. Either type is accepted whichever look-up found the
    // id.
    ResourceId id = nameToId(name, "PRDTexture", 0);
    if (!isValidResourceId(id))
        id = nameToId(name, "PRDIflTexture", 0);
    return fetchOfType(id, ref, &gRTTexture, &gRTIflTexture);
}

ResourceRef* GuiAssetProvider::fetchPropertyBook(const char* name, ResourceRef& ref)
{
    // Returns the address of the caller's own reference, so the result is valid only as long as
    // that reference is.
    return fetchOfType(nameToId(name, "PRDPropertyBook", 0), ref, &gRTPropertyBook) ? &ref : nullptr;
}

ResourceBase* GuiAssetProvider::fetchNodeTreeAnim(const char* name, ResourceRef& ref)
{
    return fetchOfType(nameToId(name, "PRDNodeTreeAnim", 0), ref, &gRTNodeTreeAnim);
}

ResourceBase* GuiAssetProvider::fetchInterfaceFile(const char* name, ResourceRef& ref)
{
    return fetchOfType(nameToId(name, "PRDIFC", 0), ref, &gRTIfc);
}

ResourceBase* GuiAssetProvider::fetchCameraDef(const char* name, int extra, ResourceRef& ref)
{
    return fetchOfType(nameToId(name, "PRDCameraDef", extra), ref, &gRTCameraDef);
}

ResourceBase* GuiAssetProvider::fetchEffect(const char* name, ResourceRef& ref)
{
    return fetchOfType(cachedNameToId(name, "PRDEMF"), ref, &gRTEMF);
}

ResourceBase* GuiAssetProvider::fetchShape(const char* name, ResourceRef& ref)
{
    return fetchOfType(cachedNameToId(name, "PRDShape"), ref, &gRTShape);
}

GuiLocalizerHolder* GuiAssetProvider::fetchLocalizerTable(const char* name, std::unique_ptr<GuiLocalizerHolder>& slot)
{
    const ResourceId id = nameToId(name, "PRDLocalizerTable", 0);
    if (!isOfType(id, &gRTLocalizerTable))
        return nullptr;
    // Pushed before the old holder pops, so that the same table stays loaded.
    gLocalizationManager.pushTable(id);
    // The new holder takes over the duty to pop the push above. Assigning it destroys the old
    // holder, which pops its own table by id.
    slot = std::make_unique<GuiLocalizerHolder>(id);
    return slot.get();
}

GuiFont* GuiAssetProvider::fetchFont(const char* name, std::unique_ptr<GuiFont>& slot)
{
    const ResourceId id = cachedNameToId(name, "PRDFont");
    if (!isOfType(id, &gRTFont))
        return nullptr;
    // Built in a local pointer, so the slot keeps its old font until the new one has been
    // constructed.
    std::unique_ptr<GuiFont> font(new GuiFont);
    font->constructFromId(id);
    slot = std::move(font);
    return slot.get();
}

// ---- Interfaces ----------------------------------------------------------------------

GuiInterface* GuiAssetProvider::loadInterface(const char* name, int event)
{
    GuiIfcLoader loader(this);
    // During a nested load the default is the outer load's event, so a nested call with -1 passes
    // the same event on.
    if (event == -1)
        event = defaultLoadEvent_;

    // The outer load's name is set aside here and put back at the end. No path returns in between,
    // so a failed load restores it too.
    String savedFileName = std::move(currentFileName_);
    currentFileName_ = name;
    FileInfo info;
    // The file manager's name replaces the given one only when they differ by more than case.
    if (name && fileManager_->getDataFileInfo(name, info) && compareNoCase(info.name, name) != 0)
        currentFileName_ = info.name;
    const int savedEvent = defaultLoadEvent_;
    defaultLoadEvent_ = event;

    GuiInterface* root = nullptr;
    ResourceRef file;
    if (ResourceBase* resource = fetchInterfaceFile(currentFileName_.c_str(), file)) {
        // From here the name is the resource's own, which the parser receives and
        // getCurrentFileName reports.
        currentFileName_ = resource->getDebugName();
        // The file's text is the whole buffer of its resource.
        const auto* def = static_cast<const IfcDef*>(resource);
        if (loader.parse(def->getData(), def->getSize(), currentFileName_.c_str()))
            root = loader.takeRoot();
        // Sent while the name and default event of this load are still set, so handlers that load
        // further interfaces with -1 pass on this event.
        if (root)
            root->sendEventToTree(false, event);
    }

    defaultLoadEvent_ = savedEvent;
    currentFileName_ = std::move(savedFileName);
    // Released only after parsing, because the parser reads the text straight from the resource's
    // buffer.
    release(file);
    return root;
}
