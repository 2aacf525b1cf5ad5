#include "gui/GuiAssetProvider.h"

#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"

#include <cstring>

namespace {
bool isValidId(ResourceId id) { return id != 0 && id != 0xFFFFFFFFu; }

// Hexadecimal digits to their value; false for anything else or too many digits.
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
}

GuiAssetProvider::GuiAssetProvider() : resourceManager_(&gResourceManager), fileManager_(&gFileManager) {}

ResourceId GuiAssetProvider::nameToId(const char* name, const char*, int)
{
    if (!name || !*name)
        return 0;
    if (name[0] == '?') {
        ResourceId id = 0;
        return parseHexId(name + 1, id) ? id : 0;
    }
    const ResourceId id = gBundleManagerBase->nameToId(name);
    if (isValidId(id) || std::strchr(name, '\\'))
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
    if (length >= size)
        length = size - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return true;
}

ResourceRef* GuiAssetProvider::fetchPropertyBook(const char* name, ResourceRef& ref)
{
    const ResourceId id = nameToId(name, "PRDPropertyBook", 0);
    if (!isValidId(id) || !resourceManager_->getResource(id, ref))
        return nullptr;
    if (!asPropertyBook(ref)) {
        ref.release();
        return nullptr;
    }
    return &ref;
}

const char* GuiAssetProvider::resourceName(ResourceId id) const
{
    const char* name = gBundleManagerBase->idToName(id);
    return name && std::strcmp(name, "<Unknown Id>") != 0 ? name : "";
}
