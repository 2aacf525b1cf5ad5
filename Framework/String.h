// The engine's text type and the C-string helpers behind nearly every name lookup.
//
// `String` owns a heap block {capacity, length, text}. An empty string points at one
// shared empty text and owns nothing; a string made from a text gets a block of exactly
// the size it needs, and later growth rounds the block up to a multiple of 32 bytes.
// Blocks never shrink, except that assigning an empty value frees the block.
#pragma once

#include <cstddef>
#include <cstdint>

class String {
public:
    String() noexcept;
    String(const char* text);  // NOLINT: implicit from text, as the engine uses it
    String(const String& other);
    String(String&& other) noexcept;
    ~String();

    String& operator=(const String& other) { assign(other); return *this; }
    String& operator=(String&& other) noexcept;
    String& operator=(const char* text) { assignText(text); return *this; }

    // Assignment from another string; an empty source frees this string's block.
    void assign(const String& other);
    // Assignment from a C string. The string's own text pointer does nothing; a null or
    // empty text frees the block. A pointer into this string's own text is safe.
    void assignText(const char* text);
    // Like assignText with `extra` bytes reserved behind the terminator; an empty text
    // still gets a block. `text` must not be null.
    void assignTextReserve(const char* text, int extra);
    // Exactly n bytes (need not be terminated), with `extra` bytes reserved.
    void assignBuffer(const char* bytes, int n, int extra);
    // printf-style into a 512-byte buffer; longer results are cut to 511 characters.
    void format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void append(const char* text);
    void appendBuffer(const char* bytes, int n);
    void prepend(const char* text);

    // Room for n bytes by the growth rule; an empty string gets its terminator.
    void reserve(int n);
    // The same without writing a terminator.
    void growBuffer(int n);
    // Frees the block; the string becomes the shared empty text.
    void clear();

    const char* c_str() const { return text_; }
    int length() const { return length_; }
    int capacity() const { return capacity_; }
    bool empty() const { return length_ == 0; }
    // True when the string points at the shared empty text (owns no block).
    bool isSharedEmpty() const { return capacity_ == 0; }

    // The writable block, for callers that fill a reserved string in place; call
    // setLength afterwards. Null-free only when the string owns a block.
    char* buffer() { return capacity_ ? text_ : nullptr; }
    void setLength(int n);

private:
    // Makes room for `needed` bytes; returns false only when nothing had to change.
    void grow(int needed);
    void freeBlock();

    int32_t capacity_;
    int32_t length_;
    char* text_;
};

// Text helpers. Case folding is ASCII A-Z only; other bytes compare as unsigned values.

// Difference of the first pair of folded bytes that differ (or where one text ends); 0 when equal.
int compareNoCase(const char* a, const char* b);
// The same over at most n characters (n at least 1).
int compareNoCaseN(const char* a, const char* b, int n);
// True when the first n characters of `text` equal `name` ignoring case and `name` is exactly n long.
bool isNameEqualNoCase(const char* text, const char* name, int n);
// First occurrence of `pattern` in `text` ignoring case; an empty pattern matches the start
// of a non-empty text; an empty text gives null.
const char* findNoCase(const char* text, const char* pattern);
inline char* findNoCase(char* text, const char* pattern)
{
    return const_cast<char*>(findNoCase(static_cast<const char*>(text), pattern));
}

// Copies `text` into a buffer of `size` bytes, cut to size - 1 characters and always
// terminated (a size below 1 writes nothing). Returns the buffer.
char* copyString(char* destination, size_t size, const char* text);
// Copies `text` into a 256-byte buffer. A text of 256 characters or more is refused: the
// destination is left empty and the answer is null.
char* copyString256(char* destination, const char* text);

// printf-style into a buffer of `size` bytes; returns the characters written. A result that
// does not fit is cut to size - 1 characters and size - 1 is returned; a size below 1 writes
// nothing and returns 0.
int formatToBuffer(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// printf-style into a caller buffer of 256 bytes, cut to 255 characters; returns the
// characters written.
int formatString256(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Appends `character` unless the text already ends with it. When the text already holds
// size - 1 characters its last character is replaced instead and the answer is false.
bool ensureTrailingChar(char character, char* text, int size);

// h = h * 131 + c over the text with A-Z folded, each byte taken as a signed value.
uint32_t hashNoCase(const char* text);

// The C runtime's decimal reading (leading space, a sign, digits; 0 when there are none),
// clamped to the int range.
int32_t readClampedInt(const char* text);

// The growable array of pointers it does not own. Appends grow the block to count + 1
// rounded up to a multiple of 4 elements.
struct PtrArray {
    void** data = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;

    PtrArray() = default;
    PtrArray(const PtrArray&) = delete;
    PtrArray& operator=(const PtrArray&) = delete;
    PtrArray(PtrArray&& other) noexcept;
    PtrArray& operator=(PtrArray&& other) noexcept;
    ~PtrArray();

    void* operator[](int i) const { return data[i]; }
    template <class T> T* at(int i) const { return static_cast<T*>(data[i]); }

    // Removes the first element equal to `pointer`, keeping the order; nothing when absent.
    void remove(const void* pointer);
    // Empties the array and frees its block.
    void release();
};

// Appends `pointer`; returns the address of the new slot.
void** pushPointer(PtrArray& array, void* pointer);
// Grows the block to hold at least `capacity` elements (rounded up to a multiple of 4),
// so that appends up to that count allocate nothing; a larger block stays.
void reservePointers(PtrArray& array, int capacity);

// Intrusive list node. `Link` lets one class sit on several kinds of list through
// different bases.
template <class T, int Link = 0>
struct IListNode {
    T* next = nullptr;
    T* previous = nullptr;
};

// A list head {first, last} over nodes that derive from IListNode<T, Link>.
template <class T, int Link = 0>
struct IList {
    using Node = IListNode<T, Link>;

    T* first = nullptr;
    T* last = nullptr;

    static Node& links(T* node) { return *static_cast<Node*>(node); }

    bool isEmpty() const { return first == nullptr; }

    // Links `node` directly before `position`, or appends it when `position` is null.
    void insertBefore(T* node, T* position)
    {
        Node& n = links(node);
        if (position) {
            Node& p = links(position);
            n.next = position;
            n.previous = p.previous;
            if (p.previous)
                links(p.previous).next = node;
            else
                first = node;
            p.previous = node;
            return;
        }
        n.next = nullptr;
        n.previous = last;
        if (last)
            links(last).next = node;
        else
            first = node;
        last = node;
    }

    void append(T* node) { insertBefore(node, nullptr); }

    // Joins the node's neighbours and clears its links. The node must be in the list.
    T* remove(T* node)
    {
        Node& n = links(node);
        if (n.previous)
            links(n.previous).next = n.next;
        else
            first = n.next;
        if (n.next)
            links(n.next).previous = n.previous;
        else
            last = n.previous;
        n.next = nullptr;
        n.previous = nullptr;
        return node;
    }

    // The same unlinking, for callers that do not need the node back.
    void unlinkObject(T* node) { remove(node); }

    // Deletes every node from first onwards and empties the list.
    void deleteAll()
    {
        T* node = first;
        while (node) {
            T* next = links(node).next;
            delete node;
            node = next;
        }
        first = nullptr;
        last = nullptr;
    }
};
