/*
 * Turns a tree of elements into XML text, optionally zlib-packed, and wraps such files as bundle
 * resources. Callers grow the tree from the root, and each build walks it again, so one writer can
 * give several files as its settings change. The seed list relies on this: it builds one tree
 * packed and unpacked, then cuts or corrupts the results. Its flag is true for texts that are
 * complete XML, however odd their values, and false for damaged, unclosed or undecodable ones.
 */
#include "tests/support/InterfaceFileWriter.h"

#include <cctype>

namespace testsupport {

namespace {

// Works one character at a time, so text that is escaped already is escaped again: "&lt;" comes
// out as "&amp;lt;". Quotes need escaping just inside attribute values, which are written in
// double quotes.
std::string escaped(const std::string& text, bool attribute)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        default: out += c;
        }
    }
    return out;
}

// Writes an element and, by recursion, its children, one level deeper each. Names and attribute
// keys go out unescaped, so they must be valid XML names. Attributes keep the order in which they
// were added.
void writeElement(const IfcElement& e, int depth, bool indent, std::string& out)
{
    const std::string pad = indent ? std::string(size_t(depth) * 2, ' ') : std::string();
    out += pad + "<" + e.name;
    for (const auto& [key, value] : e.attributes)
        out += " " + key + "=\"" + escaped(value, true) + "\"";
    // With neither text nor children the element closes itself, so add("sound", "") yields
    // <sound/>, not a pair of tags.
    if (e.text.empty() && e.children.empty()) {
        out += "/>";
    } else {
        out += ">" + escaped(e.text, false);
        // An element with text alone stays on one line, so indenting adds no blanks to its value.
        // When it has children too, the line break and the padding become part of its content.
        if (!e.children.empty()) {
            if (indent)
                out += "\n";
            for (const IfcElement& child : e.children)
                writeElement(child, depth + 1, indent, out);
            out += pad;
        }
        out += "</" + e.name + ">";
    }
    if (indent)
        out += "\n";
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

} // namespace

// Returns the same element, so attributes chain. A key given twice is stored twice.
IfcElement& IfcElement::attr(const std::string& key, const std::string& value)
{
    attributes.emplace_back(key, value);
    return *this;
}

// Returns the new child, not this element, so a chain of add calls goes deeper with each step. The
// seeds below finish one child before its parent gets the next, which keeps the reference good
// even where growing `children` moves its elements.
IfcElement& IfcElement::add(const std::string& childName, const std::string& childText)
{
    children.emplace_back(childName, childText);
    return children.back();
}

// Stores a copy, so later changes to `child` do not reach the tree, and returns this element,
// unlike add.
IfcElement& IfcElement::append(const IfcElement& child)
{
    children.push_back(child);
    return *this;
}

std::string InterfaceFileWriter::xml() const
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    writeElement(root, 0, indent, out);
    return out;
}

// Reads `compress` and the tree afresh on each call and changes neither.
Bytes InterfaceFileWriter::build() const
{
    const Bytes text = bytesOf(xml());
    return compress ? zlibCompress(text) : text;
}

BundleResource InterfaceFileWriter::entry(uint32_t id, const std::string& path, const Bytes& file)
{
    return namedEntry(id, "Ifc", path, file);
}

// Splits a path at its last backslash and lower-cases the pieces: "Menus\Main.Ifc" gives folder
// "menus", name "main" and extension "ifc". Without a backslash the folder keeps its default. The
// bytes become the unpacked data of a single part.
BundleResource namedEntry(uint32_t id, const std::string& type, const std::string& path, const Bytes& part)
{
    BundleResource r;
    r.id = id;
    r.type = type;
    r.parts.resize(1);
    r.parts[0].unpacked = part;
    std::string rest = path;
    if (const size_t slash = rest.rfind('\\'); slash != std::string::npos) {
        r.folder = lower(rest.substr(0, slash));
        rest = rest.substr(slash + 1);
    }
    // Searched after the folder is cut off, so dots in folder names do not count. The first dot
    // splits the name: "a.b.c" gives "a" and "b.c", and without a dot the extension is empty.
    const size_t dot = rest.find('.');
    r.name = lower(rest.substr(0, dot));
    r.extension = dot == std::string::npos ? std::string() : lower(rest.substr(dot + 1));
    return r;
}

std::vector<InterfaceSeed> interfaceFileFuzzSeeds()
{
    std::vector<InterfaceSeed> seeds;
    InterfaceFileWriter every;
    // The root is named twice, by this attribute and by the name element that follows.
    every.root.attr("name", "Main");
    every.root.add("name", "Renamed");
    every.root.add("position", "1 2 3");
    every.root.add("script", "Missing.pvm");
    every.root.add("function", "Main::onEvent");
    IfcElement& object = every.root.add("object").attr("name", "Panel");
    object.add("position", "0.5 -1 2e3");
    object.add("function", "Main::onPanel");
    // Each add steps into the child just made, so this one line nests an object in a sizer in a
    // DD.
    object.add("DD").attr("name", "Layer").add("sizer").attr("name", "Row").add("object", "");
    every.root.add("sizer").add("name", "Column");
    seeds.push_back({"every_element.ifc", every.build(), true});
    // The same tree again, packed. The flag stays on and is still in force when the truncated seed
    // is cut near the end.
    every.compress = true;
    seeds.push_back({"every_element.ifc.z", every.build(), true});

    // The rows of quads, texts, cross-references, sequencers and the GUI camera, with
    // values short, empty and out of range.
    InterfaceFileWriter rows;
    rows.root.add("attributes", "0x3");
    rows.root.add("bundle", "Missing.tif");
    rows.root.add("camflags", "0x12");
    rows.root.add("projection", "0 -1");
    IfcElement& quad = rows.root.add("quad").attr("name", "Q");
    quad.add("bitmap", "Missing.tif").attr("center", "true");
    quad.add("qflags", "0x6");
    quad.add("dimension", "40 20 0");
    quad.add("crop", "0 0 16");
    // 300 does not fit in a byte.
    quad.add("alphakill", "300");
    quad.add("color", "0xFF000080").attr("selector", "1");
    quad.add("mflags", "0x10");
    IfcElement& label = rows.root.add("text").attr("name", "T");
    label.add("value", "Hello");
    label.add("font", "Missing.fdx");
    label.add("diffuse", "");
    IfcElement& group = rows.root.add("xref").add("sequencer");
    group.add("flags", "0x1");
    group.add("sizeritem", "3").attr("F", "0x2").attr("s", "999");
    group.add("xform", "1 0 0 0 1 0");
    group.add("scale", "nan");
    rows.root.add("DD").add("attr", "0xFFFFFFFF");
    rows.root.add("sizer").add("sflags", "0x300");
    seeds.push_back({"rows.ifc", rows.build(), true});

    // The root is an object here, so the interface sits below it, next to an element of unknown
    // name that has a position of its own.
    InterfaceFileWriter outside;
    outside.root.name = "object";
    outside.root.add("name", "Loose");
    outside.root.add("interface").attr("name", "Inner").add("position", "4 5 6");
    outside.root.add("unknownElement").add("position", "7 8 9");
    seeds.push_back({"outside_and_unknown.ifc", outside.build(), true});

    // Two interfaces under one group, the second with an empty position.
    InterfaceFileWriter twice;
    twice.root.name = "group";
    twice.root.add("interface").attr("name", "First");
    twice.root.add("interface").attr("name", "Second").add("position", "");
    seeds.push_back({"two_interfaces.ifc", twice.build(), true});

    // Every widget with its rows, values short, empty, out of range or of another class.
    InterfaceFileWriter widgets;
    IfcElement& list = widgets.root.add("listbox").attr("name", "L").attr("sorted", "true");
    list.add("color", "0xFF000080").attr("highlight", "");
    list.add("growth", "2 1 1");
    list.add("dimension", "10 10 0").attr("highlight", "");
    list.add("bitmap", "Missing.tif").attr("endcap", "");
    list.add("sound", "Click.wav").attr("iscroll", "");
    list.add("sound", "");
    IfcElement& rect = widgets.root.add("rect").attr("name", "R").attr("scrolled", "true");
    rect.add("border", "-3");
    rect.add("dimension", "1 1 0");
    rect.add("boxfade", "9 1 2 3 4 5 6 7 8 9");
    rect.add("rflags", "0xFFFFFFFF");
    rect.add("locId", "menu_x");
    IfcElement& spin = widgets.root.add("spin").attr("name", "S");
    spin.add("value", "One");
    spin.add("seperate", "1 4");
    spin.add("bitmap", "Missing.tif");
    IfcElement& slider = widgets.root.add("slider").attr("name", "Sl");
    slider.add("range", "10 0 0");
    slider.add("val", "inf");
    slider.add("hflags", "0");
    slider.add("thumbBMP", "");
    IfcElement& shape = widgets.root.add("shape").attr("name", "Sh").attr("mesh", "Missing.shp");
    shape.add("sequence", "4 5 1 1 15").attr("a", "Walk").attr("c", "Cam");
    shape.add("sequence", "2 0 0").attr("a", "Walk");
    widgets.root.add("effect").attr("edf", "Missing.emf").add("eflags", "0x1");
    IfcElement& light = widgets.root.add("lightset").add("light");
    light.add("lrange", "0");
    light.add("spotangle", "1");
    light.add("type", "9");
    IfcElement& line = widgets.root.add("line");
    line.add("endpoints", "1 1 2 3");
    line.add("width", "-1");
    IfcElement& strip = widgets.root.add("linestrip");
    strip.add("verts", "0");
    strip.add("attr", "0x1");
    // The leading numbers of the three rows disagree: 3 in verts, followed by six numbers, 5 in
    // vertcolors and 1 in texcoords.
    IfcElement& polygon = widgets.root.add("polygon");
    polygon.add("verts", "3 0 0 1 0 1 1");
    polygon.add("vertcolors", "5 1 2 3 4 5");
    polygon.add("texcoords", "1 0.5 0.5");
    // A leading 9 with just two numbers after it.
    widgets.root.add("region").add("verts", "9 1 2");
    IfcElement& button = widgets.root.add("button").attr("name", "B");
    button.add("xfile", "Menu.ifc");
    // A function name of eighty characters, to go past a short fixed-length buffer or limit.
    button.add("statefunction", std::string(80, 'f')).attr("s", "2");
    button.add("statefunction", "Main::x");
    button.add("propchangeS", "On").attr("state", "9").attr("name", "Label").attr("prop", "text");
    button.add("propchangeP3", "1").attr("state", "0").attr("name", "Face").attr("prop", "dim");
    widgets.root.add("xref").add("xfile", "widgets.ifc");
    seeds.push_back({"widgets.ifc", widgets.build(), true});

    // Rows of the buttons, spinners and rectangles with values out of their range or short.
    InterfaceFileWriter widgetRows;
    IfcElement& malformed = widgetRows.root.add("button").attr("name", "B");
    malformed.add("xfile", "Btn.ifc");
    malformed.add("statefunction", "Main::nine").attr("s", "9");
    // Three variants of one row: a state of 7 with all attributes, a row lacking `prop`, and a row
    // whose state is present but empty.
    malformed.add("propchangeI", "7").attr("state", "7").attr("name", "A").attr("prop", "color");
    malformed.add("propchangeI", "7").attr("state", "0").attr("name", "A");
    malformed.add("propchangeI", "7").attr("state", "").attr("name", "A").attr("prop", "color");
    IfcElement& shortSpin = widgetRows.root.add("spin").attr("name", "S");
    // One number, where the spin of the previous seed gives two.
    shortSpin.add("seperate", "12");
    shortSpin.add("attr", "0xFFFFFFFF");
    IfcElement& scrolled = widgetRows.root.add("rect").attr("name", "R").attr("scrolled", "true");
    scrolled.add("boxfade", "1 2 3 4 5");
    scrolled.add("border", "-5");
    seeds.push_back({"malformed_widget_rows.ifc", widgetRows.build(), true});

    // A text's and a quad's rows beyond the basics: a font with every attribute (and
    // words that match nothing), justify, shadow whole and short, maxwidth, mflags,
    // boxfade of ten numbers and of five, locId; a quad's video, flags, centred bitmap and
    // dimension; a text inside a list box that grows its items.
    InterfaceFileWriter looks;
    looks.root.add("bundle", "MenuStrings.loc");
    IfcElement& styled = looks.root.add("text").attr("name", "Styled");
    styled.add("font", "genericfont.fdx")
        .attr("c", "2").attr("i", "-3").attr("j", "center").attr("l", "0x7F").attr("m", "right")
        .attr("s", "1.5").attr("w", "64").attr("o", "b").attr("x", "1");
    styled.add("value", "Hello wide world");
    styled.add("justify", "Middle");
    styled.add("shadow", "0xFF000080 2 -2");
    // 70000 is more than 16 bits can hold.
    styled.add("maxwidth", "70000");
    styled.add("mflags", "0x40");
    styled.add("boxfade", "0 0 100 20 1 -5 -5 110 30 0.5");
    IfcElement& plain = looks.root.add("text").attr("name", "Plain");
    plain.add("font", "genericfont.fdx").attr("m", "Centre").attr("s", "nan").attr("w", "-1");
    plain.add("locId", "menu_play");
    plain.add("shadow", "0xFF");
    plain.add("boxfade", "1 2 3 4 5");
    plain.add("justify", "");
    // Shadow, width limit and text id without any font row before them.
    IfcElement& fontless = looks.root.add("text").attr("name", "Fontless");
    fontless.add("shadow", "0xFF000080 1 1");
    fontless.add("maxwidth", "10");
    fontless.add("locId", "missing_id");
    IfcElement& screen = looks.root.add("quad").attr("name", "Screen");
    screen.add("qflags", "0xF");
    screen.add("video", "Missing.wmv");
    screen.add("bitmap", "Missing.tif").attr("center", "true");
    screen.add("dimension", "32 24 0");
    // The second video row is empty and comes after the bitmap and the dimension, so a file name
    // is followed by none within the same quad.
    screen.add("video", "");
    IfcElement& items = looks.root.add("listbox").attr("name", "Items");
    items.add("growth", "2 0.5 1");
    // A text nested in the list box, with a font scale attribute of 0.
    items.add("text").attr("name", "Item").add("font", "genericfont.fdx").attr("s", "0");
    looks.root.add("rect").attr("name", "Box").add("locId", "menu_play");
    seeds.push_back({"text_and_quad_rows.ifc", looks.build(), true});

    // Three hundred nested objects, none of them closed, so the text is both deep and incomplete.
    std::string deep = "<interface>";
    for (int i = 0; i < 300; ++i)
        deep += "<object>";
    seeds.push_back({"deep.ifc", Bytes(deep.begin(), deep.end()), false});
    // Well-formed apart from the encoding it declares, which has no known decoder.
    const std::string encoding = "<?xml version=\"1.0\" encoding=\"x-unknown\"?><interface/>";
    seeds.push_back({"unknown_encoding.ifc", Bytes(encoding.begin(), encoding.end()), false});

    // `compress` is still on from the second seed, so this is the packed file, and half of it is a
    // zlib stream that stops early.
    const Bytes whole = every.build();
    seeds.push_back({"truncated.ifc.z", Bytes(whole.begin(), whole.begin() + long(whole.size() / 2)), false});
    // Has to be turned off before the next build, which gives the plain text for the other
    // truncated seed and for the corrupted one.
    every.compress = false;
    const Bytes text = every.build();
    seeds.push_back({"truncated.ifc", Bytes(text.begin(), text.begin() + long(text.size() / 2)), false});
    Bytes broken = zlibCompress(text);
    // XOR with a nonzero value is certain to change the byte. The length stays the same, so the
    // damage lies within the stream and not at its end.
    broken[broken.size() / 2] ^= 0x5A;
    seeds.push_back({"bad_zlib.ifc", broken, false});
    return seeds;
}

} // namespace testsupport
