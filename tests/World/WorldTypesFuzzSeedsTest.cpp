// The fuzz corpus in fuzz/corpus/WorldTypes is written by this test when
// WORLD_TYPES_FUZZ_SEED_DIR names a folder; every run checks that each seed links against
// the world's types with one function per method of its type, and that each function,
// called with an unbound value, leaves the context's stack as it found it.
#include "World/AnimSequenceInterface.h"
#include "World/CameraScriptInterface.h"
#include "World/MoverInterface.h"
#include "World/ProjectileInterface.h"
#include "World/WColliderInterface.h"
#include "World/WEdgeListInterface.h"
#include "World/WLightInterface.h"
#include "World/WNavGraphInterface.h"
#include "World/WOccluderInterface.h"
#include "World/WPortalInterface.h"
#include "World/WReflectorInterface.h"
#include "World/WSectorInterface.h"
#include "World/WSkyInterface.h"
#include "World/WSoundElementInterface.h"
#include "World/WStaticMeshInterface.h"
#include "World/WTransformInterface.h"
#include "World/WTriggerInterface.h"
#include "World/WorldEffectInterface.h"
#include "World/TNameTableInterface.h"
#include "World/TObjectInterface.h"
#include "World/ValueFieldInterface.h"
#include "World/WActorInterface.h"
#include "World/WCoRoutineInterface.h"
#include "World/WLevel.h"
#include "World/WorldMessageInterface.h"
#include "World/WorldObjectInterface.h"
#include "World/WorldPackage.h"
#include "World/WorldScript.h"
#include "World/WorldScriptInterface.h"
#include "parser/PModule.h"
#include "parser/PSymbol.h"
#include "parser/PVAdapter.h"
#include "parser/PVMContext.h"
#include "tests/support/WorldTypesFuzzSeeds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Swallows what linking prints, so the test output holds only its own failures.
class Quiet final : public PVAdapter {
public:
    void print(const char*) override {}
    void printf(const char*, ...) override {}
};

// The methods of a type's chain of bindings.
int methodCount(const ParserType* type)
{
    // Sums over the type and its bases: 3 methods on a type whose base binds 5 give 8. A type in
    // the chain that is not a TypePBindingBase adds nothing, and a name bound at two levels counts
    // twice.
    int count = 0;
    for (; type; type = type->getBaseType())
        if (const auto* binding = dynamic_cast<const TypePBindingBase*>(type))
            count += int(binding->methods().size());
    return count;
}

TEST(WorldTypesFuzzSeeds, EachSeedLinksAndCallsEveryMethodOfItsType)
{
    // The seed builder works from this list, so a new script type has to be added here to be
    // covered.
    ParserType* const types[] = {
        &gTypeMoverInterface,         &gTypeWorldScriptInterface,
        &gTypeTObjectInterface,       &gTypeTScriptedObjectInterface, &gTypeTNameTableInterface,
        &gTypeNamedObjectInterface,   &gTypeValueFieldMgrInterface,   &gTypeValueFieldInterface,
        &gTypeValueFieldNodeInterface, &gTypeWLevelInterface,          &gTypeWorldObjectInterface,
        &gTypeWCoRoutineInterface,    &gTypeWorldMessageInterface,    &gTypeDamageMessageInterface,
        &gTypeCameraMgrInterface,     &gTypeTrackCamInterface,        &gTypeScriptCamInterface,
        &gTypeChaseCamInterface,      &gTypeWCinematicCameraInterface, &gTypeWActorInterface,
        &gTypeAnimSequenceInterface,  &gTypeAnimSequencerInterface,
        &gTypeWStaticMeshInterface,   &gTypeWSkyInterface,            &gTypeWTriggerInterface,
        &gTypeWSectorInterface,       &gTypeWPortalInterface,         &gTypeWOccluderInterface,
        &gTypeWReflectorInterface,    &gTypeWColliderInterface,       &gTypeWEdgeListInterface,
        &gTypeWLightInterface,        &gTypeWNavGraphInterface,       &gTypeNavNodeInterface,
        &gTypeWSoundElementInterface, &gTypeWTransformInterface,      &gTypeScriptedMoverInterface,
        &gTypeLinkedMoverInterface,   &gTypeProjectileInterface,      &gTypeWorldEffectInterface,
    };
    const char* folder = std::getenv("WORLD_TYPES_FUZZ_SEED_DIR");
    Quiet quiet;
    for (const testsupport::BookSeed& seed : testsupport::worldTypesFuzzSeeds(types)) {
        SCOPED_TRACE(seed.fileName);
        // Script and package are made anew for each seed, so symbols left by one module cannot
        // satisfy the next.
        WorldScript script;
        WorldPackage package;
        // The built-in and world types must be in the table before link, which resolves the
        // module's type names against it.
        script.table().linkBuiltIns();
        package.registerScriptTypes(script.table());
        auto* module = new PModule(&script.table());
        ASSERT_TRUE(module->link(seed.bytes.data(), seed.bytes.size(), quiet));
        // Drops the last four characters, a dot and a three-letter extension, which leaves the
        // script name of the type. The seed's file name therefore has to match the registered type
        // name exactly.
        const std::string typeName = seed.fileName.substr(0, seed.fileName.size() - 4);
        // A symbol of another kind casts to null just as a missing one does, so the next check
        // catches both.
        auto* symbol = dynamic_cast<PTypeSymbol*>(script.table().find(typeName.c_str()));
        ASSERT_NE(symbol, nullptr);
        ParserType* type = symbol->type();
        // The count covers inherited methods too, so a method added to a base type changes the
        // expected number for every listed type derived from it.
        EXPECT_EQ(module->functionCount(), methodCount(type));

        // The value is built in place in this buffer, so the buffer must be large enough and
        // aligned for any of the listed types, and must outlive the value.
        alignas(std::max_align_t) unsigned char memory[128];
        PVariable* value = type->construct(memory);
        PVMContext& context = script.context();
        for (int i = 0; i < module->functionCount(); ++i) {
            SCOPED_TRACE(module->function(i)->name());
            script.callFunction(module->function(i), 1, value);
            // Checked after each call, because entries left by one function would otherwise show
            // up under the name of a later one.
            EXPECT_FALSE(context.hasStack()) << "the call left its block";
        }
        // Placement construction needs an explicit destructor call. The value goes first, then the
        // module, and the table last, since the module was linked against it.
        value->~PVariable();
        destroyModule(module);
        script.table().clear();
        if (folder) {
            // Binary mode keeps bytes equal to a newline from being translated on Windows. The
            // stream does not create the folder, so a missing one fails the check below.
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}

} // namespace
