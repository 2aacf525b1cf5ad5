// A world that plays levels from real files: level books in a bundle mounted in memory
// and loaded through the resource manager, the level module ("level.pvm") written by the
// assembler into a folder the file manager searches, the world package, a camera and a
// controller manager.
//
// The module is tests/support/LevelWriter's. The class info of levelInfo() makes
// TestLevel and BeginOnly WLevels, Mover a Walker, Part a Piece and Plain a TDataObject.
#pragma once

#include "World/CameraMgr.h"
#include "World/ControllerMgr.h"
#include "World/WorldBase.h"
#include "World/WorldPackage.h"
#include "World/WorldScript.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"
#include "World/TypedObjectPool.h"
#include "World/WorldObject.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace worldtest {

// A world object that adds itself to the world, counts its processing and notes what it
// saw at its init and postInit.
class Walker : public WorldObject {
public:
    void init(const PropertySet* templateSet) override;
    void postInit() override;
    int process() override;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

    int processed = 0;
    bool parentAtInit = false;
    int initSeenAtPostInit = -1;  // gInit when its postInit ran
    static int inits;
};

// A data object that notes whether it was in its owner's data objects at its init, and
// whether its owner was in the owner's owner's.
class Piece : public TDataObject {
public:
    void init(const PropertySet* templateSet) override;
    void postInit() override;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

    int ownerListedAtInit = -1;
    int initSeenAtPostInit = -1;  // gInit when its postInit ran
    static int inits;
};

// A world whose pool lives in memory of the test (unless told otherwise), so object values
// can still be asked after the pool was shut down, and whose pool table a test may choose.
class TestWorld : public WorldBase {
public:
    void initPool() override;
    void setStepTime(float seconds) { stepTime_ = seconds; }

    const TypedObjectPool::SizeEntry* table = nullptr;
    // The pool takes a block of its own instead, freed when it is built again.
    bool ownBlock = false;

private:
    static constexpr size_t kPoolBytes = size_t(4) << 20;
    std::vector<std::max_align_t> memory_ = std::vector<std::max_align_t>(kPoolBytes / sizeof(std::max_align_t));
};

class LevelWorld : public ::testing::Test {
public:
    using Writer = testsupport::PropertyBookWriter;
    using Fill = std::function<void(Writer::Set& templates, Writer::Set& classInfo)>;

    // A level book: "__PRDLevel__" and "__PRDLevelClassInfo__" as the fill makes them.
    static testsupport::Bytes levelBook(const Fill& fill);
    // The class info of every class of the module.
    static void levelInfo(Writer::Set& classInfo);

protected:
    void SetUp() override;
    void TearDown() override;

    void addBook(uint32_t id, const testsupport::Bytes& image);
    void mount();

    int32_t global(const char* name);
    // The objects of the world's object list of that class.
    template <class T>
    std::vector<T*> objectsOf()
    {
        std::vector<T*> found;
        for (WorldObject* o = world.objectList().first; o; o = o->getNextInWorld())
            if (auto* t = dynamic_cast<T*>(o))
                found.push_back(t);
        return found;
    }

    testsupport::ResourceTestScope scope;
    testsupport::BundleWriter bundle;
    std::unique_ptr<testsupport::RomBundle> rom;
    testsupport::TempTree tree;
    WorldScript script;
    TestWorld world;
    CameraMgr camera;
    ControllerMgr controller;
    WorldPackage package;
};

} // namespace worldtest
