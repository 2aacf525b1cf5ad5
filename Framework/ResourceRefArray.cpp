#include "Framework/ResourceRefArray.h"

void ResourceRefArray::reserve(int n)
{
    if (n <= capacity_)
        return;
    const int capacity = (n + 3) & ~3;
    auto entries = std::make_unique<ResourceRef[]>(size_t(capacity));
    // A reference cannot move: the new one attaches before the old one lets go, so the
    // resource never looks unreferenced on the way.
    for (int i = 0; i < count_; ++i) {
        entries[i].set(entries_[i].get());
        entries_[i].release();
    }
    entries_ = std::move(entries);
    capacity_ = capacity;
}

void ResourceRefArray::resize(int n)
{
    if (n < 0)
        n = 0;
    reserve(n);
    for (int i = count_ - 1; i >= n; --i)
        entries_[i].release();
    count_ = n;
}

void ResourceRefArray::append(ResourceBase* resource)
{
    resize(count_ + 1);
    entries_[count_ - 1].set(resource);
}
