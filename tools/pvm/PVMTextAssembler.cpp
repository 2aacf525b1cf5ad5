// The module text's reader: statements are read line by line into the module assembler's
// calls. Every name, index and operand is checked here first, so the assembler is only
// ever given what it can lay out.
#include "tools/pvm/PVMText.h"
#include "tools/pvm/PVMTextSyntax.h"

#include "tests/support/PVMAssembler.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace tools {

using testsupport::PVMAssembler;

namespace {

// Thrown by fail() from any depth of the reader and caught in assemblePVMText, so the parsing
// methods need no error returns of their own.
struct Failure {
    SourceError error;
};

// Being noreturn lets lookups such as type() and named() end in a fail() call with no return value
// after it.
[[noreturn]] void fail(int line, const std::string& message)
{
    throw Failure{{line, message}};
}

// Operator kinds whose `op` instruction carries a type operand. instruction() demands the extra
// word for these kinds and refuses it for the others.
bool isTypedKind(uint32_t kind)
{
    return kind == 0 || kind == 1 || kind == 4 || kind == 6 || kind == 7;
}

// Turns split lines into one module; an object serves a single run(), because the name tables,
// labels and assembler state build up and are not reset. Declarations come first and fill the
// tables, then instructions look their operands up in them. The current line's number is kept in
// line_, which is why helpers that see only a word can still report where it stood.
class TextAssembler {
public:
    explicit TextAssembler(const std::vector<pvmtext::Line>& lines) : lines_(lines) {}

    // Works in four steps: gather the type names, read declarations up to `code`, read
    // instructions from there on, and check the labels before finishing. Both loops share `i`, so
    // a text without `code` is all declarations and has no instructions. Taking words[0] relies on
    // splitLines giving no line without words.
    Bytes run()
    {
        collectTypeNames();
        size_t i = 0;
        for (; i < lines_.size(); ++i) {
            const pvmtext::Line& l = lines_[i];
            line_ = l.number;
            const std::string& w = l.words[0];
            if (w == "code") {
                expectCount(l, 1, 1);
                // Steps past the `code` line itself, since the break skips the loop's own
                // increment.
                ++i;
                break;
            }
            if (w == "class")
                i = classBlock(i);
            else
                declaration(l);
        }
        for (; i < lines_.size(); ++i) {
            line_ = lines_[i].number;
            instruction(lines_[i]);
        }
        // A label is created by its first mention, so one that was only referred to is still
        // unplaced here and would leave an offset with nothing to point at. With several such
        // labels the first by name is reported, as the map is sorted by name.
        for (const auto& [name, label] : labels_) {
            if (!label.placed)
                fail(label.firstUse, "the label '" + name + "' is never placed");
        }
        return a_.finish().bytes;
    }

private:
    // `firstUse` is the line that first mentioned the label; it is the line reported when the
    // label turns out not to be placed.
    struct LabelState {
        PVMAssembler::Label label;
        bool placed = false;
        int firstUse = 0;
    };
    // The offsets of the locals listed by the latest `enter`, in the order written, so that a
    // local's index finds its offset.
    struct FrameState {
        std::vector<uint32_t> offsets;
    };

    // Type names first, so that a class may name a type declared after it.
    void collectTypeNames()
    {
        // Class bodies are skipped up to `end`, so a member line is not taken for a type
        // declaration.
        bool inClass = false;
        for (const pvmtext::Line& l : lines_) {
            const std::string& w = l.words[0];
            if (w == "code")
                return;
            if (inClass) {
                inClass = w != "end";
                continue;
            }
            if ((w == "type" || w == "class") && l.words.size() >= 2) {
                // The position in this list is the type's index in the module, so each `type` and
                // `class` line must add exactly one entry, in text order. A line without a name
                // adds none, but the main pass then rejects it and no module results.
                typeNames_.push_back(l.words[1]);
                inClass = w == "class";
            }
        }
    }

    // Both bounds count the keyword as well as the operands, and the message takes one off again:
    // a `global` line is checked with 3 and 4 and reported as taking 2 to 3 operands.
    void expectCount(const pvmtext::Line& l, size_t least, size_t most)
    {
        if (l.words.size() < least || l.words.size() > most)
            fail(l.number, "'" + l.words[0] + "' takes " +
                               (least == most ? std::to_string(least - 1)
                                              : std::to_string(least - 1) + " to " + std::to_string(most - 1)) +
                               " operands");
    }

    // `most` is inclusive. Callers pass the largest value their target field holds (0xFF, 0xFFFF
    // and so on), which is what makes the narrowing casts around these calls lossless; keep the
    // limit and the cast in step.
    uint64_t number(const std::string& word, uint64_t most, const char* what)
    {
        std::optional<uint64_t> value = pvmtext::parseUnsigned(word);
        if (!value)
            fail(line_, std::string("'") + word + "' is not a number (" + what + ")");
        if (*value > most)
            fail(line_, std::string(what) + " " + word + " is out of range (at most " + std::to_string(most) + ")");
        return *value;
    }

    // A type by name, "#index" or "void".
    uint16_t type(const std::string& word, bool allowVoid = true, bool mustExist = false)
    {
        // `allowVoid` is on for results and class data. The other uses pass false, so that kNoType
        // does not slip into a place that needs a real type.
        if (word == "void") {
            if (!allowVoid)
                fail(line_, "'void' is not a type here");
            return PVMAssembler::kNoType;
        }
        // "#5" gives index 5 without a name lookup; a lone "#" is treated as a name. The index may
        // lie beyond the declared types unless the caller sets `mustExist`, as array elements,
        // reference targets and the locals of a plain `enter` do.
        if (word.size() > 1 && word[0] == '#') {
            const auto index = static_cast<uint16_t>(number(word.substr(1), 0xFFFF, "type index"));
            if (mustExist && index >= typeNames_.size())
                fail(line_, "type #" + std::to_string(index) + " is not in the module");
            return index;
        }
        // The first match wins, so when two types share a name the later one can be reached only
        // by "#index".
        for (size_t i = 0; i < typeNames_.size(); ++i) {
            if (typeNames_[i] == word)
                return static_cast<uint16_t>(i);
        }
        fail(line_, "the type '" + word + "' is not declared in the module");
    }

    // Global, function, constant and member-reference operands: by name or "#index".
    uint32_t named(const std::string& word, const std::vector<std::string>& names, const char* what)
    {
        // Unlike type(), an index here must always be within the table. The callers are
        // instructions, which come after every declaration, so the table is complete by then.
        if (word.size() > 1 && word[0] == '#') {
            const uint64_t index = number(word.substr(1), 0xFFFFFF, what);
            if (index >= names.size())
                fail(line_, std::string(what) + " #" + std::to_string(index) + " is out of range (the module has " +
                                std::to_string(names.size()) + ")");
            return static_cast<uint32_t>(index);
        }
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == word)
                return static_cast<uint32_t>(i);
        }
        fail(line_, std::string("no ") + what + " '" + word + "'");
    }

    // For tables addressed by plain number: constants, which have no names, and member references
    // given without a dot. With a count of 0 every index is refused.
    uint32_t indexed(const std::string& word, size_t count, const char* what)
    {
        const uint64_t index = number(word, 0xFFFFFFFF, what);
        if (index >= count)
            fail(line_, std::string(what) + " " + word + " is out of range (the module has " + std::to_string(count) +
                            ")");
        return static_cast<uint32_t>(index);
    }

    // Finds the label or creates it unplaced, so jumps and function declarations may name a label
    // that is placed further down. References returned from here stay valid as more labels are
    // added, because std::map does not move its elements.
    LabelState& labelNamed(const std::string& name)
    {
        if (!pvmtext::isLabelName(name))
            fail(line_, "'" + name + "' is not a label name");
        auto found = labels_.find(name);
        if (found == labels_.end())
            found = labels_.emplace(name, LabelState{a_.label(), false, line_}).first;
        return found->second;
    }

    // Handles one statement before `code`, other than a class. Each branch that declares something
    // indexable also extends the matching name table, keeping the table's order equal to the order
    // of the assembler calls.
    void declaration(const pvmtext::Line& l)
    {
        const std::string& w = l.words[0];
        if (w == "tag") {
            expectCount(l, 2, 2);
            if (l.words[1].size() > 55)
                fail(line_, "the tag is longer than 55 bytes");
            a_.tag(l.words[1]);
        } else if (w == "terminator") {
            expectCount(l, 2, 2);
            a_.terminator(static_cast<uint8_t>(number(l.words[1], 0xFF, "terminator")));
        } else if (w == "type") {
            typeDeclaration(l);
        } else if (w == "global") {
            expectCount(l, 3, 4);
            if (l.words.size() == 4 && l.words[3] != "extern")
                fail(line_, "a global ends with its type or 'extern'");
            const uint16_t t = type(l.words[2], false);
            if (l.words.size() == 4)
                a_.externGlobal(l.words[1], t);
            else
                a_.global(l.words[1], t);
            globalNames_.push_back(l.words[1]);
        } else if (w == "function") {
            functionDeclaration(l);
        } else if (w == "constant") {
            constantDeclaration(l);
        } else if (w == "member") {
            expectCount(l, 3, 3);
            // The highest index given out is thus 0xFFFE, so memberOperand can narrow any member
            // index to 16 bits.
            if (memberNames_.size() >= 0xFFFF)
                fail(line_, "too many member references");
            a_.memberRef(type(l.words[1], false), l.words[2]);
            // The key is the type word as written plus the member: "member Door open" is found
            // later as "Door.open".
            memberNames_.push_back(l.words[1] + "." + l.words[2]);
        } else {
            fail(line_, "unknown statement '" + w + "' (instructions follow 'code')");
        }
    }

    // The word after the name picks the form: nothing or `size` for a native type, else `array`,
    // `ref` or `raw`.
    void typeDeclaration(const pvmtext::Line& l)
    {
        if (l.words.size() < 2)
            fail(line_, "a type needs a name");
        const std::string& name = l.words[1];
        std::vector<std::string> rest(l.words.begin() + 2, l.words.end());
        // An optional trailing "size N" gives the compiled size.
        int size = 0;
        // Takes the pair off the end of `rest`, so the caller can then check the exact word count
        // of its form. For "type P ref Q size 16", `rest` shrinks from four words to "ref Q" and
        // `size` becomes 16.
        const auto takeSize = [&] {
            if (rest.size() >= 2 && rest[rest.size() - 2] == "size") {
                size = static_cast<int>(number(rest.back(), 0xFFFF, "compiled size"));
                if (size == 0)
                    fail(line_, "a compiled size of 0");
                rest.resize(rest.size() - 2);
            }
        };
        if (rest.empty() || rest[0] == "size") {
            takeSize();
            // Words still left mean something other than one complete `size N` followed the name,
            // including a `size` without its number.
            if (!rest.empty())
                fail(line_, "a native type takes only 'size N'");
            // Without a size of its own the type must be one the assembler knows by name, or there
            // would be no size to lay out locals with.
            if (size == 0 && PVMAssembler::knownCompiledSize(name) == 0)
                fail(line_, "the type '" + name + "' is not one of the language's; a binding needs 'size N'");
            a_.nativeType(name, size);
        } else if (rest[0] == "array") {
            if (rest.size() != 3)
                fail(line_, "an array type is 'type NAME array ELEMENT COUNT'");
            a_.arrayType(type(rest[1], false, true), static_cast<uint32_t>(number(rest[2], 0xFFFFFFFF, "count")), name);
        } else if (rest[0] == "ref") {
            takeSize();
            if (rest.size() != 2)
                fail(line_, "a reference type is 'type NAME ref TARGET [size N]'");
            // A reference without `size N` gets a compiled size of 32.
            a_.referenceType(type(rest[1], false, true), name, size ? size : 32);
        } else if (rest[0] == "raw") {
            // type NAME raw KIND ENTRYSIZE [size N] [tail bytes in hex]
            if (rest.size() < 3)
                fail(line_, "a raw type is 'type NAME raw KIND ENTRYSIZE [size N] [BYTES...]'");
            const auto kind = static_cast<uint8_t>(number(rest[1], 0xFF, "kind"));
            const auto entrySize = static_cast<uint16_t>(number(rest[2], 0xFFFF, "entry size"));
            if (entrySize < 8)
                fail(line_, "an entry size below the 8-byte head");
            // `at` is where the tail bytes begin: word 3, or word 5 once a `size N` pair is
            // consumed. The size stands before the bytes in this form, so takeSize, which looks at
            // the end of the line, does not fit.
            size_t at = 3;
            if (rest.size() >= 5 && rest[3] == "size") {
                size = static_cast<int>(number(rest[4], 0xFFFF, "compiled size"));
                at = 5;
            }
            std::vector<uint8_t> tail;
            for (; at < rest.size(); ++at)
                tail.push_back(static_cast<uint8_t>(number(rest[at], 0xFF, "byte")));
            a_.rawType(kind, entrySize, name, std::move(tail), size ? size : 4);
        } else {
            fail(line_, "unknown type form '" + rest[0] + "'");
        }
    }

    // function NAME extern | function NAME LABEL RESULT [ARG...] [... TYPE] [flags N] [argflags N...]
    void functionDeclaration(const pvmtext::Line& l)
    {
        if (l.words.size() < 3)
            fail(line_, "a function is 'function NAME LABEL RESULT [ARG...]' or 'function NAME extern'");
        const std::string& name = l.words[1];
        // Extern and defined functions share one table, so both kinds take an index in the order
        // of their lines.
        functionNames_.push_back(name);
        if (l.words[2] == "extern") {
            expectCount(l, 3, 3);
            a_.externFunction(name);
            return;
        }
        if (l.words.size() < 4)
            fail(line_, "the function '" + name + "' needs its result type ('void' for none)");
        // The entry label is normally created here and placed among the instructions; if it is
        // not, run() reports this line.
        LabelState& entry = labelNamed(l.words[2]);
        PVMAssembler::Signature s;
        s.result = type(l.words[3]);
        size_t i = 4;
        // The argument list ends at `flags` or `argflags`, so a type with one of those names can
        // be given here only by its "#index".
        for (; i < l.words.size() && l.words[i] != "flags" && l.words[i] != "argflags"; ++i) {
            if (l.words[i] == "...") {
                if (i + 1 >= l.words.size())
                    fail(line_, "'...' needs the variadic type");
                // Consumes the word after "..." as well. Any further argument is then refused, so
                // the variadic type is the last of the list.
                s.variadic = type(l.words[++i], false);
            } else {
                if (s.variadic)
                    fail(line_, "an argument after the variadic type");
                s.args.push_back(type(l.words[i], false));
            }
        }
        // The arguments plus one, or plus two with a variadic type, must fit in 255: at most 254
        // arguments without a variadic type and 253 with one.
        if (s.args.size() + (s.variadic ? 2 : 1) > 0xFF)
            fail(line_, "too many arguments");
        // `flags` has to come before `argflags`, since the latter reads every remaining word as a
        // number.
        if (i < l.words.size() && l.words[i] == "flags") {
            if (i + 1 >= l.words.size())
                fail(line_, "'flags' needs a value");
            s.flags = static_cast<uint8_t>(number(l.words[i + 1], 0xFF, "flags"));
            i += 2;
        }
        if (i < l.words.size() && l.words[i] == "argflags") {
            for (++i; i < l.words.size(); ++i)
                s.argFlags.push_back(static_cast<uint8_t>(number(l.words[i], 0xFF, "argument flag")));
            // One flag per listed argument or no `argflags` at all; the variadic type does not
            // count. Two arguments with "argflags 1" are an error.
            if (s.argFlags.size() != s.args.size())
                fail(line_, "'argflags' gives " + std::to_string(s.argFlags.size()) + " flags for " +
                                std::to_string(s.args.size()) + " arguments");
        }
        // Reached with words left when something other than `argflags` follows the `flags` value.
        if (i < l.words.size())
            fail(line_, "unexpected '" + l.words[i] + "'");
        a_.function(name, entry.label, s);
    }

    // Typed constants carry a type index, so the module must declare `int`, `float` or `string`
    // itself before it can hold one, though the declaration may stand further down, as the names
    // are collected beforehand.
    uint16_t declaredType(const char* name)
    {
        for (size_t i = 0; i < typeNames_.size(); ++i) {
            if (typeNames_[i] == name)
                return static_cast<uint16_t>(i);
        }
        fail(line_, std::string("a ") + name + " constant needs the type '" + name + "' declared");
    }

    void constantDeclaration(const pvmtext::Line& l)
    {
        if (constantCount_ >= 0xFFFF)
            fail(line_, "too many constants");
        // The forms are told apart by word count as well as keyword, so a wrong number of operands
        // ends in the general message at the bottom.
        if (l.words.size() == 4 && l.words[1] == "raw") {
            a_.rawConstant(type(l.words[2], false), static_cast<uint32_t>(number(l.words[3], 0xFFFFFFFF, "value")));
        } else if (l.words.size() == 3 && l.words[1] == "int") {
            const std::optional<int64_t> v = pvmtext::parseSigned(l.words[2]);
            if (!v || *v < INT32_MIN || *v > INT32_MAX)
                fail(line_, "'" + l.words[2] + "' is not a 32-bit int");
            // The value is stored as its 32-bit two's complement pattern: "constant int -1" gives
            // 0xFFFFFFFF.
            a_.rawConstant(declaredType("int"), static_cast<uint32_t>(static_cast<int32_t>(*v)));
        } else if (l.words.size() == 3 && l.words[1] == "float") {
            const char* text = l.words[2].c_str();
            char* end = nullptr;
            // strtof signals a range error through errno and does not clear it on success, so an
            // older ERANGE would make a good number look bad.
            errno = 0;
            const float f = std::strtof(text, &end);
            // Refuses a word with no number at its start, one with characters left after the
            // number, and a value outside the range of float.
            if (end == text || *end || errno == ERANGE)
                fail(line_, "'" + l.words[2] + "' is not a float");
            uint32_t bits = 0;
            // Copies the bit pattern instead of converting the value: 1.0 is stored as 0x3F800000.
            std::memcpy(&bits, &f, 4);
            a_.rawConstant(declaredType("float"), bits);
        } else if (l.words.size() == 3 && l.words[1] == "string") {
            // Called for its check alone; stringConstant is given no type index, so the result is
            // dropped.
            declaredType("string");
            a_.stringConstant(l.words[2]);
        } else {
            fail(line_, "a constant is 'int N', 'float X', 'string \"text\"' or 'raw TYPE VALUE'");
        }
        // Constants have no names, so this count is all that the `constant` instruction needs to
        // check an index.
        ++constantCount_;
    }

    // class NAME [base T] [native T] [enter N] [exit N] [default N] [initial N]
    //   data NAME TYPE | method NAME RESULT [ARG...] | statemethod NAME RESULT [ARG...]
    //   state NAME [DEFINED-COLUMN...]
    // end
    size_t classBlock(size_t i)
    {
        // Keyword, name and key-value pairs always make an even number of words, so an odd count
        // means a key without its value.
        const pvmtext::Line& head = lines_[i];
        if (head.words.size() < 2 || head.words.size() % 2)
            fail(line_, "a class is 'class NAME [base T] [native T] [enter N] [exit N] [default N] [initial N]'");
        PVMAssembler::ClassDecl d;
        d.name = head.words[1];
        for (size_t k = 2; k + 1 < head.words.size(); k += 2) {
            const std::string& key = head.words[k];
            const std::string& value = head.words[k + 1];
            if (key == "base")
                d.baseType = type(value, false);
            else if (key == "native")
                d.nativeBase = type(value, false);
            else if (key == "enter")
                d.enterColumn = static_cast<uint16_t>(number(value, 0xFFFF, "enter column"));
            else if (key == "exit")
                d.exitColumn = static_cast<uint16_t>(number(value, 0xFFFF, "exit column"));
            else if (key == "default")
                d.defaultState = static_cast<uint16_t>(number(value, 0xFFFF, "default state"));
            else if (key == "initial")
                d.initialState = static_cast<uint16_t>(number(value, 0xFFFF, "initial state"));
            else
                fail(line_, "unknown class field '" + key + "'");
        }
        // The columns each state lists, parallel to d.states. They are kept as numbers until
        // `end`, because a state may stand before the `statemethod` lines that its columns count.
        std::vector<std::vector<uint32_t>> defined;
        for (++i; i < lines_.size(); ++i) {
            const pvmtext::Line& l = lines_[i];
            line_ = l.number;
            const std::string& w = l.words[0];
            if (w == "end") {
                expectCount(l, 1, 1);
                break;
            }
            if (w == "data") {
                expectCount(l, 3, 3);
                // Data is the one member kind whose type may be `void`; method arguments may not
                // be, while method results may.
                d.data.push_back({l.words[1], type(l.words[2]), {}});
            } else if (w == "method" || w == "statemethod") {
                if (l.words.size() < 3)
                    fail(line_, "a method is '" + w + " NAME RESULT [ARG...]'");
                PVMAssembler::ClassMember m{l.words[1], type(l.words[2]), {}};
                for (size_t k = 3; k < l.words.size(); ++k)
                    m.args.push_back(type(l.words[k], false));
                (w == "method" ? d.methods : d.stateMethods).push_back(std::move(m));
            } else if (w == "state") {
                if (l.words.size() < 2)
                    fail(line_, "a state needs a name");
                d.states.push_back(l.words[1]);
                defined.emplace_back();
                for (size_t k = 2; k < l.words.size(); ++k)
                    defined.back().push_back(static_cast<uint32_t>(number(l.words[k], 0xFFFF, "state method column")));
            } else {
                fail(line_, "unknown class statement '" + w + "'");
            }
        }
        // The loop ran off the text without meeting `end`. By now line_ is the last line, so the
        // error names the class's opening line instead.
        if (i == lines_.size())
            fail(head.number, "the class '" + d.name + "' has no 'end'");
        if (d.data.size() > 0xFF || d.methods.size() > 0xFF || d.stateMethods.size() > 0xFF)
            fail(head.number, "more than 255 members of one kind");
        // Expands each column list into one flag per state method. With three state methods,
        // "state Idle 0 2" becomes true, false, true; a column of 3 is refused, and a repeated
        // column changes nothing.
        for (size_t s = 0; s < defined.size(); ++s) {
            d.defines.emplace_back(d.stateMethods.size(), false);
            for (uint32_t c : defined[s]) {
                if (c >= d.stateMethods.size())
                    fail(head.number, "state '" + d.states[s] + "' defines column " + std::to_string(c) +
                                          " of " + std::to_string(d.stateMethods.size()) + " state methods");
                d.defines[s][c] = true;
            }
        }
        a_.classType(d);
        // This is the index of the `end` line; the loop in run() moves on to the line after it.
        return i;
    }

    // Gives the 16-bit frame offset an instruction stores. "@20" is taken as offset 20 and needs
    // no frame, while a bare number is an index into the latest `enter` above it in the text,
    // whatever path the code takes when it runs.
    uint16_t localOperand(const std::string& word)
    {
        if (word.size() > 1 && word[0] == '@')
            return static_cast<uint16_t>(number(word.substr(1), 0xFFFF, "local offset"));
        if (!frame_)
            fail(line_, "a local before any 'enter'");
        const uint64_t index = number(word, 0xFFFF, "local index");
        if (index >= frame_->offsets.size())
            fail(line_, "local " + word + " is out of range (the frame has " + std::to_string(frame_->offsets.size()) +
                            ")");
        // An `enter size` accepts offsets of up to 32 bits, so a local may be declared where this
        // operand cannot reach it.
        if (frame_->offsets[index] > 0xFFFF)
            fail(line_, "local " + word + " lies past a 16-bit offset");
        return static_cast<uint16_t>(frame_->offsets[index]);
    }

    // Writes the opcode and a code position. "@N" stores N as it stands, while a name goes through
    // a label, which may be placed before or after this instruction.
    void target(uint8_t opcode, const std::string& word)
    {
        if (word.size() > 1 && word[0] == '@') {
            a_.bytes({opcode}).u32(static_cast<uint32_t>(number(word.substr(1), 0xFFFFFFFF, "code offset")));
            return;
        }
        const PVMAssembler::Label label = labelNamed(word).label;
        a_.bytes({opcode}).offsetOf(label);
    }

    // A dot marks a "Type.member" name; anything else is an index into the member references.
    uint16_t memberOperand(const std::string& word)
    {
        if (word.find('.') != std::string::npos)
            return static_cast<uint16_t>(named(word, memberNames_, "member reference"));
        return static_cast<uint16_t>(indexed(word, memberNames_.size(), "member reference"));
    }

    // Reads either form of `enter`: with `size`, the text gives the frame size and each offset;
    // without it, the offsets are worked out from the types. Both collect the same offsets for
    // localOperand.
    void enter(const pvmtext::Line& l)
    {
        FrameState state;
        PVMAssembler::Frame frame{};
        if (l.words.size() >= 3 && l.words[1] == "size") {
            // enter size N TYPE@OFFSET...
            const auto size = static_cast<uint32_t>(number(l.words[2], 0xFFFF, "frame size"));
            std::vector<std::pair<uint32_t, uint32_t>> locals;
            for (size_t k = 3; k < l.words.size(); ++k) {
                const std::string& w = l.words[k];
                // The last "@" splits the word, so a type name may itself contain one; an "@" in
                // first place leaves no type and is refused.
                const size_t at = w.rfind('@');
                if (at == std::string::npos || at == 0)
                    fail(line_, "a local of an 'enter size' is TYPE@OFFSET, not '" + w + "'");
                const std::string typeWord = w.substr(0, at);
                uint32_t word = 0;
                // "##N" stores N as the whole 32-bit type word with no lookup, whereas "#N" is a
                // 16-bit type index. "##65536@20" gives the word 65536 at offset 20.
                if (typeWord.size() > 2 && typeWord[0] == '#' && typeWord[1] == '#')
                    word = static_cast<uint32_t>(number(typeWord.substr(2), 0xFFFFFFFF, "type word"));
                else
                    word = type(typeWord, false);
                const auto offset = static_cast<uint32_t>(number(w.substr(at + 1), 0xFFFFFFFF, "local offset"));
                locals.emplace_back(word, offset);
                state.offsets.push_back(offset);
            }
            if (locals.size() > 0xFFFF)
                fail(line_, "too many locals");
            frame = a_.rawFrame(std::move(locals), size);
        } else {
            // Locals are packed one after another from offset 12 with no padding. Two locals of
            // compiled sizes 4 and 8 get offsets 12 and 16, and the frame size becomes 24.
            uint32_t offset = 12;
            std::vector<std::pair<uint32_t, uint32_t>> locals;
            for (size_t k = 1; k < l.words.size(); ++k) {
                // The type must be in the module, because its compiled size decides where the next
                // local goes.
                const uint16_t t = type(l.words[k], false, true);
                locals.emplace_back(t, offset);
                state.offsets.push_back(offset);
                offset += static_cast<uint32_t>(compiledSize(t));
            }
            if (offset > 0xFFFF)
                fail(line_, "the frame is larger than 65535 bytes");
            frame = a_.rawFrame(std::move(locals), offset);
        }
        a_.enter(frame);
        // Replaces the previous frame, so from here on local indexes count this `enter`'s locals.
        frame_ = std::move(state);
    }

    int compiledSize(uint16_t t)
    {
        return a_.compiledSize(t);
    }

    // Places any labels at the start of the line, then emits the one instruction that follows, if
    // there is one. Operands are checked before the bytes are written.
    void instruction(const pvmtext::Line& l)
    {
        // A copy, because label words are erased from its front while lines_ stays untouched.
        std::vector<std::string> words = l.words;
        // Labels: "NAME:" lines, or before an instruction on the same line.
        while (!words.empty() && words[0].size() > 1 && words[0].back() == ':') {
            // "loop:" gives "loop". Several labels may precede one instruction, and all of them
            // mark the same position.
            const std::string name = words[0].substr(0, words[0].size() - 1);
            LabelState& label = labelNamed(name);
            if (label.placed)
                fail(line_, "the label '" + name + "' is placed twice");
            label.placed = true;
            a_.place(label.label);
            words.erase(words.begin());
        }
        if (words.empty())
            return;
        // Rebuilt without the labels, so that operand counts are taken from the opcode word.
        const pvmtext::Line in{l.number, words};
        const std::string& op = words[0];
        // Adds one for the opcode, which expectCount includes in its bounds.
        const auto operands = [&](size_t n) { expectCount(in, n + 1, n + 1); };
        if (op == "local" || op == "bind" || op == "copy") {
            operands(1);
            const uint8_t code = op == "local" ? 100 : op == "bind" ? 117 : 118;
            a_.bytes({code}).u16(localOperand(words[1]));
        } else if (op == "argument") {
            operands(1);
            a_.argument(static_cast<uint8_t>(number(words[1], 0xFF, "argument index")));
        } else if (op == "global") {
            operands(1);
            // Selector 1 is a global and 0 a function. The `symbol` instruction below writes any
            // selector and index as given, with no check against the name tables.
            a_.symbol(1, named(words[1], globalNames_, "global"));
        } else if (op == "function") {
            operands(1);
            a_.symbol(0, named(words[1], functionNames_, "function"));
        } else if (op == "symbol") {
            operands(2);
            a_.symbol(static_cast<uint8_t>(number(words[1], 0xFF, "selector")),
                      static_cast<uint32_t>(number(words[2], 0xFFFFFF, "symbol index")));
        } else if (op == "constant") {
            operands(1);
            a_.bytes({103}).u32(indexed(words[1], constantCount_, "constant"));
        } else if (op == "null") {
            operands(0);
            a_.null();
        } else if (op == "code" || op == "jumpIfTrue" || op == "jumpIfFalse" || op == "jump") {
            operands(1);
            const uint8_t code = op == "code" ? 105 : op == "jumpIfTrue" ? 112 : op == "jumpIfFalse" ? 113 : 114;
            target(code, words[1]);
        } else if (op == "word") {
            operands(1);
            a_.word(static_cast<uint32_t>(number(words[1], 0xFFFFFFFF, "word")));
        } else if (op == "drop") {
            operands(1);
            a_.drop(static_cast<uint8_t>(number(words[1], 0xFF, "drop count")));
        } else if (op == "enter") {
            enter(in);
        } else if (op == "op") {
            expectCount(in, 3, 4);
            const std::optional<int> named = pvmtext::operatorCode(words[1]);
            // The operator may be given by name or by its number, names being tried first.
            const auto code = named ? uint8_t(*named) : static_cast<uint8_t>(number(words[1], 0xFF, "operator"));
            const auto kind = static_cast<uint8_t>(number(words[2], 0xFF, "operator kind"));
            // The type must be there exactly when the kind takes one: kind 4 needs a fourth word,
            // kind 2 must not have it.
            if (isTypedKind(kind) != (words.size() == 4))
                fail(line_, std::string("operator kind ") + words[2] +
                                (isTypedKind(kind) ? " takes a type" : " takes no type"));
            a_.op(code, kind, words.size() == 4 ? type(words[3], false) : 0);
        } else if (op == "call" || op == "callDirect" || op == "callMember") {
            operands(1);
            const uint8_t code = op == "call" ? 110 : op == "callDirect" ? 111 : 119;
            // `none` stands for a call without a member and is accepted for `call` alone; the
            // other two need a member reference.
            const uint16_t member = op == "call" && words[1] == "none" ? PVMAssembler::kNoMember
                                                                          : memberOperand(words[1]);
            a_.bytes({code}).u16(member);
        } else if (op == "cast") {
            operands(1);
            a_.cast(type(words[1], false));
        } else if (op == "convert") {
            operands(2);
            const uint16_t t = type(words[1], false);
            // The type goes out as 32 bits here, followed by the local's 16-bit offset.
            a_.bytes({116}).u32(t).u16(localOperand(words[2]));
        } else if (op == "element" || op == "returnValue" || op == "return" || op == "yield") {
            operands(0);
            const uint8_t code = op == "element" ? 120 : op == "returnValue" ? 121 : op == "return" ? 122 : 123;
            a_.bytes({code});
        } else if (op == "bytes") {
            // Emits the listed bytes unchanged, for code that the other statements do not express.
            for (size_t k = 1; k < words.size(); ++k)
                a_.bytes({static_cast<uint8_t>(number(words[k], 0xFF, "byte"))});
        } else {
            fail(line_, "unknown opcode '" + op + "'");
        }
    }

    // Held by reference, so the caller's lines must outlive this object.
    const std::vector<pvmtext::Line>& lines_;
    PVMAssembler a_;
    // Has to be set before each line is handled, as the operand helpers report their errors
    // against it.
    int line_ = 0;
    // An entry's position is the index written into the module. Type names are all gathered up
    // front; the other tables grow as their declarations are read.
    std::vector<std::string> typeNames_, globalNames_, functionNames_, memberNames_;
    size_t constantCount_ = 0;
    std::map<std::string, LabelState> labels_;
    // Empty until the first `enter`, which is how localOperand notices an index with no frame to
    // refer to.
    std::optional<FrameState> frame_;
};

} // namespace

// `module` is assigned only after the whole text has been assembled, so a text error leaves the
// caller's bytes as they were. Other exceptions, such as running out of memory, pass through to
// the caller.
bool assemblePVMText(const std::string& text, Bytes& module, SourceError& error)
{
    std::vector<pvmtext::Line> lines;
    if (!pvmtext::splitLines(text, lines, error))
        return false;
    try {
        module = TextAssembler(lines).run();
    } catch (const Failure& failure) {
        error = failure.error;
        return false;
    }
    return true;
}

} // namespace tools
