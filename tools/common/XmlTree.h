// A source document read whole into a small element tree through the engine's XML reader,
// each element with the line it starts on, for tools that check a description before
// they write anything.
#pragma once

#include "tools/common/ToolFiles.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tools {

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<XmlElement>> children;
    int line = 0;

    // The attribute's value, or null.
    const std::string* attribute(const std::string& key) const;
};

// Parses the document; a malformed one fails with the reader's message and line.
bool readXmlTree(const std::string& text, const std::string& name, std::unique_ptr<XmlElement>& root,
                 SourceError& error);

// Text for an attribute value or element text in XML.
std::string xmlEscape(const std::string& text);

} // namespace tools
