// The base of every resource object, and the counted reference that holds one.
//
// A resource is either a bundle resource (loaded from a mounted bundle, kept in the
// manager's id buckets), a run-time resource (made by code), or a derived one (made by
// code from another resource; it remembers its source's id). Nobody owns a resource
// directly: references hold it, and once the last reference goes it joins the manager's
// unreferenced list, where the per-frame pump ages it and in time evicts it
// (Framework/ResourceManager.h).
#pragma once

#include "Framework/BundleFormat.h"
#include "Framework/String.h"
#include "Framework/VirtualBase.h"

#include <cstdint>

class BMountedBundleBase;
class ResourceBase;
class ResourceManager;
class ResourceType;

// A counted reference. All references to one resource form a list headed in the resource,
// newest first. Copying a reference makes another reference to the same resource.
class ResourceRef : public IListNode<ResourceRef> {
public:
    ResourceRef() = default;
    explicit ResourceRef(ResourceBase* resource) { set(resource); }
    ResourceRef(const ResourceRef& other) { set(other.resource_); }
    ResourceRef& operator=(const ResourceRef& other);
    ~ResourceRef() { release(); }

    // Releases what the reference held, then attaches it to `resource` (null: none), taking
    // the resource off the unreferenced list.
    void set(ResourceBase* resource);
    // Detaches the reference and returns what it held. When the resource's last reference
    // goes, the resource joins the unreferenced list (newest, age 1).
    ResourceBase* release();

    ResourceBase* get() const { return resource_; }
    ResourceBase* operator->() const { return resource_; }
    template <class T> T* as() const { return static_cast<T*>(resource_); }
    explicit operator bool() const { return resource_ != nullptr; }

private:
    friend class ResourceBase;

    ResourceBase* resource_ = nullptr;
};

// Links: 0 in an id bucket or the run-time list, 1 on the unreferenced list.
class ResourceBase : public VirtualBase, public IListNode<ResourceBase, 0>, public IListNode<ResourceBase, 1> {
public:
    // Flag bits. Bits 0-1 hold the age on the unreferenced list (0: not on it, 1 to 3).
    static constexpr uint32_t kAgeMask = 3;
    static constexpr uint32_t kDerived = 1u << 3;
    // The resource's bundle was unmounted while it was still referenced; it has left the
    // id buckets and is destroyed by its type once it is evicted.
    static constexpr uint32_t kDetached = 1u << 4;
    // Taken out of the manager's lists (unlinkDynamic); its owner deletes it. High up so
    // the bits between stay free for the kinds (setKindFlags).
    static constexpr uint32_t kUnmanaged = 1u << 28;
    // The bits the manager keeps; setKindFlags never touches them.
    static constexpr uint32_t kManagerBits = kAgeMask | kDerived | kDetached | kUnmanaged;

    // Clears the header, puts the resource on the unreferenced list (age 1) and appends it
    // to the run-time list. The manager moves bundle resources into the id buckets after
    // their creation.
    ResourceBase();
    // A resource normally dies by eviction; one deleted while still listed or referenced
    // leaves the lists, and its references are cleared.
    ~ResourceBase() override;
    ResourceBase(const ResourceBase&) = delete;
    ResourceBase& operator=(const ResourceBase&) = delete;

    virtual ResourceType* getType() const = 0;
    // Called once after the manager has registered a loaded resource.
    virtual void onLoaded() {}

    // Marks the resource as made from `source` and keeps the id it stems from: the source's
    // own source id when the source is derived, else its id when it came from a bundle, else 0.
    void setDerivedFrom(const ResourceBase& source);
    // A derived resource: its source's name; a bundle resource: its own (both through the
    // bundle manager, "<Unknown Id>" when no bundle names it); others
    // "<Dynamically created resource>". The text may live in a shared static buffer.
    const char* getDebugName() const;
    // Takes a run-time resource off the run-time and unreferenced lists for good; the manager
    // then neither lists nor deletes it (the character loader owns such resources).
    void unlinkDynamic();

    ResourceId getId() const { return id_; }
    BMountedBundleBase* getBundle() const { return bundle_; }
    ResourceId getSourceId() const { return sourceId_; }
    uint32_t getFlags() const { return flags_; }
    uint32_t getAge() const { return flags_ & kAgeMask; }
    bool isDerived() const { return flags_ & kDerived; }
    bool isReferenced() const { return refs_.first != nullptr; }
    // A resource in an id bucket: loaded from a bundle that is still mounted.
    bool isBundleResource() const { return home_ == Home::Bucket; }

protected:
    // Sets and clears a kind's own flag bits; the manager's bits stay as they are.
    void setKindFlags(uint32_t set, uint32_t clear)
    {
        flags_ = (flags_ & (kManagerBits | ~clear)) | (set & ~kManagerBits);
    }

private:
    friend class ResourceManager;
    friend class ResourceRef;

    enum class Home : uint8_t { None, RunTime, Bucket };

    void setAge(uint32_t age) { flags_ = (flags_ & ~kAgeMask) | age; }

    uint32_t flags_ = 0;
    ResourceId id_ = 0;
    BMountedBundleBase* bundle_ = nullptr;
    ResourceId sourceId_ = 0;
    Home home_ = Home::None;
    IList<ResourceRef> refs_;
};
