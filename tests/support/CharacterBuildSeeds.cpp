#include "tests/support/CharacterBuildSeeds.h"

#include <array>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

namespace testsupport {

namespace {

using W = CharacterDataWriter;

void base(W& w)
{
    w.boneCount = kFixtureBones;
    w.nodeTreeId = kFixtureTreeId;
    w.height = 1.8f;
    w.radius = 0.4f;
    w.centre[2] = 0.9f;
    w.name = "Built";
}

// Named entries in sorted order: "AddVals", "MulVals", "Value".
void valueSet(PropertyBookWriter& book, const std::string& name, float v, const std::vector<std::string>& mul,
              const std::vector<std::string>& add)
{
    PropertyBookWriter::Set& set = book.addSet(name);
    set.keepOrder = true;
    if (!add.empty()) {
        PropertyBookWriter::Set& names = set.addSet("AddVals");
        for (const std::string& n : add)
            names.addString("", n);
    }
    if (!mul.empty()) {
        PropertyBookWriter::Set& names = set.addSet("MulVals");
        for (const std::string& n : mul)
            names.addString("", n);
    }
    set.addFloat("Value", v);
}

Bytes cycles()
{
    PropertyBookWriter book;
    valueSet(book, "A", 2.0f, {"B", "A"}, {"V", "Nobody"});
    valueSet(book, "B", 3.0f, {"A"}, {"C"});
    valueSet(book, "C", -1.0f, {}, {"A", "B"});
    book.addSet("VSet").addFloat("", 1).addFloat("", 2).addFloat("", 3).addFloat("", 4).addFloat("", 5);
    W w;
    base(w);
    w.book = &book;
    for (const char* n : {"A", "B", "C"})
        w.addVariable({n, "ChValue", n});
    w.addVariable({"V", "ChVector", "VSet"});
    W::Sphere s;
    s.radius = 0.5f;
    w.addSphere(s);
    return w.build();
}

Bytes switching()
{
    W w;
    base(w);
    W::State a, b, timed, loud;
    a.name = "A";
    a.activates = {"B"};
    b.name = "B";
    b.blocks = {"A"};
    b.activates = {"Loud"};
    timed.name = "Timed";
    timed.flags = 0x01 | 0x02;
    timed.timeToLive = 0.02f;
    timed.period = 0.01f;
    timed.enter = {w.stateCommand("A", 0)};
    timed.leave = {w.stateCommand("B", 2)};
    loud.name = "Loud";
    loud.flags = 0x04;
    loud.blocks = {"Timed"};
    w.addState(a);
    w.addState(b);
    w.addState(timed);
    w.addState(loud);
    return w.build();
}

Bytes extraSpheres()
{
    W w;
    base(w);
    w.centreBone = "bone1";
    W::ExtraBone hand;
    hand.name = "Hand";
    hand.parent = 1;
    hand.transform[12] = 0.3f;
    w.addExtraBone(hand);
    W::ExtraBone tip;
    tip.name = "Tip";
    tip.parent = kFixtureBones;  // the hand
    tip.transform[14] = 0.2f;
    w.addExtraBone(tip);
    const int16_t bones[] = {0, 1, int16_t(kFixtureBones), int16_t(kFixtureBones + 1), 5};
    uint16_t mask = 1;
    for (int16_t bone : bones) {
        W::Sphere s;
        s.bone = bone;
        s.radius = 0.25f;
        s.centre[0] = 0.1f;
        s.mask = mask;
        mask = uint16_t(mask << 1);
        w.addSphere(s);
    }
    return w.build();
}

W::Transition transitionTo(const std::string& target, uint8_t priority, uint16_t flags)
{
    W::Transition t;
    t.target = target;
    t.priority = priority;
    t.flags = flags;
    t.blendTime = 0.2f;
    return t;
}

W::Condition buttonCondition(uint8_t mode, std::vector<uint16_t> codes, float timeout)
{
    W::Condition c;
    c.mode = mode;
    c.stepTimeout = timeout;
    for (uint16_t code : codes)
        c.tests.push_back(W::InputTest{code, 4, 0, 1.0f});
    return c;
}

// Layers of 2, 1 and 0 track slots; a transition delay; conditions held and pressed in
// sequence, with a script test; a group that the initial action enables; an action whose
// start commands play it again, mirror and fade its layer.
Bytes animation()
{
    W w;
    base(w);
    w.transitionDelay = 0.2f;
    w.functionNames = {"canGo"};
    W::State busy;
    busy.name = "Busy";
    w.addState(busy);
    auto sequence = [&](const std::string& name, float speed) {
        W::Sequence s;
        s.name = name;
        s.animId = kFixtureWalkId;
        s.speed = speed;
        return w.addSequence(s);
    };
    W::Transition run = transitionTo("Run", 1, 0);
    run.conditions = {buttonCondition(0, {21}, -1.0f)};
    W::Transition jump = transitionTo("Jump", 2, 0);
    jump.conditions = {buttonCondition(1, {21, 22}, 0.3f)};
    W::Transition self = transitionTo("Idle", 3, 0x08 | 0x40);
    W::Transition scripted = transitionTo("Run", 4, 0x01 | 0x02);
    W::Condition test = buttonCondition(0, {23}, 0.0f);
    test.testFunction = 0;
    test.activeState = "Busy";
    scripted.conditions = {test, buttonCondition(1, {24}, 0.01f)};
    W::Transition grouped = transitionTo("Jump", 5, 0x20);
    grouped.windowStart = 0.1f;
    grouped.conditions = {buttonCondition(0, {25}, -1.0f)};
    const W::GroupId group = w.addTransitionGroup("Moves", {w.addTransition(grouped)});

    W::Action idle;
    idle.name = "Idle";
    idle.sequence = sequence("IdleSeq", 1.0f);
    idle.transitions = {w.addTransition(run), w.addTransition(jump), w.addTransition(self), w.addTransition(scripted)};
    idle.start = {w.transitionGroupCommand(group, 1), w.stateCommand("Busy", 0)};
    idle.activates = {"Busy"};
    w.addAction(idle);
    W::Action a;
    a.name = "Run";
    a.flags = 0x10;
    a.sequence = sequence("RunSeq", 2.0f);
    a.transitions = {w.addTransition(transitionTo("Idle", 1, 0))};
    w.addAction(a);
    a = W::Action();
    a.name = "Jump";
    a.flags = 0x01;
    a.sequence = sequence("JumpSeq", 0.0f);
    a.end = {w.layerStopCommand(0, 0.1f)};
    w.addAction(a);
    a = W::Action();
    a.name = "Wave";
    a.layer = 1;
    a.sequence = sequence("WaveSeq", 1.0f);
    a.start = {w.playActionCommand("Wave", 0.1f, 0.0f), w.layerMirrorCommand(1, 2, 0.1f, 1)};
    a.end = {w.layerFadeCommand(1, 1, 0.2f)};
    w.addAction(a);
    a = W::Action();
    a.name = "Loop";
    a.layer = 2;
    a.sequence = sequence("LoopSeq", 1.0f);
    a.start = {w.playActionCommand("Loop", 0.0f, 0.0f)};
    w.addAction(a);

    W::Layer l0;
    l0.name = "Base";
    l0.bones = {0, 1, 2};
    l0.trackSlots = 2;
    l0.initialAction = "Idle";
    w.addLayer(l0);
    W::Layer l1;
    l1.name = "Upper";
    l1.bones = {1};
    l1.trackSlots = 1;
    l1.initialAction = "Wave";
    w.addLayer(l1);
    W::Layer l2;
    l2.name = "Head";
    l2.bones = {2};
    l2.trackSlots = 0;
    l2.initialAction = "Loop";
    w.addLayer(l2);
    return w.build();
}

// A body of the radius and collision height (the mover's passes are sized by them), with
// one sphere.
Bytes radii(float radius, float height)
{
    W w;
    base(w);
    w.radius = radius;
    w.height = height;
    W::Sphere s;
    s.radius = 0.3f;
    w.addSphere(s);
    return w.build();
}

// Mixing trees at their bounds: a direction mix with only a still child and one with a
// single directional child, smoothing -0.5, a speed threshold of 0, a level mix of speed
// 1e6 over a driven child without a phase variable, each played by an action.
Bytes mixes()
{
    W w;
    base(w);
    w.addVariable({"Dir", "ChVector", ""});
    w.addVariable({"Speed", "ChValue", ""});
    auto leaf = [&](const std::string& name, int playType) {
        W::Sequence s;
        s.name = name;
        s.animId = kFixtureWalkId;
        s.playType = playType;
        return w.addSequence(s);
    };
    auto action = [&](const std::string& name, W::SequenceId sequence) {
        W::Action a;
        a.name = name;
        a.sequence = sequence;
        w.addAction(a);
    };
    W::Sequence still;
    still.kind = W::Sequence::kMixByDirection;
    still.name = "StillOnly";
    still.mixVariable = "Dir";
    still.directionSpeedVariable = "Speed";
    still.flags = 0x8;
    still.smoothing = -0.5f;
    still.speedThreshold = 0.0f;
    const W::SequenceId a = w.addSequence(still);
    w.sequence(a).children = {leaf("StillLeaf", 1)};
    action("Still", a);
    W::Sequence one = still;
    one.name = "OneWay";
    one.angles = {1.0f};
    one.deadZones = {2.0f};
    const W::SequenceId b = w.addSequence(one);
    w.sequence(b).children = {leaf("OneLeaf", 2), leaf("OneStill", 0)};
    action("One", b);
    W::Sequence level;
    level.kind = W::Sequence::kMixByLevel;
    level.name = "Fast";
    level.speed = 1e6f;
    level.flags = 0x10;
    level.mixVariable = "Speed";
    level.blendStarts = {0.5f};
    level.thresholds = {0.5f};
    level.smoothing = 2.0f;
    const W::SequenceId c = w.addSequence(level);
    w.sequence(c).children = {leaf("Driven", 3), leaf("Pong", 2)};
    action("Fast", c);
    W::Layer l;
    l.name = "Base";
    l.bones = {0, 1, 2};
    l.trackSlots = 2;
    l.initialAction = "One";
    w.addLayer(l);
    return w.build();
}


// Two layers posing the skeleton from the fixture's animation, one over the root; actions
// weighting bones below 1; a mirror table with partner records of each axis mode, with and
// without the reference frame, and in-place records of both kinds; the upper layer mirrored
// from the start.
Bytes posed()
{
    W w;
    base(w);
    w.mirror.partners.assign(size_t(kFixtureBones), -1);
    w.mirror.recordIndices.assign(size_t(kFixtureBones), -1);
    w.mirror.selfIndices.assign(size_t(kFixtureBones), -1);
    const std::array<float, 4> quarter{0.0f, 0.0f, 0.70710677f, 0.70710677f};
    const std::pair<int16_t, int16_t> pairs[] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
    const int32_t modes[] = {0, 1, 2, 7, 7};
    for (size_t i = 0; i < std::size(pairs); ++i) {
        const auto [a, b] = pairs[i];
        w.mirror.partners[size_t(a)] = b;
        w.mirror.partners[size_t(b)] = a;
        w.mirror.recordIndices[size_t(a)] = w.mirror.recordIndices[size_t(b)] = int16_t(i);
        w.mirror.records.push_back({modes[i], quarter, uint8_t(i % 2)});
    }
    w.mirror.selfIndices[0] = 0;
    w.mirror.selfIndices[11] = 1;
    w.mirror.selfIndices[1] = 0;  // in place, though it has a partner
    w.mirror.selfRecords = {{2, {0, 0, 0, 1}, 0}, {1, quarter, 1}};
    auto sequence = [&](const std::string& name, float speed) {
        W::Sequence s;
        s.name = name;
        s.animId = kFixtureWalkId;
        s.speed = speed;
        return w.addSequence(s);
    };
    W::Action walk;
    walk.name = "Walk";
    walk.sequence = sequence("WalkSeq", 1.0f);
    walk.weightedBones = {1, 3, 12};
    walk.boneWeights.assign(size_t(kFixtureBones), 1.0f);
    walk.boneWeights[1] = 0.5f;
    walk.boneWeights[3] = 0.0f;
    walk.boneWeights[12] = 0.25f;
    walk.start = {w.playActionCommand("Turn", 0.2f, 0.0f)};
    w.addAction(walk);
    W::Action turn;
    turn.name = "Turn";
    turn.sequence = sequence("TurnSeq", 2.0f);
    w.addAction(turn);
    W::Action wave;
    wave.name = "Wave";
    wave.layer = 1;
    wave.sequence = sequence("WaveSeq", 1.0f);
    wave.weightedBones = {2};
    wave.boneWeights.assign(size_t(kFixtureBones), 0.75f);
    wave.end = {w.layerMirrorCommand(1, 2, 0.1f, 1)};
    w.addAction(wave);
    W::Sphere s;
    s.radius = 0.3f;
    s.bone = 2;
    w.addSphere(s);
    W::Layer l0;
    l0.name = "Base";
    for (int16_t b = 0; b < 14; ++b)
        l0.bones.push_back(b);
    l0.trackSlots = 3;
    l0.initialAction = "Walk";
    l0.blendTime = 0.1f;
    w.addLayer(l0);
    W::Layer l1;
    l1.name = "Upper";
    l1.bones = {1, 3, 5, 7, 9, 11, 2};
    l1.trackSlots = 2;
    l1.initialAction = "Wave";
    l1.initialCommands = {w.layerMirrorCommand(1, 0, 0.0f, 1)};
    w.addLayer(l1);
    return w.build();
}

// A tracker on bone 1 aiming from bone 3 and a two-bone IK from bone 1 through bone 3 to
// bone 7 (the fixture's tree halves its indices for the parent), started by the layer's
// initial commands, with the settings `fill` writes into their sets.
Bytes procAnims(const std::function<void(PropertyBookWriter::Set& look, PropertyBookWriter::Set& reach)>& fill)
{
    PropertyBookWriter book;
    PropertyBookWriter::Set& look = book.addSet("LookSet");
    PropertyBookWriter::Set& reach = book.addSet("ReachSet");
    fill(look, reach);
    W w;
    base(w);
    w.book = &book;
    w.addProcAnim({"Look", "ChPointTracker", "LookSet"});
    w.addProcAnim({"Reach", "Ch3PointIK", "ReachSet"});
    W::Sequence s;
    s.name = "WalkSeq";
    s.animId = kFixtureWalkId;
    W::Action walk;
    walk.name = "Walk";
    walk.sequence = w.addSequence(s);
    w.addAction(walk);
    W::Layer l0;
    l0.name = "Base";
    for (int16_t b = 0; b < 8; ++b)
        l0.bones.push_back(b);
    l0.initialAction = "Walk";
    l0.initialCommands = {w.procAnimCommand("Look", 1, 0.2f), w.procAnimCommand("Reach", 1, 0.0f)};
    w.addLayer(l0);
    return w.build();
}

void chain(PropertyBookWriter::Set& look, PropertyBookWriter::Set& reach)
{
    look.addString("LeverNode", "bone1").addString("AimNode", "bone3");
    reach.addString("BaseNode", "bone1").addString("JointNode", "bone3").addString("EndNode", "bone7");
}

// Every key of both parts stored with the wrong type.
Bytes procMistyped()
{
    return procAnims([](PropertyBookWriter::Set& look, PropertyBookWriter::Set& reach) {
        look.addInt("LeverNode", 1).addFloat("AimNode", 3.0f).addFloat("AimAxis", 1.0f).addString("Flags", "4")
            .addString("MaxAngleRate", "1").addInt("MaxPitch", 1).addString("YawPitchInput", "2")
            .addFloat("DefTrackerMode", 2.0f).addInt("DefTargetPosX", 3).addFloat("UserPitchAxis", 0.0f);
        reach.addFloat("BaseNode", 1.0f).addInt("JointNode", 3).addString("EndNode", "bone7")
            .addString("OffsetAxis", "1").addFloat("JointAxis", 0.0f).addString("SmoothFactor", "0.5")
            .addInt("CosMaxJointAngle", 0).addString("SiblingNodes", "bone2");
    });
}

// Names of no node, of nodes off the chain and of the lever itself.
Bytes procUnknownNodes()
{
    return procAnims([](PropertyBookWriter::Set& look, PropertyBookWriter::Set& reach) {
        look.addString("LeverNode", "bone5").addString("AimNode", "bone2");
        reach.addString("BaseNode", "nobody").addString("JointNode", "bone3").addString("EndNode", "bone39");
    });
}

// Axes 7, every flag bit, steered mode, smoothing and limits; a second IK whose joint is
// its end.
Bytes procAxes()
{
    return procAnims([](PropertyBookWriter::Set& look, PropertyBookWriter::Set& reach) {
        chain(look, reach);
        look.addInt("AimAxis", 7).addInt("UserPitchAxis", 7).addInt("Flags", -1).addInt("DefTrackerMode", 2)
            .addFloat("MaxAbsYaw", 1.0f).addFloat("MaxPitch", 0.5f).addFloat("MinPitch", -0.5f)
            .addFloat("MaxTargetAvoidDist", 5.0f).addFloat("MinTargetAvoidDist", 1.0f).addFloat("MaxAngleRate", 1e30f);
        reach.addInt("OffsetAxis", 7).addInt("JointAxis", 7).addInt("NegateJointAxis", 1)
            .addFloat("SmoothFactor", 0.9f).addFloat("EndSmoothFactor", 0.5f).addFloat("CosMinJointAngle", 0.5f)
            .addFloat("CosMaxJointAngle", -2.0f).addFloat("CosMinBaseAngle", 0.0f).addFloat("CosMaxBaseAngle", 3.0f);
    });
}

// A chain folded on itself: the joint named as the end, the base as the joint.
Bytes procDegenerate()
{
    return procAnims([](PropertyBookWriter::Set& look, PropertyBookWriter::Set& reach) {
        look.addString("LeverNode", "bone1").addString("AimNode", "bone1");
        reach.addString("BaseNode", "bone1").addString("JointNode", "bone1").addString("EndNode", "bone3");
    });
}

// Sibling sets of strings: known, unknown, repeated, the chain's own, outside the base,
// and entries of other types.
Bytes procSiblings()
{
    return procAnims([](PropertyBookWriter::Set& look, PropertyBookWriter::Set& reach) {
        chain(look, reach);
        PropertyBookWriter::Set& siblings = reach.addSet("SiblingNodes");
        for (const char* name : {"bone4", "bone4", "nobody", "bone3", "bone2", "bone8", "bone9", "", "bone0"})
            siblings.addString("", name);
        siblings.addInt("", 4).addFloat("", 8.0f);
        siblings.addSet("nested").addString("", "bone4");
    });
}

// Every effect kind (and a plain ChFx) with the settings `fill` writes into their one set,
// switched on by the base layer's initial commands and off by a state's leave commands.
Bytes effects(const std::function<void(PropertyBookWriter::Set& set)>& fill)
{
    PropertyBookWriter book;
    fill(book.addSet("FxSet"));
    W w;
    base(w);
    w.book = &book;
    const char* const kinds[] = {"ChFx", "ChAttachedFx", "ChFollowEffect", "ChSwooshFx"};
    for (const char* kind : kinds)
        w.addComponent({std::string(kind) + "Part", kind, "FxSet"});
    W::Sequence s;
    s.name = "WalkSeq";
    s.animId = kFixtureWalkId;
    W::Action walk;
    walk.name = "Walk";
    walk.sequence = w.addSequence(s);
    W::State idle;
    idle.name = "Idle";
    for (const char* kind : kinds) {
        walk.start.push_back(w.componentCommand(std::string(kind) + "Part", 1));
        idle.leave.push_back(w.componentCommand(std::string(kind) + "Part", 0));
    }
    w.addAction(walk);
    w.addState(idle);
    W::Layer l0;
    l0.name = "Base";
    for (int16_t b = 0; b < 8; ++b)
        l0.bones.push_back(b);
    l0.initialAction = "Walk";
    w.addLayer(l0);
    return w.build();
}

// Loadable and missing definitions, a node, every flag, a trail of known and unknown
// nodes.
Bytes effectsPlain()
{
    return effects([](PropertyBookWriter::Set& set) {
        PropertyBookWriter::Set& group = set.addSet("FxDefGroup");
        group.addString("", "\\fx\\spark.emf.prd").addString("", "\\fx\\spark.emf.prd");
        group.addString("", "\\fx\\missing.emf.prd").addString("", "\\fx\\spark.emf.prd");
        set.addString("AttachmentNode", "bone3");
        for (const char* flag : {"FxFollowFlag", "FxIdRotFlag", "FxCamRotFlag", "FxForceRestart"})
            set.addInt(flag, 1);
        PropertyBookWriter::Set& trail = set.addSet("AttachmentNodeGroup");
        for (const char* node : {"bone7", "bone1", "nobody", "bone7", ""})
            trail.addString("", node);
        trail.addInt("FxDisableMirroringFlag", 1);
    });
}

// Every key with the wrong type; the group's entries of other types.
Bytes effectsMistyped()
{
    return effects([](PropertyBookWriter::Set& set) {
        PropertyBookWriter::Set& group = set.addSet("FxDefGroup");
        group.addInt("", 3).addFloat("", 1.0f).addSet("nested").addString("", "\\fx\\spark.emf.prd");
        group.addString("", "\\fx\\spark.emf.prd");
        set.addInt("AttachmentNode", 3);
        set.addString("FxFollowFlag", "1").addFloat("FxObjXfFlag", 1.0f).addString("FxDisableMirroringFlag", "1");
        set.addInt("AttachmentNodeGroup", 2);
    });
}

// Names of no resource, of another kind (the skeleton's), a group that is a text, unknown
// nodes, the own transform.
Bytes effectsUnknown()
{
    return effects([](PropertyBookWriter::Set& set) {
        set.addSet("FxDefGroup").addString("", "\\fx\\nothing.emf.prd").addString("", "");
        set.addString("AttachmentNode", "nobody").addInt("FxObjXfFlag", 1).addInt("FxCamRotFlag", 1);
        set.addSet("AttachmentNodeGroup").addString("", "nobody").addFloat("", 2.0f);
    });
}

} // namespace

// Unnamed entries, as sphere lists take them.
void addUnnamed(PropertyBookWriter::Set& set, std::initializer_list<int32_t> values)
{
    for (int32_t v : values) {
        PropertyBookWriter::Entry e;
        e.type = PropertyBookWriter::kInt;
        e.integer = v;
        set.add(e);
    }
}

// Every collideable shape, each with good and bad properties: script classes that derive
// from "ChCollideable" (the target's "Hitter" and "RodHitter"), that do not exist or are
// named by an integer; sphere lists past the owner's spheres, with negative and string
// entries; axes 5 and -2; nodes that do not exist; mistyped limits, times and hit
// parameters; link names of no child. A state and an action switch them on and off.
Bytes collideables()
{
    PropertyBookWriter book;
    PropertyBookWriter::Set& setA = book.addSet("SetA");
    setA.addString("ScriptObjType", "Hitter").addInt("Mask", 0xFFFF).addInt("MaxCharHit", -1).addInt("MaxObjHit", 2);
    setA.addFloat("HitCharTTL", 0.05f).addString("HitObjTTL", "long");
    PropertyBookWriter::Set& list = setA.addSet("SphereSet");
    addUnnamed(list, {0, 1, 99, -3});
    list.addString("", "x");
    addUnnamed(setA.addSet("MirrorSphereSet"), {2});
    setA.addSet("HitParams").addFloat("SphereScale", 2.0f);
    PropertyBookWriter::Set& setB = book.addSet("SetB");
    setB.addInt("ScriptObjType", 7).addInt("SphereSet", 3).addFloat("HitParams", 1.0f).addString("Mask", "all");
    book.addSet("RodA")
        .addString("ScriptObjType", "RodHitter")
        .addFloat("DefRodLength", 3.0f)
        .addInt("RodAxis", 5)
        .addString("RodNode", "bone3")
        .addInt("PassThrough", 1)
        .addInt("MaxObjHit", -1)
        .addInt("MaxCharHit", 1)
        .addInt("Mask", -1);
    book.addSet("RodB").addString("ScriptObjType", "NoSuchClass").addString("RodNode", "Nowhere").addInt("RodAxis", -2);
    book.addSet("ConeA")
        .addString("ScriptObjType", "Hitter")
        .addInt("ConeAxis", -2)
        .addString("ConeNode", "bone2")
        .addFloat("DefConeLength", 2.0f)
        .addInt("Mask", 1)
        .addInt("MaxCharHit", 1)
        .addInt("MaxObjHit", -1);
    book.addSet("SphereA")
        .addString("ScriptObjType", "Hitter")
        .addString("SphereNode", "bone5")
        .addFloat("DefSphereRadius", 1.5f)
        .addInt("SphereAttached", 1)
        .addInt("MaxObjHit", -1)
        .addInt("MaxCharHit", -1)
        .addInt("HitParams", 4);
    book.addSet("SphereB").addString("ScriptObjType", "Hitter").addString("SphereNode", "Nowhere").addInt("SphereAttached", 2);
    book.addSet("LinkA").addString("ScriptObjType", "Hitter").addString("LinkObjName", "Sword").addInt("MaxObjHit", -1);
    book.addSet("LinkB").addInt("LinkObjName", 7);
    W w;
    base(w);
    w.book = &book;
    W::ExtraBone hand;
    hand.name = "Hand";
    hand.parent = 1;
    hand.transform[12] = 0.3f;
    w.addExtraBone(hand);
    for (int16_t bone : {int16_t(0), int16_t(3), int16_t(kFixtureBones)}) {
        W::Sphere s;
        s.bone = bone;
        s.radius = 0.3f;
        s.centre[2] = 0.5f;
        w.addSphere(s);
    }
    const std::pair<const char*, const char*> parts[] = {
        {"SetA", "ChCollideableSphereSet"}, {"SetB", "ChCollideableSphereSet"}, {"RodA", "ChCollideableRod"},
        {"RodB", "ChCollideableRod"},       {"ConeA", "ChCollideableCone"},     {"SphereA", "ChCollideableSphere"},
        {"SphereB", "ChCollideableSphere"}, {"LinkA", "ChCollideableLinkObj"},  {"LinkB", "ChCollideableLinkObj"}};
    for (const auto& [name, type] : parts)
        w.addComponent({name, type, name});
    W::State armed;
    armed.name = "Armed";
    for (const auto& [name, type] : parts)
        armed.enter.push_back(w.componentCommand(name, 1));
    armed.leave = {w.componentCommand("RodA", 0), w.componentCommand("SetA", 0)};
    w.addState(armed);
    W::Sequence s;
    s.name = "Swing";
    s.animId = kFixtureWalkId;
    W::Action swing;
    swing.name = "Swing";
    swing.sequence = w.addSequence(s);
    swing.start = {w.componentCommand("ConeA", 1), w.componentCommand("LinkA", 1)};
    swing.end = {w.componentCommand("ConeA", 0)};
    w.addAction(swing);
    W::Layer layer;
    layer.name = "Base";
    layer.bones = {0, 1, 2, 3, 4, 5};
    layer.initialAction = "Swing";
    w.addLayer(layer);
    return w.build();
}

std::vector<CharacterSeed> characterBuildSeeds()
{
    return {{"cycles.xcf", cycles(), true},
            {"switching.xcf", switching(), true},
            {"extra-spheres.xcf", extraSpheres(), true},
            {"animation.xcf", animation(), true},
            {"posed.xcf", posed(), true},
            {"radii-zero.xcf", radii(0.0f, 0.0f), true},
            {"radii-negative.xcf", radii(-0.5f, -2.0f), true},
            {"radii-huge.xcf", radii(1e30f, 1e30f), true},
            {"mixes.xcf", mixes(), true},
            {"proc-mistyped.xcf", procMistyped(), true},
            {"proc-unknown-nodes.xcf", procUnknownNodes(), true},
            {"proc-axes.xcf", procAxes(), true},
            {"proc-degenerate.xcf", procDegenerate(), true},
            {"proc-siblings.xcf", procSiblings(), true},
            {"collideables.xcf", collideables(), true},
            {"effects.xcf", effectsPlain(), true},
            {"effects-mistyped.xcf", effectsMistyped(), true},
            {"effects-unknown.xcf", effectsUnknown(), true}};
}

} // namespace testsupport
