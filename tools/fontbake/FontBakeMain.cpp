// fontbake: bakes a TrueType font at a pixel height into a ".fdx" font and its glyph
// texture (a PNG), the font naming the texture by the id bundlepack gives its name.
//
//   fontbake <font.ttf> <pixel-height> <output.fdx> <output.png> [--texture <resource name>]
#include "tools/book/BookXml.h"
#include "tools/common/ToolFiles.h"
#include "tools/font/FontBake.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const char kUsage[] =
    "usage: fontbake <font.ttf> <pixel-height> <output.fdx> <output.png> [--texture <name>]\n"
    "Bakes printable ASCII and Latin-1 at the pixel height (ascent to descent) into a font and\n"
    "its glyph texture. The font names the texture by the id of <name>, its resource name in\n"
    "the bundle (default: \"\\<output.png's file name>.prd\", the bundle's top folder).\n";

} // namespace

int main(int argc, char** argv)
{
    if (tools::asksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const bool named = argc == 7 && std::string(argv[5]) == "--texture";
    if (argc != 5 && !named) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string source = argv[1];
    char* end = nullptr;
    errno = 0;
    const float size = std::strtof(argv[2], &end);
    if (end == argv[2] || *end || errno == ERANGE) {
        tools::reportError("fontbake", std::string("the pixel height \"") + argv[2] + "\" is not a number");
        return 1;
    }
    std::string textureName = named ? std::string(argv[6]) : std::string("\\");
    if (!named) {
        textureName += std::filesystem::path(argv[4]).filename().string();
        textureName += ".prd";
    }
    tools::Bytes ttf;
    std::string error;
    if (!tools::readFile(source, ttf, error)) {
        tools::reportError("fontbake", error);
        return 1;
    }
    tools::BakedFont baked;
    if (!tools::bakeFont(ttf, size, tools::resourceIdOf(textureName), baked, error)) {
        tools::reportSourceError("fontbake", source, {0, error});
        return 1;
    }
    if (!tools::writeFileAtomically(argv[4], baked.png, error)) {
        tools::reportError("fontbake", error);
        return 1;
    }
    if (!tools::writeFileAtomically(argv[3], baked.fdx, error)) {
        std::remove(argv[4]);  // no font without its texture, nor the reverse
        tools::reportError("fontbake", error);
        return 1;
    }
    return 0;
}
