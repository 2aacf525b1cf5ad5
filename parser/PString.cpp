/*
 * Implements the script type "string": an object around a PStringBuffer, its methods, and the
 * singleton type object with the operators and the comparison. PString::callMethod wraps the call
 * in a PVMCallBlock, runMethod reads the arguments and writes the result through it, and finish
 * then closes the call. Source and destination can be the same string, so the helpers either move
 * bytes within the buffer or build the text apart before storing it. Missing or unsuitable
 * arguments generally leave both the string and the result slot untouched.
 */
#include "parser/PString.h"

#include "Framework/String.h"
#include "parser/PBaseTypes.h"
#include "parser/PBinding.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/POperator.h"
#include "parser/PPropertyReader.h"
#include "parser/PStringFormat.h"
#include "parser/PVMCallBlock.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

constinit TypePString gTypePString;

namespace {

using namespace PMethodTable;

ParserType* const kStringArgument[] = {&gTypePString, &gTypeInvalid};
ParserType* const kIntArgument[] = {&gTypePInt, &gTypeInvalid};
ParserType* const kTwoInts[] = {&gTypePInt, &gTypePInt, &gTypeInvalid};
ParserType* const kStringAndInt[] = {&gTypePString, &gTypePInt, &gTypeInvalid};
// The variadic lists end with kPVariadicArgs and gTypePVariable instead of gTypeInvalid. The fixed
// arguments before the marker, one for "format" and two for "formatBig", are the ones that format
// reads by position.
ParserType* const kFormatArguments[] = {&gTypePString, kPVariadicArgs, &gTypePVariable};
ParserType* const kFormatBigArguments[] = {&gTypePString, &gTypePInt, kPVariadicArgs, &gTypePVariable};
const uint8_t kFormatFlags[] = {1, 0, 0};
const uint8_t kFormatBigFlags[] = {1, 1, 0, 0};

const PMethodEntry kMethods[] = {
    {"isEqual", method(PString::kIsEqual, &gTypePInt, kStringArgument, kOne)},
    {"makeLower", method(PString::kMakeLower, &gTypeInvalid)},
    {"makeUpper", method(PString::kMakeUpper, &gTypeInvalid)},
    {"left", method(PString::kLeft, &gTypePString, kIntArgument, kOne)},
    {"right", method(PString::kRight, &gTypePString, kIntArgument, kOne)},
    {"fFind", method(PString::kFFind, &gTypePInt, kStringArgument, kOne)},
    {"rFind", method(PString::kRFind, &gTypePInt, kStringArgument, kOne)},
    {"getAt", method(PString::kGetAt, &gTypePInt, kIntArgument, kOne)},
    {"setAt", method(PString::kSetAt, &gTypeInvalid, kTwoInts, kTwo)},
    {"format", method(PString::kFormat, &gTypePInt, kFormatArguments, kFormatFlags)},
    {"formatBig", method(PString::kFormatBig, &gTypePInt, kFormatBigArguments, kFormatBigFlags)},
    {"length", method(PString::kLength, &gTypePInt)},
    {"toFloat", method(PString::kToFloat, &gTypePFloat)},
    {"leftTrim", method(PString::kLeftTrim, &gTypeInvalid)},
    {"rightTrim", method(PString::kRightTrim, &gTypeInvalid)},
    {"toInt", method(PString::kToInt, &gTypePInt)},
    {"fFindI", method(PString::kFFindI, &gTypePInt, kStringArgument, kOne)},
    {"appendChar", method(PString::kAppendChar, &gTypeInvalid, kIntArgument, kOne)},
    {"fFindN", method(PString::kFFindN, &gTypePInt, kStringAndInt, kTwo)},
    {"makeEmpty", method(PString::kMakeEmpty, &gTypeInvalid)},
    {"isEmpty", method(PString::kIsEmpty, &gTypePInt)},
};
// Stops the build when a method is added to the enum but not to the table, or the reverse. It
// compares counts only, so a row with the wrong index still compiles.
static_assert(std::size(kMethods) == PString::kMethodCount);

// Accepts any variable that offers a text buffer, not only a PString; null for a null value or one
// without text.
PStringBuffer* textOf(PVariable* value)
{
    return value ? value->textValue() : nullptr;
}

// The values are only read; the accessor hands out a writable buffer.
const PStringBuffer* textOf(const PVariable* value)
{
    return textOf(const_cast<PVariable*>(value));
}

bool isSpace(char c)
{
    // The cast is needed because std::isspace is undefined for negative values other than EOF,
    // which bytes from 0x80 up become where char is signed.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// `to` receives n bytes starting at `from`, which may lie inside `to`'s own text.
void assignBytes(PStringBuffer& to, const char* from, int n)
{
    // The move comes before the truncation, since cutting first would damage the source; memmove
    // allows the overlap. Keeping the last 2 bytes of "abcdef" moves "ef" to the front and
    // truncates to 2. A source at the very end of the text has no bytes to give and takes the path
    // below, which leaves the text empty.
    if (from >= to.text() && from < to.text() + to.length()) {
        std::memmove(to.data(), from, static_cast<size_t>(n));
        to.truncate(n);
        return;
    }
    to.truncate(0);
    to.append(from, n);
}

// The C runtime's case rules, byte by byte.
void changeCase(PStringBuffer& text, bool upper)
{
    char* bytes = text.data();
    for (int i = 0; i < text.length(); ++i) {
        const int c = static_cast<unsigned char>(bytes[i]);
        bytes[i] = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
    }
}

void leftTrim(PStringBuffer& text)
{
    const char* bytes = text.text();
    int skip = 0;
    while (skip < text.length() && isSpace(bytes[skip]))
        ++skip;
    // A text of white space only stays as it is.
    if (skip == 0 || skip == text.length())
        return;
    // For "  ab" skip is 2, so the remaining 2 bytes move to the front.
    assignBytes(text, bytes + skip, text.length() - skip);
}

void rightTrim(PStringBuffer& text)
{
    // Unlike leftTrim, this reduces a text of white space only to the empty string, because n can
    // run down to 0.
    int n = text.length();
    while (n > 0 && isSpace(text.text()[n - 1]))
        --n;
    text.truncate(n);
}

// The arguments of "format" from `first` on: strings, floats and ints in order; an
// argument of any other type is skipped.
void collectFormatArguments(const PVMCallBlock& call, int first, std::vector<PFormatArgument>& arguments)
{
    for (int i = first; i < call.count(); ++i) {
        PVariable* value = call.arg(i);
        if (!value)
            continue;
        const ParserType* type = value->getScriptType();
        PFormatArgument argument{};
        if (pvIsType(type, gTypePString, "string")) {
            const PStringBuffer* text = value->textValue();
            if (!text)
                continue;
            argument.kind = PFormatArgument::kText;
            // Only the pointer is kept, so the argument's text must not change until the formatter
            // has run.
            argument.text = text->text();
        } else if (pvIsType(type, gTypePFloat, "float")) {
            const float* number = value->floatValue();
            if (!number)
                continue;
            argument.kind = PFormatArgument::kFloat;
            argument.f = *number;
        } else if (pvIsType(type, gTypePInt, "int")) {
            const int32_t* number = value->intValue();
            if (!number)
                continue;
            argument.kind = PFormatArgument::kInt;
            argument.i = *number;
        } else {
            // A skipped argument holds no place: with a point followed by 5, the 5 is the first
            // argument the formatter sees.
            continue;
        }
        arguments.push_back(argument);
    }
}

// "format" and "formatBig": the string receives the text, the result the formatter's
// answer. The text is built apart from the string, since an argument may be the string.
void format(PStringBuffer& self, const PVMCallBlock& call, bool big)
{
    const char* formatText = call.argText(0);
    if (!formatText)
        return;
    int size = PString::kFormatSize;
    if (big) {
        const int32_t* asked = call.argInt(1);
        if (!asked)
            return;
        // A size out of range answers -1 and keeps the old string, whereas a size argument that is
        // no int leaves the result slot untouched as well.
        if (*asked < 1 || *asked > kPMaxFormatSize) {
            call.setResultInt(-1);
            return;
        }
        size = *asked;
    }
    std::vector<PFormatArgument> arguments;
    collectFormatArguments(call, big ? 2 : 1, arguments);
    char local[PString::kFormatSize];
    std::unique_ptr<char[]> heap;
    char* text = local;
    // The stack buffer serves sizes up to kFormatSize. The formatter is still given the size asked
    // for, so a request for 10 is limited to 10 although the buffer is larger.
    if (size > PString::kFormatSize) {
        // The nothrow form turns a failed allocation into the answer -1 instead of an exception
        // passing through the interpreter.
        heap.reset(new (std::nothrow) char[static_cast<size_t>(size)]);
        if (!heap) {
            call.setResultInt(-1);
            return;
        }
        text = heap.get();
    }
    const int written = pvFormat(text, size, formatText, arguments);
    // Stored only after formatting is done, because the format text or an argument may point into
    // this same string.
    self.assignText(text);
    call.setResultInt(written);
}

void runMethod(PString& self, int index, const PVMCallBlock& call)
{
    PStringBuffer& text = self.buffer;
    const int length = text.length();
    switch (index) {
    case PString::kIsEqual:
        if (const char* other = call.argText(0))
            call.setResultInt(std::strcmp(text.text(), other) == 0 ? 1 : 0);
        break;
    case PString::kMakeLower:
        changeCase(text, false);
        break;
    case PString::kMakeUpper:
        changeCase(text, true);
        break;
    case PString::kLeft:
    case PString::kRight: {
        const int32_t* n = call.argInt(0);
        PStringBuffer* result = textOf(call.result());
        if (!n || *n < 0 || !result)
            break;
        // n is limited to the length: for "hello", right with 2 starts at 5 - 2 = 3 and gives
        // "lo", while 9 is cut to 5 and gives the whole text. A negative n leaves the result
        // untouched. The result may be this string itself, which assignBytes allows for.
        const int cut = *n < length ? *n : length;
        assignBytes(*result, index == PString::kLeft ? text.text() : text.text() + length - cut, cut);
        break;
    }
    case PString::kFFind:
        if (const char* s = call.argText(0)) {
            // An empty s is found at 0, while rFind places it at the end: in "abc" the answers are
            // 0 and 3.
            const char* found = std::strstr(text.text(), s);
            call.setResultInt(found ? static_cast<int32_t>(found - text.text()) : -1);
        }
        break;
    case PString::kRFind:
        if (const char* s = call.argText(0))
            call.setResultInt(PString::findLast(text.text(), s));
        break;
    case PString::kGetAt:
        if (const int32_t* i = call.argInt(0); i && *i >= 0 && *i < length)
            call.setResultInt(static_cast<int8_t>(text.text()[*i]));
        break;
    case PString::kSetAt: {
        const int32_t* i = call.argInt(0);
        const int32_t* c = call.argInt(1);
        if (!i || !c || *i < 0 || *i >= length)
            break;
        // Only the low byte counts: 0x141 stores 0x41. A zero byte would end the text early while
        // the recorded length stayed, so it truncates instead: position 2 in "hello" leaves "he".
        const char byte = static_cast<char>(*c & 0xFF);
        if (byte == 0)
            text.truncate(*i);
        else
            text.data()[*i] = byte;
        break;
    }
    case PString::kFormat:
        format(text, call, false);
        break;
    case PString::kFormatBig:
        format(text, call, true);
        break;
    case PString::kLength:
        call.setResultInt(length);
        break;
    case PString::kToFloat: {
        char* end = nullptr;
        const float value = std::strtof(text.text(), &end);
        // When strtof consumes nothing there is no number, and the result slot keeps its value.
        // Trailing text is ignored, so "2.5kg" gives 2.5.
        if (end != text.text())
            call.setResultFloat(value);
        break;
    }
    case PString::kLeftTrim:
        leftTrim(text);
        break;
    case PString::kRightTrim:
        rightTrim(text);
        break;
    case PString::kToInt:
        // Sets a result for every text, unlike toFloat, which skips it when no number is found.
        call.setResultInt(readClampedInt(text.text()));
        break;
    case PString::kFFindI:
        if (const char* s = call.argText(0)) {
            const char* found = findNoCase(text.text(), s);
            call.setResultInt(found ? static_cast<int32_t>(found - text.text()) : -1);
        }
        break;
    case PString::kAppendChar:
        if (const int32_t* c = call.argInt(0))
            text.appendChar(static_cast<char>(*c & 0xFF));
        break;
    case PString::kFFindN: {
        const char* s = call.argText(0);
        const int32_t* n = call.argInt(1);
        if (s && n)
            call.setResultInt(PString::findNth(text.text(), s, *n));
        break;
    }
    case PString::kMakeEmpty:
        text.makeEmpty();
        break;
    case PString::kIsEmpty:
        call.setResultInt(text.text()[0] == 0 ? 1 : 0);
        break;
    // An unknown index does nothing here, and callMethod still closes the call block.
    default:
        break;
    }
}

} // namespace

// PString

ParserType* PString::getScriptType() const
{
    return &gTypePString;
}

void PString::copyFrom(const PVariable& other)
{
    if (const PStringBuffer* text = textOf(&other))
        buffer.assign(*text);
}

void PString::callMethod(int index, PVMContext& context)
{
    PVMCallBlock call(context);
    runMethod(*this, index, call);
    // Must follow runMethod, which reads its arguments from the block and writes the result
    // through it.
    call.finish();
}

int PString::toString(char* out, int size)
{
    if (!out || size <= 0)
        return 0;
    copyString(out, static_cast<size_t>(size), buffer.text());
    // Measured on out after the copy, so the count describes what out holds and not the full
    // length of buffer.
    return static_cast<int>(std::strlen(out));
}

void PString::setFromProperty(const PropertyEntry* entry, PVMContext&)
{
    const PPropertyReader* reader = pvPropertyReader();
    // Only string entries are taken; an int or float entry is not turned into text.
    if (!entry || !reader || reader->type(*entry) != PPropertyReader::kString)
        return;
    if (const char* text = reader->text(*entry))
        buffer.assignText(text);
}

// Gives the position just past the first byte of the n-th occurrence. For "abcabc", "bc" and 2,
// the matches at 1 and 4 move the position to 2 and then 5, which is returned. With n of 0 or less
// the answer is 0. A missing match gives -1, but a search that arrives at the terminator first
// gives the text's length: "ab", "b" and 5 return 2.
int PString::findNth(const char* text, const char* s, int n)
{
    int position = 0;
    for (int count = 0;; ++count) {
        if (text[position] == 0 || count >= n)
            return position;
        const char* found = std::strstr(text + position, s);
        if (!found)
            return -1;
        // Past the first byte of the occurrence, unless it is the terminator (an empty s
        // at the end).
        position = static_cast<int>(found - text) + (*found ? 1 : 0);
    }
}

int PString::findLast(const char* text, const char* s)
{
    // Handled apart because an empty s also matches at the terminator, and the loop's found + 1
    // would then step beyond the text.
    if (!*s)
        return static_cast<int>(std::strlen(text));
    int last = -1;
    // Advancing by one byte lets occurrences overlap: "aa" in "aaa" is found at 0 and at 1, so the
    // answer is 1.
    for (const char* found = std::strstr(text, s); found; found = std::strstr(found + 1, s))
        last = static_cast<int>(found - text);
    return last;
}

// TypePString

ParserType* TypePString::getBaseType() const
{
    return &gTypePVariable;
}

const char* TypePString::getName() const
{
    return "string";
}

int TypePString::getInstanceSize() const
{
    return static_cast<int>(sizeof(PString));
}

PVariable* TypePString::construct(void* memory) const
{
    return pvConstruct<PString>(memory);
}

const PMethodDescriptor* TypePString::findMethod(const char* name) const
{
    return pvFindMethodIn(kMethods, name);
}

const PMethodDescriptor* TypePString::findMethodByIndex(int index) const
{
    return pvFindMethodByIndexIn(kMethods, index);
}

bool TypePString::supportsOperator(int code) const
{
    return code == POperator::kAdd || code == POperator::kAssign || code == POperator::kAddAssign;
}

void TypePString::applyOperator(int code, PVariable* left, PVariable* right, int, PVariable* result) const
{
    PStringBuffer* l = textOf(left);
    PStringBuffer* r = textOf(right);
    PStringBuffer* to = textOf(result);
    switch (code) {
    case POperator::kAdd:
        if (!l || !r || !to)
            return;
        // Assigning the left text first would overwrite the right one: "ab" + "cd" stored into the
        // right operand would end as "abab".
        if (to == r && to != l) {
            // The result is the right side: build the text apart first.
            PStringBuffer joined;
            joined.assign(*l);
            joined.append(r->text(), r->length());
            to->assign(joined);
            return;
        }
        to->assign(*l);
        to->append(r->text(), r->length());
        return;
    case POperator::kAssign:
        // The copy goes to the result object; the left operand is not used.
        if (r && to)
            to->assign(*r);
        return;
    case POperator::kAddAssign:
        // Appends in place to the left operand and leaves the result object alone.
        if (l && r)
            l->append(r->text(), r->length());
        return;
    default:
        return;
    }
}

int TypePString::compare(const PVariable* left, const PVariable* right) const
{
    const PStringBuffer* a = textOf(left);
    const PStringBuffer* b = textOf(right);
    // An operand without text makes the pair compare as 0, the same answer as equal texts.
    if (!a || !b)
        return 0;
    const int order = std::strcmp(a->text(), b->text());
    // strcmp promises only the sign of its answer, so it is reduced to -1, 0 or 1. The order is by
    // byte value, which puts "B" before "a".
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}
