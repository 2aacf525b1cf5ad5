/*
 * Keeps a terminated text either in the object's own small array or in one heap block, and text_
 * == inline_ is the sole record of which one is in use. Assigning and appending first secure room
 * through growTo, then copy, then update length_. A refused or failed growth therefore leaves the
 * old text, length and capacity intact.
 */
#include "parser/PStringBuffer.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

PStringBuffer::PStringBuffer() noexcept : capacity_(kInlineCapacity), length_(0), inline_{}, text_(inline_) {}

PStringBuffer::~PStringBuffer()
{
    if (!isInline())
        std::free(text_);
}

bool PStringBuffer::reserve(int n)
{
    // Equality also goes to growTo: n = 16 on the inline store gives (16 + 127) & ~127 = 128.
    if (n < capacity_)
        return true;
    if (n > kMaxCapacity)
        return false;
    return growTo((static_cast<int64_t>(n) + 127) & ~int64_t(127));
}

bool PStringBuffer::growTo(int64_t wanted)
{
    // Callers pass multiples of 128, so the largest size let through is kMaxCapacity itself, which
    // fits an int.
    if (wanted > kMaxCapacity + int64_t(127))
        return false;
    const int capacity = static_cast<int>(wanted);
    if (isInline()) {
        char* block = static_cast<char*>(std::malloc(capacity));
        if (!block)
            return false;
        std::memcpy(block, inline_, length_ + 1);
        text_ = block;
    } else {
        // The result goes into a local first, because a failed realloc leaves the old block
        // allocated and text_ must still own it.
        char* block = static_cast<char*>(std::realloc(text_, capacity));
        if (!block)
            return false;
        text_ = block;
    }
    capacity_ = capacity;
    return true;
}

void PStringBuffer::assignText(const char* text)
{
    if (text == text_)
        return;
    if (!text || !*text) {
        text_[0] = 0;
        length_ = 0;
        return;
    }
    const size_t length = std::strlen(text);
    if (length >= static_cast<size_t>(kMaxCapacity))
        return;
    const int n = static_cast<int>(length);
    // A text inside this buffer may move when the block grows: keep its offset.
    const bool own = text > text_ && text < text_ + capacity_;
    const ptrdiff_t offset = text - text_;
    if (!reserve(n + 1))
        return;
    // reserve may have released the memory that text pointed into, so the source is found again by
    // offset.
    if (own)
        std::memmove(text_, text_ + offset, n + 1);
    else
        std::memcpy(text_, text, n + 1);
    length_ = n;
}

void PStringBuffer::assign(const PStringBuffer& other)
{
    if (&other == this)
        return;
    if (other.isInline()) {
        if (!isInline())
            std::free(text_);
        std::memcpy(inline_, other.inline_, other.length_ + 1);
        text_ = inline_;
        capacity_ = kInlineCapacity;
        length_ = other.length_;
        return;
    }
    // Capacity follows the text's length, not the source's block: a 3-byte text from a heap block
    // needs 4 bytes and can stay inline here.
    if (!reserve(other.length_ + 1))
        return;
    std::memcpy(text_, other.text_, other.length_ + 1);
    length_ = other.length_;
}

bool PStringBuffer::append(const char* text, int n)
{
    if (n < 0 || (n > 0 && !text))
        return false;
    // Summed in 64 bits so that a huge n cannot overflow before growTo checks it.
    const int64_t needed = static_cast<int64_t>(length_) + n + 1;
    // Text inside this buffer may move when the block grows: keep its offset.
    const bool own = text >= text_ && text < text_ + capacity_;
    const ptrdiff_t offset = own ? text - text_ : 0;
    if (needed >= capacity_ && !growTo((needed + 127) & ~int64_t(127)))
        return false;
    std::memmove(text_ + length_, own ? text_ + offset : text, static_cast<size_t>(n));
    length_ += n;
    text_[length_] = 0;
    return true;
}

bool PStringBuffer::appendChar(char c)
{
    const int64_t needed = static_cast<int64_t>(length_) + 2;
    if (needed >= capacity_ && !growTo((static_cast<int64_t>(length_) + 129) & ~int64_t(127)))
        return false;
    text_[length_++] = c;
    text_[length_] = 0;
    return true;
}

void PStringBuffer::truncate(int n)
{
    if (n < 0 || length_ < n)
        return;
    length_ = n;
    text_[n] = 0;
}

void PStringBuffer::setLength(int n)
{
    // n may exceed the current length, but index n must remain free for the terminator.
    if (n < 0 || n >= capacity_)
        return;
    length_ = n;
    text_[n] = 0;
}

void PStringBuffer::makeEmpty()
{
    if (!isInline())
        std::free(text_);
    // Without this reset the destructor would free the block again.
    text_ = inline_;
    capacity_ = kInlineCapacity;
    length_ = 0;
    inline_[0] = 0;
}
