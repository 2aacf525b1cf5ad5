/*
 * Keeps the table of named render-group bits and turns text into masks of those bits. A new object
 * starts with the built-in table; load then looks for the configuration book and passes it to
 * readBook, which replaces the table and the four defaults. If any step of that fails, load puts
 * the built-ins back, so there is a usable table either way.
 */
#include "graphics/GrConfig.h"

#include "Framework/BundleManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"

GrConfig* gGrConfig = nullptr;

namespace {

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool continuesToken(char c)
{
    // Digits and '_' continue a token but do not start one: "2Sky" and "_Sky" both yield the token
    // "Sky".
    return isLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

GrConfig::GrConfig()
{
    setBuiltIns();
}

void GrConfig::setBuiltIns()
{
    groups_.clear();
    groups_.push_back(GrRenderGroup{"Opaque", 2});
    groups_.push_back(GrRenderGroup{"Alpha", 4});
    groups_.push_back(GrRenderGroup{"Skinned", 8});
    groups_.push_back(GrRenderGroup{"Lit", 16});
    // These repeat the bits pushed above, so a changed group needs its default changed too.
    defaultOpaque_ = 2;
    defaultAlpha_ = 4;
    defaultSkinned_ = 8;
    defaultLit_ = 16;
}

bool GrConfig::load()
{
    const ResourceId id = gBundleManager.nameToId(kResourceName);
    ResourceRef ref;
    bool read = false;
    if (isValidResourceId(id) && gResourceManager.getResource(id, ref)) {
        if (const PropertyBook* book = asPropertyBook(ref))
            read = readBook(*book);
    }
    // Also undoes the table of an earlier successful load.
    if (!read)
        setBuiltIns();
    return read;
}

bool GrConfig::readBook(const PropertyBook& book)
{
    const PropertySet* enums = book.findSet("EnumList");
    const PropertySet* list = enums ? enums->getPropertySet("RenderGroups") : nullptr;
    if (!list)
        return false;
    // Cleared only once both sets are found, so a false return leaves the old table whole.
    groups_.clear();
    groups_.reserve(static_cast<size_t>(list->getNumEntries()));
    defaultOpaque_ = defaultAlpha_ = defaultSkinned_ = defaultLit_ = 1;
    for (int i = 0; i < list->getNumEntries(); ++i) {
        const PropertySet* set = list->getEntry(i)->getSet();
        const PropertyEntry* value = set ? set->find("Value") : nullptr;
        if (!value || value->getType() != PropertyEntry::kInt)
            continue;
        // A negative value keeps its bit pattern: -1 becomes all 32 bits.
        const auto bits = static_cast<uint32_t>(value->getInt());
        groups_.push_back(GrRenderGroup{set->getName(), bits});
        // Later groups overwrite earlier ones, so when two are marked for the same default the
        // last one wins.
        if (const PropertySet* properties = set->getPropertySet("properties")) {
            if (properties->getIntProp("DefaultAlpha", 0))
                defaultAlpha_ = bits;
            if (properties->getIntProp("DefaultOpaque", 0))
                defaultOpaque_ = bits;
            if (properties->getIntProp("DefaultSkinned", 0))
                defaultSkinned_ = bits;
            if (properties->getIntProp("DefaultLit", 0))
                defaultLit_ = bits;
        }
    }
    return true;
}

// With the built-in table, "opaque, LIT // Alpha" gives 2 | 16 = 18: the comma and spaces
// separate, and the name after "//" is skipped.
uint32_t GrConfig::groupMaskFromNames(const char* text) const
{
    uint32_t mask = 0;
    if (!text)
        return mask;
    const char* p = text;
    while (*p) {
        if (p[0] == '/' && p[1] == '/') {
            while (*p && *p != '\n')
                ++p;
            continue;
        }
        if (!isLetter(*p)) {
            ++p;
            continue;
        }
        const char* start = p;
        while (continuesToken(*p))
            ++p;
        const int length = static_cast<int>(p - start);
        for (const GrRenderGroup& group : groups_) {
            // The length test comes first because the comparison covers just the token's
            // characters; without it "Op" would match "Opaque".
            if (group.name.length() == length && compareNoCaseN(group.name.c_str(), start, length) == 0) {
                mask |= group.bits;
                break;
            }
        }
    }
    return mask;
}
