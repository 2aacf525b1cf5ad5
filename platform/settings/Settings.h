// The settings stand-in: the application's registry key as a small typed
// key/value file, $XDG_CONFIG_HOME/<maker>/<title>/settings.dat for the key
// "Software\<maker>\<title>".
//
// Values are DWORDs, strings or binary blocks, named case-insensitively (ASCII)
// as registry values are. Every read goes to the file, so a value another
// process wrote is seen at once; every write replaces the file atomically
// (temporary file, fsync, rename) under a lock shared with other processes.
// A malformed file reads as empty: every value then takes its default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class SettingsKey {
public:
    // Limits of what is stored; larger values are refused by the setters and a
    // file beyond them is malformed.
    static constexpr std::size_t maxNameLength = 255;
    static constexpr std::size_t maxValueSize = 1u << 20;
    static constexpr std::size_t maxValueCount = 4096;
    static constexpr std::size_t maxFileSize = 16u << 20;

    // Opens the key named by a registry-style path, creating its folder when
    // missing. A leading "Software" component is dropped; the remaining
    // components, separated by '\', name the folder below the settings folder
    // ("Software\Tarnwell\Glasshollow 2" -> <config>/Tarnwell/Glasshollow 2).
    // False, and the key stays closed, when the path has no component left,
    // has an empty, ".", ".." or '/'-holding component, or the folder cannot be
    // made. Opening an open key closes it first.
    bool open(std::string_view keyPath);
    void close();
    bool isOpen() const { return !folder_.empty(); }
    // The settings file of an open key (it may not exist yet); empty when closed.
    const std::string& filePath() const { return file_; }

    // Readers: true only when the value exists with that type and fits; else
    // false with the output untouched, so the caller applies its default.
    // A closed key finds nothing.
    bool getDword(std::string_view name, std::uint32_t& value) const;
    // Copies the text and a terminating NUL into `buffer` of `size` bytes; a
    // text that does not fit with its terminator is not found.
    bool getString(std::string_view name, char* buffer, std::size_t size) const;
    bool getString(std::string_view name, std::string& text) const;
    // Copies the stored bytes (at most `size`); `length` receives their count.
    // Bytes of `buffer` past them are left as they are.
    bool getBinary(std::string_view name, void* buffer, std::size_t size,
                   std::size_t* length = nullptr) const;

    // Writers replace any value of that name, whatever its type. False when the
    // key is closed, the name or value is beyond the limits, or the file
    // cannot be written; the previous file is then unchanged.
    bool setDword(std::string_view name, std::uint32_t value);
    bool setString(std::string_view name, std::string_view text);
    bool setBinary(std::string_view name, const void* data, std::size_t size);

private:
    enum class Type : std::uint32_t { String = 1, Binary = 3, Dword = 4 };  // registry type codes

    bool find(std::string_view name, Type type, std::string& data) const;
    bool store(std::string_view name, Type type, std::string_view data);

    std::string folder_;
    std::string file_;
};

} // namespace platform
