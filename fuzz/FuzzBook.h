// A property book read in place from a fuzz input, as the resource loader reads one:
// tables located, the book built over the bytes, its dynamic links undone and, unless told
// not to, its templates fixed up. `image` holds the input and must outlive the book. Null
// when the image is refused.
#pragma once

#include "Framework/PropertyBook.h"

#include <cstdint>
#include <memory>
#include <vector>

inline std::unique_ptr<PropertyBook> fuzzBook(std::vector<uint8_t>& image, bool fixup = true)
{
    const auto length = static_cast<uint32_t>(image.size());
    PropertyBookTables tables;
    if (!PropertyBook::locateTables(image.data(), length, tables))
        return nullptr;
    std::unique_ptr<PropertyBook> book(PropertyBook::constructInPlace(image.data(), length, 0, tables));
    if (!book)
        return nullptr;
    book->unlinkDynamic();
    if (fixup)
        book->fixup();
    return book;
}
