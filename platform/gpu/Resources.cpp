// Surfaces, textures, buffers and declarations.
#include "platform/gpu/GpuLocal.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

namespace platform::gpu {

namespace {

// Accepts only a non-empty rectangle that lies wholly within width by height. The signed left and
// top are tested first; with right greater than left and bottom greater than top, the casts to
// unsigned then never see a negative number.
bool rectInside(const Rect& r, uint32_t width, uint32_t height)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           static_cast<uint32_t>(r.right) <= width && static_cast<uint32_t>(r.bottom) <= height;
}

// Lock-memory offset of a rectangle's corner.
size_t cornerOffset(const FormatInfo& f, uint32_t pitch, const Rect& r)
{
    // Compressed formats are addressed by 4x4 blocks, so pitch here spans one row of blocks. With
    // 16-byte blocks and a pitch of 64, left 8 and top 4 give 1 * 64 + 2 * 16 = 96.
    if (f.blockBytes)
        return static_cast<size_t>(r.top / 4) * pitch + static_cast<size_t>(r.left / 4) * f.blockBytes;
    // With 4 bytes per pixel and a pitch of 256, left 3 and top 2 give 2 * 256 + 3 * 4 = 524.
    return static_cast<size_t>(r.top) * pitch + static_cast<size_t>(r.left) * f.bytesPerPixel;
}

// Tells whether GL recorded an error since the last drain, and clears what it finds. The allocate
// methods call it twice: once to throw away errors left by earlier calls, once to judge their own.
bool glFailed()
{
    bool any = false;
    // GL may hold several error flags at once and glGetError returns one per call, so it is
    // repeated until none is left.
    while (glGetError() != GL_NO_ERROR)
        any = true;
    return any;
}

} // namespace

// ---------------------------------------------------------------------------

DeviceChild::DeviceChild(GlDevice* device, bool blocksReset) : device_(device), blocksReset_(blocksReset)
{
    // A child registers itself with its device here and leaves in the destructor, so the device
    // can reach its live children. A null device is allowed and skips both.
    if (device_)
        device_->addChild(this);
}

DeviceChild::~DeviceChild()
{
    if (device_)
        device_->removeChild(this);
}

// ---------------------------------------------------------------------------
// Surfaces

GlSurface::GlSurface(GlDevice* device, const SurfaceDesc& desc, bool lockable, bool blocksReset)
    : DeviceChild(device, blocksReset), desc_(desc), format_(formatInfo(desc.format)),
      kind_(format_->depth || desc.multiSampleType != MultisampleType::None ? Kind::Renderbuffer : Kind::Texture),
      lockable_(lockable), serial_(device->nextSerial())
{
}

// A view of one level of a texture. It makes no GL object of its own: image() takes the name from
// the container, and locks go to the container's memory. It never blocks a reset by itself, since
// the container carries that flag.
GlSurface::GlSurface(GlTextureBase& container, const SurfaceDesc& desc, uint32_t level, uint32_t face)
    : DeviceChild(container.device(), false), desc_(desc), format_(&container.format()), kind_(Kind::Level),
      container_(&container), level_(level), face_(face), lockable_(container.lockable()),
      serial_(container.device()->nextSerial())
{
}

GlSurface::~GlSurface()
{
    freeGl();
}

// Frees the GL objects through the device. The names are cleared afterwards, so a second call
// deletes nothing.
void GlSurface::freeGl()
{
    if (!device_)
        return;
    // The device is told by serial, not by GL name, because GL may hand a deleted name out again
    // for another object.
    device_->forgetSurface(serial_);
    if (texture_)
        device_->deleteTexture(texture_);
    if (renderbuffer_)
        device_->deleteRenderbuffer(renderbuffer_);
    texture_ = renderbuffer_ = 0;
}

// Deletes the names with GL directly instead of through device_, and zeroes them so that a later
// freeGl finds nothing left to delete.
void GlSurface::deviceGone()
{
    if (texture_)
        glDeleteTextures(1, &texture_);
    if (renderbuffer_)
        glDeleteRenderbuffers(1, &renderbuffer_);
    texture_ = renderbuffer_ = 0;
}

// References to a level surface are counted on the texture that contains it. The texture owns the
// surface object through a unique_ptr slot, so holding a level has to keep the whole texture
// alive.
uint32_t GlSurface::addRef()
{
    return container_ ? container_->self().addRef() : Unknown::addRef();
}

// Must mirror addRef: a reference taken on the container has to be given back there, or the two
// counts drift apart.
uint32_t GlSurface::release()
{
    return container_ ? container_->self().release() : Unknown::release();
}

// The sample count passed to GL. Zero means ordinary single-sample storage.
uint32_t GlSurface::samples() const
{
    switch (desc_.multiSampleType) {
    case MultisampleType::None:
        return 0;
    case MultisampleType::NonMaskable:
        // Non-maskable quality levels count up from two samples: quality 0 gives 2, quality 3
        // gives 5.
        return desc_.multiSampleQuality + 2;
    default:
        // The other enum values are themselves the number of samples.
        return static_cast<uint32_t>(desc_.multiSampleType);
    }
}

bool GlSurface::isRenderTarget() const
{
    return !format_->depth && (desc_.usage & usage::RenderTarget) != 0;
}

// Makes the GL storage for a standalone surface: a renderbuffer for depth or multisampled
// surfaces, else a one-level texture. Returns false when GL reports an error; the name made by
// then stays set and is freed with the surface.
bool GlSurface::allocate()
{
    // Drops errors left by earlier calls, so that the test at the end speaks for this allocation
    // alone.
    glFailed();
    // Colour surfaces use the format's render-target variant whatever their usage flags say;
    // image() has to choose in the same way.
    const unsigned internal = format_->depth ? format_->internalFormat : format_->targetInternalFormat;
    if (kind_ == Kind::Renderbuffer) {
        renderbuffer_ = device_->makeRenderbuffer();
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(samples()), internal,
                                         static_cast<GLsizei>(desc_.width), static_cast<GLsizei>(desc_.height));
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    } else {
        texture_ = device_->makeTexture();
        device_->bindUploadTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), static_cast<GLsizei>(desc_.width),
                     static_cast<GLsizei>(desc_.height), 0, format_->uploadFormat, format_->uploadType, nullptr);
        // GL's default maximum level is 1000, so without this a mipmapping filter would treat the
        // single-level texture as incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    return !glFailed();
}

// Describes where the surface's pixels live in GL, so that callers need not care which of the
// three kinds it is.
GlImage GlSurface::image() const
{
    GlImage image;
    image.width = desc_.width;
    image.height = desc_.height;
    image.samples = samples();
    image.internalFormat = format_->depth ? format_->internalFormat : format_->targetInternalFormat;
    switch (kind_) {
    case Kind::Level:
        // GL numbers the cube face targets consecutively in the order +X, -X, +Y, -Y, +Z, -Z, so
        // face 3 becomes the -Y target.
        image.target = container_->textureType() == ResourceType::CubeTexture ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face_
                                                                              : GL_TEXTURE_2D;
        image.name = container_->name();
        image.level = static_cast<int>(level_);
        // A level has to report the internal format its container was allocated with, which
        // depends on whether that texture is a render target.
        image.internalFormat = container_->isRenderTarget() ? format_->targetInternalFormat : format_->internalFormat;
        break;
    case Kind::Texture:
        image.target = GL_TEXTURE_2D;
        image.name = texture_;
        break;
    case Kind::Renderbuffer:
        image.renderbuffer = true;
        image.target = GL_RENDERBUFFER;
        image.name = renderbuffer_;
        break;
    }
    return image;
}

Result GlSurface::getDesc(SurfaceDesc& desc) const
{
    desc = desc_;
    return Result::Ok;
}

// Locks a standalone surface by reading all of it into lockMemory_ and pointing the caller at the
// rectangle's corner. Level surfaces pass the call to their texture, which keeps its own copy in
// memory.
Result GlSurface::lockRect(LockedRect& locked, const Rect* rect, uint32_t flags)
{
    // Cleared before any test, so a failed lock leaves no stale pointer behind.
    locked = {};
    if (!device_)
        return Result::InvalidCall;
    if (kind_ == Kind::Level)
        return container_->lock(face_, level_, locked, rect, flags);
    if (device_->logging())
        device_->logCall("surface.lockRect(0x%x)", flags);
    const Rect whole{0, 0, static_cast<int32_t>(desc_.width), static_cast<int32_t>(desc_.height)};
    const Rect r = rect ? *rect : whole;
    // Refuses renderbuffers, surfaces made without the lockable flag, a second lock before the
    // unlock, and rectangles that are empty or reach outside.
    if (!lockable_ || kind_ != Kind::Texture || locked_ || !rectInside(r, desc_.width, desc_.height))
        return Result::InvalidCall;
    const uint32_t pitch = levelPitch(*format_, desc_.width);
    // The memory covers the whole surface even for a small rectangle, because reading and writing
    // back both work on all of it.
    lockMemory_.resize(static_cast<size_t>(pitch) * desc_.height);
    // Discard skips the costly readback. The unlock still writes the whole surface, so a caller
    // that discards has to fill all the pixels it cares about. locked_ is set after this step, so
    // a failed read leaves the surface unlocked.
    if (!(flags & lockFlags::Discard) && !device_->readSurface(*this, lockMemory_.data()))
        return Result::InvalidCall;
    locked_ = true;
    lockFlags_ = flags;
    locked.pitch = static_cast<int32_t>(pitch);
    locked.bits = lockMemory_.data() + cornerOffset(*format_, pitch, r);
    return Result::Ok;
}

Result GlSurface::unlockRect()
{
    if (!device_)
        return Result::InvalidCall;
    if (kind_ == Kind::Level)
        return container_->unlock(face_, level_);
    if (device_->logging())
        device_->logCall("surface.unlockRect()");
    if (!locked_)
        return Result::InvalidCall;
    locked_ = false;
    // A read-only lock changed nothing, so the transfer back to GL is left out.
    if (!(lockFlags_ & lockFlags::ReadOnly))
        device_->writeSurface(*this, lockMemory_.data());
    return Result::Ok;
}

// ---------------------------------------------------------------------------
// Textures

GlTextureBase::GlTextureBase(GlDevice* device, Unknown& self, ResourceType type, uint32_t width, uint32_t height,
                             uint32_t levels, uint32_t use, const FormatInfo& format, Pool pool)
    : DeviceChild(device, pool == Pool::Default), self_(self), type_(type), width_(width), height_(height),
      levels_(levels), usage_(use), format_(format), pool_(pool)
{
}

// The level surfaces go first, while the texture they point back to and its GL name still exist.
// Their destructors also sign off from the device.
GlTextureBase::~GlTextureBase()
{
    surfaces_.clear();
    if (device_ && name_)
        device_->deleteTexture(name_);
}

void GlTextureBase::deviceGone()
{
    if (name_)
        glDeleteTextures(1, &name_);
    name_ = 0;
}

unsigned GlTextureBase::target() const
{
    return type_ == ResourceType::CubeTexture ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
}

// Render targets keep no copy in memory to lock, so they are refused outright. Other textures lock
// when they are outside the default pool or were made dynamic.
bool GlTextureBase::lockable() const
{
    return !isRenderTarget() && (pool_ != Pool::Default || (usage_ & usage::Dynamic));
}

// Creates the memory copy, the lock states and the GL storage for every face and level. Arrays are
// indexed by face * levels_ + level: with 4 levels, face 2 level 1 is entry 9.
bool GlTextureBase::allocate()
{
    const uint32_t count = faces() * levels_;
    // Locks hand out this memory directly and unlocks upload from it, so a lock never has to read
    // back from GL. Render targets are drawn by the GPU and get no copy.
    if (!isRenderTarget()) {
        memory_.resize(count);
        for (uint32_t face = 0; face < faces(); ++face)
            for (uint32_t level = 0; level < levels_; ++level)
                memory(face, level).assign(static_cast<size_t>(levelPitch(format_, levelExtent(width_, level))) *
                                               levelRows(format_, levelExtent(height_, level)),
                                           0);
    }
    lockState_.assign(count, 0);
    // The slots start empty; surface() fills one when that level is first asked for.
    surfaces_.resize(count);

    glFailed();
    name_ = device_->makeTexture();
    const unsigned t = target();
    device_->bindUploadTexture(t, name_);
    for (uint32_t face = 0; face < faces(); ++face) {
        const unsigned faceTarget = type_ == ResourceType::CubeTexture ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : t;
        for (uint32_t level = 0; level < levels_; ++level) {
            const auto w = static_cast<GLsizei>(levelExtent(width_, level));
            const auto h = static_cast<GLsizei>(levelExtent(height_, level));
            // Textures with a memory copy start out as zeros in GL too, so both sides agree before
            // the first lock. A render target passes null, which leaves its contents undefined.
            const void* data = isRenderTarget() ? nullptr : memory(face, level).data();
            if (format_.blockBytes) {
                glCompressedTexImage2D(faceTarget, static_cast<GLint>(level), format_.internalFormat, w, h, 0,
                                       static_cast<GLsizei>(memory(face, level).size()), data);
            } else {
                const unsigned internal = isRenderTarget() ? format_.targetInternalFormat : format_.internalFormat;
                glTexImage2D(faceTarget, static_cast<GLint>(level), static_cast<GLint>(internal), w, h, 0,
                             format_.uploadFormat, format_.uploadType, data);
            }
        }
    }
    glTexParameteri(t, GL_TEXTURE_BASE_LEVEL, 0);
    // The chain may stop before 1x1. Without this limit GL would expect the missing levels and
    // treat the texture as incomplete.
    glTexParameteri(t, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels_ - 1));
    // The format's swizzle sets which stored channel, or constant, each of red, green, blue and
    // alpha reads when the texture is sampled.
    glTexParameteriv(t, GL_TEXTURE_SWIZZLE_RGBA, format_.swizzle.data());
    return !glFailed();
}

Result GlTextureBase::levelDesc(uint32_t level, SurfaceDesc& desc) const
{
    if (level >= levels_)
        return Result::InvalidCall;
    desc = {};
    desc.format = format_.format;
    desc.type = ResourceType::Surface;
    desc.usage = usage_;
    desc.pool = pool_;
    desc.width = levelExtent(width_, level);
    desc.height = levelExtent(height_, level);
    return Result::Ok;
}

// Gives the surface object for one face and level, made on first request and kept in its slot, so
// repeated calls return the same object.
Result GlTextureBase::surface(uint32_t face, uint32_t level, Ref<Surface>& out)
{
    out.reset();
    if (!device_ || face >= faces() || level >= levels_)
        return Result::InvalidCall;
    std::unique_ptr<GlSurface>& slot = surfaces_[face * levels_ + level];
    if (!slot) {
        SurfaceDesc desc;
        levelDesc(level, desc);
        slot = std::make_unique<GlSurface>(*this, desc, level, face);
    }
    out = Ref<Surface>::share(slot.get());
    return Result::Ok;
}

// Hands out a pointer into the level's memory copy. GL is not touched until the unlock, and each
// face and level is locked on its own.
Result GlTextureBase::lock(uint32_t face, uint32_t level, LockedRect& locked, const Rect* rect, uint32_t flags)
{
    locked = {};
    if (!device_)
        return Result::InvalidCall;
    if (device_->logging())
        device_->logCall("texture.lockRect(face %u, level %u, 0x%x)", face, level, flags);
    if (face >= faces() || level >= levels_ || !lockable())
        return Result::InvalidCall;
    uint32_t& state = lockState_[face * levels_ + level];
    const uint32_t w = levelExtent(width_, level), h = levelExtent(height_, level);
    const Rect r = rect ? *rect : Rect{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    if (state || !rectInside(r, w, h))
        return Result::InvalidCall;
    // Block-compressed levels lock whole blocks.
    if (format_.blockBytes && rect && ((r.left | r.top) & 3))
        return Result::InvalidCall;
    const uint32_t pitch = levelPitch(format_, w);
    // Stored as flags plus one, because 0 marks an unlocked level and flags may be 0 themselves. A
    // plain lock is kept as 1, and unlock subtracts the one again.
    state = flags + 1;
    locked.pitch = static_cast<int32_t>(pitch);
    locked.bits = memory(face, level).data() + cornerOffset(format_, pitch, r);
    return Result::Ok;
}

Result GlTextureBase::unlock(uint32_t face, uint32_t level)
{
    if (!device_)
        return Result::InvalidCall;
    if (device_->logging())
        device_->logCall("texture.unlockRect(face %u, level %u)", face, level);
    if (face >= faces() || level >= levels_)
        return Result::InvalidCall;
    uint32_t& state = lockState_[face * levels_ + level];
    // A non-zero state can only come from a successful lock, so lockable() need not be tested
    // again here.
    if (!state)
        return Result::InvalidCall;
    const uint32_t flags = state - 1;
    // Cleared before the upload, so the level can be locked again whatever GL makes of the data.
    state = 0;
    if (!(flags & lockFlags::ReadOnly))
        upload(face, level);
    return Result::Ok;
}

// Sends the whole level from memory into storage that allocate made, whichever rectangle was
// locked. The sizes are computed as they were there, so the data fills the level exactly.
void GlTextureBase::upload(uint32_t face, uint32_t level)
{
    const unsigned t = target();
    const unsigned faceTarget = type_ == ResourceType::CubeTexture ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : t;
    const auto w = static_cast<GLsizei>(levelExtent(width_, level));
    const auto h = static_cast<GLsizei>(levelExtent(height_, level));
    const std::vector<uint8_t>& data = memory(face, level);
    device_->bindUploadTexture(t, name_);
    if (format_.blockBytes)
        glCompressedTexSubImage2D(faceTarget, static_cast<GLint>(level), 0, 0, w, h, format_.internalFormat,
                                  static_cast<GLsizei>(data.size()), data.data());
    else
        glTexSubImage2D(faceTarget, static_cast<GLint>(level), 0, 0, w, h, format_.uploadFormat, format_.uploadType,
                        data.data());
}

// Passes itself as self, the counted object to which level surfaces forward their addRef and
// release.
GlTexture::GlTexture(GlDevice* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t use,
                     const FormatInfo& format, Pool pool)
    : GlTextureBase(device, *this, ResourceType::Texture, width, height, levels, use, format, pool)
{
}

// A cube face is square, so edge serves as both width and height.
GlCubeTexture::GlCubeTexture(GlDevice* device, uint32_t edge, uint32_t levels, uint32_t use,
                             const FormatInfo& format, Pool pool)
    : GlTextureBase(device, *this, ResourceType::CubeTexture, edge, edge, levels, use, format, pool)
{
}

// Gets from the public interface to the shared GL base. The type picks the concrete class to cast
// to; the result is null for a null texture or one that is not of that class.
GlTextureBase* textureBase(BaseTexture* texture)
{
    if (!texture)
        return nullptr;
    if (texture->type() == ResourceType::CubeTexture)
        return dynamic_cast<GlCubeTexture*>(texture);
    return dynamic_cast<GlTexture*>(texture);
}

// ---------------------------------------------------------------------------
// Buffers

GlBuffer::GlBuffer(GlDevice* device, uint32_t size, uint32_t use, Pool pool)
    : DeviceChild(device, pool == Pool::Default), size_(size), usage_(use), pool_(pool)
{
}

GlBuffer::~GlBuffer()
{
    if (device_ && name_)
        device_->deleteBuffer(name_);
}

void GlBuffer::deviceGone()
{
    if (name_)
        glDeleteBuffers(1, &name_);
    name_ = 0;
}

// Creates the memory copy and the GL buffer, both zero-filled, so a range that is never written
// still reads as zeros.
bool GlBuffer::allocate()
{
    memory_.assign(size_, 0);
    glFailed();
    name_ = device_->makeBuffer();
    device_->bindUploadBuffer(name_);
    // The copy-write target is used for uploads because it leaves the vertex and index bindings
    // used for drawing alone.
    glBufferData(GL_COPY_WRITE_BUFFER, size_, memory_.data(), (usage_ & usage::Dynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    return !glFailed();
}

// Locks a byte range of the memory copy. One lock may be open at a time, and its range and flags
// are kept for unlockRange.
Result GlBuffer::lockRange(uint32_t offset, uint32_t size, void*& data, uint32_t flags, const char* what)
{
    data = nullptr;
    if (!device_)
        return Result::InvalidCall;
    if (device_->logging())
        device_->logCall("%s.lock(%u, %u, 0x%x)", what, offset, size, flags);
    // Size 0 means everything from offset on: in a buffer of 100 bytes, offset 40 gives 60. An
    // offset past the end gets 0 here, so the subtraction cannot wrap, and is refused below.
    if (size == 0)
        size = offset <= size_ ? size_ - offset : 0;
    // Written as a subtraction so that a large offset plus size cannot overflow and slip through.
    // With 100 bytes and offset 40, a size of 70 fails because 70 > 60.
    if (locked_ || offset > size_ || size > size_ - offset)
        return Result::InvalidCall;
    locked_ = true;
    lockOffset_ = offset;
    lockSize_ = size;
    lockFlags_ = flags;
    data = memory_.data() + offset;
    return Result::Ok;
}

Result GlBuffer::unlockRange(const char* what)
{
    if (!device_)
        return Result::InvalidCall;
    if (device_->logging())
        device_->logCall("%s.unlock()", what);
    if (!locked_)
        return Result::InvalidCall;
    locked_ = false;
    // Returns before the change count moves, so index ranges cached for this buffer stay valid
    // after a read-only lock.
    if (lockFlags_ & lockFlags::ReadOnly)
        return Result::Ok;
    // Outdates the entries that indexRange has cached, since they record the count at which they
    // were scanned.
    ++changes_;
    device_->bindUploadBuffer(name_);
    // Respecifying the whole store lets the driver give the buffer fresh memory instead of waiting
    // for draws that still use the old one. All of memory_ is sent, so bytes outside the locked
    // range survive.
    if (lockFlags_ & lockFlags::Discard)
        glBufferData(GL_COPY_WRITE_BUFFER, size_, memory_.data(), GL_DYNAMIC_DRAW);
    else if (lockSize_)
        glBufferSubData(GL_COPY_WRITE_BUFFER, lockOffset_, lockSize_, memory_.data() + lockOffset_);
    return Result::Ok;
}

Result GlVertexBuffer::getDesc(VertexBufferDesc& desc) const
{
    desc = {};
    desc.usage = usage_;
    desc.pool = pool_;
    desc.size = size_;
    desc.fvf = fvf_;
    return Result::Ok;
}

Result GlIndexBuffer::getDesc(IndexBufferDesc& desc) const
{
    desc = {};
    desc.format = format_;
    desc.usage = usage_;
    desc.pool = pool_;
    desc.size = size_;
    return Result::Ok;
}

// Finds the smallest and largest index in a run of indices, keeping recent answers so that
// repeated draws need no new scan. The run must lie inside the buffer. The returned reference
// points at a cache slot that later calls may reuse.
const GlIndexBuffer::IndexRange& GlIndexBuffer::indexRange(uint32_t start, uint32_t count)
{
    for (const IndexRange& r : ranges_)
        if (r.start == start && r.count == count && r.changes == changeCount())
            return r;
    // Slots are replaced in turn, the oldest scan first.
    IndexRange& r = ranges_[nextRange_];
    nextRange_ = (nextRange_ + 1) % ranges_.size();
    // The minimum starts at the largest value and the maximum at 0, so the first index replaces
    // both. Indices 5, 2, 9 end as 2 and 9; a count of 0 leaves the starting values.
    r = {start, count, ~0u, 0, changeCount()};
    const uint8_t* data = contents() + static_cast<size_t>(start) * indexSize();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        if (indexSize() == 4) {
            std::memcpy(&index, data + 4 * static_cast<size_t>(i), 4);
        } else {
            // 16-bit indices are read into their own type and then widened. Copying two bytes
            // straight into index would depend on byte order.
            uint16_t small = 0;
            std::memcpy(&small, data + 2 * static_cast<size_t>(i), 2);
            index = small;
        }
        r.min = std::min(r.min, index);
        r.max = std::max(r.max, index);
    }
    return r;
}

// ---------------------------------------------------------------------------
// Declarations

namespace {

// The GL attribute location of a declaration usage; Count for usages no
// program reads.
unsigned locationOf(DeclUsage use, uint8_t index)
{
    switch (use) {
    case DeclUsage::Position:
    case DeclUsage::PositionT:
        // Position and PositionT share one location, and valid() therefore refuses a declaration
        // that holds both.
        return index == 0 ? attribute::Position : attribute::Count;
    case DeclUsage::BlendWeight:
        return index == 0 ? attribute::BlendWeight : attribute::Count;
    case DeclUsage::BlendIndices:
        return index == 0 ? attribute::BlendIndices : attribute::Count;
    case DeclUsage::Normal:
        return index == 0 ? attribute::Normal : attribute::Count;
    case DeclUsage::PSize:
        return index == 0 ? attribute::PSize : attribute::Count;
    case DeclUsage::Color:
        // Two colours and eight texture coordinate sets have locations. TexCoord 3 lands on
        // TexCoord0 + 3, while TexCoord 8 gets Count.
        return index < 2 ? attribute::Color0 + index : attribute::Count;
    case DeclUsage::TexCoord:
        return index < 8 ? attribute::TexCoord0 + index : attribute::Count;
    case DeclUsage::Tangent:
        return index == 0 ? attribute::Tangent : attribute::Count;
    default:
        return attribute::Count;
    }
}

// Usages a declaration may contain, which is wider than what locationOf maps: Binormal is accepted
// but has no location, so it takes up room in the vertex without becoming an attribute.
bool knownUsage(DeclUsage use)
{
    switch (use) {
    case DeclUsage::Position:
    case DeclUsage::BlendWeight:
    case DeclUsage::BlendIndices:
    case DeclUsage::Normal:
    case DeclUsage::PSize:
    case DeclUsage::TexCoord:
    case DeclUsage::Tangent:
    case DeclUsage::Binormal:
    case DeclUsage::PositionT:
    case DeclUsage::Color:
        return true;
    default:
        return false;
    }
}

// Translates one element into the arguments of a GL vertex attribute.
GlAttribute attributeOf(const VertexElement& e)
{
    GlAttribute a;
    a.location = locationOf(e.usage, e.usageIndex);
    a.offset = e.offset;
    switch (e.type) {
    case DeclType::D3DColor:
        // D3DColor is stored in memory as blue, green, red, alpha. GL_BGRA in place of a component
        // count makes GL reorder the bytes, and GL allows it for bytes only when they are
        // normalized.
        a.size = GL_BGRA;
        a.type = GL_UNSIGNED_BYTE;
        a.normalized = true;
        break;
    case DeclType::UByte4:
    case DeclType::UByte4N:
        a.size = 4;
        a.type = GL_UNSIGNED_BYTE;
        // Both types hold four bytes; the N form is scaled to 0..1 and the other keeps its values
        // 0..255.
        a.normalized = e.type == DeclType::UByte4N;
        break;
    default:
        // The remaining types are treated as rows of 4-byte floats, so an element of 12 bytes has
        // 3 components.
        a.size = static_cast<int>(declTypeSize(e.type) / 4);
        a.type = GL_FLOAT;
        break;
    }
    return a;
}

} // namespace

// Checks a caller's element array and copies it, end marker included, into out. On failure out may
// hold the elements accepted so far, so it is to be used only when the result is true.
bool GlVertexDeclaration::valid(const VertexElement* elements, std::vector<VertexElement>& out)
{
    out.clear();
    if (!elements)
        return false;
    for (uint32_t i = 0;; ++i) {
        // Bounds the search for the end marker: at most MaxDeclLength elements may come before it,
        // and an unterminated array is not read further.
        if (i > MaxDeclLength)
            return false;
        const VertexElement& e = elements[i];
        if (isDeclEnd(e)) {
            out.push_back(declEnd());
            return true;
        }
        // Elements must come from stream 0, use the default method, have a type of known size and
        // a known usage, and start at a multiple of 4 bytes.
        if (e.stream != 0 || e.method != DeclMethod::Default || declTypeSize(e.type) == 0 || !knownUsage(e.usage) ||
            (e.offset & 3))
            return false;
        for (const VertexElement& seen : out) {
            const bool sameUsage = seen.usage == e.usage && seen.usageIndex == e.usageIndex;
            const unsigned location = locationOf(e.usage, e.usageIndex);
            // Two elements may not feed one location. Usages without a location all yield Count,
            // so they are compared by usage and index alone; otherwise Binormal 0 and Normal 1
            // would count as a clash.
            if (sameUsage || (location != attribute::Count && location == locationOf(seen.usage, seen.usageIndex)))
                return false;
        }
        out.push_back(e);
    }
}

// Expects elements that passed valid(), and derives from them the attribute list, the vertex size
// and the pretransformed flag.
GlVertexDeclaration::GlVertexDeclaration(GlDevice* device, std::vector<VertexElement> elements)
    : DeviceChild(device, false), elements_(std::move(elements)), serial_(device->nextSerial())
{
    for (const VertexElement& e : elements_) {
        if (isDeclEnd(e))
            break;
        // The size is the furthest end of any element, not a sum, so gaps and any order are
        // handled: 12 bytes at offset 0 and 4 bytes at offset 12 give 16.
        vertexSize_ = std::max<uint32_t>(vertexSize_, e.offset + declTypeSize(e.type));
        if (e.usage == DeclUsage::PositionT)
            pretransformed_ = true;
        const GlAttribute a = attributeOf(e);
        // Elements no program reads are left out of the attributes but have already been counted
        // in the vertex size.
        if (a.location != attribute::Count)
            attributes_.push_back(a);
    }
}

} // namespace platform::gpu
