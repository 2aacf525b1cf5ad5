/*
 * Implements an owning text class, case-insensitive C-string helpers, bounded copy and format
 * functions, and a growable pointer array. A String's capacity doubles as its ownership flag: zero
 * means text_ points at the shared empty text, which must be neither written nor freed.
 * Assignments from raw bytes and the appending calls note where the source lies, call grow, then
 * copy, because growing may move the block the source points into. Allocation failure ends the
 * process, so callers of the allocator don't check for it.
 */
#include "Framework/String.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The one shared empty text that no string owns.
char gEmptyText[1] = {0};

// A null block makes this a plain allocation, which is how first-time growth uses it.
void* checkedRealloc(void* block, size_t size)
{
    void* result = std::realloc(block, size);
    if (!result) {
        std::fputs("String: out of memory\n", stderr);
        std::abort();
    }
    return result;
}

// Offset of `p` inside the block [block, block + size), or -1 when it lies outside.
// Taken on addresses before the block may move, so no stale pointer is compared later.
ptrdiff_t offsetInside(const char* p, const char* block, int size)
{
    // Comparing integers avoids ordering pointers that may belong to unrelated objects. A size of
    // 0, as with a string that owns no block, gives -1.
    const auto address = reinterpret_cast<uintptr_t>(p);
    const auto start = reinterpret_cast<uintptr_t>(block);
    if (size <= 0 || address < start || address >= start + static_cast<uintptr_t>(size))
        return -1;
    return static_cast<ptrdiff_t>(address - start);
}

inline unsigned char fold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

} // namespace

String::String() noexcept : capacity_(0), length_(0), text_(gEmptyText) {}

String::String(const char* text) : String()
{
    if (text && *text)
        assignBuffer(text, static_cast<int>(std::strlen(text)), 0);
}

String::String(const String& other) : String()
{
    if (other.capacity_ != 0)
        assignBuffer(other.text_, other.length_, 0);
}

String::String(String&& other) noexcept
    : capacity_(other.capacity_), length_(other.length_), text_(other.text_)
{
    // The source must give up the block here, or both destructors would free it.
    other.capacity_ = 0;
    other.length_ = 0;
    other.text_ = gEmptyText;
}

String::~String()
{
    freeBlock();
}

String& String::operator=(String&& other) noexcept
{
    // Without this check a self-move would free the text before taking it over.
    if (this != &other) {
        freeBlock();
        capacity_ = std::exchange(other.capacity_, 0);
        length_ = std::exchange(other.length_, 0);
        text_ = std::exchange(other.text_, gEmptyText);
    }
    return *this;
}

// Returns the string to the state of a default-constructed one, so calling it again is harmless.
void String::freeBlock()
{
    if (capacity_ != 0)
        std::free(text_);
    capacity_ = 0;
    length_ = 0;
    text_ = gEmptyText;
}

// The first block is exactly the requested size; later ones are rounded up. Setting "abc" takes 4
// bytes, and appending "de" then needs 6 and gets 32. Any pointer into the old text may be stale
// afterwards.
void String::grow(int needed)
{
    if (capacity_ == 0) {
        text_ = static_cast<char*>(checkedRealloc(nullptr, static_cast<size_t>(needed)));
        capacity_ = needed;
        return;
    }
    if (needed >= capacity_) {
        const int rounded = (needed + 31) & ~31;
        text_ = static_cast<char*>(checkedRealloc(text_, static_cast<size_t>(rounded)));
        capacity_ = rounded;
    }
}

void String::assign(const String& other)
{
    if (&other == this)
        return;
    // Capacity is tested, not length: a source that owns a block with empty text is copied and
    // leaves this string with a block too.
    if (other.capacity_ == 0) {
        freeBlock();
        return;
    }
    grow(other.length_ + 1);
    std::memcpy(text_, other.text_, static_cast<size_t>(other.length_) + 1);
    length_ = other.length_;
}

void String::assignText(const char* text)
{
    // This comes before the empty test, so assigning a string its own empty text keeps the block.
    if (text == text_)
        return;
    if (!text || !*text) {
        freeBlock();
        return;
    }
    assignBuffer(text, static_cast<int>(std::strlen(text)), 0);
}

void String::assignTextReserve(const char* text, int extra)
{
    assignBuffer(text, static_cast<int>(std::strlen(text)), extra);
}

void String::assignBuffer(const char* bytes, int n, int extra)
{
    // The source may lie inside this string's own block, which growing can move.
    const ptrdiff_t offset = offsetInside(bytes, text_, capacity_);
    grow(n + extra + 1);
    const char* source = offset >= 0 ? text_ + offset : bytes;
    // Source and destination overlap when the source is part of this text, hence memmove.
    std::memmove(text_, source, static_cast<size_t>(n));
    text_[n] = 0;
    length_ = n;
}

void String::format(const char* format, ...)
{
    // Formatting goes to the stack first, so an argument may point into this string's current
    // text.
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        n = 0;
    // vsnprintf reports the length the full result would have had, which can exceed what the
    // buffer holds.
    if (n > static_cast<int>(sizeof buffer) - 1)
        n = static_cast<int>(sizeof buffer) - 1;
    assignBuffer(buffer, n, 0);
}

void String::append(const char* text)
{
    if (text)
        appendBuffer(text, static_cast<int>(std::strlen(text)));
}

// The terminator is written last, after the copy. n is fixed beforehand, so appending a string to
// itself doubles it even though the copy overwrites the old terminator.
void String::appendBuffer(const char* bytes, int n)
{
    const ptrdiff_t offset = offsetInside(bytes, text_, capacity_);
    const int oldLength = length_;
    const bool ownedBefore = capacity_ != 0;
    grow(oldLength + n + 1);
    if (!ownedBefore)
        text_[0] = 0;  // the shared empty text was not copied into the new block
    const char* source = offset >= 0 ? text_ + offset : bytes;
    std::memmove(text_ + oldLength, source, static_cast<size_t>(n));
    length_ = oldLength + n;
    text_[length_] = 0;
}

void String::prepend(const char* text)
{
    if (!text)
        return;
    const int added = static_cast<int>(std::strlen(text));
    const ptrdiff_t offset = offsetInside(text, text_, capacity_);
    const bool ownedBefore = capacity_ != 0;
    grow(length_ + added + 1);
    if (!ownedBefore) {
        text_[0] = 0;
        length_ = 0;
    }
    // Move the text with its terminator up, then copy the new characters in front.
    // A source inside our own text moves up with it.
    std::memmove(text_ + added, text_, static_cast<size_t>(length_) + 1);
    // For "abc" with text pointing at its "c", added is 1 and offset 2. After the shift that
    // character sits at index 3, and the result is "cabc".
    const char* source = offset >= 0 ? text_ + added + offset : text;
    std::memmove(text_, source, static_cast<size_t>(added));
    length_ += added;
}

void String::reserve(int n)
{
    growBuffer(n);
    // A fresh block holds undefined bytes, so c_str() needs this terminator. Existing text keeps
    // its own.
    if (length_ == 0 && capacity_ != 0)
        text_[0] = 0;
}

void String::growBuffer(int n)
{
    grow(n);
}

void String::clear()
{
    freeBlock();
}

void String::setLength(int n)
{
    // Writing a terminator here would touch the shared empty text.
    if (capacity_ == 0)
        return;
    if (n < 0)
        n = 0;
    // One byte stays free for the terminator. Raising the length does not initialise the bytes it
    // uncovers; the caller must have filled them.
    if (n > capacity_ - 1)
        n = capacity_ - 1;
    length_ = n;
    text_[n] = 0;
}

int compareNoCase(const char* a, const char* b)
{
    const auto* p = reinterpret_cast<const unsigned char*>(a);
    const auto* q = reinterpret_cast<const unsigned char*>(b);
    for (;; ++p, ++q) {
        const int x = fold(*p);
        const int y = fold(*q);
        // Once the bytes are equal, x being 0 means both texts ended together.
        if (x != y || x == 0)
            return x - y;
    }
}

int compareNoCaseN(const char* a, const char* b, int n)
{
    const auto* p = reinterpret_cast<const unsigned char*>(a);
    const auto* q = reinterpret_cast<const unsigned char*>(b);
    for (int i = 0; i < n; ++i, ++p, ++q) {
        const int x = fold(*p);
        const int y = fold(*q);
        if (x != y || x == 0)
            return x - y;
    }
    return 0;
}

bool isNameEqualNoCase(const char* text, const char* name, int n)
{
    // The length test rejects a name that merely starts with the n characters. text itself needs
    // no terminator at n, so it can be a slice of a longer string.
    if (n < 0 || std::strlen(name) != static_cast<size_t>(n))
        return false;
    return compareNoCaseN(text, name, n) == 0;
}

const char* findNoCase(const char* text, const char* pattern)
{
    if (!text || !*text)
        return nullptr;
    if (!*pattern)
        return text;
    const size_t n = std::strlen(pattern);
    // Near the end of text the comparison stops at the terminator, so it never reads beyond it.
    for (const char* p = text; *p; ++p) {
        if (compareNoCaseN(p, pattern, static_cast<int>(n)) == 0)
            return p;
    }
    return nullptr;
}

char* copyString(char* destination, size_t size, const char* text)
{
    if (size < 1)
        return destination;
    size_t n = text ? std::strlen(text) : 0;
    if (n > size - 1)
        n = size - 1;
    // A null text is copied as an empty one, and the two buffers may overlap.
    std::memmove(destination, text ? text : "", n);
    destination[n] = 0;
    return destination;
}

char* copyString256(char* destination, const char* text)
{
    const size_t n = text ? std::strlen(text) : 0;
    if (n >= 256) {
        destination[0] = 0;
        return nullptr;
    }
    // At most 255 characters get here, so n + 1 bytes with the terminator fit in 256.
    std::memmove(destination, text ? text : "", n + 1);
    return destination;
}

int formatToBuffer(char* buffer, int size, const char* format, ...)
{
    if (size < 1)
        return 0;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    // Turns the would-be length into the written one: a 10-character result in a buffer of 8
    // returns 7.
    return n > size - 1 ? size - 1 : n;
}

int formatString256(char* buffer, const char* format, ...)
{
    constexpr int kSize = 256;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, kSize, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    return n > kSize - 1 ? kSize - 1 : n;
}

bool ensureTrailingChar(char character, char* text, int size)
{
    const int n = static_cast<int>(std::strlen(text));
    if (n > 0 && text[n - 1] == character)
        return true;
    // No room for another character: "abc" in a buffer of 4 with '/' becomes "ab/". An empty text
    // has no last character to replace and is left as it is.
    if (n >= size - 1) {
        if (n > 0)
            text[n - 1] = character;
        return false;
    }
    text[n] = character;
    text[n + 1] = 0;
    return true;
}

// Arithmetic wraps modulo 2^32. "Ab" and "ab" both give 97 * 131 + 98 = 12805. Changing the
// folding, the multiplier or the signedness would break matches with stored hashes.
uint32_t hashNoCase(const char* text)
{
    uint32_t h = 0;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        // Each byte counts as a signed value, as stored tables were hashed that way.
        const auto c = static_cast<int8_t>(fold(*p));
        h = h * 131u + static_cast<uint32_t>(static_cast<int32_t>(c));
    }
    return h;
}

int32_t readClampedInt(const char* text)
{
    // strtol itself saturates at the limits of long. The checks below matter where long is wider
    // than 32 bits.
    const long n = std::strtol(text, nullptr, 10);
    if (n > INT32_MAX)
        return INT32_MAX;
    if (n < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(n);
}

PtrArray::PtrArray(PtrArray&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      capacity(std::exchange(other.capacity, 0)),
      count(std::exchange(other.count, 0))
{
}

PtrArray& PtrArray::operator=(PtrArray&& other) noexcept
{
    if (this != &other) {
        std::free(data);
        data = std::exchange(other.data, nullptr);
        capacity = std::exchange(other.capacity, 0);
        count = std::exchange(other.count, 0);
    }
    return *this;
}

PtrArray::~PtrArray()
{
    // Frees only the block of pointers; the objects they point to are left alone.
    std::free(data);
}

void PtrArray::remove(const void* pointer)
{
    for (int i = 0; i < count; ++i) {
        if (data[i] == pointer) {
            // Closes the gap by moving the tail down one place; for the last element the size is
            // 0. Later indices shift, so a caller looping forwards must not advance after a
            // removal.
            std::memmove(data + i, data + i + 1, sizeof(void*) * static_cast<size_t>(count - i - 1));
            --count;
            return;
        }
    }
}

void PtrArray::release()
{
    std::free(data);
    data = nullptr;
    capacity = 0;
    count = 0;
}

void reservePointers(PtrArray& array, int capacity)
{
    if (capacity <= array.capacity)
        return;
    // Rounds up to a multiple of 4: a request for 5 gives 8, and 8 stays 8.
    const int rounded = (capacity + 3) & ~3;
    array.data = static_cast<void**>(checkedRealloc(array.data, sizeof(void*) * static_cast<size_t>(rounded)));
    array.capacity = rounded;
}

void** pushPointer(PtrArray& array, void* pointer)
{
    if (array.count + 1 > array.capacity) {
        const int capacity = (array.count + 1 + 3) & ~3;
        array.data = static_cast<void**>(checkedRealloc(array.data, sizeof(void*) * static_cast<size_t>(capacity)));
        array.capacity = capacity;
    }
    // The slot address is taken after any growth and holds only until the block is next moved or
    // freed, or an earlier element is removed.
    void** slot = array.data + array.count;
    *slot = pointer;
    ++array.count;
    return slot;
}
