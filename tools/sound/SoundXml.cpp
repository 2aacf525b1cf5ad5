/*
 * Compiles an XML list of sounds into the text of a sound project, checking names, ranges and wave
 * files on the way. The parsed tree is walked twice: categories are gathered first, then reverbs
 * and events, so an event may name a category declared further down. Small helpers read one
 * attribute each and check it, and an event is filed in the tree of groups only after its own
 * contents have passed. The first problem throws a failure carrying the element's line, which the
 * entry function catches and returns as an ordinary error.
 */
#include "tools/sound/SoundXml.h"

#include "tests/support/SoundProjectWriter.h"
#include "tools/common/XmlTree.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tools {

using testsupport::CategorySpec;
using testsupport::EventSpec;
using testsupport::GroupSpec;
using testsupport::ParameterSpec;
using testsupport::ProjectSpec;
using testsupport::ReverbSpec;
using testsupport::SoundSpec;

namespace {

// Thrown by fail and caught in compileSoundXml, so the nested readers need no error results of
// their own.
struct Failure {
    SourceError error;
};

// Being noreturn lets callers such as flag end with a call to it and no return value.
[[noreturn]] void fail(const XmlElement& at, const std::string& message)
{
    throw Failure{{at.line, message}};
}

const char* const kReverbFields[] = {
    "density", "diffusion", "gain", "gainHF", "gainLF", "decayTime", "decayHFRatio", "decayLFRatio",
    "reflectionsGain", "reflectionsDelay", "lateReverbGain", "lateReverbDelay", "echoTime", "echoDepth",
    "modulationTime", "modulationDepth", "airAbsorptionGainHF", "hfReference", "lfReference", "roomRolloffFactor",
    "decayHFLimit",
};

// Folds only A to Z, by adding 32 ('A' 65 becomes 'a' 97), so the result doesn't depend on the
// locale and other bytes must match exactly.
bool equalNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
            return false;
    }
    return true;
}

// Good for a single run, since project_ and categoryNames_ fill up as elements are read and are
// never reset.
class SoundCompiler {
public:
    explicit SoundCompiler(std::string waveFolder) : waveFolder_(std::move(waveFolder)) {}

    ProjectSpec run(const XmlElement& root)
    {
        if (root.name != "sounds")
            fail(root, "the document element is <" + root.name + ">, not <sounds>");
        allowOnly(root, {"name"});
        project_.name = required(root, "name");
        // Lets events name "Master" without the list declaring it.
        categoryNames_.push_back("Master");
        for (const auto& child : root.children) {
            // Other elements are passed over here; the second loop handles them and reports
            // unknown ones.
            if (child->name == "category")
                project_.categories.push_back(category(*child, 0));
        }
        for (const auto& child : root.children) {
            const XmlElement& e = *child;
            if (e.name == "category")
                continue;
            if (e.name == "reverb")
                project_.reverbs.push_back(reverb(e));
            else if (e.name == "event")
                event(e);
            else
                fail(e, "a sound list holds <category>, <reverb> and <event> elements, not <" + e.name + ">");
        }
        return project_;
    }

private:
    // Makes a misspelled attribute an error, where the readers below would quietly take their
    // default for it.
    static void allowOnly(const XmlElement& e, std::initializer_list<const char*> keys)
    {
        for (const auto& [key, value] : e.attributes) {
            bool known = false;
            for (const char* k : keys)
                known = known || key == k;
            if (!known)
                fail(e, "<" + e.name + "> has no attribute '" + key + "'");
        }
    }

    // An empty value counts as missing. The reference points into the element, so it holds only as
    // long as the XML tree does.
    static const std::string& required(const XmlElement& e, const char* key)
    {
        const std::string* value = e.attribute(key);
        if (!value || value->empty())
            fail(e, "<" + e.name + "> needs its '" + key + "'");
        return *value;
    }

    // The fallback is returned unchecked and may lie outside the range. With leastIncluded false
    // the lower bound itself is refused: a pitch in (0, 8] can't be 0.
    static float number(const XmlElement& e, const char* key, float fallback, float least, float most,
                        bool leastIncluded = true)
    {
        const std::string* text = e.attribute(key);
        if (!text)
            return fallback;
        char* end = nullptr;
        errno = 0;
        const float v = std::strtof(text->c_str(), &end);
        // Refuses empty text, trailing characters such as the "s" in "5s", values beyond float,
        // and the "inf" and "nan" that strtof accepts.
        if (text->empty() || *end || errno == ERANGE || !std::isfinite(v))
            fail(e, std::string(key) + " \"" + *text + "\" is not a number");
        if (v < least || (!leastIncluded && v == least) || v > most)
            fail(e, std::string(key) + " " + *text + " lies outside " + (leastIncluded ? "[" : "(") +
                        std::to_string(least) + ", " + std::to_string(most) + "]");
        return v;
    }

    static int milliseconds(const XmlElement& e, const char* key)
    {
        // The limit is one hour. Floats hold whole numbers exactly up to 2^24 = 16777216, so no
        // whole value in this range is rounded.
        const float v = number(e, key, 0, 0, 3600000);
        if (v != std::floor(v))
            fail(e, std::string(key) + " is a whole number of milliseconds");
        return static_cast<int>(v);
    }

    static bool flag(const XmlElement& e, const char* key)
    {
        const std::string* text = e.attribute(key);
        if (!text)
            return false;
        if (*text == "yes" || *text == "1")
            return true;
        if (*text == "no" || *text == "0")
            return false;
        fail(e, std::string(key) + " is \"yes\" or \"no\", not \"" + *text + "\"");
    }

    // Without the attribute, out keeps the values the caller's struct started with.
    static void pair(const XmlElement& e, const char* key, float out[2])
    {
        const std::string* text = e.attribute(key);
        if (!text)
            return;
        char* end = nullptr;
        const float a = std::strtof(text->c_str(), &end);
        char* end2 = nullptr;
        // Starts where the first number stopped, and strtof skips the blanks between: "0.5 2"
        // gives 0.5 and 2. With "0.5,2" it reads nothing, so end2 equals end and the test below
        // fails.
        const float b = std::strtof(end, &end2);
        while (*end2 == ' ')
            ++end2;
        if (end == text->c_str() || end2 == end || *end2 || !std::isfinite(a) || !std::isfinite(b) || a < 0 || b < 0)
            fail(e, std::string(key) + " is two factors at least 0, not \"" + *text + "\"");
        out[0] = a;
        out[1] = b;
    }

    CategorySpec category(const XmlElement& e, int depth)
    {
        // Bounds the recursion, so a deeply nested list ends in an error and not in an exhausted
        // stack.
        if (depth > 32)
            fail(e, "categories nested more than 32 deep");
        allowOnly(e, {"name", "volume"});
        CategorySpec c{required(e, "name"), number(e, "volume", 1, 0, 1000)};
        // Names from all levels go into one flat list, so an event refers to a nested category by
        // its own name, without its parents.
        categoryNames_.push_back(c.name);
        for (const auto& child : e.children) {
            if (child->name != "category")
                fail(*child, "a <category> holds <category> elements, not <" + child->name + ">");
            c.children.push_back(category(*child, depth + 1));
        }
        return c;
    }

    ReverbSpec reverb(const XmlElement& e)
    {
        ReverbSpec r{required(e, "name"), {}};
        for (const auto& [key, value] : e.attributes) {
            if (key == "name")
                continue;
            bool known = false;
            for (const char* field : kReverbFields)
                known = known || key == field;
            if (!known)
                fail(e, "<reverb> has no field '" + key + "'");
            // Called only for its range check. The project receives the attribute's original text,
            // not the parsed float.
            number(e, key.c_str(), 0, 0, 1e6f);
            r.fields.emplace_back(key, value);
        }
        if (!e.children.empty())
            fail(*e.children.front(), "<reverb> holds no elements");
        return r;
    }

    // A wave named below the list's folder that libsndfile decodes, mono or stereo.
    void checkWave(const XmlElement& e, const std::string& file)
    {
        // Refuses absolute paths, and any colon, which also rules out drive letters.
        if (file.empty() || file[0] == '/' || file[0] == '\\' || file.find(':') != std::string::npos)
            fail(e, "the wave \"" + file + "\" is not a name below the list's folder");
        size_t start = 0;
        // Looks at one path part at a time, taking both slashes as separators: "a/../b" fails at
        // its second part, while "a..b" is a single part and passes. The last part sets end to the
        // size, so start moves past it and the loop ends.
        while (start <= file.size()) {
            size_t end = file.find_first_of("/\\", start);
            if (end == std::string::npos)
                end = file.size();
            if (file.compare(start, end - start, "..") == 0)
                fail(e, "the wave \"" + file + "\" leaves the list's folder");
            start = end + 1;
        }
        // An empty folder leaves the name relative to the working directory.
        std::string path = waveFolder_.empty() ? file : waveFolder_ + "/" + file;
        for (char& c : path)
            c = c == '\\' ? '/' : c;
        // libsndfile wants the format field zero when opening for reading, hence the cleared
        // struct.
        SF_INFO info{};
        SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
        // No handle exists after a failed open, so the reason is asked for with a null one.
        if (!sound)
            fail(e, "the wave \"" + file + "\" cannot be read: " + sf_strerror(nullptr));
        // Closed before the checks below, because fail throws and would leave the file open. The
        // values in info remain usable.
        sf_close(sound);
        if (info.channels < 1 || info.channels > 2)
            fail(e, "the wave \"" + file + "\" has " + std::to_string(info.channels) + " channels, not 1 or 2");
        if (info.frames <= 0)
            fail(e, "the wave \"" + file + "\" holds no sound");
    }

    // Finds the group for a path and creates the missing levels. The path must not be empty, or
    // there would be no group to return. The reference may dangle once a later call adds a group
    // beside it, so it should be used at once.
    GroupSpec& groupAt(const XmlElement& e, const std::string& path)
    {
        std::vector<GroupSpec>* groups = &project_.groups;
        GroupSpec* group = nullptr;
        size_t start = 0;
        while (start < path.size()) {
            size_t end = path.find('/', start);
            if (end == std::string::npos)
                end = path.size();
            const std::string name = path.substr(start, end - start);
            if (name.empty())
                fail(e, "an empty group name in \"" + path + "\"");
            // Cleared per level; otherwise a name not found here would leave the parent selected.
            group = nullptr;
            for (GroupSpec& g : *groups) {
                if (g.name == name)
                    group = &g;
            }
            if (!group) {
                groups->push_back(GroupSpec{name});
                group = &groups->back();
            }
            // Goes one level down: for "ui/menu" the first round takes "ui" from 0 to 2, the
            // second "menu" from 3 to 7, and start = 8 ends the loop.
            groups = &group->groups;
            start = end + 1;
        }
        return *group;
    }

    void event(const XmlElement& e)
    {
        allowOnly(e, {"name", "category", "volume", "pitch", "loop", "mode", "mindistance", "maxdistance", "fadein",
                      "fadeout", "maxplaybacks", "steal"});
        const std::string& path = required(e, "name");
        const size_t slash = path.rfind('/');
        // Both sides of the last slash must hold something: "ui/menu/click" splits into group
        // "ui/menu" and event "click", while "click", "/click" and "ui/" fail.
        if (slash == std::string::npos || slash == 0 || slash + 1 == path.size())
            fail(e, "an event is named by its group path and name (\"group/event\"), not \"" + path + "\"");
        EventSpec ev;
        ev.name = path.substr(slash + 1);
        if (const std::string* c = e.attribute("category")) {
            bool known = false;
            for (const std::string& name : categoryNames_)
                known = known || equalNoCase(name, *c);
            if (!known)
                fail(e, "the category \"" + *c + "\" is not declared");
            // Keeps the spelling used by the event, which may differ in case from the declaration.
            ev.category = *c;
        }
        ev.volume = number(e, "volume", 1, 0, 1000);
        ev.pitch = number(e, "pitch", 1, 0, 8, false);
        ev.loop = flag(e, "loop");
        if (const std::string* mode = e.attribute("mode")) {
            if (*mode != "2d" && *mode != "3d")
                fail(e, "mode is \"2d\" or \"3d\", not \"" + *mode + "\"");
            ev.is3D = *mode == "3d";
        }
        ev.minDistance = number(e, "mindistance", 1, 0, 1e9f, false);
        ev.maxDistance = number(e, "maxdistance", 10000, 0, 1e9f, false);
        // Also compares defaults: mindistance 20000 alone fails against the default maximum of
        // 10000. Equal distances are allowed.
        if (ev.minDistance > ev.maxDistance)
            fail(e, "mindistance is above maxdistance");
        ev.fadeInMs = milliseconds(e, "fadein");
        ev.fadeOutMs = milliseconds(e, "fadeout");
        // Tested first because the fallback 0 lies outside the range 1 to 1024; without the
        // attribute the event keeps its initial maxPlaybacks.
        if (e.attribute("maxplaybacks")) {
            const float most = number(e, "maxplaybacks", 0, 1, 1024);
            if (most != std::floor(most))
                fail(e, "maxplaybacks is a whole number");
            ev.maxPlaybacks = static_cast<int>(most);
        }
        if (const std::string* steal = e.attribute("steal")) {
            if (*steal != "oldest" && *steal != "quietest" && *steal != "none")
                fail(e, "steal is \"oldest\", \"quietest\" or \"none\", not \"" + *steal + "\"");
            ev.steal = *steal;
        }
        for (const auto& child : e.children) {
            const XmlElement& c = *child;
            if (c.name == "wave") {
                allowOnly(c, {"file", "stream", "weight"});
                SoundSpec s{required(c, "file"), flag(c, "stream"), number(c, "weight", 1, 0, 1e6f, false)};
                // Opens the wave while compiling, so a missing or unreadable file is reported at
                // the line of its <wave>.
                checkWave(c, s.file);
                ev.sounds.push_back(s);
            } else if (c.name == "parameter") {
                allowOnly(c, {"name", "min", "max", "volume", "pitch"});
                // Tested before adding, so the eighth parameter is accepted and the ninth fails.
                if (ev.parameters.size() == 8)
                    fail(c, "an event has at most 8 parameters");
                ParameterSpec p;
                p.name = required(c, "name");
                p.minimum = number(c, "min", 0, -1e9f, 1e9f);
                p.maximum = number(c, "max", 1, -1e9f, 1e9f);
                // An empty range fails too. The defaults are 0 and 1, so a min of 2 without a max
                // is refused.
                if (!(p.minimum < p.maximum))
                    fail(c, "a parameter's min lies below its max");
                pair(c, "volume", p.volume);
                pair(c, "pitch", p.pitch);
                ev.parameters.push_back(p);
            } else if (c.name == "syncpoint") {
                allowOnly(c, {"name", "ms"});
                ev.syncPoints.emplace_back(required(c, "name"), milliseconds(c, "ms"));
            } else {
                fail(c, "an <event> holds <wave>, <parameter> and <syncpoint> elements, not <" + c.name + ">");
            }
        }
        if (ev.sounds.empty())
            fail(e, "the event \"" + path + "\" has no <wave>");
        // Reached only when the event itself is complete, so groupAt never runs for an event
        // without waves.
        GroupSpec& group = groupAt(e, path.substr(0, slash));
        for (const EventSpec& other : group.events) {
            // Compares exactly, case included, and only within this group; the same name may occur
            // in another group.
            if (other.name == ev.name)
                fail(e, "a second event \"" + path + "\"");
        }
        group.events.push_back(std::move(ev));
    }

    std::string waveFolder_;
    ProjectSpec project_;
    std::vector<std::string> categoryNames_;
};

} // namespace

bool compileSoundXml(const std::string& text, const std::string& name, const std::string& waveFolder,
                     std::string& project, SourceError& error)
{
    std::unique_ptr<XmlElement> root;
    if (!readXmlTree(text, name, root, error))
        return false;
    try {
        // The assignment comes last, so a failure leaves project as it was. Only Failure is
        // caught; other exceptions pass on to the caller.
        project = SoundCompiler(waveFolder).run(*root).xml();
    } catch (const Failure& failure) {
        error = failure.error;
        return false;
    }
    return true;
}

} // namespace tools
