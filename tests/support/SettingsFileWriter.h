// Writes settings files byte by byte from the layout: "SKV1", u32 count, then
// per value u32 type, u32 name length, u32 data length, name, data (little-endian).
// Lengths and the count can be overridden to make malformed files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct SettingsFileValue {
    SettingsFileValue(std::uint32_t type, std::string name, std::string data,
                      std::optional<std::uint32_t> nameLength = std::nullopt,
                      std::optional<std::uint32_t> dataLength = std::nullopt)
        : type(type), name(std::move(name)), data(std::move(data)), nameLength(nameLength), dataLength(dataLength)
    {
    }

    std::uint32_t type;  // 1 string, 3 binary, 4 DWORD
    std::string name;
    std::string data;
    std::optional<std::uint32_t> nameLength;  // written in place of name.size()
    std::optional<std::uint32_t> dataLength;  // written in place of data.size()
};

std::string settingsFileBytes(const std::vector<SettingsFileValue>& values,
                              std::optional<std::uint32_t> count = std::nullopt);

std::string dwordBytes(std::uint32_t value);

} // namespace testsupport
