/*
 * Turns script text into numbered lines of words, and turns single words into numbers or operator
 * codes and back. Splitting is one pass over the characters that stops at the first error; the
 * words it yields no longer show whether they were quoted. The number parsers, the label test and
 * the operator lookups then judge one word or code at a time and keep nothing between calls.
 * Splitting and quoting share one test for the characters that may stand bare, so a word written
 * bare reads back as the same single word.
 */
#include "tools/pvm/PVMTextSyntax.h"

#include "parser/POperator.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace tools::pvmtext {

namespace {

struct OperatorName {
    const char* name;
    int code;
};

// Both lookups scan this one table from the top, so a name added here is known to reader and
// writer alike. If two rows shared a code, operatorName would give the first.
constexpr OperatorName kOperators[] = {
    {"equal", POperator::kEqual}, {"notEqual", POperator::kNotEqual}, {"less", POperator::kLess},
    {"greater", POperator::kGreater}, {"greaterEqual", POperator::kGreaterEqual},
    {"lessEqual", POperator::kLessEqual}, {"multiply", POperator::kMultiply}, {"add", POperator::kAdd},
    {"subtract", POperator::kSubtract}, {"divide", POperator::kDivide}, {"modulo", POperator::kModulo},
    {"bitAnd", POperator::kBitAnd}, {"bitOr", POperator::kBitOr}, {"bitXor", POperator::kBitXor},
    {"shiftLeft", POperator::kShiftLeft}, {"shiftRight", POperator::kShiftRight},
    {"complement", POperator::kComplement}, {"unaryPlus", POperator::kUnaryPlus}, {"negate", POperator::kNegate},
    {"assign", POperator::kAssign}, {"addAssign", POperator::kAddAssign},
    {"subtractAssign", POperator::kSubtractAssign}, {"multiplyAssign", POperator::kMultiplyAssign},
    {"divideAssign", POperator::kDivideAssign}, {"moduloAssign", POperator::kModuloAssign},
    {"orAssign", POperator::kOrAssign}, {"xorAssign", POperator::kXorAssign}, {"andAssign", POperator::kAndAssign},
    {"logicalOrAssign", POperator::kLogicalOrAssign}, {"logicalAndAssign", POperator::kLogicalAndAssign},
    {"shiftLeftAssign", POperator::kShiftLeftAssign}, {"shiftRightAssign", POperator::kShiftRightAssign},
    {"preIncrement", POperator::kPreIncrement}, {"preDecrement", POperator::kPreDecrement},
    {"postIncrement", POperator::kPostIncrement}, {"postDecrement", POperator::kPostDecrement},
};

// Returns -1 for a character that is no hexadecimal digit, so callers test for >= 0 before using
// the value.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The cast matters because isspace is undefined for negative char values. Bytes from 0x80 up fail
// one of the two range tests whether char is signed or not.
bool isBare(char c)
{
    return !std::isspace(static_cast<unsigned char>(c)) && c != '"' && c != ';' && c > 0x20 && c < 0x7F;
}

} // namespace

// Appends to lines without clearing it, and on failure leaves there the lines finished before the
// error.
bool splitLines(const std::string& text, std::vector<Line>& lines, SourceError& error)
{
    Line line{1, {}};
    size_t i = 0;
    const auto endLine = [&] {
        if (!line.words.empty())
            lines.push_back(line);
        line.words.clear();
        // Blank and comment lines are counted too, so error lines match the source text.
        ++line.number;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            endLine();
            ++i;
        } else if (c == ';') {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '"') {
            std::string word;
            for (++i;; ++i) {
                if (i >= text.size() || text[i] == '\n') {
                    error = {line.number, "a quoted word without its closing quote"};
                    return false;
                }
                if (text[i] == '"')
                    break;
                if (text[i] != '\\') {
                    word += text[i];
                    continue;
                }
                // Steps onto the character after the backslash. At the end of the text it yields
                // '\0', which falls through to the unknown escape error.
                const char e = i + 1 < text.size() ? text[++i] : '\0';
                if (e == 'n') {
                    word += '\n';
                } else if (e == 't') {
                    word += '\t';
                } else if (e == '"' || e == '\\') {
                    word += e;
                } else if (e == 'x' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
                           hexDigit(text[i + 2]) >= 0) {
                    // For \x41 this gives 4 * 16 + 1 = 65, 'A'. The loop's own ++i then passes the
                    // second digit.
                    word += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
                    i += 2;
                } else {
                    error = {line.number, "an unknown escape in a quoted word"};
                    return false;
                }
            }
            ++i;
            line.words.push_back(std::move(word));
        } else {
            const size_t start = i;
            while (i < text.size() && isBare(text[i]))
                ++i;
            // Nothing was consumed, so the character is neither blank nor allowed bare; without
            // this exit the outer loop would stay on it forever.
            if (i == start) {
                error = {line.number, "a control character in the text"};
                return false;
            }
            line.words.push_back(text.substr(start, i - start));
        }
    }
    // The last line may lack a newline, so it is stored here.
    endLine();
    return true;
}

// Needs a digit first, because strtoull itself would skip blanks and accept a sign, turning "-1"
// into a huge value.
std::optional<uint64_t> parseUnsigned(const std::string& word)
{
    if (word.empty() || !std::isdigit(static_cast<unsigned char>(word[0])))
        return std::nullopt;
    // The base is always explicit, so "010" is ten and not octal eight, while "0x1F" is 31.
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    // strtoull sets errno on overflow but never clears it, so an older ERANGE would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(word.c_str(), &end, hex ? 16 : 10);
    if (*end || errno == ERANGE)
        return std::nullopt;
    return value;
}

std::optional<int64_t> parseSigned(const std::string& word)
{
    if (!word.empty() && word[0] == '-') {
        const std::optional<uint64_t> magnitude = parseUnsigned(word.substr(1));
        // The negative side reaches one further than the positive: 2^63 is allowed here, but only
        // up to 2^63 - 1 below.
        if (!magnitude || *magnitude > (1ull << 63))
            return std::nullopt;
        // Negates in unsigned arithmetic, which wraps instead of overflowing: for 2^63 the result
        // is again 2^63, the bit pattern of INT64_MIN.
        return static_cast<int64_t>(0 - *magnitude);
    }
    const std::optional<uint64_t> value = parseUnsigned(word);
    if (!value || *value > uint64_t(INT64_MAX))
        return std::nullopt;
    return static_cast<int64_t>(*value);
}

// The first character can't be a digit or '-', so no label name also parses as a number.
bool isLabelName(const std::string& word)
{
    if (word.empty() || !(std::isalpha(static_cast<unsigned char>(word[0])) || word[0] == '_'))
        return false;
    for (const char c : word) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.')
            return false;
    }
    return true;
}

std::string quote(const std::string& word)
{
    // An empty word has to be written as "" or splitLines would see no word at all.
    bool bare = !word.empty() && word.back() != ':';
    for (const char c : word)
        bare = bare && isBare(c);
    if (bare)
        return word;
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : word) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u >= 0x7F) {
            // Two digits are always written, since the reader demands exactly two: byte 0x07
            // becomes \x07.
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::optional<int> operatorCode(const std::string& name)
{
    for (const OperatorName& op : kOperators) {
        if (name == op.name)
            return op.code;
    }
    return std::nullopt;
}

// Returns null for a code without a name, which the caller has to test before using the result as
// a string.
const char* operatorName(int code)
{
    for (const OperatorName& op : kOperators) {
        if (op.code == code)
            return op.name;
    }
    return nullptr;
}

} // namespace tools::pvmtext
