// The records of a character data file, decoded. ChData (character/ChData.h) checks every
// record of its image once, when it is made, and decodes it into these native records,
// which it owns: names are texts inside the image, set names the sets of the image's
// embedded book (null when the book or the set is absent), offsets that name a record of
// a header array (a sequence, an action, a reaction table) pointers to that record, other
// offset arrays spans of records. A record that several arrays share is decoded once.
//
// Index fields (states, components, variables, controllers, procedural animations,
// layers, actions, transition groups, reaction tables, script functions) are positions in
// the ChData's arrays and lie inside them; -1 is kept where the field allows none.
#pragma once

#include "Framework/Point3.h"
#include "Framework/Quat.h"
#include "Framework/XForm3.h"
#include "character/ChMirrorTable.h"

#include <cstdint>
#include <span>

class ChSequence;
class PropertySet;
struct ChAction;
struct ChTypeRecord;

struct ChScriptArg {
    enum Kind : int32_t { kInt = 0, kFloat = 1, kString = 2 };
    int32_t kind = kInt;       // any other kind is kept as stored
    int32_t integer = 0;       // kind 0 (also the raw word of the others)
    float real = 0.0f;         // kind 1
    const char* text = nullptr;  // kind 2; null for -1
};

struct ChInputTest {
    uint16_t inputCode = 0;
    uint8_t op = 0;     // ChCompareOp, 0-4
    uint8_t index = 0;  // stick or button group
    float value = 0.0f;
};

// Command types.
enum ChCommandType : int32_t {
    kChCmdState = 0,
    kChCmdComponent = 1,
    kChCmdController = 2,
    kChCmdProcAnim = 3,
    kChCmdReactionTable = 4,
    kChCmdScriptCall = 5,
    kChCmdSound = 6,
    kChCmdLayerMirror = 7,
    kChCmdTransitionGroup = 8,
    kChCmdLayerFade = 9,
    kChCmdLayerStop = 10,
    kChCmdVariableValue = 11,
    kChCmdPlayAction = 12,
};

struct ChActionCommand;

// The operands of each command type, as stored after the common fields.
struct ChStateOperands {
    int16_t state;
    int8_t operation;  // 0 activate, 1 deactivate, 2 block, 3 unblock
    uint8_t noRecord;  // non-zero: do not record the change against the action being started
};
struct ChComponentOperands {
    int16_t component;
    int16_t activate;
};
struct ChControllerOperands {
    int32_t controller;  // -1: no active controller
};
struct ChProcAnimOperands {
    int16_t procAnim;
    int16_t start;
    float blendTime;
};
struct ChReactionTableOperands {
    int32_t table;  // -1: no current table
};
struct ChScriptCallOperands {
    int16_t function;  // -1 none (a sound command's callback only)
    int16_t argCount;
    const ChScriptArg* args;
};
struct ChSoundOperands {
    int16_t stop;
    int16_t persistent;
    int16_t follow;
    int16_t slot;                      // -1: every slot (stop) or none (play)
    const ChActionCommand* callback;   // the nested type-5 record; null when it carries none
    const char* eventName;
};
struct ChLayerMirrorOperands {
    uint8_t applyToTrack;
    uint8_t layer;
    uint16_t operation;  // 0 mirror, 1 unmirror, 2 toggle
    float blendTime;
};
struct ChTransitionGroupOperands {
    int16_t group;
    int16_t enable;
};
struct ChLayerFadeOperands {
    int16_t layer;
    int16_t fadeOut;
    float time;
};
struct ChLayerStopOperands {
    int32_t layer;
    float time;
};
struct ChVariableValueOperands {
    int32_t variable;
    float value;
};
struct ChPlayActionOperands {
    int32_t action;
    float blendTime;
    float startPhase;
};

struct ChActionCommand {
    int32_t type = 0;  // ChCommandType; other values do nothing
    float time = 0.0f;
    int16_t stateActive = -1;    // must be active for the command to run, -1 none
    int16_t stateInactive = -1;  // must be inactive, -1 none
    // The member `type` names; none for other types.
    union {
        ChStateOperands state;
        ChComponentOperands component;
        ChControllerOperands controller;
        ChProcAnimOperands procAnim;
        ChReactionTableOperands reactionTable;
        ChScriptCallOperands scriptCall;
        ChSoundOperands sound;
        ChLayerMirrorOperands layerMirror;
        ChTransitionGroupOperands transitionGroup;
        ChLayerFadeOperands layerFade;
        ChLayerStopOperands layerStop;
        ChVariableValueOperands variableValue;
        ChPlayActionOperands playAction;
    };

    ChActionCommand() : sound{} {}
    std::span<const ChScriptArg> getArgs() const
    {
        return type == kChCmdScriptCall && scriptCall.args
                   ? std::span<const ChScriptArg>(scriptCall.args, size_t(scriptCall.argCount))
                   : std::span<const ChScriptArg>();
    }
};

using ChCommandList = std::span<const ChActionCommand* const>;

struct ChPartDef {
    const char* name = nullptr;      // instance name
    const char* typeName = nullptr;
    const ChTypeRecord* type = nullptr;  // null when the registry has no such type
    const PropertySet* set = nullptr;
};

struct ChLayerDef {
    const char* name = nullptr;
    std::span<const int16_t> bones;        // the bones the layer animates
    std::span<const uint32_t> boneMask;    // (bone count + 31) / 32 words
    const PropertySet* set = nullptr;
    // Per lower layer, from index - 1 down to 0: positions in that layer's bone list.
    std::span<const std::span<const int16_t>> occlusion;
    uint8_t index = 0;
    uint8_t trackSlots = 0;
    float initialStartPhase = 0.0f;
    float initialBlendTime = 0.0f;
    const ChAction* initialAction = nullptr;
    ChCommandList initialCommands;

    // The positions this layer covers in layer `lower`'s bone list (below its own index).
    std::span<const int16_t> getOcclusion(int lower) const
    {
        const int k = int(index) - 1 - lower;
        return k >= 0 && k < int(occlusion.size()) ? occlusion[size_t(k)] : std::span<const int16_t>();
    }
};

struct ChStateDef {
    enum Flags : uint8_t { kTimed = 0x01, kRepeat = 0x02, kReportToAI = 0x04 };
    const char* name = nullptr;
    std::span<const ChScriptArg> testArgs;
    std::span<const int16_t> activates;
    std::span<const int16_t> blocks;
    float timeToLive = 0.0f;
    float period = 0.0f;
    int16_t testFunction = -1;
    uint8_t flags = 0;
    ChCommandList enterCommands;
    ChCommandList leaveCommands;
    ChCommandList timedCommands;
};

struct ChTransitionCondition {
    float stepTimeout = 0.0f;
    uint8_t mode = 0;  // 0 held steps, 1 pressed steps
    uint8_t testFunction = 255;  // 255 none
    int16_t stateActive = -1;
    int16_t stateInactive = -1;
    std::span<const ChInputTest> tests;
    std::span<const ChScriptArg> args;
};

struct ChTransition {
    float startPhase = 0.0f;
    float blendTime = 0.0f;
    const ChAction* target = nullptr;
    ChCommandList commands;
    float windowStart = 0.0f;
    float windowEnd = 0.0f;
    uint16_t flags = 0;
    uint8_t priority = 0;
    std::span<const ChTransitionCondition* const> conditions;
};

using ChTransitionList = std::span<const ChTransition* const>;

struct ChAction {
    uint16_t position = 0;  // its own place in the action array
    uint8_t flags = 0;
    uint8_t layer = 0;
    const char* name = nullptr;
    const ChSequence* sequence = nullptr;
    const PropertySet* set = nullptr;
    ChTransitionList transitions;
    std::span<const int16_t> activates;
    std::span<const int16_t> blocks;
    ChCommandList startCommands;
    ChCommandList endCommands;
    std::span<const float> boneWeights;      // one per skeleton bone; empty without weighted bones
    std::span<const int16_t> weightedBones;
};

struct ChTransitionGroup {
    const char* name = nullptr;
    ChTransitionList transitions;
};

struct ChReactionEntry {
    const char* name = nullptr;
    float startPhase = 0.0f;
    float blendTime = 0.0f;
    const ChAction* action = nullptr;
    ChCommandList commands;
    const ChAction* mirroredAction = nullptr;  // played instead while the layer is mirrored
};

struct ChReactionTable {
    const char* name = nullptr;
    const ChReactionTable* parent = nullptr;
    std::span<const ChReactionEntry* const> entries;  // sorted by name, case ignored

    // The entry of that name here or up the parent chain (case ignored), or null.
    const ChReactionEntry* findEntry(const char* name) const;
};

struct ChProcAnimDef {
    uint32_t word0 = 0;  // not touched at load
    const char* name = nullptr;
    uint32_t typeData0 = 0;  // words 0x08 and 0x0C, kept as stored
    uint32_t typeData1 = 0;
    const char* typeName = nullptr;
    const ChTypeRecord* type = nullptr;  // null when the registry has no such type
    const PropertySet* set = nullptr;
};

struct ChCollisionSphere {
    Point3 centre;  // in its bone's space
    float radius2 = 0.0f;
    float radius = 0.0f;
    int16_t bone = 0;  // a skeleton bone or an extra bone
    uint16_t mask = 0;
};

struct ChExtraBone {
    XForm3 transform;  // relative to the parent; its translation row is the offset
    const char* name = nullptr;
    int32_t parent = 0;  // a skeleton bone or an earlier extra bone
};

