// Times loading an interface file against reading the same bytes with Expat alone, side
// by side in one run (bench/BenchCompare.h: interleaved repetitions, medians and the
// ratio's range; below 1 the project is faster).
//
// The file: 2001 elements (the interface and 100 groups of 20) written by the interface-file writer (objects, quads, texts,
// sizers, list boxes, sliders and lines with their positions, names, colours, flags and
// sizes). The project side parses it with GuiIfcLoader under a GUI manager and deletes
// the tree it made; the peer runs Expat over the same bytes with empty element and text
// handlers. Compressed, the peer first inflates the zlib stream with zlib. Every run
// checks its result: the tree's object count, or Expat's status.
#include "Framework/FileManager.h"
#include "Framework/ResourceImage.h"
#include "graphics/BinaryResource.h"
#include "gui/GuiIfcLoader.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiTreeIterator.h"
#include "tests/support/InterfaceFileWriter.h"

#include "bench/BenchCompare.h"

#include <expat.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using testsupport::Bytes;
using testsupport::IfcElement;
using testsupport::InterfaceFileWriter;

constexpr int kGroups = 100;        // each group: 20 elements
constexpr int kObjectsPerGroup = 8;  // objects among them, so the tree has 1 + 800 objects

InterfaceFileWriter benchFile()
{
    InterfaceFileWriter w;
    w.root.attr("name", "Bench");
    for (int g = 0; g < kGroups; ++g) {
        const std::string n = std::to_string(g);
        IfcElement& group = w.root.add("object").attr("name", "Group" + n);
        group.add("position", "1 2 3");
        group.add("cull", "10");
        IfcElement& quad = group.add("quad").attr("name", "Quad" + n);
        quad.add("dimension", "64 32 0");
        quad.add("diffuse", "0xFF8040FF");
        quad.add("qflags", "0x6");
        IfcElement& text = group.add("text").attr("name", "Text" + n);
        text.add("value", "Start the game");
        text.add("flags", "0x8");
        IfcElement& sizer = group.add("sizer").attr("name", "Row" + n);
        sizer.add("sizeritem", "2 2").attr("F", "0x2");
        IfcElement& list = sizer.add("listbox").attr("name", "List" + n);
        list.add("spacing", "2");
        IfcElement& slider = sizer.add("slider").attr("name", "Slider" + n);
        slider.add("range", "0 10 0");
        slider.add("val", "5");
        IfcElement& line = group.add("line").attr("name", "Line" + n);
        line.add("endpoints", "2 0 0 0 10 10 0");
        group.add("xref").attr("name", "Ref" + n);
    }
    return w;
}

int elementCount(const IfcElement& e)
{
    int n = 1;
    for (const IfcElement& c : e.children)
        n += elementCount(c);
    return n;
}

int objectCount(GuiObject& root)
{
    int n = 0;
    GuiTreeIterator it(&root);
    while (it.next())
        ++n;
    return n;
}

// The project side: one load under the GUI manager, the tree deleted.
bool loadWithLoader(const IfcDef& file, int expectedObjects)
{
    GuiIfcLoader loader(nullptr);
    if (!loader.parse(file.getData(), file.getSize(), "bench.ifc"))
        return false;
    GuiInterface* const root = loader.takeRoot();
    const bool ok = root && objectCount(*root) == expectedObjects;
    delete root;
    return ok;
}

void XMLCALL onStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL onEnd(void*, const XML_Char*) {}
void XMLCALL onText(void*, const XML_Char*, int) {}

bool expatOnly(const char* text, size_t length)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);
    const bool ok = XML_Parse(parser, text, static_cast<int>(length), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

// The peer of a compressed file: the whole stream inflated into a buffer kept between
// runs, then Expat.
bool inflateThenExpat(const Bytes& compressed, std::vector<char>& out, size_t plainSize)
{
    out.resize(plainSize);
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, compressed.data(), compressed.size()) != Z_OK ||
        size != plainSize)
        return false;
    return expatOnly(out.data(), size);
}

IfcDef definitionOf(const Bytes& bytes)
{
    PartBuffer buffer(allocPartBuffer(static_cast<uint32_t>(bytes.size())));
    std::copy(bytes.begin(), bytes.end(), buffer.get());
    return IfcDef(ResourceImage(std::move(buffer), static_cast<uint32_t>(bytes.size())));
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    startFileManager();
    GuiManager manager;
    GuiManager* const saved = gGuiMgr;
    gGuiMgr = &manager;
    manager.init();

    InterfaceFileWriter plain = benchFile();
    std::printf("interface file of %d elements\n", elementCount(plain.root));
    const Bytes plainBytes = plain.build();
    InterfaceFileWriter packed = benchFile();
    packed.compress = true;
    const Bytes packedBytes = packed.build();
    const IfcDef plainFile = definitionOf(plainBytes);
    const IfcDef packedFile = definitionOf(packedBytes);
    const int objects = 1 + kGroups * kObjectsPerGroup;
    std::vector<char> inflated;

    const std::vector<benchcompare::Case> cases = {
        {"plain", [&] { return loadWithLoader(plainFile, objects); },
         [&] { return expatOnly(reinterpret_cast<const char*>(plainBytes.data()), plainBytes.size()); }},
        {"compressed", [&] { return loadWithLoader(packedFile, objects); },
         [&] { return inflateThenExpat(packedBytes, inflated, plainBytes.size()); }},
    };
    const int status = benchcompare::run("Interface file load", "Expat alone", cases, options);
    manager.shutdown();
    gGuiMgr = saved;
    stopFileManager();
    return status;
}
