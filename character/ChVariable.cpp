/*
 * Holds the values that a character's parts share and works them out on demand. A variable first
 * takes its base value from its definition's property set; once that is done for all of them,
 * postInit looks up a scalar's modifiers by name and links them as plain pointers. Reading a
 * scalar walks those links afresh, so a changed base value shows at the next read with nothing to
 * refresh. The recursion ends because append turns away a link that would close a cycle.
 */
#include "character/ChVariable.h"

#include "Framework/PropertyBook.h"
#include "character/ChDataRecords.h"
#include "character/CharacterBase.h"

#include <bit>

// The null factory makes this base type uncreatable: creatableKindOf in CharacterBase.cpp refuses
// a definition that names it.
ChTypeRecord ChVariable::sType("ChVariable", "ChTypedObj", nullptr, sizeof(ChVariable));
ChTypeRecord ChValue::sType("ChValue", "ChVariable", &constructChTyped<ChValue>, sizeof(ChValue));
ChTypeRecord ChVector::sType("ChVector", "ChVariable", &constructChTyped<ChVector>, sizeof(ChVector));

void ChVariable::init(CharacterBase*, const ChPartDef* def)
{
    def_ = def;
    initProperties(def ? def->set : nullptr);
}

const char* ChVariable::getName() const
{
    return def_ ? def_->name : nullptr;
}

// ChValue -----------------------------------------------------------------------------------

void ChValue::ModifierList::append(ChValue* value)
{
    if (count == capacity) {
        // Rounds the new size up to a multiple of 4: a full list of 4 gives (4 + 1 + 3) & ~3 = 8,
        // an empty one gives 4.
        const int grown = (count + 1 + 3) & ~3;
        auto larger = std::make_unique<ChValue*[]>(size_t(grown));
        for (int i = 0; i < count; ++i)
            larger[size_t(i)] = data[size_t(i)];
        data = std::move(larger);
        capacity = grown;
    }
    data[size_t(count++)] = value;
}

void ChValue::ModifierList::clear()
{
    // Frees the array of pointers, not the values it points to. The capacity must drop to 0 with
    // it, or the next append would write through a null array.
    data.reset();
    count = capacity = 0;
}

void ChValue::initProperties(const PropertySet* set)
{
    if (!set)
        return;
    // The last number wins: entries 2 and 3.5 leave the bits of 3.5. The kind of number is not
    // kept, so the reader has to know which getter fits.
    for (int i = 0; i < set->getNumEntries(); ++i) {
        const PropertyEntry* e = set->getEntry(i);
        if (e && e->getType() == PropertyEntry::kInt)
            value_ = std::bit_cast<uint32_t>(e->getInt());
        else if (e && e->getType() == PropertyEntry::kFloat)
            value_ = std::bit_cast<uint32_t>(e->getFloat());
    }
}

void ChValue::postInit(CharacterBase* character)
{
    // The cycle check sees the links made so far: when two values name each other, the one whose
    // postInit runs first gets its link and the other's is refused.
    resolve(character, "MulVals", multipliers_);
    resolve(character, "AddVals", addends_);
}

void ChValue::resolve(CharacterBase* character, const char* key, ModifierList& list)
{
    const PropertySet* set = def_ ? def_->set : nullptr;
    const PropertyEntry* entry = set && character ? set->find(key) : nullptr;
    const PropertySet* names = entry ? entry->getSet() : nullptr;
    if (!names)
        return;
    // A name listed twice is linked twice: a multiplier of 3 given so multiplies by 9.
    for (int i = 0; i < names->getNumEntries(); ++i) {
        const PropertyEntry* e = names->getEntry(i);
        const char* name = e ? e->getString() : nullptr;
        // A name of nothing, of another kind of variable, or one that closes a cycle is left out.
        if (name)
            append(list, dynamic_cast<ChValue*>(character->findVariable(name)));
    }
}

void ChValue::shutdown()
{
    multipliers_.clear();
    addends_.clear();
}

// Searches depth first through both lists. A value counts as reading itself, which keeps it from
// becoming its own modifier.
bool ChValue::reads(const ChValue* target) const
{
    // The links never form a cycle, so the walk ends.
    if (this == target)
        return true;
    for (int i = 0; i < multipliers_.count; ++i)
        if (multipliers_.data[size_t(i)]->reads(target))
            return true;
    for (int i = 0; i < addends_.count; ++i)
        if (addends_.data[size_t(i)]->reads(target))
            return true;
    return false;
}

bool ChValue::append(ModifierList& list, ChValue* modifier)
{
    if (!modifier || modifier->reads(this))
        return false;
    list.append(modifier);
    return true;
}

bool ChValue::addMultiplier(ChValue* modifier)
{
    return append(multipliers_, modifier);
}

bool ChValue::addAddend(ChValue* modifier)
{
    return append(addends_, modifier);
}

// Base 2 with multiplier 3 and addends 1 and 4 gives 3 * 2 = 6, then 7, then 11.
float ChValue::getFloat() const
{
    float r = std::bit_cast<float>(value_);
    for (int i = 0; i < multipliers_.count; ++i)
        r = multipliers_.data[size_t(i)]->getFloat() * r;
    for (int i = 0; i < addends_.count; ++i)
        r = addends_.data[size_t(i)]->getFloat() + r;
    return r;
}

// Takes the same bits as an integer, without conversion: a base set as the float 1.0 reads as
// 1065353216 here.
int ChValue::getInt() const
{
    // Wrapping arithmetic: the data's integers may overflow, which must not be undefined.
    uint32_t r = value_;
    for (int i = 0; i < multipliers_.count; ++i)
        r = uint32_t(multipliers_.data[size_t(i)]->getInt()) * r;
    for (int i = 0; i < addends_.count; ++i)
        r = uint32_t(addends_.data[size_t(i)]->getInt()) + r;
    return std::bit_cast<int>(r);
}

void ChValue::setBaseFloat(float value)
{
    value_ = std::bit_cast<uint32_t>(value);
}

void ChValue::setBaseInt(int value)
{
    value_ = std::bit_cast<uint32_t>(value);
}

// ChVector ----------------------------------------------------------------------------------

void ChVector::initProperties(const PropertySet* set)
{
    // A non-float entry ends the reading but undoes nothing: 1.0, 2.0 and an integer set x and y
    // and leave z as it was.
    if (!set || set->getNumEntries() < 3)
        return;
    // Only four components: more floats than that are not read.
    for (int i = 0; i < set->getNumEntries() && i < 4; ++i) {
        const PropertyEntry* e = set->getEntry(i);
        if (!e || e->getType() != PropertyEntry::kFloat)
            break;
        v_[i] = e->getFloat();
    }
}

void ChVector::set(float x, float y, float z, float w)
{
    v_[0] = x;
    v_[1] = y;
    v_[2] = z;
    v_[3] = w;
}
