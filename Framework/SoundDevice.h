// The sound device: the one global `gSoundDevice` through which all sound plays. What is
// here is the part the application drives (life cycle, per-frame update, reverb pause and
// the fixed categories); the event system behind it comes with the sound layer.
#pragma once

#include <vector>

// A sound category: a group of events that is paused and resumed together.
class SoundCategory {
public:
    void setPaused(bool paused) { paused_ = paused; }
    bool getPaused() const { return paused_; }

private:
    bool paused_ = false;
};

class SoundDevice {
public:
    // Fixed categories by index.
    static constexpr int kMaster = 0, kMusic = 1, kSounds = 2, kVoices = 3, kGui = 4;
    static constexpr int kFixedCategoryCount = 5;

    SoundDevice() = default;
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // A non-zero flag is refused (the application passes 0).
    bool init(int flag);
    // Only when initialised; forgets the update callbacks and the reverb state.
    void shutdown();
    // Once per frame; only when initialised. Ends by calling every update callback in order.
    void update();
    // Appends a function that every update calls at its end.
    void addUpdateCallback(void (*callback)());

    bool isInitialised() const { return initialised_; }

    // Pauses or resumes the reverb; true.
    bool pauseReverb(bool paused);
    bool isReverbPaused() const { return reverbPaused_; }

    // The fixed category of index 0-4, or null before init or for any other index.
    SoundCategory* getCategoryByIndex(int index);

private:
    SoundCategory fixedCategories_[kFixedCategoryCount];
    std::vector<void (*)()> updateCallbacks_;
    bool initialised_ = false;
    bool reverbPaused_ = false;
};

extern SoundDevice gSoundDevice;
