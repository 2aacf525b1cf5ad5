// The after-effects manager's scene texture, into which the device's picture-adjustment
// pass copies the frame. The after-effects manager installs itself as the source.
#pragma once

namespace platform::gpu {
class Texture;
}

class DX9SceneTextureSource {
public:
    // Null while there is none.
    virtual platform::gpu::Texture* sceneTexture() = 0;

protected:
    ~DX9SceneTextureSource() = default;
};
