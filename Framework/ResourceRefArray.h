// A growable array of resource references, for objects that keep a changing set of
// resources alive (an effect definition's dependencies, world and character objects).
// Capacity is the requested count rounded up to a multiple of 4 and never shrinks;
// entries leave from the last down, so resources are released in reverse order of adding.
#pragma once

#include "Framework/ResourceBase.h"

#include <memory>

class ResourceRefArray {
public:
    ResourceRefArray() = default;
    ~ResourceRefArray() { clear(); }
    ResourceRefArray(const ResourceRefArray&) = delete;
    ResourceRefArray& operator=(const ResourceRefArray&) = delete;

    // Capacity at least n, rounded up to a multiple of 4; entries are kept.
    void reserve(int n);
    // Reserves n; new entries are empty, surplus ones are released from the last down.
    void resize(int n);
    // Releases every entry from the last to the first; count 0, capacity kept.
    void clear() { resize(0); }
    // One more entry, attached to `resource`.
    void append(ResourceBase* resource);

    int count() const { return count_; }
    int capacity() const { return capacity_; }
    ResourceRef& operator[](int index) { return entries_[index]; }
    const ResourceRef& operator[](int index) const { return entries_[index]; }

private:
    std::unique_ptr<ResourceRef[]> entries_;
    int capacity_ = 0;
    int count_ = 0;
};
