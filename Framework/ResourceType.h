// Resource kinds and their registry, `gResourceTypeRegistry`.
//
// Every loadable kind has one `ResourceType` object, registered by name with its format
// version; a bundle's type table must name registered kinds at the same versions or the
// bundle does not mount. The type allocates the buffers a resource's parts are read into
// and builds the resource object from them.
//
// How a kind builds its object (the pattern every kind follows). An image is never used as
// the object itself and no pointer is ever written into it; instead:
//   1. allocLoadBuffer fills the empty slots of the parts the kind reads, each with its
//      part's unpacked size, 16-byte aligned (the base class does exactly this). An entry
//      with more parts than its kind reads is left with a slot empty, and fails.
//   2. createInstance validates the image before anything relies on it (every offset, count
//      and index, see ResourceImage.h), then makes an ordinary object derived from
//      ResourceBase. A kind that keeps a part buffer takes it out of its slot
//      (takePartBuffer) and owns it from then on, typically as a ResourceImage member; bytes
//      0-31 of the image are reserved and ignored. Stored offsets become checked offsets or
//      native pointers held in the object, never in the image; a fix-up that may be asked
//      for twice records in the object that it ran, so the second is a no-op. Ids of other resources
//      become ResourceRefs through ResourceManager::getResource (the resource's dependency
//      pairs are loaded first, so these find them cached). A get that has to load pumps the
//      manager, which ages and may evict unreferenced resources: anything the creator made
//      itself is held in a ResourceRef before it asks. Null means the entry failed.
//   3. Whatever part buffers are still in their slots when createInstance returns, the
//      caller frees through freeLoadBuffer, on success and on failure alike.
//   4. destroyInstance destroys a bundle-loaded resource (the base deletes it), which frees
//      the buffers it took.
#pragma once

#include "Framework/BundleFormat.h"

#include <cstdint>
#include <memory>

class ResourceBase;

// A resource has at most 7 parts; the slot arrays have room for 8.
constexpr int kPartSlots = 8;

// 16-byte aligned part memory; null when it cannot be had. freePartBuffer takes null.
uint8_t* allocPartBuffer(uint32_t size);
void freePartBuffer(uint8_t* buffer);

struct PartBufferDeleter {
    void operator()(uint8_t* buffer) const { freePartBuffer(buffer); }
};
using PartBuffer = std::unique_ptr<uint8_t, PartBufferDeleter>;

// Takes ownership of a slot's buffer and clears the slot.
inline PartBuffer takePartBuffer(uint8_t*& slot)
{
    PartBuffer buffer(slot);
    slot = nullptr;
    return buffer;
}

class ResourceType {
public:
    // partsRead: how many of an entry's parts the kind takes (one for most kinds).
    ResourceType(const char* name, uint32_t version, int partsRead = kPartSlots);
    virtual ~ResourceType() = default;
    ResourceType(const ResourceType&) = delete;
    ResourceType& operator=(const ResourceType&) = delete;

    // Fills every empty slot of the first partCount, up to the parts the kind reads, with a
    // buffer of its record's unpacked size; a buffer that cannot be had stays null, a slot
    // already set is left alone.
    virtual void allocLoadBuffer(const BundleDirEntry* records, uint8_t** parts, int partCount);
    // Frees and clears the first partCount slots.
    virtual void freeLoadBuffer(const BundleDirEntry* records, uint8_t** parts, int partCount);
    // The new resource, or null. The base is a kind without a creator: always null.
    virtual ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                         const BundleDependency* dependencies, int dependencyCount);
    // Destroys a bundle-loaded resource; the base deletes it.
    virtual void destroyInstance(ResourceBase* resource);

    const char* getName() const { return name_; }
    uint32_t getVersion() const { return version_; }
    ResourceType* next() const { return next_; }

private:
    friend class ResourceTypeRegistry;

    ResourceType* next_ = nullptr;
    const char* name_;
    uint32_t version_;
    int partsRead_;
};

// Who links a kind into the registry.
enum class ResourceKindOwner : uint8_t { Application, CharacterSystem, Never };

struct ResourceKindInfo {
    const char* name;
    uint32_t version;
    ResourceKindOwner linkedBy;
};

// The engine's kinds in their fixed order: the application's 21, "Character", and the three
// instance kinds that describe run-time objects and are never linked.
constexpr int kResourceKindCount = 25;
constexpr int kApplicationKindCount = 21;
extern const ResourceKindInfo kResourceKinds[kResourceKindCount];

class ResourceTypeRegistry {
public:
    ResourceTypeRegistry() = default;
    ResourceTypeRegistry(const ResourceTypeRegistry&) = delete;
    ResourceTypeRegistry& operator=(const ResourceTypeRegistry&) = delete;

    // Links a type at the head; a type already linked (or the tail itself) is left alone.
    void addType(ResourceType& type);
    // Exact, case-sensitive name; the first match from the head, or null.
    ResourceType* findType(const char* name) const;
    bool isLinked(const ResourceType& type) const { return type.next_ || &type == tail_; }
    ResourceType* head() const { return head_; }

    // A library hands in its type for one of the application's kinds, before linkAll (a type
    // handed in afterwards is linked at once and then found first). False, and nothing kept,
    // for a name that is not one of those kinds or a version that differs from the table's.
    bool provideType(ResourceType& type);
    // Links the application's 21 kinds in the table's order: the type a library handed in,
    // or else a descriptor with the kind's name and version and no creator, whose resources
    // fail to load. Meant for the one global registry.
    void linkAll();

private:
    ResourceType* head_ = nullptr;
    ResourceType* tail_ = nullptr;
    ResourceType* provided_[kApplicationKindCount] = {};
    bool linkedAll_ = false;
};

extern ResourceTypeRegistry gResourceTypeRegistry;
