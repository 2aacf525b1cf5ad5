/*
 * Turns a character image into the records a ChData holds, checking offsets, counts and indices
 * before it uses them. run() reads the header first, which sizes the arrays and maps record
 * offsets to positions, then fetches the node tree and render content, then decodes the sections
 * in a fixed order. Variable-length lists and shared records go into the ChDataStore and the
 * ChData's records point into it, so the store must live as long as they do. Commands, conditions
 * and transitions are cached by offset, so one named twice is decoded once. A false from a section
 * ends the run.
 */
#include "character/ChDataDecoder.h"

#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/String.h"
#include "character/ChData.h"
#include "character/ChSequence.h"
#include "graphics/NodeTree.h"
#include "graphics/RenderContent.h"

#include <algorithm>

namespace {

// The same value marks an absent string index, action offset, parent table offset and book offset.
// Whether absence is allowed is decided at the place of use.
constexpr uint32_t kNone = 0xFFFFFFFF;

// Header fields.
constexpr uint32_t kBoneCount = 0x24;
constexpr uint32_t kTransitionDelay = 0x28;
constexpr uint32_t kCollisionCentre = 0x30;
constexpr uint32_t kCollisionHeight = 0x40;
constexpr uint32_t kCollisionRadius = 0x44;
constexpr uint32_t kMirrorRecords = 0x50;
constexpr uint32_t kMirrorSelfRecords = 0x54;
constexpr uint32_t kMirrorPartners = 0x58;
constexpr uint32_t kMirrorRecordIndices = 0x5C;
constexpr uint32_t kMirrorSelfIndices = 0x60;
constexpr uint32_t kMirrorCovered = 0x6A;
constexpr uint32_t kRenderContentId = 0x6C;
constexpr uint32_t kNodeTreeId = 0x70;
constexpr uint32_t kCentreBone = 0x8C;
constexpr uint32_t kReferenceBone = 0x90;
constexpr uint32_t kBook = 0x94;
constexpr uint32_t kStringTable = 0x98;
constexpr uint32_t kPointTable = 0x9C;
constexpr uint32_t kName = 0xA0;
constexpr uint32_t kModule = 0xA4;
constexpr uint32_t kClass = 0xA8;
// From here each name gives the place of a count, and the array's offset is in the next word: the
// layers' count is at 0xAC and their offset at 0xB0.
constexpr uint32_t kLayers = 0xAC;
constexpr uint32_t kFunctions = 0xB4;
constexpr uint32_t kStates = 0xBC;
constexpr uint32_t kSequences = 0xC4;
constexpr uint32_t kActions = 0xCC;
constexpr uint32_t kGroups = 0xD4;
constexpr uint32_t kTables = 0xDC;
constexpr uint32_t kComponents = 0xE4;
constexpr uint32_t kVariables = 0xEC;
constexpr uint32_t kControllers = 0xF4;
constexpr uint32_t kProcAnims = 0xFC;
constexpr uint32_t kSpheres = 0x104;
constexpr uint32_t kExtraBones = 0x10C;

// Record sizes.
constexpr uint32_t kLayerSize = 0x30;
constexpr uint32_t kStateSize = 0x30;
constexpr uint32_t kActionSize = 0x34;
constexpr uint32_t kTransitionSize = 0x24;
constexpr uint32_t kConditionSize = 0x14;
constexpr uint32_t kGroupSize = 0x0C;
constexpr uint32_t kTableSize = 0x10;
constexpr uint32_t kEntrySize = 0x1C;
constexpr uint32_t kProcAnimSize = 0x18;
constexpr uint32_t kPartDefSize = 12;
constexpr uint32_t kSphereSize = 48;
constexpr uint32_t kExtraBoneSize = 80;
constexpr uint32_t kMirrorRecordSize = 48;
constexpr uint32_t kMirrorSelfSize = 32;
constexpr uint32_t kArgSize = 8;
constexpr uint32_t kInputTestSize = 8;
// Only this much of a sequence record is checked by the header pass; whatever a kind of sequence
// reads past it must be checked in its own fixUp().
constexpr uint32_t kSequenceBaseSize = 80;
// A sound command holds a whole command record at this place. A script call there takes 0x14 bytes
// and ends at 0x28, where the sound's event name index lies; with that word the record is 0x2C
// bytes.
constexpr uint32_t kNestedCommand = 0x14;

// Mixing trees nest at most this deep.
constexpr int kMaxTreeDepth = 32;

// Sizes include the 12 bytes that commands share: type, time and two state indices. Playing an
// action adds three words, 12 + 12 = 0x18. An unlisted type is taken to have the shared part only.
// A new field in a command must be counted here, or decodeCommand() would read past the checked
// range.
uint32_t commandSize(int32_t type)
{
    switch (type) {
    case kChCmdState:
    case kChCmdComponent:
    case kChCmdController:
    case kChCmdReactionTable:
    case kChCmdTransitionGroup:
        return 0x10;
    case kChCmdProcAnim:
    case kChCmdScriptCall:
    case kChCmdLayerMirror:
    case kChCmdLayerFade:
    case kChCmdLayerStop:
    case kChCmdVariableValue:
        return 0x14;
    case kChCmdPlayAction:
        return 0x18;
    case kChCmdSound:
        return 0x2C;
    default:
        return 0x0C;
    }
}

// Moves the values into the store and returns a view of them. A deque does not move its elements
// when it grows at the end, so views handed out earlier stay valid. The stored vectors must not be
// resized afterwards.
template <class T>
std::span<const T> keep(std::deque<std::vector<T>>& store, std::vector<T> values)
{
    return store.emplace_back(std::move(values));
}

} // namespace

// data_out_ receives the records while data_ is the image's bytes that the field readers use. The
// image and the store are held by reference and must outlive the decoder.
ChDataDecoder::ChDataDecoder(ChData& data, const ResourceImage& image, ChDataStore& store)
    : data_out_(data), image_(image), data_(image.data()), store_(store)
{
}

// The parameters are 64 bits wide so that a caller can pass an index times a record size without
// the sum wrapping round to a small, seemingly valid offset.
bool ChDataDecoder::record(uint64_t offset, uint64_t size, uint64_t alignment) const
{
    return offset % alignment == 0 && image_.contains(offset, size);
}

// An absent index gives null and succeeds only where the caller allows it, while an index the
// table cannot resolve fails in either case. The string table must be initialised first, which
// header() does.
bool ChDataDecoder::text(uint32_t index, const char*& out, bool allowNone) const
{
    if (index == kNone) {
        out = nullptr;
        return allowNone;
    }
    out = strings_.getString(index);
    return out != nullptr;
}

// With a count of zero the offset is not looked at, so an empty list may carry any offset. The
// range check stands before resize(), so a huge count fails without a huge allocation.
bool ChDataDecoder::offsetArray(uint32_t array, uint32_t count, std::vector<uint32_t>& out) const
{
    out.clear();
    if (count == 0)
        return true;
    if (!image_.containsArray(array, count, 4, 4))
        return false;
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = u32(array + 4 * i);
    return true;
}

// Needs the book, so book() must run before the sections that call this. A name that matches no
// set, or a character without a book, gives a null set and still succeeds; only an unresolvable
// string index fails.
bool ChDataDecoder::setName(uint32_t index, const PropertySet*& out) const
{
    const char* name = nullptr;
    if (!text(index, name, true))
        return false;
    out = name ? data_out_.findSet(name) : nullptr;
    return true;
}

bool ChDataDecoder::floats(uint32_t offset, uint32_t count, std::vector<float>& out) const
{
    out.clear();
    if (count == 0)
        return true;
    if (!image_.containsArray(offset, count, 4, 4))
        return false;
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = f32(offset + 4 * i);
    return true;
}

// Reads 16-bit indices and tests each against bound, the size of the array they point into. Users
// of the resulting list can therefore index that array without checking again. The list reaches
// the store only once its last value has passed.
bool ChDataDecoder::shorts(uint32_t offset, uint32_t count, int32_t bound, std::span<const int16_t>& out)
{
    out = {};
    if (count == 0)
        return true;
    if (!image_.containsArray(offset, count, 2, 2))
        return false;
    std::vector<int16_t> values(count);
    for (uint32_t i = 0; i < count; ++i) {
        values[i] = s16(offset + 2 * i);
        if (!index(values[i], bound))
            return false;
    }
    out = keep(store_.shorts, std::move(values));
    return true;
}

bool ChDataDecoder::args(uint32_t offset, uint32_t count, std::span<const ChScriptArg>& out)
{
    out = {};
    if (count == 0)
        return true;
    if (!image_.containsArray(offset, count, kArgSize, 4))
        return false;
    std::vector<ChScriptArg> values(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = offset + kArgSize * i;
        ChScriptArg& a = values[i];
        a.kind = s32(at);
        // The integer and the float are two readings of the same word; kind tells which one
        // counts.
        a.integer = s32(at + 4);
        a.real = f32(at + 4);
        // Only a string's word is an index to resolve; any other kind is kept as stored
        // (kinds past 2 build no value when the call is made).
        if (a.kind == ChScriptArg::kString && !text(u32(at + 4), a.text, true))
            return false;
    }
    out = keep(store_.args, std::move(values));
    return true;
}

// ---------------------------------------------------------------------------------------
// Commands

bool ChDataDecoder::decodeCommand(uint32_t offset, ChActionCommand& c, bool nested)
{
    const ChData& d = data_out_;
    // The type has to be read before the record's size is known, so the range is checked twice:
    // first the shared 12 bytes, then the size for that type.
    if (!record(offset, 0x0C))
        return false;
    c.type = s32(offset);
    if (!record(offset, commandSize(c.type)))
        return false;
    c.time = f32(offset + 4);
    c.stateActive = s16(offset + 8);
    c.stateInactive = s16(offset + 0x0A);
    // States, and the other arrays the cases below check against, got their final sizes in
    // header(). A command can therefore name a record that has not been decoded yet.
    const int32_t states = int32_t(d.states_.size());
    if (!index(c.stateActive, states, true) || !index(c.stateInactive, states, true))
        return false;
    const uint32_t o = offset + 0x0C;
    switch (c.type) {
    case kChCmdState:
        c.state = {s16(o), static_cast<int8_t>(u8(o + 2)), u8(o + 3)};
        return index(c.state.state, states);
    case kChCmdComponent:
        c.component = {s16(o), s16(o + 2)};
        return index(c.component.component, int32_t(d.components_.size()));
    case kChCmdController:
        c.controller = {s32(o)};
        // No controller is a valid value here, as no table is for the reaction table command; the
        // other commands below must name an existing record.
        return index(c.controller.controller, int32_t(d.controllers_.size()), true);
    case kChCmdProcAnim:
        c.procAnim = {s16(o), s16(o + 2), f32(o + 4)};
        return index(c.procAnim.procAnim, int32_t(d.procAnims_.size()));
    case kChCmdReactionTable:
        c.reactionTable = {s32(o)};
        return index(c.reactionTable.table, int32_t(d.tables_.size()), true);
    case kChCmdScriptCall: {
        c.scriptCall = {s16(o), s16(o + 2), nullptr};
        // A sound command's nested call may carry no callback.
        if (!index(c.scriptCall.function, int32_t(d.functionNames_.size()), nested) || c.scriptCall.argCount < 0)
            return false;
        std::span<const ChScriptArg> list;
        if (!args(u32(o + 4), uint32_t(c.scriptCall.argCount), list))
            return false;
        // With no arguments the pointer is null, so argCount has to be read first.
        c.scriptCall.args = list.data();
        return true;
    }
    case kChCmdSound: {
        c.sound = {s16(o), s16(o + 2), s16(o + 4), s16(o + 6), nullptr, nullptr};
        // A sound inside a sound is refused, which keeps the recursion to one level.
        if (nested || !text(u32(offset + 0x28), c.sound.eventName))
            return false;
        const uint32_t inner = offset + kNestedCommand;
        if (s32(inner) == kChCmdScriptCall) {
            // c is itself an element of store_.commands when it comes from command(), so this
            // store must keep references valid as it grows; c is written again after the nested
            // call returns.
            ChActionCommand& call = store_.commands.emplace_back();
            if (!decodeCommand(inner, call, true))
                return false;
            c.sound.callback = &call;
            return true;
        }
        // Any other nested record carries no callback.
        return s16(inner + 0x0C) == -1;
    }
    case kChCmdLayerMirror:
        c.layerMirror = {u8(o), u8(o + 1), u16(o + 2), f32(o + 4)};
        // The layer is an unsigned byte here, so only the upper bound needs a test.
        return c.layerMirror.layer < d.layers_.size();
    case kChCmdTransitionGroup:
        c.transitionGroup = {s16(o), s16(o + 2)};
        return index(c.transitionGroup.group, int32_t(d.groups_.size()));
    case kChCmdLayerFade:
        c.layerFade = {s16(o), s16(o + 2), f32(o + 4)};
        return index(c.layerFade.layer, int32_t(d.layers_.size()));
    case kChCmdLayerStop:
        c.layerStop = {s32(o), f32(o + 4)};
        return index(c.layerStop.layer, int32_t(d.layers_.size()));
    case kChCmdVariableValue:
        c.variableValue = {s32(o), f32(o + 4)};
        return index(c.variableValue.variable, int32_t(d.variables_.size()));
    case kChCmdPlayAction:
        c.playAction = {s32(o), f32(o + 4), f32(o + 8)};
        return index(c.playAction.action, int32_t(d.actions_.size()));
    default:
        return true;
    }
}

// Lists that name the same offset share one command object, so a command must be treated as
// read-only after decoding. The cache entry is made after the decoding succeeds; a failed record
// stays in the store unused until the whole ChData is dropped.
bool ChDataDecoder::command(uint32_t offset, const ChActionCommand*& out)
{
    if (const auto found = commandCache_.find(offset); found != commandCache_.end()) {
        out = found->second;
        return true;
    }
    ChActionCommand& c = store_.commands.emplace_back();
    if (!decodeCommand(offset, c, false))
        return false;
    commandCache_.emplace(offset, &c);
    out = &c;
    return true;
}

// Decodes an array of record offsets into a list of pointers through the given member function.
// The same code serves commands, conditions and transitions, each with its own cache behind the
// function.
template <class Record>
bool ChDataDecoder::recordList(uint32_t array, uint32_t count, std::deque<std::vector<const Record*>>& lists,
                               bool (ChDataDecoder::*decode)(uint32_t, const Record*&),
                               std::span<const Record* const>& out)
{
    out = {};
    std::vector<uint32_t> offsets;
    if (!offsetArray(array, count, offsets))
        return false;
    if (offsets.empty())
        return true;
    // The list gets its full size at once and lives in a deque, so neither its elements nor the
    // view in out move when decoding the records adds further lists.
    std::vector<const Record*>& list = lists.emplace_back(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i)
        if (!(this->*decode)(offsets[i], list[i]))
            return false;
    out = list;
    return true;
}

bool ChDataDecoder::commands(uint32_t array, uint32_t count, ChCommandList& out)
{
    return recordList(array, count, store_.commandLists, &ChDataDecoder::command, out);
}

// ---------------------------------------------------------------------------------------
// Transitions

bool ChDataDecoder::actionAt(uint32_t offset, const ChAction*& out, bool allowNone) const
{
    // Gives the address of an action that may not have been filled in yet, so a caller may keep
    // the pointer but must not read through it while decoding. Because nothing is decoded here,
    // two actions whose transitions target each other cause no recursion.
    out = nullptr;
    if (offset == kNone)
        return allowNone;
    const auto found = actionIndex_.find(offset);
    if (found == actionIndex_.end())
        return false;
    out = &data_out_.actions_[size_t(found->second)];
    return true;
}

bool ChDataDecoder::sequenceAt(uint32_t offset, ChSequence*& out) const
{
    // The map is filled by sequences(), so a lookup before that fails. An absent offset is not
    // allowed for.
    const auto found = sequenceIndex_.find(offset);
    if (found == sequenceIndex_.end())
        return false;
    out = data_out_.sequences_[size_t(found->second)].get();
    return true;
}

// Like command(), this decodes a record once and shares it by offset, adding it to the cache only
// when it is complete.
bool ChDataDecoder::condition(uint32_t offset, const ChTransitionCondition*& out)
{
    if (const auto found = conditionCache_.find(offset); found != conditionCache_.end()) {
        out = found->second;
        return true;
    }
    if (!record(offset, kConditionSize))
        return false;
    ChTransitionCondition& c = store_.conditions.emplace_back();
    c.stepTimeout = f32(offset);
    c.mode = u8(offset + 4);
    // The counts are single bytes, apart from the arrays they belong to: the tests' offset is at
    // 0x0C and the arguments' at 0x10.
    const uint8_t testCount = u8(offset + 5);
    const uint8_t argCount = u8(offset + 6);
    c.testFunction = u8(offset + 7);
    c.stateActive = s16(offset + 8);
    c.stateInactive = s16(offset + 0x0A);
    const int32_t states = int32_t(data_out_.states_.size());
    // A condition's progress keeps one done bit a step, 32 of them.
    if (c.mode > 1 || testCount > 32 || (c.testFunction != 255 && c.testFunction >= data_out_.functionNames_.size()) ||
        !index(c.stateActive, states, true) || !index(c.stateInactive, states, true))
        return false;
    if (testCount > 0) {
        const uint32_t tests = u32(offset + 0x0C);
        if (!image_.containsArray(tests, testCount, kInputTestSize, 4))
            return false;
        std::vector<ChInputTest> values(testCount);
        for (uint32_t i = 0; i < testCount; ++i) {
            const uint32_t at = tests + kInputTestSize * i;
            values[i] = {u16(at), u8(at + 2), u8(at + 3), f32(at + 4)};
            // Operators run from 0 to 4; a larger one would reach the compare functions at every
            // test.
            if (values[i].op > 4)
                return false;
        }
        c.tests = keep(store_.inputTests, std::move(values));
    }
    if (!args(u32(offset + 0x10), argCount, c.args))
        return false;
    conditionCache_.emplace(offset, &c);
    out = &c;
    return true;
}

// A record's counts and offsets are not in one order: the command count at 0x0C precedes its
// offset at 0x10, and the condition count is a byte at 0x1F with the offset following at 0x20. A
// transition may have no target action.
bool ChDataDecoder::transition(uint32_t offset, const ChTransition*& out)
{
    if (const auto found = transitionCache_.find(offset); found != transitionCache_.end()) {
        out = found->second;
        return true;
    }
    if (!record(offset, kTransitionSize))
        return false;
    ChTransition& t = store_.transitions.emplace_back();
    t.startPhase = f32(offset);
    t.blendTime = f32(offset + 4);
    if (!actionAt(u32(offset + 8), t.target, true) || !commands(u32(offset + 0x10), u32(offset + 0x0C), t.commands))
        return false;
    t.windowStart = f32(offset + 0x14);
    t.windowEnd = f32(offset + 0x18);
    t.flags = u16(offset + 0x1C);
    t.priority = u8(offset + 0x1E);
    if (!recordList(u32(offset + 0x20), u8(offset + 0x1F), store_.conditionLists, &ChDataDecoder::condition,
                    t.conditions))
        return false;
    transitionCache_.emplace(offset, &t);
    out = &t;
    return true;
}

bool ChDataDecoder::transitions(uint32_t array, uint32_t count, ChTransitionList& out)
{
    return recordList(array, count, store_.transitionLists, &ChDataDecoder::transition, out);
}

// ---------------------------------------------------------------------------------------
// The header and its arrays

void ChDataDecoder::fetch(uint32_t id, ResourceRef& ref) const
{
    // A resource that cannot be had is not an error at this point; the reference is left empty and
    // the caller decides.
    if (!gResourceManager.getResource(id, ref))
        ref.release();
}

// Uses the comparison of the binary searches, case ignored. If the two ever differed, lookups
// could miss records that are present. Lists of none or one pass.
template <class T>
bool ChDataDecoder::sortedByName(const std::vector<T>& records)
{
    for (size_t i = 1; i < records.size(); ++i)
        if (compareNoCase(records[i - 1].name, records[i].name) > 0)
            return false;
    return true;
}

// Leaves the offsets of one array with each record's fixed part already checked, so the section
// decoders can read their fixed fields without a range test.
bool ChDataDecoder::headerArray(uint32_t countField, uint32_t arrayField, std::vector<uint32_t>& offsets,
                                uint32_t recordSize)
{
    if (!offsetArray(u32(arrayField), u32(countField), offsets))
        return false;
    for (uint32_t offset : offsets)
        if (!record(offset, recordSize))
            return false;
    return true;
}

bool ChDataDecoder::header()
{
    ChData& d = data_out_;
    // This one check covers the reads at fixed header places here and in the later sections.
    if (!image_.contains(0, ChData::kHeaderSize))
        return false;
    // bones_ keeps the count for the bounds of bone indices and for the size of masks and weights.
    d.boneCount_ = bones_ = s32(kBoneCount);
    if (bones_ < 0)
        return false;
    d.transitionDelay_ = f32(kTransitionDelay);
    d.collisionCentre_ = Point3(f32(kCollisionCentre), f32(kCollisionCentre + 4), f32(kCollisionCentre + 8));
    d.collisionHeight_ = f32(kCollisionHeight);
    d.collisionRadius_ = f32(kCollisionRadius);
    d.renderContentId_ = u32(kRenderContentId);
    d.nodeTreeId_ = u32(kNodeTreeId);
    // The string table comes first in this condition because the names after it are resolved
    // through it.
    if (!strings_.init(image_, u32(kStringTable)) || !text(u32(kName), d.name_) ||
        !text(u32(kCentreBone), d.centreBone_, true) || !text(u32(kReferenceBone), d.referenceBone_, true))
        return false;

    // The arrays' places first: records refer to each other by index and by offset.
    if (!headerArray(kLayers, kLayers + 4, layerOffsets_, kLayerSize) ||
        !headerArray(kStates, kStates + 4, stateOffsets_, kStateSize) ||
        !headerArray(kSequences, kSequences + 4, sequenceOffsets_, kSequenceBaseSize) ||
        !headerArray(kActions, kActions + 4, actionOffsets_, kActionSize) ||
        !headerArray(kGroups, kGroups + 4, groupOffsets_, kGroupSize) ||
        !headerArray(kTables, kTables + 4, tableOffsets_, kTableSize) ||
        !headerArray(kProcAnims, kProcAnims + 4, procAnimOffsets_, kProcAnimSize))
        return false;
    // These arrays hold their records directly rather than offsets to them, so one range check
    // with the record size covers the whole array. functionNames(), partDefs(), extraBones() and
    // collisionSpheres() depend on it.
    const struct {
        uint32_t field;
        uint32_t size;
    } inlineArrays[] = {{kFunctions, 4},    {kComponents, kPartDefSize}, {kVariables, kPartDefSize},
                        {kControllers, kPartDefSize}, {kSpheres, kSphereSize}, {kExtraBones, kExtraBoneSize}};
    for (const auto& a : inlineArrays) {
        const uint32_t count = u32(a.field);
        if (count > 0 && !image_.containsArray(u32(a.field + 4), count, a.size, 4))
            return false;
    }
    // The counts have been checked against the image by now, so the sizes are bounded by it. These
    // arrays must not be resized later: pointers to actions and reaction tables are handed out
    // while their contents are still being decoded.
    d.layers_.resize(layerOffsets_.size());
    d.functionNames_.resize(u32(kFunctions));
    d.states_.resize(stateOffsets_.size());
    d.actions_.resize(actionOffsets_.size());
    d.groups_.resize(groupOffsets_.size());
    d.tables_.resize(tableOffsets_.size());
    d.components_.resize(u32(kComponents));
    d.variables_.resize(u32(kVariables));
    d.controllers_.resize(u32(kControllers));
    d.procAnims_.resize(procAnimOffsets_.size());
    d.spheres_.resize(u32(kSpheres));
    d.extraBones_.resize(u32(kExtraBones));
    variables_ = int32_t(d.variables_.size());
    // emplace() keeps the first position for an offset that appears twice. For actions a repeat
    // fails later, since one record cannot store two positions; for reaction tables a parent link
    // goes to the first.
    for (size_t i = 0; i < actionOffsets_.size(); ++i)
        actionIndex_.emplace(actionOffsets_[i], int(i));
    for (size_t i = 0; i < tableOffsets_.size(); ++i)
        tableIndex_.emplace(tableOffsets_[i], int(i));
    return true;
}

// Builds the property book, if there is one, and gives it to the ChData. It runs ahead of the
// sections that look up sets through setName().
bool ChDataDecoder::book()
{
    ChData& d = data_out_;
    const uint32_t offset = u32(kBook);
    if (offset == kNone)
        return true;
    if (!record(offset, PropertyBook::kHeaderSize))
        return false;
    // A book of another version is no book; a bad one of the accepted version is bad data.
    if (u32(offset + 32) != PropertyBook::kVersion)
        return true;
    PropertyBookTables tables;
    tables.stringTable = u32(kStringTable);
    const uint32_t points = u32(kPointTable);
    // The points fill the image from their offset to its end, 16 bytes each: an offset of 4032 in
    // an image of 4096 bytes gives 4 points. An absent offset, 0xFFFFFFFF, is not a multiple of 16
    // and leaves the table empty.
    if (points % 16 == 0 && points <= image_.size()) {
        tables.pointTable = points;
        tables.pointCount = (image_.size() - points) / 16;
    }
    PropertyBook* book = PropertyBook::constructInPlace(data_, image_.size(), offset, tables);
    if (!book)
        return false;
    book->unlinkDynamic();
    d.book_.reset(book);
    return true;
}

// Builds three lists with one entry for each covered bone: the partner, the mirror record and the
// in-place record. The header stores indices for them, and the records are decoded here on first
// use.
bool ChDataDecoder::mirrorTable()
{
    ChMirrorTable& m = data_out_.mirror_;
    const int16_t covered = s16(kMirrorCovered);
    // The table may cover fewer bones than the skeleton has but not more. Covering none leaves the
    // table empty, and the offsets are then not examined.
    if (covered < 0 || covered > bones_)
        return false;
    if (covered == 0)
        return true;
    const uint32_t n = uint32_t(covered);
    const uint32_t partners = u32(kMirrorPartners);
    const uint32_t recordIndices = u32(kMirrorRecordIndices);
    const uint32_t selfIndices = u32(kMirrorSelfIndices);
    if (!image_.containsArray(partners, n, 2, 2) || !image_.containsArray(recordIndices, n, 2, 2) ||
        !image_.containsArray(selfIndices, n, 2, 2))
        return false;
    std::vector<int16_t> partnerList(n);
    std::vector<const ChMirrorRecord*>& records = store_.mirrorRecordLists.emplace_back(n, nullptr);
    std::vector<const ChMirrorSelfRecord*>& selves = store_.mirrorSelfLists.emplace_back(n, nullptr);
    // Several bones can name the same record index. These maps make each index decode once, with
    // later bones getting the same pointer.
    std::map<int, const ChMirrorRecord*> decoded;
    std::map<int, const ChMirrorSelfRecord*> decodedSelves;
    for (uint32_t b = 0; b < n; ++b) {
        const int16_t partner = s16(partners + 2 * b);
        const int16_t r = s16(recordIndices + 2 * b);
        const int16_t s = s16(selfIndices + 2 * b);
        // -1 means none for the three indices, but a bone with a partner must also have a mirror
        // record, so code that finds a partner can rely on records_ for that bone.
        if (!index(partner, covered, true) || r < -1 || s < -1 || (partner != -1 && r == -1))
            return false;
        partnerList[b] = partner;
        if (r >= 0) {
            auto& slot = decoded[r];
            if (!slot) {
                // No count of the records is stored, so the index has no upper limit of its own;
                // the range check on the 64-bit offset is what bounds it.
                const uint64_t at = u32(kMirrorRecords) + uint64_t(r) * kMirrorRecordSize;
                if (!record(at, kMirrorRecordSize))
                    return false;
                const uint32_t a = uint32_t(at);
                slot = &store_.mirrorRecords.emplace_back(
                    ChMirrorRecord{s32(a + 4), Quat(f32(a + 0x10), f32(a + 0x14), f32(a + 0x18), f32(a + 0x1C)),
                                   u8(a + 0x20)});
            }
            records[b] = slot;
        }
        if (s >= 0) {
            auto& slot = decodedSelves[s];
            if (!slot) {
                // The in-place records are 32 bytes apart, so index 3 lies 96 bytes from their
                // start.
                const uint64_t at = u32(kMirrorSelfRecords) + uint64_t(s) * kMirrorSelfSize;
                if (!record(at, kMirrorSelfSize))
                    return false;
                const uint32_t a = uint32_t(at);
                slot = &store_.mirrorSelfRecords.emplace_back(ChMirrorSelfRecord{
                    Quat(f32(a), f32(a + 4), f32(a + 8), f32(a + 0x0C)), s32(a + 0x10), u8(a + 0x14)});
            }
            selves[b] = slot;
        }
    }
    // The table is filled at the end, once each covered bone has passed.
    m.partners_ = keep(store_.shorts, std::move(partnerList));
    m.records_ = records;
    m.selfRecords_ = selves;
    return true;
}

// Decodes layers from the lowest up, an order the occlusion lists need because they are checked
// against the bones of the layers below.
bool ChDataDecoder::layers()
{
    std::vector<ChLayerDef>& out = data_out_.layers_;
    for (size_t i = 0; i < out.size(); ++i) {
        const uint32_t at = layerOffsets_[i];
        ChLayerDef& l = out[i];
        l.index = u8(at + 0x14);
        l.trackSlots = u8(at + 0x15);
        const int16_t boneCount = s16(at + 0x16);
        // A layer stores its own position, which must agree with its place in the array. The bone
        // count's sign is tested before it is converted for shorts().
        if (!text(u32(at), l.name) || l.index != i || boneCount < 0 ||
            !shorts(u32(at + 4), uint32_t(boneCount), bones_, l.bones) || !setName(u32(at + 0x0C), l.set))
            return false;
        // One bit for each skeleton bone, rounded up to whole words: 32 bones take 1 word, 33 take
        // 2 and none takes 0, in which case the mask stays empty.
        const uint32_t maskWords = (uint32_t(bones_) + 31) / 32;
        if (maskWords > 0) {
            const uint32_t mask = u32(at + 8);
            if (!image_.containsArray(mask, maskWords, 4, 4))
                return false;
            std::vector<uint32_t> words(maskWords);
            for (uint32_t k = 0; k < maskWords; ++k)
                words[k] = u32(mask + 4 * k);
            l.boneMask = keep(store_.words, std::move(words));
        }
        if (i > 0) {
            std::vector<std::span<const int16_t>> lists(i);
            uint64_t cursor = u32(at + 0x10);
            for (size_t k = 0; k < i; ++k) {
                // The lists run downwards from the layer just below: for layer 2, lists[0] belongs
                // to layer 1 and lists[1] to layer 0. Their values are positions in that layer's
                // bone list, not bone numbers, as the bound shows.
                const size_t lower = i - 1 - k;
                if (!record(cursor, 4))
                    return false;
                const int32_t n = s32(uint32_t(cursor));
                if (n < 0 || !shorts(uint32_t(cursor + 4), uint32_t(n), int32_t(out[lower].bones.size()), lists[k]))
                    return false;
                // The lists lie one behind another, each a 4-byte count and 16-bit values padded
                // to a multiple of 4. A count of 3 takes 4 + 6 + 2 = 12 bytes, a count of 2 takes
                // 8.
                cursor += 4 + 2 * uint64_t(n) + (n % 2 ? 2 : 0);
            }
            l.occlusion = store_.spanLists.emplace_back(std::move(lists));
        }
        l.initialStartPhase = f32(at + 0x1C);
        l.initialBlendTime = f32(at + 0x20);
        // Actions are decoded after the layers, so this takes only the action's address; its
        // offset is already in the map from header().
        if (!actionAt(u32(at + 0x24), l.initialAction, true) ||
            !commands(u32(at + 0x2C), u32(at + 0x28), l.initialCommands))
            return false;
    }
    return true;
}

bool ChDataDecoder::functionNames()
{
    // The array holds string indices. Conditions, states and script calls check their function
    // numbers against its size, which is set before the names are filled in.
    std::vector<const char*>& out = data_out_.functionNames_;
    const uint32_t array = u32(kFunctions + 4);
    for (size_t i = 0; i < out.size(); ++i)
        if (!text(u32(array + 4 * uint32_t(i)), out[i]))
            return false;
    return true;
}

bool ChDataDecoder::states()
{
    std::vector<ChStateDef>& out = data_out_.states_;
    // Activated and blocked states are given by position, so a state can name one that comes later
    // in the array.
    const int32_t count = int32_t(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const uint32_t at = stateOffsets_[i];
        ChStateDef& s = out[i];
        const int8_t argCount = static_cast<int8_t>(u8(at + 0x1E));
        // In the order stored: enter, leave and timed commands, then activated and blocked states.
        // The calls below use them in another order, so the subscripts matter.
        const int8_t counts[5] = {static_cast<int8_t>(u8(at + 0x1F)), static_cast<int8_t>(u8(at + 0x20)),
                                  static_cast<int8_t>(u8(at + 0x21)), static_cast<int8_t>(u8(at + 0x22)),
                                  static_cast<int8_t>(u8(at + 0x23))};
        // The signed bytes are tested before they are widened; a negative one would otherwise turn
        // into a huge unsigned count.
        if (argCount < 0 || std::any_of(std::begin(counts), std::end(counts), [](int8_t n) { return n < 0; }))
            return false;
        s.timeToLive = f32(at + 0x10);
        s.period = f32(at + 0x14);
        s.testFunction = s16(at + 0x1A);
        s.flags = u8(at + 0x1C);
        if (!text(u32(at), s.name) || !args(u32(at + 4), uint32_t(argCount), s.testArgs) ||
            !shorts(u32(at + 8), uint32_t(counts[3]), count, s.activates) ||
            !shorts(u32(at + 0x0C), uint32_t(counts[4]), count, s.blocks) ||
            !index(s.testFunction, int32_t(data_out_.functionNames_.size()), true) ||
            !commands(u32(at + 0x24), uint32_t(counts[0]), s.enterCommands) ||
            !commands(u32(at + 0x28), uint32_t(counts[1]), s.leaveCommands) ||
            !commands(u32(at + 0x2C), uint32_t(counts[2]), s.timedCommands))
            return false;
    }
    // findState() searches by halves and needs this order.
    return sortedByName(out);
}

// Checks that a tree lies in the array as its root followed by each child's whole subtree, and
// gives the number of entries it takes up. With a root at 4 whose first child at 5 has one child
// of its own at 6, the second child must be at 7, and size becomes 4. As a child always lies after
// its parent, a cycle cannot pass.
bool ChDataDecoder::sequenceTree(int index, int depth, int& size) const
{
    if (depth > kMaxTreeDepth)
        return false;
    const auto& all = data_out_.sequences_;
    int next = index + 1;
    for (ChSequence* child : all[size_t(index)]->getChildren()) {
        int childSize = 0;
        if (size_t(next) >= all.size() || child != all[size_t(next)].get() || !sequenceTree(next, depth + 1, childSize))
            return false;
        next += childSize;
    }
    size = next - index;
    return true;
}

// Works in passes over the whole array: make the objects, fix them up, check the tree layout, then
// run postLoad() on the trees. Each pass relies on the one before being finished for every
// sequence.
bool ChDataDecoder::sequences()
{
    auto& out = data_out_.sequences_;
    // Each object is made from its stored type name first, so that trees can name their
    // children by offset while they decode.
    for (size_t i = 0; i < sequenceOffsets_.size(); ++i) {
        const char* typeName = nullptr;
        if (!text(u32(sequenceOffsets_[i] + 8), typeName))
            return false;
        const ChTypeRecord* type = gChTypeRegistry.find(typeName);
        // An unknown type, one that has no factory or one that is not a sequence is bad data here,
        // whereas a part definition of unknown type is accepted.
        if (!type || !type->factory || !gChTypeRegistry.isKindOf(type, &ChSequence::sType))
            return false;
        std::unique_ptr<ChTypedObj> object(type->factory(nullptr));
        auto* sequence = dynamic_cast<ChSequence*>(object.get());
        if (!sequence)
            return false;
        // Ownership passes from the pointer of the base type to the array only after the cast has
        // succeeded, so an object of the wrong type is still deleted on the early return.
        object.release();
        out.emplace_back(sequence);
        if (!sequenceIndex_.emplace(sequenceOffsets_[i], int(i)).second)
            return false;  // one record made twice
    }
    // fixUp() gets the decoder itself, so a sequence reads its fields with the same checked
    // helpers and finds its children with sequenceAt().
    for (size_t i = 0; i < out.size(); ++i)
        if (!out[i]->fixUp(*this, sequenceOffsets_[i]))
            return false;
    int size = 0;
    // Only roots are visited: size is at least 1 and carries the loop past the whole tree. A root
    // counts as depth 1, so trees of up to 32 levels pass.
    for (size_t i = 0; i < out.size(); i += size_t(size))
        if (!sequenceTree(int(i), 1, size))
            return false;
    // postLoad() returns how many entries to step over, so it has to be at least 1 or the loop
    // would not move on.
    for (size_t i = 0; i < out.size();)
        i += size_t(out[i]->postLoad());
    return true;
}

// Must follow sequences(), because an action needs its sequence object. Transitions and commands
// are decoded from here on first use or found in the cache.
bool ChDataDecoder::actions()
{
    std::vector<ChAction>& out = data_out_.actions_;
    const int32_t states = int32_t(data_out_.states_.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const uint32_t at = actionOffsets_[i];
        ChAction& a = out[i];
        a.position = u16(at);
        a.flags = u8(at + 2);
        const uint8_t weighted = u8(at + 3);
        a.layer = u8(at + 4);
        ChSequence* sequence = nullptr;
        // Like a layer, an action stores its own position, which has to match. The checks of the
        // position and layer also stop the row before its lists are decoded.
        if (a.position != i || a.layer >= data_out_.layers_.size() || !text(u32(at + 0x0C), a.name) ||
            !sequenceAt(u32(at + 0x10), sequence) || !setName(u32(at + 0x14), a.set) ||
            !transitions(u32(at + 0x18), u8(at + 5), a.transitions) ||
            !shorts(u32(at + 0x1C), u8(at + 8), states, a.activates) ||
            !shorts(u32(at + 0x20), u8(at + 9), states, a.blocks) ||
            !commands(u32(at + 0x24), u8(at + 6), a.startCommands) ||
            !commands(u32(at + 0x28), u8(at + 7), a.endCommands) ||
            !shorts(u32(at + 0x30), weighted, bones_, a.weightedBones))
            return false;
        a.sequence = sequence;
        if (weighted > 0) {
            std::vector<float> weights;
            // The weights cover the whole skeleton, one float a bone, although weightedBones may
            // list just a few. With 40 bones and 3 weighted ones, 40 floats are read. Without
            // weighted bones the stored weights are ignored.
            if (!floats(u32(at + 0x2C), uint32_t(bones_), weights))
                return false;
            a.boneWeights = keep(store_.floats, std::move(weights));
        }
    }
    return sortedByName(out);
}

bool ChDataDecoder::reactionTables()
{
    std::vector<ChReactionTable>& out = data_out_.tables_;
    for (size_t i = 0; i < out.size(); ++i) {
        const uint32_t at = tableOffsets_[i];
        ChReactionTable& t = out[i];
        if (!text(u32(at), t.name))
            return false;
        // A parent is named by its record's offset and may come later in the array, since only its
        // address is taken here.
        const uint32_t parent = u32(at + 4);
        if (parent != kNone) {
            const auto found = tableIndex_.find(parent);
            if (found == tableIndex_.end())
                return false;
            t.parent = &out[size_t(found->second)];
        }
        std::vector<uint32_t> offsets;
        if (!offsetArray(u32(at + 0x0C), u32(at + 8), offsets))
            return false;
        if (offsets.empty())
            continue;
        // The list can be referred to while more entries are decoded, as it already has its full
        // size; slots not yet reached are null, and the order check below looks only at the one
        // before.
        std::vector<const ChReactionEntry*>& list = store_.entryLists.emplace_back(offsets.size());
        for (size_t k = 0; k < offsets.size(); ++k) {
            const uint32_t e = offsets[k];
            if (!record(e, kEntrySize))
                return false;
            ChReactionEntry& entry = store_.entries.emplace_back();
            entry.startPhase = f32(e + 4);
            entry.blendTime = f32(e + 8);
            if (!text(u32(e), entry.name) || !actionAt(u32(e + 0x0C), entry.action, true) ||
                !commands(u32(e + 0x14), u32(e + 0x10), entry.commands) ||
                !actionAt(u32(e + 0x18), entry.mirroredAction, true))
                return false;
            // findEntry() halves each table's list, so the names must be in order within a table;
            // nothing is asked of the order between tables.
            if (k > 0 && compareNoCase(list[k - 1]->name, entry.name) > 0)
                return false;
            list[k] = &entry;
        }
        t.entries = list;
    }
    // Parent chains end: none is longer than the number of tables.
    for (const ChReactionTable& t : out) {
        size_t steps = 0;
        // With 3 tables a chain that ends has at most 2 parents. A cycle, even a table that is its
        // own parent, keeps counting until the fourth step exceeds 3 and fails. findEntry() loops
        // without a limit because of this check.
        for (const ChReactionTable* p = t.parent; p; p = p->parent)
            if (++steps > out.size())
                return false;
    }
    return true;
}

// Serves components, variables and controllers, which share one 12-byte layout. The array's range
// was checked in header(), so the loop only computes places: definition 2 begins 24 bytes in.
bool ChDataDecoder::partDefs(uint32_t countField, uint32_t arrayField, std::vector<ChPartDef>& out)
{
    const uint32_t array = u32(arrayField);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint32_t at = array + kPartDefSize * uint32_t(i);
        ChPartDef& p = out[i];
        if (!text(u32(at), p.name) || !text(u32(at + 4), p.typeName) || !setName(u32(at + 8), p.set))
            return false;
        // A type name the registry does not know leaves type null and the image stays valid, so
        // code that creates parts has to check it.
        p.type = gChTypeRegistry.find(p.typeName);
    }
    (void)countField;
    return sortedByName(out);
}

// The records are reached through offsets, unlike the inline part definitions. The first word and
// the two type data words are copied as stored, with no check on their values.
bool ChDataDecoder::procAnims()
{
    std::vector<ChProcAnimDef>& out = data_out_.procAnims_;
    for (size_t i = 0; i < out.size(); ++i) {
        const uint32_t at = procAnimOffsets_[i];
        ChProcAnimDef& p = out[i];
        p.word0 = u32(at);
        p.typeData0 = u32(at + 8);
        p.typeData1 = u32(at + 0x0C);
        if (!text(u32(at + 4), p.name) || !text(u32(at + 0x10), p.typeName) || !setName(u32(at + 0x14), p.set))
            return false;
        p.type = gChTypeRegistry.find(p.typeName);
    }
    return sortedByName(out);
}

// Groups are used by position, through the index in the transition group command, so no name order
// is demanded.
bool ChDataDecoder::transitionGroups()
{
    std::vector<ChTransitionGroup>& out = data_out_.groups_;
    for (size_t i = 0; i < out.size(); ++i) {
        const uint32_t at = groupOffsets_[i];
        if (!text(u32(at), out[i].name) || !transitions(u32(at + 8), u32(at + 4), out[i].transitions))
            return false;
    }
    return true;
}

// Each bone takes 80 bytes: four rows of four floats fill the first 64, then come the name at 0x40
// and the parent at 0x44.
bool ChDataDecoder::extraBones()
{
    std::vector<ChExtraBone>& out = data_out_.extraBones_;
    const uint32_t array = u32(kExtraBones + 4);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint32_t at = array + kExtraBoneSize * uint32_t(i);
        ChExtraBone& b = out[i];
        for (uint32_t r = 0; r < 4; ++r) {
            Point3& row = b.transform.row[r];
            row = Point3(f32(at + 16 * r), f32(at + 16 * r + 4), f32(at + 16 * r + 8));
            row.w = f32(at + 16 * r + 12);
        }
        b.parent = s32(at + 0x44);
        // The parent may be a skeleton bone or an extra bone before this one. With 20 skeleton
        // bones, extra bone 2 may name 0 to 21. This rules out cycles and lets transforms be
        // worked out in one forward pass.
        if (!text(u32(at + 0x40), b.name) || !index(b.parent, bones_ + int32_t(i)))
            return false;
    }
    return sortedByName(out);
}

bool ChDataDecoder::collisionSpheres()
{
    std::vector<ChCollisionSphere>& out = data_out_.spheres_;
    const uint32_t array = u32(kSpheres + 4);
    // Sphere bones use the same numbering as extra bone parents: skeleton bones first, then the
    // extra ones. With 20 and 3 the valid numbers are 0 to 22.
    const int32_t bones = bones_ + int32_t(data_out_.extraBones_.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const uint32_t at = array + kSphereSize * uint32_t(i);
        ChCollisionSphere& s = out[i];
        s.centre = Point3(f32(at), f32(at + 4), f32(at + 8));
        // Both radius2 and radius are read from the record; neither is computed from the other,
        // nor are they compared.
        s.radius2 = f32(at + 0x0C);
        s.radius = f32(at + 0x10);
        s.bone = s16(at + 0x20);
        s.mask = u16(at + 0x22);
        if (!index(s.bone, bones))
            return false;
    }
    return true;
}

bool ChDataDecoder::run()
{
    ChData& d = data_out_;
    if (!header())
        return false;
    // The skeleton first: the bone count must be its node count.
    fetch(d.nodeTreeId_, d.nodeTree_);
    // A missing tree or a resource of another kind is tolerated and leaves the reference empty.
    // Only a real tree whose node count differs fails, since bone numbers would then not fit the
    // skeleton.
    if (!asNodeTree(d.nodeTree_))
        d.nodeTree_.release();
    else if (asNodeTree(d.nodeTree_)->getNodeCount() != bones_)
        return false;
    fetch(d.renderContentId_, d.renderContent_);
    if (!dynamic_cast<RenderContent*>(d.renderContent_.get()))
        d.renderContent_.release();  // another kind stays empty
    // The order matters: the book comes before the sections that look up sets, and the sequences
    // before the actions that refer to them. The chain stops at the first failure, leaving a
    // partly filled ChData that createFromImage() deletes.
    return book() && text(u32(kModule), d.moduleName_, true) && text(u32(kClass), d.className_, true) &&
           mirrorTable() && layers() && functionNames() && states() && sequences() && actions() &&
           reactionTables() && partDefs(kComponents, kComponents + 4, d.components_) &&
           partDefs(kVariables, kVariables + 4, d.variables_) &&
           partDefs(kControllers, kControllers + 4, d.controllers_) && procAnims() && transitionGroups() &&
           extraBones() && collisionSpheres();
}
