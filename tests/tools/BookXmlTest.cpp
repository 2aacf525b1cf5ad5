// bookc: property books from XML and back, checked against the test support's book and
// level writers, the engine's book reader and a level entered by the world.
#include "ToolRun.h"

#include "Framework/Color.h"
#include "Framework/PropertyBook.h"
#include "tests/World/LevelWorld.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/TempTree.h"
#include "tools/book/BookXml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using testsupport::Bytes;

// Reads in binary mode, so no byte is translated. A file that cannot be opened gives an empty
// result, not an error.
Bytes readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Compiles a description that is expected to be good. A failure is recorded with its line and
// message, but the test goes on with whatever is in `book`, as a function that returns a value
// cannot use ASSERT.
Bytes compile(const std::string& xml)
{
    Bytes book;
    tools::SourceError error;
    EXPECT_TRUE(tools::compileBookXml(xml, "test.xml", book, error)) << error.line << ": " << error.message;
    return book;
}

// Opens an image with the engine's own reader, so that the compiler is not checked against itself.
// Null means that the tables could not be located or the book not be built. The book is built from
// the image's memory, and the caller here keeps the image for longer than the book.
std::unique_ptr<PropertyBook> load(const Bytes& image)
{
    PropertyBookTables tables;
    if (!PropertyBook::locateTables(image.data(), static_cast<uint32_t>(image.size()), tables))
        return nullptr;
    PropertyBook* book = PropertyBook::constructInPlace(image.data(), static_cast<uint32_t>(image.size()), 0, tables);
    if (book)
        book->unlinkDynamic();
    return std::unique_ptr<PropertyBook>(book);
}

// The level and book fuzz seeds are the fixtures of the level and book tests. Damaged
// ones are refused with a reason; a book of shared sets or nested past what a description
// can hold is refused too, never dumped wrong.
TEST(BookXml, TheLevelAndBookFixturesDumpAndCompileToTheSameBytes)
{
    // Named by corpus and file, as the two corpora both hold a truncated.prd.
    const std::set<std::string> refused = {"Level/truncated.prd", "PropertyBook/truncated.prd",
                                           "PropertyBook/huge_count.prd", "PropertyBook/deep.prd",
                                           "PropertyBook/loops.prd"};
    int dumped = 0;
    for (const char* corpus : {"Level", "PropertyBook"}) {
        for (const auto& entry : std::filesystem::directory_iterator(tooltest::sourcePath("fuzz/corpus/") + corpus)) {
            const std::string name = std::string(corpus) + "/" + entry.path().filename().string();
            SCOPED_TRACE(name);
            const Bytes image = readBytes(entry.path());
            std::string xml, error;
            // Everything outside the refused list must dump, so a new seed that is damaged on
            // purpose has to be added there.
            const bool ok = tools::dumpBookXml(image, xml, error);
            if (refused.count(name)) {
                EXPECT_FALSE(ok);
                EXPECT_FALSE(error.empty());
                continue;
            }
            // Stops the test here, as without a dump there is nothing to compile.
            ASSERT_TRUE(ok) << error;
            // Compares whole images, so a change in the order of entries or in padding fails as
            // much as a changed value.
            EXPECT_EQ(compile(xml), image) << xml;
            ++dumped;
        }
    }
    // Guards against passing on an empty or misplaced corpus, where the loop would check nothing.
    EXPECT_GE(dumped, 12);
}

// Compiles one entry of each sort, reads the values back by name through the engine, and at the
// end closes the circle with a dump. The components of a value mostly differ from each other, so a
// swapped order shows.
TEST(BookXml, EveryKindOfEntryReadsBackThroughTheEnginesReader)
{
    const Bytes image = compile(R"(<?xml version="1.0"?>
<book>
  <set name="Tuning">
    <int name="count" value="-12"/>
    <int name="mask" value="0xFFFFFFFF"/>
    <float name="speed" value="2.5"/>
    <string name="title" value="A &amp; B"/>
    <point name="offset" value="1 2 3 4"/>
    <point3 name="pos" value="5 6 7"/>
    <color name="tint" value="1 0.5 0 1"/>
    <matrix name="frame" value="1 0 0 0  0 1 0 0  0 0 1 0  8 9 10 1"/>
    <id name="texture" resource="\Textures\Rock.png.prd"/>
    <int name="hp" tag="hp" value="4"/>
    <set name="inner"><int name="depth" value="2"/></set>
    <template class="Door" name="door1"><int name="locked" value="1"/></template>
  </set>
  <reference resource="\Textures\Rock.png.prd"/>
</book>
)");
    const std::unique_ptr<PropertyBook> book = load(image);
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(book->getNumSets(), 1);
    const PropertySet* set = book->getSet(0);
    EXPECT_STREQ(set->getName(), "Tuning");
    EXPECT_EQ(set->getIntProp("count", 0), -12);
    // The mask is given as 0xFFFFFFFF, and the same 32 bits read as a signed int are -1.
    EXPECT_EQ(set->getIntProp("mask", 0), -1);
    EXPECT_EQ(set->getFloatProp("speed", 0), 2.5f);
    EXPECT_STREQ(set->getStringProp("title", ""), "A & B");
    EXPECT_EQ(set->getPoint3Prop("pos", Point3(0, 0, 0)).y, 6.0f);
    const Color tint = set->getColorProp("tint", Color(0, 0, 0, 0));
    EXPECT_EQ(tint.g, 0.5f);
    // The description spells this path with capitals and the expected ID is taken from lower case,
    // so the check also holds the ID to be independent of case. The reference below is compared
    // with a third spelling.
    EXPECT_EQ(uint32_t(set->getIntProp("texture", 0)), tools::resourceIdOf("\\textures\\rock.png.prd"));
    EXPECT_EQ(set->getIntProp("hp", 0), 4);
    ASSERT_NE(set->getPropertySet("inner"), nullptr);
    EXPECT_EQ(set->getPropertySet("inner")->getIntProp("depth", 0), 2);
    ASSERT_NE(set->getPropertySet("door1"), nullptr);
    // A template is read back as a set under its own name, "door1", while its class is the tag of
    // the set's naming entry.
    const PropertyEntry* naming = set->getPropertySet("door1")->getNamingEntry();
    ASSERT_NE(naming, nullptr);
    EXPECT_TRUE(naming->isTagged());
    // The tag's text is taken by its length, without relying on a terminator.
    EXPECT_EQ(std::string(naming->getTagText(), size_t(naming->getTagLength())), "Door");
    // The matrix and the point are reached by walking the entries, so this flag makes a missing
    // matrix fail instead of being passed over.
    bool sawFrame = false;
    for (int i = 0; i < set->getNumEntries(); ++i) {
        const PropertyEntry* e = set->getEntry(i);
        // An entry may have no name; it is compared as an empty one, since a string cannot be
        // built from null.
        if (std::string(e->getName() ? e->getName() : "") == "frame") {
            ASSERT_NE(e->getMatrix(), nullptr);
            // Sixteen numbers in the order written: the fourth row, 8 9 10 1, starts at index 12,
            // so 10 is at index 14.
            EXPECT_EQ(e->getMatrix()[12], 8.0f);
            EXPECT_EQ(e->getMatrix()[14], 10.0f);
            sawFrame = true;
        }
        if (std::string(e->getName() ? e->getName() : "") == "offset") {
            ASSERT_NE(e->getPoint(), nullptr);
            EXPECT_EQ(e->getPoint()[3], 4.0f);
        }
    }
    EXPECT_TRUE(sawFrame);
    ASSERT_EQ(book->getNumReferences(), 1);
    EXPECT_EQ(book->getReferenceId(0), tools::resourceIdOf("\\TEXTURES\\rock.png.prd"));

    // And the dump gives the description that compiles to the same image.
    std::string xml, error;
    ASSERT_TRUE(tools::dumpBookXml(image, xml, error)) << error;
    EXPECT_EQ(compile(xml), image);
}

// The level of the level tests, written as a description: the same bytes as the level
// writer's, and it enters as a level with the templates' objects.
const char kLevelXml[] = R"(<book>
  <set name="__PRDLevel__">
    <template class="TestLevel" name="Level1">
      <template class="?Part" name="LevelPart"/>
    </template>
    <template class="Mover" name="Top">
      <int name="hp" value="3"/>
      <template class="?Plain" name="Bit"/>
      <template class="~Mover" name="Kid"/>
    </template>
  </set>
  <set name="__PRDLevelClassInfo__">
    <classinfo class="TestLevel" ctype="WLevel"><pvm value="level"/></classinfo>
    <classinfo class="BeginOnly" ctype="WLevel"><pvm value="level"/></classinfo>
    <classinfo class="Mover" ctype="TestWalker"><pvm value="level"/></classinfo>
    <classinfo class="Part" ctype="TestPiece"><pvm value="level"/></classinfo>
    <classinfo class="Plain" ctype="TDataObject"><pvm value="level"/></classinfo>
  </set>
</book>
)";

// Gives the level world's fixture the name under which the test below is listed.
class BookLevel : public worldtest::LevelWorld {};

// Checks the description twice: byte for byte against the level writer, then by entering the level
// and looking at the objects made from its templates.
TEST_F(BookLevel, ALevelDescriptionEntersWithItsTemplatesObjects)
{
    const Bytes image = compile(kLevelXml);
    // The writer's calls follow the order of the templates in the description, because the images
    // are compared as bytes. Adding or moving an element in one needs the same change in the
    // other.
    EXPECT_EQ(image, levelBook([](Writer::Set& templates, Writer::Set& classInfo) {
                  levelInfo(classInfo);
                  templates.addTemplate("TestLevel", "Level1").addTemplate("?Part", "LevelPart");
                  Writer::Set& top = templates.addTemplate("Mover", "Top");
                  top.addInt("hp", 3);
                  top.addTemplate("?Plain", "Bit");
                  top.addTemplate("~Mover", "Kid");
              }));
    // The number given here is the one entered below, and the book is added before the mount.
    addBook(100, image);
    mount();
    ASSERT_TRUE(package.enterWorld(100));
    package.startPlay(true);
    const std::vector<worldtest::Walker*> walkers = objectsOf<worldtest::Walker>();
    // "Top" and its "Kid" are both of class Mover, whose ctype is TestWalker, so there are two
    // walkers, the parent first. The size is asserted because the next lines index the list.
    ASSERT_EQ(walkers.size(), 2u);
    EXPECT_EQ(walkers[1]->getParentObject(), walkers[0]);
    // "Bit" is of class Plain, a TDataObject, so it is found among the data objects of "Top" and
    // not as a walker.
    ASSERT_EQ(walkers[0]->getDataObjectCount(), 1);
    EXPECT_EQ(walkers[0]->getDataObject(0)->getClassInfo(), &TDataObject::sClass);
    EXPECT_NE(world.getLevelObject(), nullptr);
    EXPECT_EQ(global("gInit"), 1);
    package.stopPlay();
    package.leaveWorld();
}

// Runs the tool itself on one faulty description at a time. Each must end with status 1, name the
// file, line and reason, and write nothing.
TEST(BookXml, BadSourcesNameTheirLineAndLeaveNoOutput)
{
    struct Case {
        const char* what;
        const char* text;
        const char* message;  // ":<line>: <part of the message>"
    };
    const Case cases[] = {
        {"not XML", "<book>\n  <set name=\"a\">\n</book>\n", ":3: mismatched tag"},
        {"another document", "<level/>\n", ":1: the document element is <level>, not <book>"},
        {"unknown entry", "<book>\n<set name=\"a\">\n  <integer name=\"x\" value=\"1\"/>\n</set></book>",
         ":3: unknown entry <integer>"},
        {"top level not a set", "<book>\n  <int name=\"x\" value=\"1\"/>\n</book>",
         ":2: a book holds <set> and <reference> elements, not <int>"},
        {"no value", "<book><set name=\"a\">\n<int name=\"x\"/></set></book>", ":2: <int> gives either 'value' or"},
        {"not an int", "<book><set name=\"a\">\n\n<int name=\"x\" value=\"1.5\"/></set></book>",
         ":3: \"1.5\" is not a 32-bit int"},
        {"int too large", "<book><set name=\"a\">\n<int name=\"x\" value=\"2147483648\"/></set></book>",
         ":2: \"2147483648\" is not a 32-bit int"},
        {"short colour", "<book><set name=\"a\">\n<color name=\"c\" value=\"1 0 0\"/></set></book>",
         ":2: <color> takes 4 numbers, not 3"},
        {"bad float", "<book><set name=\"a\">\n<float name=\"f\" value=\"fast\"/></set></book>",
         ":2: \"fast\" is not a list of finite numbers"},
        {"unknown attribute", "<book><set name=\"a\">\n<string name=\"s\" text=\"x\"/></set></book>",
         ":2: <string> has no attribute 'text'"},
        {"template without class", "<book><set name=\"a\">\n<template name=\"t\"/></set></book>",
         ":2: <template> needs its 'class'"},
        {"reference without id", "<book>\n<reference/></book>", ":2: <reference> gives either 'id' or 'resource'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case, so the listing below shows only what this run left.
        testsupport::TempTree tree;
        tree.write("bad.xml", c.text);
        const tooltest::ToolRun run = tooltest::runTool(BOOKC_EXECUTABLE, {tree.path("bad.xml"), tree.path("bad.prx")});
        EXPECT_EQ(run.status, 1);
        // The path and the message are searched for as one string, which also pins the form
        // "path:line: reason".
        EXPECT_NE(run.errors.find(tree.path("bad.xml") + c.message), std::string::npos) << run.errors;
        // The source must be the only file left: neither an output nor a partly written one may
        // remain.
        EXPECT_EQ(tree.list(""), std::vector<std::string>{"bad.xml"});
    }

    testsupport::TempTree tree;
    // The same rule in the dump direction: 20 bytes cannot hold the header, so the dump is refused
    // and no XML file appears.
    tree.write("short.prx", std::string(20, '\0'));
    const tooltest::ToolRun run =
        tooltest::runTool(BOOKC_EXECUTABLE, {"--dump", tree.path("short.prx"), tree.path("short.xml")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("short.prx: shorter than the book header"), std::string::npos) << run.errors;
    EXPECT_FALSE(tree.exists("short.xml"));
}

// Goes from description to book, to a dumped description and to a second book. The books are
// compared and not the two descriptions, since a dump need not repeat the layout of the
// handwritten text.
TEST(BookXml, TheToolRoundTripsAFileAndAnswersHelp)
{
    testsupport::TempTree tree;
    tree.write("level.xml", kLevelXml);
    // Each step reads the file written by the one before, so a failure ends the test at the step
    // that caused it.
    ASSERT_EQ(tooltest::runTool(BOOKC_EXECUTABLE, {tree.path("level.xml"), tree.path("level.prx")}).status, 0);
    ASSERT_EQ(tooltest::runTool(BOOKC_EXECUTABLE, {"--dump", tree.path("level.prx"), tree.path("back.xml")}).status, 0);
    ASSERT_EQ(tooltest::runTool(BOOKC_EXECUTABLE, {tree.path("back.xml"), tree.path("back.prx")}).status, 0);
    EXPECT_EQ(tree.read("back.prx"), tree.read("level.prx"));
    // Help that was asked for is a success: status 0, with the usage in the normal output and not
    // among the errors.
    const tooltest::ToolRun help = tooltest::runTool(BOOKC_EXECUTABLE, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("usage:"), std::string::npos);
}

} // namespace
