// The effect text parser: a hand-written lexer and a flat, non-recursive
// parser over the declarations. Every name is resolved when it is used, so a
// declaration must come before its first use.
#include "platform/gpu/EffectText.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace platform::gpu {

namespace {

// Punct covers the single characters listed in Lexer::next, and Parser tells them apart by the
// token's text. End carries an empty text and can be returned repeatedly, since the lexer does not
// move past the end.
enum class Tok { End, Name, Number, Punct };

// The text is a view into the source being parsed, not a copy. Anything that must outlive the
// source has to be copied into a std::string, as name() and codeBlock() do.
struct Token {
    Tok kind = Tok::End;
    std::string_view text;
    uint32_t line = 1;
};

// The cast to unsigned char matters: the <cctype> functions are undefined for negative values,
// which a plain char can hold for bytes above 0x7F.
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Compares byte by byte after lowering both sides. It serves the sampler state words and the d3d
// prefix test, while keywords and declared names are compared exactly.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Turns the text into tokens on demand, keeping just a position and a line count. It has two
// modes: next() for the declaration syntax, and codeBlock() for raw GLSL, which reads from the
// current position. The caller must therefore switch modes before it asks for the token after the
// opening brace.
class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    // False with the reason in `error` when the text holds a character
    // that starts no token or a comment that does not end.
    bool next(Token& token, std::string& error)
    {
        if (!skipSpace(error))
            return false;
        // Taken after the blanks and comments are skipped, so the token gets the line it starts on
        // rather than the line where the previous one ended.
        token.line = line_;
        if (pos_ >= text_.size()) {
            token.kind = Tok::End;
            token.text = {};
            return true;
        }
        const size_t start = pos_;
        const char c = text_[pos_];
        if (isNameStart(c)) {
            while (pos_ < text_.size() && isNameChar(text_[pos_]))
                ++pos_;
            token.kind = Tok::Name;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && pos_ + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
            number();
            token.kind = Tok::Number;
        } else if (std::strchr("{}()[];:=,-", c) && c != '\0') {
            ++pos_;
            token.kind = Tok::Punct;
        } else {
            // An unprintable byte is shown as hex, for example 0x01, so that the message stays
            // readable.
            char shown[32];
            if (std::isprint(static_cast<unsigned char>(c)))
                std::snprintf(shown, sizeof shown, "'%c'", c);
            else
                std::snprintf(shown, sizeof shown, "0x%02X", static_cast<unsigned char>(c));
            error = std::string("unexpected character ") + shown;
            return false;
        }
        token.text = text_.substr(start, pos_ - start);
        return true;
    }

    // The raw text of a GLSL block whose opening brace was just read, up to
    // its matching closing brace (consumed). Braces inside comments do not
    // count.
    bool codeBlock(std::string_view& body, uint32_t& firstLine, std::string& error)
    {
        // The body starts right after the brace, so its first line is the rest of the brace's own
        // line. Line k of the body is therefore line firstLine + k - 1 of the whole text.
        firstLine = line_;
        const size_t start = pos_;
        // Starts at 1 for the brace the caller has already consumed. For a body such as "void
        // main() { }" the depth goes 1, 2, 1, and the next '}' brings it to 0 and ends the block.
        uint32_t depth = 1;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                // Stops on the newline without consuming it, so that the branch above counts the
                // line. Consuming it here would shift later line numbers.
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
                if (!skipBlockComment(error))
                    return false;
            } else if (c == '{') {
                ++depth;
                ++pos_;
            } else if (c == '}') {
                if (--depth == 0) {
                    // The view is cut before the position moves on, so the closing brace is
                    // consumed but is not part of the body.
                    body = text_.substr(start, pos_ - start);
                    ++pos_;
                    return true;
                }
                ++pos_;
            } else if (c == '\0') {
                error = "zero byte inside a code block";
                return false;
            } else {
                ++pos_;
            }
        }
        error = "code block without its closing '}'";
        return false;
    }

    uint32_t line() const { return line_; }

private:
    // Digits, a fraction, an exponent with its sign, and any letters that
    // follow (a suffix, or a mistake the number reader then refuses).
    void number()
    {
        // The first character was already checked by next(), so at least one character is consumed
        // and text_[pos_ - 1] is not read before the token's start.
        const size_t start = pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            // A sign belongs to the number just after an 'e' or 'E', and not in a hex literal,
            // where 'e' is a digit. So "1e-3" is one token, while "0x1E-3" gives "0x1E", "-" and
            // "3".
            const bool exponentSign = (c == '-' || c == '+') && (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E') &&
                                      !(pos_ - start > 1 && (text_[start + 1] == 'x' || text_[start + 1] == 'X'));
            if (!isNameChar(c) && c != '.' && !exponentSign)
                break;
            ++pos_;
        }
    }

    bool skipSpace(std::string& error)
    {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
                if (!skipBlockComment(error))
                    return false;
            } else {
                break;
            }
        }
        return true;
    }

    bool skipBlockComment(std::string& error)
    {
        pos_ += 2;
        while (pos_ < text_.size()) {
            if (text_[pos_] == '*' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                pos_ += 2;
                return true;
            }
            if (text_[pos_] == '\n')
                ++line_;
            ++pos_;
        }
        error = "comment without its closing '*/'";
        return false;
    }

    std::string_view text_;
    size_t pos_ = 0;
    uint32_t line_ = 1;
};

// A number token read as an integer or a float.
struct Number {
    // Tells how the literal was written, not whether its value is whole: "2" is integral, "2.0" is
    // not. For a literal that is not integral only real is meaningful.
    bool integral = false;
    int64_t integer = 0;
    double real = 0.0;
};

// Reads a whole number token. The minus sign is a separate token, so the caller passes it as a
// flag. Returns false for malformed or oversized text, and the caller words the error, since what
// it expected differs from place to place.
bool readNumber(std::string_view text, bool negative, Number& out)
{
    std::string s(text);
    // Hex is tested first because its digits may include 'e' and 'f', which would otherwise send
    // the text to the float branch. At most 8 digits follow the prefix, so the value fits in 32
    // bits.
    if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        if (s.size() == 2 || s.size() > 10)
            return false;
        for (size_t i = 2; i < s.size(); ++i)
            if (!std::isxdigit(static_cast<unsigned char>(s[i])))
                return false;
        out.integral = true;
        out.integer = static_cast<int64_t>(std::strtoull(s.c_str() + 2, nullptr, 16));
    } else if (s.find_first_of(".eEfF") == std::string::npos) {
        // Ten digits are enough for 4294967295 and cannot overflow the 64-bit result. A value such
        // as 9999999999 still passes here, so callers that need 32 bits check the range
        // themselves. The base is fixed at 10, so "010" is ten, not octal eight.
        if (s.size() > 10)
            return false;
        for (char c : s)
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return false;
        out.integral = true;
        out.integer = static_cast<int64_t>(std::strtoull(s.c_str(), nullptr, 10));
    } else {
        // Drops one suffix letter, since strtod does not take it: "1.5f" becomes "1.5". A second
        // letter, as in "1.5ff", stays and makes the end check below fail.
        if (!s.empty() && (s.back() == 'f' || s.back() == 'F'))
            s.pop_back();
        if (s.empty())
            return false;
        char* end = nullptr;
        errno = 0;
        out.real = std::strtod(s.c_str(), &end);
        // The end pointer must reach the last character, which refuses trailing letters such as
        // "1.5x". The 3.4e38 limit lies just under the largest float, so the later narrowing from
        // double to float cannot overflow.
        if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(out.real) ||
            std::fabs(out.real) > 3.4e38)
            return false;
        out.integral = false;
    }
    // Fills real for integers too, so a float parameter can be given "1" and callers can read real
    // without looking at the form. This must come before the sign is applied, so that both fields
    // are negated once.
    out.real = out.integral ? static_cast<double>(out.integer) : out.real;
    if (negative) {
        out.integer = -out.integer;
        out.real = -out.real;
    }
    return true;
}

// Initial values of every numeric type are stored as 32-bit words, so a float is kept by its bit
// pattern: 1.0f becomes 0x3F800000. memcpy does this without breaking the aliasing rules.
uint32_t floatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// A scalar is 1 by 1, a vector is one row with several columns, and a matrix name gives rows
// first: "float3" is 1 by 3 and "float4x3" is 4 by 3.
struct TypeName {
    FxType type;
    uint8_t rows, columns;
};

// The type a keyword names, or false.
bool typeFromName(std::string_view name, TypeName& out)
{
    struct Base {
        const char* word;
        FxType type;
    };
    static const Base objects[] = {
        {"texture", FxType::Texture},         {"texture1D", FxType::Texture1D}, {"texture2D", FxType::Texture2D},
        {"texture3D", FxType::Texture3D},     {"textureCUBE", FxType::TextureCube},
        {"sampler", FxType::Sampler},         {"sampler1D", FxType::Sampler1D}, {"sampler2D", FxType::Sampler2D},
        {"sampler3D", FxType::Sampler3D},     {"samplerCUBE", FxType::SamplerCube},
    };
    for (const Base& b : objects)
        if (name == b.word) {
            out = {b.type, 1, 1};
            return true;
        }
    static const Base numbers[] = {{"bool", FxType::Bool}, {"int", FxType::Int}, {"float", FxType::Float}};
    for (const Base& b : numbers) {
        const std::string_view word = b.word;
        // Matches the base word as a prefix and then judges the rest. A name like "integer" passes
        // this test with the rest "eger", fits no form below and ends as not a type.
        if (name.substr(0, word.size()) != word)
            continue;
        const std::string_view rest = name.substr(word.size());
        if (rest.empty()) {
            out = {b.type, 1, 1};
            return true;
        }
        // Sizes run from 2 to 4, so "float1" is not a type word. The same holds for the matrix
        // form below, which is open to float alone.
        if (rest.size() == 1 && rest[0] >= '2' && rest[0] <= '4') {
            out = {b.type, 1, static_cast<uint8_t>(rest[0] - '0')};
            return true;
        }
        if (b.type == FxType::Float && rest.size() == 3 && rest[1] == 'x' && rest[0] >= '2' && rest[0] <= '4' &&
            rest[2] >= '2' && rest[2] <= '4') {
            out = {b.type, static_cast<uint8_t>(rest[0] - '0'), static_cast<uint8_t>(rest[2] - '0')};
            return true;
        }
    }
    return false;
}

// The words that name() refuses for declared things. "vertex" and "fragment" are not among them,
// as they have meaning only inside a pass, so they remain usable as names.
bool isKeyword(std::string_view name)
{
    TypeName t;
    return typeFromName(name, t) || name == "shared" || name == "glsl" || name == "technique" ||
           name == "techniques" || name == "pass" || name == "true" || name == "false";
}

// Pairs a state word, matched without regard to case, with the number stored in FxSamplerState.
// The numbers start at 1 because sampler() uses 0 to mean that no word matched.
struct SamplerStateName {
    const char* word;
    uint32_t state;
};
const SamplerStateName samplerStates[] = {
    {"AddressU", 1},  {"AddressV", 2},      {"AddressW", 3},      {"BorderColor", 4},  {"MagFilter", 5},
    {"MinFilter", 6}, {"MipFilter", 7},     {"MipMapLodBias", 8}, {"MaxMipLevel", 9},  {"MaxAnisotropy", 10},
};
constexpr uint32_t LodBiasState = 8;

// These ranges rely on the numbering in samplerStates: the three filters are 5 to 7 and the three
// address modes 1 to 3. Renumbering the table means changing these tests and LodBiasState with it.
bool isFilterState(uint32_t s) { return s >= 5 && s <= 7; }
bool isAddressState(uint32_t s) { return s >= 1 && s <= 3; }

// Works with one token of lookahead in token_. A parsing method is entered with token_ on the
// first token of its construct, and on success leaves it on the token after the construct. False
// means that an error has been recorded, and callers pass it straight up. The effect and the error
// string are held by reference and must outlive the parser.
class Parser {
public:
    Parser(std::string_view text, FxEffect& effect, std::string& error)
        : lexer_(text), effect_(effect), error_(error)
    {
    }

    bool run()
    {
        // Loads the first token, which declaration() expects to find in token_. An empty text
        // gives End at once and then fails for want of a technique.
        if (!advance())
            return false;
        while (token_.kind != Tok::End) {
            if (!declaration())
                return false;
        }
        if (effect_.techniques.empty())
            return fail(lexer_.line(), "the effect has no technique");
        return true;
    }

private:
    bool fail(uint32_t line, const std::string& reason)
    {
        // The first reason is kept, because it is the one closest to the cause. This relies on the
        // error string being empty at the start, which parseEffectText ensures.
        if (error_.empty())
            error_ = "line " + std::to_string(line) + ": " + reason;
        return false;
    }
    bool fail(const std::string& reason) { return fail(token_.line, reason); }

    bool advance()
    {
        std::string reason;
        // Uses the lexer's line, since token_ may still describe an earlier token when reading
        // fails. For a comment that is never closed this is the line where the text ends.
        if (!lexer_.next(token_, reason))
            return fail(lexer_.line(), reason);
        return true;
    }

    // A Punct token is exactly one character long, so looking at the first one is enough. The kind
    // is tested first, because an End token has no character to look at.
    bool isPunct(char c) const { return token_.kind == Tok::Punct && token_.text[0] == c; }
    bool isName(std::string_view word) const { return token_.kind == Tok::Name && token_.text == word; }

    std::string shown() const
    {
        if (token_.kind == Tok::End)
            return "the end of the text";
        return "'" + std::string(token_.text) + "'";
    }

    bool expect(char c)
    {
        if (!isPunct(c))
            return fail(std::string("'") + c + "' expected, found " + shown());
        return advance();
    }

    // A name that is not one of the format's words.
    bool name(std::string& out, const char* what)
    {
        if (token_.kind != Tok::Name || isKeyword(token_.text))
            return fail(std::string(what) + " expected, found " + shown());
        out = std::string(token_.text);
        return advance();
    }

    // A name the GLSL stages will see: no GL or stand-in reserved prefix.
    bool glslName(std::string& out, const char* what)
    {
        // Saved because name() moves on to the next token, which may be on a later line than the
        // name being refused.
        const uint32_t line = token_.line;
        if (!name(out, what))
            return false;
        if (out.compare(0, 3, "gl_") == 0 || equalsNoCase(out.substr(0, 3), "d3d") || out == "FEATURES")
            return fail(line, "'" + out + "' is a reserved name");
        if (out.find("__") != std::string::npos)
            return fail(line, "'" + out + "' holds '__', which GLSL reserves");
        return true;
    }

    bool declaration()
    {
        if (token_.kind != Tok::Name)
            return fail("a declaration expected, found " + shown());
        if (isName("glsl"))
            return codeBlock();
        if (isName("technique"))
            return technique();
        if (isName("techniques"))
            return techniqueFamily();
        // Whatever is not one of the three block words must begin with "shared" or a type, so an
        // unknown word is reported by parameter() as an unknown type.
        return parameter();
    }

    bool parameter()
    {
        FxParameter p;
        p.line = token_.line;
        if (isName("shared")) {
            p.shared = true;
            if (!advance())
                return false;
        }
        TypeName type;
        if (token_.kind != Tok::Name || !typeFromName(token_.text, type))
            return fail("unknown type " + shown());
        p.type = type.type;
        p.rows = type.rows;
        p.columns = type.columns;
        if (!advance() || !glslName(p.name, "a parameter name"))
            return false;
        // Checked before the body is read, so a sampler cannot refer to itself and the index
        // addParameter hands out stays unique for its name.
        if (parameterIndex(p.name) >= 0)
            return fail(p.line, "parameter '" + p.name + "' declared twice");
        if (effect_.parameters.size() >= MaxFxParameters)
            return fail(p.line, "too many parameters");
        // Samplers have a braced body of their own, so they leave here and never reach the array,
        // semantic and initial value syntax below.
        if (isSampler(p.type))
            return sampler(std::move(p));
        if (isPunct('[')) {
            const uint32_t line = token_.line;
            if (!isNumeric(p.type))
                return fail("arrays of textures are not supported");
            if (!advance())
                return false;
            Number n;
            if (token_.kind != Tok::Number || !readNumber(token_.text, false, n) || !n.integral || n.integer < 1)
                return fail("an array size of at least 1 expected, found " + shown());
            // The limit applies to the total of scalars, not to the element count: float4x4 with
            // [3] counts as 3 * 4 * 4 = 48. The product is taken in 64 bits so that it cannot
            // wrap.
            if (n.integer > MaxFxComponents || uint64_t(n.integer) * p.rows * p.columns > MaxFxComponents)
                return fail(line, "array '" + p.name + "' is too large");
            p.elements = static_cast<uint32_t>(n.integer);
            if (!advance() || !expect(']'))
                return false;
        }
        if (isPunct(':')) {
            if (!advance() || !name(p.semantic, "a semantic"))
                return false;
        }
        if (isPunct('=')) {
            if (!isNumeric(p.type))
                return fail("a texture takes no initial value");
            if (!advance() || !initializer(p))
                return false;
        }
        if (!expect(';'))
            return false;
        addParameter(std::move(p));
        return true;
    }

    void addParameter(FxParameter p)
    {
        // The index is the size before the push, which is the slot the parameter is about to take.
        // The map entry must also be made before p is moved from, as its name is needed for the
        // key.
        parameters_.emplace(p.name, static_cast<int32_t>(effect_.parameters.size()));
        samplers_ += isSampler(p.type) ? 1 : 0;
        effect_.parameters.push_back(std::move(p));
    }

    int32_t parameterIndex(std::string_view name) const
    {
        const auto found = parameters_.find(std::string(name));
        return found == parameters_.end() ? -1 : found->second;
    }

    // Reads either one bare value or a braced list. A bare value suits a parameter of one
    // component; with more, the count check at the end refuses it. The list is flat, so a float2x2
    // takes four values in a single pair of braces.
    bool initializer(FxParameter& p)
    {
        const uint32_t line = token_.line;
        const bool braced = isPunct('{');
        if (braced && !advance())
            return false;
        std::vector<uint32_t> words;
        for (;;) {
            // Tested before each value, so a list that is too long stops at the first extra entry
            // and words never grows beyond components(). A comma promises another value, so a
            // trailing comma is refused.
            if (words.size() >= p.components())
                return fail(line, std::to_string(p.components()) + " initial values expected, more given");
            uint32_t word = 0;
            if (!value(p.type, word))
                return false;
            words.push_back(word);
            if (!braced || !isPunct(','))
                break;
            if (!advance())
                return false;
        }
        if (braced && !expect('}'))
            return false;
        if (words.size() != p.components())
            return fail(line, std::to_string(p.components()) + " initial values expected, " +
                                  std::to_string(words.size()) + " given");
        p.initial = std::move(words);
        return true;
    }

    // Reads one scalar and encodes it for the parameter's type. The same literal gives different
    // words: "1" is stored as 1 for an int and as 0x3F800000 for a float.
    bool value(FxType type, uint32_t& word)
    {
        if (token_.kind == Tok::Name && (token_.text == "true" || token_.text == "false")) {
            if (type == FxType::Float)
                word = floatBits(token_.text == "true" ? 1.0f : 0.0f);
            else
                word = token_.text == "true" ? 1 : 0;
            return advance();
        }
        bool negative = false;
        if (isPunct('-')) {
            negative = true;
            if (!advance())
                return false;
        }
        Number n;
        if (token_.kind != Tok::Number || !readNumber(token_.text, negative, n))
            return fail("a number expected, found " + shown());
        switch (type) {
        case FxType::Bool:
            if (!n.integral)
                return fail("a bool takes true, false or an integer, not " + shown());
            // Any nonzero integer becomes 1, so a stored bool is always 0 or 1.
            word = n.integer != 0 ? 1 : 0;
            break;
        case FxType::Int:
            if (!n.integral)
                return fail("an integer expected, found " + shown());
            // The range joins signed and unsigned 32-bit values, since both end up as a bare word.
            // So -1 and 0xFFFFFFFF are both accepted and both stored as 0xFFFFFFFF.
            if (n.integer < INT32_MIN || n.integer > UINT32_MAX)
                return fail("integer " + shown() + " out of range");
            word = static_cast<uint32_t>(n.integer);
            break;
        default:
            word = floatBits(static_cast<float>(n.real));
            break;
        }
        return advance();
    }

    bool sampler(FxParameter p)
    {
        if (samplers_ >= MaxFxSamplers)
            return fail(p.line, "more than " + std::to_string(MaxFxSamplers) + " samplers");
        if (p.shared)
            return fail(p.line, "a sampler cannot be shared");
        if (!expect('{'))
            return false;
        while (!isPunct('}')) {
            if (token_.kind != Tok::Name)
                return fail("a sampler state expected, found " + shown());
            const uint32_t line = token_.line;
            // Still valid after advance(), because it views the source text and not the token
            // object.
            const std::string_view stateName = token_.text;
            if (equalsNoCase(stateName, "Texture")) {
                if (p.texture >= 0)
                    return fail("the texture of '" + p.name + "' is given twice");
                if (!advance() || !expect('=') || !samplerTexture(p))
                    return false;
            } else {
                FxSamplerState s;
                for (const SamplerStateName& known : samplerStates)
                    if (equalsNoCase(stateName, known.word))
                        s.state = known.state;
                // Zero is left when no table entry matched. The message needs the offending word,
                // so this comes before advance().
                if (s.state == 0)
                    return fail("unknown sampler state " + shown());
                for (const FxSamplerState& other : p.states)
                    if (other.state == s.state)
                        return fail(line, "sampler state " + std::string(stateName) + " given twice");
                if (!advance() || !expect('=') || !samplerValue(s))
                    return false;
                p.states.push_back(s);
            }
            if (!expect(';'))
                return false;
        }
        if (!advance())
            return false;
        // The semicolon after the closing brace is optional for a sampler, unlike the one that
        // ends other parameters.
        if (isPunct(';') && !advance())
            return false;
        // Compared with zero because index 0 is a valid texture. It is checked at the end because
        // the states and the texture may come in any order.
        if (p.texture < 0)
            return fail(p.line, "sampler '" + p.name + "' names no texture");
        addParameter(std::move(p));
        return true;
    }

    bool samplerTexture(FxParameter& p)
    {
        const int32_t index = token_.kind == Tok::Name ? parameterIndex(token_.text) : -1;
        if (index < 0 || !isTexture(effect_.parameters[index].type))
            return fail("a texture parameter expected, found " + shown());
        const FxType texture = effect_.parameters[index].type;
        // The untyped words act as wildcards on either side: "texture" fits any sampler and
        // "sampler" takes any texture. Otherwise the dimensions must agree, so a sampler2D refuses
        // a textureCUBE.
        const bool fits = texture == FxType::Texture || p.type == FxType::Sampler ||
                          (p.type == FxType::Sampler1D && texture == FxType::Texture1D) ||
                          (p.type == FxType::Sampler2D && texture == FxType::Texture2D) ||
                          (p.type == FxType::Sampler3D && texture == FxType::Texture3D) ||
                          (p.type == FxType::SamplerCube && texture == FxType::TextureCube);
        if (!fits)
            return fail("texture " + shown() + " does not fit the type of sampler '" + p.name + "'");
        p.texture = index;
        return advance();
    }

    // A value is a named constant, the name of a scalar parameter or a number. A number or
    // constant goes into value, while a parameter's index goes into parameter, leaving its value
    // to be looked up through that index.
    bool samplerValue(FxSamplerState& s)
    {
        if (token_.kind == Tok::Name) {
            struct Constant {
                const char* word;
                uint32_t value;
                bool filter;
            };
            static const Constant constants[] = {
                {"NONE", 0, true},  {"POINT", 1, true},  {"LINEAR", 2, true},  {"ANISOTROPIC", 3, true},
                {"WRAP", 1, false}, {"MIRROR", 2, false}, {"CLAMP", 3, false}, {"BORDER", 4, false},
                {"MIRRORONCE", 5, false},
            };
            for (const Constant& c : constants) {
                if (!equalsNoCase(token_.text, c.word))
                    continue;
                // A constant is tied to its kind of state because the numbers overlap: POINT and
                // WRAP are both 1, so "MinFilter = WRAP" would otherwise be taken as POINT.
                if (!(c.filter ? isFilterState(s.state) : isAddressState(s.state)))
                    return fail(shown() + " does not fit this sampler state");
                s.value = c.value;
                return advance();
            }
            // Reached when no constant matched. The constants are tried first and without regard
            // to case, so a parameter named "Linear" cannot be used as a state value.
            const int32_t index = parameterIndex(token_.text);
            if (index < 0)
                return fail("unknown sampler state value " + shown());
            const FxParameter& q = effect_.parameters[index];
            if (!isNumeric(q.type) || q.components() != 1)
                return fail("sampler state value " + shown() + " is not a bool, int or float scalar");
            s.parameter = index;
            return advance();
        }
        bool negative = false;
        if (isPunct('-')) {
            negative = true;
            if (!advance())
                return false;
        }
        Number n;
        if (token_.kind != Tok::Number || !readNumber(token_.text, negative, n))
            return fail("a sampler state value expected, found " + shown());
        // This state holds a fraction, so its word is the bit pattern of a float, even when the
        // text gives an integer. The other states store the integer itself.
        if (s.state == LodBiasState) {
            s.value = floatBits(static_cast<float>(n.real));
        } else {
            if (!n.integral || n.integer < INT32_MIN || n.integer > UINT32_MAX)
                return fail("an integer expected, found " + shown());
            s.value = static_cast<uint32_t>(n.integer);
        }
        return advance();
    }

    bool codeBlock()
    {
        const uint32_t line = token_.line;
        FxCode code;
        if (!advance() || !name(code.name, "a code block name"))
            return false;
        // The index is the slot that push_back below will fill. The entry is made before the body
        // is read, but a failure in between ends the whole parse, so no lookup sees an index
        // without its block.
        if (!codes_.emplace(code.name, static_cast<int32_t>(effect_.code.size())).second)
            return fail(line, "code block '" + code.name + "' declared twice");
        // Checks the brace without using expect(), which would advance and lex the first GLSL word
        // as a token. The lexer now stands just after the brace, where its codeBlock() must start.
        if (!isPunct('{'))
            return fail("'{' expected, found " + shown());
        std::string_view body;
        std::string reason;
        if (!lexer_.codeBlock(body, code.line, reason))
            return fail(lexer_.line(), reason);
        code.text = std::string(body);
        effect_.code.push_back(std::move(code));
        // token_ still holds the opening brace, as the raw read bypassed it. This loads the token
        // that follows the closing one.
        return advance();
    }

    // Reads the braced pass list shared by technique() and techniqueFamily(). At the end of the
    // text the loops do not spin: End is not '}', so the next check for an expected word fails.
    bool passes(std::vector<FxPass>& out)
    {
        if (!expect('{'))
            return false;
        while (!isPunct('}')) {
            if (!isName("pass"))
                return fail("'pass' expected, found " + shown());
            if (out.size() >= MaxFxPasses)
                return fail("more than " + std::to_string(MaxFxPasses) + " passes");
            FxPass pass;
            pass.line = token_.line;
            if (!advance())
                return false;
            // The name is optional. Unnamed passes skip the duplicate test, so a technique may
            // hold several of them.
            if (token_.kind == Tok::Name) {
                if (!name(pass.name, "a pass name"))
                    return false;
                for (const FxPass& other : out)
                    if (other.name == pass.name)
                        return fail(pass.line, "pass '" + pass.name + "' declared twice");
            }
            if (!expect('{'))
                return false;
            while (!isPunct('}')) {
                const bool vertex = isName("vertex");
                if (!vertex && !isName("fragment"))
                    return fail("'vertex' or 'fragment' expected, found " + shown());
                std::vector<uint32_t>& stage = vertex ? pass.vertex : pass.fragment;
                if (!stage.empty())
                    return fail(std::string("the ") + (vertex ? "vertex" : "fragment") + " stage is given twice");
                if (!advance() || !expect('='))
                    return false;
                // A stage is a comma-separated list of code blocks, stored as indices into
                // effect_.code in the order written. "vertex = Common, Main;" gives the index of
                // Common and then that of Main.
                for (;;) {
                    const int32_t block = findCode();
                    if (block < 0)
                        return fail("unknown code block " + shown());
                    stage.push_back(static_cast<uint32_t>(block));
                    if (!advance())
                        return false;
                    if (!isPunct(','))
                        break;
                    if (!advance())
                        return false;
                }
                if (!expect(';'))
                    return false;
            }
            if (pass.vertex.empty() || pass.fragment.empty())
                return fail(pass.line, "a pass needs a vertex and a fragment stage");
            if (!advance())
                return false;
            out.push_back(std::move(pass));
        }
        if (out.empty())
            return fail("a technique needs at least one pass");
        return advance();
    }

    int32_t findCode() const
    {
        if (token_.kind != Tok::Name)
            return -1;
        const auto found = codes_.find(std::string(token_.text));
        return found == codes_.end() ? -1 : found->second;
    }

    bool addTechnique(FxTechnique t)
    {
        // Covers names from both technique forms, so a family member clashes with a plain
        // technique of the same name. In a family it also catches a repeated key, such as 16 and
        // 0x10, which both give the same name.
        if (!techniques_.emplace(t.name, static_cast<int32_t>(effect_.techniques.size())).second)
            return fail(t.line, "technique '" + t.name + "' declared twice");
        if (effect_.techniques.size() >= MaxFxTechniques)
            return fail(t.line, "too many techniques");
        effect_.techniques.push_back(std::move(t));
        return true;
    }

    bool technique()
    {
        FxTechnique t;
        t.line = token_.line;
        if (!advance() || !name(t.name, "a technique name") || !passes(t.passes))
            return false;
        return addTechnique(std::move(t));
    }

    // techniques P (key, key, ...) { passes }: one technique per key, named
    // by the prefix character and the key in hexadecimal.
    bool techniqueFamily()
    {
        const uint32_t line = token_.line;
        std::string prefix;
        if (!advance() || !name(prefix, "a prefix"))
            return false;
        if (prefix.size() != 1)
            return fail(line, "a technique family's prefix is one character, not '" + prefix + "'");
        if (!expect('('))
            return false;
        std::vector<uint32_t> keys;
        for (;;) {
            Number n;
            // No sign is read here, so a key is never negative and only the upper bound needs a
            // test. Keys may be decimal or hex.
            if (token_.kind != Tok::Number || !readNumber(token_.text, false, n) || !n.integral ||
                n.integer > UINT32_MAX)
                return fail("a feature key expected, found " + shown());
            keys.push_back(static_cast<uint32_t>(n.integer));
            // Stops an overlong list while it is being read. addTechnique() still checks the
            // total, because earlier techniques count towards the same limit.
            if (keys.size() > MaxFxTechniques)
                return fail("too many feature keys");
            if (!advance())
                return false;
            if (!isPunct(','))
                break;
            if (!advance())
                return false;
        }
        if (!expect(')'))
            return false;
        std::vector<FxPass> shared;
        if (!passes(shared))
            return false;
        // Runs after the passes have parsed, so they are read once and then copied, giving each
        // technique its own list. The family's line is used for all of them, as they share one
        // declaration.
        for (uint32_t key : keys) {
            FxTechnique t;
            t.name = featureTechniqueName(prefix[0], key);
            t.passes = shared;
            t.hasFeatureKey = true;
            t.featureKey = key;
            t.line = line;
            if (!addTechnique(std::move(t)))
                return false;
        }
        return true;
    }

    Lexer lexer_;
    FxEffect& effect_;
    std::string& error_;
    Token token_;
    std::unordered_map<std::string, int32_t> parameters_;
    std::unordered_map<std::string, int32_t> techniques_;
    std::unordered_map<std::string, int32_t> codes_;
    // Counts the samplers among the parameters, so that sampler() can test the limit without
    // scanning the list.
    uint32_t samplers_ = 0;
};

} // namespace

// A linear search that returns the index, or -1 when the name is absent. The parser has its own
// map for this, which does not outlive the parse. Names are compared with case.
int32_t FxEffect::findParameter(std::string_view name) const
{
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == name)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t FxEffect::findTechnique(std::string_view name) const
{
    for (size_t i = 0; i < techniques.size(); ++i)
        if (techniques[i].name == name)
            return static_cast<int32_t>(i);
    return -1;
}

std::string featureTechniqueName(char prefix, uint32_t key)
{
    // Large enough for the prefix, eight hex digits and the terminating zero. The digits are upper
    // case without padding, so 'T' with key 26 gives "T1A" and key 0 gives "T0". Code that looks
    // up a family member by name must use the same form.
    char text[16];
    std::snprintf(text, sizeof text, "%c%X", prefix, key);
    return text;
}

// Replaces whatever effect and error held before, so the text must not view storage owned by
// either. On failure the effect is empty and error holds one line with its number; on success
// error is empty.
bool parseEffectText(std::string_view text, FxEffect& effect, std::string& error)
{
    // Accepts a buffer that carries its terminating zeros. Without this the lexer would refuse the
    // first of them as an unexpected character. Zeros elsewhere in the text are not removed.
    while (!text.empty() && text.back() == '\0')
        text.remove_suffix(1);
    effect = FxEffect{};
    error.clear();
    Parser parser(text, effect, error);
    if (!parser.run()) {
        // Discards what was read before the failure, so a caller does not see an effect with only
        // part of its declarations.
        effect = FxEffect{};
        return false;
    }
    return true;
}

} // namespace platform::gpu
