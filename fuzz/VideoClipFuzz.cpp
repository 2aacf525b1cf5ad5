// Feeds arbitrary bytes to the video stand-in as a clip file: a clip that opens is
// played into a sink until it ends, fails or a short deadline passes; one that does not
// is reported in one line, as the game's player reports it.
#include "platform/system/System.h"
#include "platform/video/Video.h"
#include "fuzz/FuzzReach.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

struct Fixture {
    std::string folder;
    std::string clip;

    Fixture()
    {
        char pattern[] = "/tmp/video-fuzz-XXXXXX";
        folder = mkdtemp(pattern);
        clip = folder + "/fuzz.wmv";
    }
    ~Fixture()
    {
        std::remove(clip.c_str());
        std::remove(folder.c_str());
    }
};

// Checks every frame against the size the clip reported.
class CheckingSink : public platform::video::FrameSink {
public:
    explicit CheckingSink(size_t expected) : expected_(expected) {}
    bool renderSample(const uint8_t* data, size_t size, double) override
    {
        if (!data || size != expected_)
            std::abort();
        return true;
    }

private:
    size_t expected_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    FILE* file = std::fopen(fixture.clip.c_str(), "wb");
    if (!file)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    fuzzReached();

    std::string error;
    auto clip = platform::video::Clip::open(fixture.clip, 256, error);
    if (!clip) {
        platform::debugOutput("video: " + error + "\n");
        return 0;
    }
    const platform::video::ClipInfo& info = clip->info();
    CheckingSink sink(static_cast<size_t>(platform::video::sampleStride(info.width)) * info.height);
    clip->setSink(&sink);
    clip->run();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int code = 0;
    while (!clip->takeEvent(code) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 0;
}
