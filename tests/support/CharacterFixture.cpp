/*
 * Fills a character writer with linked sample records and makes the skeleton, animations, bundle
 * and raw images that go with it. The constructor only queues records: names become positions when
 * the writer's build runs, so a record may name one that is added later, as long as it is there by
 * then. Fixed ids tie the pieces together, from the animation ids in the sequences to the
 * resources and dependencies in the bundle. The seed list builds fresh fixtures with some settings
 * changed, and adds a hand-written image and one cut short.
 */
#include "tests/support/CharacterFixture.h"

#include "tests/support/NodeTreeWriter.h"

#include <cmath>

namespace testsupport {

namespace {

using W = CharacterDataWriter;

// Leaves the kind at its default, kAnim, and the timing at speed 1, length 1 and window 0 to 1.
// The result is a plain value: it has no id until addSequence takes it.
W::Sequence animSequence(const std::string& name, uint32_t animId)
{
    W::Sequence s;
    s.name = name;
    s.animId = animId;
    return s;
}

} // namespace

CharacterFixture::CharacterFixture()
{
    PropertyBookWriter::Set& sword = book.addSet("SwordSet");
    sword.addInt("Mask", 3);
    book.addSet("LookSet").addFloat("MaxPitch", 0.5f);
    book.addSet("LayerSet").addString("AttachmentNode", "Hand");
    book.addSet("Hero").addFloat("Gravity", -9.8f);

    W& w = writer;
    // The writer holds a pointer to this object's own book and needs it alive when build runs. A
    // copied fixture would still point at the book of its source, so the deleted copy operations
    // have to stay.
    w.book = &book;
    w.boneCount = kFixtureBones;
    w.transitionDelay = 0.25f;
    w.centre[0] = 1.0f;
    w.centre[1] = 2.0f;
    w.centre[2] = 3.0f;
    w.height = 1.8f;
    w.radius = 0.4f;
    w.nodeTreeId = kFixtureTreeId;
    w.renderContentId = 0;
    w.name = "Hero";
    w.centreBone = "Pelvis";
    w.referenceBone = "Head";
    w.moduleName = "HeroScript";
    w.className = "CHero";
    w.functionNames = {"onLand", "onHit", "onStep", "ChSequence"};

    // The named arrays are added out of name order, so positions in the image differ from the
    // order here. Variables go in as Speed, Aim, Level and come out as Aim, Level, Speed; states
    // go in as Idle, Alert, Dead and come out as Alert, Dead, Idle. The unsorted seed depends on
    // this.
    w.addVariable({"Speed", "ChValue", ""});
    w.addVariable({"Aim", "ChVector", ""});
    w.addVariable({"Level", "ChValue", ""});
    w.addComponent({"Sword", "ChAttachedFx", "SwordSet"});
    w.addComponent({"Body", "ChCollideableSphere", ""});
    w.addController({"Player", "ChPlayerController", ""});
    // The book has no set of this name. The full image is still listed as one that loads, so a
    // missing set must not make a reader refuse the character.
    w.addController({"AI", "ChAIController", "NoSuchSet"});
    W::ProcAnim look;
    look.name = "Look";
    look.typeName = "ChPointTracker";
    look.set = "LookSet";
    look.word0 = 0x1234;
    look.typeData0 = 0x40;
    look.typeData1 = 0x50;
    w.addProcAnim(look);

    // States.
    W::State idle;
    idle.name = "Idle";
    idle.flags = 0x01;
    idle.timeToLive = 2.5f;
    idle.period = 0.5f;
    idle.testFunction = 1;
    // One argument of each kind: integer, float and string.
    idle.testArgs = {W::Arg::ofInt(3), W::Arg::ofFloat(1.5f), W::Arg::ofText("x")};
    idle.activates = {"Alert"};
    idle.blocks = {"Dead"};
    idle.enter = {w.stateCommand("Alert", 0)};
    idle.leave = {w.componentCommand("Sword", 1)};
    const W::CommandId timed = w.scriptCall(2, {W::Arg::ofInt(4)});
    // The call returns a reference into the writer's vector of commands, which may move when
    // another command is added. It is therefore fetched anew by id for each change and not kept.
    w.command(timed).time = 0.5f;
    w.command(timed).activeState = "Alert";
    idle.timed = {timed};
    w.addState(idle);
    W::State alert;
    alert.name = "Alert";
    w.addState(alert);
    W::State dead;
    dead.name = "Dead";
    // These commands cover the "none" operands: the empty controller name is written as -1, and
    // the reaction table and the sound slot are given as -1 directly.
    dead.enter = {w.controllerCommand("AI"), w.controllerCommand(""), w.reactionTableCommand(-1),
                  w.layerStopCommand(2, 0.5f), w.soundCommand(1, "", -1)};
    w.addState(dead);

    // Sequences: a by-level tree of two, a plain one, a by-direction tree of five.
    const W::SequenceId walk = w.addSequence(animSequence("WalkAnim", kFixtureWalkId));
    const W::SequenceId run = w.addSequence(animSequence("RunAnim", kFixtureRunId));
    W::Sequence move;
    move.kind = W::Sequence::kMixByLevel;
    move.name = "Move";
    move.children = {walk, run};
    move.mixVariable = "Level";
    // Two children go with one blend start and one threshold, so a third child would need a second
    // value in both lists.
    move.blendStarts = {0.5f};
    move.thresholds = {1.0f};
    move.defaultLevel = 0.2f;
    move.smoothing = 0.9f;
    move.levelScale = 2.0f;
    move.levelOffset = 0.1f;
    move.flags = 0x18;
    const W::SequenceId moveId = w.addSequence(move);
    W::Sequence jump = animSequence("Jump", kFixtureWalkId);
    jump.playType = 0;
    jump.speed = 1.5f;
    jump.startTime = 0.1f;
    jump.length = 0.8f;
    jump.windowStart = 0.5f;
    jump.windowEnd = 1.0f;
    jump.windowMargin = 0.1f;
    jump.phaseVariable = "Level";
    jump.speedVariable = "Speed";
    jump.turnVariable = "Speed";
    jump.turnDirectionVariable = "Aim";
    jump.slowTurnRate = 1.0f;
    jump.fastTurnRate = 4.0f;
    jump.flags = 0x148;
    // The nested call carries two string arguments, which puts a second argument list inside a
    // single command record.
    const W::CommandId land = w.soundWithCallback("land", 0, {W::Arg::ofText("a"), W::Arg::ofText("b")});
    w.command(land).time = 0.2f;
    // Run is an action that is added further down; the name is looked up only in build.
    const W::CommandId again = w.playActionCommand("Run", 0.1f, 0.5f);
    w.command(again).time = 0.6f;
    jump.events = {land, again};
    // The Jump action plays on layer 1, so its sequence acts on that same layer: the second
    // argument is fadeOut, 0 at the start and 1 at the end.
    jump.start = {w.layerFadeCommand(1, 0, 0.3f)};
    jump.end = {w.layerFadeCommand(1, 1, 0.3f)};
    const W::SequenceId jumpId = w.addSequence(jump);
    std::vector<W::SequenceId> ways;
    // Even ways use the walk animation and odd ones the run, so five sequences share two animation
    // ids.
    for (int i = 0; i < 5; ++i)
        ways.push_back(w.addSequence(animSequence("Way" + std::to_string(i), i % 2 ? kFixtureRunId : kFixtureWalkId)));
    W::Sequence strafe;
    strafe.kind = W::Sequence::kMixByDirection;
    strafe.name = "Strafe";
    strafe.children = ways;
    strafe.mixVariable = "Aim";
    strafe.directionSpeedVariable = "Speed";
    strafe.smoothing = 0.5f;
    strafe.speedThreshold = 2.0f;
    // Quarter turns in radians: 0, 90, 180 and 270 degrees. The four angles pair with the four
    // dead zones, while the tree has five children.
    strafe.angles = {0.0f, 1.5707964f, 3.1415927f, 4.712389f};
    strafe.deadZones = {0.0f, 0.1f, 0.0f, 0.1f};
    w.addSequence(strafe);

    // Transitions, actions and a group.
    W::Transition toRun;
    toRun.target = "Run";
    toRun.startPhase = 0.25f;
    toRun.blendTime = 0.2f;
    // Table id 0 is used before any table exists. Ids are indices in order of addition, so it
    // means the Base table added below, and that table must stay the first one added. Group 0 in
    // the transition called nowhere works the same way and means Combat.
    toRun.commands = {w.reactionTableCommand(0)};
    toRun.windowStart = 0.2f;
    toRun.windowEnd = 0.8f;
    toRun.flags = 0x03;
    toRun.priority = 5;
    W::Condition held;
    held.stepTimeout = 0.3f;
    held.mode = 1;
    // The fields are code, op, index and value, so the first test has code 7, op 2, index 1 and
    // value 0.5.
    held.tests = {{7, 2, 1, 0.5f}, {8, 4, 0, -1.0f}};
    held.args = {W::Arg::ofInt(9)};
    held.testFunction = 2;
    held.activeState = "Alert";
    // The second condition is all defaults: no tests, no arguments, no state names, a step timeout
    // of -1 and test function 255.
    toRun.conditions = {held, W::Condition{}};
    const W::TransitionId toRunId = w.addTransition(toRun);
    // The target stays empty, which stands for no action, so this transition brings only its
    // command.
    W::Transition nowhere;
    nowhere.commands = {w.transitionGroupCommand(0, 1)};
    const W::TransitionId nowhereId = w.addTransition(nowhere);

    W::Action walkAction;
    walkAction.name = "Walk";
    walkAction.sequence = moveId;
    walkAction.set = "SwordSet";
    walkAction.transitions = {toRunId};
    w.addAction(walkAction);
    W::Action runAction;
    runAction.name = "Run";
    runAction.flags = 0x10;
    // Shares the Move tree with Walk. The transition to Run is shared as well: Walk, Run and the
    // Combat group all refer to the same id.
    runAction.sequence = moveId;
    runAction.transitions = {toRunId, nowhereId};
    w.addAction(runAction);
    W::Action jumpAction;
    jumpAction.name = "Jump";
    jumpAction.layer = 1;
    jumpAction.sequence = jumpId;
    jumpAction.activates = {"Alert"};
    jumpAction.blocks = {"Idle", "Dead"};
    jumpAction.start = {w.procAnimCommand("Look", 1, 0.2f)};
    jumpAction.end = {w.variableValueCommand("Speed", 2.0f)};
    jumpAction.weightedBones = {12, 13};
    // The weights are indexed by bone, so the array needs one entry for each of the 40 bones,
    // although only 12 and 13 are weighted. Both lie in the Upper layer, bones 10 to 19, on which
    // this action plays.
    jumpAction.boneWeights.assign(kFixtureBones, 0.0f);
    jumpAction.boneWeights[12] = 0.5f;
    jumpAction.boneWeights[13] = 0.25f;
    w.addAction(jumpAction);
    w.addTransitionGroup("Combat", {nowhereId, toRunId});

    // Layers: the whole body, the upper body, the head.
    W::Layer base;
    base.name = "Base";
    for (int16_t b = 0; b < kFixtureBones; ++b)
        base.bones.push_back(b);
    base.set = "LayerSet";
    base.initialAction = "Walk";
    base.startPhase = 0.3f;
    base.blendTime = 0.1f;
    base.initialCommands = {w.layerMirrorCommand(0, 2, 0.4f, 1)};
    w.addLayer(base);
    W::Layer upper;
    upper.name = "Upper";
    // The layers overlap, which gives the computed masks and occlusion lists something to hold:
    // bones 15 and 16 are in all three layers, and bone 30 is in Base and Head.
    for (int16_t b = 10; b < 20; ++b)
        upper.bones.push_back(b);
    w.addLayer(upper);
    W::Layer head;
    head.name = "Head";
    head.bones = {15, 16, 30};
    head.trackSlots = 1;
    w.addLayer(head);

    // Reaction tables.
    W::ReactionTable reactions;
    reactions.name = "Base";
    W::ReactionEntry hit;
    hit.name = "Hit";
    hit.action = "Jump";
    hit.mirroredAction = "Walk";
    hit.startPhase = 0.1f;
    hit.blendTime = 0.05f;
    hit.commands = {w.layerFadeCommand(1, 1, 0.3f)};
    // Has a name but no action, mirrored action or commands, so both action fields are written as
    // none.
    W::ReactionEntry fall;
    fall.name = "fall";
    reactions.entries = {hit, fall};
    const W::TableId baseTable = w.addReactionTable(reactions);
    W::ReactionTable child;
    child.name = "Child";
    // The parent is given by the id that addReactionTable returned, so the parent table has to be
    // added first.
    child.parent = baseTable;
    W::ReactionEntry block;
    block.name = "Block";
    block.action = "Run";
    child.entries = {block};
    w.addReactionTable(child);

    // Bones, spheres and mirroring.
    W::ExtraBone tip;
    tip.name = "Tip";
    tip.parent = kFixtureBones;  // the blade, the first extra bone
    tip.transform[12] = 0.5f;
    W::ExtraBone blade;
    blade.name = "Blade";
    blade.parent = 39;
    w.addExtraBone(tip);
    w.addExtraBone(blade);
    W::Sphere chest;
    chest.centre[2] = 0.1f;
    chest.radius = 0.3f;
    chest.bone = 5;
    chest.mask = 2;
    w.addSphere(chest);
    W::Sphere point;
    // Bone numbers run on from the skeleton's 0 to 39 into the extra bones, so 41 is the second
    // extra bone.
    point.bone = kFixtureBones + 1;
    w.addSphere(point);
    // Covers four bones only. Bones 0 and 1 are each other's partner and use records 0 and 1; bone
    // 2 has no partner and uses in-place record 0; bone 3 has -1 in all three lists. The three
    // lists must have equal length.
    w.mirror.partners = {1, 0, -1, -1};
    w.mirror.recordIndices = {0, 1, -1, -1};
    w.mirror.selfIndices = {-1, -1, 0, -1};
    w.mirror.records = {{0, {0, 0, 0, 1}, 0}, {2, {0, 0, 0.70710677f, 0.70710677f}, 1}};
    w.mirror.selfRecords = {{1, {0, 0, 0, 1}, 0}};
}

// Node 0 is the root and node i hangs from (i - 1) / 2, so nodes 5 and 6 both have parent 2. A
// parent always comes before its children.
Bytes fixtureTree(int nodes)
{
    NodeTreeWriter w;
    for (int i = 0; i < nodes; ++i)
        w.addNode("bone" + std::to_string(i), i == 0 ? -1 : (i - 1) / 2, Quat(), Point3(0.1f * float(i), 0, 1));
    return w.build();
}

// Needs at least three nodes, since the rotation channels are for nodes 0 to 2. The tree id and
// node count should match the tree it is used with.
Bytes fixtureAnim(uint32_t id, uint32_t treeId, int nodes)
{
    KeyedAnimWriter w;
    w.treeId = treeId;
    w.flags.assign(size_t(nodes), 0);
    for (uint32_t node = 0; node < 3; ++node) {
        KeyedAnimWriter::RotationChannel r;
        r.node = node;
        Quat q;
        // The id varies the end pose: the walk id leaves 6 modulo 7, so nodes 0 to 2 end at angles
        // 0.6, 0.7 and 0.8, while the run id leaves 0 and gives 0, 0.1 and 0.2.
        q.setAxisAngle(Point3(0, 0, 1), 0.1f * float(id % 7 + node));
        r.keys = {{0, Quat(), std::nullopt}, {w.endTime(), q, std::nullopt}};
        w.rotations.push_back(r);
    }
    KeyedAnimWriter::PositionChannel p;
    p.node = 0;
    p.keys = {{0, Point3(0, 0, 1), std::nullopt}, {w.endTime(), Point3(1, 0, 1), std::nullopt}};
    p.scale = Point3(16, 16, 16);
    w.positions = {p};
    w.setChannelFlags();
    return w.build();
}

Bytes fixtureBundle(const Bytes* character)
{
    BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addType("NodeTreeAnim", 4100);
    bundle.addResource(kFixtureTreeId, "NodeTree", fixtureTree());
    for (uint32_t id : {kFixtureWalkId, kFixtureRunId}) {
        bundle.addResource(id, "NodeTreeAnim", fixtureAnim(id));
        bundle.addDependency(id, kFixtureTreeId);
    }
    // With a null pointer the bundle has neither the character type nor its resource, only the
    // tree and the animations.
    if (character) {
        bundle.addType("Character", 7);
        bundle.addResource(kFixtureCharacterId, "Character", *character);
        for (uint32_t id : {kFixtureTreeId, kFixtureWalkId, kFixtureRunId})
            bundle.addDependency(kFixtureCharacterId, id);
    }
    return bundle.build();
}

// Spelled out byte by byte and not made by the writer, so it is a reference that a change in the
// writer cannot alter.
Bytes heroImage()
{
    // Rows of 16 bytes from offset 0. 0x8C, 0x90, 0x94: -1 (no bones, no book); 0x98: the
    // string table at 0x114; 0x9C: 0x121, the end, not 16-aligned (no point table); 0xA0:
    // string 0; 0xA4, 0xA8: -1; every count 0. The table: count 1, string 0 at +8, "Hero".
    static const char* const kRows[] = {
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", // 0x00 reserved
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", // 0x20: 0x24 bones 0
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", // 0x50 mirror table, none covered
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", // 0x60
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", // 0x70 node tree id 0
        "00 00 00 00 00 00 00 00 00 00 00 00 ff ff ff ff", // 0x80: 0x8C centre bone -1
        "ff ff ff ff ff ff ff ff 14 01 00 00 21 01 00 00", // 0x90 bone, book, strings, points
        "00 00 00 00 ff ff ff ff ff ff ff ff 00 00 00 00", // 0xA0 name, module, class, layers
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", // 0x100
        "00 00 00 00 01 00 00 00 08 00 00 00 48 65 72 6f", // 0x110: table at 0x114, "Hero"
        "00",
    };
    Bytes b;
    // Each byte is two hex digits and a space. The last one in a row has no space, so the step
    // there is 2, which lands on the terminator; a step of 3 would run past it.
    for (const char* row : kRows)
        for (const char* p = row; *p; p += p[2] ? 3 : 2)
            b.push_back(uint8_t(std::stoul(std::string(p, 2), nullptr, 16)));
    return b;
}

std::vector<CharacterSeed> characterFuzzSeeds()
{
    std::vector<CharacterSeed> seeds;
    CharacterFixture full;
    seeds.push_back({"full.xcf", full.writer.build(), true});
    seeds.push_back({"hero.xcf", heroImage(), true});
    CharacterFixture bookless;
    bookless.writer.book = nullptr;
    bookless.writer.nodeTreeId = 0;
    seeds.push_back({"bookless.xcf", bookless.writer.build(), true});
    CharacterFixture unsorted;
    // Arrays stay as added, for example Idle before Alert, and the children of Move come before
    // it, so both the name order and the pre-order are broken.
    unsorted.writer.keepOrder = true;
    seeds.push_back({"unsorted.xcf", unsorted.writer.build(), false});
    Bytes cut = full.writer.build();
    // The header still gives offsets and counts for the whole image, while half of the bytes are
    // gone.
    cut.resize(cut.size() / 2);
    seeds.push_back({"cut.xcf", cut, false});
    return seeds;
}

} // namespace testsupport
