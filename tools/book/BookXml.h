// Property books from their XML description (docs/DataTools.md) through the test support's
// book writer, and an image back to the XML that writes it again byte for byte.
#pragma once

#include "tools/common/ToolFiles.h"

#include <string>

namespace tools {

// Compiles a book description; `name` is the source's name for the reader's messages.
bool compileBookXml(const std::string& text, const std::string& name, Bytes& book, SourceError& error);

// The description of a book image. Fails, with the reason, for an image that is damaged or
// laid out in a way the writer does not lay books out (checked by compiling the result).
bool dumpBookXml(const Bytes& book, std::string& text, std::string& error);

// The resource id of a resource name: FNV-1a of the name in lower case, 0 and ~0 moved
// to 1, as bundlepack gives ids.
uint32_t resourceIdOf(const std::string& name);

} // namespace tools
