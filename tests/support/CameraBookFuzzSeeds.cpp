/*
 * Builds each seed as an in-memory property book through PropertyBookWriter, then
 * cameraBookFuzzSeeds pairs the bytes with a file name and a flag. The flag is true for books left
 * as the writer built them and false for the one patched afterwards. Several sets share
 * flashlightKeys, whose scale takes the same six keys from ordinary to extreme values.
 */
#include "tests/support/CameraBookFuzzSeeds.h"

#include "tests/support/PropertyBookWriter.h"

#include <limits>

namespace testsupport {
namespace {

// MaxCameraXRot stays 1.0 at every scale, so the limits can cross: scale 2 gives a minimum of 1.7.
void flashlightKeys(PropertyBookWriter::Set& set, float scale)
{
    set.addFloat("CamOffsetX", 0.6f * scale)
        .addFloat("CamOffsetY", -1.5f * scale)
        .addFloat("CamOffsetZ", 1.75f * scale)
        .addFloat("CamXAxisRotScale", 0.75f * scale)
        .addFloat("MaxCameraXRot", 1.0f)
        .addFloat("MinCameraXRot", 0.85f * scale);
}

Bytes everySet()
{
    PropertyBookWriter book;
    book.addSet("Chase").addFloat("Anything", 1.0f);
    flashlightKeys(book.addSet("Flashlight"), 1.0f);
    book.addSet("Free")
        .addFloat("RotScale", 2.5f)
        .addFloat("TransScale", 0.5f)
        .addFloat("TransAccelScale", 3.0f)
        .addFloat("MaxTransScaleMul", 50.0f);
    book.addSet("Script");
    book.addSet("Track");
    book.addSet("FixedCam").addInt("Ignored", 1);
    flashlightKeys(book.addSet("Throw"), 2.0f);
    book.addSet("Follow").addFloat("CamOffsetX", 1.0f);
    return book.build();
}

Bytes wrongKinds()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    PropertyBookWriter book;
    book.addSet("Flashlight")
        .addString("CamOffsetX", "far")
        .addInt("CamOffsetY", -2)
        .addFloat("CamOffsetZ", nan)
        .addFloat("MinCameraXRot", -inf)
        .addPoint3("MaxCameraXRot", 1.0f, 2.0f, 3.0f);
    book.addSet("Free").addFloat("RotScale", inf).addString("TransScale", "x").addFloat("MaxTransScaleMul", 1e30f);
    // These values are still finite, but squaring one overflows a float: 1.5e20 squared is about
    // 2e40, past 3.4e38.
    flashlightKeys(book.addSet("Throw"), 1e20f);
    book.addSet("").addFloat("RotScale", 9.0f);
    book.addSet("DEFAULT").addFloat("RotScale", 9.0f);
    book.addSet("Nothing").addSet("Flashlight").addFloat("CamOffsetY", 5.0f);
    return book.build();
}

Bytes deepNesting()
{
    PropertyBookWriter book;
    PropertyBookWriter::Set* set = &book.addSet("Flashlight");
    // Each pass descends into the set just added, so the float below lands under 40 nested sets
    // inside Flashlight.
    for (int i = 0; i < 40; ++i)
        set = &set->addSet("CamOffsetY");
    set->addFloat("CamOffsetY", -3.0f);
    flashlightKeys(book.addSet("Throw"), 0.0f);
    return book.build();
}

} // namespace

std::vector<BookSeed> cameraBookFuzzSeeds()
{
    std::vector<BookSeed> seeds;
    seeds.push_back({"every_set.prd", everySet(), true});
    seeds.push_back({"wrong_kinds.prd", wrongKinds(), true});
    seeds.push_back({"deep.prd", deepNesting(), true});
    PropertyBookWriter empty;
    seeds.push_back({"empty.prd", empty.build(), true});
    Bytes broken = everySet();
    // Changes four bytes of a freshly built copy, so every_set.prd keeps its own intact bytes.
    writeU32(broken, 36, 0x7FFFFFFF);
    seeds.push_back({"bad_count.prd", broken, false});
    return seeds;
}

} // namespace testsupport
