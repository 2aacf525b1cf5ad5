/*
 * Turns nested project specs into XML text and synthesises sine waves into sound files.
 * ProjectSpec::xml walks categories, then reverbs, then groups, handing one string stream down
 * through recursive helpers that indent by depth. Nothing is validated on the way, so a spec with
 * odd values yields a document with the same odd values. Waves take a separate path through
 * libsndfile and share no state with the XML side.
 */
#include "tests/support/SoundProjectWriter.h"

#include <sndfile.h>

#include <cmath>
#include <sstream>

namespace testsupport {

namespace {

// Works one character at a time, so the "&" of an inserted entity is not escaped again: a<b&c
// becomes a&lt;b&amp;c. Apostrophes can stay because the attributes are delimited by double
// quotes.
std::string escape(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Recurses with depth + 1, each level adding two spaces. A category without children closes itself
// and returns early; otherwise the closing tag has to wait until the children are out.
void writeCategory(std::ostringstream& out, const CategorySpec& category, int depth)
{
    out << std::string(size_t(depth) * 2, ' ') << "<category name=\"" << escape(category.name) << "\" volume=\""
        << category.volume << "\"";
    if (category.children.empty()) {
        out << "/>\n";
        return;
    }
    out << ">\n";
    for (const CategorySpec& child : category.children)
        writeCategory(out, child, depth + 1);
    out << std::string(size_t(depth) * 2, ' ') << "</category>\n";
}

// Numeric and flag attributes are written even at their defaults. Only an empty category, a
// maxPlaybacks of 0 or less and an empty steal are left out, which lets a test exercise the
// reader's own defaults.
void writeEvent(std::ostringstream& out, const EventSpec& e, const std::string& indent)
{
    out << indent << "<event name=\"" << escape(e.name) << "\"";
    if (!e.category.empty())
        out << " category=\"" << escape(e.category) << "\"";
    out << " volume=\"" << e.volume << "\" pitch=\"" << e.pitch << "\" loop=\"" << (e.loop ? 1 : 0) << "\" mode=\""
        << (e.is3D ? "3d" : "2d") << "\" mindistance=\"" << e.minDistance << "\" maxdistance=\"" << e.maxDistance
        << "\" fadein=\"" << e.fadeInMs << "\" fadeout=\"" << e.fadeOutMs << "\"";
    if (e.maxPlaybacks > 0)
        out << " maxplaybacks=\"" << e.maxPlaybacks << "\"";
    if (!e.steal.empty())
        out << " steal=\"" << escape(e.steal) << "\"";
    out << ">\n";
    for (const SoundSpec& s : e.sounds) {
        out << indent << "  <sound file=\"" << escape(s.file) << "\" stream=\"" << (s.stream ? 1 : 0)
            << "\" weight=\"" << s.weight << "\"/>\n";
    }
    // Each two-element array becomes one attribute with a space between the values: volume {1,
    // 0.2} is written as "1 0.2".
    for (const ParameterSpec& p : e.parameters) {
        out << indent << "  <parameter name=\"" << escape(p.name) << "\" min=\"" << p.minimum << "\" max=\""
            << p.maximum << "\" volume=\"" << p.volume[0] << " " << p.volume[1] << "\" pitch=\"" << p.pitch[0] << " "
            << p.pitch[1] << "\"/>\n";
    }
    for (const auto& [name, ms] : e.syncPoints)
        out << indent << "  <syncpoint name=\"" << escape(name) << "\" ms=\"" << ms << "\"/>\n";
    out << indent << "</event>\n";
}

// Events come before nested groups, whatever order the caller built them in. An empty group still
// gets an opening and a closing tag.
void writeGroup(std::ostringstream& out, const GroupSpec& group, int depth)
{
    const std::string indent(size_t(depth) * 2, ' ');
    out << indent << "<group name=\"" << escape(group.name) << "\">\n";
    for (const EventSpec& event : group.events)
        writeEvent(out, event, indent + "  ");
    for (const GroupSpec& child : group.groups)
        writeGroup(out, child, depth + 1);
    out << indent << "</group>\n";
}

} // namespace

bool writeWave(const std::string& hostPath, const WaveSpec& spec)
{
    // Zeroed first, since only three of the fields are set before sf_open reads the structure.
    SF_INFO info{};
    info.samplerate = spec.rate;
    info.channels = spec.channels;
    info.format = spec.ogg ? (SF_FORMAT_OGG | SF_FORMAT_VORBIS) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(hostPath.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const sf_count_t frames = sf_count_t(std::llround(spec.seconds * spec.rate));
    // Holds 4096 frames with the channels interleaved, so its size grows with the channel count
    // but not with the wave's length.
    std::vector<float> block(size_t(4096) * size_t(spec.channels));
    constexpr double kTwoPi = 6.283185307179586;
    // The last block may be shorter: 14400 frames go out as 4096, 4096, 4096 and 2112. A length
    // that rounds to 0 frames skips the loop and leaves a file without samples.
    for (sf_count_t start = 0; start < frames; start += 4096) {
        const sf_count_t count = std::min<sf_count_t>(4096, frames - start);
        for (sf_count_t i = 0; i < count; ++i) {
            // Time comes from the frame's position in the whole wave, not in the block, so the
            // sine has no phase jump where blocks meet.
            const double t = double(start + i) / spec.rate;
            const float value = float(spec.amplitude * std::sin(kTwoPi * spec.frequency * t));
            for (int c = 0; c < spec.channels; ++c)
                block[size_t(i) * size_t(spec.channels) + size_t(c)] = value;
        }
        sf_writef_float(file, block.data(), count);
    }
    // Closing completes the file, so its result decides what the caller is told.
    return sf_close(file) == 0;
}

std::string ProjectSpec::xml() const
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\"?>\n<project name=\"" << escape(name) << "\">\n";
    for (const CategorySpec& category : categories)
        writeCategory(out, category, 1);
    for (const ReverbSpec& reverb : reverbs) {
        out << "  <reverb name=\"" << escape(reverb.name) << "\"";
        // Field names go out as given and must already be valid attribute names; only the values
        // are escaped.
        for (const auto& [field, value] : reverb.fields)
            out << " " << field << "=\"" << escape(value) << "\"";
        out << "/>\n";
    }
    for (const GroupSpec& group : groups)
        writeGroup(out, group, 1);
    out << "</project>\n";
    return out.str();
}

} // namespace testsupport
