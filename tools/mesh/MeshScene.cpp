/*
 * Compiles an XML scene of materials and simple solids into a material and a mesh for each
 * material in use, one shape that lists the meshes, and one collision tree. Materials are read
 * first; each solid is then broken into flat polygons in scene coordinates, and the output files
 * are built from that one polygon list. Polygons point at their materials inside the compiler's
 * map, so entries must not be removed or copied elsewhere meanwhile. Any fault in the source is
 * thrown from where it is found and turned into a line and message at the entry point.
 */
#include "tools/mesh/MeshScene.h"

#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/MaterialImageWriter.h"
#include "tests/support/MeshImageWriter.h"
#include "tests/support/ShapeImageWriter.h"
#include "tools/book/BookXml.h"
#include "tools/common/XmlTree.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <stdexcept>

namespace tools {

namespace {

// Carries a fault out of any depth of the compile to compileMeshScene. It does not derive from
// std::exception, so the catch in collisionMesh cannot take it by mistake.
struct Failure {
    SourceError error;
};

// Never returns, which lets checks such as flag() end in it without a value to give back.
[[noreturn]] void fail(int line, const std::string& message)
{
    throw Failure{{line, message}};
}

// More would make meshes no level draws at a frame's rate; it also bounds what a
// description can make the tool allocate.
constexpr size_t kMaxTriangles = 1000000;
// At this limit a cylinder makes 1020 triangles: 512 round the side and 254 in each cap.
constexpr int kMaxSides = 256;
// At this limit a flight of stairs makes 2052 triangles: 8 a step, and 4 for the underside and
// back.
constexpr int kMaxSteps = 256;
constexpr float kPi = 3.14159265358979f;

struct Vec {
    float x = 0, y = 0, z = 0;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A vector of no length comes back as zero instead of dividing by zero.
Vec unit(Vec a)
{
    const float length = std::sqrt(dot(a, a));
    return length > 0 ? a * (1.0f / length) : Vec{};
}

// The standard material's features by name, with their bits.
struct FeatureName {
    const char* name;
    uint32_t bit;
};
// The names are matched exactly, case included. The masks below repeat some of these bits, so a
// bit changed here must be changed there.
constexpr FeatureName kFeatures[] = {
    {"Tex", 1u << 0},
    {"SecondaryTex", 1u << 1},
    {"SecondaryBlendTex", 1u << 2},
    {"SecondaryBlendVertexAlpha", 1u << 3},
    {"SecondaryBlendMaterialAlpha", 1u << 4},
    {"Lighting", 1u << 5},
    {"VertexColor", 1u << 6},
    {"VertexAmbient", 1u << 7},
    {"LightMap", 1u << 8},
    {"ReflectionTex", 1u << 9},
    {"ReflectionFull", 1u << 10},
    {"ReflectionMainIntensity", 1u << 11},
    {"ReflectionGlossIntensity", 1u << 12},
    {"BumpMap", 1u << 13},
    {"SpecularLighting", 1u << 14},
    {"SpecularGlossMap", 1u << 15},
    {"TexAlpha", 1u << 16},
    {"MaskTex", 1u << 17},
};
constexpr uint32_t kBumpMap = 1u << 13;
// The three features that make a vertex carry a colour: SecondaryBlendVertexAlpha, VertexColor and
// VertexAmbient.
constexpr uint32_t kVertexColours = (1u << 3) | (1u << 6) | (1u << 7);
// SecondaryBlendTex and LightMap, the features that call for a second coordinate set.
constexpr uint32_t kSecondSet = (1u << 2) | (1u << 8);

// Vertex format bits: position, normal, diffuse colour, one or two coordinate sets, and
// the engine's normal-and-tangent block at the end.
constexpr uint32_t kPosition = 0x2;
constexpr uint32_t kNormal = 0x10;
constexpr uint32_t kDiffuse = 0x40;
constexpr uint32_t kOneSet = 0x100;
constexpr uint32_t kTwoSets = 0x200;
constexpr uint32_t kNormalTangent = 0x10000;

// A declared material. `line` serves the message about a second declaration, `tile` is the length
// of one texture repeat, and `used` turns true once a shape names it; without that no files are
// written for it.
struct Material {
    std::string name;
    int line = 0;
    testsupport::StdMaterialSpec spec;
    uint8_t surface = 0;
    uint32_t collisionFlags = 1;
    float tile = 1.0f;
    bool used = false;
};

// A flat face, its corners counter-clockwise seen from the side it faces.
struct Polygon {
    // At least three, in one plane and convex, since the polygon is cut into a fan from corner 0.
    // The first three must not lie on one line, because the normal is taken from them.
    std::vector<Vec> corners;
    const Material* material = nullptr;
};

struct Placement {
    Vec centre;
    float turn = 0;  // radians about z
    // Turns first, then moves: with a turn of 90 degrees the local point (1, 0, 0) ends one unit
    // along +y from the centre.
    Vec at(Vec local) const
    {
        const float c = std::cos(turn), s = std::sin(turn);
        return Vec{local.x * c - local.y * s, local.x * s + local.y * c, local.z} + centre;
    }
};

// Material names become part of file and resource names, so dots, blanks and slashes are kept out.
bool isPlainName(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

// Holds the state of one compile. The polygon list and triangle count only grow, so each scene
// needs its own instance and a single call of run().
class SceneCompiler {
public:
    SceneCompiler(std::string stem, std::string folder) : stem_(std::move(stem)), folder_(std::move(folder)) {}

    std::vector<SceneFile> run(const XmlElement& root)
    {
        if (root.name != "scene")
            fail(root.line, "the document element is <" + root.name + ">, not <scene>");
        allowOnly(root, {});
        // A pass of its own, so that a shape may stand before the material it names.
        for (const auto& child : root.children) {
            if (child->name == "material")
                material(*child);
        }
        for (const auto& child : root.children) {
            const XmlElement& e = *child;
            if (e.name == "material")
                continue;
            if (e.name == "box")
                box(e);
            else if (e.name == "plane")
                plane(e);
            else if (e.name == "ramp")
                ramp(e);
            else if (e.name == "stairs")
                stairs(e);
            else if (e.name == "cylinder")
                cylinder(e);
            else
                fail(e.line, "a scene holds <material>, <box>, <plane>, <ramp>, <stairs> and <cylinder> elements, not <" +
                                 e.name + ">");
            if (!e.children.empty())
                fail(e.children.front()->line, "<" + e.name + "> holds no elements");
        }
        // With no corners the bounding box would keep its inverted starting values.
        if (polygons_.empty())
            fail(root.line, "the scene has no shapes");
        return files();
    }

private:
    // A misspelt attribute is refused, since skipping it would quietly leave a default in its
    // place.
    static void allowOnly(const XmlElement& e, std::initializer_list<const char*> keys)
    {
        for (const auto& [key, value] : e.attributes) {
            bool known = false;
            for (const char* k : keys)
                known = known || key == k;
            if (!known)
                fail(e.line, "<" + e.name + "> has no attribute '" + key + "'");
        }
    }

    // A missing and an empty attribute are treated alike. The reference leads into the element, so
    // it holds while the tree does.
    static const std::string& required(const XmlElement& e, const char* key)
    {
        const std::string* value = e.attribute(key);
        if (!value || value->empty())
            fail(e.line, "<" + e.name + "> needs its '" + key + "'");
        return *value;
    }

    // The attribute's numbers, exactly `count` of them, each finite.
    static std::vector<float> numbers(const XmlElement& e, const char* key, size_t count)
    {
        const std::string& text = required(e, key);
        std::vector<float> values;
        const char* at = text.c_str();
        while (true) {
            while (*at == ' ' || *at == '\t' || *at == '\n' || *at == ',')
                ++at;
            if (!*at)
                break;
            char* end = nullptr;
            errno = 0;
            const float v = std::strtof(at, &end);
            // strtof reads "inf" and "nan" as numbers, hence the finite check. Text such as "1x"
            // gives 1 first and then fails on the "x", where nothing can be read.
            if (end == at || errno == ERANGE || !std::isfinite(v))
                fail(e.line, std::string(key) + " \"" + text + "\" is not a list of finite numbers");
            values.push_back(v);
            at = end;
        }
        if (values.size() != count)
            fail(e.line, std::string(key) + " takes " + std::to_string(count) + " numbers, not " +
                             std::to_string(values.size()));
        return values;
    }

    // The limits are inclusive and apply only to a value that is given; the fallback is returned
    // unchecked, which cylinder() uses to notice a missing size.
    static float number(const XmlElement& e, const char* key, float fallback, float least, float most)
    {
        if (!e.attribute(key))
            return fallback;
        const float v = numbers(e, key, 1)[0];
        if (v < least || v > most)
            fail(e.line, std::string(key) + " " + *e.attribute(key) + " lies outside [" + std::to_string(least) +
                             ", " + std::to_string(most) + "]");
        return v;
    }

    // A whole number in range, decimal or 0x hexadecimal.
    static uint32_t whole(const XmlElement& e, const char* key, uint32_t fallback, uint32_t least, uint32_t most)
    {
        const std::string* text = e.attribute(key);
        if (!text)
            return fallback;
        char* end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(text->c_str(), &end, 0);
        // strtoull takes a minus sign and wraps the value round, so "-18446744073709551615" would
        // read as 1; a leading '-' is therefore refused by itself. Text left after the digits, as
        // in "12abc", is refused as well.
        if (text->empty() || *end || errno == ERANGE || (*text)[0] == '-' || v < least || v > most)
            fail(e.line, std::string(key) + " \"" + *text + "\" is not a whole number in [" + std::to_string(least) +
                             ", " + std::to_string(most) + "]");
        return uint32_t(v);
    }

    static bool flag(const XmlElement& e, const char* key)
    {
        const std::string* text = e.attribute(key);
        if (!text)
            return false;
        if (*text == "yes")
            return true;
        if (*text == "no")
            return false;
        fail(e.line, std::string(key) + " is \"yes\" or \"no\", not \"" + *text + "\"");
    }

    void material(const XmlElement& e)
    {
        allowOnly(e, {"name", "color", "texture", "features", "surface", "flags", "groups", "tile"});
        if (!e.children.empty())
            fail(e.children.front()->line, "<material> holds no elements");
        Material m;
        m.name = required(e, "name");
        m.line = e.line;
        if (!isPlainName(m.name))
            fail(e.line, "the material name \"" + m.name + "\" is not 1-64 letters, digits, '_' or '-'");
        if (materials_.count(m.name))
            fail(e.line, "the material \"" + m.name + "\" is declared twice (first on line " +
                             std::to_string(materials_.at(m.name).line) + ")");
        // Without the attribute the material keeps the diffuse colour its spec starts with.
        if (e.attribute("color")) {
            const std::vector<float> c = numbers(e, "color", 4);
            for (int i = 0; i < 4; ++i) {
                if (c[size_t(i)] < 0 || c[size_t(i)] > 1)
                    fail(e.line, "color components lie in [0, 1]");
                m.spec.diffuse[i] = c[size_t(i)];
            }
        }
        // The texture's id is taken from the name as written. The bundle folder is not added,
        // unlike the names of the meshes and materials made here.
        if (const std::string* texture = e.attribute("texture"))
            m.spec.slots[0] = testsupport::StdMaterialSlot{resourceIdOf(*texture)};
        if (const std::string* features = e.attribute("features"))
            m.spec.features = featureBits(e, *features);
        m.surface = uint8_t(whole(e, "surface", 0, 0, 255));
        m.collisionFlags = whole(e, "flags", 1, 0, 0xFFFFFFFFu);
        m.spec.renderGroups = whole(e, "groups", 0xFFFFFFFFu, 0, 0xFFFFFFFFu);
        m.tile = number(e, "tile", 1.0f, 1e-3f, 1e6f);
        // The tree's material table is indexed by the surface byte's low five bits.
        const uint32_t index = m.surface & 0x1F;
        for (const auto& [name, other] : materials_) {
            // Surfaces 3 and 35 both give index 3, so they would share one set of flags and must
            // agree on it. Materials that no shape uses are compared too.
            if ((other.surface & 0x1F) == index && other.collisionFlags != m.collisionFlags)
                fail(e.line, "surface " + std::to_string(m.surface) + " shares its collision material " +
                                 std::to_string(index) + " with \"" + name + "\" but its flags differ");
        }
        materials_.emplace(m.name, m);
    }

    static uint32_t featureBits(const XmlElement& e, const std::string& text)
    {
        uint32_t bits = 0;
        size_t start = 0;
        while (start < text.size()) {
            const size_t blank = text.find_first_of(" \t\n", start);
            const size_t end = blank == std::string::npos ? text.size() : blank;
            const std::string word = text.substr(start, end - start);
            // Steps over the blank. After the last word this goes past the end and stops the loop,
            // while two blanks in a row give an empty word that is skipped.
            start = end + 1;
            if (word.empty())
                continue;
            bool known = false;
            for (const FeatureName& f : kFeatures) {
                if (word == f.name) {
                    bits |= f.bit;
                    known = true;
                }
            }
            if (!known)
                fail(e.line, "\"" + word + "\" is not a feature of the standard material");
        }
        return bits;
    }

    Material& materialOf(const XmlElement& e)
    {
        const std::string& name = required(e, "material");
        const auto found = materials_.find(name);
        if (found == materials_.end())
            fail(e.line, "the material \"" + name + "\" is not declared");
        // This mark decides which materials get files and a place in the collision table, so
        // shapes must fetch their material through this method.
        found->second.used = true;
        return found->second;
    }

    static Placement placement(const XmlElement& e)
    {
        const std::vector<float> c = numbers(e, "centre", 3);
        // The angle is written in degrees and kept in radians: 90 becomes about 1.571.
        return {{c[0], c[1], c[2]}, number(e, "turn", 0, -360, 360) * kPi / 180.0f};
    }

    // The half extents of the size (count numbers, each above zero).
    static std::vector<float> halfSize(const XmlElement& e, size_t count)
    {
        std::vector<float> size = numbers(e, "size", count);
        for (float& s : size) {
            // A side of 0 would give faces without area, and so without a normal.
            if (s <= 0 || s > 1e6f)
                fail(e.line, "size \"" + *e.attribute("size") + "\" has a side outside (0, 1000000]");
            s *= 0.5f;
        }
        return size;
    }

    // A rectangle about a local centre c with half axes a and b, a x b its normal.
    void face(const Placement& p, const Material& m, Vec c, Vec a, Vec b, bool reversed = false)
    {
        // The first edge is 2a and the diagonal 2a + 2b, whose cross product is 4(a x b), so
        // normalOf finds the normal along a x b. The texture's first coordinate runs along a.
        addPolygon({p.at(c - a - b), p.at(c + a - b), p.at(c + a + b), p.at(c - a + b)}, m, reversed);
    }

    void addPolygon(std::vector<Vec> corners, const Material& m, bool reversed = false)
    {
        // Reversing the corners turns the winding round, and with it the normal that is later
        // computed from them.
        if (reversed)
            std::reverse(corners.begin(), corners.end());
        // A fan over n corners makes n - 2 triangles, so a rectangle counts 2. The limit is
        // checked before the polygon is stored.
        triangles_ += corners.size() - 2;
        if (triangles_ > kMaxTriangles)
            fail(line_, "the scene has more than " + std::to_string(kMaxTriangles) + " triangles");
        // Stores the address of the material, so the argument must be the map's own entry and not
        // a temporary.
        polygons_.push_back({std::move(corners), &m});
    }

    // The six faces of a box of half extents h about c; `inside` turns them inwards.
    void boxFaces(const Placement& p, const Material& m, Vec c, Vec h, bool inside)
    {
        // The order of the two axes sets the outward side: y x z points along +x here, and the
        // swapped pair on the next line points along -x.
        face(p, m, c + Vec{h.x, 0, 0}, {0, h.y, 0}, {0, 0, h.z}, inside);
        face(p, m, c - Vec{h.x, 0, 0}, {0, 0, h.z}, {0, h.y, 0}, inside);
        face(p, m, c + Vec{0, h.y, 0}, {0, 0, h.z}, {h.x, 0, 0}, inside);
        face(p, m, c - Vec{0, h.y, 0}, {h.x, 0, 0}, {0, 0, h.z}, inside);
        face(p, m, c + Vec{0, 0, h.z}, {h.x, 0, 0}, {0, h.y, 0}, inside);
        face(p, m, c - Vec{0, 0, h.z}, {0, h.y, 0}, {h.x, 0, 0}, inside);
    }

    void box(const XmlElement& e)
    {
        allowOnly(e, {"material", "centre", "size", "turn", "inside"});
        // addPolygon has no element at hand, so the shape's line is left here for its message.
        line_ = e.line;
        const Material& m = materialOf(e);
        const Placement p = placement(e);
        const std::vector<float> h = halfSize(e, 3);
        boxFaces(p, m, {}, {h[0], h[1], h[2]}, flag(e, "inside"));
    }

    void plane(const XmlElement& e)
    {
        allowOnly(e, {"material", "centre", "size", "turn"});
        line_ = e.line;
        const Material& m = materialOf(e);
        const Placement p = placement(e);
        const std::vector<float> h = halfSize(e, 2);
        // A single face looking up along +z, since x x y is z; nothing covers its underside.
        face(p, m, {}, {h[0], 0, 0}, {0, h[1], 0});
    }

    // A wedge filling its box, rising along +x from the bottom to the top.
    void ramp(const XmlElement& e)
    {
        allowOnly(e, {"material", "centre", "size", "turn"});
        line_ = e.line;
        const Material& m = materialOf(e);
        const Placement p = placement(e);
        const std::vector<float> s = halfSize(e, 3);
        const float x = s[0], y = s[1], z = s[2];
        // The underside comes first, facing down, then the upright end at +x at the full height.
        face(p, m, {0, 0, -z}, {0, y, 0}, {x, 0, 0});
        face(p, m, {x, 0, 0}, {0, y, 0}, {0, 0, z});
        // The slope. Its normal has a part along -x and a part along +z, so it faces up and back
        // towards the low end.
        addPolygon({p.at({-x, -y, -z}), p.at({x, -y, z}), p.at({x, y, z}), p.at({-x, y, -z})}, m);
        // The two triangular sides list their corners in opposite turns, so that one faces -y and
        // the other +y.
        addPolygon({p.at({-x, -y, -z}), p.at({x, -y, -z}), p.at({x, -y, z})}, m);
        addPolygon({p.at({-x, y, -z}), p.at({x, y, z}), p.at({x, y, -z})}, m);
    }

    // Steps of equal depth and rise filling their box, climbing along +x.
    void stairs(const XmlElement& e)
    {
        allowOnly(e, {"material", "centre", "size", "turn", "steps"});
        line_ = e.line;
        const Material& m = materialOf(e);
        const Placement p = placement(e);
        const std::vector<float> s = halfSize(e, 3);
        const int steps = int(whole(e, "steps", 4, 1, kMaxSteps));
        const float x = s[0], y = s[1], z = s[2];
        // A size of 4 2 2 with 4 steps gives a depth of 1 and a rise of 0.5.
        const float depth = 2 * x / float(steps), rise = 2 * z / float(steps);
        for (int i = 0; i < steps; ++i) {
            const float front = -x + depth * float(i), middle = front + depth / 2;
            // `half` is half the height of the column below this tread. With a rise of 0.5 in a
            // box 2 high, step 0 has its top at -0.5 and `half` at 0.25.
            const float top = -z + rise * float(i + 1), half = (top + z) / 2;
            face(p, m, {middle, 0, top}, {depth / 2, 0, 0}, {0, y, 0});
            // The riser covers only this step's own rise, as the part below it is hidden by the
            // step before.
            face(p, m, {front, 0, top - rise / 2}, {0, 0, rise / 2}, {0, y, 0});
            // The sides reach from the floor to the tread, so the columns together fill the whole
            // stepped outline.
            face(p, m, {middle, -y, -z + half}, {depth / 2, 0, 0}, {0, 0, half});
            face(p, m, {middle, y, -z + half}, {0, 0, half}, {depth / 2, 0, 0});
        }
        face(p, m, {0, 0, -z}, {0, y, 0}, {x, 0, 0});
        // The back can be one full-height face, because the last step's top meets the top of the
        // box.
        face(p, m, {x, 0, 0}, {0, y, 0}, {0, 0, z});
    }

    // An upright prism of `sides` faces whose corners lie on the circle, with its caps.
    void cylinder(const XmlElement& e)
    {
        allowOnly(e, {"material", "centre", "radius", "height", "sides", "turn"});
        line_ = e.line;
        const Material& m = materialOf(e);
        const Placement p = placement(e);
        // The fallback of 0 lets a missing radius or height fall into the same refusal as a zero
        // one.
        const float radius = number(e, "radius", 0, 0, 1e6f);
        const float height = number(e, "height", 0, 0, 1e6f);
        if (radius <= 0 || height <= 0)
            fail(e.line, "<cylinder> needs a radius and a height above 0");
        const int sides = int(whole(e, "sides", 16, 3, kMaxSides));
        const float h = height / 2;
        std::vector<Vec> ring(static_cast<size_t>(sides));
        for (int k = 0; k < sides; ++k) {
            // The corners lie on the circle and the flat sides inside it: with 4 sides and a
            // radius of 1 the faces are about 0.707 from the axis.
            const float angle = 2 * kPi * float(k) / float(sides);
            ring[size_t(k)] = {radius * std::cos(angle), radius * std::sin(angle), 0};
        }
        std::vector<Vec> top, bottom;
        for (int k = 0; k < sides; ++k) {
            // The remainder joins the last corner back to the first and closes the ring.
            const Vec a = ring[size_t(k)], b = ring[size_t((k + 1) % sides)];
            addPolygon({p.at(a - Vec{0, 0, h}), p.at(b - Vec{0, 0, h}), p.at(b + Vec{0, 0, h}), p.at(a + Vec{0, 0, h})},
                       m);
            top.push_back(p.at(a + Vec{0, 0, h}));
            bottom.push_back(p.at(a - Vec{0, 0, h}));
        }
        // Each cap is one polygon with a corner for every side. The bottom uses the same turning
        // order as the top, so it is reversed to face down.
        addPolygon(top, m);
        addPolygon(bottom, m, true);
    }

    // The folder is put in front as it stands, so it must already end in a backslash, as
    // bundleFolder leaves it. "\props\" and "hut.wall.mesh" give "\props\hut.wall.mesh.prd".
    std::string resourceName(const std::string& file) const { return folder_ + file + ".prd"; }

    static Vec normalOf(const Polygon& polygon)
    {
        const Vec a = polygon.corners[0];
        return unit(cross(polygon.corners[1] - a, polygon.corners[2] - a));
    }

    // Chooses the vertex fields from the features. meshOf writes its vertices by these same bits,
    // so both must change together. With none of the masked features the format is 0x112:
    // position, normal and one coordinate set, 32 bytes a vertex.
    static uint32_t vertexFormat(const Material& m)
    {
        uint32_t format = kPosition;
        format |= (m.spec.features & kBumpMap) ? kNormalTangent : kNormal;
        if (m.spec.features & kVertexColours)
            format |= kDiffuse;
        format |= (m.spec.features & kSecondSet) ? kTwoSets : kOneSet;
        return format;
    }

    static void putWord(testsupport::Bytes& out, uint32_t word)
    {
        // Lowest byte first, whatever the byte order of the machine the tool runs on.
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(word >> (8 * i)));
    }

    static void put(testsupport::Bytes& out, float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        putWord(out, bits);
    }

    static void put(testsupport::Bytes& out, Vec v)
    {
        put(out, v.x);
        put(out, v.y);
        put(out, v.z);
    }

    // Appends triangle (a, b, c) to a strip so that it starts at an even position (a strip
    // turns every odd triangle round), joined to what is there by degenerate triangles: the
    // last index again, then a at least twice.
    static void appendToStrip(std::vector<uint32_t>& strip, uint32_t a, uint32_t b, uint32_t c)
    {
        // Adding 3 4 5 to 0 1 2 gives 0 1 2 2 3 3 3 4 5: the new triangle starts at position 6,
        // and those in between repeat an index and so have no area.
        if (!strip.empty()) {
            strip.push_back(strip.back());
            strip.push_back(a);
            if (strip.size() % 2 == 1)
                strip.push_back(a);
        }
        strip.push_back(a);
        strip.push_back(b);
        strip.push_back(c);
    }

    // The material's faces as one mesh: flat normals, coordinates along each face's first
    // edge and across it, one texture repeat every `tile` units.
    testsupport::Bytes meshOf(const Material& m, uint32_t materialId) const
    {
        testsupport::MeshImageSpec spec;
        spec.materialId = materialId;
        spec.lightPart = 0;  // the shape's own light part
        spec.vertexFormat = vertexFormat(m);
        // Starts inside out, so the first corner replaces both ends.
        Vec least{3e38f, 3e38f, 3e38f}, most{-3e38f, -3e38f, -3e38f};
        std::vector<uint32_t> strip;
        uint32_t count = 0;
        for (const Polygon& polygon : polygons_) {
            // Compares addresses, so `m` has to be the entry in the map itself; an equal copy
            // would match no face.
            if (polygon.material != &m)
                continue;
            const Vec n = normalOf(polygon);
            const Vec u = unit(polygon.corners[1] - polygon.corners[0]);
            // Both n and u have length 1 and stand at right angles, so v does too and needs no
            // scaling.
            const Vec v = cross(n, u);
            // Faces share no vertices, even where corners meet, because each face has its own
            // normal and coordinates.
            const uint32_t first = count;
            for (const Vec& corner : polygon.corners) {
                const Vec local = corner - polygon.corners[0];
                put(spec.vertices, corner);
                // The fields go out in a fixed order: position, normal, colour, coordinates, then
                // the normal and tangent block. The stride is worked out from these bytes.
                if (spec.vertexFormat & kNormal)
                    put(spec.vertices, n);
                if (spec.vertexFormat & kDiffuse)
                    putWord(spec.vertices, 0xFFFFFFFFu);  // opaque white
                for (int set = 0; set < ((spec.vertexFormat & kTwoSets) ? 2 : 1); ++set) {
                    // A face 4 units long with a tile of 2 runs from 0 to 2, so the texture
                    // repeats twice. Both sets get the same coordinates.
                    put(spec.vertices, dot(local, u) / m.tile);
                    put(spec.vertices, dot(local, v) / m.tile);
                }
                if (spec.vertexFormat & kNormalTangent) {
                    put(spec.vertices, n);
                    put(spec.vertices, v);  // the direction of increasing t
                }
                least = {std::min(least.x, corner.x), std::min(least.y, corner.y), std::min(least.z, corner.z)};
                most = {std::max(most.x, corner.x), std::max(most.y, corner.y), std::max(most.z, corner.z)};
                ++count;
            }
            // A rectangle becomes the triangles 0 1 2 and 0 2 3, counted from its first vertex.
            for (uint32_t k = 1; k + 1 < polygon.corners.size(); ++k)
                appendToStrip(strip, first, first + k, first + k + 1);
        }
        spec.vertexCount = count;
        // Divides by the vertex count, so the method may be called only for a material with faces.
        // files() sees to that by skipping unused ones.
        spec.stride = uint32_t(spec.vertices.size() / count);
        // With 65535 vertices the highest index is 65534, which still fits 16 bits.
        spec.bitsPerIndex = count > 0xFFFF ? 32 : 16;
        spec.indices = std::move(strip);
        bounds(spec.centre, spec.radius, spec.boundsMin, spec.boundsMax, least, most, &m);
        return testsupport::meshImage(spec);
    }

    // The box of least to most, and the sphere about its centre holding the corners of the
    // material's faces (every face's when it is null).
    void bounds(float centre[3], float& radius, float boundsMin[3], float boundsMax[3], Vec least, Vec most,
                const Material* m) const
    {
        const Vec c = (least + most) * 0.5f;
        float r2 = 0;
        for (const Polygon& polygon : polygons_) {
            if (m && polygon.material != m)
                continue;
            // Squared distances are compared and the root is taken once at the end. A box of 2 x 2
            // x 2 gets a radius of about 1.732.
            for (const Vec& corner : polygon.corners)
                r2 = std::max(r2, dot(corner - c, corner - c));
        }
        centre[0] = c.x, centre[1] = c.y, centre[2] = c.z;
        boundsMin[0] = least.x, boundsMin[1] = least.y, boundsMin[2] = least.z;
        boundsMax[0] = most.x, boundsMax[1] = most.y, boundsMax[2] = most.z;
        radius = std::sqrt(r2);
    }

    // Puts all polygons, whatever their material, into one collision tree, with a flags table
    // beside them indexed by the surface's low five bits.
    testsupport::Bytes collisionMesh() const
    {
        testsupport::CollisionMeshInput input;
        uint32_t tableSize = 1;
        for (const auto& [name, m] : materials_) {
            if (m.used)
                tableSize = std::max(tableSize, uint32_t(m.surface & 0x1F) + 1);
        }
        input.materialFlags.assign(tableSize, 0);
        for (const auto& [name, m] : materials_) {
            // Two materials may write the same slot; material() has already refused any pair whose
            // flags differ.
            if (m.used)
                input.materialFlags[m.surface & 0x1F] = m.collisionFlags;
        }
        for (const Polygon& polygon : polygons_) {
            const Vec n = normalOf(polygon);
            const auto first = uint32_t(input.vertices.size());
            for (const Vec& corner : polygon.corners)
                input.vertices.push_back({{corner.x, corner.y, corner.z}, {n.x, n.y, n.z}});
            // The triangle keeps the whole surface byte, while only its low five bits choose the
            // flags.
            for (uint32_t k = 1; k + 1 < polygon.corners.size(); ++k)
                input.triangles.push_back({{first, first + k, first + k + 1}, polygon.material->surface});
        }
        try {
            return testsupport::writeKDTreeImage(testsupport::buildKDTree(input));
        } catch (const std::runtime_error& refused) {
            fail(0, std::string("the collision mesh cannot be built: ") + refused.what());
        }
    }

    // Builds every output in memory and changes nothing in the compiler. The bounds of the shape
    // cover all polygons, while each mesh gets the bounds of its own faces.
    std::vector<SceneFile> files() const
    {
        std::vector<SceneFile> out;
        testsupport::ShapeImageSpec shape;
        Vec least{3e38f, 3e38f, 3e38f}, most{-3e38f, -3e38f, -3e38f};
        for (const Polygon& polygon : polygons_) {
            for (const Vec& c : polygon.corners) {
                least = {std::min(least.x, c.x), std::min(least.y, c.y), std::min(least.z, c.z)};
                most = {std::max(most.x, c.x), std::max(most.y, c.y), std::max(most.z, c.z)};
            }
        }
        bounds(shape.centre, shape.radius, shape.boundsMin, shape.boundsMax, least, most, nullptr);
        // The map is sorted by name, so the order of the files and parts does not depend on the
        // order in the source.
        for (const auto& [name, m] : materials_) {
            if (!m.used)
                continue;
            const std::string materialFile = stem_ + "." + name + ".mtl";
            const std::string meshFile = stem_ + "." + name + ".mesh";
            out.push_back({materialFile, testsupport::stdMaterialImage(m.spec)});
            // The mesh refers to its material by the id of the resource name made from this very
            // file name, so the two files must be packed under those names.
            out.push_back({meshFile, meshOf(m, resourceIdOf(resourceName(materialFile)))});
            shape.parts.push_back({-1, resourceIdOf(resourceName(meshFile))});
        }
        out.push_back({stem_ + ".shape", testsupport::shapeImage(shape)});
        out.push_back({stem_ + ".kdt", collisionMesh()});
        return out;
    }

    std::string stem_;
    std::string folder_;
    // A std::map leaves its entries in place as it grows, which keeps the polygons' material
    // pointers valid.
    std::map<std::string, Material> materials_;
    std::vector<Polygon> polygons_;
    // The running total of fan triangles, checked against the limit with each polygon added.
    size_t triangles_ = 0;
    int line_ = 0;
};

} // namespace

bool compileMeshScene(const std::string& text, const std::string& name, const std::string& stem,
                      const std::string& folder, std::vector<SceneFile>& files, SourceError& error)
{
    std::unique_ptr<XmlElement> root;
    if (!readXmlTree(text, name, root, error))
        return false;
    try {
        // The caller's list is assigned only once run() has returned, so a fault in the scene
        // leaves it as it was.
        files = SceneCompiler(stem, folder).run(*root);
    } catch (const Failure& failure) {
        error = failure.error;
        return false;
    }
    return true;
}

// Brings a folder into the form with one leading and one closing backslash and no doubled ones:
// "a//b/" gives "\a\b\", and an empty folder gives "\".
std::string bundleFolder(const std::string& folder)
{
    std::string out = "\\";
    for (const char c : folder) {
        const char d = c == '/' ? '\\' : c;
        // Starting from a backslash, `out` is never empty, so back() is valid and a leading slash
        // in the input is absorbed.
        if (d != '\\' || out.back() != '\\')
            out += d;
    }
    if (out.back() != '\\')
        out += '\\';
    return out;
}

} // namespace tools
