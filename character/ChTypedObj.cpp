/*
 * Registers part types by name and looks them up. Each record links itself into a registry's list
 * when constructed; build copies the list into an array sorted by name, which find searches by
 * halving. createByName and the parent walk of isKindOf both rest on find.
 */
#include "character/ChTypedObj.h"

#include <algorithm>
#include <cstring>

// Constant initialisation sets it up before any record's constructor runs, so records in different
// source files can register in any order.
constinit ChTypeRegistry gChTypeRegistry;

ChTypeRecord::ChTypeRecord(const char* name, const char* parentName, ChTypeFactory factory, size_t instanceSize)
    : ChTypeRecord(name, parentName, factory, instanceSize, gChTypeRegistry)
{
}

ChTypeRecord::ChTypeRecord(const char* name, const char* parentName, ChTypeFactory factory, size_t instanceSize,
                           ChTypeRegistry& registry)
    : name(name), parentName(parentName), factory(factory), instanceSize(instanceSize), registry(&registry),
      next(registry.head_)
{
    registry.head_ = this;
}

int ChTypeRegistry::build()
{
    int count = 0;
    for (const ChTypeRecord* r = head_; r; r = r->next)
        ++count;
    if (count == 0)
        return 0;
    if (capacity_ < count) {
        // Rounded up to a multiple of 4: 5 records give room for 8.
        capacity_ = (count + 3) / 4 * 4;
        records_ = std::make_unique<const ChTypeRecord*[]>(size_t(capacity_));
    }
    count_ = count;
    int i = 0;
    for (const ChTypeRecord* r = head_; r; r = r->next)
        records_[i++] = r;
    // strcmp orders bytes as unsigned values.
    std::sort(records_.get(), records_.get() + count_,
              [](const ChTypeRecord* a, const ChTypeRecord* b) { return std::strcmp(a->name, b->name) < 0; });
    return count_;
}

const ChTypeRecord* ChTypeRegistry::find(const char* name)
{
    if (!name)
        return nullptr;
    // A filled array is not rebuilt here, so a type registered later is found only after another
    // build.
    if (count_ == 0 && build() == 0)
        return nullptr;
    int low = 0;
    int high = count_ - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int order = std::strcmp(records_[middle]->name, name);
        if (order == 0)
            return records_[middle];
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}

ChTypedObj* ChTypeRegistry::createByName(const char* name)
{
    const ChTypeRecord* record = find(name);
    // Null memory makes the factory allocate on the heap, so the caller owns the object.
    return record && record->factory ? record->factory(nullptr) : nullptr;
}

bool ChTypeRegistry::isKindOf(const ChTypeRecord* r, const ChTypeRecord* base)
{
    if (count_ == 0)
        build();
    for (int steps = 0; r && steps <= count_; ++steps) {
        if (r == base)
            return true;
        if (!r->parentName)
            return false;
        // An unregistered parent gives null, which ends the walk with false.
        r = find(r->parentName);
    }
    return false;
}

bool ChTypedObj::isKindOf(const ChTypeRecord* base) const
{
    return type_ && type_->registry->isKindOf(type_, base);
}
