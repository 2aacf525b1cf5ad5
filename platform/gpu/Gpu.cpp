// The parts of the stand-in that need no GL: reference counts, the call log,
// the adapter's mode list and the flexible-vertex-format rules.
#include "platform/gpu/GpuLocal.h"

#include <algorithm>

namespace platform::gpu {

// The count starts at 1 for the creator, so only further holders call this. The increment is not
// atomic.
uint32_t Unknown::addRef()
{
    return ++references_;
}

uint32_t Unknown::release()
{
    // The new count is kept in a local because references_ is gone once the object deletes itself.
    // The caller must own the reference it drops.
    const uint32_t left = --references_;
    if (left == 0)
        delete this;
    return left;
}

// Matches by prefix, so "setTexture" also counts "setTextureStageState" calls; include the opening
// parenthesis to count one call name. An empty prefix counts every entry.
size_t CallLog::count(std::string_view prefix) const
{
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(),
                                             [&](const std::string& c) { return c.starts_with(prefix); }));
}

// A start at or past the end gives npos. To walk through all matches, continue from the last index
// plus one.
size_t CallLog::find(std::string_view prefix, size_t from) const
{
    for (size_t i = from; i < calls_.size(); ++i)
        if (calls_[i].starts_with(prefix))
            return i;
    return npos;
}

// ---------------------------------------------------------------------------
// Adapter

AdapterInfo AdapterInfo::fromDisplay(DisplayMode desktop, const std::vector<DisplayMode>& reported)
{
    AdapterInfo info;
    // The parameter is a copy, so the defaults go in before it is stored and the caller's mode
    // stays untouched.
    if (desktop.refreshRate == 0)
        desktop.refreshRate = 60;
    if (desktop.format == Format::Unknown)
        desktop.format = Format::X8R8G8B8;
    info.desktop = desktop;

    for (DisplayMode mode : reported) {
        if (mode.width == 0 || mode.height == 0)
            continue;
        if (mode.refreshRate == 0)
            mode.refreshRate = 60;
        if (mode.format == Format::Unknown)
            mode.format = Format::X8R8G8B8;
        info.modes.push_back(mode);
    }
    // Without a desktop size there is nothing to fit the common sizes to, and the mode list stays
    // empty.
    if (info.modes.empty() && desktop.width && desktop.height) {
        // Sizes a player may expect to pick from; only those that fit the desktop.
        static constexpr uint32_t common[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864},
                                                 {1280, 720},  {1280, 800},  {1280, 960},  {1280, 1024},
                                                 {1366, 768},  {1440, 900},  {1600, 900},  {1600, 1200},
                                                 {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440}};
        for (const auto& size : common)
            if (size[0] <= desktop.width && size[1] <= desktop.height)
                info.modes.push_back({size[0], size[1], 60, Format::X8R8G8B8});
        // May repeat a common size. A 1366 x 768 desktop gets five common sizes, its own among
        // them, and then itself again; the duplicate is removed below.
        info.modes.push_back({desktop.width, desktop.height, 60, Format::X8R8G8B8});
    }
    // Compares all four fields that DisplayMode's equality compares, so equal modes end up side by
    // side. Format comes first, which keeps the modes of one format together, ordered by size and
    // then rate.
    std::sort(info.modes.begin(), info.modes.end(), [](const DisplayMode& a, const DisplayMode& b) {
        if (a.format != b.format)
            return a.format < b.format;
        if (a.width != b.width)
            return a.width < b.width;
        if (a.height != b.height)
            return a.height < b.height;
        return a.refreshRate < b.refreshRate;
    });
    // std::unique drops only neighbouring duplicates and therefore depends on the sort above.
    info.modes.erase(std::unique(info.modes.begin(), info.modes.end()), info.modes.end());

    Caps& caps = info.caps;
    caps.textureFilterCaps = filterCaps::MinPoint | filterCaps::MinLinear | filterCaps::MinAnisotropic |
                             filterCaps::MipPoint | filterCaps::MipLinear | filterCaps::MagPoint |
                             filterCaps::MagLinear | filterCaps::MagAnisotropic;
    caps.cubeTextureFilterCaps = caps.textureFilterCaps;
    caps.maxTextureWidth = caps.maxTextureHeight = 8192;
    caps.maxAnisotropy = 16;
    // Taken from the shared constants so that the reported limits follow them when they change.
    caps.maxSimultaneousTextures = MaxTextureStages;
    caps.numSimultaneousRTs = MaxRenderTargets;
    caps.vertexShaderVersion = vertexShaderVersion(3, 0);
    caps.pixelShaderVersion = pixelShaderVersion(3, 0);
    return info;
}

// ---------------------------------------------------------------------------
// Flexible vertex formats

uint32_t declTypeSize(DeclType type)
{
    switch (type) {
    case DeclType::Float1:
    case DeclType::D3DColor:
    case DeclType::UByte4:
    case DeclType::UByte4N:
        return 4;
    case DeclType::Float2:
        return 8;
    case DeclType::Float3:
        return 12;
    case DeclType::Float4:
        return 16;
    default:
        return 0;
    }
}

namespace {

// Relies on Float1 to Float4 having consecutive values. The count must be 1 to 4; 5 would yield
// D3DColor.
DeclType floats(uint32_t count)
{
    return static_cast<DeclType>(static_cast<uint32_t>(DeclType::Float1) + count - 1);
}

} // namespace

// Translates the code's bit fields into elements of stream 0, appended in memory order. A failure
// can leave elements partly written and without an end marker, so read them only after Ok. The
// longest result is 15 elements plus the marker, well within the array.
Result declaratorFromFVF(uint32_t code, VertexElement (&elements)[MaxDeclLength + 1])
{
    uint32_t count = 0;
    uint16_t offset = 0;
    // Places each element directly after the previous one, so the order of the calls below decides
    // every offset.
    auto add = [&](DeclType type, DeclUsage use, uint8_t index) {
        elements[count++] = {0, offset, type, DeclMethod::Default, use, index};
        offset = static_cast<uint16_t>(offset + declTypeSize(type));
    };

    // Reserved bits, or both last-beta kinds at once.
    if ((code & 0x2001) || ((code & fvf::LastBetaUByte4) && (code & fvf::LastBetaD3DColor)))
        return Result::InvalidCall;
    const uint32_t position = code & fvf::PositionMask;
    const uint32_t lastBeta = code & (fvf::LastBetaUByte4 | fvf::LastBetaD3DColor);
    // Must precede the range test: XyzRhw (4) lies between Xyz (2) and XyzB5 (14) and would
    // otherwise become a three-float position.
    if (position == fvf::XyzRhw) {
        add(DeclType::Float4, DeclUsage::PositionT, 0);
    } else if (position == fvf::XyzW) {
        add(DeclType::Float4, DeclUsage::Position, 0);
    } else if (position >= fvf::Xyz && position <= fvf::XyzB5) {
        add(DeclType::Float3, DeclUsage::Position, 0);
        // The blend codes rise in steps of 2 after XyzRhw: XyzB1 gives (6 - 4) / 2 = 1 and XyzB5
        // gives 5.
        const uint32_t betas = position == fvf::Xyz ? 0 : (position - fvf::XyzRhw) / 2;
        if (betas == 0 && lastBeta)
            return Result::InvalidCall;
        // A last-beta flag turns the final beta into four packed indices. XyzB4 with
        // LastBetaUByte4 gives three weights and one UByte4, 28 bytes with the position. XyzB5
        // without a flag would need five weights, more than one element can hold, and is refused.
        const uint32_t weights = lastBeta ? betas - 1 : betas;
        if (weights > 4)
            return Result::InvalidCall;
        if (weights)
            add(floats(weights), DeclUsage::BlendWeight, 0);
        if (lastBeta)
            add(lastBeta == fvf::LastBetaUByte4 ? DeclType::UByte4 : DeclType::D3DColor, DeclUsage::BlendIndices, 0);
    } else {
        return Result::InvalidCall;
    }
    if (code & fvf::Normal)
        add(DeclType::Float3, DeclUsage::Normal, 0);
    if (code & fvf::PSize)
        add(DeclType::Float1, DeclUsage::PSize, 0);
    if (code & fvf::Diffuse)
        add(DeclType::D3DColor, DeclUsage::Color, 0);
    // Both colours use the Color usage; index 1 tells specular from diffuse.
    if (code & fvf::Specular)
        add(DeclType::D3DColor, DeclUsage::Color, 1);
    const uint32_t sets = (code & fvf::TexCountMask) >> fvf::TexCountShift;
    // The field can hold up to 15, but the size codes, two bits each from bit 16, have room for
    // just 8 sets.
    if (sets > 8)
        return Result::InvalidCall;
    for (uint32_t set = 0; set < sets; ++set) {
        // Indexed by the two-bit size code. Code 0 means two floats, so a format that sets no size
        // bits gets ordinary 2D coordinates.
        static constexpr uint32_t sizeOfCode[4] = {2, 3, 4, 1};
        add(floats(sizeOfCode[(code >> (16 + 2 * set)) & 3]), DeclUsage::TexCoord, static_cast<uint8_t>(set));
    }
    elements[count] = declEnd();
    return Result::Ok;
}

uint32_t fvfVertexSize(uint32_t code)
{
    VertexElement elements[MaxDeclLength + 1];
    // Leaves before the loop, which would have no end marker to stop at after a failure.
    if (failed(declaratorFromFVF(code, elements)))
        return 0;
    uint32_t size = 0;
    // The size is the furthest end of any element. Xyz, Diffuse and one two-float set end at 12,
    // 16 and 24, so the vertex takes 24 bytes.
    for (const VertexElement* e = elements; !isDeclEnd(*e); ++e)
        size = std::max<uint32_t>(size, e->offset + declTypeSize(e->type));
    return size;
}

const char* pixelShaderProfile(const Device* device)
{
    // A dynamic_cast of a null pointer gives null, so a missing device and one of another class
    // share the null answer.
    const auto* gl = dynamic_cast<const GlDevice*>(device);
    if (!gl || gl->adapter().pixelShaderProfile.empty())
        return nullptr;
    // Points into a string's own buffer; copy the text if it has to outlive that string.
    return gl->adapter().pixelShaderProfile.c_str();
}

} // namespace platform::gpu
