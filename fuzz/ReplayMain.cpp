// Replays a fuzz target over its kept seed inputs, so the normal test build exercises every
// corpus without libFuzzer. Usage: replay <corpus folder or file>...
// Fails when an input cannot be read, when there is none, or when one stops in the target's
// set-up (it never called fuzzReached): seeds are there to reach the code under test.
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

enum class Replay { kUnreadable, kStopped, kReached };

Replay replayFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return Replay::kUnreadable;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int before = gFuzzReachedCount;
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    if (gFuzzReachedCount == before) {
        std::fprintf(stderr, "%s never got past the target's set-up\n", path.c_str());
        return Replay::kStopped;
    }
    return Replay::kReached;
}

} // namespace

int main(int argc, char** argv)
{
    int reached = 0;
    int failed = 0;
    const auto count = [&](Replay replay) { replay == Replay::kReached ? ++reached : ++failed; };
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path root(argv[i]);
        if (std::filesystem::is_directory(root)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
                if (entry.is_regular_file())
                    count(replayFile(entry.path()));
        } else if (std::filesystem::exists(root)) {
            count(replayFile(root));
        } else {
            std::fprintf(stderr, "no corpus at %s\n", root.c_str());
            ++failed;
        }
    }
    // An empty input is always worth a run; a target may stop it in its set-up.
    LLVMFuzzerTestOneInput(nullptr, 0);
    std::printf("replayed %d inputs, %d reached the code under test, %d failed\n", reached + failed, reached, failed);
    if (reached == 0)
        std::fprintf(stderr, "no seed reached the code under test\n");
    return failed == 0 && reached > 0 ? 0 : 1;
}
