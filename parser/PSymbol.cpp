/*
 * Implements the entries of a symbol table and the cached maps from method names to method
 * indices. A PVarSymbol owns both the storage and the value built in it, while a PGlobalVarSymbol
 * only forwards to an object owned elsewhere. A map is made with create, then handed to a type
 * symbol, which fills its indices and later destroys it along with the type. Function symbols
 * expose a wrapper value whose calls are passed on to the owner's execute.
 */
#include "parser/PSymbol.h"

#include "parser/PVAdapter.h"
#include "parser/PVMCallBlock.h"
#include "parser/ParserType.h"

#include <cstdlib>
#include <cstring>
#include <new>

PVariable* PSymbol::getValue()
{
    return nullptr;
}

const PMethodDescriptor* PSymbol::findMethod(const char*)
{
    return nullptr;
}

void PSymbol::dump(PVAdapter& adapter)
{
    // The cast is needed because %lx expects an unsigned long, while hash_ is a 32-bit type that
    // may be a different one.
    adapter.printf("Symbol \"%s\" has hash value 0x%lx.\n", name(), static_cast<unsigned long>(hash_));
}

// PVarSymbol

PVarSymbol::PVarSymbol(ParserType* type) : type_(type), storage_(nullptr), value_(nullptr)
{
    // Without a type, or with an instance size of zero or less, storage_ and value_ both stay null
    // and the symbol stands for no value.
    const int size = type ? type->getInstanceSize() : 0;
    if (size <= 0)
        return;
    storage_ = pvAlloc(static_cast<size_t>(size));
    if (storage_)
        value_ = type->construct(storage_);
}

PVarSymbol::~PVarSymbol()
{
    // The value lives in storage that was allocated separately, so its destructor is called by
    // hand before the storage is freed.
    if (value_)
        value_->~PVariable();
    pvFree(storage_);
}

const PMethodDescriptor* PVarSymbol::findMethod(const char* name)
{
    ParserType* type = getValueType();
    return type ? type->findMethod(name) : nullptr;
}

void PVarSymbol::dump(PVAdapter& adapter)
{
    if (value_)
        value_->dump(adapter);
}

void PVarSymbol::reset()
{
    // storage_ is set only when the constructor was given a type, so type_ can be used below
    // without a check.
    if (!storage_)
        return;
    if (value_)
        value_->~PVariable();
    value_ = type_->construct(storage_);
}

ParserType* PVarSymbol::getValueType()
{
    // The living value is asked first, and the declared type answers only when nothing was
    // constructed.
    return value_ ? value_->getScriptType() : type_;
}

// PGlobalVarSymbol

const PMethodDescriptor* PGlobalVarSymbol::findMethod(const char* name)
{
    return object_ ? object_->getScriptType()->findMethod(name) : nullptr;
}

void PGlobalVarSymbol::dump(PVAdapter& adapter)
{
    if (object_)
        object_->dump(adapter);
}

ParserType* PGlobalVarSymbol::getValueType()
{
    // There is no declared type to fall back on here, so a missing object means a null type.
    return object_ ? object_->getScriptType() : nullptr;
}

// PMethodIndexMap

PMethodIndexMap* PMethodIndexMap::create(const char* const* names, int count, const char* variant)
{
    if (count < 0 || (count > 0 && !names))
        return nullptr;
    if (!variant)
        variant = "";
    // One block: the map, its indices, its name pointers, then the texts and the variant.
    const size_t n = static_cast<size_t>(count);
    // Rounds the end of the indices up to pointer alignment. With a 32-byte map, 8-byte pointers
    // and three names, the indices end at 44 and the name pointers start at 48, so the texts start
    // at 72.
    const size_t namesAt = (sizeof(PMethodIndexMap) + sizeof(int32_t) * n + alignof(char*) - 1) / alignof(char*)
                           * alignof(char*);
    size_t textsAt = namesAt + sizeof(char*) * n;
    size_t size = textsAt + std::strlen(variant) + 1;
    // A null name takes no text bytes but still has its pointer slot, which keeps positions equal
    // to the caller's.
    for (size_t i = 0; i < n; ++i)
        size += names[i] ? std::strlen(names[i]) + 1 : 0;
    void* block = std::malloc(size);
    if (!block)
        return nullptr;
    auto* bytes = static_cast<unsigned char*>(block);
    // Each call moves textsAt past the copied text and its terminator, so the copies lie back to
    // back and use exactly the size summed above.
    auto copyText = [&](const char* text) {
        const size_t length = std::strlen(text) + 1;
        char* copy = reinterpret_cast<char*>(bytes + textsAt);
        std::memcpy(copy, text, length);
        textsAt += length;
        return copy;
    };
    auto** copies = reinterpret_cast<const char**>(bytes + namesAt);
    for (size_t i = 0; i < n; ++i)
        copies[i] = names[i] ? copyText(names[i]) : nullptr;
    PMethodIndexMap* map = ::new (block) PMethodIndexMap(copies, count, copyText(variant));
    // Until addMethodIndexMap resolves the names, each index reads as "no such method".
    for (int i = 0; i < count; ++i)
        map->indices()[i] = -1;
    return map;
}

bool PMethodIndexMap::matches(const char* const* names, int count, const char* variant) const
{
    if (count != count_ || (count > 0 && !names) || std::strcmp(variant_, variant ? variant : "") != 0)
        return false;
    for (int i = 0; i < count; ++i) {
        const char* mine = names_[i];
        const char* theirs = names[i];
        // Equal pointers, two nulls included, match without a text comparison; a null against a
        // text is a mismatch.
        if (mine != theirs && (!mine || !theirs || std::strcmp(mine, theirs) != 0))
            return false;
    }
    return true;
}

void PMethodIndexMap::destroy(PMethodIndexMap* map)
{
    if (map) {
        // The map was built by placement new in a malloc block, so it needs an explicit destructor
        // call and free, not delete.
        map->~PMethodIndexMap();
        std::free(map);
    }
}

// PTypeSymbol

PTypeSymbol::~PTypeSymbol()
{
    while (maps_) {
        // The link must be read before destroy, because it lies in the block being freed.
        PMethodIndexMap* next = maps_->next_;
        PMethodIndexMap::destroy(maps_);
        maps_ = next;
    }
    if (type_)
        type_->release();
}

PMethodIndexMap* PTypeSymbol::findMethodIndexMap(const char* const* names, int count, const char* variant) const
{
    for (PMethodIndexMap* map = maps_; map; map = map->next_)
        if (map->matches(names, count, variant))
            return map;
    return nullptr;
}

void PTypeSymbol::addMethodIndexMap(PMethodIndexMap* map)
{
    if (!map)
        return;
    // next_ is overwritten, so the map must not be in a cache already.
    map->next_ = maps_;
    maps_ = map;
    for (int i = 0; i < map->count_; ++i) {
        const PMethodDescriptor* method = type_ ? type_->findMethod(map->names_[i]) : nullptr;
        map->indices()[i] = method ? method->index : -1;
    }
}

// PWrappedFunction::PFSWrapper

ParserType* PWrappedFunction::PFSWrapper::getScriptType() const
{
    return &gTypeInvalid;
}

void PWrappedFunction::PFSWrapper::copyFrom(const PVariable& other)
{
    // A value of another kind leaves the owner unchanged.
    if (const auto* wrapper = dynamic_cast<const PFSWrapper*>(&other))
        owner_ = wrapper->owner_;
}

void PWrappedFunction::PFSWrapper::callMethod(int index, PVMContext& context)
{
    if (owner_) {
        // execute pops the call block itself, so finish must not be called on this path as well.
        owner_->execute(index, context);
        return;
    }
    PVMCallBlock(context).finish();
}

// PFuncSymbol (execute is the interpreter's, beside PVMContext)

const PMethodDescriptor* PFuncSymbol::findMethod(const char* name)
{
    // The test is this way round on purpose: a function has no named methods, and a null name asks
    // for its own signature.
    return name ? nullptr : signature_;
}

void PFuncSymbol::dump(PVAdapter& adapter)
{
    adapter.print("This is a variable function definition.");
}
