/*
 * Collects character records through the adders and lays them out as one byte image. An adder
 * copies its record, and those referred to by number hand back an index. build gives the whole set
 * to a Builder, which sorts by name, reserves the main records first so that their offsets are
 * known, then fills them and appends commands, transitions and lists as they are reached. Links
 * are offsets from the image start or positions after sorting, and text is a string index. The
 * string table comes last among the data, since filling records keeps adding strings.
 */
#include "tests/support/CharacterDataWriter.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

namespace testsupport {

namespace {

// All bits set means "nothing" for a record link or a string index, and equals an index of -1 cast
// to uint32_t. Absent lists use offset 0 instead.
constexpr uint32_t kNone = 0xFFFFFFFF;

// Folds the case of ASCII letters, so "Run" and "run" rank as equal and a stable sort leaves them
// in order of addition.
bool nameLess(const std::string& a, const std::string& b)
{
    // Taking unsigned char makes bytes above 0x7F compare as 128 to 255, after the ASCII ones, and
    // not as negative numbers.
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return lower(x) < lower(y); });
}

// Gives the bytes to reserve for a command: a common header of 0x0C (type, time, two state
// positions) plus what writeCommand fills for that type. The two switches must agree, or a command
// would be written over whatever comes after it. An unknown type has the header alone in both.
uint32_t commandSize(int32_t type)
{
    switch (type) {
    case 0: case 1: case 2: case 4: case 8: return 0x10;
    case 3: case 5: case 7: case 9: case 10: case 11: return 0x14;
    case 12: return 0x18;
    // 12 bytes of header, 8 of own fields, a nested command of 20 and a 4-byte event name index
    // make 44.
    case 6: return 0x2C;
    default: return 0x0C;
    }
}

const char* sequenceTypeName(CharacterDataWriter::Sequence::Kind kind)
{
    switch (kind) {
    case CharacterDataWriter::Sequence::kAnim: return "ChAnimSequence";
    case CharacterDataWriter::Sequence::kMixByLevel: return "ChTreeSeqMixByLevel";
    default: return "ChTreeSeqMixByDirection";
    }
}

// The sizes cover the last field that sequence() writes: 112 + 4 = 116 for an animation and 108 +
// 4 = 112 for mixing by direction. Mixing by level is written up to 116 and keeps four more bytes
// at zero.
uint32_t sequenceSize(CharacterDataWriter::Sequence::Kind kind)
{
    switch (kind) {
    case CharacterDataWriter::Sequence::kAnim: return 116;
    case CharacterDataWriter::Sequence::kMixByLevel: return 120;
    default: return 112;
    }
}

} // namespace

// One build: sorted orders, offsets and the bytes.
class CharacterDataWriter::Builder {
public:
    // Holds the writer by reference, so the writer must stay alive and unchanged during run. One
    // builder serves one run, because run appends to strings_ and sequenceOrder_ without clearing
    // them.
    explicit Builder(const CharacterDataWriter& w) : w_(w) {}

    Bytes run(Layout& layout);

private:
    // Positions after sorting, by order of addition, and names to positions.
    struct Order {
        // Adding "walk" and then "Idle" gives byPosition {1, 0}, with Idle at position 0 and walk
        // at position 1.
        std::vector<int> byPosition;  // writer index at each position
        std::map<std::string, int> position;
    };
    template <class T>
    Order sortByName(const std::vector<T>& records) const
    {
        Order o;
        for (int i = 0; i < int(records.size()); ++i)
            o.byPosition.push_back(i);
        // With keepOrder the positions stay the order of addition, whatever the names are.
        if (!w_.keepOrder)
            std::stable_sort(o.byPosition.begin(), o.byPosition.end(),
                             [&](int a, int b) { return nameLess(records[size_t(a)].name, records[size_t(b)].name); });
        // emplace keeps the entry already there, so a name used twice resolves to the lowest
        // position that holds it.
        for (int p = 0; p < int(o.byPosition.size()); ++p)
            o.position.emplace(records[size_t(o.byPosition[size_t(p)])].name, p);
        return o;
    }
    // Looks a name up exactly, case included, unlike the sort. An empty or unknown name is no
    // error: it gives -1, which callers store as all bits set in the field's width or turn into
    // kNone.
    static int32_t indexOf(const Order& o, const std::string& name)
    {
        if (name.empty())
            return -1;
        const auto found = o.position.find(name);
        return found == o.position.end() ? -1 : found->second;
    }

    // Pads the buffer to the alignment, appends zeroed bytes and returns their offset: with 10
    // bytes present and alignment 4 the record starts at 12. Callers keep offsets and not
    // pointers, because the resize can move the buffer. The header holds the first 0x114 bytes, so
    // no later record sits at 0, which leaves 0 free to mean "absent" or "not written yet".
    uint32_t alloc(size_t size, size_t alignment = 4)
    {
        out_.resize((out_.size() + alignment - 1) / alignment * alignment, 0);
        const size_t at = out_.size();
        out_.resize(at + size, 0);
        return uint32_t(at);
    }
    void u32(uint32_t at, uint32_t v) { writeU32(out_, at, v); }
    // Stores the low byte first, so 0x1234 becomes 34 12. A position of -1 arrives as 0xFFFF.
    void u16(uint32_t at, uint16_t v)
    {
        out_[at] = uint8_t(v);
        out_[at + 1] = uint8_t(v >> 8);
    }
    void u8(uint32_t at, uint8_t v) { out_[at] = v; }
    // Copies the bits unchanged, so negative values and infinities reach the image as they are.
    void f32(uint32_t at, float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(at, bits);
    }
    // Returns the index of the text, adding it on first use. Entries are only appended, so an
    // index already stored in a record stays valid, and equal texts share one entry.
    uint32_t str(const std::string& text)
    {
        const auto found = std::find(strings_.begin(), strings_.end(), text);
        if (found != strings_.end())
            return uint32_t(found - strings_.begin());
        strings_.push_back(text);
        return uint32_t(strings_.size() - 1);
    }
    uint32_t strOrNone(const std::string& text) { return text.empty() ? kNone : str(text); }
    // The overloads differ on empty text: a plain empty string means none, while an optional that
    // holds an empty string is stored as a real one.
    uint32_t strOrNone(const std::optional<std::string>& text) { return text ? str(*text) : kNone; }

    uint32_t args(const std::vector<Arg>& list);
    uint32_t shorts(const std::vector<int16_t>& list);
    uint32_t floats(const std::vector<float>& list);
    uint32_t stateList(const std::vector<std::string>& names);
    uint32_t offsets(const std::vector<uint32_t>& list);
    uint32_t commandArray(const std::vector<CommandId>& ids);
    uint32_t transitionArray(const std::vector<TransitionId>& ids);
    uint32_t command(CommandId id);
    void writeCommand(uint32_t at, const Command& c, bool nested);
    uint32_t transition(TransitionId id);
    uint32_t condition(const Condition& c);
    void layer(int i, uint32_t at);
    void state(const State& s, uint32_t at);
    void sequence(const Sequence& s, uint32_t at);
    void action(const Action& a, uint32_t at);
    void table(const ReactionTable& t, uint32_t at);
    uint32_t partDefs(const std::vector<PartDef>& defs);
    void preOrder(SequenceId id, std::vector<bool>& seen);
    void mirrorTable(Layout& layout);

    const CharacterDataWriter& w_;
    Bytes out_;
    std::vector<std::string> strings_;
    // Filled at the start of run, before the first indexOf call. Positions taken from these orders
    // are what the image stores for names.
    Order states_, components_, variables_, controllers_, procAnims_, actions_, extraBones_;
    std::vector<SequenceId> sequenceOrder_;
    // Offsets of records in the image. commandAt_ and transitionAt_ go by id, with 0 for one not
    // written yet; sequenceAt_, tableAt_ and groupAt_ go by index of addition. actionAt_ goes by
    // sorted position, so it must be indexed with the result of indexOf(actions_, ...) and not
    // with a writer index.
    std::vector<uint32_t> commandAt_, transitionAt_, sequenceAt_, actionAt_, tableAt_, groupAt_;
};

// Each argument takes 8 bytes: its kind, then a value that is a float for kind 1, a string index
// for kind 2 and an integer otherwise. An empty list takes no space and returns 0. The count is
// left to the caller.
uint32_t CharacterDataWriter::Builder::args(const std::vector<Arg>& list)
{
    if (list.empty())
        return 0;
    const uint32_t at = alloc(8 * list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const Arg& a = list[i];
        const uint32_t p = at + 8 * uint32_t(i);
        u32(p, uint32_t(a.kind));
        if (a.kind == 1)
            f32(p + 4, a.real);
        else if (a.kind == 2)
            u32(p + 4, strOrNone(a.text));
        else
            u32(p + 4, uint32_t(a.integer));
    }
    return at;
}

// An odd count gets two zero bytes of padding, so 3 values take 3 * 2 + 2 = 8 bytes. The length is
// not stored with the list.
uint32_t CharacterDataWriter::Builder::shorts(const std::vector<int16_t>& list)
{
    if (list.empty())
        return 0;
    const uint32_t at = alloc(2 * list.size() + (list.size() % 2) * 2);
    for (size_t i = 0; i < list.size(); ++i)
        u16(at + 2 * uint32_t(i), uint16_t(list[i]));
    return at;
}

uint32_t CharacterDataWriter::Builder::floats(const std::vector<float>& list)
{
    if (list.empty())
        return 0;
    const uint32_t at = alloc(4 * list.size());
    for (size_t i = 0; i < list.size(); ++i)
        f32(at + 4 * uint32_t(i), list[i]);
    return at;
}

// An unknown name keeps its slot as -1, so the length of the list still matches the count that the
// caller takes from the names.
uint32_t CharacterDataWriter::Builder::stateList(const std::vector<std::string>& names)
{
    std::vector<int16_t> list;
    for (const std::string& n : names)
        list.push_back(int16_t(indexOf(states_, n)));
    return shorts(list);
}

uint32_t CharacterDataWriter::Builder::offsets(const std::vector<uint32_t>& list)
{
    if (list.empty())
        return 0;
    const uint32_t at = alloc(4 * list.size());
    for (size_t i = 0; i < list.size(); ++i)
        u32(at + 4 * uint32_t(i), list[i]);
    return at;
}

// Gathers the offsets first, as command() may append records of its own; the array is then
// allocated in one piece after them. The order of ids is kept, repeats included.
uint32_t CharacterDataWriter::Builder::commandArray(const std::vector<CommandId>& ids)
{
    std::vector<uint32_t> list;
    for (CommandId id : ids)
        list.push_back(command(id));
    return offsets(list);
}

uint32_t CharacterDataWriter::Builder::transitionArray(const std::vector<TransitionId>& ids)
{
    std::vector<uint32_t> list;
    for (TransitionId id : ids)
        list.push_back(transition(id));
    return offsets(list);
}

// Fills space that the caller has reserved with commandSize. Numbers are narrowed to the width of
// the field, and the two state positions are 0xFFFF when no state is named.
void CharacterDataWriter::Builder::writeCommand(uint32_t at, const Command& c, bool nested)
{
    u32(at, uint32_t(c.type));
    f32(at + 4, c.time);
    u16(at + 8, uint16_t(indexOf(states_, c.activeState)));
    u16(at + 0x0A, uint16_t(indexOf(states_, c.inactiveState)));
    const uint32_t o = at + 0x0C;
    // By name, or the raw index when no name is given.
    auto target = [&](const Order& order) { return c.target.empty() ? c.i0 : indexOf(order, c.target); };
    switch (c.type) {
    case 0:
        u16(o, uint16_t(target(states_)));
        u8(o + 2, uint8_t(c.i1));
        u8(o + 3, uint8_t(c.i2));
        break;
    case 1:
        u16(o, uint16_t(target(components_)));
        u16(o + 2, uint16_t(c.i1));
        break;
    case 2:
        u32(o, uint32_t(target(controllers_)));
        break;
    case 3:
        u16(o, uint16_t(target(procAnims_)));
        u16(o + 2, uint16_t(c.i1));
        f32(o + 4, c.f0);
        break;
    case 4:
        // Tables keep their order of addition, so a TableId is already the final position and
        // needs no lookup. The same goes for the groups of type 8 and the layers of types 7, 9 and
        // 10.
        u32(o, uint32_t(c.i0));
        break;
    case 5:
        u16(o, uint16_t(c.i0));
        u16(o + 2, uint16_t(c.args.size()));
        if (!nested || !c.args.empty())
            u32(o + 4, args(c.args));
        break;
    // The nested command starts at 0x14, which puts its state positions at 0x1C and 0x1E and its
    // function at 0x14 + 0x0C = 0x20. With a callback it is written by this same method as type 5.
    // Without one these three fields are set to 0xFFFF by hand, since the zeros left by alloc
    // would read as position 0.
    case 6: {
        u16(o, uint16_t(c.i0));
        u16(o + 2, uint16_t(c.i1));
        u16(o + 4, uint16_t(c.i2));
        u16(o + 6, uint16_t(c.i3));
        Command inner;
        inner.type = c.hasCallback ? 5 : 0;
        inner.i0 = c.hasCallback ? c.callbackFunction : -1;
        inner.args = c.callbackArgs;
        if (c.hasCallback) {
            writeCommand(at + 0x14, inner, true);
        } else {
            u16(at + 0x20, 0xFFFF);  // no function
            u16(at + 0x1C, 0xFFFF);
            u16(at + 0x1E, 0xFFFF);
        }
        u32(at + 0x28, str(c.eventName));
        break;
    }
    case 7:
        // The bytes run against the numbering of the fields: i1 comes first and the layer in i0
        // second.
        u8(o, uint8_t(c.i1));
        u8(o + 1, uint8_t(c.i0));
        u16(o + 2, uint16_t(c.i2));
        f32(o + 4, c.f0);
        break;
    case 8:
        u16(o, uint16_t(c.i0));
        u16(o + 2, uint16_t(c.i1));
        break;
    case 9:
        u16(o, uint16_t(c.i0));
        u16(o + 2, uint16_t(c.i1));
        f32(o + 4, c.f0);
        break;
    case 10:
        u32(o, uint32_t(c.i0));
        f32(o + 4, c.f0);
        break;
    case 11:
        u32(o, uint32_t(target(variables_)));
        f32(o + 4, c.f0);
        break;
    case 12:
        u32(o, uint32_t(target(actions_)));
        f32(o + 4, c.f0);
        f32(o + 8, c.f1);
        break;
    default:
        break;
    }
}

// Writes the command on first use and returns the remembered offset from then on, so owners that
// list the same id share one record.
uint32_t CharacterDataWriter::Builder::command(CommandId id)
{
    if (commandAt_[size_t(id)])
        return commandAt_[size_t(id)];
    const Command& c = w_.commands_[size_t(id)];
    const uint32_t at = alloc(commandSize(c.type));
    commandAt_[size_t(id)] = at;
    writeCommand(at, c, false);
    return at;
}

// The record is reserved before its tests and arguments, which are appended behind it. Both counts
// are single bytes, so a list may hold 255 entries at most for its count to match. Without tests
// the offset at 0x0C stays 0.
uint32_t CharacterDataWriter::Builder::condition(const Condition& c)
{
    const uint32_t at = alloc(0x14);
    f32(at, c.stepTimeout);
    u8(at + 4, c.mode);
    u8(at + 5, uint8_t(c.tests.size()));
    u8(at + 6, uint8_t(c.args.size()));
    u8(at + 7, c.testFunction);
    u16(at + 8, uint16_t(indexOf(states_, c.activeState)));
    u16(at + 0x0A, uint16_t(indexOf(states_, c.inactiveState)));
    if (!c.tests.empty()) {
        const uint32_t tests = alloc(8 * c.tests.size());
        for (size_t i = 0; i < c.tests.size(); ++i) {
            const uint32_t p = tests + 8 * uint32_t(i);
            u16(p, c.tests[i].code);
            u8(p + 2, c.tests[i].op);
            u8(p + 3, c.tests[i].index);
            f32(p + 4, c.tests[i].value);
        }
        u32(at + 0x0C, tests);
    }
    u32(at + 0x10, args(c.args));
    return at;
}

// Like command(), writes each id once and shares the record between actions and groups that list
// it.
uint32_t CharacterDataWriter::Builder::transition(TransitionId id)
{
    if (transitionAt_[size_t(id)])
        return transitionAt_[size_t(id)];
    const Transition& t = w_.transitions_[size_t(id)];
    const uint32_t at = alloc(0x24);
    transitionAt_[size_t(id)] = at;
    f32(at, t.startPhase);
    f32(at + 4, t.blendTime);
    // run has reserved the actions before any transition is written, so the target may be an
    // action whose fields are still empty, the owner itself included. An unknown target becomes
    // kNone.
    const int32_t target = indexOf(actions_, t.target);
    u32(at + 8, target < 0 ? kNone : actionAt_[size_t(target)]);
    u32(at + 0x0C, uint32_t(t.commands.size()));
    u32(at + 0x10, commandArray(t.commands));
    f32(at + 0x14, t.windowStart);
    f32(at + 0x18, t.windowEnd);
    u16(at + 0x1C, t.flags);
    u8(at + 0x1E, t.priority);
    u8(at + 0x1F, uint8_t(t.conditions.size()));
    std::vector<uint32_t> conditions;
    for (const Condition& c : t.conditions)
        conditions.push_back(condition(c));
    u32(at + 0x20, offsets(conditions));
    return at;
}

void CharacterDataWriter::Builder::layer(int i, uint32_t at)
{
    const Layer& l = w_.layers_[size_t(i)];
    u32(at, str(l.name));
    u32(at + 4, shorts(l.bones));
    // The mask: bit b of word b / 32 for each bone of the list.
    const uint32_t words = (uint32_t(std::max(w_.boneCount, 0)) + 31) / 32;
    if (words > 0) {
        const uint32_t mask = alloc(4 * words);
        // Bone 35 sets bit 3 of word 1. The check is against the words and not the bone count:
        // with 40 bones, number 63 still sets a bit, while 64 and negative numbers are passed
        // over.
        for (int16_t b : l.bones)
            if (b >= 0 && uint32_t(b) / 32 < words)
                u32(mask + 4 * (uint32_t(b) / 32), readU32(out_, mask + 4 * (uint32_t(b) / 32)) | (1u << (b % 32)));
        u32(at + 8, mask);
    }
    u32(at + 0x0C, strOrNone(l.set));
    // Occlusion lists, from layer i - 1 down to 0: this layer's bones in that layer's list.
    if (i > 0) {
        // Rounds as alloc does, because it is taken before the first list is allocated and must
        // equal that list's offset. Only this start is stored and the lists lie back to back, so
        // nothing else may be allocated inside the loop.
        const uint32_t start = uint32_t(out_.size() + 3) & ~3u;
        for (int lower = i - 1; lower >= 0; --lower) {
            const std::vector<int16_t>& below = w_.layers_[size_t(lower)].bones;
            std::vector<int16_t> positions;
            // Collects places in the lower layer's list, not bone numbers: with {2, 5, 7} below
            // and {5, 7} here it finds 1 and 2.
            for (size_t p = 0; p < below.size(); ++p)
                if (std::find(l.bones.begin(), l.bones.end(), below[p]) != l.bones.end())
                    positions.push_back(int16_t(p));
            // Each list is a 32-bit count and padded 16-bit places: two places take 4 + 4 = 8
            // bytes. A layer with no bone in common still gets a count of 0, so that the lists can
            // be walked in turn.
            const uint32_t list = alloc(4 + 2 * positions.size() + (positions.size() % 2) * 2);
            u32(list, uint32_t(positions.size()));
            for (size_t k = 0; k < positions.size(); ++k)
                u16(list + 4 + 2 * uint32_t(k), uint16_t(positions[k]));
        }
        u32(at + 0x10, start);
    }
    u8(at + 0x14, uint8_t(i));
    u8(at + 0x15, l.trackSlots);
    u16(at + 0x16, uint16_t(l.bones.size()));
    f32(at + 0x1C, l.startPhase);
    f32(at + 0x20, l.blendTime);
    const int32_t initial = indexOf(actions_, l.initialAction);
    u32(at + 0x24, initial < 0 ? kNone : actionAt_[size_t(initial)]);
    u32(at + 0x28, uint32_t(l.initialCommands.size()));
    u32(at + 0x2C, commandArray(l.initialCommands));
}

// The five list lengths and the argument count are single bytes, so each list must stay within 255
// entries for its count to match. Bytes that are not set here keep the zeros from alloc.
void CharacterDataWriter::Builder::state(const State& s, uint32_t at)
{
    u32(at, str(s.name));
    u32(at + 4, args(s.testArgs));
    u32(at + 8, stateList(s.activates));
    u32(at + 0x0C, stateList(s.blocks));
    f32(at + 0x10, s.timeToLive);
    f32(at + 0x14, s.period);
    u16(at + 0x1A, uint16_t(s.testFunction));
    u8(at + 0x1C, s.flags);
    u8(at + 0x1E, uint8_t(s.testArgs.size()));
    u8(at + 0x1F, uint8_t(s.enter.size()));
    u8(at + 0x20, uint8_t(s.leave.size()));
    u8(at + 0x21, uint8_t(s.timed.size()));
    u8(at + 0x22, uint8_t(s.activates.size()));
    u8(at + 0x23, uint8_t(s.blocks.size()));
    u32(at + 0x24, commandArray(s.enter));
    u32(at + 0x28, commandArray(s.leave));
    u32(at + 0x2C, commandArray(s.timed));
}

void CharacterDataWriter::Builder::sequence(const Sequence& s, uint32_t at)
{
    // A type name given by the caller replaces only the text. The record's size and fields still
    // follow kind, so a name and a layout that disagree can be written on purpose.
    u32(at + 8, str(s.typeName.empty() ? sequenceTypeName(s.kind) : s.typeName));
    u32(at + 12, str(s.name));
    u32(at + 16, commandArray(s.events));
    u32(at + 20, commandArray(s.start));
    u32(at + 24, commandArray(s.end));
    u32(at + 28, s.flags);
    // The same size goes into two neighbouring fields, at 32 and 36.
    u32(at + 32, s.instanceSize);
    u32(at + 36, s.instanceSize);
    f32(at + 44, s.speed);
    f32(at + 48, s.startTime);
    f32(at + 52, s.length);
    f32(at + 56, s.windowStart);
    f32(at + 60, s.windowEnd);
    f32(at + 64, s.windowMargin);
    u16(at + 68, uint16_t(s.events.size()));
    u8(at + 70, uint8_t(s.start.size()));
    u8(at + 71, uint8_t(s.end.size()));
    u16(at + 72, uint16_t(indexOf(variables_, s.phaseVariable)));
    u16(at + 74, uint16_t(indexOf(variables_, s.speedVariable)));
    u32(at + 76, uint32_t(s.playType));
    if (s.kind == Sequence::kAnim) {
        u32(at + 80, s.animId);
        u16(at + 96, uint16_t(indexOf(variables_, s.turnVariable)));
        u16(at + 98, uint16_t(indexOf(variables_, s.turnDirectionVariable)));
        f32(at + 100, s.slowTurnRate);
        f32(at + 104, s.fastTurnRate);
        f32(at + 108, s.referenceX);
        f32(at + 112, s.referenceY);
        return;
    }
    // Children are linked by offset. run has reserved the sequences before filling them, so a
    // child may have been added after its parent.
    std::vector<uint32_t> children;
    for (SequenceId child : s.children)
        children.push_back(sequenceAt_[size_t(child)]);
    u32(at + 80, offsets(children));
    u32(at + 84, uint32_t(children.size()));
    // This position takes 32 bits, so a missing variable is 0xFFFFFFFF here and 0xFFFF in the
    // 16-bit fields above.
    u32(at + 88, uint32_t(indexOf(variables_, s.mixVariable)));
    // The float lists of both mixing kinds are written without a length. The only count in the
    // record is the number of children at 84.
    if (s.kind == Sequence::kMixByLevel) {
        u32(at + 92, floats(s.blendStarts));
        u32(at + 96, floats(s.thresholds));
        f32(at + 100, s.defaultLevel);
        f32(at + 104, s.smoothing);
        f32(at + 108, s.levelScale);
        f32(at + 112, s.levelOffset);
    } else {
        u32(at + 92, uint32_t(indexOf(variables_, s.directionSpeedVariable)));
        f32(at + 96, s.smoothing);
        f32(at + 100, s.speedThreshold);
        u32(at + 104, floats(s.angles));
        u32(at + 108, floats(s.deadZones));
    }
}

void CharacterDataWriter::Builder::action(const Action& a, uint32_t at)
{
    // The action stores its own sorted position, found by name, so two actions of the same name
    // both store the first one's position.
    u16(at, uint16_t(indexOf(actions_, a.name)));
    u8(at + 2, a.flags);
    u8(at + 3, uint8_t(a.weightedBones.size()));
    u8(at + 4, a.layer);
    u8(at + 5, uint8_t(a.transitions.size()));
    u8(at + 6, uint8_t(a.start.size()));
    u8(at + 7, uint8_t(a.end.size()));
    u8(at + 8, uint8_t(a.activates.size()));
    u8(at + 9, uint8_t(a.blocks.size()));
    u32(at + 0x0C, str(a.name));
    // The id is used as an index without a check, so it must come from addSequence on the same
    // writer.
    u32(at + 0x10, sequenceAt_[size_t(a.sequence)]);
    u32(at + 0x14, strOrNone(a.set));
    u32(at + 0x18, transitionArray(a.transitions));
    u32(at + 0x1C, stateList(a.activates));
    u32(at + 0x20, stateList(a.blocks));
    u32(at + 0x24, commandArray(a.start));
    u32(at + 0x28, commandArray(a.end));
    if (!a.weightedBones.empty()) {
        std::vector<float> weights = a.boneWeights;
        // The weights cover the skeleton's whole bone count: {0.5} with 4 bones becomes 0.5, 1, 1,
        // 1, and a longer list is cut. They are written only when weightedBones has entries;
        // otherwise both offsets stay 0.
        weights.resize(size_t(std::max(w_.boneCount, 0)), 1.0f);
        u32(at + 0x2C, floats(weights));
        u32(at + 0x30, shorts(a.weightedBones));
    }
}

void CharacterDataWriter::Builder::table(const ReactionTable& t, uint32_t at)
{
    u32(at, str(t.name));
    // The tables are reserved before they are filled, so a parent may be added later than its
    // child. A negative parent means none.
    u32(at + 4, t.parent < 0 ? kNone : tableAt_[size_t(t.parent)]);
    std::vector<const ReactionEntry*> entries;
    for (const ReactionEntry& e : t.entries)
        entries.push_back(&e);
    // Sorts pointers, which leaves the writer's own entries in their order of addition.
    if (!w_.keepOrder)
        std::stable_sort(entries.begin(), entries.end(),
                         [](const ReactionEntry* a, const ReactionEntry* b) { return nameLess(a->name, b->name); });
    std::vector<uint32_t> list;
    for (const ReactionEntry* e : entries) {
        // The commands of an entry are appended behind it, so entries need not be adjacent; the
        // offset array written at the end links them in sorted order.
        const uint32_t p = alloc(0x1C);
        list.push_back(p);
        u32(p, str(e->name));
        f32(p + 4, e->startPhase);
        f32(p + 8, e->blendTime);
        const int32_t action = indexOf(actions_, e->action);
        const int32_t mirrored = indexOf(actions_, e->mirroredAction);
        // An action name that is missing or unknown becomes kNone, and likewise the mirrored one,
        // so an entry can have either, both or neither.
        u32(p + 0x0C, action < 0 ? kNone : actionAt_[size_t(action)]);
        u32(p + 0x10, uint32_t(e->commands.size()));
        u32(p + 0x14, commandArray(e->commands));
        u32(p + 0x18, mirrored < 0 ? kNone : actionAt_[size_t(mirrored)]);
    }
    u32(at + 8, uint32_t(list.size()));
    u32(at + 0x0C, offsets(list));
}

// Writes 12-byte records side by side, so the header points at the block itself and not at an
// array of offsets. The sort repeats the one in run and gives the same order, which keeps the
// positions stored in commands and sequences in step with the block.
uint32_t CharacterDataWriter::Builder::partDefs(const std::vector<PartDef>& defs)
{
    if (defs.empty())
        return 0;
    const Order order = sortByName(defs);
    const uint32_t at = alloc(12 * defs.size());
    for (size_t p = 0; p < defs.size(); ++p) {
        const PartDef& d = defs[size_t(order.byPosition[p])];
        u32(at + 12 * uint32_t(p), str(d.name));
        u32(at + 12 * uint32_t(p) + 4, str(d.typeName));
        u32(at + 12 * uint32_t(p) + 8, strOrNone(d.set));
    }
    return at;
}

// Lists a sequence before its children. The seen flags place a shared child once, below the first
// parent reached: if 0 and 1 both have child 2, the order is 0, 2, 1. They also end the recursion
// on a cycle.
void CharacterDataWriter::Builder::preOrder(SequenceId id, std::vector<bool>& seen)
{
    if (seen[size_t(id)])
        return;
    seen[size_t(id)] = true;
    sequenceOrder_.push_back(id);
    for (SequenceId child : w_.sequences_[size_t(id)].children)
        preOrder(child, seen);
}

void CharacterDataWriter::Builder::mirrorTable(Layout& layout)
{
    const Mirror& m = w_.mirror;
    // This is the only length written for the mirror data, and it is written even when it is 0;
    // the offsets then stay 0.
    u16(0x6A, uint16_t(m.partners.size()));
    if (m.partners.empty())
        return;
    // At least one record is reserved, so the offset is never 0 once there are partners, even with
    // an empty record list. The self records below follow the same rule.
    const uint32_t records = alloc(48 * std::max<size_t>(m.records.size(), 1));
    for (size_t i = 0; i < m.records.size(); ++i) {
        const uint32_t p = records + 48 * uint32_t(i);
        u32(p + 4, uint32_t(m.records[i].axisMode));
        for (int k = 0; k < 4; ++k)
            f32(p + 0x10 + 4 * uint32_t(k), m.records[i].reference[size_t(k)]);
        u8(p + 0x20, m.records[i].flags);
    }
    const uint32_t selves = alloc(32 * std::max<size_t>(m.selfRecords.size(), 1));
    for (size_t i = 0; i < m.selfRecords.size(); ++i) {
        const uint32_t p = selves + 32 * uint32_t(i);
        for (int k = 0; k < 4; ++k)
            f32(p + 4 * uint32_t(k), m.selfRecords[i].reference[size_t(k)]);
        u32(p + 0x10, uint32_t(m.selfRecords[i].axisMode));
        u8(p + 0x14, m.selfRecords[i].flags);
    }
    u32(0x50, records);
    u32(0x54, selves);
    u32(0x58, layout.mirrorPartners = shorts(m.partners));
    u32(0x5C, shorts(m.recordIndices));
    u32(0x60, shorts(m.selfIndices));
}

Bytes CharacterDataWriter::Builder::run(Layout& layout)
{
    // The orders come first because every later lookup by name depends on them. Layers, groups and
    // tables are not sorted: they are referred to by number.
    states_ = sortByName(w_.states_);
    components_ = sortByName(w_.components_);
    variables_ = sortByName(w_.variables_);
    controllers_ = sortByName(w_.controllers_);
    procAnims_ = sortByName(w_.procAnims_);
    actions_ = sortByName(w_.actions_);
    extraBones_ = sortByName(w_.extraBones_);
    if (w_.keepOrder) {
        for (SequenceId i = 0; i < SequenceId(w_.sequences_.size()); ++i)
            sequenceOrder_.push_back(i);
    } else {
        // Roots in order of addition, each followed by its subtree.
        std::vector<bool> isChild(w_.sequences_.size()), seen(w_.sequences_.size());
        for (const Sequence& s : w_.sequences_)
            for (SequenceId c : s.children)
                isChild[size_t(c)] = true;
        for (SequenceId i = 0; i < SequenceId(w_.sequences_.size()); ++i)
            if (!isChild[size_t(i)])
                preOrder(i, seen);
    }
    commandAt_.assign(w_.commands_.size(), 0);
    transitionAt_.assign(w_.transitions_.size(), 0);

    // The header must be reserved before any alloc, since its fields are written at fixed offsets
    // from 0.
    out_.assign(0x114, 0);
    // The header arrays' records first: other records point at them.
    auto place = [&](size_t count, uint32_t size) {
        std::vector<uint32_t> at;
        for (size_t i = 0; i < count; ++i)
            at.push_back(alloc(size));
        return at;
    };
    // The layout lists offsets by index of addition, whatever the sorted order is, so a caller can
    // find a record by the order in which it was added.
    layout.layers = place(w_.layers_.size(), 0x30);
    layout.states = place(w_.states_.size(), 0x30);
    sequenceAt_.assign(w_.sequences_.size(), 0);
    for (SequenceId id : sequenceOrder_)
        sequenceAt_[size_t(id)] = alloc(sequenceSize(w_.sequences_[size_t(id)].kind));
    layout.sequences = sequenceAt_;
    layout.actions = place(w_.actions_.size(), 0x34);
    actionAt_.clear();
    // Turns the offsets from order of addition into sorted order. With actions "walk" and "Idle"
    // reserved at A and B, actionAt_ becomes {B, A}.
    for (int writerIndex : actions_.byPosition)
        actionAt_.push_back(layout.actions[size_t(writerIndex)]);
    layout.groups = groupAt_ = place(w_.groups_.size(), 0x0C);
    layout.tables = tableAt_ = place(w_.tables_.size(), 0x10);
    layout.procAnims = place(w_.procAnims_.size(), 0x18);

    // Stores the count at the field and the offset of the array 4 bytes further on. An empty list
    // gives 0 for both.
    auto headerArray = [&](uint32_t field, const std::vector<uint32_t>& records) {
        u32(field, uint32_t(records.size()));
        u32(field + 4, offsets(records));
    };
    auto sorted = [](const Order& order, const std::vector<uint32_t>& byWriter) {
        std::vector<uint32_t> list;
        for (int i : order.byPosition)
            list.push_back(byWriter[size_t(i)]);
        return list;
    };
    headerArray(0xAC, layout.layers);
    headerArray(0xBC, sorted(states_, layout.states));
    std::vector<uint32_t> sequences;
    for (SequenceId id : sequenceOrder_)
        sequences.push_back(sequenceAt_[size_t(id)]);
    headerArray(0xC4, sequences);
    headerArray(0xCC, actionAt_);
    headerArray(0xD4, layout.groups);
    headerArray(0xDC, layout.tables);
    headerArray(0xFC, sorted(procAnims_, layout.procAnims));

    // The fill starts only now, when the main records all have their offsets. Strings are numbered
    // on first use and shared commands are placed on first use, so a change in the order of these
    // loops changes the bytes of the image.
    for (size_t i = 0; i < w_.layers_.size(); ++i)
        layer(int(i), layout.layers[i]);
    for (size_t i = 0; i < w_.states_.size(); ++i)
        state(w_.states_[i], layout.states[i]);
    for (size_t i = 0; i < w_.sequences_.size(); ++i)
        sequence(w_.sequences_[i], sequenceAt_[i]);
    for (size_t i = 0; i < w_.actions_.size(); ++i)
        action(w_.actions_[i], layout.actions[i]);
    for (size_t i = 0; i < w_.groups_.size(); ++i) {
        u32(groupAt_[i], str(w_.groups_[i].first));
        u32(groupAt_[i] + 4, uint32_t(w_.groups_[i].second.size()));
        u32(groupAt_[i] + 8, transitionArray(w_.groups_[i].second));
    }
    for (size_t i = 0; i < w_.tables_.size(); ++i)
        table(w_.tables_[i], tableAt_[i]);
    for (size_t i = 0; i < w_.procAnims_.size(); ++i) {
        const ProcAnim& p = w_.procAnims_[i];
        const uint32_t at = layout.procAnims[i];
        u32(at, p.word0);
        u32(at + 4, str(p.name));
        u32(at + 8, p.typeData0);
        u32(at + 0x0C, p.typeData1);
        u32(at + 0x10, str(p.typeName));
        u32(at + 0x14, strOrNone(p.set));
    }

    // This array holds string indices where the other header arrays hold offsets. The names keep
    // the order given, so function numbers in commands, states and conditions need no mapping.
    std::vector<uint32_t> functions;
    for (const std::string& f : w_.functionNames)
        functions.push_back(str(f));
    headerArray(0xB4, functions);
    u32(0xE4, uint32_t(w_.components_.size()));
    u32(0xE8, layout.components = partDefs(w_.components_));
    u32(0xEC, uint32_t(w_.variables_.size()));
    u32(0xF0, layout.variables = partDefs(w_.variables_));
    u32(0xF4, uint32_t(w_.controllers_.size()));
    u32(0xF8, layout.controllers = partDefs(w_.controllers_));
    u32(0x104, uint32_t(w_.spheres_.size()));
    if (!w_.spheres_.empty()) {
        layout.spheres = alloc(48 * w_.spheres_.size());
        for (size_t i = 0; i < w_.spheres_.size(); ++i) {
            const Sphere& s = w_.spheres_[i];
            const uint32_t at = layout.spheres + 48 * uint32_t(i);
            for (int k = 0; k < 3; ++k)
                f32(at + 4 * uint32_t(k), s.centre[k]);
            // Both the square and the radius itself are stored. A radius of -2 gives 4 here and
            // stays -2 in the next field, and 1e30 squares to more than a float can hold.
            f32(at + 0x0C, s.radius * s.radius);
            f32(at + 0x10, s.radius);
            u16(at + 0x20, uint16_t(s.bone));
            u16(at + 0x22, s.mask);
        }
        u32(0x108, layout.spheres);
    }
    u32(0x10C, uint32_t(w_.extraBones_.size()));
    if (!w_.extraBones_.empty()) {
        layout.extraBones = alloc(80 * w_.extraBones_.size());
        for (size_t p = 0; p < w_.extraBones_.size(); ++p) {
            // Bones are placed in sorted order, but the parent number is written as given and is
            // not mapped to the new positions.
            const ExtraBone& b = w_.extraBones_[size_t(extraBones_.byPosition[p])];
            const uint32_t at = layout.extraBones + 80 * uint32_t(p);
            for (int k = 0; k < 16; ++k)
                f32(at + 4 * uint32_t(k), b.transform[size_t(k)]);
            u32(at + 0x40, str(b.name));
            u32(at + 0x44, uint32_t(b.parent));
        }
        u32(0x110, layout.extraBones);
    }
    mirrorTable(layout);

    u32(0x24, uint32_t(w_.boneCount));
    f32(0x28, w_.transitionDelay);
    for (int k = 0; k < 3; ++k)
        f32(0x30 + 4 * uint32_t(k), w_.centre[k]);
    f32(0x40, w_.height);
    f32(0x44, w_.radius);
    u32(0x6C, w_.renderContentId);
    u32(0x70, w_.nodeTreeId);
    u32(0x8C, strOrNone(w_.centreBone));
    u32(0x90, strOrNone(w_.referenceBone));
    // The name is stored even when it is empty, while the names around it become kNone in that
    // case.
    u32(0xA0, str(w_.name));
    u32(0xA4, strOrNone(w_.moduleName));
    u32(0xA8, strOrNone(w_.className));

    if (w_.book) {
        // The body is built from the string list while that list is still open, before the string
        // table fixes its count. It is placed on a 16-byte boundary.
        const Bytes body = w_.book->buildBody(strings_);
        layout.book = alloc(body.size(), 16);
        std::copy(body.begin(), body.end(), out_.begin() + layout.book);
        u32(0x94, layout.book);
    } else {
        u32(0x94, kNone);
    }

    // From here on no string may be added, because the count and the offset slots are sized from
    // strings_.
    layout.stringTable = alloc(4 + 4 * strings_.size());
    u32(0x98, layout.stringTable);
    u32(layout.stringTable, uint32_t(strings_.size()));
    for (size_t i = 0; i < strings_.size(); ++i) {
        // String offsets count from the start of the table and not of the image. For "ab" and "c"
        // the table head takes 4 + 2 * 4 = 12 bytes, so they start at 12 and, after the two
        // letters and the closing zero, at 15.
        u32(layout.stringTable + 4 + 4 * uint32_t(i), uint32_t(out_.size()) - layout.stringTable);
        out_.insert(out_.end(), strings_[i].begin(), strings_[i].end());
        out_.push_back(0);
    }
    // The point table runs to the end: empty.
    out_.resize((out_.size() + 15) & ~size_t(15), 0);
    // The offset equals the size of the image after padding to 16 bytes, for example 112 for 100
    // bytes of data.
    u32(0x9C, uint32_t(out_.size()));
    return out_;
}

// ---------------------------------------------------------------------------------------
// Adders

CharacterDataWriter::CommandId CharacterDataWriter::addCommand(const Command& command)
{
    // The id is the index in commands_, and it stays valid because records are only appended.
    // Names inside the command are resolved at build time, so it may name things that are added
    // later.
    commands_.push_back(command);
    return CommandId(commands_.size() - 1);
}

// The helpers from here on set only the fields that writeCommand reads for their type, and leave
// the rest at the defaults of Command.
CharacterDataWriter::CommandId CharacterDataWriter::stateCommand(const std::string& state, int8_t operation,
                                                                 uint8_t noRecord)
{
    Command c;
    c.type = 0;
    c.target = state;
    c.i1 = operation;
    c.i2 = noRecord;
    return addCommand(c);
}

CharacterDataWriter::CommandId CharacterDataWriter::componentCommand(const std::string& component, int16_t activate)
{
    Command c;
    c.type = 1;
    c.target = component;
    c.i1 = activate;
    return addCommand(c);
}

CharacterDataWriter::CommandId CharacterDataWriter::controllerCommand(const std::string& controller)
{
    Command c;
    c.type = 2;
    c.target = controller;
    // Used only when the name is empty, where writeCommand falls back to i0; an unknown name gives
    // -1 as well.
    c.i0 = -1;
    return addCommand(c);
}

CharacterDataWriter::CommandId CharacterDataWriter::procAnimCommand(const std::string& procAnim, int16_t start,
                                                                    float blendTime)
{
    Command c;
    c.type = 3;
    c.target = procAnim;
    c.i1 = start;
    c.f0 = blendTime;
    return addCommand(c);
}

CharacterDataWriter::CommandId CharacterDataWriter::reactionTableCommand(TableId table)
{
    // The table is given by id and not by name, so it must have been added before this command is
    // made.
    Command c;
    c.type = 4;
    c.i0 = table;
    return addCommand(c);
}

CharacterDataWriter::CommandId CharacterDataWriter::scriptCall(int16_t function, const std::vector<Arg>& args)
{
    Command c;
    c.type = 5;
    c.i0 = function;
    c.args = args;
    return addCommand(c);
}

CharacterDataWriter::CommandId CharacterDataWriter::soundCommand(int16_t stop, const std::string& eventName,
                                                                 int16_t slot)
{
    Command c;
    c.type = 6;
    c.i0 = stop;
    c.i3 = slot;
    c.eventName = eventName;
    return addCommand(c);
}

CharacterDataWriter::CommandId CharacterDataWriter::soundWithCallback(const std::string& eventName, int16_t function,
                                                                      const std::vector<Arg>& args)
{
    Command c;
    c.type = 6;
    // A slot of -1 is stored as 0xFFFF. The callback's function and arguments end up in the nested
    // command of writeCommand.
    c.i3 = -1;
    c.eventName = eventName;
    c.hasCallback = true;
    c.callbackFunction = function;
    c.callbackArgs = args;
    return addCommand(c);
}

CharacterDataWriter::CommandId CharacterDataWriter::layerMirrorCommand(uint8_t layer, uint16_t operation,
                                                                       float blendTime, uint8_t applyToTrack)
{
    Command c;
    c.type = 7;
    c.i0 = layer;
    // writeCommand reads the layer from i0 and this flag from i1, though it stores the flag first.
    c.i1 = applyToTrack;
    c.i2 = operation;
    c.f0 = blendTime;
    return addCommand(c);
}

CharacterDataWriter::CommandId CharacterDataWriter::transitionGroupCommand(GroupId group, int16_t enable)
{
    Command c;
    c.type = 8;
    c.i0 = group;
    c.i1 = enable;
    return addCommand(c);
}

CharacterDataWriter::CommandId CharacterDataWriter::layerFadeCommand(int16_t layer, int16_t fadeOut, float time)
{
    Command c;
    c.type = 9;
    c.i0 = layer;
    c.i1 = fadeOut;
    c.f0 = time;
    return addCommand(c);
}

CharacterDataWriter::CommandId CharacterDataWriter::layerStopCommand(int32_t layer, float time)
{
    Command c;
    c.type = 10;
    c.i0 = layer;
    c.f0 = time;
    return addCommand(c);
}

CharacterDataWriter::CommandId CharacterDataWriter::variableValueCommand(const std::string& variable, float value)
{
    Command c;
    c.type = 11;
    c.target = variable;
    c.f0 = value;
    return addCommand(c);
}

CharacterDataWriter::CommandId CharacterDataWriter::playActionCommand(const std::string& action, float blendTime,
                                                                      float startPhase)
{
    Command c;
    c.type = 12;
    c.target = action;
    c.f0 = blendTime;
    c.f1 = startPhase;
    return addCommand(c);
}

// Its commands are given by id and must come from this writer, while its target and states are
// names that may be added later.
CharacterDataWriter::TransitionId CharacterDataWriter::addTransition(const Transition& t)
{
    transitions_.push_back(t);
    return TransitionId(transitions_.size() - 1);
}

int CharacterDataWriter::addLayer(const Layer& layer)
{
    layers_.push_back(layer);
    return int(layers_.size() - 1);
}

// Returns no id, because states are referred to by name. Actions work the same way.
void CharacterDataWriter::addState(const State& state)
{
    states_.push_back(state);
}

CharacterDataWriter::SequenceId CharacterDataWriter::addSequence(const Sequence& sequence)
{
    sequences_.push_back(sequence);
    return SequenceId(sequences_.size() - 1);
}

// Sets just the name and the animation id; the kind and the other fields keep the defaults of
// Sequence.
CharacterDataWriter::SequenceId CharacterDataWriter::addAnimSequence(const std::string& name, uint32_t animId)
{
    Sequence s;
    s.name = name;
    s.animId = animId;
    return addSequence(s);
}

void CharacterDataWriter::addAction(const Action& action)
{
    actions_.push_back(action);
}

CharacterDataWriter::GroupId CharacterDataWriter::addTransitionGroup(const std::string& name,
                                                                     const std::vector<TransitionId>& transitions)
{
    groups_.emplace_back(name, transitions);
    return GroupId(groups_.size() - 1);
}

CharacterDataWriter::TableId CharacterDataWriter::addReactionTable(const ReactionTable& table)
{
    tables_.push_back(table);
    return TableId(tables_.size() - 1);
}

// Each call uses a new Builder and leaves the writer unchanged, so it can be called again after
// more records are added. A layout passed in should be fresh: offsets of spheres, extra bones,
// mirror partners and the book are set only when those parts exist.
Bytes CharacterDataWriter::build(Layout* layout) const
{
    Layout local;
    Builder builder(*this);
    return builder.run(layout ? *layout : local);
}

} // namespace testsupport
