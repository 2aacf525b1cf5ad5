// bundlepack: packs a folder into a ".bd9" bundle, one resource a file, the resource
// kind by the file's extension (".fx" Shader, ".png" Texture, ".fdx" Font, ".prx"
// PropertyBook, ".mtl" StdMaterial, ".mesh" Mesh, ".shape" Shape, ".kdt" KDTree, ".tree"
// NodeTree, ".anim" NodeTreeAnim, ".skin" Skin, ".xcf" Character, ".ifc" Ifc). Two files whose names
// give the same id are refused. A file's
// resource name is its path below the folder ("fonts/genericfont.fdx" becomes
// "\fonts\genericfont.fdx.prd") and its id the FNV-1a hash of that name in lower case,
// so data made elsewhere (a font naming its texture) can know the id beforehand.
//
//   bundlepack <folder> <output.bd9>
//   bundlepack <folder> <output.cpp> --function <name>
//
// The second form writes the bundle as a byte array behind the function
// `std::span<const uint8_t> <name>()`, for an image built into an executable.
#include "tests/support/BundleWriter.h"
#include "tests/support/TextureImageWriter.h"
#include "tools/common/ToolFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::Bytes;

namespace {

constexpr uint32_t kFormatA8R8G8B8 = 21;

struct Kind {
    const char* extension;
    const char* type;
    uint16_t version;
};

constexpr Kind kKinds[] = {
    {"fx", "Shader", 1},          {"png", "Texture", 13},  {"fdx", "Font", 4102},    {"prx", "PropertyBook", 260},
    {"mtl", "StdMaterial", 6},    {"mesh", "Mesh", 4100},  {"shape", "Shape", 4100}, {"kdt", "KDTree", 11},
    {"tree", "NodeTree", 4097},   {"anim", "NodeTreeAnim", 4100}, {"skin", "Skin", 6}, {"xcf", "Character", 7},
    {"ifc", "Ifc", 4100}};

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

uint32_t nameHash(const std::string& name)
{
    uint32_t hash = 2166136261u;
    for (const unsigned char c : lower(name)) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash == 0 || hash == 0xFFFFFFFFu ? 1 : hash;
}

bool readAll(const fs::path& path, Bytes& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

uint32_t bigEndian32(const Bytes& bytes, size_t at)
{
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

// The texture resource of a PNG file: its description (A8R8G8B8, one level) and the file.
bool textureOf(const Bytes& png, uint32_t id, testsupport::BundleResource& resource, std::string& error)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin())) {
        error = "not a PNG file";
        return false;
    }
    const uint32_t width = bigEndian32(png, 16);
    const uint32_t height = bigEndian32(png, 20);
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) {
        error = "a PNG size outside 1-65535";
        return false;
    }
    resource = testsupport::textureEntry(
        id, "Texture", testsupport::textureDescription(kFormatA8R8G8B8, uint16_t(width), uint16_t(height), 0, 1),
        std::string(png.begin(), png.end()));
    return true;
}

// The ids given so far, with the names that gave them.
using IdNames = std::vector<std::pair<uint32_t, std::string>>;

bool addFile(testsupport::BundleWriter& writer, const fs::path& root, const fs::path& file, IdNames& ids,
             std::string& error)
{
    const fs::path relative = fs::relative(file, root);
    std::string extension = relative.extension().string();
    if (!extension.empty())
        extension = lower(extension.substr(1));
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds) {
        if (extension == k.extension)
            kind = &k;
    }
    if (!kind) {
        error = "no resource kind for the extension \"" + extension + "\"";
        return false;
    }
    std::string folder = relative.parent_path().generic_string();
    std::replace(folder.begin(), folder.end(), '/', '\\');
    const std::string stem = relative.stem().string();
    const std::string fullName = "\\" + (folder.empty() ? "" : folder + "\\") + stem + "." + extension + ".prd";
    const uint32_t id = nameHash(fullName);
    for (const auto& [given, name] : ids) {
        if (given == id) {
            error = "gives the id " + std::to_string(id) + " that " + name + " gives already";
            return false;
        }
    }
    ids.emplace_back(id, fullName);

    Bytes bytes;
    if (!readAll(file, bytes)) {
        error = "cannot be read";
        return false;
    }
    testsupport::BundleResource resource;
    if (kind->extension == std::string("png")) {
        if (!textureOf(bytes, id, resource, error))
            return false;
    } else {
        resource.id = id;
        resource.type = kind->type;
        testsupport::BundlePart part;
        part.unpacked = bytes;
        resource.parts.push_back(part);
    }
    resource.folder = folder;
    resource.name = stem;
    resource.extension = extension;
    writer.addResource(resource);
    return true;
}

std::string arraySource(const Bytes& image, const std::string& function)
{
    std::ostringstream out;
    out << "// Made by bundlepack; do not edit.\n#include <cstdint>\n#include <span>\n\nnamespace {\n"
        << "alignas(16) const uint8_t kImage[] = {";
    for (size_t i = 0; i < image.size(); ++i)
        out << (i % 20 == 0 ? "\n    " : " ") << unsigned(image[i]) << ",";
    out << "\n};\n} // namespace\n\nstd::span<const uint8_t> " << function << "()\n{\n"
        << "    return {kImage, sizeof kImage};\n}\n";
    return out.str();
}

} // namespace

int main(int argc, char** argv)
{
    const bool asArray = argc == 5 && std::string(argv[3]) == "--function";
    if (argc != 3 && !asArray) {
        std::fprintf(stderr, "usage: bundlepack <folder> <output.bd9> [--function <name>]\n");
        return 2;
    }
    const fs::path root = argv[1];
    std::error_code failure;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(root, failure), end; !failure && it != end; it.increment(failure)) {
        if (it->is_regular_file())
            files.push_back(it->path());
    }
    if (failure) {
        std::fprintf(stderr, "bundlepack: %s: %s\n", root.string().c_str(), failure.message().c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());

    testsupport::BundleWriter writer;
    // Only the kinds the files use: a program mounts a bundle only when it knows every
    // kind the bundle lists, and one without characters need not know theirs.
    for (const Kind& kind : kKinds) {
        const bool used = std::any_of(files.begin(), files.end(), [&](const fs::path& file) {
            const std::string extension = file.extension().string();
            return !extension.empty() && lower(extension.substr(1)) == kind.extension;
        });
        if (used)
            writer.addType(kind.type, kind.version);
    }
    IdNames ids;
    for (const fs::path& file : files) {
        std::string error;
        if (!addFile(writer, root, file, ids, error)) {
            std::fprintf(stderr, "bundlepack: %s: %s\n", file.string().c_str(), error.c_str());
            return 1;
        }
    }
    const Bytes image = writer.build();
    std::string error;
    const bool written = asArray ? tools::writeFileAtomically(argv[2], arraySource(image, argv[4]), error)
                                 : tools::writeFileAtomically(argv[2], image, error);
    if (!written) {
        std::fprintf(stderr, "bundlepack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
