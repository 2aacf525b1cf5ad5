// Writes character data images (".xcf", kind "Character") for tests, as the exporter
// would. Written from the format description alone, independently of the reader, so each
// checks the other.
//
// Records are added through typed adders that return handles; records refer to the
// sorted arrays (states, components, variables, controllers, procedural animations,
// actions) by name, and build sorts those arrays by name (case ignored) and resolves each
// name to its position. Sequences are written in depth-first pre-order (each tree directly
// followed by its subtree); layer bone masks and occlusion lists are computed from the
// layers' bone lists. An empty name where a record allows none writes -1.
//
// Layout written: the 0x114-byte header; the header arrays' records (layers, states,
// sequences, actions, transition groups, reaction tables, procedural animations), then
// their offset arrays; every other record and array after them as it is reached; the
// embedded book (16-aligned); the string table; the point-table offset at the end (so the
// table is empty).
//
// Raw overrides for bad images: keepOrder writes named arrays and sequences as added;
// build's Layout gives the offset of every record, for patching; tests truncate freely.
#pragma once

#include "Framework/XForm3.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/PropertyBookWriter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class CharacterDataWriter {
public:
    using CommandId = int;
    using TransitionId = int;
    using SequenceId = int;
    using TableId = int;
    using GroupId = int;

    struct Arg {
        int32_t kind = 0;  // 0 integer, 1 float, 2 string
        int32_t integer = 0;
        float real = 0.0f;
        std::optional<std::string> text;  // kind 2; none writes -1

        static Arg ofInt(int32_t v) { return {0, v, 0.0f, std::nullopt}; }
        static Arg ofFloat(float v) { return {1, 0, v, std::nullopt}; }
        static Arg ofText(const std::string& v) { return {2, 0, 0.0f, v}; }
    };

    struct Command {
        int32_t type = 0;
        float time = 0.0f;
        std::string activeState;    // "" none
        std::string inactiveState;
        // The first operand by name (state, component, controller, procedural animation,
        // variable, action; "" writes -1), else `i0`.
        std::string target;
        int32_t i0 = 0, i1 = 0, i2 = 0, i3 = 0;
        float f0 = 0.0f, f1 = 0.0f;
        std::vector<Arg> args;
        // Sound commands: the nested call (none: a nested record with function -1).
        bool hasCallback = false;
        int32_t callbackFunction = -1;
        std::vector<Arg> callbackArgs;
        std::string eventName;
    };

    struct InputTest {
        uint16_t code = 0;
        uint8_t op = 0;
        uint8_t index = 0;
        float value = 0.0f;
    };

    struct Condition {
        float stepTimeout = -1.0f;
        uint8_t mode = 0;
        std::vector<InputTest> tests;
        std::vector<Arg> args;
        uint8_t testFunction = 255;
        std::string activeState, inactiveState;
    };

    struct Transition {
        float startPhase = 0.0f;
        float blendTime = 0.0f;
        std::string target;  // an action; "" none
        std::vector<CommandId> commands;
        float windowStart = 0.0f;
        float windowEnd = 1.0f;
        uint16_t flags = 0;
        uint8_t priority = 0;
        std::vector<Condition> conditions;
    };

    struct Layer {
        std::string name;
        std::vector<int16_t> bones;
        std::string set;  // "" none
        uint8_t trackSlots = 2;
        float startPhase = 0.0f;
        float blendTime = 0.0f;
        std::string initialAction;  // "" none
        std::vector<CommandId> initialCommands;
    };

    struct State {
        std::string name;
        std::vector<Arg> testArgs;
        std::vector<std::string> activates, blocks;
        float timeToLive = 0.0f;
        float period = 0.0f;
        int16_t testFunction = -1;
        uint8_t flags = 0;
        std::vector<CommandId> enter, leave, timed;
    };

    struct Sequence {
        enum Kind { kAnim, kMixByLevel, kMixByDirection };
        Kind kind = kAnim;
        std::string typeName;  // "" the kind's registry name
        std::string name;
        std::vector<CommandId> events, start, end;
        uint32_t flags = 0;
        float speed = 1.0f, startTime = 0.0f, length = 1.0f;
        float windowStart = 0.0f, windowEnd = 1.0f, windowMargin = 0.0f;
        uint32_t instanceSize = 0;  // the stored size words (32, 36); readers compute their own
        std::string phaseVariable, speedVariable;  // "" none
        int32_t playType = 1;
        // Animation.
        uint32_t animId = 0;
        std::string turnVariable, turnDirectionVariable;
        float slowTurnRate = 0.0f, fastTurnRate = 0.0f, referenceX = 1.0f, referenceY = 0.0f;
        // Mixes.
        std::vector<SequenceId> children;
        std::string mixVariable;
        std::vector<float> blendStarts, thresholds;  // by level
        float defaultLevel = 0.0f, smoothing = 0.0f, levelScale = 1.0f, levelOffset = 0.0f;
        std::string directionSpeedVariable;  // by direction
        float speedThreshold = 0.0f;
        std::vector<float> angles, deadZones;
    };

    struct Action {
        std::string name;
        uint8_t flags = 0;
        uint8_t layer = 0;
        SequenceId sequence = 0;
        std::string set;
        std::vector<TransitionId> transitions;
        std::vector<std::string> activates, blocks;
        std::vector<CommandId> start, end;
        std::vector<int16_t> weightedBones;
        std::vector<float> boneWeights;  // written (one per bone) with weighted bones only
    };

    struct ReactionEntry {
        std::string name;
        float startPhase = 0.0f, blendTime = 0.0f;
        std::string action, mirroredAction;  // "" none
        std::vector<CommandId> commands;
    };

    struct ReactionTable {
        std::string name;
        TableId parent = -1;
        std::vector<ReactionEntry> entries;
    };

    struct PartDef {
        std::string name, typeName, set;
    };

    struct ProcAnim {
        std::string name, typeName, set;
        uint32_t word0 = 0, typeData0 = 0, typeData1 = 0;
    };

    struct Sphere {
        float centre[3] = {0, 0, 0};
        float radius = 1.0f;
        int16_t bone = 0;
        uint16_t mask = 1;
    };

    struct ExtraBone {
        std::array<float, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
        std::string name;
        int32_t parent = 0;
    };

    struct MirrorRecord {
        int32_t axisMode = 0;
        std::array<float, 4> reference{0, 0, 0, 1};
        uint8_t flags = 0;
    };

    // The mirror table as written: per covered bone its partner, mirror record index and
    // in-place record index (-1 none).
    struct Mirror {
        std::vector<int16_t> partners, recordIndices, selfIndices;
        std::vector<MirrorRecord> records, selfRecords;
    };

    // Where build put things (image offsets), indexed by handle or by order of addition.
    struct Layout {
        std::vector<uint32_t> layers, states, sequences, actions, groups, tables, procAnims;
        std::vector<uint32_t> commands, transitions;
        uint32_t components = 0, variables = 0, controllers = 0, spheres = 0, extraBones = 0;
        uint32_t mirrorPartners = 0;
        uint32_t book = 0, stringTable = 0;
    };

    // Header fields.
    int32_t boneCount = 0;
    float transitionDelay = 0.0f;
    float centre[3] = {0, 0, 0};
    float height = 2.0f, radius = 0.5f;
    uint32_t renderContentId = 0, nodeTreeId = 0;
    std::string name = "Character";
    std::optional<std::string> centreBone, referenceBone, moduleName, className;
    std::vector<std::string> functionNames;
    Mirror mirror;
    // The embedded book (its body is written into this image); null: none.
    PropertyBookWriter* book = nullptr;
    bool keepOrder = false;

    CommandId addCommand(const Command& command);
    // One adder a command type.
    CommandId stateCommand(const std::string& state, int8_t operation, uint8_t noRecord = 0);
    CommandId componentCommand(const std::string& component, int16_t activate);
    CommandId controllerCommand(const std::string& controller);
    CommandId procAnimCommand(const std::string& procAnim, int16_t start, float blendTime);
    CommandId reactionTableCommand(TableId table);
    CommandId scriptCall(int16_t function, const std::vector<Arg>& args);
    CommandId soundCommand(int16_t stop, const std::string& eventName, int16_t slot = -1);
    CommandId soundWithCallback(const std::string& eventName, int16_t function, const std::vector<Arg>& args);
    CommandId layerMirrorCommand(uint8_t layer, uint16_t operation, float blendTime, uint8_t applyToTrack = 0);
    CommandId transitionGroupCommand(GroupId group, int16_t enable);
    CommandId layerFadeCommand(int16_t layer, int16_t fadeOut, float time);
    CommandId layerStopCommand(int32_t layer, float time);
    CommandId variableValueCommand(const std::string& variable, float value);
    CommandId playActionCommand(const std::string& action, float blendTime, float startPhase);
    Command& command(CommandId id) { return commands_[size_t(id)]; }

    TransitionId addTransition(const Transition& t);
    int addLayer(const Layer& layer);
    void addState(const State& state);
    SequenceId addSequence(const Sequence& sequence);
    SequenceId addAnimSequence(const std::string& name, uint32_t animId);
    void addAction(const Action& action);
    GroupId addTransitionGroup(const std::string& name, const std::vector<TransitionId>& transitions);
    TableId addReactionTable(const ReactionTable& table);
    void addComponent(const PartDef& def) { components_.push_back(def); }
    void addVariable(const PartDef& def) { variables_.push_back(def); }
    void addController(const PartDef& def) { controllers_.push_back(def); }
    void addProcAnim(const ProcAnim& def) { procAnims_.push_back(def); }
    void addSphere(const Sphere& sphere) { spheres_.push_back(sphere); }
    void addExtraBone(const ExtraBone& bone) { extraBones_.push_back(bone); }

    Layer& layer(int i) { return layers_[size_t(i)]; }
    Sequence& sequence(SequenceId id) { return sequences_[size_t(id)]; }
    ReactionTable& table(TableId id) { return tables_[size_t(id)]; }

    Bytes build(Layout* layout = nullptr) const;

private:
    class Builder;

    std::vector<Command> commands_;
    std::vector<Transition> transitions_;
    std::vector<Layer> layers_;
    std::vector<State> states_;
    std::vector<Sequence> sequences_;
    std::vector<Action> actions_;
    std::vector<std::pair<std::string, std::vector<TransitionId>>> groups_;
    std::vector<ReactionTable> tables_;
    std::vector<PartDef> components_, variables_, controllers_;
    std::vector<ProcAnim> procAnims_;
    std::vector<Sphere> spheres_;
    std::vector<ExtraBone> extraBones_;
};

} // namespace testsupport
