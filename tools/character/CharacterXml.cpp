/*
 * Turns the XML text of a character into the contents of its resource files: skeleton, material,
 * skin, one animation per clip and the character record. One CharacterCompiler makes a single pass
 * over the root's child elements, gathering bones, body triangles, clips and controller parts in
 * its fields, then resolves the remaining names and builds the files. Bones are looked up as they
 * are read, so a bone stands above whatever uses it, while actions, clips, layers and states named
 * by actions, transitions and layers may come later. Errors travel as a thrown Failure that
 * compileCharacter turns into a SourceError.
 */
#include "tools/character/CharacterXml.h"

#include "Framework/Quat.h"
#include "Framework/XForm3.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/MaterialImageWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/SkinImageWriter.h"
#include "tools/book/BookXml.h"
#include "tools/common/XmlTree.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <map>

namespace tools {

namespace {

using W = testsupport::CharacterDataWriter;

// Carries an error from any depth of the compiler to compileCharacter. It does not derive from
// std::exception, so a handler for that type would not stop it.
struct Failure {
    SourceError error;
};

// The noreturn mark lets functions such as boneIndex and flag end in a call to fail without a
// return value. The line is that of the XML element at fault.
[[noreturn]] void fail(int line, const std::string& message)
{
    throw Failure{{line, message}};
}

// A skeleton far above a game character's size is a mistake in the description; the
// limits also bound what a description can make the tool allocate. 64 shapes keep the
// body inside a skin's 65535 corners and its palette of 64 bones.
constexpr size_t kMaxBones = 255;
constexpr float kMaxClipLength = 3600.0f;
constexpr size_t kMaxShapes = 64;
constexpr float kPi = 3.14159265358979f;
// Together with kCapRings this sets the size of a capsule: 2 * (3 + 1) = 8 rings make 7 bands of
// 12 sides with 2 triangles each, which is 504 corners. 64 capsules then take 32256 corners, and a
// box takes only 36. Raising either constant means checking that kMaxShapes capsules still fit in
// a skin.
constexpr int kCapsuleSides = 12;
constexpr int kCapRings = 3;  // latitude steps of each half sphere

struct Bone {
    std::string name;
    // An index into bones_, lower than the bone's own because a parent is declared first. Only the
    // root keeps -1.
    int parent = -1;
    // Position and rotation are relative to the parent bone; a clip's pose falls back to them for
    // whatever it leaves out.
    Point3 position;
    Quat rotation;
    XForm3 world;  // the bind pose in model space
    int line = 0;
};

struct Pose {
    float time = 0.0f;
    Point3 position;
    Quat rotation;
};

struct Clip {
    std::string name;
    float length = 1.0f;
    // An entry is created only when a pose is being added, so each stored list holds at least one
    // pose, as poseAt requires. A bone the clip does not mention has no entry and gets no channel.
    std::map<int, std::vector<Pose>> poses;  // by bone, in time order
    int line = 0;
};

// Target and states stay as text until controllerRecords, so an action can lead to one declared
// further down. Start and window are phases from 0 to 1, not seconds.
struct TransitionSource {
    std::string target, when, unless;
    float blend = 0.0f, start = 0.0f, windowStart = 0.0f, windowEnd = 1.0f;
    uint8_t priority = 1;
    int line = 0;
};

struct ActionSource {
    // Clip and layer are names that may be declared later. An empty layer name means the first
    // layer.
    std::string name, clip, layer;
    float speed = 1.0f;
    bool loop = true;
    std::vector<TransitionSource> transitions;
    int line = 0;
};

struct LayerSource {
    std::string name, action;
    std::vector<int16_t> bones;
    int line = 0;
};

struct Vertex {
    Point3 position;
    // An index into bones_, not a slot of the palette; skin() makes the conversion when it writes
    // the corner.
    int bone = 0;
};

// Since blanks are refused here, a layer's bone list can be split at blanks without cutting a name
// in two. Clip names also become part of file names.
bool isPlainName(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    // The unsigned type matters: std::isalnum is undefined for a negative value, which a plain
    // char holding a non-ASCII byte can be.
    for (const unsigned char c : name)
        if (!std::isalnum(c) && c != '_' && c != '-')
            return false;
    return true;
}

// Holds the state of one compilation. Reading and building both append to the same fields, so an
// object serves a single call of run.
class CharacterCompiler {
public:
    CharacterCompiler(std::string stem, std::string folder) : stem_(std::move(stem)), folder_(std::move(folder)) {}

    std::vector<CharacterFile> run(const XmlElement& root)
    {
        if (root.name != "character")
            fail(root.line, "a character description is a <character> element, not <" + root.name + ">");
        allowOnly(root, {"name", "height", "radius", "centre", "color"});
        // The file stem stands in only when the attribute is missing. An empty name attribute is
        // kept and then refused by the length check, and a stem over 64 characters fails there
        // too.
        character_.name = root.attribute("name") ? *root.attribute("name") : stem_;
        if (character_.name.empty() || character_.name.size() > 64)
            fail(root.line, "the character's name is 1-64 characters");
        character_.height = number(root, "height", 2.0f, 1e-3f, 1e3f);
        character_.radius = number(root, "radius", 0.5f, 1e-3f, 1e3f);
        if (root.attribute("centre")) {
            const std::vector<float> c = numbers(root, "centre", 3);
            std::copy(c.begin(), c.end(), character_.centre);
        } else {
            // Without a given centre only the third component is set, to half the height: a
            // character 1.8 high gets 0.9. The height must therefore be read first.
            character_.centre[2] = character_.height * 0.5f;
        }
        if (root.attribute("color")) {
            const std::vector<float> c = numbers(root, "color", 4);
            for (int i = 0; i < 4; ++i) {
                if (c[size_t(i)] < 0 || c[size_t(i)] > 1)
                    fail(root.line, "color components lie in [0, 1]");
                material_.diffuse[i] = c[size_t(i)];
            }
        }
        // Children are handled in document order, and the lookups of bones depend on that order.
        for (const auto& child : root.children)
            element(*child);
        if (bones_.empty())
            fail(root.line, "the character has no bones");
        // layerIndex turns an empty layer name into 0 without looking at layers_, so this check is
        // what makes index 0 refer to a real layer.
        if (!actions_.empty() && layers_.empty())
            fail(actions_.front().line, "an action plays on a layer, and the character has none");
        return files();
    }

private:
    void element(const XmlElement& e)
    {
        if (e.name == "bone")
            bone(e);
        else if (e.name == "capsule")
            capsule(e);
        else if (e.name == "box")
            box(e);
        else if (e.name == "clip")
            clip(e);
        else if (e.name == "state")
            state(e);
        else if (e.name == "variable")
            variable(e);
        else if (e.name == "controller")
            controller(e);
        else if (e.name == "layer")
            layer(e);
        else if (e.name == "action")
            action(e);
        else
            fail(e.line, "a character holds <bone>, <capsule>, <box>, <clip>, <state>, <variable>, <controller>, "
                         "<layer> and <action> elements, not <" + e.name + ">");
        // Clips and actions are left out because they check their own children. The handler has
        // already run here, so an error in the element's attributes is reported before one about
        // its children.
        if (e.name != "clip" && e.name != "action" && !e.children.empty())
            fail(e.children.front()->line, "<" + e.name + "> holds no elements");
    }

    // Reading attributes ------------------------------------------------------------------

    static void allowOnly(const XmlElement& e, std::initializer_list<const char*> keys)
    {
        // Refusing unknown attributes turns a misspelt optional one into an error; otherwise its
        // default would be used without a word.
        for (const auto& [key, value] : e.attributes) {
            bool known = false;
            for (const char* k : keys)
                known = known || key == k;
            if (!known)
                fail(e.line, "<" + e.name + "> has no attribute '" + key + "'");
        }
    }

    // An attribute that is present but empty counts as missing. The result refers to text inside
    // the element, so it is valid only as long as the element is.
    static const std::string& required(const XmlElement& e, const char* key)
    {
        const std::string* value = e.attribute(key);
        if (!value || value->empty())
            fail(e.line, "<" + e.name + "> needs its '" + key + "'");
        return *value;
    }

    static std::string plainName(const XmlElement& e, const char* key)
    {
        const std::string& name = required(e, key);
        if (!isPlainName(name))
            fail(e.line, "the name \"" + name + "\" is not 1-64 letters, digits, '_' or '-'");
        return name;
    }

    // The attribute's numbers, exactly `count` of them, each finite.
    static std::vector<float> numbers(const XmlElement& e, const char* key, size_t count)
    {
        const std::string& text = required(e, key);
        std::vector<float> values;
        const char* at = text.c_str();
        // Blanks and commas both separate numbers, and several in a row count as one, so "1, 2 3"
        // gives three values. The loop ends at the terminating zero of the string.
        while (true) {
            while (*at == ' ' || *at == '\t' || *at == '\n' || *at == ',')
                ++at;
            if (!*at)
                break;
            char* end = nullptr;
            // strtof sets errno on a range error but does not clear it on success, so an old
            // ERANGE would otherwise condemn a good number.
            errno = 0;
            const float v = std::strtof(at, &end);
            // An unmoved end pointer means no number was found. The isfinite test is needed as
            // well because strtof accepts the words "inf" and "nan" without a range error.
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

    // Both limits are allowed values. The fallback is returned without a range check, so a caller
    // passes one that suits its own limits.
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

    static Point3 point(const XmlElement& e, const char* key)
    {
        if (!e.attribute(key))
            return Point3();
        const std::vector<float> v = numbers(e, key, 3);
        if (std::fabs(v[0]) > 1e6f || std::fabs(v[1]) > 1e6f || std::fabs(v[2]) > 1e6f)
            fail(e.line, std::string(key) + " lies more than 10^6 from the origin");
        return Point3(v[0], v[1], v[2]);
    }

    // "x y z degrees": a turn about an axis.
    static Quat rotation(const XmlElement& e, const char* key, const Quat& fallback)
    {
        if (!e.attribute(key))
            return fallback;
        const std::vector<float> v = numbers(e, key, 4);
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A turn of zero degrees is the identity about any axis, so it is accepted before the axis
        // is checked: "0 0 0 0" is valid, while "0 0 0 90" fails below.
        if (v[3] == 0.0f)
            return Quat();
        if (!(length > 1e-6f))
            fail(e.line, std::string(key) + " turns about an axis of no length");
        Quat q;
        // The axis may have any length, as it is divided out: "0 0 2 90" becomes a turn of pi/2
        // about (0, 0, 1).
        q.setAxisAngle(Point3(v[0] / length, v[1] / length, v[2] / length), v[3] * kPi / 180.0f);
        q.normalize();
        return q;
    }

    static bool flag(const XmlElement& e, const char* key, bool fallback)
    {
        const std::string* text = e.attribute(key);
        if (!text)
            return fallback;
        if (*text == "yes")
            return true;
        if (*text == "no")
            return false;
        fail(e.line, std::string(key) + " is \"yes\" or \"no\", not \"" + *text + "\"");
    }

    // Searches only the bones read so far. A bone naming itself as parent fails as well, because
    // it joins bones_ after its parent is found.
    int boneIndex(const XmlElement& e, const std::string& name) const
    {
        for (size_t i = 0; i < bones_.size(); ++i)
            if (bones_[i].name == name)
                return int(i);
        fail(e.line, "no bone \"" + name + "\" is declared before this line");
    }

    // Called before the new item is stored, or it would find itself. Each kind of item has its own
    // list, so a clip and an action may share a name.
    template <class T>
    static void unique(const std::vector<T>& declared, const std::string& name, const XmlElement& e, const char* what)
    {
        for (const T& d : declared)
            if (d.name == name)
                fail(e.line, std::string("the ") + what + " \"" + name + "\" is declared twice (first on line " +
                                 std::to_string(d.line) + ")");
    }

    // The skeleton and the body --------------------------------------------------------

    void bone(const XmlElement& e)
    {
        allowOnly(e, {"name", "parent", "position", "rotation"});
        Bone b;
        b.name = plainName(e, "name");
        b.line = e.line;
        unique(bones_, b.name, e, "bone");
        if (bones_.size() == kMaxBones)
            fail(e.line, "a skeleton holds at most " + std::to_string(kMaxBones) + " bones");
        // The first bone cannot name a parent, since bones_ is still empty and the lookup fails;
        // each later bone must. The skeleton is thus a single tree with its root at index 0.
        if (const std::string* parent = e.attribute("parent"))
            b.parent = boneIndex(e, *parent);
        else if (!bones_.empty())
            fail(e.line, "only the first bone is the root: <bone> needs its 'parent'");
        b.position = point(e, "position");
        b.rotation = rotation(e, "rotation", Quat());
        XForm3 local;
        b.rotation.toXForm3(local);
        local.row[3] = b.position;
        // The parent's world transform is complete because the parent was read earlier. The local
        // transform comes first in the product and the parent's second: with no rotations, a child
        // at (0, 0, 0.5) under a parent at (0, 0, 1) ends at (0, 0, 1.5).
        if (b.parent >= 0)
            mulXForm3(local, bones_[size_t(b.parent)].world, b.world);
        else
            b.world = local;
        bones_.push_back(b);
    }

    // Corners are copied and not shared between triangles, which lets skin() number them simply 0,
    // 1, 2 and so on. The order of the three decides which side faces out.
    void addShapeTriangle(const Vertex& a, const Vertex& b, const Vertex& c)
    {
        for (const Vertex* v : {&a, &b, &c})
            vertices_.push_back(*v);
    }

    // A bone the body hangs on: one of the skin's palette.
    int bodyBone(const XmlElement& e)
    {
        // A bone enters the palette once, on its first use by a shape. A shape adds at most one
        // bone, so the limit on shapes also limits the palette to 64 entries.
        const int b = boneIndex(e, required(e, "bone"));
        if (std::find(palette_.begin(), palette_.end(), uint32_t(b)) == palette_.end())
            palette_.push_back(uint32_t(b));
        return b;
    }

    // Takes a point from the bone's own space to model space in the bind pose, where the skin's
    // corners are stored.
    Vertex onBone(int bone, const Point3& local) const
    {
        Vertex v;
        v.bone = bone;
        bones_[size_t(bone)].world.transformPoint(local, v.position);
        return v;
    }

    void countShape(const XmlElement& e)
    {
        // Counts before comparing, so the 64th shape passes and the 65th fails.
        if (++shapes_ > kMaxShapes)
            fail(e.line, "a body holds at most " + std::to_string(kMaxShapes) + " shapes");
    }

    void capsule(const XmlElement& e)
    {
        allowOnly(e, {"bone", "from", "to", "radius"});
        countShape(e);
        const int b = bodyBone(e);
        const Point3 from = point(e, "from");
        const Point3 to = point(e, "to");
        const float radius = number(e, "radius", 0.1f, 1e-4f, 1e3f);
        Point3 axis = to - from;
        const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        // A capsule of no length is a sphere: any axis serves.
        axis = length > 1e-6f ? axis * (1.0f / length) : Point3(0, 0, 1);
        // The helper must not run nearly parallel to the axis, or the cross product would shrink
        // towards zero and the division below would blow up. An axis along z therefore takes x as
        // its helper.
        const Point3 helper = std::fabs(axis.z) < 0.9f ? Point3(0, 0, 1) : Point3(1, 0, 0);
        Point3 u = cross(helper, axis);
        u = u * (1.0f / std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z));
        // Axis and u are perpendicular and of length one, so v needs no scaling. The three form a
        // right-handed frame, on which the winding of the triangles below depends.
        const Point3 v = cross(axis, u);
        // Rings from the pole below `from` to the pole above `to`, each ring's latitude
        // measured from the half sphere's own centre.
        std::vector<std::vector<Vertex>> rings;
        for (int half = 0; half < 2; ++half) {
            for (int step = 0; step <= kCapRings; ++step) {
                // The lower half runs through k = -3 to 0 and the upper through 0 to 3, giving
                // latitudes of -90, -60, -30, 0 and then 0, 30, 60, 90 degrees. Both halves have a
                // ring at 0, one around each end, and the band between those two is the capsule's
                // straight side.
                const int k = half == 0 ? step - kCapRings : step;
                const float latitude = float(k) / float(kCapRings) * (kPi / 2);
                const Point3& centre = half == 0 ? from : to;
                std::vector<Vertex> ring;
                for (int side = 0; side < kCapsuleSides; ++side) {
                    const float around = float(side) / float(kCapsuleSides) * 2 * kPi;
                    const Point3 out = (u * std::cos(around) + v * std::sin(around)) * std::cos(latitude) +
                                       axis * std::sin(latitude);
                    ring.push_back(onBone(b, centre + out * radius));
                }
                rings.push_back(ring);
            }
        }
        for (size_t r = 0; r + 1 < rings.size(); ++r)
            for (int side = 0; side < kCapsuleSides; ++side) {
                // Wraps the last side back to the first: side 11 joins side 0.
                const int next = (side + 1) % kCapsuleSides;
                // Each square of the band is cut along one diagonal into two triangles,
                // counter-clockwise seen from outside. At the poles a whole ring falls on one
                // point, so one triangle of each pair there has no area.
                addShapeTriangle(rings[r][side], rings[r][next], rings[r + 1][next]);
                addShapeTriangle(rings[r][side], rings[r + 1][next], rings[r + 1][side]);
            }
    }

    void box(const XmlElement& e)
    {
        allowOnly(e, {"bone", "min", "max"});
        countShape(e);
        const int b = bodyBone(e);
        const Point3 m = point(e, "min");
        const Point3 M = point(e, "max");
        // The strict comparison also refuses a flat box. The corner orders below face outwards
        // only while min is below max.
        if (!(m.x < M.x && m.y < M.y && m.z < M.z))
            fail(e.line, "a box's min lies below its max on every axis");
        // Each face counter-clockwise seen from outside.
        const Point3 faces[6][4] = {
            {{m.x, m.y, m.z}, {m.x, M.y, m.z}, {M.x, M.y, m.z}, {M.x, m.y, m.z}},
            {{m.x, m.y, M.z}, {M.x, m.y, M.z}, {M.x, M.y, M.z}, {m.x, M.y, M.z}},
            {{m.x, m.y, m.z}, {M.x, m.y, m.z}, {M.x, m.y, M.z}, {m.x, m.y, M.z}},
            {{m.x, M.y, m.z}, {m.x, M.y, M.z}, {M.x, M.y, M.z}, {M.x, M.y, m.z}},
            {{m.x, m.y, m.z}, {m.x, m.y, M.z}, {m.x, M.y, M.z}, {m.x, M.y, m.z}},
            {{M.x, m.y, m.z}, {M.x, M.y, m.z}, {M.x, M.y, M.z}, {M.x, m.y, M.z}},
        };
        for (const auto& f : faces) {
            addShapeTriangle(onBone(b, f[0]), onBone(b, f[1]), onBone(b, f[2]));
            addShapeTriangle(onBone(b, f[0]), onBone(b, f[2]), onBone(b, f[3]));
        }
    }

    static Point3 cross(const Point3& a, const Point3& b)
    {
        return Point3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    }

    // Clips ---------------------------------------------------------------------------

    void clip(const XmlElement& e)
    {
        allowOnly(e, {"name", "length"});
        Clip c;
        c.name = plainName(e, "name");
        c.line = e.line;
        unique(clips_, c.name, e, "clip");
        // The shortest length is one key interval, which keeps the length above zero for the
        // division in controllerRecords.
        c.length = number(e, "length", 1.0f, 1.0f / kCharacterKeyRate, kMaxClipLength);
        for (const auto& key : e.children) {
            if (key->name != "key")
                fail(key->line, "a clip holds <key> elements, not <" + key->name + ">");
            allowOnly(*key, {"time"});
            const float time = numbers(*key, "time", 1)[0];
            if (time < 0.0f || time > c.length)
                fail(key->line, "a key's time lies in the clip, [0, " + std::to_string(c.length) + "]");
            for (const auto& pose : key->children) {
                if (pose->name != "pose")
                    fail(pose->line, "a key holds <pose> elements, not <" + pose->name + ">");
                allowOnly(*pose, {"bone", "position", "rotation"});
                if (!pose->children.empty())
                    fail(pose->children.front()->line, "<pose> holds no elements");
                const int b = boneIndex(*pose, required(*pose, "bone"));
                const Bone& bone = bones_[size_t(b)];
                Pose p;
                p.time = time;
                // A part left out takes the bone's bind value, not the value of the bone's
                // previous key. A pose that gives only a rotation thus puts the bone at its bind
                // position at that time.
                p.position = pose->attribute("position") ? point(*pose, "position") : bone.position;
                p.rotation = rotation(*pose, "rotation", bone.rotation);
                std::vector<Pose>& keys = c.poses[b];
                // Two poses of a bone at the same time would make poseAt divide by zero. Two keys
                // may share a time as long as they pose different bones.
                for (const Pose& other : keys)
                    if (other.time == time)
                        fail(pose->line, "the bone \"" + bone.name + "\" has two poses at time " + *key->attribute("time"));
                // Keys may be written in any order: inserting 1 into a list with times 0 and 2
                // puts it between them. poseAt relies on the sorted result.
                keys.insert(std::upper_bound(keys.begin(), keys.end(), time,
                                             [](float t, const Pose& k) { return t < k.time; }),
                            p);
            }
        }
        clips_.push_back(std::move(c));
    }

    // A bone's pose at time t: held before its first key and after its last, blended
    // between (positions along a line, rotations along the shorter arc).
    static Pose poseAt(const std::vector<Pose>& keys, float t)
    {
        if (t <= keys.front().time)
            return keys.front();
        if (t >= keys.back().time)
            return keys.back();
        size_t i = 1;
        // Stops inside the list because t lies before the last key here. With keys at 0 and 2 and
        // t = 0.5, i stays 1 and f becomes 0.25.
        while (keys[i].time < t)
            ++i;
        const Pose& a = keys[i - 1];
        const Pose& b = keys[i];
        const float f = (t - a.time) / (b.time - a.time);
        Pose out;
        out.time = t;
        out.position = a.position + (b.position - a.position) * f;
        QuatSlerp arc;
        arc.set(a.rotation, b.rotation);
        out.rotation = arc.evaluate(f);
        return out;
    }

    testsupport::Bytes animation(const Clip& c) const
    {
        testsupport::RawAnimWriter anim;
        anim.treeId = idOf(stem_ + ".tree");
        anim.length = c.length;
        // The clip is resampled into equal segments, at least one, as near to the key rate as a
        // whole number allows. Each segment therefore lasts length / segments. A key that falls
        // inside a segment is not hit exactly, since only the segment's two ends are sampled.
        const int segments = std::max(1, int(std::lround(c.length * kCharacterKeyRate)));
        for (const auto& [bone, keys] : c.poses) {
            testsupport::RawAnimWriter::Channel channel;
            channel.node = bone;
            const Point3& bind = bones_[size_t(bone)].position;
            // The bone's distance from its parent in the bind pose: a position of (3, 4, 0) gives
            // 5.
            channel.boneLength = std::sqrt(bind.x * bind.x + bind.y * bind.y + bind.z * bind.z);
            channel.startTime = 0.0f;
            channel.endTime = c.length;
            Pose previous = poseAt(keys, 0.0f);
            for (int s = 1; s <= segments; ++s) {
                const Pose next = poseAt(keys, c.length * float(s) / float(segments));
                // A position segment is stored as its start and the change across it, so a move
                // from 2 to 5 along an axis is 2 and 3. A rotation segment is an arc between its
                // two ends.
                channel.positions.push_back({previous.position, next.position - previous.position});
                QuatSlerp arc;
                arc.set(previous.rotation, next.rotation);
                channel.rotations.push_back(arc);
                // The end of one segment is the start of the next, so the curve has no jumps.
                previous = next;
            }
            anim.channels.push_back(std::move(channel));
        }
        return anim.build();
    }

    // The controller's records --------------------------------------------------------

    void state(const XmlElement& e)
    {
        allowOnly(e, {"name"});
        W::State s;
        s.name = plainName(e, "name");
        unique(states_, s.name, e, "state");
        // The name is kept twice: here with its line, for the duplicate check and for the
        // conditions of transitions, and in character_ for the output.
        states_.push_back({s.name, e.line});
        character_.addState(s);
    }

    void variable(const XmlElement& e)
    {
        allowOnly(e, {"name", "type"});
        const std::string name = plainName(e, "name");
        unique(variables_, name, e, "variable");
        const std::string type = e.attribute("type") ? *e.attribute("type") : "value";
        if (type != "value" && type != "vector")
            fail(e.line, "a variable's type is \"value\" or \"vector\", not \"" + type + "\"");
        variables_.push_back({name, e.line});
        character_.addVariable({name, type == "value" ? "ChValue" : "ChVector", ""});
    }

    // The animation runs through the active controller (the first): a player's pad or an
    // AI, the AI's class named by the property set given.
    void controller(const XmlElement& e)
    {
        allowOnly(e, {"name", "type", "set"});
        const std::string name = plainName(e, "name");
        unique(controllers_, name, e, "controller");
        const std::string type = e.attribute("type") ? *e.attribute("type") : "player";
        if (type != "player" && type != "ai")
            fail(e.line, "a controller's type is \"player\" or \"ai\", not \"" + type + "\"");
        controllers_.push_back({name, e.line});
        character_.addController(
            {name, type == "player" ? "ChPlayerController" : "ChAIController", e.attribute("set") ? *e.attribute("set") : ""});
    }

    void layer(const XmlElement& e)
    {
        allowOnly(e, {"name", "bones", "action"});
        LayerSource l;
        l.name = plainName(e, "name");
        l.line = e.line;
        unique(layers_, l.name, e, "layer");
        if (layers_.size() == 255)
            fail(e.line, "a character holds at most 255 layers");
        const std::string bones = e.attribute("bones") ? *e.attribute("bones") : "all";
        if (bones == "all") {
            // "all" means the bones read so far. A bone declared below the layer is not part of
            // it.
            for (size_t i = 0; i < bones_.size(); ++i)
                l.bones.push_back(int16_t(i));
        } else {
            size_t start = 0;
            // Walks the list from blank to blank. For "hip  knee" the pieces are 0-3, the empty
            // 4-4, which is skipped, and 5-9. A list of nothing but blanks leaves no bones and is
            // refused after the loop.
            while (start < bones.size()) {
                const size_t blank = bones.find_first_of(" \t\n", start);
                const size_t end = blank == std::string::npos ? bones.size() : blank;
                if (end > start) {
                    // The narrowing is harmless because a skeleton holds at most 255 bones.
                    const int16_t b = int16_t(boneIndex(e, bones.substr(start, end - start)));
                    if (std::find(l.bones.begin(), l.bones.end(), b) != l.bones.end())
                        fail(e.line, "the layer names the bone \"" + bones.substr(start, end - start) + "\" twice");
                    l.bones.push_back(b);
                }
                start = end + 1;
            }
            if (l.bones.empty())
                fail(e.line, "a layer's bones are \"all\" or a list of bone names");
        }
        // Without the attribute the layer's initial action stays empty, and controllerRecords does
        // not look it up. An attribute that is present but empty is an error.
        if (e.attribute("action"))
            l.action = required(e, "action");
        layers_.push_back(std::move(l));
    }

    void action(const XmlElement& e)
    {
        allowOnly(e, {"name", "clip", "layer", "speed", "loop"});
        ActionSource a;
        a.name = plainName(e, "name");
        a.line = e.line;
        unique(actions_, a.name, e, "action");
        a.clip = required(e, "clip");
        if (e.attribute("layer"))
            a.layer = required(e, "layer");
        a.speed = number(e, "speed", 1.0f, 1e-3f, 1e3f);
        a.loop = flag(e, "loop", true);
        for (const auto& t : e.children) {
            if (t->name != "transition")
                fail(t->line, "an action holds <transition> elements, not <" + t->name + ">");
            allowOnly(*t, {"to", "when", "unless", "blend", "start", "window", "priority"});
            if (!t->children.empty())
                fail(t->children.front()->line, "<transition> holds no elements");
            TransitionSource s;
            s.line = t->line;
            s.target = required(*t, "to");
            if (t->attribute("when"))
                s.when = required(*t, "when");
            if (t->attribute("unless"))
                s.unless = required(*t, "unless");
            s.blend = number(*t, "blend", 0.0f, 0.0f, 60.0f);
            s.start = number(*t, "start", 0.0f, 0.0f, 1.0f);
            if (t->attribute("window")) {
                const std::vector<float> w = numbers(*t, "window", 2);
                if (!(w[0] >= 0.0f && w[0] <= w[1] && w[1] <= 1.0f))
                    fail(t->line, "a window is two phases, 0 <= start <= end <= 1");
                s.windowStart = w[0];
                s.windowEnd = w[1];
            }
            // The range check comes before the cast, so the value fits a byte. A fraction is cut
            // off: 2.7 becomes 2.
            s.priority = uint8_t(number(*t, "priority", 1.0f, 0.0f, 255.0f));
            a.transitions.push_back(s);
        }
        actions_.push_back(std::move(a));
    }

    // Names given before their declaration are resolved once everything is read.
    template <class T>
    static void known(const std::vector<T>& declared, const std::string& name, int line, const char* what)
    {
        for (const T& d : declared)
            if (d.name == name)
                return;
        fail(line, std::string("no ") + what + " \"" + name + "\" is declared");
    }

    int clipIndex(const std::string& name, int line) const
    {
        for (size_t i = 0; i < clips_.size(); ++i)
            if (clips_[i].name == name)
                return int(i);
        fail(line, "no clip \"" + name + "\" is declared");
    }

    // The cast cannot wrap, because layer() admits at most 255 layers and the highest index is
    // 254.
    uint8_t layerIndex(const std::string& name, int line) const
    {
        if (name.empty())
            return 0;
        for (size_t i = 0; i < layers_.size(); ++i)
            if (layers_[i].name == name)
                return uint8_t(i);
        fail(line, "no layer \"" + name + "\" is declared");
    }

    // Runs after all elements are read, so names can be resolved regardless of their order. It
    // appends to character_, and a second call would add every record again.
    void controllerRecords()
    {
        for (const LayerSource& l : layers_) {
            if (!l.action.empty())
                known(actions_, l.action, l.line, "action");
            W::Layer layer;
            layer.name = l.name;
            layer.bones = l.bones;
            layer.initialAction = l.action;
            character_.addLayer(layer);
        }
        for (const ActionSource& a : actions_) {
            const Clip& c = clips_[size_t(clipIndex(a.clip, a.line))];
            W::Sequence s;
            s.name = a.name;
            // Must be spelt exactly as in files(), where the same clip's file is named; the id is
            // worked out from the name alone.
            s.animId = idOf(stem_ + "." + c.name + ".anim");
            s.length = c.length;
            // The speed is divided by the clip's length, which turns it into a rate over the
            // clip's phase: speed 2 on a clip of 4 seconds gives 0.5. Each action gets its own
            // sequence, even when several share a clip.
            s.speed = a.speed / c.length;
            s.playType = a.loop ? 1 : 0;
            W::Action action;
            action.name = a.name;
            action.layer = layerIndex(a.layer, a.line);
            action.sequence = character_.addSequence(s);
            for (const TransitionSource& t : a.transitions) {
                known(actions_, t.target, t.line, "action");
                W::Transition transition;
                transition.target = t.target;
                transition.blendTime = t.blend;
                transition.startPhase = t.start;
                transition.windowStart = t.windowStart;
                transition.windowEnd = t.windowEnd;
                transition.priority = t.priority;
                // The when and unless of a transition go into one condition record. With neither,
                // the list of conditions stays empty.
                if (!t.when.empty() || !t.unless.empty()) {
                    W::Condition condition;
                    // The assignment inside the call fills the record and passes the same name on
                    // to be checked.
                    if (!t.when.empty())
                        known(states_, condition.activeState = t.when, t.line, "state");
                    if (!t.unless.empty())
                        known(states_, condition.inactiveState = t.unless, t.line, "state");
                    transition.conditions.push_back(condition);
                }
                // The transition is stored first, and what addTransition returns is what the
                // action keeps. The sequence above works the same way.
                action.transitions.push_back(character_.addTransition(transition));
            }
            character_.addAction(action);
        }
    }

    // The files -------------------------------------------------------------------------

    uint32_t idOf(const std::string& file) const { return resourceIdOf(folder_ + file + ".prd"); }

    testsupport::Bytes nodeTree() const
    {
        testsupport::NodeTreeWriter tree;
        for (const Bone& b : bones_) {
            tree.addNode(b.name, b.parent, b.rotation, b.position);
            XForm3 inverse;
            // The inverse undoes the bone's bind pose, taking a model-space corner back into the
            // bone's space. It is added in the same order as the nodes, so one index serves both.
            inverse.setRigidInverse(b.world);
            tree.inverseBinds.push_back(inverse);
        }
        return tree.build();
    }

    // Needs at least one triangle, which files() checks; without corners the bounds would keep
    // their inverted starting values.
    testsupport::Bytes skin() const
    {
        testsupport::SkinImageSpec spec;
        spec.materialId = idOf(stem_ + ".mtl");
        spec.nodeTreeId = idOf(stem_ + ".tree");
        Point3 least(3e38f, 3e38f, 3e38f), most(-3e38f, -3e38f, -3e38f);
        // Each corner follows a single bone with full weight, so shapes move rigidly and do not
        // bend at the joints.
        const float weights[3] = {1, 0, 0};
        for (const Vertex& v : vertices_) {
            const Point3& p = v.position;
            least = Point3(std::min(least.x, p.x), std::min(least.y, p.y), std::min(least.z, p.z));
            most = Point3(std::max(most.x, p.x), std::max(most.y, p.y), std::max(most.z, p.z));
            // The corner stores the bone's place in the palette, not its index in the skeleton.
            // With a palette of {4, 9}, bone 9 is written as slot 1. The search succeeds because
            // bodyBone registers a bone before its corners are made.
            const uint8_t slot = uint8_t(std::find(palette_.begin(), palette_.end(), uint32_t(v.bone)) - palette_.begin());
            const uint8_t bones[4] = {slot, 0, 0, 0};
            testsupport::putSkinVertex(spec.vertices, p.x, p.y, p.z, weights, bones);
            // The size before the push is the new index, so the indices run 0, 1, 2 in step with
            // the corners.
            spec.indices.push_back(uint32_t(spec.indices.size()));
        }
        const Point3 centre = (least + most) * 0.5f;
        const Point3 half = (most - least) * 0.5f;
        spec.centre[0] = centre.x, spec.centre[1] = centre.y, spec.centre[2] = centre.z;
        // Half the diagonal of the bounding box, so the sphere holds all corners: a box 2 wide on
        // each axis gives about 1.73.
        spec.radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
        spec.boundsMin[0] = least.x, spec.boundsMin[1] = least.y, spec.boundsMin[2] = least.z;
        spec.boundsMax[0] = most.x, spec.boundsMax[1] = most.y, spec.boundsMax[2] = most.z;
        spec.vertexCount = uint32_t(vertices_.size());
        // A single subset covers all the triangles and uses the whole palette.
        spec.subsets = {{0, uint32_t(vertices_.size() / 3), palette_}};
        return testsupport::skinImage(spec);
    }

    std::vector<CharacterFile> files()
    {
        // Comes first so that an unresolved name stops the work before any file is built.
        controllerRecords();
        std::vector<CharacterFile> out;
        out.push_back({stem_ + ".tree", nodeTree()});
        // A character without shapes gets neither material nor skin, and its render content id is
        // left as it was.
        if (!vertices_.empty()) {
            out.push_back({stem_ + ".mtl", testsupport::stdMaterialImage(material_)});
            out.push_back({stem_ + ".skin", skin()});
            character_.renderContentId = idOf(stem_ + ".skin");
        }
        for (const Clip& c : clips_)
            out.push_back({stem_ + "." + c.name + ".anim", animation(c)});
        character_.boneCount = int32_t(bones_.size());
        character_.nodeTreeId = idOf(stem_ + ".tree");
        // Built last, since it takes in the render content id, the bone count and the tree id set
        // above.
        out.push_back({stem_ + ".xcf", character_.build()});
        return out;
    }

    // Enough for the checks on repeated and unknown names; the line serves the message that points
    // to the first declaration.
    struct Declared {
        std::string name;
        int line = 0;
    };

    std::string stem_;
    std::string folder_;
    std::vector<Bone> bones_;
    std::vector<Vertex> vertices_;  // three a triangle
    // The bones that carry shapes, as indices into bones_ in order of first use. A position here
    // is a corner's slot, so entries must not be reordered.
    std::vector<uint32_t> palette_;
    size_t shapes_ = 0;
    std::vector<Clip> clips_;
    // Variables and controllers are listed only to catch repeated names, while states are also
    // looked up by transitions.
    std::vector<Declared> states_, variables_, controllers_;
    std::vector<LayerSource> layers_;
    std::vector<ActionSource> actions_;
    testsupport::StdMaterialSpec material_;
    // Filled from both sides: states, variables and controllers go in as they are read, layers and
    // actions only after their names are resolved.
    W character_;
};

} // namespace

// On failure it returns false with error set and leaves files untouched, since the list is
// assigned only once run has returned. A syntax error is reported through readXmlTree, a mistake
// in the description through Failure. Other exceptions, such as running out of memory, pass
// through to the caller.
bool compileCharacter(const std::string& text, const std::string& name, const std::string& stem,
                      const std::string& folder, std::vector<CharacterFile>& files, SourceError& error)
{
    std::unique_ptr<XmlElement> root;
    if (!readXmlTree(text, name, root, error))
        return false;
    try {
        files = CharacterCompiler(stem, folder).run(*root);
    } catch (const Failure& failure) {
        error = failure.error;
        return false;
    }
    return true;
}

} // namespace tools
