// Text storage of script strings: a 16-byte inline store that the text leaves for a heap
// block once it outgrows it. Embedded in the "string" value and used by bindings that
// return strings. The text is always terminated.
#pragma once

#include <cstdint>

class PStringBuffer {
public:
    static constexpr int kInlineCapacity = 16;
    // Largest capacity a buffer grows to; larger requests are refused.
    static constexpr int kMaxCapacity = 1 << 30;

    PStringBuffer() noexcept;
    ~PStringBuffer();
    // The buffer points into itself: copies go through assign.
    PStringBuffer(const PStringBuffer&) = delete;
    PStringBuffer& operator=(const PStringBuffer&) = delete;

    // When n is at least the capacity, the capacity becomes n + 127 rounded down to a
    // multiple of 128: inline text moves to a heap block, a heap block is reallocated.
    // False (and nothing changed) for a request above kMaxCapacity or when the heap fails.
    bool reserve(int n);
    // Assigning the buffer's own text pointer does nothing; a null or empty text makes the
    // buffer empty without freeing its block. A pointer into the buffer's own text is safe.
    void assignText(const char* text);
    // Copies another buffer's text: inline text goes to this inline store (a heap block of
    // this buffer is freed), longer text into a block reserved for it.
    void assign(const PStringBuffer& other);
    // Appends n bytes of text and a terminator. When length + n + 1 is at least the
    // capacity, the capacity first becomes length + n + 128 rounded down to a multiple of
    // 128. Text inside this buffer (its own text) is safe. False (nothing changed) for a
    // negative n or when the buffer cannot grow.
    bool append(const char* text, int n);
    // Appends one byte and a terminator. When length + 2 is at least the capacity, the
    // capacity first becomes length + 129 rounded down to a multiple of 128.
    bool appendChar(char c);
    // When the length is at least n (n >= 0), the text is cut to n bytes.
    void truncate(int n);

    const char* text() const { return text_; }
    // The writable text, for value operations that edit in place; they keep the terminator
    // at length() and stay inside capacity().
    char* data() { return text_; }
    int length() const { return length_; }
    int capacity() const { return capacity_; }
    bool isInline() const { return text_ == inline_; }
    // Sets the length after an in-place edit and writes the terminator there (0..capacity-1).
    void setLength(int n);
    // Frees a heap block; the buffer returns to its empty inline store.
    void makeEmpty();

private:
    // Grows the block to exactly `capacity` bytes (more than the current capacity).
    bool growTo(int64_t capacity);

    int32_t capacity_;
    int32_t length_;
    char inline_[kInlineCapacity];
    char* text_;
};
