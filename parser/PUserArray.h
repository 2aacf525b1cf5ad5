// Script arrays: array types made on demand in a symbol table when a module names them
// ("%s[]%i" from the element type's name and the fixed count, 0 for a growable array),
// and their values, whose elements are built in place by the element type one after the
// other.
#pragma once

#include "parser/PStringBuffer.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstdint>

class PUserArrayVariable;

class PUserArrayType final : public ParserType {
public:
    // Most elements an array holds; "resize" and construct limit their counts to it.
    static constexpr int kMaxCount = 100000;
    // Array and reference types nest at most this deep (an array of arrays of ...), which
    // bounds every recursion through elements and targets.
    static constexpr int kMaxNesting = 16;

    // Use pvMakeArrayType, which checks the element type and enters the type in a table.
    PUserArrayType(ParserType* elementType, int fixedCount);

    // Deletes the type.
    void release() override;
    // The TypePVariable singleton.
    ParserType* getBaseType() const override;
    // "%s[]%i", never cut.
    const char* getName() const override;
    int getInstanceSize() const override;
    // An empty array; for a fixed count, resized to that count (at most kMaxCount).
    PVariable* construct(void* memory) const override;
    // "is_empty", "size" and "sort"; for growable arrays also "resize", "increment" and
    // "remove".
    const PMethodDescriptor* findMethod(const char* name) const override;
    const PMethodDescriptor* findMethodByIndex(int index) const override;
    ParserType* getElementType() const override;
    // The difference of the counts when they differ; else the first non-zero element
    // compare; 0 when all are equal.
    int compare(const PVariable* left, const PVariable* right) const override;
    // The result gets the greatest count among the values; then each position blends the
    // values that have an element there, with their weights, by the element type's blend.
    void blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const override;
    int getCompiledSize() const override { return 32; }

    int fixedCount() const { return fixedCount_; }
    bool isGrowable() const { return fixedCount_ == 0; }
    // The element type's native instance size.
    int elementSize() const { return elementSize_; }
    // 1 for an array of plain values, one more per array or reference type inside.
    int nesting() const { return nesting_; }

private:
    ParserType* elementType_;
    int fixedCount_;
    int elementSize_;
    int nesting_;
    PStringBuffer name_;
};

class PUserArrayVariable final : public PVariable {
public:
    // Method indices.
    enum Method : int32_t { kIsEmpty = 0, kSize = 1, kResize = 2, kSort = 3, kIncrement = 4, kRemove = 5 };

    explicit PUserArrayVariable(PUserArrayType* type) : type_(type) {}
    // Destroys the elements (without freeing them) and frees the block.
    ~PUserArrayVariable() override;

    ParserType* getScriptType() const override;
    // From another array: this array's elements are destroyed and its block freed, and
    // copies of the other's elements (built by this array's element type, then copyFrom)
    // fill a new block of the other's capacity. Copying an array into itself does nothing.
    void copyFrom(const PVariable& other) override;
    // The methods of the type; "resize", "increment" and "remove" only on growable arrays.
    // Every call pops its call block.
    void callMethod(int index, PVMContext& context) override;
    // Element `index`; an index outside 0 .. count - 1 gives element 0, an empty array null.
    PVariable* getElement(int index) override;
    // Up to 128 elements separated by ",": each as its text when it converts to "string"
    // ("\"\"" for an empty text), else "...".
    int toString(char* buffer, int size) override;
    // The array's line, then one line per element.
    void dump(PVAdapter& adapter) override;
    // A nested set (type 13) grows the array to the set's entry count when it has fewer
    // elements, then gives entry i to element i.
    void setFromProperty(const PropertyEntry* entry, PVMContext& context) override;

    int count() const { return count_; }
    int capacity() const { return capacity_; }
    // Element i, 0 <= i < count(); null outside.
    PVariable* element(int i) const;
    // The array gets n elements (n limited to 0 .. kMaxCount): elements above n are
    // destroyed from the last; a block too small is replaced by one for n rounded up to a
    // multiple of 8, the elements moved into it; new elements are built until the count
    // is n. False when memory or the element type fails (the array keeps what it has).
    bool resize(int n);
    // Removes element i and closes the gap; an index outside the array removes nothing.
    void remove(int i);
    // Ascending order of the element type's compare (not stable).
    void sort();

private:
    unsigned char* slot(unsigned char* block, int i) const { return block + static_cast<size_t>(i) * elementSize(); }
    // Element i of this array's block, unchecked.
    PVariable* at(int i) const { return reinterpret_cast<PVariable*>(slot(block_, i)); }
    int elementSize() const { return type_->elementSize(); }
    // Builds an element in `memory`; false when the element type gives none there.
    bool constructAt(unsigned char* memory) const;
    // A block for `capacity` elements, or null.
    unsigned char* allocateBlock(int capacity) const;
    // Destroys every element and frees the block.
    void destroyAll();

    PUserArrayType* type_;
    unsigned char* block_ = nullptr;
    int capacity_ = 0;
    int count_ = 0;
};

// Finds or makes the array type of `count` elements of `elementType` in the table (a
// negative count counts as 0) and returns its type symbol, which carries flag 0x200. Null
// for an element type without instances, for nesting deeper than kMaxNesting, or when the
// table refuses the type.
PTypeSymbol* pvMakeArrayType(PSymbolTable* table, ParserType* elementType, int count);

// How deep array and reference types nest in `type`: 0 for any other type.
int pvTypeNesting(const ParserType* type);
