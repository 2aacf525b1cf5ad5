/*
 * Adds an in-memory bundle with one effect and one binary blob to the scenery world of each test.
 * The bundle is released only after the scenery's own teardown has run.
 */
#include "tests/World/PlacedTypesWorld.h"

#include "graphics/GrResourceTypes.h"
#include "tests/graphics/EffectTestSupport.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/EffectImageWriter.h"

namespace worldtest {

void PlacedTypesTest::SetUp()
{
    SceneryTest::SetUp();
    provideGraphicsResourceTypes();
    testsupport::BundleWriter writer;
    writer.addType("WispenFile", 17);
    writer.addType("Binary", 4096);
    testsupport::BundleResource& effect =
        writer.addResource(kEffectId, "WispenFile", testsupport::effectImage(effecttest::plainSpec()));
    effect.folder = "fx";
    effect.name = "spark";
    effect.extension = "emf";
    writer.addResource(kBlobId, "Binary", testsupport::Bytes(16, 0));
    bundle_ = std::make_unique<testsupport::RomBundle>(writer.build());
    // A fatal failure here makes the test framework skip the test body.
    ASSERT_TRUE(*bundle_);
}

void PlacedTypesTest::TearDown()
{
    SceneryTest::TearDown();
    bundle_.reset();
}

} // namespace worldtest
