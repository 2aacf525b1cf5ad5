// The symbol table of one script context: names bound to types, variables, native globals
// and functions, with the built-in functions and the base types.
//
// 127 buckets; new symbols are linked in front and lookups walk from the front, so the
// newest symbol of a name is found first. Names are case-sensitive.
#pragma once

#include "Framework/String.h"
#include "parser/PBuiltIns.h"
#include "parser/PSymbol.h"

#include <cstdint>

class ParserType;

class PSymbolTable {
public:
    static constexpr int kBucketCount = 127;

    // h = h * 131 + c over the name's bytes, each taken as a signed 8-bit value, in
    // unsigned 32-bit arithmetic from 0.
    static uint32_t hashName(const char* name);
    static int bucketOf(uint32_t hash) { return static_cast<int>(hash % kBucketCount); }

    PSymbolTable();
    // Deletes every symbol the table holds (built-ins excepted), values before types.
    ~PSymbolTable();
    PSymbolTable(const PSymbolTable&) = delete;
    PSymbolTable& operator=(const PSymbolTable&) = delete;

    // Names the symbol and links it in front of its bucket. A symbol that is not a type is
    // refused (false, nothing changed) when the bucket holds a type of that name: types may
    // shadow anything, other symbols only other non-types. A symbol that is already linked
    // is refused too.
    bool insert(PSymbol* symbol, const char* name);
    // The newest symbol of that name, or null.
    PSymbol* find(const char* name) const;
    PSymbol* findByHash(const char* name, uint32_t hash) const;
    // Unlinks the symbol from its bucket; the caller owns it again. A symbol that is not
    // linked here is left alone.
    void remove(PSymbol* symbol);
    // Iteration: the symbol after `symbol`, or the first when given null; buckets 0 to 126,
    // within a bucket from the oldest entry to the newest; null at the end.
    PSymbol* next(const PSymbol* symbol) const;

    // Enters a type under its getName. When its getGlobalName is not the very pointer that
    // its base type's getGlobalName gives, a variable holding a new instance is entered
    // under that name: this is how managers become script globals.
    PTypeSymbol* addType(ParserType* type);
    // The script types "PropertyBook" and "PropertySet" (parser/PropertyBookInterface.h);
    // each also lets the script values take property-book entries.
    PTypeSymbol* addPropertyBookType();
    PTypeSymbol* addPropertySetType();
    // The script types "SoundDevice" (with its global "gSndDev") and "SoundEffect"
    // (parser/SoundDeviceInterface.h, parser/ScriptSoundEffect.h).
    void addSoundTypes();

    // Once per linking: the 19 built-ins and the base types, then "void". Nothing while
    // already linked.
    void linkBuiltIns();
    bool isLinked() const { return linked_; }
    // Only while linked: unlinks everything (built-ins only unlinked), deletes the other
    // symbols and then the type symbols, so that values are destroyed before the types they
    // refer to are released. A later linkBuiltIns registers everything again.
    void clear();

    // Unlinks a symbol that linked code may still refer to and keeps it, deleting it only
    // when the table is cleared or destroyed (after the modules that may use it). Built-ins
    // are only unlinked.
    void retire(PSymbol* symbol);

    const char* name() const { return name_.c_str(); }
    void setName(const char* name) { name_.assignText(name); }

private:
    bool isLinkedHere(const PSymbol* symbol) const;
    void deleteAll();

    // Each bucket's first entry is its newest.
    IList<PSymbol> buckets_[kBucketCount];
    PBuiltInBlock builtIns_;
    bool linked_ = false;
    String name_;
    IList<PSymbol> retired_;
};
