// Times the AI base and procedural animation against their floor, side by side in one run
// (bench/BenchCompare.h: interleaved repetitions, medians and the ratio's range).
// First, ChAIBase::update of 256 AIs, each with one group of 8 pool and 4 priority
// behaviours whose scores and ends follow fixed rules (pool scores 1 to 3, ends every 3rd
// to 6th update; a priority behaviour scores 2 every 40th to 70th time it is asked and runs
// 5 updates), four steps a run, against the same selection run over plain arrays (the same
// rules, the same generator and draw). No goal is set; the ratio is the cost of the
// virtual calls and the lists.
// Second, 64 characters of 24 bones, each with a point tracker on its head and a two-bone
// IK on its arm (ChXFormTreeInst::update: the bind pose, composeWorld with both parts
// applied), against the same composition done bare in glm (mat3 and quat per node, the
// tracker's yaw and pitch step and the two-bone solve written out). Goal: a ratio of 1.5 or
// less. Before timing, both project sides run 20 times under an allocation counter (any
// heap allocation fails the program), and each side's results are compared with the bare
// side's from the same start; every timed run checks its own result.
#include "Framework/Random.h"
#include "World/WorldBase.h"
#include "character/Ch3PointIK.h"
#include "character/ChAIBase.h"
#include "character/ChBehavior.h"
#include "character/ChBehaviorGroup.h"
#include "character/ChData.h"
#include "character/ChPointTracker.h"
#include "character/ChXFormTreeInst.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTree.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// AIs ---------------------------------------------------------------------------------------

constexpr int kAIs = 256;
constexpr int kPool = 8;
constexpr int kPriority = 4;
constexpr int kAISteps = 4;

// Scores for k 0 to 7 are 1, 2, 3, 1, 2, 3, 1, 2, a sum of 15. None is zero, so with nothing
// running the whole pool takes part in the draw.
float poolScore(int k)
{
    return 1.0f + float(k % 3);
}

// Periods for k 0 to 7 are 3, 4, 5, 6, 3, 4, 5, 6. The count runs over the behaviour's whole life,
// so one interrupted after 2 of 3 updates ends on its first update once resumed.
bool poolGoesOn(uint32_t updates, int k)
{
    return updates % uint32_t(3 + k % 4) != 0;
}

// The count is raised before the call and so starts at 1: k = 0 first scores at the 40th asking, k
// = 3 at the 70th.
float priorityScore(uint32_t asked, int k)
{
    return asked % uint32_t(40 + 10 * k) == 0 ? 2.0f : 0.0f;
}

bool priorityGoesOn(uint32_t updates)
{
    return updates % 5 != 0;
}

// Behaviour b: 0-7 the pool, 8-11 the priority list.
void noteSelected(uint32_t& checksum, uint32_t& selections, int b)
{
    // The hash depends on order: 0 then 1 gives 33, 1 then 0 gives 63. Adding 1 makes behaviour 0
    // change a checksum that is still zero. Overflow wraps alike on both sides.
    checksum = checksum * 31u + uint32_t(b) + 1u;
    ++selections;
}

struct AITally {
    uint32_t checksum = 0;
    uint32_t selections = 0;
};

// Applies the shared rules to its own call counts, so its answers depend only on how often the AI
// asks and updates it. The tally is borrowed and must stay at its address as long as the behaviour
// is used.
class RuleBehavior : public ChBehavior {
public:
    RuleBehavior(int b, AITally* tally) : b_(b), tally_(tally) {}
    float score() override
    {
        ++asked_;
        return b_ >= kPool ? priorityScore(asked_, b_ - kPool) : poolScore(b_);
    }
    bool update() override
    {
        ++updates_;
        return b_ >= kPool ? priorityGoesOn(updates_) : poolGoesOn(updates_, b_);
    }
    void onSelected() override { noteSelected(tally_->checksum, tally_->selections, b_); }

private:
    int b_;
    AITally* tally_;
    uint32_t asked_ = 0;
    uint32_t updates_ = 0;
};

// The plain side: one record an AI.
struct PlainAI {
    // The outputs and the move speed are cleared at each update and play no part in the selection.
    Point3 outputs[6];
    float moveSpeed = 0.0f;
    AdditiveRandom random;
    float lastScore[kPool] = {};
    uint32_t asked[kPool + kPriority] = {};
    uint32_t updates[kPool + kPriority] = {};
    // -1 when idle, 0 while a pool behaviour runs, 1 while a priority behaviour runs.
    int state = -1;
    int current = -1;
    // The pool behaviour last displaced by a priority one, or -1. It is not cleared on return, so
    // a later priority behaviour that started from idle also goes back to it.
    int remembered = -1;
    AITally tally;
};

float plainScore(PlainAI& a, int b)
{
    ++a.asked[b];
    return b >= kPool ? priorityScore(a.asked[b], b - kPool) : poolScore(b);
}

bool plainGoesOn(PlainAI& a, int b)
{
    ++a.updates[b];
    return b >= kPool ? priorityGoesOn(a.updates[b]) : poolGoesOn(a.updates[b], b);
}

// Asks the priority list first, then draws from the pool with chances in proportion to the scores.
// The order and number of scorings and draws must match ChAIBase, since both the counts and the
// generator feed later choices.
void plainSelect(PlainAI& a)
{
    float best = 0.0f;
    for (int k = 0; k < kPriority; ++k) {
        const int b = kPool + k;
        const float s = plainScore(a, b);
        // Only a strictly higher score wins, so the earlier behaviour takes a tie: at the 120th
        // asking k = 0 and k = 2 both score 2 and k = 0 is kept.
        if (!(s > best))
            continue;
        best = s;
        // A running behaviour that scores again still raises the bar for those after it, but is
        // not noted as a new selection.
        if (b == a.current)
            continue;
        // One priority behaviour displacing another leaves the remembered pool behaviour as it
        // was.
        if (a.state == 0)
            a.remembered = a.current;
        a.state = 1;
        a.current = b;
        noteSelected(a.tally.checksum, a.tally.selections, b);
    }
    // While a priority behaviour holds the AI the pool is not scored and no random number is used
    // up.
    if (a.state == 1)
        return;
    bool candidate[kPool];
    float sum = 0.0f;
    const int running = a.current;
    for (int k = 0; k < kPool; ++k) {
        const float s = plainScore(a, k);
        a.lastScore[k] = s;
        // A running pool behaviour is the only candidate, so it wins its own draw with a share of
        // 1. All eight are still scored and a number is still drawn, which keeps the generator in
        // step with the other side.
        candidate[k] = running >= 0 ? k == running : s > 0.0f;
        if (candidate[k])
            sum += s;
    }
    // Guards the division by the sum below.
    if (!(sum > 0.0f))
        return;
    // The factor is about 1 / 2^32 and brings an unsigned 32-bit draw into 0 to 1. Rounding to
    // float can give exactly 1, which the closed upper bound below accepts.
    const float r = float(a.random.next()) * 2.3283064e-10f;
    float total = 0.0f;
    int winner = -1;
    for (int k = 0; k < kPool; ++k) {
        if (!candidate[k])
            continue;
        const float before = total;
        total += a.lastScore[k] / sum;
        // Set before the test, so the last candidate wins if rounding leaves the total just under
        // r. With nothing running and r = 0.3, the totals 0.067, 0.2 and 0.4 make k = 2 the
        // winner.
        winner = k;
        if (before <= r && r <= total)
            break;
    }
    if (winner < 0 || winner == a.current)
        return;
    a.current = winner;
    a.state = 0;
    noteSelected(a.tally.checksum, a.tally.selections, winner);
}

// One AI step: clear the outputs, select, then update the chosen behaviour. One that ends hands
// over in the same step, but its successor gets its first update in the next.
void plainUpdate(PlainAI& a)
{
    for (Point3& p : a.outputs)
        p = Point3();
    a.moveSpeed = 0.0f;
    plainSelect(a);
    if (a.current < 0 || plainGoesOn(a, a.current))
        return;
    if (a.state == 1 && a.remembered >= 0) {
        a.current = a.remembered;
        a.state = 0;
        // The return to the remembered behaviour counts as a selection, so it enters the checksum
        // too.
        noteSelected(a.tally.checksum, a.tally.selections, a.current);
        return;
    }
    a.current = -1;
    a.state = -1;
}

// The behaviours point into the tallies, so that vector must not be resized once buildAIs has run.
struct AIRig {
    std::vector<std::unique_ptr<ChAIBase>> ais;
    std::vector<AITally> tallies = std::vector<AITally>(kAIs);
    std::vector<PlainAI> plain = std::vector<PlainAI>(kAIs);
};

// The timed functions take no arguments, so they reach their data through this one instance.
AIRig& aiRig()
{
    static AIRig rig;
    return rig;
}

void buildAIs(AIRig& rig)
{
    for (int i = 0; i < kAIs; ++i) {
        auto ai = std::make_unique<ChAIBase>();
        ai->init(nullptr);
        // The plain AI of the same index gets the same seed below; without that the draws would
        // differ from the first step.
        ai->getRandom().seed(uint32_t(i + 1));
        auto* group = new ChBehaviorGroup;
        for (int b = 0; b < kPool; ++b)
            group->addToPool(new RuleBehavior(b, &rig.tallies[size_t(i)]));
        for (int b = kPool; b < kPool + kPriority; ++b)
            group->addPriority(new RuleBehavior(b, &rig.tallies[size_t(i)]));
        ai->addGroup(group);
        rig.ais.push_back(std::move(ai));
        rig.plain[size_t(i)].random.seed(uint32_t(i + 1));
    }
}

uint32_t selectionsOf(const std::vector<AITally>& tallies)
{
    uint32_t n = 0;
    for (const AITally& t : tallies)
        n += t.selections;
    return n;
}

// Does 1024 updates and passes if at least one behaviour was newly selected. The AIs are not
// reset, so each run goes on from where the last one ended.
bool runAIs()
{
    AIRig& rig = aiRig();
    const uint32_t before = selectionsOf(rig.tallies);
    for (int step = 0; step < kAISteps; ++step)
        for (const auto& ai : rig.ais)
            benchcompare::doNotOptimize(ai->update());
    return selectionsOf(rig.tallies) > before;
}

// Advances only the plain side. Once the two sides have been run a different number of times their
// tallies no longer correspond, so only sameChoices compares them.
bool runPlainAIs()
{
    AIRig& rig = aiRig();
    uint32_t before = 0;
    for (const PlainAI& a : rig.plain)
        before += a.tally.selections;
    for (int step = 0; step < kAISteps; ++step)
        for (PlainAI& a : rig.plain)
            plainUpdate(a);
    uint32_t after = 0;
    for (const PlainAI& a : rig.plain)
        after += a.tally.selections;
    return after > before;
}

// From the same start, both sides chose the same behaviours in the same order.
bool sameChoices(AIRig& rig)
{
    // Must run straight after buildAIs, while both sides are at their start. Fifty steps take in
    // the first two priority take-overs, at steps 40 and 50, and the end of the first at step 44.
    for (int step = 0; step < 50; ++step) {
        for (const auto& ai : rig.ais)
            ai->update();
        for (PlainAI& a : rig.plain)
            plainUpdate(a);
    }
    for (int i = 0; i < kAIs; ++i)
        if (rig.tallies[size_t(i)].checksum != rig.plain[size_t(i)].tally.checksum ||
            rig.tallies[size_t(i)].selections != rig.plain[size_t(i)].tally.selections)
            return false;
    // Two sides that never chose anything would also agree, so some selection is required.
    return selectionsOf(rig.tallies) > 0;
}

// Procedural animation -------------------------------------------------------------------

constexpr int kCharacters = 64;
constexpr int kNodes = 24;
// Indices into kSkeleton, which must keep this order. barePose also needs the shoulder before the
// elbow.
constexpr int kHead = 4, kShoulder = 5, kElbow = 6, kHand = 7;
// Ties the node tree in the bundle to the character data that names it; both use this id.
constexpr uint32_t kTreeId = 0x7561;

class BenchWorld : public WorldBase {
public:
    // maxAngleStep repeats this step time for the bare side, so the two must change together.
    BenchWorld() { stepTime_ = 1.0f / 60.0f; }
};

struct BoneSpec {
    const char* name;
    int parent;
    Point3 at;
};

// The head and the arm turn nothing at rest; the other bones carry small rotations.
const BoneSpec kSkeleton[8] = {
    {"root", -1, {0, 0, 0}},       {"spine", 0, {0, 0, 1}},       {"chest", 1, {0, 0, 0.3f}},
    {"neck", 2, {0, 0, 0.3f}},     {"head", 3, {0, 0, 0.2f}},     {"shoulder", 2, {0.2f, 0, 0.2f}},
    {"elbow", 5, {0, 0.3f, 0}},    {"hand", 6, {0, 0.3f, 0}},
};

// Node 8 hangs on the spine and the rest form a binary tree below it: 9 and 10 under 8, 11 and 12
// under 9, 23 under 15. A parent always has a lower index than its child.
int parentOf(int node)
{
    return node < 8 ? kSkeleton[node].parent : node == 8 ? 1 : 8 + (node - 9) / 2;
}

testsupport::NodeTreeWriter skeleton()
{
    testsupport::NodeTreeWriter w;
    for (int node = 0; node < kNodes; ++node) {
        if (node < 8) {
            w.addNode(kSkeleton[node].name, kSkeleton[node].parent, Quat(), kSkeleton[node].at);
            continue;
        }
        Quat q;
        // The axis has unit length (0.36 + 0.64 = 1), and the angle cycles through 0 to 0.4 with
        // the node number.
        q.setAxisAngle(Point3(0.0f, 0.6f, 0.8f), 0.1f * float(node % 5));
        w.addNode("bone" + std::to_string(node), parentOf(node), q, Point3(0.1f, 0.05f, 0.1f));
    }
    return w;
}

// Characters stand 2 apart along x. From the head at height 1.8 the target lies at (3, 1, -0.3), a
// yaw of about -1.25, inside the tracker's limits.
Point3 lookTarget(int c)
{
    return Point3(2.0f * float(c) + 3.0f, 1.0f, 1.5f);
}

// From the shoulder at (0.2, 0, 1.5) the target is (0.4, 0.3, -0.1) away, about 0.51. The arm is
// 0.6 long, so the hand can arrive exactly, as handsReach demands.
Point3 reachTarget(int c)
{
    return Point3(2.0f * float(c) + 0.6f, 0.3f, 1.4f);
}

// One character on the bare side.
struct BareCharacter {
    glm::vec3 origin;
    glm::vec3 look, reach;
    // The angles carry over from one pose to the next, as the tracker approaches its target over
    // many steps.
    float yaw = 0.0f, pitch = 0.0f;
    glm::mat3 rotation[kNodes];
    glm::vec3 position[kNodes];
};

// Members are destroyed in reverse order, so the characters go before the data they were built
// from, and the data before the bundle and the resource scope.
struct PoseRig {
    testsupport::ResourceTestScope scope;
    std::unique_ptr<testsupport::RomBundle> rom;
    BenchWorld world;
    std::unique_ptr<ChData> data;
    std::vector<std::unique_ptr<CharacterBase>> characters;
    int parents[kNodes];
    glm::quat bindRotation[kNodes];
    glm::vec3 bindPosition[kNodes];
    float l1 = 0.0f, l2 = 0.0f;
    std::vector<BareCharacter> bare = std::vector<BareCharacter>(kCharacters);
};

PoseRig& poseRig()
{
    static PoseRig rig;
    return rig;
}

void resetBare(PoseRig& rig)
{
    for (int c = 0; c < kCharacters; ++c) {
        BareCharacter& b = rig.bare[size_t(c)];
        b.origin = glm::vec3(2.0f * float(c), 0.0f, 0.0f);
        const Point3 look = lookTarget(c), reach = reachTarget(c);
        b.look = glm::vec3(look.x, look.y, look.z);
        b.reach = glm::vec3(reach.x, reach.y, reach.z);
        b.yaw = b.pitch = 0.0f;
    }
}

// Writes a skeleton, two property sets and the character data in memory, loads them through ChData
// and starts both parts on each character. The bare side then copies its bind pose from the loaded
// tree, so both work from the same numbers.
bool buildPose(PoseRig& rig)
{
    gResourceTypeRegistry.provideType(gRTNodeTree);
    initCharacterSystem();
    testsupport::BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addResource(kTreeId, "NodeTree", skeleton().build());
    rig.rom = std::make_unique<testsupport::RomBundle>(bundle.build());
    testsupport::PropertyBookWriter book;
    // These limits are written out again as the clamps in bareTrack; change both together.
    book.addSet("LookSet")
        .addString("LeverNode", "head")
        .addInt("AimAxis", 1)
        .addFloat("MaxAbsYaw", 2.0f)
        .addFloat("MaxPitch", 1.0f)
        .addFloat("MinPitch", -1.0f);
    // The arm bones run along Y and the elbow bends about Z. bareSolve has both axes built in.
    book.addSet("ReachSet")
        .addString("BaseNode", "shoulder")
        .addString("JointNode", "elbow")
        .addString("EndNode", "hand")
        .addInt("OffsetAxis", 1)
        .addInt("JointAxis", 2);
    testsupport::CharacterDataWriter writer;
    writer.boneCount = kNodes;
    writer.nodeTreeId = kTreeId;
    writer.book = &book;
    writer.addProcAnim({"Look", "ChPointTracker", "LookSet"});
    writer.addProcAnim({"Reach", "Ch3PointIK", "ReachSet"});
    rig.data.reset(ChData::createFromImage(testsupport::partImage(writer.build())));
    if (!rig.data || !rig.data->getNodeTree())
        return false;
    rig.data->unlinkDynamic();
    for (int c = 0; c < kCharacters; ++c) {
        auto character = std::make_unique<CharacterBase>();
        XForm3 at;
        at.setIdentity();
        at.row[3].set(2.0f * float(c), 0.0f, 0.0f);
        if (!character->buildFromData(rig.data.get(), nullptr, &at, false))
            return false;
        auto* look = dynamic_cast<ChPointTracker*>(character->findProcAnim("Look"));
        auto* reach = dynamic_cast<Ch3PointIK*>(character->findProcAnim("Reach"));
        // A missing or inert part would leave the project side with less work than the bare side,
        // so the build fails instead.
        if (!look || !reach || reach->isInert() || look->getBones().empty())
            return false;
        look->trackPos(lookTarget(c));
        reach->setTargetPoint(reachTarget(c));
        character->startProcAnim(look, 0.0f);
        character->startProcAnim(reach, 0.0f);
        rig.characters.push_back(std::move(character));
    }
    const NodeTree& tree = *rig.data->getNodeTree();
    for (int i = 0; i < kNodes; ++i) {
        rig.parents[i] = tree.getParent(i);
        const Quat& q = tree.getNode(i)->bindRotation;
        const Point3& p = tree.getNode(i)->bindPosition;
        // This glm constructor takes w first.
        rig.bindRotation[i] = glm::quat(q.w, q.x, q.y, q.z);
        rig.bindPosition[i] = glm::vec3(p.x, p.y, p.z);
    }
    // A joint's bind position is its offset from its parent, so the elbow's gives the upper arm
    // and the hand's the forearm, 0.3 each.
    rig.l1 = glm::length(rig.bindPosition[kElbow]);
    rig.l2 = glm::length(rig.bindPosition[kHand]);
    resetBare(rig);
    return true;
}

// Gram-Schmidt over the columns X, Y, Z.
void orthonormalize(glm::mat3& m)
{
    // X keeps its direction, and Y and Z give up whatever leans on the columns before them. This
    // removes the rounding error that builds up along a chain of products.
    m[0] = glm::normalize(m[0]);
    m[1] = glm::normalize(m[1] - glm::dot(m[1], m[0]) * m[0]);
    m[2] = glm::normalize(m[2] - glm::dot(m[2], m[0]) * m[0] - glm::dot(m[2], m[1]) * m[1]);
}

// Takes off at most one turn, which is enough for the difference of two angles within half a turn:
// 4.0 becomes about -2.28.
float wrap(float a)
{
    if (a > 3.14159265f)
        a -= 6.28318531f;
    if (a < -3.14159265f)
        a += 6.28318531f;
    return a;
}

void yawPitchOf(const glm::vec3& v, float& yaw, float& pitch)
{
    // Yaw is zero along +Y and grows towards -X; pitch grows towards +Z. A vector shorter than
    // about 0.001 gets pitch 0, and the clamp keeps rounding from pushing asin out of its range.
    yaw = -std::atan2(v.x, v.y);
    const float l2 = glm::dot(v, v);
    pitch = l2 <= 1e-6f ? 0.0f : std::asin(std::clamp(v.z / std::sqrt(l2), -1.0f, 1.0f));
}

void stepTowards(float& current, float target, float maxStep)
{
    float d = target - current;
    if (d > 3.14159265f)
        d -= 6.28318531f;
    else if (d < -3.14159265f)
        d += 6.28318531f;
    // Goes a tenth of the remaining way by the shorter direction, at most maxStep. From 0 towards
    // -1.25 the first step is -0.125; the limit of about 0.209 takes hold only when more than
    // about 2.09 remains.
    current = wrap(current + std::clamp(d * (1.0f - 0.9f), -maxStep, maxStep));
}

// The tracker on the head: targets from the lever's Y column, the angles stepped, the yaw
// and pitch turned in after the lever's rotation.
void bareTrack(BareCharacter& b, glm::mat3& rotation, const glm::vec3& position, float maxStep)
{
    float yaw, pitch, offsetYaw, offsetPitch;
    // The target is in world space and the node position is relative to the character, so the
    // origin is taken off as well.
    yawPitchOf(b.look - b.origin - position, yaw, pitch);
    yawPitchOf(rotation[1], offsetYaw, offsetPitch);
    const float yawTarget = std::clamp(wrap(yaw - offsetYaw), -2.0f, 2.0f);
    const float pitchTarget = std::clamp(pitch - offsetPitch, -1.0f, 1.0f);
    stepTowards(b.yaw, yawTarget, maxStep);
    stepTowards(b.pitch, pitchTarget, maxStep);
    const float sy = std::sin(b.yaw), cy = std::cos(b.yaw), sp = std::sin(b.pitch), cp = std::cos(b.pitch);
    // The middle column is the direction for which yawPitchOf gives back this yaw and pitch. The
    // turn multiplies from the left because the angles are measured in the character's axes, not
    // the head's.
    const glm::mat3 turn(glm::vec3(cy, sy, 0.0f), glm::vec3(-sy * cp, cy * cp, sp), glm::vec3(sp * sy, -cy * sp, cp));
    rotation = turn * rotation;
}

// The two-bone solve in the shoulder's frame; the shoulder's turn out, the elbow's bend.
glm::quat bareSolve(const PoseRig& rig, const BareCharacter& b, glm::mat3& rotation, const glm::vec3& position)
{
    // The rotation is orthonormal, so its transpose is its inverse and brings the target into the
    // shoulder's frame.
    const glm::vec3 t = glm::transpose(rotation) * (b.reach - b.origin - position);
    const float t2 = glm::dot(t, t);
    const float l1 = rig.l1, l2 = rig.l2;
    // The law of cosines gives the cosine of the elbow's bend. With a squared distance of 0.26 and
    // both bones 0.3 it is 0.08 / 0.18, about 0.44; above 1 the target is out of reach and the arm
    // is held straight.
    float f = (t2 - (l1 * l1 + l2 * l2)) / (2.0f * l1 * l2);
    const bool limited = f > 1.0f || f < -1.0f;
    f = std::clamp(f, -1.0f, 1.0f);
    // The half-angle formulas turn that cosine into a rotation about Z without calling acos: 0.44
    // gives w about 0.85 and z about 0.53.
    const glm::quat bend(std::sqrt((1.0f + f) * 0.5f), 0.0f, 0.0f, std::sqrt((1.0f - f) * 0.5f));
    const glm::vec3 axisY(0.0f, 1.0f, 0.0f);
    glm::vec3 e = l1 * axisY + bend * (l2 * axisY);
    glm::quat turn(1.0f, 0.0f, 0.0f, 0.0f);
    if (t2 > 1e-6f) {
        const float length = std::sqrt(t2);
        // The bent arm is as long as the target is far unless the bend was clamped, so dividing by
        // the known length usually normalizes it.
        e = limited ? glm::normalize(e) : e / length;
        const glm::vec3 tn = t / length;
        glm::vec3 axis = glm::cross(e, tn);
        const float c = std::clamp(glm::dot(e, tn), -1.0f, 1.0f);
        // When the hand already points at the target the cross product is nearly zero and cannot
        // be normalized; s is then about 0 too, so the turn stays close to identity.
        if (glm::dot(axis, axis) > 1e-12f)
            axis = glm::normalize(axis);
        const float s = std::sqrt((1.0f - c) * 0.5f);
        turn = glm::quat(std::sqrt((1.0f + c) * 0.5f), axis.x * s, axis.y * s, axis.z * s);
    }
    // The turn was found in the shoulder's own frame, so it multiplies from the right. The elbow's
    // bend is returned because that node has not been composed yet.
    rotation = rotation * glm::mat3_cast(turn);
    return bend;
}

void barePose(PoseRig& rig, BareCharacter& b, float maxStep)
{
    glm::quat bend;
    for (int i = 0; i < kNodes; ++i) {
        glm::mat3 rotation = glm::mat3_cast(rig.bindRotation[i]);
        glm::vec3 position = rig.bindPosition[i];
        const int parent = rig.parents[i];
        if (parent >= 0) {
            // Uses the parent's finished rotation, so a turn of the shoulder moves the elbow and
            // hand while the shoulder itself stays in place.
            position = b.rotation[parent] * position + b.position[parent];
            rotation = b.rotation[parent] * rotation;
            orthonormalize(rotation);
        }
        // The parts act after the node is composed and before it is stored, so that its children
        // inherit the result.
        if (i == kHead)
            bareTrack(b, rotation, position, maxStep);
        else if (i == kShoulder)
            bend = bareSolve(rig, b, rotation, position);
        else if (i == kElbow)
            rotation = rotation * glm::mat3_cast(bend);
        b.rotation[i] = rotation;
        b.position[i] = position;
    }
}

float maxAngleStep()
{
    return 12.566371f * (1.0f / 60.0f);
}

// The hands reached their targets.
bool handsReach(const PoseRig& rig, bool ours)
{
    for (int c = 0; c < kCharacters; ++c) {
        const Point3 want = reachTarget(c);
        glm::vec3 hand;
        if (ours) {
            const Point3& p = rig.characters[size_t(c)]->getPoseTree()->getNodeMatrices()[kHand].row[3];
            // The pose matrices are relative to the character, so its place along x is added
            // before comparing with the world target.
            hand = glm::vec3(p.x + 2.0f * float(c), p.y, p.z);
        } else {
            hand = rig.bare[size_t(c)].position[kHand] + rig.bare[size_t(c)].origin;
        }
        if (glm::length(hand - glm::vec3(want.x, want.y, want.z)) > 1e-3f)
            return false;
    }
    return true;
}

// Updates just the pose trees, not the whole characters. The trackers move on with each run, but
// the hand must be on its target every time because the IK solves it in one go.
bool runPose()
{
    PoseRig& rig = poseRig();
    for (const auto& c : rig.characters)
        c->getPoseTree()->update(nullptr);
    return handsReach(rig, true);
}

bool runBarePose()
{
    PoseRig& rig = poseRig();
    for (BareCharacter& b : rig.bare)
        barePose(rig, b, maxAngleStep());
    return handsReach(rig, false);
}

// From the same start, every node of every character stands where the bare side puts it.
bool samePoses(PoseRig& rig)
{
    // After five steps the yaw has covered only about 41 percent of its way, so a difference in
    // how the angles are stepped would show. This has to come before any other pose run, while
    // both sides still start from zero angles.
    for (int step = 0; step < 5; ++step) {
        runPose();
        runBarePose();
    }
    for (int c = 0; c < kCharacters; ++c) {
        const XForm3* m = rig.characters[size_t(c)]->getPoseTree()->getNodeMatrices();
        const BareCharacter& b = rig.bare[size_t(c)];
        for (int i = 0; i < kNodes; ++i) {
            const glm::vec3 p(m[i].row[3].x, m[i].row[3].y, m[i].row[3].z);
            // The project keeps its axes in rows and glm in columns, so row 1 is compared with
            // column 1.
            const glm::vec3 y(m[i].row[1].x, m[i].row[1].y, m[i].row[1].z);
            if (glm::length(p - b.position[i]) > 1e-4f || glm::length(y - b.rotation[i][1]) > 1e-4f) {
                std::fprintf(stderr, "character %d node %d differs from the bare pose\n", c, i);
                return false;
            }
        }
    }
    return true;
}

} // namespace

// The comparisons come first because they need both sides at their starting state. The allocation
// checks and the timing then carry on from there, and a failed check ends the program with 1
// before anything is timed.
int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    AIRig& ais = aiRig();
    buildAIs(ais);
    if (!sameChoices(ais)) {
        std::fprintf(stderr, "the AIs chose otherwise than the plain selection\n");
        return 1;
    }
    if (!benchcompare::allocatesNothing("ChAIBase::update", runAIs))
        return 1;
    PoseRig& pose = poseRig();
    if (!buildPose(pose)) {
        std::fprintf(stderr, "the characters could not be built\n");
        return 1;
    }
    if (!samePoses(pose))
        return 1;
    if (!benchcompare::allocatesNothing("ChXFormTreeInst::update with a tracker and an IK", runPose) ||
        !benchcompare::allocatesNothing("bare posing", runBarePose))
        return 1;
    return benchcompare::run("ChAIBase::update of 256 AIs of 8 pool and 4 priority behaviours, 4 steps, against "
                             "the same selection over plain arrays; 64 characters' pose composed with a point "
                             "tracker and a two-bone IK against the same composition bare in glm",
                             "plain / glm",
                             {{"AIUpdate256", runAIs, runPlainAIs}, {"TrackerIK64", runPose, runBarePose}}, options);
}
