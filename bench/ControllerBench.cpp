// Times the player controllers' step against its arithmetic, side by side in one run
// (bench/BenchCompare.h: interleaved repetitions, medians and the ratio's range):
// ChPlayerController::update of 64 characters' controllers (both sticks into directions,
// sectors and direction bits, the six vectors and the speed written, the facing flag), each
// with 8 held and 8 pressed input tests asked of it on the step's new record, against the same arithmetic run bare over
// plain arrays of records, stick states and variables. Goal: a ratio of 1.3 or less.
// Before timing, the project side runs 20 times under an allocation counter: any heap
// allocation fails the program. Every timed run checks a sum of its results.
#include "World/WorldBase.h"
#include "character/ChCompareOp.h"
#include "character/ChData.h"
#include "character/ChDataRecords.h"
#include "character/ChPlayerController.h"
#include "character/ChVariable.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// Builds 64 characters in memory, copies their starting transforms and pad numbers into plain
// arrays, and drives both sides through the same 16 generated pad records. The world's input block
// is the shared input: it is rewritten before a step, then read by the controllers or by the bare
// loop. Building has to come before the copying, and both sides have to run once before the
// reference sum is taken, because the last record and stick state carry over from one run into the
// next. A run passes when its sum of test answers, speeds and move directions is close to that
// reference.
constexpr int kCharacters = 64;
constexpr int kTests = 8;
constexpr uint32_t kTreeId = 0x7731;
// Given both to the world as its step time and to update, so the two agree on the length of a
// step.
constexpr float kDt = 1.0f / 60.0f;

// Opens the base class's step input to the benchmark, so pad records can be written straight into
// it without a real input device.
class BenchWorld : public WorldBase {
public:
    BenchWorld() { stepTime_ = kDt; }
    WorldStepInput& block() { return stepInput_; }
};

// The tests every controller answers: held, then pressed.
const ChInputTest kHeld[kTests] = {
    {0, 0, 0, 0.2f}, {1, 2, 0, -0.5f}, {12, 4, 0, 1.0f}, {51, 0, 0, 0.3f},
    {67, 4, 0, 1.0f}, {72, 4, 1, 1.0f}, {30, 1, 0, 0.5f}, {57, 0, 1, 0.1f},
};
// Together with kHeld these reach each branch of bareTest: axes 0 to 3, buttons 9 to 26, the
// motion codes 30 and 31, stick bits 50 to 66 and sectors from 67 up. A code outside those ranges
// needs a branch of its own there.
const ChInputTest kPressed[kTests] = {
    {2, 0, 0, 0.5f}, {9, 4, 0, 1.0f}, {15, 4, 0, 1.0f}, {53, 0, 0, 0.5f},
    {68, 1, 0, 0.5f}, {73, 1, 1, 0.5f}, {31, 0, 0, 0.25f}, {50, 1, 1, 0.7f},
};

// Members are destroyed in reverse order, so the characters go before the data they were built
// from, and the data before the bundle and the resource scope. Keep that order when adding
// members.
struct Fixture {
    testsupport::ResourceTestScope scope;
    std::unique_ptr<testsupport::RomBundle> rom;
    BenchWorld world;
    testsupport::PropertyBookWriter book;
    std::unique_ptr<ChData> data;
    std::vector<std::unique_ptr<CharacterBase>> characters;
    // Borrowed pointers into the characters, as are the speeds; index c means the same character
    // in all three vectors.
    std::vector<ChPlayerController*> controllers;
    std::vector<ChValue*> speeds;
    int step = 0;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// The pads' records of step `step`: sticks turning at different rates, buttons flickering.
void writePads(WorldStepInput& block, int step)
{
    for (int p = 0; p < WorldStepInput::kPortCount; ++p) {
        ChPadInput& r = block.ports[p];
        // Pad p turns p + 1 times as fast as pad 0, so the pads point in different directions
        // after step 0.
        const float a = 0.07f * float(step) * float(p + 1);
        // Runs from 0.1 to 1.0 over ten steps. Pad 0 starts at 0.1, under the 0.2 limit of
        // sectorOf, so the neutral sector is exercised too.
        const float reach = 0.1f + 0.9f * float((step + p) % 10) / 9.0f;
        r.leftX = reach * std::sin(a);
        r.leftY = reach * std::cos(a);
        r.rightX = std::cos(1.3f * a);
        r.rightY = -std::sin(1.3f * a) * 0.5f;
        // Keeps 18 bits, one for each of the button codes 9 to 26. Step 5 on pad 1 gives 20, which
        // sets bits 2 and 4, that is codes 11 and 13.
        r.buttons = uint32_t(step * (p + 3)) & 0x3FFFFu;
        // Within a run this raises the reset bit for pad 0 at step 0, so both sides take their
        // reset path.
        r.flags = (step + p) % 37 == 0 ? 1u : 0u;
        r.motionA[0] = 0.2f * float(p);
        r.motionA[1] = std::sin(a);
        r.motionA[2] = 0.5f;
        r.motionB[0] = -0.3f;
        r.motionValueA = float(step % 5) * 0.1f;
    }
    block.viewCount = 1;
    XForm3& camera = block.views[0].camera;
    camera.setIdentity();
    // A turned camera makes both products of the stick-to-world conversion count; an identity
    // camera would hide a swapped row or sign.
    const float yaw = 0.3f;
    camera.row[0].set(std::cos(yaw), -std::sin(yaw), 0.0f);
    camera.row[1].set(std::sin(yaw), std::cos(yaw), 0.0f);
}

// Returns false as soon as the data, a character, its controller or its speed variable is not as
// expected, so timing never starts on a partial set.
bool build(Fixture& f)
{
    gResourceTypeRegistry.provideType(gRTNodeTree);
    initCharacterSystem();
    testsupport::NodeTreeWriter tree;
    tree.addNode("Root", -1, Quat(), Point3());
    testsupport::BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addResource(kTreeId, "NodeTree", tree.build());
    f.rom = std::make_unique<testsupport::RomBundle>(bundle.build());
    testsupport::CharacterDataWriter writer;
    writer.boneCount = 1;
    // Ties the character data to the bundle's one-node tree by its id; the bone count matches that
    // single node.
    writer.nodeTreeId = kTreeId;
    writer.book = &f.book;
    // The set tells the controller which variables to write by name, so the names on the right
    // have to match the variables added below.
    testsupport::PropertyBookWriter::Set& set = f.book.addSet("PadSet");
    const char* const names[][2] = {{"MoveSpeedName", "MoveSpeed"}, {"MoveDirName", "MoveDir"},
                                    {"AimDirName", "AimDir"},       {"Joy0Name", "Joy0"},
                                    {"Joy1Name", "Joy1"},           {"Acc0Name", "Acc0"},
                                    {"Acc1Name", "Acc1"}};
    for (const auto& n : names)
        set.addString(n[0], n[1]);
    for (const char* n : {"MoveDir", "AimDir", "Joy0", "Joy1", "Acc0", "Acc1"})
        writer.addVariable({n, "ChVector", ""});
    writer.addVariable({"MoveSpeed", "ChValue", ""});
    writer.addController({"Pad", "ChPlayerController", "PadSet"});
    f.data.reset(ChData::createFromImage(testsupport::partImage(writer.build())));
    if (!f.data)
        return false;
    f.data->unlinkDynamic();
    for (int c = 0; c < kCharacters; ++c) {
        auto character = std::make_unique<CharacterBase>();
        XForm3 at;
        at.setIdentity();
        // Spreads the facings over a full circle, 63 times 0.1 being 6.3 radians, so the direction
        // bits differ between characters on the same pad.
        const float turn = 0.1f * float(c);
        at.row[0].set(std::cos(turn), -std::sin(turn), 0.0f);
        at.row[1].set(std::sin(turn), std::cos(turn), 0.0f);
        if (!character->buildFromData(f.data.get(), nullptr, &at, false))
            return false;
        character->setPlayerIndex(c % WorldStepInput::kPortCount);
        auto* controller = dynamic_cast<ChPlayerController*>(character->findController("Pad"));
        auto* speed = dynamic_cast<ChValue*>(character->findVariable("MoveSpeed"));
        // makeBare assigns pads by the same formula, so a controller on another pad would make the
        // sides read different records.
        if (!controller || !speed || controller->getPad() != c % WorldStepInput::kPortCount)
            return false;
        f.controllers.push_back(controller);
        f.speeds.push_back(speed);
        // Moving the owner leaves the character at its address, so the pointers stored just before
        // stay valid.
        f.characters.push_back(std::move(character));
    }
    return true;
}

// The bare side: each controller's state in plain arrays.
struct BareStick {
    Point3 direction;
    // Bit n answers input code 50 + n; zero means the stick is too close to its centre to have a
    // direction.
    uint32_t bits = 0;
    // 76 stands for a stick at rest, the same value sectorOf returns below its limit.
    int sector = 76;
};

struct BareController {
    XForm3 facing;
    int pad = 0;
    ChPadInput previous{};
    BareStick sticks[4];  // current 0, 1, previous 0, 1
    // Rows 0 and 1 hold the stick directions, 2 and 3 the raw sticks with y negated, 4 and 5 the
    // two motion triples.
    float vectors[6][4] = {};
    float speed = 0.0f;
    uint32_t flags = 0;
};

std::vector<BareController>& bare()
{
    static std::vector<BareController> b;
    return b;
}

// Needs the characters built. The facing is copied once and not refreshed, so the sides agree only
// while nothing turns the characters.
void makeBare(Fixture& f)
{
    bare().assign(size_t(kCharacters), BareController{});
    for (int c = 0; c < kCharacters; ++c) {
        bare()[size_t(c)].facing = f.characters[size_t(c)]->getTransform();
        bare()[size_t(c)].pad = c % WorldStepInput::kPortCount;
    }
}

// Turns the stick by 22.5 degrees so that the eight 45-degree sectors end on the axes and
// diagonals, where sign and size comparisons replace an arctangent. Straight up, (0, 1), becomes
// about (-0.38, 0.92) and gives 67; right, (1, 0), becomes (0.92, 0.38) and gives 72.
int sectorOf(float x, float y)
{
    // The larger axis decides, not the length: (0.15, 0.15) is 0.21 long and still neutral.
    if (std::max(std::fabs(x), std::fabs(y)) < 0.2f)
        return 76;
    const float rx = 0.9238795f * x - 0.38268343f * y;
    const float ry = 0.9238795f * y + 0.38268343f * x;
    if (ry >= 0.0f)
        return rx >= 0.0f ? (ry >= rx ? 73 : 72) : (ry >= -rx ? 67 : 70);
    return rx >= 0.0f ? (ry >= -rx ? 74 : 68) : (ry >= rx ? 69 : 71);
}

// Numbers n equal wedges from 0, with wedge 0 centred on angle 0, for t from -pi to pi. With n =
// 4, t = -pi/2 shifts to -0.785, wraps to 5.498 and lands in wedge 3.
int wedge(float t, int n)
{
    const float width = 2.0f * std::numbers::pi_v<float> / float(n);
    float a = t + 0.5f * width;
    if (a < 0.0f)
        a += 2.0f * std::numbers::pi_v<float>;
    // The remainder catches a wrapped angle that rounds up to a full turn, which would otherwise
    // index one past the tables.
    return int(a / width) % n;
}

void bareStick(BareController& b, const XForm3& camera, int i, float x, float y)
{
    static constexpr int kFour[4] = {1, 3, 4, 2};
    static constexpr int kEight[8] = {9, 10, 12, 15, 14, 16, 13, 11};
    // Must come before the current stick is overwritten; the pressed tests need the state of the
    // step before.
    b.sticks[2 + i] = b.sticks[i];
    BareStick& s = b.sticks[i];
    // Stick x follows the camera's first row and y its second, with height dropped, so the
    // direction lies in the ground plane.
    Point3 d(x * camera.row[0].x + y * camera.row[1].x, x * camera.row[0].y + y * camera.row[1].y, 0.0f);
    d.normalize();
    s.direction = d;
    s.sector = sectorOf(x, y);
    // A much lower limit than the 0.2 for sectors, so a stick pushed to 0.1 has direction bits
    // while its sector is still neutral.
    if (std::max(std::fabs(x), std::fabs(y)) < 0.01f) {
        s.bits = 0;
    } else {
        const float along = d.x * b.facing.row[1].x + d.y * b.facing.row[1].y;
        const float across = d.x * b.facing.row[0].x + d.y * b.facing.row[0].y;
        const float t = std::atan2(across, along);
        // Sets four bits: a quarter, front or back, a side, and an eighth. A stick exactly along
        // the facing has t = 0 and sets bits 1, 5, 7 and 9, answering codes 51, 55, 57 and 59.
        s.bits = (1u << kFour[wedge(t, 4)]) | (1u << (along >= 0.0f ? 5 : 6)) | (1u << (across >= 0.0f ? 7 : 8)) |
                 (1u << kEight[wedge(t, 8)]);
    }
    float* dir = b.vectors[i];
    dir[0] = d.x;
    dir[1] = d.y;
    dir[2] = d.z;
    dir[3] = 0.0f;
    float* joy = b.vectors[2 + i];
    joy[0] = x;
    // Only this stored copy has y negated; the tests and the direction use the stick as it was
    // read.
    joy[1] = -y;
    joy[2] = joy[3] = 0.0f;
}

// The caller passes a record and the stick pair that belongs to it, current or previous, since
// bits and sectors come from the pair and deflections from the record.
bool bareTest(const BareController& b, const ChInputTest& t, const ChPadInput& r, const BareStick* sticks,
              bool pressedForm)
{
    const int code = t.inputCode;
    if (code <= 3) {
        const float v[4] = {r.leftX, r.leftY, r.rightX, r.rightY};
        return ChCompareOp::compareFloat(t.op, v[code], t.value);
    }
    if (code >= 9 && code <= 26)
        return ChCompareOp::compareBool(t.op, (r.buttons >> (code - 9)) & 1u, t.value != 0.0f);
    if (code == 30)
        return ChCompareOp::compareFloat(
            t.op, std::sqrt(r.motionA[0] * r.motionA[0] + r.motionA[1] * r.motionA[1] + r.motionA[2] * r.motionA[2]),
            t.value);
    if (code == 31)
        return ChCompareOp::compareFloat(t.op, r.motionValueA, t.value);
    const BareStick& s = sticks[t.index];
    const float x = t.index == 0 ? r.leftX : r.rightX;
    const float y = t.index == 0 ? r.leftY : r.rightY;
    if (code < 67) {
        // Code 50 counts in any direction; the others count only if their bit is set, and then the
        // stick's length is what gets compared. Code 57 looks at bit 7.
        const bool counts = code == 50 || ((s.bits >> (code - 50)) & 1u);
        return ChCompareOp::compareFloat(t.op, counts ? std::sqrt(x * x + y * y) : 0.0f, t.value);
    }
    // A pressed test compares how far the stick is pushed within the sector, so it can start to
    // hold without a sector change; the held form asks only whether the sector matches.
    if (pressedForm)
        return ChCompareOp::compareFloat(t.op, s.sector == code ? std::max(std::fabs(x), std::fabs(y)) : 0.0f,
                                         t.value);
    return ChCompareOp::compareBool(t.op, s.sector == code, t.value != 0.0f);
}

float bareStep(Fixture& f)
{
    const WorldStepInput& block = f.world.block();
    const XForm3& camera = block.views[0].camera;
    float sum = 0.0f;
    for (BareController& b : bare()) {
        const ChPadInput r = block.ports[b.pad];
        // The tests first, on the new record against the last step's (as the transitions
        // of the step before would ask them): held and pressed both have answers to give.
        for (const ChInputTest& t : kHeld)
            sum += bareTest(b, t, r, b.sticks, false) ? 1.0f : 0.0f;
        // Pressed means true on the new record and false on the last one, so an input that stays
        // down counts once.
        for (const ChInputTest& t : kPressed)
            sum += bareTest(b, t, r, b.sticks, true) && !bareTest(b, t, b.previous, b.sticks + 2, true) ? 1.0f : 0.0f;
        bareStick(b, camera, 0, r.leftX, r.leftY);
        std::copy(r.motionA, r.motionA + 3, b.vectors[4]);
        b.vectors[4][3] = 0.0f;
        bareStick(b, camera, 1, r.rightX, r.rightY);
        std::copy(r.motionB, r.motionB + 3, b.vectors[5]);
        b.vectors[5][3] = 0.0f;
        // A corner push such as (0.8, 0.8) is 1.13 long and is cut to 1.
        b.speed = std::min(1.0f, std::sqrt(r.leftX * r.leftX + r.leftY * r.leftY));
        const bool reset = r.flags & 1u;
        if (reset)
            b.previous = r;
        // The sign tells whether the character's forward row points to the positive side of the
        // camera's first row; exactly zero sets the flag.
        const float facing = b.facing.row[1].x * camera.row[0].x + b.facing.row[1].y * camera.row[0].y +
                             b.facing.row[1].z * camera.row[0].z;
        b.flags = facing >= 0.0f ? 1u : 0u;
        // With or without a reset the record ends up in previous, ready for the next step's
        // pressed tests.
        if (!reset)
            b.previous = r;
        // projectStep adds the same two values, so a change to one sum needs the same change in
        // the other.
        sum += b.speed + b.vectors[0][0];
    }
    return sum;
}

// Asks the tests before update, as bareStep does. After the update the new record would already be
// the last one, and the pressed tests would compare it with itself.
float projectStep(Fixture& f)
{
    const WorldStepInput& block = f.world.block();
    float sum = 0.0f;
    for (int c = 0; c < kCharacters; ++c) {
        ChPlayerController& controller = *f.controllers[size_t(c)];
        const ChPadInput& r = block.ports[controller.getPad()];
        for (const ChInputTest& t : kHeld)
            sum += controller.isInputHeld(t, r, 0) ? 1.0f : 0.0f;
        for (const ChInputTest& t : kPressed)
            sum += controller.isInputPressed(t, r, 0) ? 1.0f : 0.0f;
        controller.update(kDt);
        Point3 dir;
        controller.getMoveDir(dir);
        sum += f.speeds[size_t(c)]->getFloat() + dir.x;
    }
    return sum;
}

// One run: 16 steps of changing pads, each side from the same start.
constexpr int kSteps = 16;

// Writes the pads again from step 0, so the two sides get identical input whichever ran before.
float runSide(bool project)
{
    Fixture& f = fixture();
    float sum = 0.0f;
    for (int s = 0; s < kSteps; ++s) {
        writePads(f.world.block(), s);
        sum += project ? projectStep(f) : bareStep(f);
    }
    return sum;
}

bool close(float a, float b)
{
    // The bound is 0.001 near zero and grows with the sum, to about 1.0 at 1000, to absorb
    // rounding from a different order of operations.
    return std::fabs(a - b) <= 1e-3f * (1.0f + std::fabs(b));
}

// Runs the bare side on the first call and keeps the result, so that call has to come after the
// warm-up and outside timing.
float expected()
{
    static const float sum = runSide(false);
    return sum;
}

using benchcompare::doNotOptimize;

bool runProject()
{
    // The sum is handed to doNotOptimize so that the work producing it is kept.
    const float sum = runSide(true);
    doNotOptimize(sum);
    return close(sum, expected());
}

bool runBare()
{
    const float sum = runSide(false);
    doNotOptimize(sum);
    return close(sum, expected());
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    if (!build(fixture())) {
        std::fprintf(stderr, "the characters could not be built\n");
        return 1;
    }
    makeBare(fixture());
    // Both sides start from the state a full run leaves, so every run repeats the same steps.
    runSide(true);
    runSide(false);
    // Called for its stored result; without it the first check would include an additional bare
    // run.
    expected();
    if (!runProject()) {
        std::fprintf(stderr, "the controllers' answers differ from the bare arithmetic's\n");
        return 1;
    }
    // Comes after the warm-up and the reference sum, so one-time setup is not counted as
    // allocation by the update.
    if (!benchcompare::allocatesNothing("ChPlayerController::update and its input tests", runProject))
        return 1;
    return benchcompare::run("ChPlayerController::update of 64 controllers with 8 held and 8 pressed input tests "
                             "each, 16 steps a run, against the same arithmetic over plain arrays",
                             "bare", {{"Update64", runProject, runBare}}, options);
}
