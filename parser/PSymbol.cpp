#include "parser/PSymbol.h"

#include "parser/PVAdapter.h"
#include "parser/PVMCallBlock.h"
#include "parser/ParserType.h"

#include <cstdlib>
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
    adapter.printf("Symbol \"%s\" has hash value 0x%lx.\n", name(), static_cast<unsigned long>(hash_));
}

// PVarSymbol

PVarSymbol::PVarSymbol(ParserType* type) : type_(type), storage_(nullptr), value_(nullptr)
{
    const int size = type ? type->getInstanceSize() : 0;
    if (size <= 0)
        return;
    storage_ = pvAlloc(static_cast<size_t>(size));
    if (storage_)
        value_ = type->construct(storage_);
}

PVarSymbol::~PVarSymbol()
{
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
    if (!storage_)
        return;
    if (value_)
        value_->~PVariable();
    value_ = type_->construct(storage_);
}

ParserType* PVarSymbol::getValueType()
{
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
    return object_ ? object_->getScriptType() : nullptr;
}

// PMethodIndexMap

PMethodIndexMap* PMethodIndexMap::create(const char* const* names, int count)
{
    if (count < 0 || (count > 0 && !names))
        return nullptr;
    void* block = std::malloc(sizeof(PMethodIndexMap) + sizeof(int32_t) * static_cast<size_t>(count));
    if (!block)
        return nullptr;
    PMethodIndexMap* map = ::new (block) PMethodIndexMap(names, count);
    for (int i = 0; i < count; ++i)
        map->indices()[i] = -1;
    return map;
}

void PMethodIndexMap::destroy(PMethodIndexMap* map)
{
    if (map) {
        map->~PMethodIndexMap();
        std::free(map);
    }
}

// PTypeSymbol

PTypeSymbol::~PTypeSymbol()
{
    while (maps_) {
        PMethodIndexMap* next = maps_->next_;
        PMethodIndexMap::destroy(maps_);
        maps_ = next;
    }
    if (type_)
        type_->release();
}

PMethodIndexMap* PTypeSymbol::findMethodIndexMap(const char* const* names, int count) const
{
    for (PMethodIndexMap* map = maps_; map; map = map->next_) {
        if (map->names_ == names)
            return map;
        if (map->count_ != count)
            continue;
        bool same = true;
        for (int i = 0; i < count && same; ++i)
            same = map->names_[i] == names[i];
        if (same)
            return map;
    }
    return nullptr;
}

void PTypeSymbol::addMethodIndexMap(PMethodIndexMap* map)
{
    if (!map)
        return;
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
    if (const auto* wrapper = dynamic_cast<const PFSWrapper*>(&other))
        owner_ = wrapper->owner_;
}

void PWrappedFunction::PFSWrapper::callMethod(int index, PVMContext& context)
{
    if (owner_) {
        owner_->execute(index, context);
        return;
    }
    PVMCallBlock(context).finish();
}

// PFuncSymbol (execute is the interpreter's, beside PVMContext)

const PMethodDescriptor* PFuncSymbol::findMethod(const char* name)
{
    return name ? nullptr : signature_;
}

void PFuncSymbol::dump(PVAdapter& adapter)
{
    adapter.print("This is a variable function definition.");
}
