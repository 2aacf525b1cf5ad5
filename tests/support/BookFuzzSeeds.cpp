/*
 * Writes property books, render-pass configurations and string tables as byte images, each with
 * the result expected of the loader. The broken images are mostly good ones with a single word
 * overwritten or their end cut off, so a refusal can be traced to one cause. Two library books
 * with fixed ids serve as targets for templates written as "path:id"; mountTemplateLibrary puts
 * them in a bundle and has to run before a book that needs them is loaded. The bundle seeds reuse
 * the library books and the first string table.
 */
#include "tests/support/BookFuzzSeeds.h"

#include "Framework/BundleManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "tests/support/LocalizerTableWriter.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/TestResourceKinds.h"

#include <string>

namespace testsupport {

namespace {

// The contents are the same for both values of childrenFirst; only the writer's layout setting
// differs.
Bytes everyKind(bool childrenFirst)
{
    PropertyBookWriter writer;
    writer.childrenFirst = childrenFirst;
    PropertyBookWriter::Set& base = writer.addSet("Base");
    base.addInt("count", 3).addFloat("speed", 1.5f).addString("label", "lamp");
    base.addColor("tint", 1, 0.5f, 0.25f, 1).addPoint("corner", 4, 1, 2, 3, 0);
    base.addPoint3("pos", 1, 2, 3);
    PropertyBookWriter::Entry tagged;
    tagged.type = PropertyBookWriter::kInt;
    tagged.tagged = tagged.named = true;
    tagged.tag = "iTag";
    tagged.name = "Tagged";
    tagged.integer = 9;
    base.add(tagged);
    // Leaf sits inside Inner and names Inner as its template, so the dotted path leads back to the
    // set that holds it.
    base.addSet("Inner").addInt("deep", 4).addSet("Leaf").addString("TemplateName", "Base.Inner");
    PropertyBookWriter::Set& derived = writer.addSet("Derived");
    derived.addString("TemplateName", "Base").addInt("count", 4);
    // No library book has the id 1234, yet the book is still expected to load.
    derived.addSet("Own").addString("TemplateName", "Other:1234");
    writer.addReference(1234);
    return writer.build();
}

// Self names itself as template, and A and B name each other. The links make cycles or sharing in
// the set structure itself: "back" leads from D to the C that contains it.
Bytes loops()
{
    PropertyBookWriter writer;
    writer.addSet("Self").addString("TemplateName", "Self");
    writer.addSet("A").addString("TemplateName", "B");
    writer.addSet("B").addString("TemplateName", "A");
    PropertyBookWriter::Set& c = writer.addSet("C");
    PropertyBookWriter::Set& d = c.addSet("D");
    d.addLink("back", c);
    // Entry 0 is Self because it was added first; adding a set before it would change what is
    // shared.
    d.addLink("shared", *writer.topEntries()[0].set);
    return writer.build();
}

Bytes deep()
{
    PropertyBookWriter writer;
    PropertyBookWriter::Set* set = &writer.addSet("Deep");
    // Far deeper than any recursion would survive: the loader walks sets with a stack.
    for (int i = 0; i < 10000; ++i)
        set = &set->addSet("n");
    set->addInt("end", 1);
    return writer.build();
}

// Templates in the library books by id, and the ways a "path:id" text can be wrong.
Bytes crossBook()
{
    // Ids in template texts are decimal: 0x7001 becomes "Sword:28673".
    const std::string first = std::to_string(kTemplateLibraryFirst);
    const std::string second = std::to_string(kTemplateLibraryFirst + 1);
    PropertyBookWriter writer;
    writer.addSet("Axe").addString("TemplateName", "Sword:" + first).addInt("damage", 7);
    writer.addSet("Helm").addString("TemplateName", "Plate:" + second);
    writer.addSet("Grip").addString("TemplateName", "Sword.Hilt:" + first);
    // From here on each template fails in its own way: a set the book lacks, an id no library book
    // has, no id, an id beyond 32 bits, and digits followed by a letter. The book as a whole is
    // still expected to load.
    writer.addSet("Missing").addString("TemplateName", "Nothing:" + first);
    writer.addSet("NoBook").addString("TemplateName", "Sword:99");
    writer.addSet("NoId").addString("TemplateName", "Sword:");
    writer.addSet("Huge").addString("TemplateName", "Sword:99999999999");
    writer.addSet("Junk").addString("TemplateName", "Sword:12x");
    writer.addReference(kTemplateLibraryFirst);
    return writer.build();
}

} // namespace

// Bow names Sword within its own book, Plate names it across books, and Self names itself by path
// and id. Bow has its own damage of 3 where Sword has 5, and leaves reach and label to the
// template.
std::vector<LibraryBook> templateLibraryBooks()
{
    const std::string first = std::to_string(kTemplateLibraryFirst);
    const std::string second = std::to_string(kTemplateLibraryFirst + 1);
    PropertyBookWriter weapons;
    PropertyBookWriter::Set& sword = weapons.addSet("Sword");
    sword.addInt("damage", 5).addFloat("reach", 1.25f).addString("label", "sword");
    sword.addSet("Hilt").addColor("tint", 1, 0.5f, 0, 1);
    weapons.addSet("Bow").addString("TemplateName", "Sword").addInt("damage", 3);
    PropertyBookWriter armour;
    armour.addSet("Plate").addString("TemplateName", "Sword:" + first).addInt("weight", 30);
    armour.addSet("Self").addString("TemplateName", "Plate:" + second);
    return {{kTemplateLibraryFirst, "weapons", weapons.build()}, {kTemplateLibraryFirst + 1, "armour", armour.build()}};
}

// The work sits in the initialisers of local statics, so later calls do nothing. The order
// matters: the first one registers the kinds and starts the resource manager before the second
// mounts the image.
void mountTemplateLibrary()
{
    // Static because the mounted bundle goes on pointing at these bytes after the function
    // returns.
    static const Bytes image = [] {
        gResourceTypeRegistry.provideType(gRTPropertyBook);
        registerTestKinds();
        gResourceManager.init();
        BundleWriter writer;
        writer.addType("PropertyBook", PropertyBook::kVersion);
        for (const LibraryBook& book : templateLibraryBooks())
            writer.addResource(book.id, "PropertyBook", book.bytes);
        return writer.build();
    }();
    static const bool mounted = gBundleManager.mountRomBundle(image.data(), uint32_t(image.size())) != nullptr;
    (void)mounted;
}

std::vector<BookSeed> propertyBookFuzzSeeds()
{
    std::vector<BookSeed> seeds;
    {
        PropertyBookWriter writer;
        writer.addSet("A").addInt("n", 5).addFloat("f", 1.5f);
        seeds.push_back({"small.prd", writer.build(), true});
    }
    {
        // What the shell reads by paths: ints, floats, strings, points of three floats and
        // sets that are not points, a nested set, and a set name longer than a path holds.
        PropertyBookWriter writer;
        PropertyBookWriter::Set& anim = writer.addSet("Anim");
        anim.addInt("count", 3).addFloat("speed", 1.5f).addString("name", "swirl").addPoint3("pos", 1, 2, 3);
        // Two unnamed floats: close to a point, but one float short.
        anim.addSet("pair").addFloat("", 1.0f).addFloat("", 2.0f);
        anim.addSet("Inner").addInt("deep", 4).addPoint3("at", 0, 1, 0);
        writer.addSet(std::string(600, 'L')).addInt("count", 1);
        writer.addSet("Points").addPoint3("a", 1, 1, 1).addInt("b", 2);
        seeds.push_back({"shell_paths.prd", writer.build(), true});
    }
    seeds.push_back({"every_kind.prd", everyKind(false), true});
    seeds.push_back({"children_first.prd", everyKind(true), true});
    seeds.push_back({"loops.prd", loops(), true});
    seeds.push_back({"deep.prd", deep(), true});
    seeds.push_back({"cross_book.prd", crossBook(), true});

    Bytes version = everyKind(false);
    // Only this word changes, so the refusal must come from it and not from the contents.
    writeU32(version, 32, 259);
    seeds.push_back({"bad_version.prd", version, false});
    Bytes truncated = everyKind(false);
    truncated.resize(truncated.size() / 2);
    seeds.push_back({"truncated.prd", truncated, false});
    Bytes huge = everyKind(false);
    // The count claims far more entries than the image has bytes, so it has to be checked against
    // the image size before it is used.
    writeU32(huge, 36, 0x3FFFFFFF);
    seeds.push_back({"huge_count.prd", huge, false});
    return seeds;
}

std::vector<BookSeed> renderPassFuzzSeeds()
{
    std::vector<BookSeed> seeds;
    // Every render-pass seed is marked as loading, malformed.prd included: its faults are in what
    // the entries mean, and the book around them is well formed.
    const auto add = [&](const std::string& name, PropertyBookWriter& w) { seeds.push_back({name, w.build(), true}); };
    {
        PropertyBookWriter w;
        auto& t = w.addSet("WorldRenderPasses");
        t.keepOrder = true;
        // Main, main and MAIN below differ only by case, and Reflection names no list, which
        // covers shared and unnamed lists in one book.
        t.addSet("PreDraw").addString("VisLIst", "Main");
        t.addSet("Opaque").addString("VisLIst", "main").addString("RequiredGroups", "Opaque").addString("Sorting",
                                                                                                       "FrontToBack");
        t.addSet("Reflection").addString("RequiredGroups", "Opaque rg_Reflection");
        t.addSet("Alpha")
            .addString("VisLIst", "MAIN")
            .addString("RequiredGroups", "Alpha // Opaque")
            .addString("ExcludedGroups", "rg_Sky Skinned")
            .addString("Sorting", "backtofront");
        add("passes.prd", w);
    }
    {
        PropertyBookWriter w;
        auto& t = w.addSet("WorldRenderPasses");
        t.addInt("NotASet", 3);
        // P1 has numbers where strings belong and P2 a whole set. P3 has a string for its sorting,
        // but an unknown one, and an empty list of excluded groups.
        t.addSet("P1").addInt("VisLIst", 7).addFloat("Sorting", 1.0f).addString("RequiredGroups", "rg_Nothing");
        t.addString("Text", "x");
        t.addSet("P2").addSet("VisLIst").addInt("Deeper", 1);
        t.addSet("P3").addString("Sorting", "Sideways").addInt("RequiredGroups", 5).addString("ExcludedGroups", "");
        add("malformed.prd", w);
    }
    {
        PropertyBookWriter w;
        auto& t = w.addSet("WorldRenderPasses");
        // The remainder spreads 300 passes over seven lists: P0 and P7 both use L0, and P299 uses
        // L5.
        for (int i = 0; i < 300; ++i)
            t.addSet("P" + std::to_string(i)).addString("VisLIst", "L" + std::to_string(i % 7));
        add("many_passes.prd", w);
    }
    {
        PropertyBookWriter w;
        w.addSet("OtherSettings").addSet("A").addInt("x", 1);
        add("no_passes.prd", w);
    }
    return seeds;
}

std::vector<BookSeed> localizerTableFuzzSeeds()
{
    std::vector<BookSeed> seeds;
    {
        // Keep this seed first: bundleFuzzSeeds takes element 0 of the result as its string table.
        LocalizerTableWriter writer;
        writer.add("Hi", {"Hello"});
        seeds.push_back({"small.prd", writer.build(), true});
    }
    LocalizerTableWriter writer;
    // The texts include a repeat, an empty one and one that begins with another, and there are
    // fewer of them than the table has languages.
    writer.add("menu_quit", {"Quit", "Quit", "", "Quitter", "Beenden"});
    writer.addAll("Menu_Start", "Start");
    // These keys are added out of alphabetical order, and one of them is empty.
    writer.add("alpha", {"A"}).add("", {"empty key"});
    const Bytes rows = writer.build();
    seeds.push_back({"rows.prd", rows, true});
    seeds.push_back({"empty.prd", LocalizerTableWriter().build(), true});

    Bytes truncated = rows;
    truncated.resize(truncated.size() - 3);
    seeds.push_back({"truncated.prd", truncated, false});
    Bytes column = rows;
    // An offset this close to the top of 32 bits wraps to 0 when 16 is added, so a bounds check
    // has to avoid that sum.
    writeU32(column, LocalizerTableWriter::columnOffsetField(7), 0xFFFFFFF0);
    seeds.push_back({"bad_column.prd", column, false});
    Bytes count = rows;
    // Multiplied by four, this count is 0 in 32 bits, so a size worked out that way would seem to
    // fit.
    writeU32(count, 40, 0x40000000);
    seeds.push_back({"huge_count.prd", count, false});
    return seeds;
}

} // namespace testsupport
