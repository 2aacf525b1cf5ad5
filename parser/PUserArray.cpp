/*
 * Implements script arrays: the array type, the array value with its elements in one contiguous
 * block, and the making of array types by name. Elements are built in place by the element type
 * and found by their position, so slots below count_ hold living objects and the rest of the block
 * is raw memory. Growing and sorting build a second block of copies and swap it in only when it is
 * complete. Script calls arrive by index in callMethod, which uses the same index values as the
 * method table and hands the work to the native methods.
 */
#include "parser/PUserArray.h"

#include "Framework/String.h"
#include "parser/PBinding.h"
#include "parser/PInt.h"
#include "parser/PPropertyReader.h"
#include "parser/PString.h"
#include "parser/PSymbolTable.h"
#include "parser/PUserRef.h"
#include "parser/PVAdapter.h"
#include "parser/PVMCallBlock.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

ParserType* const kIntArgument[] = {&gTypePInt, &gTypeInvalid};
const uint8_t kOneFlag[] = {1, 0};

// The first value of each entry is the index that callMethod switches on, so a new method needs an
// entry here and a case there.
const PMethodEntry kMethods[] = {
    {"is_empty", {PUserArrayVariable::kIsEmpty, 0, &gTypePInt, nullptr, nullptr}},
    {"size", {PUserArrayVariable::kSize, 0, &gTypePInt, nullptr, nullptr}},
    {"sort", {PUserArrayVariable::kSort, 0, &gTypeInvalid, nullptr, nullptr}},
    {"resize", {PUserArrayVariable::kResize, 0, &gTypeInvalid, kIntArgument, kOneFlag}},
    {"increment", {PUserArrayVariable::kIncrement, 0, &gTypeInvalid, nullptr, nullptr}},
    {"remove", {PUserArrayVariable::kRemove, 0, &gTypeInvalid, kIntArgument, kOneFlag}},
};

// Methods that change the count, which arrays of fixed count do not offer.
bool changesCount(int index)
{
    return index == PUserArrayVariable::kResize || index == PUserArrayVariable::kIncrement
        || index == PUserArrayVariable::kRemove;
}

const PUserArrayVariable* arrayOf(const PVariable* value)
{
    // The cast also gives null for a null value, so callers need only one check.
    return dynamic_cast<const PUserArrayVariable*>(value);
}

// The elements of ranges of at most this many are sorted by moving the greatest to the end.
constexpr int kShortRange = 8;

// Orders an array of element pointers through the element type's compare. The elements themselves
// don't move; the caller copies them in the resulting order afterwards.
class PointerSort {
public:
    PointerSort(PVariable** items, const ParserType* type) : items_(items), type_(type) {}

    // Iterative quicksort with a median-of-three pivot; short ranges by selection. Every
    // scan is bounded by its range, so an inconsistent compare cannot run outside it.
    void sort(int count)
    {
        // Both ends are inclusive, so a side with high = low - 1 is empty and shortSort does
        // nothing with it.
        struct Range {
            int low, high;
        };
        Range pending[64];
        int depth = 0;
        int low = 0;
        int high = count - 1;
        for (;;) {
            while (high - low + 1 > kShortRange) {
                const int pivot = partition(low, high);
                // The larger side waits; the smaller goes on, so fewer than 64 wait.
                if (pivot - low < high - pivot) {
                    // With range 0 to 9 and the pivot ending at 3, the right side {4, 9} waits and
                    // the loop goes on with 0 to 2.
                    pending[depth++] = {pivot + 1, high};
                    high = pivot - 1;
                } else {
                    pending[depth++] = {low, pivot - 1};
                    low = pivot + 1;
                }
            }
            shortSort(low, high);
            if (depth == 0)
                return;
            --depth;
            low = pending[depth].low;
            high = pending[depth].high;
        }
    }

private:
    int compare(int a, int b) const { return type_->compare(items_[a], items_[b]); }
    void swap(int a, int b) { std::swap(items_[a], items_[b]); }

    // Orders low, middle and high, puts the median first and partitions around it; returns
    // the pivot's final place.
    int partition(int low, int high)
    {
        // Written as an offset from low so that the sum of two large indices cannot overflow.
        const int middle = low + (high - low) / 2;
        if (compare(low, middle) > 0)
            swap(low, middle);
        if (compare(low, high) > 0)
            swap(low, high);
        if (compare(middle, high) > 0)
            swap(middle, high);
        // With the pivot at low, both scans compare against a fixed place that the swaps between
        // them don't touch.
        swap(low, middle);
        int i = low;
        int j = high + 1;
        for (;;) {
            // Both scans stop at elements equal to the pivot, so a run of equal elements is split
            // near the middle instead of all falling on one side.
            do
                ++i;
            while (i <= high && compare(i, low) < 0);
            do
                --j;
            while (j > low && compare(j, low) > 0);
            if (i >= j)
                break;
            swap(i, j);
        }
        // When the scans have met, j is the last place whose element belongs on the lower side, so
        // this swap leaves the pivot between the two sides.
        swap(low, j);
        return j;
    }

    // Repeatedly moves the greatest element (the first of equal ones) to the end.
    void shortSort(int low, int high)
    {
        for (int end = high; end > low; --end) {
            int greatest = low;
            for (int i = low + 1; i <= end; ++i)
                if (compare(i, greatest) > 0)
                    greatest = i;
            // 3, 1, 2 becomes 2, 1, 3 and then 1, 2, 3. Equal elements can change places, so the
            // order among them is not kept.
            swap(greatest, end);
        }
    }

    PVariable** items_;
    const ParserType* type_;
};

// Appends text to a caller buffer, cut at its end; `used` counts what is in it.
void appendText(char* buffer, int size, int& used, const char* text)
{
    // One byte is kept for the terminator. With size 8 and 5 used, room is 2, so "abc" is cut to
    // "ab" and the zero goes to the last byte.
    const int room = size - 1 - used;
    if (room <= 0)
        return;
    int n = static_cast<int>(std::strlen(text));
    if (n > room)
        n = room;
    std::memcpy(buffer + used, text, static_cast<size_t>(n));
    used += n;
    buffer[used] = 0;
}

} // namespace

// PUserArrayType

PUserArrayType::PUserArrayType(ParserType* elementType, int fixedCount)
    : elementType_(elementType), fixedCount_(fixedCount < 0 ? 0 : fixedCount),
      elementSize_(elementType->getInstanceSize()), nesting_(1 + pvTypeNesting(elementType))
{
    // pvMakeArrayType looks for existing types under this spelling, so both places must build the
    // name alike. A negative count has already become 0.
    const std::string name = std::string(elementType->getName()) + "[]" + std::to_string(fixedCount_);
    name_.assignText(name.c_str());
}

void PUserArrayType::release()
{
    // The object ends here, so it must have been made with new and must not be touched after this
    // call.
    delete this;
}

ParserType* PUserArrayType::getBaseType() const
{
    return &gTypePVariable;
}

const char* PUserArrayType::getName() const
{
    return name_.text();
}

int PUserArrayType::getInstanceSize() const
{
    return static_cast<int>(sizeof(PUserArrayVariable));
}

PVariable* PUserArrayType::construct(void* memory) const
{
    PUserArrayVariable* array = pvConstruct<PUserArrayVariable>(memory, const_cast<PUserArrayType*>(this));
    // An array of fixed count gets its elements at once, because scripts are refused the methods
    // that change the count. If resize fails, the array is still returned, with fewer elements.
    if (array && fixedCount_ > 0)
        array->resize(fixedCount_);
    return array;
}

const PMethodDescriptor* PUserArrayType::findMethod(const char* name) const
{
    const PMethodDescriptor* method = pvFindMethodIn(kMethods, name);
    // The methods that change the count look missing on an array of fixed count; an unknown name
    // gives null as well.
    return method && !isGrowable() && changesCount(method->index) ? nullptr : method;
}

const PMethodDescriptor* PUserArrayType::findMethodByIndex(int index) const
{
    return !isGrowable() && changesCount(index) ? nullptr : pvFindMethodByIndexIn(kMethods, index);
}

ParserType* PUserArrayType::getElementType() const
{
    return elementType_;
}

int PUserArrayType::compare(const PVariable* left, const PVariable* right) const
{
    const PUserArrayVariable* a = arrayOf(left);
    const PUserArrayVariable* b = arrayOf(right);
    if (!a || !b)
        return ParserType::compare(left, right);
    // The shorter array comes first whatever it holds: counts 2 and 5 give -3. Elements are
    // compared only between arrays of equal count.
    if (a->count() != b->count())
        return a->count() - b->count();
    for (int i = 0; i < a->count(); ++i)
        if (const int order = elementType_->compare(a->element(i), b->element(i)))
            return order;
    return 0;
}

// Blends position by position, using at each one only the arrays long enough to have it. With
// counts 3 and 1 the result has three elements: the first is blended from both arrays, the other
// two from the first array alone, with its weight passed on unchanged.
void PUserArrayType::blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const
{
    auto* target = dynamic_cast<PUserArrayVariable*>(result);
    if (!target || count <= 0 || !weights || !values)
        return;
    // The counts before the result grows: the result may be one of the values.
    std::vector<int> counts(static_cast<size_t>(count));
    int greatest = 0;
    for (int i = 0; i < count; ++i) {
        const PUserArrayVariable* value = arrayOf(values[i]);
        // The result has not been touched yet, so a value that is not an array leaves it as it
        // was.
        if (!value)
            return;
        counts[static_cast<size_t>(i)] = value->count();
        if (value->count() > greatest)
            greatest = value->count();
    }
    target->resize(greatest);
    // One buffer serves both lists, weights in the first half and values in the second.
    std::vector<PVariable*> taking(2 * static_cast<size_t>(count));
    PVariable** takingWeights = taking.data();
    PVariable** takingValues = takingWeights + count;
    // Runs to the count actually reached, because resize limits the count and can fail part way.
    for (int position = 0; position < target->count(); ++position) {
        int n = 0;
        for (int i = 0; i < count; ++i) {
            if (position >= counts[static_cast<size_t>(i)])
                continue;
            takingWeights[n] = weights[i];
            // Looked up only after the resize: if the result is also one of the values, its
            // elements may have moved to a new block.
            takingValues[n] = arrayOf(values[i])->element(position);
            ++n;
        }
        if (n == 0)
            break;
        elementType_->blend(n, takingWeights, takingValues, target->element(position));
    }
}

// PUserArrayVariable

PUserArrayVariable::~PUserArrayVariable()
{
    destroyAll();
}

ParserType* PUserArrayVariable::getScriptType() const
{
    return type_;
}

PVariable* PUserArrayVariable::element(int i) const
{
    return i >= 0 && i < count_ ? at(i) : nullptr;
}

// When this returns false no object is left alive at the place, so the caller must not destroy one
// there.
bool PUserArrayVariable::constructAt(unsigned char* memory) const
{
    PVariable* made = type_->getElementType()->construct(memory);
    // Elements are found by their place, so an element type must build its object there.
    if (made == reinterpret_cast<PVariable*>(memory))
        return true;
    if (made)
        made->~PVariable();
    return false;
}

unsigned char* PUserArrayVariable::allocateBlock(int capacity) const
{
    // Null stands for "nothing to hold" as well as for a failed allocation, so callers that need a
    // block must ask for a positive capacity.
    if (capacity <= 0 || elementSize() <= 0)
        return nullptr;
    // Both factors are widened before the multiplication, so the product isn't computed in int.
    return static_cast<unsigned char*>(pvAlloc(static_cast<size_t>(capacity) * static_cast<size_t>(elementSize())));
}

void PUserArrayVariable::destroyAll()
{
    // The count drops before each destructor runs, so count_ does not include an element that is
    // being destroyed.
    while (count_ > 0)
        at(--count_)->~PVariable();
    pvFree(block_);
    block_ = nullptr;
    capacity_ = 0;
}

// Builds the copy with this array's own element type, then drops the old elements. If an element
// can't be built, the copy keeps those built before it; if the block can't be allocated, the array
// ends up empty.
void PUserArrayVariable::copyFrom(const PVariable& other)
{
    const PUserArrayVariable* from = arrayOf(&other);
    if (!from || from == this)
        return;
    unsigned char* block = allocateBlock(from->capacity_);
    int built = 0;
    if (block) {
        for (; built < from->count_; ++built) {
            unsigned char* place = slot(block, built);
            if (!constructAt(place))
                break;
            reinterpret_cast<PVariable*>(place)->copyFrom(*from->element(built));
        }
    }
    destroyAll();
    block_ = block;
    capacity_ = block ? from->capacity_ : 0;
    count_ = built;
}

// Brings the count to n, held between 0 and kMaxCount. Shrinking destroys from the end and keeps
// the block; growing beyond the capacity moves to a larger one. False means the count was not
// reached.
bool PUserArrayVariable::resize(int n)
{
    if (n < 0)
        n = 0;
    if (n > PUserArrayType::kMaxCount)
        n = PUserArrayType::kMaxCount;
    while (count_ > n)
        at(--count_)->~PVariable();
    if (capacity_ < n) {
        // Rounds up to a multiple of 8, so that growing one by one doesn't reallocate each time: 8
        // stays 8, 9 becomes 16.
        const int capacity = (n + 7) & ~7;
        unsigned char* block = allocateBlock(capacity);
        if (!block)
            return false;
        // Elements are objects with virtual functions, so they are built and copied one by one
        // instead of being copied as bytes. The old ones stay until all copies exist, which leaves
        // the array intact if one fails.
        for (int i = 0; i < count_; ++i) {
            unsigned char* place = slot(block, i);
            if (!constructAt(place)) {
                while (i > 0)
                    reinterpret_cast<PVariable*>(slot(block, --i))->~PVariable();
                pvFree(block);
                return false;
            }
            reinterpret_cast<PVariable*>(place)->copyFrom(*element(i));
        }
        for (int i = count_; i > 0;)
            at(--i)->~PVariable();
        pvFree(block_);
        block_ = block;
        capacity_ = capacity;
    }
    while (count_ < n) {
        // count_ grows only after a successful build, so the destructor can't reach a raw slot.
        // After a failure the elements built so far remain.
        if (!constructAt(slot(block_, count_)))
            return false;
        ++count_;
    }
    return true;
}

void PUserArrayVariable::remove(int i)
{
    if (i < 0 || i >= count_)
        return;
    element(i)->~PVariable();
    // At the start of each round slot j - 1 is raw. Element j is copied into it and then
    // destroyed, which makes slot j the raw one. Removing 0 from a, b, c gives b, c, and the last
    // slot falls outside the count.
    for (int j = i + 1; j < count_; ++j) {
        unsigned char* place = slot(block_, j - 1);
        if (!constructAt(place)) {
            // The element type failed to build: the rest of the array goes.
            for (int k = j; k < count_; ++k)
                element(k)->~PVariable();
            // Slots 0 to j - 2 still hold their elements, and slot j - 1 was not built.
            count_ = j - 1;
            return;
        }
        reinterpret_cast<PVariable*>(place)->copyFrom(*element(j));
        element(j)->~PVariable();
    }
    --count_;
}

void PUserArrayVariable::sort()
{
    if (count_ < 2)
        return;
    // These pointers lead into the current block, which must therefore live until the elements
    // have been copied in sorted order.
    std::vector<PVariable*> order(static_cast<size_t>(count_));
    for (int i = 0; i < count_; ++i)
        order[static_cast<size_t>(i)] = element(i);
    PointerSort(order.data(), type_->getElementType()).sort(count_);
    // Sized by capacity_ and not by count_, so that capacity_ stays true for the new block. On a
    // failure from here on the array keeps its old order and elements.
    unsigned char* block = allocateBlock(capacity_);
    if (!block)
        return;
    for (int i = 0; i < count_; ++i) {
        unsigned char* place = slot(block, i);
        if (!constructAt(place)) {
            while (i > 0)
                reinterpret_cast<PVariable*>(slot(block, --i))->~PVariable();
            pvFree(block);
            return;
        }
        reinterpret_cast<PVariable*>(place)->copyFrom(*order[static_cast<size_t>(i)]);
    }
    for (int i = count_; i > 0;)
        at(--i)->~PVariable();
    pvFree(block_);
    block_ = block;
}

void PUserArrayVariable::callMethod(int index, PVMContext& context)
{
    PVMCallBlock call(context);
    // Checked again here because the index alone decides what runs, whether or not it came from
    // findMethod.
    if (!type_->isGrowable() && changesCount(index)) {
        call.finish();
        return;
    }
    switch (index) {
    case kIsEmpty:
        call.setResultInt(count_ == 0 ? 1 : 0);
        break;
    case kSize:
        call.setResultInt(count_);
        break;
    case kSort:
        sort();
        break;
    case kResize:
        // When the argument gives no integer, the array stays unchanged and the call just
        // finishes.
        if (const int32_t* n = call.argInt(0))
            resize(*n);
        break;
    case kIncrement:
        // At kMaxCount the request is cut back to the present count, so nothing is added.
        resize(count_ + 1);
        break;
    case kRemove:
        if (const int32_t* i = call.argInt(0))
            remove(*i);
        break;
    default:
        break;
    }
    call.finish();
}

PVariable* PUserArrayVariable::getElement(int index)
{
    if (count_ == 0)
        return nullptr;
    // An index out of range gives the first element, unlike element, which gives null: index 7 in
    // an array of three yields element 0.
    return element(index >= 0 && index < count_ ? index : 0);
}

int PUserArrayVariable::toString(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    int used = 0;
    // Elements after the first 128 are left out without any mark in the text.
    constexpr int kShown = 128;
    for (int i = 0; i < count_ && i < kShown; ++i) {
        if (i > 0)
            appendText(buffer, size, used, ",");
        PString text;
        // An element that can't be converted shows as "...", and an empty text as two quote
        // characters, so that it stays visible between the commas.
        if (!element(i)->convertInto(text))
            appendText(buffer, size, used, "...");
        else if (text.buffer.length() == 0)
            appendText(buffer, size, used, "\"\"");
        else
            appendText(buffer, size, used, text.text());
    }
    return used;
}

void PUserArrayVariable::dump(PVAdapter& adapter)
{
    adapter.printf("%s (PUserArrayVariable with base type %s) with %i elements, %i slots reserved.\n",
                   type_->getName(), type_->getElementType()->getName(), count_, capacity_);
    // Lists the elements one per line, without the limit of 128 that toString has.
    for (int i = 0; i < count_; ++i) {
        char text[128];
        element(i)->toString(text, sizeof text);
        adapter.printf("      %i     %s\n", i, text);
    }
}

void PUserArrayVariable::setFromProperty(const PropertyEntry* entry, PVMContext& context)
{
    const PPropertyReader* reader = pvPropertyReader();
    if (!entry || !reader || reader->type(*entry) != PPropertyReader::kNestedSet)
        return;
    const int entries = reader->setCount(*entry);
    // Only grows the array. With five elements and three entries, the last two elements keep their
    // values.
    if (count_ < entries)
        resize(entries);
    // Also bounded by count_, since resize may stop short of the number of entries. A missing
    // entry leaves its element as it was.
    for (int i = 0; i < entries && i < count_; ++i)
        if (const PropertyEntry* item = reader->setEntry(*entry, i))
            element(i)->setFromProperty(item, context);
}

// Making array types

int pvTypeNesting(const ParserType* type)
{
    // Arrays and references carry their own depth and other types count as 0, so an array of
    // arrays of a plain type has depth 2.
    if (const auto* array = dynamic_cast<const PUserArrayType*>(type))
        return array->nesting();
    if (const auto* reference = dynamic_cast<const PUserRefType*>(type))
        return reference->nesting();
    return 0;
}

PTypeSymbol* pvMakeArrayType(PSymbolTable* table, ParserType* elementType, int count)
{
    // The new type is one level deeper than its element type, so refusing at kMaxNesting keeps the
    // result within that limit.
    if (!table || !elementType || !elementType->getName() || elementType->getInstanceSize() <= 0
        || pvTypeNesting(elementType) >= PUserArrayType::kMaxNesting)
        return nullptr;
    if (count < 0)
        count = 0;
    const std::string name = std::string(elementType->getName()) + "[]" + std::to_string(count);
    // Equal element name and count share one type. If the newest symbol of that name is not a
    // type, the cast gives null and a new type is made.
    if (auto* existing = dynamic_cast<PTypeSymbol*>(table->find(name.c_str())))
        return existing;
    auto* type = new PUserArrayType(elementType, count);
    PTypeSymbol* symbol = table->addType(type);
    if (!symbol) {
        type->release();
        return nullptr;
    }
    symbol->addFlags(PSymbol::kModuleMade);
    return symbol;
}
