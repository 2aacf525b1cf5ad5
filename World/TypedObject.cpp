#include "World/TypedObject.h"

#include <cstring>

namespace {

// Constant-initialised, so records built by any static initialiser find it ready.
constinit TypedObjectClass* gRegistryHead = nullptr;

} // namespace

TypedObjectClass::TypedObjectClass(int32_t size, TypedObjectConstruct callback, const char* name,
                                   const char* baseName)
    : next(gRegistryHead), instanceSize(size), construct(callback), className(name), baseClassName(baseName),
      baseClass(nullptr), sizeClass(-1)
{
    gRegistryHead = this;
}

TypedObjectClass* typedObjectClasses()
{
    return gRegistryHead;
}

TypedObjectClass TypedObject::sClass(static_cast<int32_t>(sizeof(TypedObject)), nullptr, "TypedObject", nullptr);

const TypedObjectClass* TypedObject::getClassInfo() const
{
    return &sClass;
}

bool TypedObject::isKindOf(const TypedObjectClass* record) const
{
    if (!record)
        return false;
    // A chain is at most as long as the registry; the bound keeps a hand-made cycle finite.
    int steps = 0;
    for (const TypedObjectClass* c = getClassInfo(); c && steps < 4096; c = c->baseClass, ++steps)
        if (c == record)
            return true;
    return false;
}

uint32_t TypedObject::idAt(const TypedObject* object)
{
    // The id follows the table pointer in a live object and the null word in a free slot.
    uint32_t id = 0;
    std::memcpy(&id, reinterpret_cast<const unsigned char*>(object) + sizeof(void*), sizeof id);
    return id;
}
