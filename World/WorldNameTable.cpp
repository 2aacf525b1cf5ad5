#include "World/WorldNameTable.h"

#include "Framework/String.h"
#include "World/NamedObject.h"
#include "World/TypedObjectPool.h"

constinit WorldNameTable gWorldNameTable;

NamedObject* WorldNameTable::find(const char* name) const
{
    if (!name)
        return nullptr;
    const uint32_t hash = hashNoCase(name);
    for (NamedObject* object = heads_[bucketOf(hash)]; object; object = object->nextInBucket_)
        if (object->hash_ == hash && compareNoCase(object->name_.c_str(), name) == 0)
            return object;
    return nullptr;
}

void WorldNameTable::insert(NamedObject* object)
{
    if (!object || object->name_.empty())
        return;
    const uint32_t hash = hashNoCase(object->name_.c_str());
    NamedObject*& head = heads_[bucketOf(hash)];
    for (NamedObject* other = head; other; other = other->nextInBucket_)
        if (other == object)
            return;
    object->hash_ = hash;
    object->nextInBucket_ = head;
    head = object;
}

void WorldNameTable::remove(NamedObject* object)
{
    if (!object || object->name_.empty())
        return;
    for (NamedObject** link = &heads_[bucketOf(object->hash_)]; *link; link = &(*link)->nextInBucket_)
        if (*link == object) {
            *link = object->nextInBucket_;
            object->nextInBucket_ = nullptr;
            return;
        }
}

void WorldNameTable::clear()
{
    for (NamedObject*& head : heads_) {
        // Freeing an object frees its data objects, which leave the chain on their way
        // out and may be the next one: the head is read again after every free.
        while (NamedObject* object = head) {
            gTypedObjectPool.free(object);
            if (head == object) {
                // Not a pool object (reported by the pool): unlink it by hand.
                head = object->nextInBucket_;
                object->nextInBucket_ = nullptr;
            }
        }
        head = nullptr;
    }
}

void WorldNameTable::forgetAll()
{
    for (NamedObject*& head : heads_)
        head = nullptr;
}
