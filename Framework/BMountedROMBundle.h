// A bundle image already in memory (the game mounts one built into the executable), read by
// the memory streamer, which copies at once.
#pragma once

#include "Framework/BMountedBundle.h"

class BMountedROMBundle : public BMountedBundle {
public:
    // The memory streamer. A queued read completes inside queueRead: the callback has run
    // when it returns 0.
    class Streamer : public BundleStreamer {
    public:
        BundleStreamHandle open(const char* name) override;
        void close(BundleStreamHandle) override {}
        // False when the record passes the image's end.
        bool readSync(BMountedBundleBase& bundle, const BundleDirEntry& record, void* destination) override;
        // Copies what the image holds of the request (the image is found by the request's
        // file name, among the mounted images), then calls the callback with a copy of the
        // request; a read that the image cannot fill completes as failed. Returns 0.
        uint32_t queueRead(const ReadRequest& request) override;
        void cancelRead(uint32_t) override {}
        void pump() override {}
        int getStatus(uint32_t) override { return 0; }

    private:
        friend class BMountedROMBundle;
        BMountedROMBundle* findImage(const char* name) const;

        PtrArray images_;  // the open ROM bundles
    };

    BMountedROMBundle() = default;
    ~BMountedROMBundle() override;

    // Mounts the image (which must stay valid while mounted) under the name "ROM_" plus the
    // address in sixteen upper-case hexadecimal digits.
    bool open(const void* image, uint32_t size);
    void close();

    // The image's name, with the image size as the file size.
    bool getFileInfo(FileInfo& info) override;
    BundleStreamer& getStreamer() override;

    const uint8_t* image() const { return image_; }
    uint32_t imageSize() const { return imageSize_; }

private:
    const uint8_t* image_ = nullptr;
    uint32_t imageSize_ = 0;
};

extern BMountedROMBundle::Streamer gROMBundleStreamer;
