/*
 * Serialises a list of values into one settings image, taking the count and lengths from the data
 * itself unless an override is given.
 */
#include "tests/support/SettingsFileWriter.h"

namespace testsupport {

namespace {

void put32(std::string& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

} // namespace

std::string dwordBytes(std::uint32_t value)
{
    std::string out;
    put32(out, value);
    return out;
}

std::string settingsFileBytes(const std::vector<SettingsFileValue>& values, std::optional<std::uint32_t> count)
{
    std::string out = "SKV1";
    put32(out, count.value_or(static_cast<std::uint32_t>(values.size())));
    // An overridden length changes the stored word alone; name and data still go out whole, which
    // puts the two at odds.
    for (const SettingsFileValue& v : values) {
        put32(out, v.type);
        put32(out, v.nameLength.value_or(static_cast<std::uint32_t>(v.name.size())));
        put32(out, v.dataLength.value_or(static_cast<std::uint32_t>(v.data.size())));
        out += v.name;
        out += v.data;
    }
    return out;
}

} // namespace testsupport
