/*
 * Holds the table of resource kinds, allocates the memory for their parts and keeps the registry
 * that finds a type by name. Libraries hand in types through provideType, which accepts a name and
 * version that match the table; linkAll then links a type for each application kind, a bare
 * descriptor where none was provided. Types are linked by pointer and must stay alive while they
 * are linked. A bare type can allocate part buffers but creates no resource.
 */
#include "Framework/ResourceType.h"

#include "Framework/ResourceBase.h"

#include <cstring>
#include <new>

constinit ResourceTypeRegistry gResourceTypeRegistry;

const ResourceKindInfo kResourceKinds[kResourceKindCount] = {
    {"PropertyBook", 260, ResourceKindOwner::Application},
    {"LocalizerTable", 4101, ResourceKindOwner::Application},
    {"Font", 4102, ResourceKindOwner::Application},
    {"WispenFile", 17, ResourceKindOwner::Application},
    {"IflTexture", 4099, ResourceKindOwner::Application},
    {"TriSoup", 270, ResourceKindOwner::Application},
    {"KDTree", 11, ResourceKindOwner::Application},
    {"CameraDef", 4100, ResourceKindOwner::Application},
    {"Ifc", 4100, ResourceKindOwner::Application},
    {"CubeMap", 13, ResourceKindOwner::Application},
    {"Texture", 13, ResourceKindOwner::Application},
    {"StdMaterial", 6, ResourceKindOwner::Application},
    {"Cloth", 515, ResourceKindOwner::Application},
    {"Skin", 6, ResourceKindOwner::Application},
    {"Shape", 4100, ResourceKindOwner::Application},
    {"ShaderMaterial", 4100, ResourceKindOwner::Application},
    {"Shader", 1, ResourceKindOwner::Application},
    {"NodeTreeAnim", 4100, ResourceKindOwner::Application},
    {"NodeTree", 4097, ResourceKindOwner::Application},
    {"Mesh", 4100, ResourceKindOwner::Application},
    {"Binary", 4096, ResourceKindOwner::Application},
    {"Character", 7, ResourceKindOwner::CharacterSystem},
    {"ClothInst", 1, ResourceKindOwner::Never},
    {"SkinInst", 1, ResourceKindOwner::Never},
    {"MeshInst", 1, ResourceKindOwner::Never},
};

uint8_t* allocPartBuffer(uint32_t size)
{
    // A zero-sized part still gets a buffer, so "no buffer" always means "none could be had".
    const size_t bytes = size ? size : 1;
    return static_cast<uint8_t*>(::operator new(bytes, std::align_val_t(16), std::nothrow));
}

void freePartBuffer(uint8_t* buffer)
{
    if (buffer)
        ::operator delete(buffer, std::align_val_t(16));
}

ResourceType::ResourceType(const char* name, uint32_t version, int partsRead)
    : name_(name), version_(version), partsRead_(partsRead)
{
}

void ResourceType::allocLoadBuffer(const BundleDirEntry* records, uint8_t** parts, int partCount)
{
    // Only empty slots are filled, and an allocation that fails leaves its slot null, so a second
    // call retries just those.
    for (int i = 0; i < partCount && i < partsRead_ && i < kPartSlots; ++i)
        if (!parts[i])
            parts[i] = allocPartBuffer(records[i].unpackedSize());
}

// Null slots are passed over, so a type keeps a part by taking the buffer out of its slot.
// Clearing each slot leaves a second call nothing to free.
void ResourceType::freeLoadBuffer(const BundleDirEntry*, uint8_t** parts, int partCount)
{
    for (int i = 0; i < partCount && i < kPartSlots; ++i) {
        freePartBuffer(parts[i]);
        parts[i] = nullptr;
    }
}

ResourceBase* ResourceType::createInstance(const BundleDirEntry*, uint8_t**, int, const BundleDependency*, int)
{
    // A type that does not override this makes nothing, and createResource then returns null.
    return nullptr;
}

void ResourceType::destroyInstance(ResourceBase* resource)
{
    delete resource;
}

// New types go in at the head, where findType starts, so the latest of two types with one name is
// found.
void ResourceTypeRegistry::addType(ResourceType& type)
{
    if (isLinked(type))
        return;
    type.next_ = head_;
    head_ = &type;
    if (!tail_)
        tail_ = &type;
}

ResourceType* ResourceTypeRegistry::findType(const char* name) const
{
    for (ResourceType* type = head_; type; type = type->next_)
        if (std::strcmp(type->name_, name) == 0)
            return type;
    return nullptr;
}

namespace {

int applicationKindIndex(const char* name)
{
    for (int i = 0; i < kApplicationKindCount; ++i)
        if (std::strcmp(kResourceKinds[i].name, name) == 0)
            return i;
    return -1;
}

// The kinds that no library has handed in yet: a name and a version, no creator. Types
// live for the whole process, like the bundles' pointers to them.
ResourceType& descriptor(int index)
{
    static ResourceType* descriptors[kApplicationKindCount] = {};
    if (!descriptors[index])
        descriptors[index] = new ResourceType(kResourceKinds[index].name, kResourceKinds[index].version);
    return *descriptors[index];
}

} // namespace

bool ResourceTypeRegistry::provideType(ResourceType& type)
{
    const int index = applicationKindIndex(type.getName());
    if (index < 0 || type.getVersion() != kResourceKinds[index].version)
        return false;
    provided_[index] = &type;
    // After linkAll a new type is linked at once, ahead of the descriptor already there, so
    // findType returns it from then on. Before linkAll it only waits in provided_.
    if (linkedAll_)
        addType(type);
    return true;
}

// Running this again links nothing twice, as addType skips a type already linked and descriptor
// returns the same object for an index each time.
void ResourceTypeRegistry::linkAll()
{
    for (int i = 0; i < kApplicationKindCount; ++i)
        addType(provided_[i] ? *provided_[i] : descriptor(i));
    linkedAll_ = true;
}
