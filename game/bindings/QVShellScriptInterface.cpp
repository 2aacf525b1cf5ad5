/*
 * Serves the shell scripts from shared shell state: a property book, a state code and a pending
 * load batch. callMethod checks the code, wraps the arguments and result in a call block and hands
 * over to small helpers. A property read goes from path to set name, to set, to entry, and passes
 * a kind check before the result is written. The first-time load is spread over several calls:
 * loadShellFirstTime starts a batch, isShellDoneLoadingFirstTime polls it, and
 * finalizeLoadShellFirstTime takes it over once it is done.
 */
#include "game/bindings/QVShellScriptInterface.h"

#include "Framework/BundleManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "game/QVShellPackage.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PVMCallBlock.h"
#include "parser/PropertyBookInterface.h"

#include <cstring>

namespace {

using namespace PMethodTable;

constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
constexpr ParserType* const kTextText[] = {&gTypePString, &gTypePString, &gTypeInvalid};
constexpr ParserType* const kTextInt[] = {&gTypePString, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kTextFloat[] = {&gTypePString, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kTextPoint[] = {&gTypePString, &gTypePPoint3, &gTypeInvalid};

using S = QVShellScriptInterface;
constexpr PMethodEntry kMethods[] = {
    {"loadGame", method(S::kLoadGame, &gTypeInvalid)},
    {"loadShellFirstTime", method(S::kLoadShellFirstTime, &gTypeInvalid)},
    {"isShellDoneLoadingFirstTime", method(S::kIsShellDoneLoadingFirstTime, &gTypePInt)},
    {"finalizeLoadShellFirstTime", method(S::kFinalizeLoadShellFirstTime, &gTypeInvalid)},
    {"loadPropertyBook", method(S::kLoadPropertyBook, &gTypeInvalid, kText, kOne)},
    {"getPropertySet", method(S::kGetPropertySet, &gTypePropertySetInterface, kText, kOne)},
    {"getStringProp", method(S::kGetStringProp, &gTypePString, kText, kOne)},
    {"getIntProp", method(S::kGetIntProp, &gTypePInt, kText, kOne)},
    {"getFloatProp", method(S::kGetFloatProp, &gTypePFloat, kText, kOne)},
    {"getPoint3Prop", method(S::kGetPoint3Prop, &gTypePPoint3, kText, kOne)},
    {"getStringPropD", method(S::kGetStringPropD, &gTypePString, kTextText, kTwo)},
    {"getIntPropD", method(S::kGetIntPropD, &gTypePInt, kTextInt, kTwo)},
    {"getFloatPropD", method(S::kGetFloatPropD, &gTypePFloat, kTextFloat, kTwo)},
    {"getPoint3PropD", method(S::kGetPoint3PropD, &gTypePPoint3, kTextPoint, kTwo)},
    {"flushResourceByName", method(S::kFlushResourceByName, &gTypeInvalid, kText, kOne)},
};
static_assert(pvRowsRunInOrder(kMethods, S::kLoadGame) && std::size(kMethods) == S::kMethodEnd - S::kLoadGame);

const PropertyBook* shellBook()
{
    return asPropertyBook(shellProperties);
}

// The path without its leading dot, and the length of its set name.
const char* setNameOf(const char* path, size_t& length)
{
    // One dot is skipped and no more: "..Anim" leaves ".Anim", whose set name has length 0, and
    // findSetNamed refuses that.
    if (*path == '.')
        ++path;
    // For ".Anim.count" the returned pointer stands at the "A" and the length is 4, so the
    // character at that length is the dot where the entry path begins.
    const char* const dot = std::strchr(path, '.');
    length = dot ? size_t(dot - path) : std::strlen(path);
    return path;
}

const PropertySet* findSetNamed(const PropertyBook* book, const char* name, size_t length)
{
    // The bound leaves room for the end mark in the buffer. A longer name finds nothing rather
    // than being cut into the name of another set.
    if (!book || length == 0 || length > size_t(PropertyBook::kMaxPathLength))
        return nullptr;
    // The name is copied because findSet gets no length, while the caller's text runs on into the
    // entry path.
    char buffer[PropertyBook::kMaxPathLength + 1];
    std::memcpy(buffer, name, length);
    buffer[length] = '\0';
    return book->findSet(buffer);
}

const PropertyEntry* entryOfKind(const PVMCallBlock& call, int kind)
{
    const char* const path = call.argText(0);
    const PropertyEntry* const entry = S::findShellEntry(shellBook(), path);
    // Kinds are not converted: an int entry asked for as a float gives null, and the callers treat
    // it like a missing entry.
    return entry && entry->getType() == kind ? entry : nullptr;
}

PPoint3* pointAt(PVariable* value)
{
    // The script type is compared before the cast, so an absent value or one of another type gives
    // null and is never written as a point.
    return value && value->getScriptType() == &gTypePPoint3 ? static_cast<PPoint3*>(value) : nullptr;
}

void loadGame()
{
    // Only a request is left in the shared state; nothing is loaded within the script's call.
    shellState = QVShellPackage::kGameRequested;
}

void loadShellFirstTime()
{
    // A held batch means the load has already been started. Starting another would overwrite the
    // only pointer kept here to the first one.
    if (frontEndHubBatch)
        return;
    // If the name gives no valid id, the batch pointer stays null: polling goes on answering 0,
    // and a later call may try again.
    const ResourceId id = gBundleManagerBase ? gBundleManagerBase->nameToId(kFrontEndHubName) : 0;
    if (isValidResourceId(id))
        frontEndHubBatch = gResourceManager.createLoadBatch(&id, 1, false);
}

bool hubBatchDone()
{
    // False before a load is started and again after the finalizing has cleared the pointer, so a
    // script must poll before it finalizes, not after.
    return frontEndHubBatch && gResourceManager.isBatchDone(frontEndHubBatch);
}

// Only a batch that is done and first is finished (and forgotten, whatever its entries
// gave); another stays held for a later call.
void finalizeLoadShellFirstTime()
{
    if (!hubBatchDone() || gResourceManager.getBatchCount() == 0 || gResourceManager.getBatch(0) != frontEndHubBatch)
        return;
    LoadBatch* const batch = frontEndHubBatch;
    // The shared pointer is cleared before the finish runs, so nothing called from there can take
    // the batch for one still pending.
    frontEndHubBatch = nullptr;
    gResourceManager.finishLoadBatch(batch, &frontEndHubInterface);
}

void loadPropertyBook(const char* name)
{
    // The old book is let go before the new one is asked for, so the shell does not hold both
    // through this handle.
    shellProperties.release();
    loadShellResource(name, shellProperties, &gRTPropertyBook);
}

void flushResourceByName(const char* name)
{
    const ResourceId id = name && gBundleManagerBase ? gBundleManagerBase->nameToId(name) : 0;
    if (isValidResourceId(id))
        gResourceManager.evictUnreferenced(id);
}

} // namespace

// The table pointer only, in compiled code.
constinit TypeQVShellScriptInterface gTypeQVShellScriptInterface{"QVShell", &gTypePVariable, kMethods, 4, "gShell"};

ParserType* QVShellScriptInterface::getScriptType() const
{
    return &gTypeQVShellScriptInterface;
}

// What follows the set name is ignored here: "Anim" and "Anim.count" both give the set "Anim".
const PropertySet* QVShellScriptInterface::findShellSet(const PropertyBook* book, const char* path)
{
    if (!path)
        return nullptr;
    size_t length = 0;
    const char* const name = setNameOf(path, length);
    return findSetNamed(book, name, length);
}

const PropertyEntry* QVShellScriptInterface::findShellEntry(const PropertyBook* book, const char* path)
{
    if (!path)
        return nullptr;
    size_t length = 0;
    const char* const name = setNameOf(path, length);
    // The character after the set name is either a dot or the end of the text. At the end, as in
    // "Anim", no entry is named.
    if (name[length] != '.')
        return nullptr;
    // The search inside the set starts at the dot: for "Anim.pos" the set "Anim" is asked for
    // ".pos".
    const PropertySet* const set = findSetNamed(book, name, length);
    return set ? set->find(name + length) : nullptr;
}

bool QVShellScriptInterface::readPoint3(const PropertyEntry* entry, Point3& out)
{
    const PropertySet* const set = entry ? entry->getSet() : nullptr;
    if (!set || set->getNumEntries() != 3)
        return false;
    // The parts are gathered aside first, so a set that fails at its third entry leaves the
    // caller's point unchanged.
    float xyz[3];
    for (int i = 0; i < 3; ++i) {
        const PropertyEntry* const e = set->getEntry(i);
        // A single int among the three is enough to refuse the point, even if its value would fit
        // a float.
        if (!e || e->getType() != PropertyEntry::kFloat)
            return false;
        xyz[i] = e->getFloat();
    }
    out = Point3(xyz[0], xyz[1], xyz[2]);
    return true;
}

void QVShellScriptInterface::callMethod(int index, PVMContext& context)
{
    if (index < kLoadGame || index >= kMethodEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    const PVMCallBlock call(context);
    switch (index) {
    case kLoadGame:
        loadGame();
        break;
    case kLoadShellFirstTime:
        loadShellFirstTime();
        break;
    case kIsShellDoneLoadingFirstTime:
        call.setResultInt(hubBatchDone() ? 1 : 0);
        break;
    case kFinalizeLoadShellFirstTime:
        finalizeLoadShellFirstTime();
        break;
    case kLoadPropertyBook:
        loadPropertyBook(call.argText(0));
        break;
    case kGetPropertySet: {
        const PropertySet* const set = findShellSet(shellBook(), call.argText(0));
        // Unlike the other plain reads, this one writes its result even when nothing is found: set
        // and book then both go in as null, so the script does not keep a set from an earlier
        // call.
        auto* const result = call.result();
        if (result && result->getScriptType() == &gTypePropertySetInterface)
            static_cast<PropertySetInterface*>(result)->setSet(set, set ? shellProperties.get() : nullptr);
        break;
    }
    case kGetStringProp:
    case kGetStringPropD: {
        const PropertyEntry* const entry = entryOfKind(call, PropertyEntry::kString);
        // With no entry, the plain read passes both branches and writes nothing; the read with a
        // default gives an empty text if its default is missing.
        if (entry)
            call.setResultText(entry->getString());
        else if (index == kGetStringPropD)
            call.setResultText(call.argText(1) ? call.argText(1) : "");
        break;
    }
    case kGetIntProp:
    case kGetIntPropD: {
        const PropertyEntry* const entry = entryOfKind(call, PropertyEntry::kInt);
        // With a default of 7, "Anim.count" gives the entry's value if it is an int, and 7 if it
        // is missing or a float.
        if (entry)
            call.setResultInt(entry->getInt());
        else if (index == kGetIntPropD)
            call.setResultInt(call.argInt(1) ? *call.argInt(1) : 0);
        break;
    }
    case kGetFloatProp:
    case kGetFloatPropD: {
        const PropertyEntry* const entry = entryOfKind(call, PropertyEntry::kFloat);
        if (entry)
            call.setResultFloat(entry->getFloat());
        else if (index == kGetFloatPropD)
            call.setResultFloat(call.argFloat(1) ? *call.argFloat(1) : 0.0f);
        break;
    }
    case kGetPoint3Prop:
    case kGetPoint3PropD: {
        const char* const path = call.argText(0);
        Point3 point;
        PPoint3* const result = pointAt(call.result());
        if (readPoint3(findShellEntry(shellBook(), path), point)) {
            if (result)
                result->set(point);
        } else if (index == kGetPoint3PropD && result) {
            // A default that is not a point counts as the origin, so the read with a default still
            // writes a defined value.
            const PPoint3* const fallback = pointAt(call.arg(1));
            result->set(fallback ? fallback->get() : Point3(0.0f, 0.0f, 0.0f));
        }
        break;
    }
    case kFlushResourceByName:
        flushResourceByName(call.argText(0));
        break;
    default:
        break;
    }
    // Each case comes here by its break, so the block is finished once whether or not a result was
    // written.
    call.finish();
}
