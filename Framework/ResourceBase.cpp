/*
 * Keeps a resource's reference list and its place in the manager's lists in step. Attaching a
 * reference takes the resource off the unreferenced list, and releasing the last one puts it back
 * unless the resource is unmanaged.
 */
#include "Framework/ResourceBase.h"

#include "Framework/BundleManager.h"
#include "Framework/ResourceManager.h"

ResourceRef& ResourceRef::operator=(const ResourceRef& other)
{
    if (this != &other)
        set(other.resource_);
    return *this;
}

void ResourceRef::set(ResourceBase* resource)
{
    release();
    if (!resource)
        return;
    if (resource->getAge() != 0)
        gResourceManager.removeUnreferenced(*resource);
    resource->refs_.insertBefore(this, resource->refs_.first);
    resource_ = resource;
}

ResourceBase* ResourceRef::release()
{
    ResourceBase* resource = resource_;
    if (!resource)
        return nullptr;
    resource->refs_.remove(this);
    resource_ = nullptr;
    if (!resource->isReferenced() && !(resource->flags_ & ResourceBase::kUnmanaged))
        gResourceManager.addUnreferenced(*resource);
    return resource;
}

ResourceBase::ResourceBase()
{
    gResourceManager.runTime_.append(this);
    home_ = Home::RunTime;
    gResourceManager.addUnreferenced(*this);
}

ResourceBase::~ResourceBase()
{
    if (home_ != Home::None)
        gResourceManager.unlinkHome(*this);
    if (getAge() != 0)
        gResourceManager.removeUnreferenced(*this);
    // Clearing each pointer lets the references outlive the resource: their later release finds
    // null and returns.
    while (ResourceRef* ref = refs_.first) {
        refs_.remove(ref);
        ref->resource_ = nullptr;
    }
}

void ResourceBase::setDerivedFrom(const ResourceBase& source)
{
    flags_ |= kDerived;
    // Chains collapse to the root: if C is made from B and B from bundle resource A, C stores A's
    // id.
    if (source.isDerived())
        sourceId_ = source.sourceId_;
    else
        sourceId_ = source.id_;  // 0 for a run-time source
}

const char* ResourceBase::getDebugName() const
{
    if (isDerived())
        return gBundleManagerBase->idToName(sourceId_);
    if (id_ != 0)
        return gBundleManagerBase->idToName(id_);
    return "<Dynamically created resource>";
}

void ResourceBase::unlinkDynamic()
{
    if (home_ != Home::RunTime)
        return;
    gResourceManager.unlinkHome(*this);
    if (getAge() != 0)
        gResourceManager.removeUnreferenced(*this);
    // From here on release sees this flag and no longer lists the resource when its last reference
    // goes.
    flags_ |= kUnmanaged;
}
