// The Direct3D textures: DX9Texture over a 2D texture, DX9CubeTexture over a cube map.
// Each owns one reference to its device texture.
#pragma once

#include "graphics/Texture.h"
#include "platform/gpu/Gpu.h"

class DX9Texture : public Texture {
public:
    DX9Texture() = default;
    ~DX9Texture() override;

    ResourceType* getType() const override;
    // Takes levels, size and format from the description, where the description has
    // 0 the created texture's own; keeps the texture; the flag byte goes into bits 20-27.
    void init(const TextureDescription& description, platform::gpu::Ref<platform::gpu::Texture> texture);

    // Copies max(1, height >> level) rows (block rows for DXT formats) at the locked
    // pitch from the caller's buffer; true when the unlock succeeds.
    bool setLevelData(uint32_t level, const void* data) override;
    bool getLevelData(uint32_t, void*) override { return false; }
    bool getSurfaceLevel(uint32_t level, platform::gpu::Ref<platform::gpu::Surface>& out) override;
    uint32_t getLevelSize(uint32_t) override { return 0; }
    platform::gpu::BaseTexture* getDeviceTexture() override { return texture_.get(); }
    // The height with description flag bit 0, else 1.
    float getUScale() const override;
    float getVScale() const override { return getUScale(); }

    platform::gpu::Texture* texture() const { return texture_.get(); }

private:
    platform::gpu::Ref<platform::gpu::Texture> texture_;
};

class CubeTexture : public Texture {};

class DX9CubeTexture : public CubeTexture {
public:
    DX9CubeTexture() = default;
    ~DX9CubeTexture() override;

    ResourceType* getType() const override;
    // As DX9Texture::init without the flag byte; the edge is the description's width.
    void init(const TextureDescription& description, platform::gpu::Ref<platform::gpu::CubeTexture> texture);

    // Face 0.
    bool setLevelData(uint32_t level, const void* data) override { return setFaceLevelData(level, 0, data); }
    bool getLevelData(uint32_t level, void* out) override { return getFaceLevelData(level, 0, out); }
    bool getSurfaceLevel(uint32_t level, platform::gpu::Ref<platform::gpu::Surface>& out) override
    {
        return getFaceSurface(level, 0, out);
    }
    // A8R8G8B8 w x h x 4, DXT1 8 bytes and DXT2-5 16 bytes a 4 x 4 block, else 0.
    uint32_t getLevelSize(uint32_t level) override;
    platform::gpu::BaseTexture* getDeviceTexture() override { return texture_.get(); }

    virtual bool setFaceLevelData(uint32_t level, uint32_t face, const void* data);                  // 11
    virtual bool getFaceLevelData(uint32_t level, uint32_t face, void* out);                         // 12
    virtual bool getFaceSurface(uint32_t level, uint32_t face, platform::gpu::Ref<platform::gpu::Surface>& out);  // 13

    platform::gpu::CubeTexture* texture() const { return texture_.get(); }

private:
    platform::gpu::Ref<platform::gpu::CubeTexture> texture_;
};

// Rows a level copy moves: max(1, height >> level) pixel rows, block rows for DXT.
uint32_t levelCopyRows(uint32_t format, uint32_t height, uint32_t level);
