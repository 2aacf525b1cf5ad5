/*
 * Keeps named symbols in hash buckets and decides the order in which they are destroyed. insert
 * stores the name and hash in the symbol, and remove, next and retire later use that stored hash
 * to find its bucket again. linkBuiltIns fills the table with built-ins and base types; clear
 * empties it so that it can be filled again. Retired symbols leave the buckets but stay alive on
 * their own list until deleteAll.
 */
#include "parser/PSymbolTable.h"

#include "parser/PBaseTypes.h"
#include "parser/ParserType.h"

#include <cstring>

uint32_t PSymbolTable::hashName(const char* name)
{
    uint32_t hash = 0;
    for (const char* c = name; c && *c; ++c)
        hash = hash * 131u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*c)));
    return hash;
}

PSymbolTable::PSymbolTable() : name_("<unnamed>") {}

PSymbolTable::~PSymbolTable()
{
    deleteAll();
}

bool PSymbolTable::insert(PSymbol* symbol, const char* name)
{
    // A symbol already on a list would corrupt both lists.
    if (!symbol || !name || symbol->next || symbol->previous || isLinkedHere(symbol))
        return false;
    const uint32_t hash = hashName(name);
    IList<PSymbol>& bucket = buckets_[bucketOf(hash)];
    // Only non-types are checked against the bucket; a type goes in front of whatever already has
    // its name.
    if (!(symbol->flags() & PSymbol::kType)) {
        for (const PSymbol* s = bucket.first; s; s = s->next)
            if (s->hash_ == hash && (s->flags() & PSymbol::kType) && std::strcmp(s->name(), name) == 0)
                return false;
    }
    symbol->name_.assignText(name);
    symbol->hash_ = hash;
    bucket.insertBefore(symbol, bucket.first);
    return true;
}

PSymbol* PSymbolTable::find(const char* name) const
{
    return name ? findByHash(name, hashName(name)) : nullptr;
}

// The hash must be hashName of the same name, otherwise the wrong bucket is searched and the
// result is null.
PSymbol* PSymbolTable::findByHash(const char* name, uint32_t hash) const
{
    if (!name)
        return nullptr;
    for (PSymbol* s = buckets_[bucketOf(hash)].first; s; s = s->next)
        if (s->hash_ == hash && std::strcmp(s->name(), name) == 0)
            return s;
    return nullptr;
}

bool PSymbolTable::isLinkedHere(const PSymbol* symbol) const
{
    // Compares addresses, not names, since several symbols of one name can share a bucket.
    for (const PSymbol* s = buckets_[bucketOf(symbol->hash_)].first; s; s = s->next)
        if (s == symbol)
            return true;
    return false;
}

void PSymbolTable::remove(PSymbol* symbol)
{
    if (symbol && isLinkedHere(symbol))
        buckets_[bucketOf(symbol->hash_)].remove(symbol);
}

PSymbol* PSymbolTable::next(const PSymbol* symbol) const
{
    int bucket = 0;
    if (symbol) {
        // Newer entries are linked in front, so previous leads from older to newer. The given
        // symbol must still be linked; fetch the next one before removing it.
        if (symbol->previous)
            return symbol->previous;
        bucket = bucketOf(symbol->hash_) + 1;
    }
    for (; bucket < kBucketCount; ++bucket)
        if (buckets_[bucket].last)
            return buckets_[bucket].last;
    return nullptr;
}

PTypeSymbol* PSymbolTable::addType(ParserType* type)
{
    if (!type)
        return nullptr;
    auto* symbol = new PTypeSymbol(type);
    if (!insert(symbol, type->getName())) {
        delete symbol;
        return nullptr;
    }
    // Pointer comparison: a type that only inherits its base's global makes none. A type
    // without a base type compares with null.
    const char* global = type->getGlobalName();
    const ParserType* base = type->getBaseType();
    if (global && global != (base ? base->getGlobalName() : nullptr)) {
        auto* instance = new PVarSymbol(type);
        // The insert is refused when a type already has the global's name. The new instance is
        // then dropped, but the type stays entered.
        if (!insert(instance, global))
            delete instance;
    }
    return symbol;
}

void PSymbolTable::linkBuiltIns()
{
    if (linked_)
        return;
    linked_ = true;
    for (int id = 0; id < BuiltInSymbol::kCount; ++id) {
        BuiltInSymbol& builtIn = builtIns_.at(id);
        if (BuiltInSymbol::isMath(builtIn.id()))
            builtIn.addFlags(PSymbol::kMathBuiltIn);
        insert(&builtIn, BuiltInSymbol::nameOf(builtIn.id()));
    }
    for (ParserType* type : pvBaseTypes())
        addType(type);
    // Entered directly and not through addType, because the name is given here instead of being
    // taken from the type.
    insert(new PTypeSymbol(&gTypeInvalid), "void");
}

void PSymbolTable::clear()
{
    if (!linked_)
        return;
    linked_ = false;
    deleteAll();
}

void PSymbolTable::deleteAll()
{
    // Type symbols are parked here until the variables, functions and retired symbols are gone.
    // They reuse their own list links, so parking allocates nothing.
    IList<PSymbol> types;
    for (IList<PSymbol>& bucket : buckets_) {
        while (PSymbol* symbol = bucket.last) {
            bucket.remove(symbol);
            symbol->name_.clear();
            // Built-ins are members of builtIns_ and must not be deleted; unlinked and with their
            // name cleared, they can be inserted again.
            if (symbol->flags() & PSymbol::kBuiltIn)
                continue;
            if (symbol->flags() & PSymbol::kType)
                types.append(symbol);
            else
                delete symbol;
        }
    }
    while (PSymbol* symbol = retired_.first)
        delete retired_.remove(symbol);
    while (PSymbol* symbol = types.first)
        delete types.remove(symbol);
}

void PSymbolTable::retire(PSymbol* symbol)
{
    if (!symbol || !isLinkedHere(symbol))
        return;
    // Unlinking comes first because the retired list uses the same links. Retiring a symbol twice
    // does nothing, as it is no longer in its bucket.
    remove(symbol);
    if (!(symbol->flags() & PSymbol::kBuiltIn))
        retired_.append(symbol);
}
