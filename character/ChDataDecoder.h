// The one checking pass that makes a ChData from its image (inside the character library;
// the sequences decode their own records through it). Every offset is checked before it is
// read: the record whole inside the image and aligned, counts times sizes without
// overflow, string indices inside the string table, indices inside their arrays. Records
// go into the ChData's store; nothing is written into the image.
#pragma once

#include "Framework/ResourceImage.h"
#include "character/ChDataRecords.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <span>
#include <vector>

class ChData;
class ChSequence;
class ResourceRef;

// Native records the ChData owns, in containers whose elements never move.
struct ChDataStore {
    std::deque<ChActionCommand> commands;
    std::deque<ChTransition> transitions;
    std::deque<ChTransitionCondition> conditions;
    std::deque<ChReactionEntry> entries;
    std::deque<ChMirrorRecord> mirrorRecords;
    std::deque<ChMirrorSelfRecord> mirrorSelfRecords;
    std::deque<std::vector<const ChActionCommand*>> commandLists;
    std::deque<std::vector<const ChTransition*>> transitionLists;
    std::deque<std::vector<const ChTransitionCondition*>> conditionLists;
    std::deque<std::vector<const ChReactionEntry*>> entryLists;
    std::deque<std::vector<const ChMirrorRecord*>> mirrorRecordLists;
    std::deque<std::vector<const ChMirrorSelfRecord*>> mirrorSelfLists;
    std::deque<std::vector<std::span<const int16_t>>> spanLists;
    std::deque<std::vector<ChScriptArg>> args;
    std::deque<std::vector<ChInputTest>> inputTests;
    std::deque<std::vector<int16_t>> shorts;
    std::deque<std::vector<uint32_t>> words;
    std::deque<std::vector<float>> floats;
};

class ChDataDecoder {
public:
    ChDataDecoder(ChData& data, const ResourceImage& image, ChDataStore& store);

    // Decodes the whole image into the ChData; false when anything is bad.
    bool run();

    // Reads for records already checked with `record`.
    uint32_t u32(uint32_t at) const { return loadU32(data_ + at); }
    int32_t s32(uint32_t at) const { return static_cast<int32_t>(u32(at)); }
    uint16_t u16(uint32_t at) const { return uint16_t(data_[at] | (data_[at + 1] << 8)); }
    int16_t s16(uint32_t at) const { return static_cast<int16_t>(u16(at)); }
    uint8_t u8(uint32_t at) const { return data_[at]; }
    float f32(uint32_t at) const
    {
        float f;
        std::memcpy(&f, data_ + at, sizeof f);
        return f;
    }

    // `size` bytes at `offset` inside the image, `offset` a multiple of `alignment`.
    bool record(uint64_t offset, uint64_t size, uint64_t alignment = 4) const;
    // A string index's text; -1 gives null only when `allowNone`.
    bool text(uint32_t index, const char*& out, bool allowNone = false) const;
    // An index field: -1 when allowed, else in [0, count).
    static bool index(int32_t value, int32_t count, bool allowNone = false)
    {
        return (allowNone && value == -1) || (value >= 0 && value < count);
    }
    // An offset array of `count` commands.
    bool commands(uint32_t array, uint32_t count, ChCommandList& out);
    // `count` floats at `offset` (not read when count is 0).
    bool floats(uint32_t offset, uint32_t count, std::vector<float>& out) const;
    // The sequence of the header's array stored at `offset`.
    bool sequenceAt(uint32_t offset, ChSequence*& out) const;
    // Fetches a resource of another kind by id (the reference empty when it is missing).
    void fetch(uint32_t id, ResourceRef& ref) const;

    int32_t getBoneCount() const { return bones_; }
    int32_t getVariableCount() const { return variables_; }

private:
    bool header();
    bool stringTable();
    bool book();
    bool mirrorTable();
    bool headerArray(uint32_t countField, uint32_t arrayField, std::vector<uint32_t>& offsets, uint32_t recordSize);
    bool layers();
    bool functionNames();
    bool states();
    bool sequences();
    bool sequenceTree(int index, int depth, int& size) const;
    bool actions();
    bool reactionTables();
    bool partDefs(uint32_t countField, uint32_t arrayField, std::vector<ChPartDef>& out);
    bool procAnims();
    bool transitionGroups();
    bool extraBones();
    bool collisionSpheres();

    bool command(uint32_t offset, const ChActionCommand*& out);
    bool decodeCommand(uint32_t offset, ChActionCommand& c, bool nested);
    bool args(uint32_t offset, uint32_t count, std::span<const ChScriptArg>& out);
    bool shorts(uint32_t offset, uint32_t count, int32_t bound, std::span<const int16_t>& out);
    bool transitions(uint32_t array, uint32_t count, ChTransitionList& out);
    bool transition(uint32_t offset, const ChTransition*& out);
    bool condition(uint32_t offset, const ChTransitionCondition*& out);
    bool actionAt(uint32_t offset, const ChAction*& out, bool allowNone) const;
    bool offsetArray(uint32_t array, uint32_t count, std::vector<uint32_t>& out) const;
    // Each record an offset array names, decoded by `decode` into a list the store keeps; an
    // empty array gives an empty list.
    template <class Record>
    bool recordList(uint32_t array, uint32_t count, std::deque<std::vector<const Record*>>& lists,
                    bool (ChDataDecoder::*decode)(uint32_t, const Record*&), std::span<const Record* const>& out);
    bool setName(uint32_t index, const PropertySet*& out) const;
    // Names of a sorted array never descend (case ignored).
    template <class T>
    static bool sortedByName(const std::vector<T>& records);

    ChData& data_out_;
    const ResourceImage& image_;
    const uint8_t* data_;
    ChDataStore& store_;
    VrxStringTableWrapper strings_;
    int32_t bones_ = 0;
    int32_t variables_ = 0;
    std::vector<uint32_t> layerOffsets_, stateOffsets_, sequenceOffsets_, actionOffsets_, groupOffsets_,
        tableOffsets_, procAnimOffsets_;
    std::map<uint32_t, int> actionIndex_, sequenceIndex_, tableIndex_;
    std::map<uint32_t, const ChActionCommand*> commandCache_;
    std::map<uint32_t, const ChTransition*> transitionCache_;
    std::map<uint32_t, const ChTransitionCondition*> conditionCache_;
};
