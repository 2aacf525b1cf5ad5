// The application that runs one Package at a time: it switches packages at a frame
// boundary, pauses and resumes the game's sound and video, and starts and stops the
// sound device and the video manager. The game's application class derives from it;
// the one application object is reached through `gApp`.
#pragma once

#include "Framework/AppWin32.h"

#include <cstdint>

class Package;

// Sound category index -> whether the category was already paused when the application
// paused: a chained hash map of 97 buckets. Insertion puts a new node at the head of its
// bucket, so a key inserted twice is found at its newest value.
class CategoryPauseMemory {
public:
    static constexpr uint32_t kBucketCount = 97;

    CategoryPauseMemory() = default;
    ~CategoryPauseMemory();
    CategoryPauseMemory(const CategoryPauseMemory&) = delete;
    CategoryPauseMemory& operator=(const CategoryPauseMemory&) = delete;

    // The value byte of a new node for the key.
    uint8_t* insert(uint32_t key);
    // The value byte of the newest node for the key, or null.
    uint8_t* find(uint32_t key);
    // Unlinks and frees the newest node for the key; nothing when there is none.
    void remove(uint32_t key);
    int size() const { return size_; }

private:
    struct Node {
        uint32_t key;
        uint32_t keyCopy;
        uint8_t value;
        Node* next;
    };

    Node* buckets_[kBucketCount] = {};
    int size_ = 0;
};

class PackageApp : public AppWin32 {
public:
    static constexpr uint32_t kPausedFlag = 0x10;

    // Switches anti-aliasing and the lockable back buffer on by default; becomes gApp.
    PackageApp();
    ~PackageApp() override;                                 // 0
    // The base handling; a device-reset event that passes also reaches the current
    // package's onDeviceReset.
    bool handleEvent(const PEvent& event) override;         // 1
    // AppWin32::init, then the window title, the controller pack re-initialised and made
    // non-exclusive in windowed mode, every package's registerPackage, the sound device
    // (unless switched off or already up), the video manager (unless switched off), the
    // minimum frame time 1/60 and every package's initPackage.
    bool init() override;                                   // 3
    // Exits and shuts down the current package, shuts down every package (once init
    // reached them), stops the script sounds and the sound device, then AppWin32::shutdown.
    void shutdown() override;                               // 5
    bool isPaused() override;                               // 17
    // Toggles the pause when the request differs from the current state.
    void setPaused(bool paused) override;                   // 23
    // The current package's render, then the screen outline when it is switched on. With
    // no current package nothing is drawn and the frame is not presented.
    bool renderContent() override;                          // 26
    // The pending switch, the current package's update, the sound device's update and
    // the read queue's pump; nothing while quitting.
    void updateContent(float dt) override;                  // 27
    // Stores the language and tells the current package.
    void setLanguage(int language) override;                // 29
    const char* getAppName() override;                      // 52

    // Stops the script sounds and exits the current package, then enters the given one
    // (none for null). A switch is normally requested by storing pendingPackage.
    void switchPackage(Package* package);
    // Flips the pause: videos, reverb and the "Sounds" and "Voices" categories, leaving
    // paused whatever was paused before; then the current package's onPause. Returns the
    // new paused state.
    bool togglePause();
    // The edges of the 640x480 screen rectangle.
    void drawScreenOutline();

    uint32_t appFlags = 0;            // kPausedFlag
    int appMode = 0;                  // set by packages, read by scripts; never interpreted here
    Package* currentPackage = nullptr;
    Package* pendingPackage = nullptr;
    bool showScreenOutline = false;   // draw the outline over every frame
    bool blankFrame = false;          // the current package clears the frame instead of drawing
    CategoryPauseMemory categoryPauseMemory;
    bool reverbWasPaused = false;
    bool videoWasPaused = false;

private:
    bool packagesStarted_ = false;  // init got past the platform shell
};

// The one application object.
extern PackageApp* gApp;
