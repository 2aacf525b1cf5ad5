// XML nodes: names, attributes and the conversion of an element's text by value kind.
#include "Framework/XmlNode.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

// How a value kind reads its text: the number type, how many numbers make one element
// (or the single value), where each lands and, for counted kinds, the element's size.
enum class NumberType : uint8_t { Float, Int, Uint, Colour };

struct KindLayout {
    NumberType type;
    uint8_t numbers;       // numbers per element
    bool rowsOfThree;      // numbers fill three words of each four-word row
    uint8_t strideWords;   // counted kinds: words per array element; 0 for a single value
};

// Word index of the k-th number: packed, or three to a row of four.
constexpr uint8_t kPacked[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr uint8_t kRowsOfThree[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};

constexpr NumberType F = NumberType::Float;
constexpr NumberType I = NumberType::Int;
constexpr NumberType U = NumberType::Uint;
constexpr NumberType C = NumberType::Colour;

constexpr uint32_t kFirstNumericKind = 3;
constexpr uint32_t kSecondValueKind = 45;

// Kinds 3 to 46, in order.
constexpr KindLayout kLayouts[] = {
    {F, 1, false, 0}, {F, 1, false, 1},    // 3, 4
    {I, 1, false, 0}, {I, 1, false, 1},    // 5, 6
    {U, 1, false, 0}, {U, 1, false, 1},    // 7, 8
    {F, 2, false, 0}, {F, 2, false, 2},    // 9, 10
    {I, 2, false, 0}, {I, 2, false, 2},    // 11, 12
    {F, 3, false, 0}, {F, 3, false, 4},    // 13, 14
    {I, 3, false, 0}, {I, 3, false, 3},    // 15, 16
    {F, 4, false, 0}, {F, 4, false, 4},    // 17, 18
    {F, 6, true, 0},  {F, 6, true, 8},     // 19, 20
    {F, 3, false, 0}, {F, 3, false, 3},    // 21, 22
    {F, 4, false, 0}, {F, 4, false, 4},    // 23, 24
    {F, 3, false, 0}, {F, 3, false, 3},    // 25, 26
    {F, 6, true, 0},  {F, 6, true, 8},     // 27, 28
    {F, 4, false, 0}, {F, 4, false, 4},    // 29, 30
    {F, 4, false, 0}, {F, 4, false, 4},    // 31, 32
    {F, 9, true, 0},  {F, 9, true, 12},    // 33, 34
    {F, 12, true, 0}, {F, 12, true, 16},   // 35, 36
    {F, 4, true, 0},  {F, 4, true, 8},     // 37, 38
    {F, 4, false, 0}, {F, 4, false, 4},    // 39, 40
    {F, 7, false, 0}, {F, 7, false, 8},    // 41, 42
    {C, 1, false, 0}, {C, 1, false, 1},    // 43, 44
    {F, 4, false, 0}, {F, 4, false, 4},    // 45, 46
};
static_assert(sizeof(kLayouts) / sizeof(kLayouts[0]) == 46 - kFirstNumericKind + 1);

const KindLayout* layoutOf(uint32_t kind)
{
    if (XmlNode::isTextKind(kind)) return nullptr;
    return &kLayouts[kind - kFirstNumericKind];
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the numbers of one text. Each number is one white-space separated token read
// completely in the C library's forms; a missing or malformed token, or a value outside
// the 32 bits of its kind, fails the read.
class NumberReader {
public:
    explicit NumberReader(const char* text) : p_(text) {}

    // Characters left, an upper bound on the numbers that can still follow (each number
    // takes a character and all but the last a separator).
    size_t remaining() const { return std::strlen(p_); }

    bool readInt(int32_t& out)
    {
        bool negative;
        uint64_t magnitude;
        if (!readInteger(negative, magnitude)) return false;
        if (negative) {
            if (magnitude > 0x80000000u) return false;
            out = static_cast<int32_t>(-static_cast<int64_t>(magnitude));
        } else {
            if (magnitude > 0x7FFFFFFFu) return false;
            out = static_cast<int32_t>(magnitude);
        }
        return true;
    }

    // As the C library's unsigned reading on 32 bits: a minus sign negates modulo 2^32.
    bool readUint(uint32_t& out)
    {
        bool negative;
        uint64_t magnitude;
        if (!readInteger(negative, magnitude) || magnitude > 0xFFFFFFFFu) return false;
        out = static_cast<uint32_t>(negative ? 0x100000000u - magnitude : magnitude);
        return true;
    }

    bool readFloat(float& out)
    {
        const char* end = nullptr;
        if (!token(end)) return false;
        char* stop = nullptr;
        errno = 0;
        const locale_t locale = cLocale();
        const float value = locale ? strtof_l(p_, &stop, locale) : std::strtof(p_, &stop);
        if (stop != end) return false;
        // Overflow is refused; an underflow keeps the tiny or zero result.
        if (errno == ERANGE && std::isinf(value)) return false;
        out = value;
        p_ = end;
        return true;
    }

private:
    static locale_t cLocale()
    {
        static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return locale;
    }

    // Skips white space and finds the end of the next token; false at the end of the text.
    bool token(const char*& end)
    {
        while (isSpace(*p_)) ++p_;
        if (*p_ == '\0') return false;
        end = p_;
        while (*end != '\0' && !isSpace(*end)) ++end;
        return true;
    }

    // [+-] then "0x" hexadecimal, a leading "0" octal, or decimal; the whole token must be
    // digits of its base. Magnitudes above 32 bits are capped just past them.
    bool readInteger(bool& negative, uint64_t& magnitude)
    {
        const char* end = nullptr;
        if (!token(end)) return false;
        const char* q = p_;
        negative = false;
        if (*q == '+' || *q == '-') negative = *q++ == '-';
        unsigned base = 10;
        if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) {
            base = 16;
            q += 2;
        } else if (q[0] == '0') {
            base = 8;
        }
        if (q == end) return false;
        magnitude = 0;
        for (; q != end; ++q) {
            const unsigned digit = digitValue(*q);
            if (digit >= base) return false;
            magnitude = magnitude * base + digit;
            if (magnitude > 0x100000000u) magnitude = 0x100000001u;
        }
        p_ = end;
        return true;
    }

    static unsigned digitValue(char c)
    {
        if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
        return 99;
    }

    const char* p_;
};

// Reads one number of the layout's type as its 32-bit word.
bool readWord(NumberReader& reader, NumberType type, uint32_t& word)
{
    switch (type) {
    case NumberType::Float: {
        float f;
        if (!reader.readFloat(f)) return false;
        std::memcpy(&word, &f, sizeof word);
        return true;
    }
    case NumberType::Int: {
        int32_t i;
        if (!reader.readInt(i)) return false;
        word = static_cast<uint32_t>(i);
        return true;
    }
    case NumberType::Uint:
        return reader.readUint(word);
    case NumberType::Colour:
        // Written 0xRRGGBBAA, kept 0xAARRGGBB.
        if (!reader.readUint(word)) return false;
        word = (word >> 8) | (word << 24);
        return true;
    }
    return false;
}

} // namespace

XmlNode::~XmlNode()
{
    for (int i = 0; i < attributes_.count; ++i) delete attributes_.at<XmlAttribute>(i);
}

void splitXmlName(const char* qualified, char separator, String& name, String& prefix)
{
    const char first = qualified[0];
    if (first != '\0' && (first == separator || first == ':')) {
        if (const char* second = std::strchr(qualified + 1, first)) {
            prefix.assignBuffer(qualified + 1, static_cast<int>(second - qualified - 1), 0);
            name.assignText(second + 1);
            return;
        }
    }
    name.assignText(qualified);
    prefix.clear();
}

void XmlNode::setName(const char* qualifiedName, char separator)
{
    splitXmlName(qualifiedName, separator, name_, prefix_);
}

void XmlNode::setAttributes(const char** pairs, char separator)
{
    attributeCount_ = 0;
    for (; pairs[0] && pairs[1]; pairs += 2) {
        if (attributeCount_ == attributes_.count) pushPointer(attributes_, new XmlAttribute);
        XmlAttribute& attribute = *attributes_.at<XmlAttribute>(attributeCount_++);
        splitXmlName(pairs[0], separator, attribute.name, attribute.prefix);
        attribute.value.assignText(pairs[1]);
    }
}

// Expat hands long texts over in many pieces; doubling the block keeps gathering them
// linear where the string's own 32-byte steps would copy the text once per piece.
void XmlNode::appendText(const char* bytes, int length)
{
    const int needed = text_.length() + length + 1;
    if (text_.capacity() > 0 && needed >= text_.capacity()) text_.reserve(std::max(needed, text_.capacity() * 2));
    text_.appendBuffer(bytes, length);
}

const XmlAttribute* XmlNode::findAttribute(const char* name) const
{
    for (int i = 0; i < attributeCount_; ++i) {
        const XmlAttribute* attribute = attributes_.at<XmlAttribute>(i);
        if (std::strcmp(attribute->name.c_str(), name) == 0) return attribute;
    }
    return nullptr;
}

const char* XmlNode::getAttribute(const char* name) const
{
    const XmlAttribute* attribute = findAttribute(name);
    return attribute ? attribute->value.c_str() : nullptr;
}

size_t XmlNode::elementSize(uint32_t kind)
{
    const KindLayout* layout = layoutOf(kind);
    return layout ? layout->strideWords * size_t{4} : 0;
}

void XmlNode::clearValues()
{
    value_ = XmlValueBlock{};
    std::memset(second_, 0, sizeof second_);
    array_.reset();
    count_ = 0;
}

void XmlNode::recycle()
{
    name_.clear();
    text_.clear();
    prefix_.clear();
    attributeCount_ = 0;
    converted_ = false;
    kind_ = 0;
    parent_ = nullptr;
    userObject_ = nullptr;
    clearValues();
}

bool XmlNode::convert(uint32_t kind)
{
    kind_ = kind;
    converted_ = true;
    clearValues();
    if (isTextKind(kind)) return true;
    const bool ok = !text_.empty() && convertNumbers(kind);
    if (!ok) clearValues();
    text_.clear();
    return ok;
}

bool XmlNode::convertNumbers(uint32_t kind)
{
    const KindLayout& layout = *layoutOf(kind);
    const uint8_t* slots = layout.rowsOfThree ? kRowsOfThree : kPacked;
    NumberReader reader(text_.c_str());
    uint32_t word;

    if (layout.strideWords == 0) {
        char* target = kind == kSecondValueKind ? reinterpret_cast<char*>(second_)
                                                : reinterpret_cast<char*>(&value_);
        for (unsigned k = 0; k < layout.numbers; ++k) {
            if (!readWord(reader, layout.type, word)) return false;
            std::memcpy(target + slots[k] * 4u, &word, sizeof word);
        }
        return true;
    }

    int32_t n;
    if (!reader.readInt(n)) return false;
    if (n < 1) return true;  // a count below 1 gives no elements
    // Every element must follow, so a count the rest of the text cannot hold fails
    // before anything is allocated.
    const uint64_t numbers = uint64_t(n) * layout.numbers;
    if (n > kMaxCount || numbers > reader.remaining() / 2 + 1) return false;

    const size_t stride = layout.strideWords * size_t{4};
    array_.reset(new std::byte[size_t(n) * stride]());
    for (int32_t e = 0; e < n; ++e) {
        std::byte* element = array_.get() + size_t(e) * stride;
        for (unsigned k = 0; k < layout.numbers; ++k) {
            if (!readWord(reader, layout.type, word)) return false;
            std::memcpy(element + slots[k] * 4u, &word, sizeof word);
        }
    }
    count_ = n;
    return true;
}
