// Reads event projects (ProjectFormat.md) with Expat into project records. Every
// number is checked before use, every wave name must stay below the project's folder,
// and every wave must open and decode; any fault fails the whole document.
#include "platform/sound/SoundLocal.h"

#include "platform/files/Files.h"

#include <expat.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace sound {

namespace {

// None has two uses: as a parent it means the top of the document, and as the result of classify
// it means the element is refused.
enum class Element { None, Project, Category, Reverb, Group, Event, Sound, Parameter, SyncPoint };

// The state shared by the Expat handlers during one readProject call. The handlers add to project
// and created as they go, and readProject alone decides at the end whether these are kept or
// thrown away.
struct Reader {
    XML_Parser parser = nullptr;
    const char* folder = nullptr;
    const Vec<CategoryImpl*>* known = nullptr;
    ProjectImpl* project = nullptr;
    Vec<CategoryImpl*>* created = nullptr;
    // Also the failure flag: while it is empty the document is still good.
    std::string error;
    // The open elements and, for categories and groups, the record each opened.
    std::vector<Element> stack;
    // An opened category or group pushes exactly one entry here and onEnd pops it, so back() is
    // the innermost one still open.
    std::vector<CategoryImpl*> categories;
    std::vector<GroupImpl*> groups;
    // Set from the start tag of an event to its end tag. classify admits sounds, parameters and
    // sync points only inside an event, so their handlers use it without a test.
    EventDefImpl* event = nullptr;
    bool sawProject = false;

    // Keeps the first message and stops the parser for good. The calling handler must still return
    // by itself, since stopping takes effect only when control is back in Expat.
    void fail(const std::string& message)
    {
        if (error.empty()) {
            error = message;
            XML_StopParser(parser, XML_FALSE);
        }
    }
};

const char* attribute(const char** attributes, const char* name)
{
    // Expat passes names and values in turn, ended by a null pointer, hence the steps of two.
    for (int i = 0; attributes[i]; i += 2) {
        if (std::strcmp(attributes[i], name) == 0)
            return attributes[i + 1];
    }
    return nullptr;
}

// Leaves value alone on failure. Callers rely on that to keep a default when the attribute is
// absent, and they fail the document when it is bad.
bool parseFloat(const char* text, float& value)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    while (*end == ' ')
        ++end;
    // strtod accepts "inf" and "nan", which would slip through later range checks or upset them.
    // The limit of 1e30 is well inside what a float holds, so the conversion below stays finite.
    if (*end != '\0' || !std::isfinite(parsed) || std::fabs(parsed) > 1e30)
        return false;
    value = float(parsed);
    return true;
}

// Stricter than parseFloat about the end of the text: "12 " with a trailing space is refused.
bool parseInt(const char* text, int& value)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    // Where long has 64 bits, a number too big for int shows up here, and one too big for long is
    // clamped by strtol to a value that also fails this test.
    if (*end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = int(parsed);
    return true;
}

bool parseBool(const char* text, bool& value)
{
    if (!text)
        return false;
    if (std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0) {
        value = true;
        return true;
    }
    if (std::strcmp(text, "0") == 0 || std::strcmp(text, "false") == 0) {
        value = false;
        return true;
    }
    return false;
}

// "a b": two numbers.
bool parsePair(const char* text, float pair[2])
{
    if (!text)
        return false;
    char* end = nullptr;
    const double a = std::strtod(text, &end);
    // An unmoved end means that strtod found no number.
    if (end == text)
        return false;
    // The second number starts where the first stopped, and strtod skips the space between them.
    // "0.5 2" gives 0.5 and 2, while "0.5" alone fails because nothing is left to read.
    const char* second = end;
    const double b = std::strtod(second, &end);
    if (end == second)
        return false;
    while (*end == ' ')
        ++end;
    if (*end != '\0' || !std::isfinite(a) || !std::isfinite(b) || std::fabs(a) > 1e30 || std::fabs(b) > 1e30)
        return false;
    pair[0] = float(a);
    pair[1] = float(b);
    return true;
}

// Names of waves come from data: relative, no drive, no "..", nothing empty.
bool isSafeWaveName(const char* name)
{
    if (!name || !*name || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':'))
        return false;
    const char* component = name;
    // The loop runs on to the terminator so that the last component is checked like the others.
    // "a/../b.wav", "a//b.wav" and "a/" are refused, but "a/..b.wav" passes because its second
    // component is longer than two characters.
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            const size_t length = size_t(p - component);
            if (length == 0 || (length == 2 && component[0] == '.' && component[1] == '.'))
                return false;
            if (*p == '\0')
                break;
            component = p + 1;
        }
    }
    return true;
}

// Drops the folders and the last extension: "doors/open.slow.wav" becomes "open.slow". The dot is
// looked for after the last separator, so a dot in a folder name doesn't count.
Text shortNameOf(const char* file)
{
    const char* start = file;
    for (const char* p = file; *p; ++p) {
        if (*p == '/' || *p == '\\')
            start = p + 1;
    }
    const char* dot = std::strrchr(start, '.');
    return dot ? Text(start, size_t(dot - start)) : Text(start);
}

// Ignores case and looks at the known categories before those this document made, so a document
// can't shadow a known category with one of its own.
CategoryImpl* findCategory(Reader& r, const char* name)
{
    for (CategoryImpl* category : *r.known) {
        if (equalNoCase(category->name.c_str(), name))
            return category;
    }
    for (CategoryImpl* category : *r.created) {
        if (equalNoCase(category->name.c_str(), name))
            return category;
    }
    return nullptr;
}

// On failure it has already recorded the error, so callers just return.
bool requireName(Reader& r, const char** attributes, const char* element, const char*& name)
{
    name = attribute(attributes, "name");
    if (!name || !*name) {
        r.fail(std::string("<") + element + "> without a name");
        return false;
    }
    return true;
}

void openProject(Reader& r, const char** attributes)
{
    const char* name = nullptr;
    if (r.sawProject) {
        r.fail("more than one <project>");
        return;
    }
    if (!requireName(r, attributes, "project", name))
        return;
    r.sawProject = true;
    r.project->name = name;
    r.project->folder = r.folder;
}

void openCategory(Reader& r, const char** attributes)
{
    const char* name = nullptr;
    if (!requireName(r, attributes, "category", name))
        return;
    float volume = 1.0f;
    const char* volumeText = attribute(attributes, "volume");
    // Checked even if the category turns out to exist already, in which case the number is not
    // applied.
    if (volumeText && (!parseFloat(volumeText, volume) || volume < 0.0f)) {
        r.fail("bad category volume");
        return;
    }
    // An outermost category hangs below the first known one, so the caller must pass a list with
    // at least one entry.
    CategoryImpl* parent = r.categories.empty() ? (*r.known)[0] : r.categories.back();
    CategoryImpl* category = findCategory(r, name);
    // A name that exists already opens the existing record and leaves its parent and volume as
    // they were. Only new records go into created, which is why undoing a failed read never
    // touches a known category.
    if (!category) {
        category = make<CategoryImpl>();
        category->name = name;
        category->parent = parent;
        category->volume = volume;
        r.created->push_back(category);
    }
    // Pushed for a reused category too, because onEnd pops one entry for each category that
    // closes.
    r.categories.push_back(category);
}

void openReverb(Reader& r, const char** attributes)
{
    const char* name = nullptr;
    if (!requireName(r, attributes, "reverb", name))
        return;
    ReverbPreset preset;
    preset.name = name;
    // Starts from the generic reverb, so an attribute that is left out keeps the generic value.
    preset.properties = reverbGeneric();
    ReverbProperties& p = preset.properties;
    struct Field {
        const char* name;
        float* value;
        float low, high;
    };
    // Each row ties an attribute to its field and its lowest and highest allowed value, both
    // included. The pointers lead into the local preset, so the table must be worked through
    // before the preset is added to the project.
    const Field fields[] = {
        {"density", &p.density, 0, 1},
        {"diffusion", &p.diffusion, 0, 1},
        {"gain", &p.gain, 0, 1},
        {"gainHF", &p.gainHF, 0, 1},
        {"gainLF", &p.gainLF, 0, 1},
        {"decayTime", &p.decayTime, 0.1f, 20},
        {"decayHFRatio", &p.decayHFRatio, 0.1f, 2},
        {"decayLFRatio", &p.decayLFRatio, 0.1f, 2},
        {"reflectionsGain", &p.reflectionsGain, 0, 3.16f},
        {"reflectionsDelay", &p.reflectionsDelay, 0, 0.3f},
        {"lateReverbGain", &p.lateReverbGain, 0, 10},
        {"lateReverbDelay", &p.lateReverbDelay, 0, 0.1f},
        {"echoTime", &p.echoTime, 0.075f, 0.25f},
        {"echoDepth", &p.echoDepth, 0, 1},
        {"modulationTime", &p.modulationTime, 0.04f, 4},
        {"modulationDepth", &p.modulationDepth, 0, 1},
        {"airAbsorptionGainHF", &p.airAbsorptionGainHF, 0.892f, 1},
        {"hfReference", &p.hfReference, 1000, 20000},
        {"lfReference", &p.lfReference, 20, 1000},
        {"roomRolloffFactor", &p.roomRolloffFactor, 0, 10},
    };
    for (const Field& field : fields) {
        const char* text = attribute(attributes, field.name);
        if (!text)
            continue;
        float value = 0;
        if (!parseFloat(text, value) || value < field.low || value > field.high) {
            r.fail(std::string("bad reverb ") + field.name);
            return;
        }
        *field.value = value;
    }
    // A flag and not a number in a range, so it is read apart from the table.
    if (const char* text = attribute(attributes, "decayHFLimit")) {
        bool limit = false;
        if (!parseBool(text, limit)) {
            r.fail("bad reverb decayHFLimit");
            return;
        }
        p.decayHFLimit = limit ? 1 : 0;
    }
    r.project->reverbs.push_back(preset);
}

void openGroup(Reader& r, const char** attributes)
{
    const char* name = nullptr;
    if (!requireName(r, attributes, "group", name))
        return;
    GroupImpl* group = make<GroupImpl>();
    group->name = name;
    group->project = r.project;
    group->parent = r.groups.empty() ? nullptr : r.groups.back();
    // Linked in at once, so the group can be reached from the project that readProject destroys on
    // failure.
    if (group->parent)
        group->parent->groups.push_back(group);
    else
        r.project->groups.push_back(group);
    r.groups.push_back(group);
}

void openEvent(Reader& r, const char** attributes)
{
    const char* name = nullptr;
    if (!requireName(r, attributes, "event", name))
        return;
    EventDefImpl* event = make<EventDefImpl>();
    event->name = name;
    // There is an open group here, since classify lets an event open only inside one.
    event->group = r.groups.back();
    // Joins the group before its attributes are checked. A fault below therefore leaves a
    // half-filled event in the project, which does no harm as the whole project is then discarded.
    event->group->events.push_back(event);
    r.event = event;

    const char* categoryName = attribute(attributes, "category");
    // An event without a category goes to "master", which must exist like any other name.
    event->category = findCategory(r, categoryName ? categoryName : "master");
    if (!event->category) {
        r.fail(std::string("event ") + name + ": unknown category");
        return;
    }
    // The same pattern serves the optional attributes below: when one is absent the field keeps
    // its default, and when it is present it must parse and lie in range.
    const char* text = nullptr;
    if ((text = attribute(attributes, "volume")) && (!parseFloat(text, event->volume) || event->volume < 0)) {
        r.fail("bad event volume");
        return;
    }
    // Zero must be refused because finishEvent divides the length by the pitch.
    if ((text = attribute(attributes, "pitch")) &&
        (!parseFloat(text, event->pitch) || event->pitch <= 0 || event->pitch > 8)) {
        r.fail("bad event pitch");
        return;
    }
    if ((text = attribute(attributes, "loop")) && !parseBool(text, event->loop)) {
        r.fail("bad event loop");
        return;
    }
    if ((text = attribute(attributes, "mode"))) {
        if (std::strcmp(text, "3d") == 0)
            event->is3D = true;
        else if (std::strcmp(text, "2d") != 0) {
            r.fail("bad event mode");
            return;
        }
    }
    if ((text = attribute(attributes, "mindistance")) && !parseFloat(text, event->minDistance)) {
        r.fail("bad event mindistance");
        return;
    }
    if ((text = attribute(attributes, "maxdistance")) && !parseFloat(text, event->maxDistance)) {
        r.fail("bad event maxdistance");
        return;
    }
    // Tested after both distances are read, so a single given distance is checked against the
    // default of the other.
    if (event->minDistance <= 0 || event->maxDistance < event->minDistance) {
        r.fail("event distances must satisfy 0 < min <= max");
        return;
    }
    if ((text = attribute(attributes, "fadein")) && (!parseInt(text, event->fadeInMs) || event->fadeInMs < 0)) {
        r.fail("bad event fadein");
        return;
    }
    if ((text = attribute(attributes, "fadeout")) && (!parseInt(text, event->fadeOutMs) || event->fadeOutMs < 0)) {
        r.fail("bad event fadeout");
        return;
    }
    if ((text = attribute(attributes, "maxplaybacks")) &&
        (!parseInt(text, event->maxPlaybacks) || event->maxPlaybacks < 1)) {
        r.fail("bad event maxplaybacks");
        return;
    }
    if ((text = attribute(attributes, "steal"))) {
        if (std::strcmp(text, "oldest") == 0)
            event->steal = kStealOldest;
        else if (std::strcmp(text, "quietest") == 0)
            event->steal = kStealQuietest;
        else if (std::strcmp(text, "none") == 0)
            event->steal = kStealNone;
        else {
            r.fail("bad event steal");
            return;
        }
    }
}

void openSound(Reader& r, const char** attributes)
{
    const char* file = attribute(attributes, "file");
    // Also catches a missing attribute, since isSafeWaveName refuses null. This looks at the
    // spelling alone; toHostPathBelow then resolves the name under the project's folder.
    if (!isSafeWaveName(file)) {
        r.fail("sound file missing or outside the project's folder");
        return;
    }
    SoundEntry entry;
    entry.file = file;
    entry.shortName = shortNameOf(file);
    const char* text = nullptr;
    if ((text = attribute(attributes, "stream")) && !parseBool(text, entry.stream)) {
        r.fail("bad sound stream");
        return;
    }
    if ((text = attribute(attributes, "weight")) && (!parseFloat(text, entry.weight) || entry.weight <= 0)) {
        r.fail("bad sound weight");
        return;
    }
    std::string hostPath;
    if (!platform::toHostPathBelow(r.folder, file, hostPath)) {
        r.fail(std::string("sound file not found: ") + file);
        return;
    }
    SF_INFO info{};
    // Opened just to prove that it decodes and to learn its shape. No samples are read here.
    SNDFILE* sound = sf_open(hostPath.c_str(), SFM_READ, &info);
    if (!sound) {
        r.fail(std::string("sound file does not decode: ") + file);
        return;
    }
    sf_close(sound);
    // Accepts mono or stereo, 1000 to 192000 Hz, and from one frame up to an hour, which at 48000
    // Hz is 172800000 frames. finishEvent needs the rate to be above zero for its division.
    if (info.channels < 1 || info.channels > 2 || info.samplerate < 1000 || info.samplerate > 192000 ||
        info.frames <= 0 || info.frames > int64_t(info.samplerate) * 3600) {
        r.fail(std::string("sound file of an unsupported shape: ") + file);
        return;
    }
    entry.hostPath = hostPath.c_str();
    entry.channels = info.channels;
    entry.rate = info.samplerate;
    entry.frames = info.frames;
    r.event->sounds.push_back(entry);
}

void openParameter(Reader& r, const char** attributes)
{
    const char* name = nullptr;
    if (!requireName(r, attributes, "parameter", name))
        return;
    // The limit is per event and is tested before adding, so the list never grows past
    // kMaxParameters.
    if (r.event->parameters.size() >= size_t(kMaxParameters)) {
        r.fail("too many parameters");
        return;
    }
    ParameterDef parameter;
    parameter.name = name;
    const char* text = nullptr;
    if ((text = attribute(attributes, "min")) && !parseFloat(text, parameter.minimum)) {
        r.fail("bad parameter min");
        return;
    }
    if ((text = attribute(attributes, "max")) && !parseFloat(text, parameter.maximum)) {
        r.fail("bad parameter max");
        return;
    }
    // Equal bounds are refused too, so an accepted parameter has a range wider than zero.
    if (!(parameter.minimum < parameter.maximum)) {
        r.fail("parameter min must be below max");
        return;
    }
    // Both numbers of the pair are checked. A volume may be 0, whereas a pitch must be above it.
    if ((text = attribute(attributes, "volume")) &&
        (!parsePair(text, parameter.volume) || parameter.volume[0] < 0 || parameter.volume[1] < 0)) {
        r.fail("bad parameter volume");
        return;
    }
    if ((text = attribute(attributes, "pitch")) &&
        (!parsePair(text, parameter.pitch) || parameter.pitch[0] <= 0 || parameter.pitch[1] <= 0)) {
        r.fail("bad parameter pitch");
        return;
    }
    r.event->parameters.push_back(parameter);
}

void openSyncPoint(Reader& r, const char** attributes)
{
    const char* name = nullptr;
    if (!requireName(r, attributes, "syncpoint", name))
        return;
    SyncPointDef point;
    point.name = name;
    // Unlike the optional numbers elsewhere, ms must be given: a missing attribute reaches
    // parseInt as null and fails.
    if (!parseInt(attribute(attributes, "ms"), point.ms) || point.ms < 0) {
        r.fail("bad syncpoint ms");
        return;
    }
    r.event->syncPoints.push_back(point);
}

// Which element may open inside which.
Element classify(const char* name, Element parent)
{
    struct Rule {
        const char* name;
        Element element;
        Element parents[2];
    };
    // There are two slots for parents, so an element with a single allowed parent names it twice.
    // The project's parent is None, which makes it valid only as the root.
    static const Rule rules[] = {
        {"project", Element::Project, {Element::None, Element::None}},
        {"category", Element::Category, {Element::Project, Element::Category}},
        {"reverb", Element::Reverb, {Element::Project, Element::Project}},
        {"group", Element::Group, {Element::Project, Element::Group}},
        {"event", Element::Event, {Element::Group, Element::Group}},
        {"sound", Element::Sound, {Element::Event, Element::Event}},
        {"parameter", Element::Parameter, {Element::Event, Element::Event}},
        {"syncpoint", Element::SyncPoint, {Element::Event, Element::Event}},
    };
    for (const Rule& rule : rules) {
        // A known name in the wrong place gives None just like an unknown name. An event directly
        // under the project, for example, is refused.
        if (std::strcmp(name, rule.name) == 0)
            return parent == rule.parents[0] || parent == rule.parents[1] ? rule.element : Element::None;
    }
    return Element::None;
}

void XMLCALL onStart(void* data, const char* name, const char** attributes)
{
    Reader& r = *static_cast<Reader*>(data);
    // Expat may still deliver a call after it has been stopped, so a failed document is ignored
    // here and in onEnd.
    if (!r.error.empty())
        return;
    const Element parent = r.stack.empty() ? Element::None : r.stack.back();
    const Element element = classify(name, parent);
    // Groups and categories may nest in themselves, so the depth is capped: the 65th open element
    // fails the document.
    if (element == Element::None || r.stack.size() >= 64) {
        r.fail(std::string("unexpected <") + name + ">");
        return;
    }
    r.stack.push_back(element);
    // The handler is called from Expat's C code, which an exception must not unwind through.
    // Running out of memory becomes an ordinary failure instead.
    try {
        switch (element) {
        case Element::Project: openProject(r, attributes); break;
        case Element::Category: openCategory(r, attributes); break;
        case Element::Reverb: openReverb(r, attributes); break;
        case Element::Group: openGroup(r, attributes); break;
        case Element::Event: openEvent(r, attributes); break;
        case Element::Sound: openSound(r, attributes); break;
        case Element::Parameter: openParameter(r, attributes); break;
        case Element::SyncPoint: openSyncPoint(r, attributes); break;
        case Element::None: break;
        }
    } catch (const std::bad_alloc&) {
        r.fail("out of memory");
    }
}

// Runs at the event's end tag, as the length and the stream flag depend on all its sounds.
void finishEvent(Reader& r)
{
    EventDefImpl* event = r.event;
    r.event = nullptr;
    if (event->sounds.empty()) {
        r.fail(std::string("event ") + event->name.c_str() + " has no sound");
        return;
    }
    double longest = 0;
    for (const SoundEntry& sound : event->sounds) {
        longest = std::max(longest, double(sound.frames) * 1000.0 / double(sound.rate));
        // One streamed sound is enough to mark the whole event as a stream.
        event->isStream = event->isStream || sound.stream;
    }
    // A looping event has no end and gets -1. Otherwise the longest sound counts, shortened by the
    // pitch: 44100 frames at 22050 Hz last 2000 ms, and at pitch 2 the event lasts 1000 ms.
    event->lengthMs = event->loop ? -1 : int(std::lround(longest / event->pitch));
}

void XMLCALL onEnd(void* data, const char* name)
{
    Reader& r = *static_cast<Reader*>(data);
    // After a failure the stacks may not match, since an element is pushed on stack before its own
    // handler runs and may fail. Popping then could hit an empty list.
    if (!r.error.empty() || r.stack.empty())
        return;
    // The name needs no comparing, because Expat has already matched the end tag to its start tag.
    const Element element = r.stack.back();
    r.stack.pop_back();
    if (element == Element::Category)
        r.categories.pop_back();
    else if (element == Element::Group)
        r.groups.pop_back();
    else if (element == Element::Event)
        finishEvent(r);
}

} // namespace

// On success the caller receives the project and the new categories; on failure project is null,
// created is empty and error says why. created should come in empty, since a failure destroys
// everything in it.
bool readProject(const char* bytes, size_t size, const char* folder, const Vec<CategoryImpl*>& known,
                 ProjectImpl*& project, Vec<CategoryImpl*>& created, std::string& error)
{
    project = nullptr;
    // XML_Parse takes the length as an int, so this must come before the cast below.
    if (size > size_t(INT32_MAX)) {
        error = "project too large";
        return false;
    }
    Reader r;
    r.folder = folder;
    r.known = &known;
    r.created = &created;
    try {
        r.project = make<ProjectImpl>();
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    r.parser = XML_ParserCreate(nullptr);
    if (!r.parser) {
        destroy(r.project);
        error = "out of memory";
        return false;
    }
    XML_SetUserData(r.parser, &r);
    XML_SetElementHandler(r.parser, onStart, onEnd);
    // The whole document goes in as one final piece, so an unclosed element is reported here as an
    // error.
    const XML_Status status = XML_Parse(r.parser, bytes, int(size), XML_TRUE);
    // Stopping the parser also gives a bad status, so a message already set by fail is kept in
    // place of Expat's general one.
    if (status != XML_STATUS_OK && r.error.empty())
        r.error = std::string("bad XML: ") + XML_ErrorString(XML_GetErrorCode(r.parser));
    XML_ParserFree(r.parser);
    if (r.error.empty() && !r.sawProject)
        r.error = "no <project>";
    if (!r.error.empty()) {
        error = r.error;
        destroy(r.project);
        // Nothing of a failed document may remain, so categories made before the fault go as well.
        for (CategoryImpl* category : created)
            destroy(category);
        created.clear();
        return false;
    }
    project = r.project;
    return true;
}

} // namespace sound
