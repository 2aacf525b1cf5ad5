// The GUI's one asset provider: turns the resource names GUI data uses into ids and
// fetches the resources into counted references. Made by the GUI manager's
// createAssetProvider; this is its least form (names, property books, the bare file
// name of a path).
#pragma once

#include "Framework/BundleFormat.h"

#include <cstddef>

class FileManager;
class PropertyBook;
class ResourceManager;
class ResourceRef;

class GuiAssetProvider {
public:
    GuiAssetProvider();
    virtual ~GuiAssetProvider() = default;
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
    // 6. The part of name after its last '\' (all of it when it has none), cut to `size`
    // bytes with its terminator; true also when buffer is null (nothing copied). A size
    // of 0 bounds nothing: false, nothing copied.
    virtual bool resolveName(const char* name, char* buffer, size_t size, int option);

    // A blocking fetch of the property book of that name: the reference, or null with
    // nothing attached.
    ResourceRef* fetchPropertyBook(const char* name, ResourceRef& ref);
    // The full resource name of a loaded resource's id ("" when no bundle names it).
    const char* resourceName(ResourceId id) const;

    FileManager* fileManager() const { return fileManager_; }
    ResourceManager* resourceManager() const { return resourceManager_; }

private:
    ResourceManager* resourceManager_;
    FileManager* fileManager_;
};
