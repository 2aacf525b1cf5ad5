// Writes GUI interface files (".ifc") for tests: an XML document of elements with
// attributes, character data and nested elements, as plain text or one zlib stream, and
// the "Ifc" bundle entries that hold them (the file's bytes as the entry's one part).
// Written from the file format, independently of the loader.
#pragma once

#include "tests/support/BundleWriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

inline constexpr uint16_t kIfcKindVersion = 4100;

struct IfcElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<IfcElement> children;

    IfcElement() = default;
    explicit IfcElement(std::string elementName, std::string elementText = {})
        : name(std::move(elementName)), text(std::move(elementText))
    {
    }
    IfcElement& attr(const std::string& key, const std::string& value);
    // Appends a child and returns it (references to earlier children stay valid only
    // until the next add on the same element).
    IfcElement& add(const std::string& childName, const std::string& childText = {});
    // Appends a copy of a whole element; returns this element.
    IfcElement& append(const IfcElement& child);
};

class InterfaceFileWriter {
public:
    // The document element, "interface" unless the test renames it.
    IfcElement root{"interface"};
    // Store the document as one zlib stream.
    bool compress = false;
    // Indent nested elements (white space the reader drops).
    bool indent = true;

    // The XML text: a declaration, then the document element; text and attribute values
    // escaped.
    std::string xml() const;
    // The file: the text, or its zlib stream.
    Bytes build() const;

    // An "Ifc" entry of that id holding the file, named from a path like "Menus\Main.ifc"
    // ("\menus\main.ifc.prd").
    static BundleResource entry(uint32_t id, const std::string& path, const Bytes& file);
};

// A bundle entry of the type with one part, named from a path like "Gui\Title.tif"
// ("\gui\title.tif.prd").
BundleResource namedEntry(uint32_t id, const std::string& type, const std::string& path, const Bytes& part);

// Seeds of the interface-file fuzz target.
struct InterfaceSeed {
    std::string fileName;
    Bytes bytes;
    bool parses;  // whether the loader's parse succeeds
};
// Objects of every element the loader knows, nested, plain and compressed; the widgets
// with their rows, values short, empty and out of range; properties outside objects; an
// unknown element; a file nested too deeply, one in an unknown encoding, truncated text
// and a broken zlib stream.
std::vector<InterfaceSeed> interfaceFileFuzzSeeds();

} // namespace testsupport
