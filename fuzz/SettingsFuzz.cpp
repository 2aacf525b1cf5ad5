// Feeds arbitrary bytes to the settings stand-in as a key's "settings.dat": every value a
// seed names is read as each type, then a value is written over the file and everything
// read again. A value read before the write must read the same after it (a malformed
// file reads as empty before and is replaced), and the written value must read back.
#include "platform/settings/Settings.h"
#include "tests/support/PlatformTestEnv.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The names the seeds use, and one they never hold.
constexpr const char* kNames[] = {"Width", "title", "Blob", "Name", "", "absent"};

struct Scratch {
    testsupport::TempFolder config;
    testsupport::ScopedEnv home{"XDG_CONFIG_HOME", config.path().c_str()};
    platform::SettingsKey key;

    Scratch()
    {
        if (!key.open("Software\\Fuzz\\Settings"))
            std::abort();
    }
};

// What every name reads as, each type in turn.
std::string readAll(const platform::SettingsKey& key)
{
    std::string seen;
    for (const char* name : kNames) {
        uint32_t dword = 0;
        if (key.getDword(name, dword))
            seen += "d" + std::to_string(dword);
        std::string text;
        if (key.getString(name, text))
            seen += "s" + text;
        char small[8] = {};
        if (key.getString(name, small, sizeof small))
            seen += "S" + std::string(small);
        char blob[64];
        size_t length = 0;
        if (key.getBinary(name, blob, sizeof blob, &length))
            seen += "b" + std::string(blob, length < sizeof blob ? length : sizeof blob);
        seen += '|';
    }
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    if (!testsupport::writeFile(scratch.key.filePath(), std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    fuzzReached();
    const std::string before = readAll(scratch.key);
    // A well-formed file already at the value limits refuses the write, and stays.
    if (!scratch.key.setDword("fuzzed", 0x12345678u)) {
        if (readAll(scratch.key) != before)
            std::abort();
        return 0;
    }
    uint32_t written = 0;
    if (!scratch.key.getDword("FUZZED", written) || written != 0x12345678u || readAll(scratch.key) != before)
        std::abort();
    return 0;
}
