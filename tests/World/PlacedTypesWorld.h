// The fixture of the placed-object script-type tests: the scenery world (pool, spatial
// manager, renderer with its light manager and render groups) with a mounted bundle of a
// plain effect ("\fx\spark.emf.prd", kEffectId) and an opaque blob of another kind
// (kBlobId), and the interpreter's way of calling methods.
#pragma once

#include "tests/World/MethodCalls.h"
#include "tests/World/SceneryWorld.h"
#include "tests/support/RomBundle.h"
#include "World/TObjectInterface.h"

#include <memory>

namespace worldtest {

// A value of the binding bound to the object (values are not copied: they are built in place).
template <class B>
struct Bound : B {
    explicit Bound(TypedObject* object) { this->setObject(object); }
};

// A value bound to an object of class T since freed.
template <class B, class T>
struct Stale : B {
    Stale()
    {
        auto* gone = static_cast<T*>(gTypedObjectPool.allocate(&T::sClass));
        this->setObject(gone);
        gTypedObjectPool.free(gone);
    }
};

class PlacedTypesTest : public SceneryTest {
protected:
    static constexpr ResourceId kEffectId = 0x9601;
    static constexpr ResourceId kBlobId = 0x9602;

    void SetUp() override;
    void TearDown() override;

    MethodCalls calls;

private:
    testsupport::ResourceTestScope resources_;
    std::unique_ptr<testsupport::RomBundle> bundle_;
};

} // namespace worldtest
