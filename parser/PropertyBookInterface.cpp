/*
 * Gives scripts read access to property books and to the property sets inside them, through two
 * wrapper values. A script loads a book by name, asks it for a set, and then reads entries or
 * nested sets from that set; each set wrapper carries the book along with its set pointer. Calls
 * arrive as a method index, take their arguments from a PVMCallBlock, write the result there and
 * end with finish. The last part lets other script values read book entries through a shared
 * reader, which is installed when either type is added to a symbol table.
 */
#include "parser/PropertyBookInterface.h"

#include "Framework/BundleManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/String.h"
#include "parser/PColor.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"
#include "parser/PPropertyReader.h"
#include "parser/PString.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMCallBlock.h"

#include <algorithm>

namespace {

using namespace PMethodTable;

// Argument lists, each closed by gTypeInvalid. In the two-argument lists the key comes first, a
// name or an index, and the default value second; the calls below rely on that order when they
// read arguments 0 and 1.
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kTextInt[] = {&gTypePString, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntInt[] = {&gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kTextFloat[] = {&gTypePString, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kIntFloat[] = {&gTypePInt, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kTextText[] = {&gTypePString, &gTypePString, &gTypeInvalid};
constexpr ParserType* const kIntText[] = {&gTypePInt, &gTypePString, &gTypeInvalid};
constexpr ParserType* const kTextPoint3[] = {&gTypePString, &gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kIntPoint3[] = {&gTypePInt, &gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kTextColor[] = {&gTypePString, &gTypePColor, &gTypeInvalid};
constexpr ParserType* const kIntColor[] = {&gTypePInt, &gTypePColor, &gTypeInvalid};

using S = PropertySetInterface;
// Joins each script name to the index that PropertySetInterface::callMethod switches on. The
// result type and argument list given here must agree with what that case reads and writes.
constexpr PMethodEntry kSetMethods[] = {
    {"isValid", method(S::kIsValid, &gTypePInt)},
    {"getName", method(S::kGetName, &gTypePString)},
    {"getTag", method(S::kGetTag, &gTypePString)},
    {"getNumProps", method(S::kGetNumProps, &gTypePInt)},
    {"getNumNamedProps", method(S::kGetNumNamedProps, &gTypePInt)},
    {"getIntProp", method(S::kGetIntProp, &gTypePInt, kTextInt, kTwo)},
    {"getIntPropByIndex", method(S::kGetIntPropByIndex, &gTypePInt, kIntInt, kTwo)},
    {"getPropNameByIndex", method(S::kGetPropNameByIndex, &gTypePString, kInt, kOne)},
    {"getPropTagByIndex", method(S::kGetPropTagByIndex, &gTypePString, kInt, kOne)},
    {"getFloatProp", method(S::kGetFloatProp, &gTypePFloat, kTextFloat, kTwo)},
    {"getFloatPropByIndex", method(S::kGetFloatPropByIndex, &gTypePFloat, kIntFloat, kTwo)},
    {"getStringPropDef", method(S::kGetStringPropDef, &gTypePString, kTextText, kTwo)},
    {"getStringProp", method(S::kGetStringProp, &gTypePString, kText, kOne)},
    {"getStringPropByIndex", method(S::kGetStringPropByIndex, &gTypePString, kIntText, kTwo)},
    {"getPoint3Prop", method(S::kGetPoint3Prop, &gTypePPoint3, kTextPoint3, kTwo)},
    {"getPoint3PropByIndex", method(S::kGetPoint3PropByIndex, &gTypePPoint3, kIntPoint3, kTwo)},
    {"getColorProp", method(S::kGetColorProp, &gTypePColor, kTextColor, kTwo)},
    {"getColorPropByIndex", method(S::kGetColorPropByIndex, &gTypePColor, kIntColor, kTwo)},
    {"getPropertySet", method(S::kGetPropertySet, &gTypePropertySetInterface, kText, kOne)},
    {"getPropertySetByIndex", method(S::kGetPropertySetByIndex, &gTypePropertySetInterface, kInt, kOne)},
    {"getIntPropInTree", method(S::kGetIntPropInTree, &gTypePInt, kTextInt, kTwo)},
    {"getFloatPropInTree", method(S::kGetFloatPropInTree, &gTypePFloat, kTextFloat, kTwo)},
    {"getStringPropInTree", method(S::kGetStringPropInTree, &gTypePString, kTextText, kTwo)},
    {"getPropertyIdByIndex", method(S::kGetPropertyIdByIndex, &gTypePString, kInt, kOne)},
};

using B = PropertyBookInterface;
// The index values belong to PropertyBookInterface and are separate from those of the set table,
// though some names occur in both. loadPropertyBook has gTypeInvalid as its result type, meaning
// it returns nothing.
constexpr PMethodEntry kBookMethods[] = {
    {"isValid", method(B::kIsValid, &gTypePInt)},
    {"getName", method(B::kGetName, &gTypePString)},
    {"loadPropertyBook", method(B::kLoadPropertyBook, &gTypeInvalid, kText, kOne)},
    {"getPropertySet", method(B::kGetPropertySet, &gTypePropertySetInterface, kText, kOne)},
    {"getPropertySetByIndex", method(B::kGetPropertySetByIndex, &gTypePropertySetInterface, kInt, kOne)},
};

// An argument that is missing (or of another kind) reads as 0, 0.0 or no text.
int32_t intArg(const PVMCallBlock& call, int i)
{
    const int32_t* value = call.argInt(i);
    return value ? *value : 0;
}

float floatArg(const PVMCallBlock& call, int i)
{
    const float* value = call.argFloat(i);
    return value ? *value : 0.0f;
}

const char* textArg(const PVMCallBlock& call, int i)
{
    const char* text = call.argText(i);
    return text ? text : "";
}

// The point or colour of an entry into the result: the default argument (argument 1)
// stands where the entry does not give one. Without a default of the right type such an
// entry leaves the result as it is.
void setResultPoint3(const PVMCallBlock& call, const PropertyEntry* entry)
{
    auto* result = call.resultAs<PPoint3>();
    if (!result)
        return;
    const auto* fallback = call.argAs<PPoint3>(1);
    // Passing the result's present value as the last fallback means that a missing entry without a
    // default writes the same value back.
    result->set(PropertySet::point3Of(entry, fallback ? fallback->get() : result->get()));
}

void setResultColor(const PVMCallBlock& call, const PropertyEntry* entry)
{
    auto* result = call.resultAs<PColor>();
    if (!result)
        return;
    const auto* fallback = call.argAs<PColor>(1);
    result->set(PropertySet::colorOf(entry, fallback ? fallback->get() : result->get()));
}

void setResultSet(const PVMCallBlock& call, const PropertySet* set, ResourceBase* book)
{
    // The book goes with the set because the set is a plain pointer to data owned elsewhere. When
    // no set was found the book is withheld too, so an empty result refers to neither.
    if (auto* result = call.resultAs<PropertySetInterface>())
        result->setSet(set, set ? book : nullptr);
}

const char* nameOf(const PropertyEntry* entry)
{
    // Covers both a missing entry and an entry without a name, so callers can pass a failed lookup
    // straight in.
    const char* name = entry ? entry->getName() : nullptr;
    return name ? name : "";
}

// The text from the tag on (tag and name together), for a tagged entry.
const char* tagOf(const PropertyEntry* entry)
{
    return entry && entry->isTagged() ? entry->getTagText() : "";
}

} // namespace

constinit TypePropertySetInterface gTypePropertySetInterface{"PropertySet", &gTypePVariable, kSetMethods, 8};
constinit TypePropertyBookInterface gTypePropertyBookInterface{"PropertyBook", &gTypePVariable, kBookMethods, 16};

// ---------------------------------------------------------------------------------------
// "PropertyBook"

const PropertyBook* PropertyBookInterface::getBook() const
{
    // The reference is held as a general resource and converted at each use; a null answer is what
    // the methods below treat as "no book".
    return asPropertyBook(book_);
}

ParserType* PropertyBookInterface::getScriptType() const
{
    return &gTypePropertyBookInterface;
}

void PropertyBookInterface::copyFrom(const PVariable& other)
{
    // The reference is a list node: it is never copied as bytes.
    if (const auto* book = dynamic_cast<const PropertyBookInterface*>(&other))
        book_.set(book->book_.get());
}

void PropertyBookInterface::callMethod(int index, PVMContext& context)
{
    // This test has to come before the PVMCallBlock is made, so that the base class receives the
    // context as it arrived and the call is not handled twice.
    if (index < kIsValid || index >= kMethodEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    PVMCallBlock call(context);
    // Fetched once for the whole call. Loading changes book_ but does not use this pointer
    // afterwards, so it cannot be read in a stale state.
    const PropertyBook* book = getBook();
    switch (index) {
    case kIsValid:
        call.setResultInt(book ? 1 : 0);
        break;
    case kGetName:
        call.setResultText(book ? book->getDebugName() : "");
        break;
    case kLoadPropertyBook: {
        // The steps run from name to id to resource to property book, and book_ changes only when
        // all of them succeed. The script gets no result: if book A is held and loading B fails,
        // isValid still answers 1, for A.
        const char* name = call.argText(0);
        const ResourceId id = name ? gBundleManagerBase->nameToId(name) : 0;
        // A failed load keeps the book held before.
        ResourceRef loaded;
        if (isValidResourceId(id) && gResourceManager.getResource(id, loaded) && asPropertyBook(loaded))
            book_.set(loaded.get());
        break;
    }
    case kGetPropertySet: {
        const char* name = call.argText(0);
        const PropertySet* found = nullptr;
        // The first match in index order wins and letter case is ignored: with sets "Door" and
        // "door", asking for "DOOR" gives the one at index 0. Sets without a name are skipped.
        // With no match, or no book or name, the result becomes an empty set wrapper.
        for (int i = 0; book && name && !found && i < book->getNumSets(); ++i) {
            const PropertySet* set = book->getSet(i);
            const char* setName = set ? set->getName() : nullptr;
            if (setName && compareNoCase(setName, name) == 0)
                found = set;
        }
        setResultSet(call, found, book_.get());
        break;
    }
    case kGetPropertySetByIndex:
        // A missing index argument reads as 0 and therefore asks for the first set.
        setResultSet(call, book ? book->getSet(intArg(call, 0)) : nullptr, book_.get());
        break;
    default:
        break;
    }
    // Every case breaks out to this point, since finish must run once per call and only after the
    // arguments are read and the result is written.
    call.finish();
}

// ---------------------------------------------------------------------------------------
// "PropertySet"

ParserType* PropertySetInterface::getScriptType() const
{
    return &gTypePropertySetInterface;
}

void PropertySetInterface::copyFrom(const PVariable& other)
{
    // Set and book are taken over together, so the copy refers to the same book its set came from.
    // A source of another class, or this object itself, changes nothing.
    if (const auto* source = dynamic_cast<const PropertySetInterface*>(&other); source && source != this)
        setSet(source->set_, source->book_.get());
}

void PropertySetInterface::callMethod(int index, PVMContext& context)
{
    if (index < kIsValid || index >= kMethodEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    PVMCallBlock call(context);
    // A wrapper without a set still answers its methods. Most cases turn the missing set into a
    // null entry and hand it on with the default: getIntProp("hp", 7) ends up as intOf(nullptr,
    // 7).
    const PropertySet* set = set_;
    switch (index) {
    case kIsValid:
        call.setResultInt(set ? 1 : 0);
        break;
    case kGetName:
        // A set has no name field of its own here: its name and its tag are both read from its
        // naming entry.
        call.setResultText(set ? nameOf(set->getNamingEntry()) : "");
        break;
    case kGetTag:
        call.setResultText(set ? tagOf(set->getNamingEntry()) : "");
        break;
    case kGetNumProps:
        call.setResultInt(set ? set->getNumEntries() : 0);
        break;
    case kGetNumNamedProps:
        call.setResultInt(set ? set->getNumNamed() : 0);
        break;
    case kGetIntProp:
    case kGetIntPropInTree:
        // The InTree variant shares this code, so it gives the same answer as getIntProp for the
        // same arguments. The float and string variants are paired in the same way.
        call.setResultInt(PropertySet::intOf(set ? set->find(call.argText(0)) : nullptr, intArg(call, 1)));
        break;
    case kGetIntPropByIndex:
        call.setResultInt(PropertySet::intOf(set ? set->getEntry(intArg(call, 0)) : nullptr, intArg(call, 1)));
        break;
    case kGetPropNameByIndex:
        call.setResultText(nameOf(set ? set->getEntry(intArg(call, 0)) : nullptr));
        break;
    case kGetPropTagByIndex:
        call.setResultText(tagOf(set ? set->getEntry(intArg(call, 0)) : nullptr));
        break;
    case kGetFloatProp:
    case kGetFloatPropInTree:
        call.setResultFloat(PropertySet::floatOf(set ? set->find(call.argText(0)) : nullptr, floatArg(call, 1)));
        break;
    case kGetFloatPropByIndex:
        call.setResultFloat(PropertySet::floatOf(set ? set->getEntry(intArg(call, 0)) : nullptr, floatArg(call, 1)));
        break;
    case kGetStringPropDef:
    case kGetStringPropInTree:
        call.setResultText(PropertySet::stringOf(set ? set->find(call.argText(0)) : nullptr, textArg(call, 1)));
        break;
    case kGetStringProp:
        // This form takes no default from the script, so an empty text stands in for it.
        call.setResultText(PropertySet::stringOf(set ? set->find(call.argText(0)) : nullptr, ""));
        break;
    case kGetStringPropByIndex:
        call.setResultText(PropertySet::stringOf(set ? set->getEntry(intArg(call, 0)) : nullptr, textArg(call, 1)));
        break;
    case kGetPoint3Prop:
        setResultPoint3(call, set ? set->find(call.argText(0)) : nullptr);
        break;
    case kGetPoint3PropByIndex:
        setResultPoint3(call, set ? set->getEntry(intArg(call, 0)) : nullptr);
        break;
    case kGetColorProp:
        setResultColor(call, set ? set->find(call.argText(0)) : nullptr);
        break;
    case kGetColorPropByIndex:
        setResultColor(call, set ? set->getEntry(intArg(call, 0)) : nullptr);
        break;
    case kGetPropertySet:
        // A nested set is passed on with the book of the outer set, so the new wrapper does not
        // depend on the outer one staying in place.
        setResultSet(call, set ? set->getPropertySet(call.argText(0)) : nullptr, book_.get());
        break;
    case kGetPropertySetByIndex:
        setResultSet(call, set ? set->getPropertySetByIndex(intArg(call, 0)) : nullptr, book_.get());
        break;
    case kGetPropertyIdByIndex:
        // With a set this gives the same text as getPropNameByIndex. Without one the result is not
        // written at all, whereas getPropNameByIndex writes an empty text.
        if (set)
            call.setResultText(nameOf(set->getEntry(intArg(call, 0))));
        break;
    default:
        break;
    }
    call.finish();
}

// ---------------------------------------------------------------------------------------
// Entries for the script values

namespace {

// Adapts PropertyEntry to the PPropertyReader interface, so code that knows only that interface
// can read book entries. It has no fields, which is why one constant object can serve all callers.
class BookEntryReader final : public PPropertyReader {
public:
    constexpr BookEntryReader() = default;
    int type(const PropertyEntry& entry) const override { return entry.getType(); }
    int32_t intValue(const PropertyEntry& entry) const override { return entry.getInt(); }
    float floatValue(const PropertyEntry& entry) const override { return entry.getFloat(); }
    const char* text(const PropertyEntry& entry) const override { return entry.getString(); }
    bool pointValues(const PropertyEntry& entry, std::span<float> out) const override
    {
        // Every point entry has four floats; only a whole matrix entry has more.
        const float* values = out.size() <= 4 ? entry.getPoint() : entry.getMatrix();
        // The length of out selects the source: 3 copies the first three floats of a point, 16
        // copies a whole matrix, and 17 is refused. On false, out is left untouched.
        if (!values || out.size() > 16)
            return false;
        std::copy_n(values, out.size(), out.begin());
        return true;
    }
    int setCount(const PropertyEntry& entry) const override
    {
        const PropertySet* set = entry.getSet();
        // An entry that holds no set counts as 0, so a loop over its entries ends at once;
        // setEntry answers null for such an entry.
        return set ? set->getNumEntries() : 0;
    }
    const PropertyEntry* setEntry(const PropertyEntry& entry, int index) const override
    {
        const PropertySet* set = entry.getSet();
        return set ? set->getEntry(index) : nullptr;
    }
    const char* tag(const PropertyEntry& entry, int* length) const override
    {
        // An entry that is only named has a tag too: the first tag-length characters of
        // its string, which the compiler makes its whole name.
        if (!entry.hasName())
            return nullptr;
        // The returned text does not stop at the tag but runs on into the name, so the length is
        // needed to cut it: "npcGuard" with length 3 has the tag "npc". When null is returned
        // above, length is not written.
        if (length)
            *length = entry.getTagLength();
        return entry.getTagText();
    }
    bool isTagged(const PropertyEntry& entry) const override { return entry.isTagged(); }
};

// Constant initialised and never destroyed before static teardown, so its address can be handed
// out during start-up and kept while the program runs.
constinit const BookEntryReader gBookEntryReader;

} // namespace

const PPropertyReader& propertyBookEntryReader()
{
    return gBookEntryReader;
}

void installPropertyBookEntryReader()
{
    pvSetPropertyReader(&gBookEntryReader);
}

PTypeSymbol* PSymbolTable::addPropertyBookType()
{
    // The reader is installed before the type is added, so a table never offers the type while its
    // entries still lack a reader. addPropertySetType does the same because either type may be
    // added without the other.
    installPropertyBookEntryReader();
    return addType(&gTypePropertyBookInterface);
}

PTypeSymbol* PSymbolTable::addPropertySetType()
{
    installPropertyBookEntryReader();
    return addType(&gTypePropertySetInterface);
}
