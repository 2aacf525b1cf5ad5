/*
 * Packs effect sources read from the data folder into an in-memory bundle, one resource for each
 * effect the caller asks for.
 */
#include "tests/support/SharedShaderBundle.h"

#include "tests/support/BundleWriter.h"
#include "tests/support/DataFiles.h"

#include <string>

namespace testsupport {

namespace {

// The name serves twice, as the file to read and as the resource's own name, so its spelling must
// match the file.
void addShader(BundleWriter& writer, uint32_t id, const std::string& name)
{
    BundleResource r;
    r.id = id;
    r.type = "Shader";
    BundlePart part;
    part.unpacked = readDataFile("Shared/Shaders/" + name + ".fx");
    r.parts.push_back(part);
    r.folder = "shaders";
    r.name = name;
    r.extension = "fx";
    writer.addResource(r);
}

} // namespace

std::vector<uint8_t> sharedShaderBundle(bool textToScreen, bool stdMaterial, bool afterEffects, bool shadowMaps)
{
    BundleWriter writer;
    writer.addType("Shader", 1);
    // Ids are fixed per effect and do not move up when another is left out.
    if (textToScreen)
        addShader(writer, 0x7001, "textoscreen");
    if (stdMaterial)
        addShader(writer, 0x7003, "stdmaterial");
    if (afterEffects) {
        addShader(writer, 0x7004, "bloom");
        addShader(writer, 0x7005, "depthoffield");
    }
    if (shadowMaps) {
        addShader(writer, 0x7006, "VarianceShadowMap");
        addShader(writer, 0x7007, "GaussianBlur");
    }
    return writer.build();
}

} // namespace testsupport
