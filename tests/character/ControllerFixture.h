// A character for the controller tests: the seven control variables ("MoveDir", "AimDir",
// "Joy0", "Joy1", "Acc0", "Acc1" vectors, "MoveSpeed" a value) and one controller "Pad"
// of the type asked for, bound to them through its set "PadSet", in a world whose step
// block the tests write.
#pragma once

#include "World/WorldBase.h"
#include "character/ChControllerBase.h"
#include "character/ChData.h"
#include "character/ChVariable.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace controllertest {

using testsupport::CharacterDataWriter;
using testsupport::PropertyBookWriter;

constexpr uint32_t kTreeId = 0x7711;

// The setters write the world's protected step values directly, and each touches one value only. A
// test that changes the step time and also depends on the rate has to call both: setStepTime(0.5f)
// alone leaves stepsPerSecond_ as it was.
class StepWorld : public WorldBase {
public:
    // Returned by reference, so what a test writes here is the world's own input block, with no
    // copy to hand back.
    WorldStepInput& block() { return stepInput_; }
    void setStepTime(float t) { stepTime_ = t; }
    void setStepsPerSecond(float n) { stepsPerSecond_ = n; }
    void setWorldTime(float t) { worldTime_ = t; }
};

// A camera record whose X row is `right` and Y row `forward`.
inline void setCamera(WorldStepInput& block, const Point3& right, const Point3& forward)
{
    // Only view 0 is filled. The identity comes first so that the rows not set below hold defined
    // values; row 2 is always +Z, whatever the two arguments are, so a level camera needs both of
    // them in the XY plane.
    block.viewCount = 1;
    block.views[0].camera.setIdentity();
    block.views[0].camera.row[0] = right;
    block.views[0].camera.row[1] = forward;
    block.views[0].camera.row[2].set(0.0f, 0.0f, 1.0f);
}

class ControllerFixture : public ::testing::Test {
protected:
    // Leaves the writer ready but without variables or controllers, which each test adds before
    // build. The writer keeps the address of `book`, so sets added after SetUp still reach the
    // character. boneCount has to agree with the one-node tree written here.
    void SetUp() override
    {
        gResourceTypeRegistry.provideType(gRTNodeTree);
        initCharacterSystem();
        testsupport::NodeTreeWriter tree;
        tree.addNode("Root", -1, Quat(), Point3());
        testsupport::BundleWriter bundle;
        bundle.addType("NodeTree", 4097);
        bundle.addResource(kTreeId, "NodeTree", tree.build());
        rom = std::make_unique<testsupport::RomBundle>(bundle.build());
        writer.boneCount = 1;
        writer.nodeTreeId = kTreeId;
        writer.book = &book;
        world.setStepTime(1.0f / 60.0f);
        clearStepInput(world.block());
    }
    void TearDown() override
    {
        // The character was built from the data, so it goes first. The members are declared in the
        // order that gives the same result on plain destruction.
        character.reset();
        data.reset();
    }

    // The seven variables; the controller's set binds each key to `bindings` (key, name).
    void addVariables()
    {
        for (const char* n : {"MoveDir", "AimDir", "Joy0", "Joy1", "Acc0", "Acc1"})
            writer.addVariable({n, "ChVector", ""});
        writer.addVariable({"MoveSpeed", "ChValue", ""});
    }
    // Keys are the names the controller's set uses, values the variables' names. A test can drop
    // or change a pair to leave a control unbound or bound to something else.
    static std::vector<std::pair<std::string, std::string>> allBindings()
    {
        return {{"MoveSpeedName", "MoveSpeed"}, {"MoveDirName", "MoveDir"}, {"AimDirName", "AimDir"},
                {"Joy0Name", "Joy0"}, {"Joy1Name", "Joy1"}, {"Acc0Name", "Acc0"}, {"Acc1Name", "Acc1"}};
    }
    // Returns the set so that a test can add further properties to it before build.
    PropertyBookWriter::Set& addController(const std::string& type,
                                           const std::vector<std::pair<std::string, std::string>>& bindings)
    {
        PropertyBookWriter::Set& set = book.addSet("PadSet");
        for (const auto& [key, name] : bindings)
            set.addString(key, name);
        writer.addController({"Pad", type, "PadSet"});
        return set;
    }

    // Null means that the image did not load or that the character did not build from it. In the
    // second case the fixture still holds the character object, but the caller cannot use it.
    CharacterBase* build()
    {
        ChData* d = ChData::createFromImage(testsupport::partImage(writer.build()));
        if (!d)
            return nullptr;
        d->unlinkDynamic();
        // From here the fixture owns the data, which has to outlive the character built on it.
        data.reset(d);
        character = std::make_unique<CharacterBase>();
        return character->buildFromData(d, nullptr, nullptr, false) ? character.get() : nullptr;
    }
    ChControllerBase* pad() const { return character->findController("Pad"); }
    // A variable of another type gives null through the dynamic_cast, so a test can check the type
    // as well as the name. These lookups need a build before them.
    ChVector* vec(const char* name) const { return dynamic_cast<ChVector*>(character->findVariable(name)); }
    ChValue* value(const char* name) const { return dynamic_cast<ChValue*>(character->findVariable(name)); }

    testsupport::ResourceTestScope scope;
    std::unique_ptr<testsupport::RomBundle> rom;
    StepWorld world;
    PropertyBookWriter book;
    CharacterDataWriter writer;
    std::unique_ptr<ChData> data;
    std::unique_ptr<CharacterBase> character;
};

} // namespace controllertest
