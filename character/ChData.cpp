/*
 * Makes a ChData from an image and answers lookups by name on the decoded records.
 * createFromImage() hands the image to the new object, runs the decoder over it and returns the
 * object only when the whole decoding succeeded. The lookups are binary searches that rely on the
 * name order the decoder checked, using the same case-blind comparison.
 */
#include "character/ChData.h"

#include "Framework/PropertyBook.h"
#include "Framework/String.h"
#include "graphics/NodeTree.h"
#include "graphics/RenderContent.h"

RTCharacter gRTCharacter;

namespace {

// Binary search of a name-sorted array (case ignored): the position of an entry of that
// name, or -1.
template <class T>
int findByName(std::span<const T> records, const char* name)
{
    // A null name finds nothing. With equal neighbours the search returns whichever it meets
    // first, not necessarily the first in the array.
    if (!name)
        return -1;
    int low = 0;
    int high = int(records.size()) - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int order = compareNoCase(records[size_t(middle)].name, name);
        if (order == 0)
            return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

} // namespace

ChData* ChData::createFromImage(ResourceImage image)
{
    std::unique_ptr<ChData> data(new ChData);
    data->image_ = std::move(image);
    // Fetching the dependencies pumps the resource manager, which evicts unreferenced
    // resources as they age: the data must not be one of them while it is made.
    ResourceRef self(data.get());
    ChDataDecoder decoder(*data, data->image_, data->store_);
    const bool ok = decoder.run();
    // The reference must go before data is either deleted on failure or handed to the caller,
    // since it refers to the same object.
    self.release();
    if (!ok)
        return nullptr;
    data->fixedUp_ = true;
    return data.release();
}

ChData::~ChData()
{
    // This also runs for data whose decoding failed half-way, so it must cope with empty
    // references and a partly filled sequence list. The image is the first member and is therefore
    // destroyed last, after the records that were read from it.
    releaseResources();
    book_.reset();
}

ResourceType* ChData::getType() const
{
    return &gRTCharacter;
}

void ChData::releaseResources()
{
    for (const std::unique_ptr<ChSequence>& sequence : sequences_)
        sequence->releaseResources();
    renderContent_.release();
    nodeTree_.release();
}

RenderContent* ChData::getRenderContent() const
{
    // The unchecked cast holds because the decoder empties this reference when the resource is of
    // another kind.
    return static_cast<RenderContent*>(renderContent_.get());
}

const NodeTree* ChData::getNodeTree() const
{
    return asNodeTree(nodeTree_);
}

const PropertySet* ChData::findSet(const char* name) const
{
    return book_ && name ? book_->findSet(name) : nullptr;
}

int ChData::findState(const char* name) const
{
    return findByName(getStates(), name);
}

int ChData::findAction(const char* name) const
{
    return findByName(getActions(), name);
}

int ChData::findComponent(const char* name) const
{
    return findByName(getComponents(), name);
}

int ChData::findVariable(const char* name) const
{
    return findByName(getVariables(), name);
}

int ChData::findController(const char* name) const
{
    return findByName(getControllers(), name);
}

int ChData::findProcAnim(const char* name) const
{
    return findByName(getProcAnims(), name);
}

int ChData::findExtraBone(const char* name) const
{
    return findByName(getExtraBones(), name);
}

const ChReactionEntry* ChReactionTable::findEntry(const char* name) const
{
    // The chain was checked to end when the data loaded.
    for (const ChReactionTable* t = this; t; t = t->parent) {
        int low = 0;
        int high = int(t->entries.size()) - 1;
        // The nearest table is searched first, so its entry hides one of the same name in a
        // parent. A null name skips the search in each table and ends in null.
        while (low <= high && name) {
            const int middle = low + (high - low) / 2;
            const int order = compareNoCase(t->entries[size_t(middle)]->name, name);
            if (order == 0)
                return t->entries[size_t(middle)];
            if (order < 0)
                low = middle + 1;
            else
                high = middle - 1;
        }
    }
    return nullptr;
}

ResourceBase* RTCharacter::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                          const BundleDependency*, int)
{
    // An empty bundle entry makes no instance; the image is taken from the first part alone.
    if (partCount < 1 || !parts[0])
        return nullptr;
    return ChData::createFromImage(ResourceImage::take(parts[0], records[0]));
}
