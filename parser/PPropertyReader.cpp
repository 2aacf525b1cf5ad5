/*
 * Keeps the single installed reader through which value types decode property entries, supplies
 * the answers of readers without tags, and copies tags into terminated text.
 */
#include "parser/PPropertyReader.h"

#include <cstring>

namespace {
const PPropertyReader* gReader = nullptr;
} // namespace

const char* PPropertyReader::tag(const PropertyEntry&, int*) const
{
    return nullptr;
}

bool PPropertyReader::isTagged(const PropertyEntry&) const
{
    return false;
}

bool pvCopyTag(const PPropertyReader& reader, const PropertyEntry& entry, char (&buffer)[kPMaxTagLength + 1])
{
    int length = 0;
    const char* tag = reader.tag(entry, &length);
    // A tag of 255 characters still fits, its terminator taking the last byte; a refused tag
    // leaves buffer unwritten.
    if (!tag || length <= 0 || length > kPMaxTagLength)
        return false;
    std::memcpy(buffer, tag, static_cast<size_t>(length));
    buffer[length] = 0;
    return true;
}

const PPropertyReader* pvPropertyReader()
{
    return gReader;
}

void pvSetPropertyReader(const PPropertyReader* reader)
{
    gReader = reader;
}
