/*
 * Gives classes declared in scripts their layout, method numbers, states and instances on top of a
 * native base type. create checks, lays out and copies a description; registerClass then enters
 * the class in a table and builds its override map, and the bind functions attach code. An
 * instance owns one block: the native object at the start, then a section per class level from the
 * root down with a state word and the data members. Method numbers follow the same levels, a fixed
 * range for each, so a number tells both level and member. Dispatch combines these ranges, the
 * override maps and the current states to find the code to run.
 */
#include "parser/PUserStructType.h"

#include "Framework/String.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PVAdapter.h"
#include "parser/PVMCallBlock.h"
#include "parser/PVMCode.h"
#include "parser/PVMFramePool.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>

namespace {

using PMethodIndex::kGetStateOffset;
using PMethodIndex::kScriptClassBase;
using PMethodIndex::kScriptClassLevel;
using PMethodIndex::kSetStateOffset;

const char kInvalidState[] = "<Invalid>";

// Argument lists end with gTypeInvalid, here and in the lists that copyRecords builds.
ParserType* const kStringArgument[] = {&gTypePString, &gTypeInvalid};
const uint8_t kOneFlag[] = {1, 0};

// Never run: the one instruction it holds fails any call that reaches it.
const PVMInstruction gMissingEntry = PVMInstruction::end();

// The mask works for powers of two alone. With an alignment of 8, 13 becomes 20 and then 16, while
// 16 stays 16.
uint64_t alignUp(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// Case matters here, unlike in state names and the override map. A null name matches nothing, not
// even another null.
bool isNamed(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

// Appends to a caller buffer of `size` bytes, cut and terminated.
void appendText(char* buffer, int size, int& used, const char* text)
{
    // Relies on used being at most size - 1, which the cut below preserves. With size 8 and used
    // 5, two characters fit and the last byte stays for the terminator.
    const size_t room = static_cast<size_t>(size - 1 - used);
    size_t n = std::strlen(text);
    if (n > room)
        n = room;
    std::memcpy(buffer + used, text, n);
    used += static_cast<int>(n);
    buffer[used] = 0;
}

// The levels of a class from the root down; gives their number.
int levelsFromRoot(const PUserStructType* scriptClass, const PUserStructType** levels)
{
    // The parent links run upwards, so a first pass counts the levels and a second fills the array
    // from its end. The caller provides kMaxDepth + 1 places, the longest chain layOut permits.
    int n = 0;
    for (const PUserStructType* l = scriptClass; l; l = l->parent())
        ++n;
    int i = n;
    for (const PUserStructType* l = scriptClass; l; l = l->parent())
        levels[--i] = l;
    return n;
}

// Accepts instances of the class and of classes derived from it. An instance without a block gives
// null too, so callers may reach members and the native object without further checks.
const PUserStructVariable* instanceOf(const PVariable* value, const PUserStructType* scriptClass)
{
    const auto* instance = dynamic_cast<const PUserStructVariable*>(value);
    if (!instance || !instance->nativeObject())
        return nullptr;
    for (const PUserStructType* l = instance->scriptClass(); l; l = l->parent())
        if (l == scriptClass)
            return instance;
    return nullptr;
}

} // namespace

// A distinct address marks a state cell as having no code, so lookups can recognise it by
// comparing pointers.
const PVMCodePtr PUserStructType::kMissing = &gMissingEntry;

// Creation

PUserStructType* PUserStructType::create(const Spec& spec, std::string& error)
{
    // Must come first: layOut and copyRecords index the member list by these counts without
    // checking them again.
    if (!hasShape(spec)) {
        error = "its description is malformed";
        return nullptr;
    }
    auto* type = new PUserStructType;
    // layOut explains its failures while copyRecords leaves the text alone, so an empty error
    // afterwards means memory ran out. The caller should pass an empty string, since older text
    // would be kept.
    if (!type->layOut(spec, error) || !type->copyRecords(spec)) {
        if (error.empty())
            error = "out of memory";
        delete type;
        return nullptr;
    }
    return type;
}

// What the layout and the records rely on (the module reader checks it of every file).
bool PUserStructType::hasShape(const Spec& spec)
{
    // Negative counts are rejected before the sum, where they would turn into huge unsigned
    // values. The limit on states keeps every state number below kNone, so the marker cannot be
    // mistaken for a state.
    const size_t states = spec.states.size();
    const auto inRange = [](uint16_t value, size_t count) { return value == kNone || value < count; };
    return spec.name && spec.dataCount >= 0 && spec.methodCount >= 0 && spec.columns >= 0
        && size_t(spec.dataCount) + size_t(spec.methodCount) + size_t(spec.columns) == spec.members.size()
        && spec.members.size() <= size_t(kMaxMembers) && states <= kNone
        && inRange(spec.enterColumn, size_t(spec.columns)) && inRange(spec.exitColumn, size_t(spec.columns))
        && inRange(spec.defaultState, states) && inRange(spec.initialState, states);
}

PUserStructType::~PUserStructType()
{
    pvFree(records_);
    pvFree(overrides_);
}

// Fixes the offsets of this level's section and its method number base. The parent must already be
// laid out, because this section starts where the parent's ends.
bool PUserStructType::layOut(const Spec& spec, std::string& error)
{
    nativeBase_ = spec.nativeBase;
    if (!nativeBase_ || !spec.base) {
        error = "its base types did not resolve";
        return false;
    }
    // The native object is built straight into the block by its own type, so a script class, whose
    // value keeps its data in a separate block, is refused as the native base.
    if (dynamic_cast<PUserStructType*>(nativeBase_)) {
        error = std::string("its native base type ") + nativeBase_->getName() + " is a script class";
        return false;
    }
    const int nativeSize = nativeBase_->getInstanceSize();
    if (nativeSize <= 0) {
        error = std::string("its native base type ") + nativeBase_->getName() + " has no instances";
        return false;
    }
    // Offsets are summed in 64 bits, so that adding a large member size cannot wrap before the
    // limit is tested.
    uint64_t at = 0;
    if (spec.base == nativeBase_) {
        indexBase_ = kScriptClassBase;
        at = alignUp(uint64_t(nativeSize), kPVariableAlign);
    } else {
        parent_ = dynamic_cast<PUserStructType*>(spec.base);
        if (!parent_) {
            error = std::string("its base type ") + spec.base->getName()
                + " is neither a script class nor its native base type";
            return false;
        }
        if (parent_->nativeBase_ != nativeBase_) {
            error = std::string("its native base type ") + nativeBase_->getName() + " is not its parent's, "
                + parent_->nativeBase_->getName();
            return false;
        }
        if (parent_->depth_ >= kMaxDepth) {
            error = "it derives through more than 223 script classes";
            return false;
        }
        // The root has depth 0. The override map stores method numbers in 16 bits, so raising the
        // depth limit or the range per level needs a check against that width.
        depth_ = parent_->depth_ + 1;
        indexBase_ = parent_->indexBase_ + kScriptClassLevel;
        at = parent_->dataEnd_;
    }
    // Example with an alignment of 8 and a native size of 20: the state word lies at 24, a first
    // member of 12 bytes at 32 and the second member at 48.
    dataOffset_ = static_cast<uint32_t>(at);
    at += sizeof(int32_t);
    for (int m = 0; m < spec.dataCount; ++m) {
        const MemberSpec& member = spec.members[size_t(m)];
        const int size = member.type ? member.type->getInstanceSize() : 0;
        if (size <= 0) {
            error = std::string("its data member ") + member.name + " is of a type without instances";
            return false;
        }
        at = alignUp(at, kPVariableAlign) + uint64_t(size);
        // The running total includes the native object and the ancestors' sections, not just this
        // level's members.
        if (at > uint64_t(kMaxDataSize)) {
            error = "its data take more than 16 MiB";
            return false;
        }
    }
    // Rounding the end up lets a derived class put its state word here without aligning it again.
    dataEnd_ = static_cast<uint32_t>(alignUp(at, kPVariableAlign));
    // Every level has its own pair of descriptors, since their indices lie in that level's range.
    setState_ = {indexBase_ + kSetStateOffset, 0, &gTypeInvalid, kStringArgument, kOneFlag};
    getState_ = {indexBase_ + kGetStateOffset, 0, &gTypePString, nullptr, nullptr};
    return true;
}

// The records live in one block: members, argument lists, state names, the state table,
// then the flag bytes and the texts.
bool PUserStructType::copyRecords(const Spec& spec)
{
    memberCount_ = static_cast<int>(spec.members.size());
    dataCount_ = spec.dataCount;
    methodCount_ = spec.methodCount;
    columns_ = spec.columns;
    stateCount_ = static_cast<int>(spec.states.size());
    enterColumn_ = spec.enterColumn;
    exitColumn_ = spec.exitColumn;
    defaultState_ = spec.defaultState;
    initialState_ = spec.initialState;

    // Counts first what the second pass writes: one extra list entry for each terminator and one
    // extra byte for each string. The two passes must agree, or the copies would run past the
    // block.
    size_t listEntries = 0, flagBytes = 0, textBytes = std::strlen(spec.name) + 1;
    for (const MemberSpec& m : spec.members) {
        listEntries += m.hasArgs ? m.args.size() + 1 : 0;
        flagBytes += m.hasArgs ? m.argFlags.size() : 0;
        textBytes += std::strlen(m.name) + 1;
    }
    for (const char* state : spec.states)
        textBytes += std::strlen(state) + 1;
    const size_t tableEntries = size_t(stateCount_) * size_t(columns_);

    // The parts that hold pointers come before the flag bytes and texts. Those need no alignment,
    // so their odd lengths cannot misplace anything behind them.
    const size_t listsAt = sizeof(Member) * size_t(memberCount_);
    const size_t namesAt = listsAt + sizeof(ParserType*) * listEntries;
    const size_t tableAt = namesAt + sizeof(const char*) * size_t(stateCount_);
    const size_t flagsAt = tableAt + sizeof(PVMCodePtr) * tableEntries;
    const size_t textsAt = flagsAt + flagBytes;
    records_ = pvAlloc(textsAt + textBytes);
    if (!records_)
        return false;
    auto* block = static_cast<unsigned char*>(records_);
    // Zeroing leaves the state table null until code is bound.
    std::memset(block, 0, textsAt + textBytes);
    members_ = reinterpret_cast<Member*>(block);
    auto* lists = reinterpret_cast<ParserType**>(block + listsAt);
    stateNames_ = reinterpret_cast<const char**>(block + namesAt);
    stateTable_ = reinterpret_cast<PVMCodePtr*>(block + tableAt);
    auto* flags = block + flagsAt;
    auto* texts = reinterpret_cast<char*>(block + textsAt);
    const auto copyText = [&](const char* text) {
        const size_t n = std::strlen(text) + 1;
        std::memcpy(texts, text, n);
        const char* copy = texts;
        texts += n;
        return copy;
    };

    name_ = copyText(spec.name);
    // Repeats the offset arithmetic of layOut, starting behind the state word. The two must stay
    // the same, or members would overlap or pass the size that layOut stored.
    uint64_t at = uint64_t(dataOffset_) + sizeof(int32_t);
    for (int m = 0; m < memberCount_; ++m) {
        const MemberSpec& from = spec.members[size_t(m)];
        Member& to = members_[m];
        ::new (&to) Member{copyText(from.name), 0, nullptr, {}};
        const bool isData = m < dataCount_;
        to.descriptor.index = indexBase_ + m;
        // What a member is follows from its place, whatever its stated flags say.
        to.descriptor.flags =
            isData ? from.flags | PMethodDescriptor::kAccessor : from.flags & ~PMethodDescriptor::kAccessor;
        to.descriptor.resultType = from.type ? from.type : &gTypeInvalid;
        if (isData) {
            at = alignUp(at, kPVariableAlign);
            to.dataOffset = static_cast<uint32_t>(at);
            at += uint64_t(from.type->getInstanceSize());
        }
        if (from.hasArgs) {
            // With two arguments the entries go to places 0 and 1 and the terminator to 2;
            // stepping back by two then gives the start of the list. An empty list still gets its
            // terminator, which keeps it apart from a member without argument data.
            for (ParserType* arg : from.args)
                *lists++ = arg;
            *lists = &gTypeInvalid;
            to.descriptor.argTypes = lists - from.args.size();
            ++lists;
            // Without flags the pointer stays null rather than pointing at the next member's
            // bytes.
            if (!from.argFlags.empty()) {
                std::memcpy(flags, from.argFlags.data(), from.argFlags.size());
                to.descriptor.argFlags = flags;
                flags += from.argFlags.size();
            }
        }
    }
    for (int s = 0; s < stateCount_; ++s)
        stateNames_[s] = copyText(spec.states[size_t(s)]);
    return true;
}

namespace {

// The names of a level's methods and state methods, folded and hashed into more than
// twice as many slots as a level has members; a slot holds the first member of its name.
class PUserStructNames {
public:
    static constexpr uint32_t kSlots = 512;
    static_assert(kSlots >= 2 * PUserStructType::kMaxMembers);

    explicit PUserStructNames(const PUserStructType& level) : level_(level)
    {
        std::fill(std::begin(slots_), std::end(slots_), int16_t(-1));
    }
    // The first member of the name, or -1; with `add` the member becomes it when none is.
    int find(const char* name, int add = -1)
    {
        // Linear probing stops at a free slot. One is always left, because a level adds at most
        // kMaxMembers names and the table has at least twice that many slots.
        for (uint32_t h = hashNoCase(name) % kSlots;; h = (h + 1) % kSlots) {
            if (slots_[h] < 0) {
                if (add >= 0)
                    slots_[h] = static_cast<int16_t>(add);
                return add;
            }
            if (compareNoCase(level_.member(slots_[h]).name, name) == 0)
                return slots_[h];
        }
    }

private:
    const PUserStructType& level_;
    int16_t slots_[kSlots];
};

} // namespace

// One entry per ancestor method whose name this level has, so that the map stays within the
// ancestors' member counts however many names repeat.
bool PUserStructType::buildOverrideMap()
{
    // Maps in both directions between this level's methods and the ancestors' methods of the same
    // name, ignoring case. Data members are left out, so a method does not override a data member.
    PUserStructNames names(*this);
    std::vector<int> first(size_t(memberCount_), -1);
    for (int m = dataCount_; m < memberCount_; ++m)
        first[size_t(m)] = names.find(members_[m].name, m);
    std::vector<Override> entries;
    // Ancestors are visited from the parent up, so the first number stored belongs to the nearest
    // one. Zero means none, which requires that script methods are not numbered 0.
    std::vector<uint16_t> nearest(size_t(memberCount_), 0);
    for (const PUserStructType* a = parent_; a; a = a->parent_)
        for (int k = a->dataCount_; k < a->memberCount_; ++k) {
            const int own = names.find(a->members_[k].name);
            if (own < 0)
                continue;
            const auto index = static_cast<uint16_t>(a->indexBase_ + k);
            entries.push_back({index, static_cast<uint16_t>(own)});
            if (!nearest[size_t(own)])
                nearest[size_t(own)] = index;
        }
    // mapOverride searches by halves and depends on this order.
    std::sort(entries.begin(), entries.end(),
              [](const Override& x, const Override& y) { return x.ancestorIndex < y.ancestorIndex; });
    const size_t bytes = sizeof(Override) * entries.size() + sizeof(uint16_t) * size_t(memberCount_);
    // A level without members needs no bytes; asking for one keeps a null result meaning failure.
    void* block = pvAlloc(bytes ? bytes : 1);
    if (!block)
        return false;
    overrides_ = static_cast<Override*>(block);
    overridden_ = reinterpret_cast<uint16_t*>(overrides_ + entries.size());
    overrideCount_ = static_cast<int>(entries.size());
    std::copy(entries.begin(), entries.end(), overrides_);
    // A method that repeats an earlier name gets the link of the first one, so both lead to the
    // same ancestor method.
    for (int m = 0; m < memberCount_; ++m)
        overridden_[m] = first[size_t(m)] >= 0 ? nearest[size_t(first[size_t(m)])] : 0;
    return true;
}

PTypeSymbol* PUserStructType::registerClass(PSymbolTable* table)
{
    // A refused type symbol releases the class.
    PTypeSymbol* symbol = table ? table->addType(this) : nullptr;
    if (!symbol) {
        if (!table)
            release();
        return nullptr;
    }
    symbol->addFlags(PSymbol::kModuleMade);
    buildOverrideMap();
    return symbol;
}

// Binding

void PUserStructType::bindMethod(int member, PVMCodePtr entry)
{
    // Data members have no code, and state methods are bound per state through bindStateMethod, so
    // numbers outside the ordinary methods are ignored.
    if (member >= dataCount_ && member < dataCount_ + methodCount_)
        members_[member].entry = entry;
}

// The table is stored state by state: with 3 columns, state 2 and column 1 give cell 7.
void PUserStructType::bindStateMethod(int state, int column, PVMCodePtr entry)
{
    if (state >= 0 && state < stateCount_ && column >= 0 && column < columns_)
        stateTable_[state * columns_ + column] = entry;
}

// Entries are bare pointers into code, so call this before the code in the range is freed. The end
// is exclusive, and std::less gives a defined order even for pointers into unrelated arrays.
void PUserStructType::unbindCode(PVMCodePtr begin, PVMCodePtr end)
{
    const std::less<PVMCodePtr> before;
    const auto inside = [&](PVMCodePtr entry) { return entry && !before(entry, begin) && before(entry, end); };
    for (int m = dataCount_; m < dataCount_ + methodCount_; ++m)
        if (inside(members_[m].entry))
            members_[m].entry = nullptr;
    for (int e = 0; e < stateCount_ * columns_; ++e)
        if (inside(stateTable_[e]))
            stateTable_[e] = kMissing;
}

// The slots

void PUserStructType::release()
{
    // The object must come from new, as create makes it, and must not be touched after this call.
    delete this;
}

// The native base is not counted, although getBaseType names it: an instance holds a native object
// in its block but is not one itself. canCastTo covers that relation.
bool PUserStructType::isA(const ParserType* type) const
{
    for (const PUserStructType* l = this; l; l = l->parent_)
        if (l == type)
            return true;
    return type == &gTypePVariable;
}

bool PUserStructType::isAByName(const char* name) const
{
    for (const PUserStructType* l = this; l; l = l->parent_)
        if (isNamed(l->name_, name))
            return true;
    return isNamed(name, "variable");
}

// Matches PUserStructVariable::castTo, which gives the instance itself or asks the native object
// it holds.
bool PUserStructType::canCastTo(const ParserType* type) const
{
    return isA(type) || nativeBase_->canCastTo(type);
}

ParserType* PUserStructType::getBaseType() const
{
    return parent_ ? parent_ : nativeBase_;
}

const char* PUserStructType::getName() const
{
    return name_;
}

// The size is the same for every script class because the data live in a separate block. That lets
// copyFrom turn an instance into one of another class in place.
int PUserStructType::getInstanceSize() const
{
    return static_cast<int>(sizeof(PUserStructVariable));
}

// The value is made even when its block cannot be allocated, so the instance methods have to cope
// with a null block.
PVariable* PUserStructType::construct(void* memory) const
{
    return pvConstruct<PUserStructVariable>(memory, const_cast<PUserStructType*>(this));
}

// The two state functions are tested first, so a member with one of their names cannot hide them.
// After that the most derived level wins, and the native type is asked last. Case must match.
const PMethodDescriptor* PUserStructType::findMethod(const char* name) const
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, "setState") == 0)
        return &setState_;
    if (std::strcmp(name, "getState") == 0)
        return &getState_;
    for (const PUserStructType* l = this; l; l = l->parent_)
        for (int m = 0; m < l->memberCount_; ++m)
            if (std::strcmp(l->members_[m].name, name) == 0)
                return &l->members_[m].descriptor;
    return nativeBase_->findMethod(name);
}

// Indices below the root's range belong to the native type. Within a level, setState and getState
// have fixed places, and a number between the members and those places gives null.
const PMethodDescriptor* PUserStructType::findMethodByIndex(int index) const
{
    const PUserStructType* level = levelOf(index);
    if (!level)
        return nativeBase_->findMethodByIndex(index);
    const int offset = index - level->indexBase_;
    if (offset == kSetStateOffset)
        return &level->setState_;
    if (offset == kGetStateOffset)
        return &level->getState_;
    return offset < level->memberCount_ ? &level->members_[offset].descriptor : nullptr;
}

// The native base chooses the kind of reference; passing this class along makes it refer to the
// script class and not to the native one.
PTypeSymbol* PUserStructType::makeReferenceType(PSymbolTable* table, ParserType* type)
{
    return nativeBase_->makeReferenceType(table, type ? type : this);
}

// Goes from this class up to the root and compares the native objects last; the first difference
// decides. Members that a derived instance adds are not considered. If either side is no usable
// instance, the addresses give the order.
int PUserStructType::compare(const PVariable* left, const PVariable* right) const
{
    const PUserStructVariable* l = instanceOf(left, this);
    const PUserStructVariable* r = instanceOf(right, this);
    if (!l || !r) {
        const std::less<const PVariable*> before;
        return before(left, right) ? -1 : before(right, left) ? 1 : 0;
    }
    for (const PUserStructType* level = this; level; level = level->parent_)
        for (int m = 0; m < level->dataCount_; ++m) {
            const int order = level->members_[m].descriptor.resultType->compare(l->getMember(level->indexBase_ + m),
                                                                               r->getMember(level->indexBase_ + m));
            if (order)
                return order;
        }
    return nativeBase_->compare(l->nativeObject(), r->nativeObject());
}

void PUserStructType::blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const
{
    const PUserStructVariable* out = instanceOf(result, this);
    if (!out || count <= 0 || !weights || !values)
        return;
    constexpr int kShort = 16;
    // Up to 16 values use the stack array, which saves an allocation for small blends.
    PVariable* few[kShort];
    std::vector<PVariable*> many;
    PVariable** parts = few;
    if (count > kShort) {
        many.resize(size_t(count));
        parts = many.data();
    }
    // Checks the whole list before writing, so an unsuitable value leaves the result untouched
    // instead of half blended. It also justifies the static_cast below.
    for (int i = 0; i < count; ++i)
        if (!instanceOf(values[i], this))
            return;
    // Refills the same array for every member, so a blend call sees the matching member of each
    // value in the order of the weights.
    const auto each = [&](auto&& part) {
        for (int i = 0; i < count; ++i)
            parts[i] = part(static_cast<const PUserStructVariable*>(values[i]));
    };
    for (const PUserStructType* level = this; level; level = level->parent_)
        for (int m = 0; m < level->dataCount_; ++m) {
            const int index = level->indexBase_ + m;
            each([&](const PUserStructVariable* v) { return v->getMember(index); });
            level->members_[m].descriptor.resultType->blend(count, weights, parts, out->getMember(index));
        }
    each([](const PUserStructVariable* v) { return v->nativeObject(); });
    nativeBase_->blend(count, weights, parts, out->nativeObject());
}

// Lookups

const PUserStructType* PUserStructType::levelOf(int index) const
{
    // Bases grow with depth, so the first one not above the index belongs to its level. With three
    // levels, the root's base plus one range plus 3 skips the lowest class and gives the middle
    // one. An index past the last range still gives this class, so callers must check the offset.
    for (const PUserStructType* l = this; l; l = l->parent_)
        if (l->indexBase_ <= index)
            return l;
    return nullptr;
}

// Searches this level alone, ignoring case; setState asks every level separately because each
// numbers its own states.
int PUserStructType::findState(const char* name) const
{
    if (!name)
        return -1;
    for (int s = 0; s < stateCount_; ++s)
        if (compareNoCase(stateNames_[s], name) == 0)
            return s;
    return -1;
}

// Script classes are tried from the most derived up, then the native types along their base links,
// so a script class hides a native type of the same name.
ParserType* PUserStructType::findClassByName(const char* name) const
{
    for (const PUserStructType* l = this; l; l = l->parent_)
        if (isNamed(l->name_, name))
            return const_cast<PUserStructType*>(l);
    for (ParserType* t = nativeBase_; t; t = t->getBaseType())
        if (isNamed(t->getName(), name))
            return t;
    return nullptr;
}

// Looks at the levels derived from the one that declares the index, nearest to this class first.
// The search ends before stop; a null stop lets it run as far as the declaring level. ownIndex
// receives a full method index, not a member number.
bool PUserStructType::findOverride(int index, const PUserStructType* stop, int* ownIndex) const
{
    for (const PUserStructType* l = this; l && l != stop && l->indexBase_ > index; l = l->parent_) {
        const int member = l->mapOverride(index);
        if (member >= 0) {
            if (ownIndex)
                *ownIndex = l->indexBase_ + member;
            return true;
        }
    }
    return false;
}

// Takes a full method index and gives a member number of this level, or -1. Before the map is
// built the list is empty, so nothing is found.
int PUserStructType::mapOverride(int ancestorIndex) const
{
    const Override* const begin = overrides_;
    const Override* const end = begin + overrideCount_;
    const Override* found = std::lower_bound(begin, end, ancestorIndex,
                                             [](const Override& o, int index) { return o.ancestorIndex < index; });
    return found != end && found->ancestorIndex == ancestorIndex ? found->member : -1;
}

// The reverse direction: from a member number of this level to the full index of the nearest
// ancestor method of that name.
int PUserStructType::mapOverrideBack(int member) const
{
    if (!overridden_ || member < 0 || member >= memberCount_ || !overridden_[member])
        return -1;
    return overridden_[member];
}

// Instances

PUserStructVariable::PUserStructVariable(PUserStructType* scriptClass)
    : class_(scriptClass), block_(buildBlock(scriptClass, nullptr))
{
}

PUserStructVariable::~PUserStructVariable()
{
    destroyBlock(class_, block_);
}

// Fills the sections from the root down. Without a source the levels start in their initial
// states; with one, states and data members come from it, so it must be an instance of
// scriptClass.
unsigned char* PUserStructVariable::buildBlock(const PUserStructType* scriptClass, const PUserStructVariable* source)
{
    auto* block = static_cast<unsigned char*>(pvAlloc(scriptClass->dataEnd()));
    if (!block)
        return nullptr;
    std::memset(block, 0, scriptClass->dataEnd());
    const PUserStructType* levels[PUserStructType::kMaxDepth + 1];
    const int n = levelsFromRoot(scriptClass, levels);
    // Members built so far, in building order, so that a failure can take them down again.
    int built = 0;
    // Walks in building order and counts built down, so it destroys exactly the members that
    // exist; running a destructor on the zeroed bytes behind them would be invalid.
    const auto undo = [&] {
        for (int i = 0; i < n && built > 0; ++i)
            for (int m = 0; m < levels[i]->dataCount() && built > 0; ++m, --built)
                reinterpret_cast<PVariable*>(block + levels[i]->member(m).dataOffset)->~PVariable();
        pvFree(block);
        return nullptr;
    };
    for (int i = 0; i < n; ++i) {
        const PUserStructType* level = levels[i];
        // Reading through stateOf turns a number that names no state into -1.
        const int state = source ? source->stateOf(level) : level->initialState();
        *reinterpret_cast<int32_t*>(block + level->dataOffset()) = state;
        for (int m = 0; m < level->dataCount(); ++m) {
            const PUserStructType::Member& record = level->member(m);
            PVariable* member = record.descriptor.resultType->construct(block + record.dataOffset);
            if (!member)
                return undo();
            ++built;
            if (source)
                member->copyFrom(*source->memberAt(level, m));
        }
    }
    // The native object comes last because undo knows about data members alone; built earlier, it
    // would be left undestroyed when a member failed.
    if (!scriptClass->nativeBase()->construct(block))
        return undo();
    return block;
}

// The class must be the one the block was built for, since it supplies the offsets. The objects
// were constructed in place, so their destructors are called directly and the memory is freed once
// at the end.
void PUserStructVariable::destroyBlock(const PUserStructType* scriptClass, unsigned char* block)
{
    if (!block)
        return;
    for (const PUserStructType* level = scriptClass; level; level = level->parent())
        for (int m = level->dataCount() - 1; m >= 0; --m)
            reinterpret_cast<PVariable*>(block + level->member(m).dataOffset)->~PVariable();
    reinterpret_cast<PVariable*>(block)->~PVariable();
    pvFree(block);
}

ParserType* PUserStructVariable::getScriptType() const
{
    return class_;
}

void PUserStructVariable::copyFrom(const PVariable& other)
{
    const auto* source = dynamic_cast<const PUserStructVariable*>(&other);
    if (!source || source == this)
        return;
    // The new block is built before the old one goes: the source may live inside it.
    PUserStructType* const sourceClass = source->class_;
    // sourceClass is read beforehand because destroying the old block may destroy the source with
    // it. If building fails, this instance takes the new class but has no block.
    unsigned char* const block = buildBlock(sourceClass, source->block_ ? source : nullptr);
    destroyBlock(class_, block_);
    class_ = sourceClass;
    block_ = block;
}

// A request for one of the script classes gives this instance, while one for the native base goes
// on to the object inside the block.
PVariable* PUserStructVariable::castTo(ParserType* type)
{
    if (class_->isA(type))
        return this;
    PVariable* native = nativeObject();
    return native ? native->castTo(type) : nullptr;
}

// Lists the class's own members before its parent's. A member without a text form shows as three
// dots and an empty text as a pair of quotes.
int PUserStructVariable::toString(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    int used = 0;
    if (!block_)
        return 0;
    for (const PUserStructType* level = class_; level; level = level->parent())
        for (int m = 0; m < level->dataCount(); ++m) {
            PString text;
            if (!memberAt(level, m)->convertInto(text))
                appendText(buffer, size, used, "...");
            else if (text.buffer.length() == 0)
                appendText(buffer, size, used, "\"\"");
            else
                appendText(buffer, size, used, text.text());
            // A comma follows the last member as well, so the values 5 and an empty text give
            // 5,"", as the result.
            appendText(buffer, size, used, ",");
        }
    return used;
}

void PUserStructVariable::dump(PVAdapter& adapter)
{
    // The count covers this level alone and includes its methods and state methods, so it can
    // differ from the number of lines below.
    adapter.printf("%s (PUserStructVariable) with %i members:\n", class_->getName(), class_->memberCount());
    adapter.print("   Class hierarchy: ");
    for (const PUserStructType* level = class_; level; level = level->parent())
        adapter.printf("%s, ", level->getName());
    adapter.printf("%s\n", class_->nativeBase()->getName());
    if (!block_)
        return;
    for (const PUserStructType* level = class_; level; level = level->parent())
        for (int m = 0; m < level->dataCount(); ++m) {
            const PUserStructType::Member& record = level->member(m);
            if (!record.descriptor.flags)
                continue;
            PString text;
            const bool converts = memberAt(level, m)->convertInto(text);
            adapter.printf("      %s(%s)      %s\n", record.name, record.descriptor.resultType->getName(),
                           converts ? text.text() : "N/A");
        }
}

// Dispatch

PVariable* PUserStructVariable::nativeObject() const
{
    return block_ ? reinterpret_cast<PVariable*>(block_) : nullptr;
}

// Does not check the block; callers make sure there is one.
int32_t* PUserStructVariable::stateWord(const PUserStructType* level) const
{
    return reinterpret_cast<int32_t*>(block_ + level->dataOffset());
}

PVariable* PUserStructVariable::memberAt(const PUserStructType* level, int m) const
{
    return reinterpret_cast<PVariable*>(block_ + level->member(m).dataOffset);
}

// Any number outside the level's states counts as no state, so the result can index the state
// table once it is known not to be negative.
int PUserStructVariable::stateOf(const PUserStructType* level) const
{
    if (!block_ || !level)
        return -1;
    const int32_t state = *stateWord(level);
    return state >= 0 && state < level->stateCount() ? state : -1;
}

const char* PUserStructVariable::getState(const PUserStructType* level) const
{
    const int state = stateOf(level);
    return state < 0 ? kInvalidState : level->stateName(state);
}

// Null for methods and native indices, which lets dispatch use it to tell data members from calls.
PVariable* PUserStructVariable::getMember(int index) const
{
    const PUserStructType* level = block_ ? class_->levelOf(index) : nullptr;
    if (!level)
        return nullptr;
    const int offset = index - level->indexBase();
    return offset < level->dataCount() ? memberAt(level, offset) : nullptr;
}

// Sorts an index into native methods, the two state functions, data members and script methods. A
// call that finds no code still has its call block popped, so the caller's stack stays balanced.
void PUserStructVariable::dispatch(int index, PVMContext& context, bool direct)
{
    if (index < kScriptClassBase) {
        PVariable* native = nativeObject();
        if (!native)
            PVMCallBlock(context).finish();
        else if (direct)
            native->callMethodDirect(index, context);
        else
            native->callMethod(index, context);
        return;
    }
    // The remainder gives the place within whichever level the index belongs to, so one test
    // recognises setState on all levels.
    const int offset = (index - kScriptClassBase) % kScriptClassLevel;
    if (offset == kSetStateOffset) {
        const PVMCallBlock call(context);
        // The call block stays until the handlers have run, because the state name is read from
        // its argument. The level in the index plays no part: the whole instance changes state.
        setState(call.argText(0), context);
        call.finish();
        return;
    }
    if (offset == kGetStateOffset) {
        const PVMCallBlock call(context);
        // A direct call reports the state of the level the index names, any other call that of the
        // most derived class, since levels hold their states separately.
        call.setResultText(getState(direct ? class_->levelOf(index) : class_));
        call.finish();
        return;
    }
    // A data member is an accessor: it pushes itself, and there is no call block.
    if (PVariable* member = getMember(index)) {
        context.push(member);
        return;
    }
    if (PVMCodePtr entry = resolveMethod(index, direct))
        runScriptMethod(this, entry, context);
    else
        PVMCallBlock(context).finish();
}

// Searches from the most derived level upwards. Code for a level's current state wins at once;
// code from a default state is kept as a fallback while the ancestors are tried. So when a class
// has the method just in its default state and its parent has it as an ordinary bound method, the
// parent's code runs.
PVMCodePtr PUserStructVariable::resolveMethod(int index, bool direct) const
{
    if (!block_)
        return nullptr;
    PVMCodePtr fallback = nullptr;
    for (const PUserStructType* level = class_; level;) {
        int member = index - level->indexBase();
        if (member < 0) {
            // A negative number means an ancestor declares the method. An ordinary call then looks
            // for an override on this level; a direct call climbs to the declaring level without
            // looking.
            member = direct ? -1 : level->mapOverride(index);
            if (member < 0) {
                level = level->parent();
                continue;
            }
        }
        // A number beyond the level's members (setState and getState included) is absent.
        if (member >= level->memberCount() || member < level->dataCount())
            break;
        if (member < level->dataCount() + level->methodCount()) {
            // An ordinary method ends the search whether or not it has code, so ancestors beyond
            // it are not tried.
            const PVMCodePtr entry = level->member(member).entry;
            return entry ? entry : fallback;
        }
        const int column = member - level->dataCount() - level->methodCount();
        const int current = stateOf(level);
        const int byDefault = level->defaultState();
        // A level without a current state uses its default one, but what it finds there counts as
        // a fallback, not as a final answer.
        const int state = current >= 0 ? current : byDefault;
        if (state >= 0) {
            const PVMCodePtr entry = level->stateEntry(state, column);
            if (PUserStructType::isPresent(entry)) {
                if (current >= 0)
                    return entry;
                if (!fallback)
                    fallback = entry;
            } else if (byDefault >= 0 && !fallback) {
                // The current state lacks the method, so the default state's version is remembered
                // unless a more derived level has already supplied one.
                const PVMCodePtr standIn = level->stateEntry(byDefault, column);
                if (PUserStructType::isPresent(standIn))
                    fallback = standIn;
            }
        }
        // Levels number their methods separately, so the search goes on with the number of the
        // nearest ancestor method of that name, and ends when there is none.
        index = level->mapOverrideBack(member);
        if (index < 0)
            break;
        level = level->parent();
    }
    return fallback;
}

// The instance has to be on the stack before the code starts. If it cannot be inserted, the call
// block is popped and nothing runs.
void PUserStructVariable::runScriptMethod(PUserStructVariable* instance, PVMCodePtr entry, PVMContext& context)
{
    if (!instance || !PUserStructType::isPresent(entry) || !context.insertSelf(instance)) {
        PVMCallBlock(context).finish();
        return;
    }
    context.runEntry(entry);
}

// A handler runs as a call without a result slot: the return slot (where the context
// stands), the count and the instance inserted. A handler that yields is ended there, so
// that the state change goes on above the same stack.
void PUserStructVariable::runHandler(PVMCodePtr entry, PVMContext& context)
{
    if (!PUserStructType::isPresent(entry))
        return;
    // Remembering the height lets the final popTo drop the return slot and whatever the handler
    // leaves, so a state change has no net effect on the stack.
    const int base = context.top();
    PVMFrame* const calling = context.currentFrame();
    // The order matters, as it forms the call block the code expects; the 0 is the argument count.
    // If a push fails, popTo removes those that succeeded.
    if (!context.pushCode(context.instructionPointer()) || !context.pushWord(0) || !context.insertSelf(this)) {
        context.popTo(base);
        return;
    }
    if (context.runEntry(entry) == PVMContext::kYielded) {
        // Ends every frame above the caller's. When there was no calling frame, the loop runs
        // until none is left.
        while (context.currentFrame() && context.currentFrame() != calling)
            context.returnFromFrame();
        if (calling)
            calling->flags &= ~PVMFrame::kReentered;
    }
    context.popTo(base);
}

// Works from the most derived level to the root, finishing exit, change and enter on one level
// before the next. During a derived level's enter handler its ancestors therefore still have their
// old states. Setting the current state again runs both handlers.
void PUserStructVariable::setState(const char* name, PVMContext& context)
{
    if (!block_)
        return;
    // The new positions are found first: a handler may change the text it was named by.
    int positions[PUserStructType::kMaxDepth + 1];
    int n = 0;
    for (const PUserStructType* level = class_; level; level = level->parent())
        positions[n++] = level->findState(name);
    const PUserStructType* const own = class_;
    const unsigned char* const block = block_;
    // A handler that gives the instance another block (an assignment to it) ends the change.
    const auto unchanged = [&] { return class_ == own && block_ == block; };
    int i = 0;
    for (const PUserStructType* level = own; level && unchanged(); level = level->parent(), ++i) {
        // Read at this level's turn and not in advance, since a handler on an earlier level may
        // have changed it.
        const int current = stateOf(level);
        if (current >= 0 && level->exitColumn() >= 0)
            runHandler(level->stateEntry(current, level->exitColumn()), context);
        // The exit handler may have replaced the block, and the state number must not be written
        // into the new one.
        if (!unchanged())
            return;
        *stateWord(level) = positions[i];
        // A level that does not know the name now holds -1 and has nothing to enter; its methods
        // are then looked up in the default state. If just the parent knows the state, the derived
        // level leaves its own and the parent enters the new one.
        if (positions[i] >= 0 && level->enterColumn() >= 0)
            runHandler(level->stateEntry(positions[i], level->enterColumn()), context);
    }
}
