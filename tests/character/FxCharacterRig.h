// A pooled character for the effect and script-type tests: four bones ("Root", "Hand" at
// (0, 0.5, 1), its mirror partner "LHand" at (0, -0.5, 1), "Head" at (0, 0, 1.7)), built
// at (5, 0, 0) with master scale 2 unless told otherwise, beside a bundle of two effects
// ("\fx\a.emf.prd", "\fx\b.emf.prd") and a blob of another kind ("\fx\blob.bin.prd"). A
// test adds its parts and their sets to `writer` and `book` before build. The world steps
// at 60 Hz with no view until a test gives it one; the render configuration's default
// alpha group is 4.
#pragma once

#include "World/WorldBase.h"
#include "character/CharacterBase.h"
#include "character/ChData.h"
#include "graphics/GrConfig.h"
#include "tests/World/WorldTestSupport.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"

#include <memory>
#include <string>
#include <vector>

namespace chartest {

constexpr ResourceId kFxA = 0x7a01;
constexpr ResourceId kFxB = 0x7a02;
constexpr ResourceId kFxBlob = 0x7a03;
constexpr ResourceId kFxTree = 0x7a04;
constexpr const char* kFxAName = "\\fx\\a.emf.prd";
constexpr const char* kFxBName = "\\fx\\b.emf.prd";
constexpr const char* kFxBlobName = "\\fx\\blob.bin.prd";
constexpr int kRootBone = 0, kHandBone = 1, kLeftHandBone = 2, kHeadBone = 3;

class FxWorld : public WorldBase {
public:
    void setStepTime(float seconds)
    {
        stepTime_ = seconds;
        stepsPerSecond_ = 1.0f / seconds;
    }
    WorldStepInput& input() { return stepInput_; }
};

class FxCharacterRig : public worldtest::PoolTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A set of the book holding "FxDefGroup" with these names (none: no group).
    testsupport::PropertyBookWriter::Set& fxSet(const std::string& name, const std::vector<std::string>& effects);
    // The character from the writer's data, in the pool, not in the world; null when it
    // does not build. `cls` names a class below CharacterBase.
    CharacterBase* build(const Point3& at = Point3(5, 0, 0), float scale = 2.0f,
                         const TypedObjectClass* cls = &CharacterBase::sClass);
    // Frees a character of build.
    void release(CharacterBase* character);

    template <class T>
    T* part(CharacterBase* c, const char* name) const
    {
        return dynamic_cast<T*>(c ? c->findComponent(name) : nullptr);
    }

    testsupport::ResourceTestScope resources;
    std::unique_ptr<testsupport::RomBundle> rom;
    FxWorld world;
    GrConfig config;
    GrConfig* previousConfig = nullptr;
    testsupport::PropertyBookWriter book;
    testsupport::CharacterDataWriter writer;
    std::vector<std::unique_ptr<ChData>> data;
};

} // namespace chartest
