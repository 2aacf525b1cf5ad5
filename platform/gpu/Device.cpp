// The device: creation, the swap chain and present, reset and device loss,
// targets, clears, copies and the resource factories.
#include "platform/gpu/GpuLocal.h"

#include "platform/system/System.h"
#include "platform/window/Window.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform::gpu {

namespace {

// The one device that exists at the moment, or null. The constructor sets it and the destructor
// clears it as its last step, so create can refuse a second device while the first still owns its
// GL context.
GlDevice* liveDevice = nullptr;

// The texture unit used for uploads, beyond the sampler units.
constexpr unsigned UploadUnit = MaxSamplers;

// The window hands out its native handle untyped; the code here takes it to be an SDL_Window.
// create checks that the handle is not null before the first use.
SDL_Window* sdlWindow(platform::Window* window)
{
    return static_cast<SDL_Window*>(window->nativeHandle());
}

// Gates the interval before swapIntervalOf sees it: fillPresentParameters refuses any other value,
// while swapIntervalOf would quietly turn it into 1.
bool validPresentInterval(uint32_t interval)
{
    switch (interval) {
    case presentInterval::Default:
    case presentInterval::One:
    case presentInterval::Two:
    case presentInterval::Three:
    case presentInterval::Four:
    case presentInterval::Immediate:
        return true;
    default:
        return false;
    }
}

// The swap interval to give SDL: 0 swaps without waiting for the vertical retrace, n waits for n
// of them. Default and One share the default branch and both give 1.
int swapIntervalOf(uint32_t interval)
{
    switch (interval) {
    case presentInterval::Immediate:
        return 0;
    case presentInterval::Two:
        return 2;
    case presentInterval::Three:
        return 3;
    case presentInterval::Four:
        return 4;
    default:
        return 1;
    }
}

Rect wholeRect(uint32_t width, uint32_t height)
{
    return {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

// True for a non-empty rectangle that lies wholly inside width by height. The signed tests come
// first: once left >= 0 and left < right hold, right is positive and its cast to unsigned keeps
// the value. For a width of 640, a rectangle from 600 to 640 passes and one from 600 to 641 fails.
bool rectWithin(const Rect& r, uint32_t width, uint32_t height)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           static_cast<uint32_t>(r.right) <= width && static_cast<uint32_t>(r.bottom) <= height;
}

// Null for a null surface, for one that is not a GlSurface and for one that belongs to another
// device. Callers that accept null as an argument must therefore test the original pointer too, as
// setRenderTarget and setDepthStencilSurface do.
GlSurface* surfaceOf(Surface* surface, const GlDevice* device)
{
    auto* gl = dynamic_cast<GlSurface*>(surface);
    return gl && gl->device() == device ? gl : nullptr;
}

// The display format a full-screen back buffer of this format shows in.
Format displayFormat(Format backBuffer)
{
    switch (backBuffer) {
    case Format::A8R8G8B8:
    case Format::R8G8B8:
        return Format::X8R8G8B8;
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
        return Format::X1R5G5B5;
    default:
        return backBuffer;
    }
}

} // namespace

void GlDevice::debugFailure(const char* what)
{
    platform::debugOutput(std::string("gpu: ") + what + "\n");
}

// Takes printf-style arguments, so each argument must match its format, which is why enums are
// cast to uint32_t at the calls. Without a log it returns before any formatting is done. Text
// beyond 511 characters is cut off.
void GlDevice::logCall(const char* format, ...)
{
    if (!log_)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log_->add(text);
}

// ---------------------------------------------------------------------------
// Creation and destruction

Result GlDevice::create(const AdapterInfo& adapter, DevType type, platform::Window* window, PresentParameters& params,
                        Ref<Device>& out)
{
    // The out reference is emptied before any check, so a failed creation leaves it null and not
    // holding an earlier device.
    out.reset();
    if (!window || !window->nativeHandle())
        return Result::InvalidCall;
    if (liveDevice) {
        debugFailure("only one device can exist at a time");
        return Result::NotAvailable;
    }
    // SDL reads these attributes when it creates a context, so they have to be set before
    // SDL_GL_CreateContext.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext context = SDL_GL_CreateContext(sdlWindow(window));
    if (!context) {
        debugFailure((std::string("no OpenGL 3.3 core context: ") + SDL_GetError()).c_str());
        return Result::NotAvailable;
    }
    SDL_GL_MakeCurrent(sdlWindow(window), context);
    // The version is checked again on the context actually obtained. No GlDevice exists yet to own
    // that context, so this path deletes it by hand; after the constructor has run, the destructor
    // does that.
    if (epoxy_gl_version() < 33 || epoxy_is_desktop_gl() == 0) {
        debugFailure("the OpenGL context is older than 3.3 core");
        SDL_GL_DeleteContext(context);
        return Result::NotAvailable;
    }
    // From here on each early return drops the last reference, and the destructor then takes down
    // the context and whatever was built so far.
    auto device = Ref<GlDevice>::adopt(new GlDevice(adapter, type, window, context));
    if (!device->initGl())
        return Result::NotAvailable;
    // Leaving full screen must come before fillPresentParameters, which takes the window's client
    // size for a width or height of 0; otherwise it would pick up the full-screen size.
    if (params.windowed && window->isFullscreen())
        window->setFullscreen(false, 0, 0, 0);
    // Fills the gaps in the caller's own structure, so after a successful creation the caller can
    // read back the size, format and count in use.
    Result result = device->fillPresentParameters(params);
    if (failed(result))
        return result;
    device->applyDisplayMode(params);
    result = device->makeSwapChain(params);
    if (failed(result))
        return result;
    device->params_ = params;
    device->setDefaultStates();
    out = std::move(device);
    return Result::Ok;
}

GlDevice::GlDevice(const AdapterInfo& adapter, DevType type, platform::Window* window, void* context)
    : adapter_(adapter), caps_(adapter.caps), type_(type), window_(window), context_(context)
{
    // Registered here and not in create, so that the constructor and destructor pair up even when
    // a later step of create fails.
    liveDevice = this;
    // gl_ shadows the GL state last set. All bits set is the "unknown" value, the same ~0u that
    // the delete methods store, so the first comparison with a real name or value differs and the
    // GL call is made.
    std::memset(&gl_, 0xFF, sizeof gl_);
}

// Takes everything down in dependency order: bindings, cached declarations and programs, swap
// chain surfaces, the remaining children, the device's own GL objects and last the context.
// Whether GL may be called is decided once at the top and passed on to the children.
GlDevice::~GlDevice()
{
    // A window destroyed before its device takes the current context with it (the
    // application shuts the device down in the window's last message).
    const bool usable = contextUsable();
    dropBindings();
    fvfDeclarations_.clear();
    for (Ref<Program>& program : fixedFunction_)
        program.reset();
    if (backBuffer_)
        backBuffer_->release();
    if (autoDepth_)
        autoDepth_->release();
    // What the application still holds stays valid as an object but no longer
    // reaches GL.
    while (children_) {
        DeviceChild* child = children_;
        removeChild(child);
        child->orphan(usable);
    }
    // The names below belong to this context. With no context current, or another one, the calls
    // would have no target or would delete someone else's objects, so they are skipped.
    if (usable) {
        if (resolve_.name)
            glDeleteTextures(1, &resolve_.name);
        glDeleteBuffers(1, &uniformBuffer_);
        glDeleteBuffers(1, &vertexStream_.buffer);
        glDeleteBuffers(1, &indexStream_.buffer);
        glDeleteSamplers(static_cast<GLsizei>(samplers_.size()), samplers_.data());
        const GLuint framebuffers[] = {mainFramebuffer_, readFramebuffer_, drawFramebuffer_};
        glDeleteFramebuffers(3, framebuffers);
        glDeleteVertexArrays(1, &vertexArray_);
    }
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    // Cleared only after the context is gone, so that create accepts a new device from this point
    // on.
    liveDevice = nullptr;
}

// Builds the GL state that lasts as long as the device and lowers the adapter's capabilities to
// what this context offers. False when GL recorded an error along the way; create then gives up
// the device.
bool GlDevice::initGl()
{
    // Clip control is core since GL 4.5 and an extension before that. It is used only when the
    // adapter record allows it and the context has it; otherwise depthEpilogue_ is set, and the
    // 0..1 depth range has to be brought to GL's default -1..1 in the shader.
    const bool hasClipControl = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
    depthEpilogue_ = !(adapter_.clipControl && hasClipControl);
    if (!depthEpilogue_)
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    // Direct3D's front faces wind clockwise on the screen; the vertex
    // epilogue's flip of y makes them counter-clockwise in GL's window.
    frontFace_ = GL_CCW;

    // Limits are only ever lowered. With 16384 in the adapter's caps and 8192 from GL the result
    // is 8192; with 4096 in the caps it stays 4096.
    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    caps_.maxTextureWidth = std::min<uint32_t>(caps_.maxTextureWidth, static_cast<uint32_t>(value));
    caps_.maxTextureHeight = std::min<uint32_t>(caps_.maxTextureHeight, static_cast<uint32_t>(value));
    GLint drawBuffers = 0, attachments = 0;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &attachments);
    // Each target needs both an attachment point and a draw buffer, and the device's own arrays
    // hold MaxRenderTargets entries, so the smallest of the four numbers counts. setRenderTarget
    // checks its index against this value.
    caps_.numSimultaneousRTs =
        std::min({caps_.numSimultaneousRTs, static_cast<uint32_t>(drawBuffers), static_cast<uint32_t>(attachments),
                  MaxRenderTargets});
    caps_.maxSimultaneousTextures = std::min(caps_.maxSimultaneousTextures, MaxTextureStages);
    if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic")) {
        GLfloat most = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
        caps_.maxAnisotropy = std::min<uint32_t>(caps_.maxAnisotropy, static_cast<uint32_t>(most));
    } else {
        caps_.maxAnisotropy = 1;
    }
    // Reached with 1 both when the extension is absent and when the caps said so from the start;
    // either way the filter flags must agree with it, so that an application does not choose a
    // filter it was told has no effect.
    if (caps_.maxAnisotropy <= 1) {
        caps_.textureFilterCaps &= ~(filterCaps::MinAnisotropic | filterCaps::MagAnisotropic);
        caps_.cubeTextureFilterCaps &= ~(filterCaps::MinAnisotropic | filterCaps::MagAnisotropic);
    }
    GLint samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &samples);
    // The multisample checks in fillPresentParameters and in the surface factories all rely on
    // this lowered value.
    adapter_.maxSamples = std::min<uint32_t>(adapter_.maxSamples, static_cast<uint32_t>(samples));

    glGenVertexArrays(1, &vertexArray_);
    // A core context has no default vertex array object, and attribute setup and draws need one
    // bound. This one is bound here once.
    glBindVertexArray(vertexArray_);
    glGenFramebuffers(1, &mainFramebuffer_);
    glGenFramebuffers(1, &readFramebuffer_);
    glGenFramebuffers(1, &drawFramebuffer_);
    glGenBuffers(1, &uniformBuffer_);
    glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_);
    // Reserves room for one DeviceUniforms block without contents, and the next call ties the
    // buffer to uniform binding point 0.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(DeviceUniforms), nullptr, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, uniformBuffer_);
    glGenSamplers(static_cast<GLsizei>(samplers_.size()), samplers_.data());
    // A sampler object bound to a unit overrides the sampling parameters of whatever texture is
    // bound there, so filter and address modes can follow the sampler and not the texture. The
    // upload unit, one past the last sampler, gets none.
    for (unsigned unit = 0; unit < MaxSamplers; ++unit)
        glBindSampler(unit, samplers_[unit]);
    // The starting sizes are 1 MiB for vertices (1 << 20) and 256 KiB for indices (1 << 18). Both
    // buffers get storage but no contents here.
    vertexStream_.size = 1u << 20;
    indexStream_.size = 1u << 18;
    for (Stream* s : {&vertexStream_, &indexStream_}) {
        glGenBuffers(1, &s->buffer);
        glBindBuffer(GL_COPY_WRITE_BUFFER, s->buffer);
        glBufferData(GL_COPY_WRITE_BUFFER, s->size, nullptr, GL_STREAM_DRAW);
    }
    stats_.objectsMade += 6 + MaxSamplers;

    // Rows are tightly packed in both directions. With GL's default alignment of 4, a row of three
    // 2-byte pixels would be taken as 8 bytes and not 6, and readSurface and writeSurface would
    // skew such images.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Makes GL take the point size that the vertex shader writes; without it the fixed glPointSize
    // value would apply.
    glEnable(GL_PROGRAM_POINT_SIZE);
    // What a vertex without the element reads, as in Direct3D: white diffuse,
    // no specular, a point size of 1.
    glVertexAttrib4f(attribute::Color0, 1, 1, 1, 1);
    glVertexAttrib4f(attribute::Color1, 0, 0, 0, 0);
    glVertexAttrib4f(attribute::PSize, 1, 0, 0, 1);
    return glGetError() == GL_NO_ERROR;
}

// Puts the child at the head of the intrusive list, in constant time and without allocation. The
// list holds no references; reset and the destructor walk it to find what was made from this
// device.
void GlDevice::addChild(DeviceChild* child)
{
    child->nextChild = children_;
    child->prevChild = nullptr;
    if (children_)
        children_->prevChild = child;
    children_ = child;
}

// Unlinks the child and clears its links. For a child that is no longer in the list both links are
// null and it is not the head, so a second call changes nothing.
void GlDevice::removeChild(DeviceChild* child)
{
    if (child->prevChild)
        child->prevChild->nextChild = child->nextChild;
    else if (children_ == child)
        children_ = child->nextChild;
    if (child->nextChild)
        child->nextChild->prevChild = child->prevChild;
    child->prevChild = child->nextChild = nullptr;
}

// ---------------------------------------------------------------------------
// GL object bookkeeping

unsigned GlDevice::makeTexture()
{
    GLuint name = 0;
    glGenTextures(1, &name);
    ++stats_.objectsMade;
    return name;
}

unsigned GlDevice::makeRenderbuffer()
{
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    ++stats_.objectsMade;
    return name;
}

unsigned GlDevice::makeBuffer()
{
    GLuint name = 0;
    glGenBuffers(1, &name);
    ++stats_.objectsMade;
    return name;
}

// True while this device's context is the current one on the calling thread. The delete methods
// test it first because objects can outlive the window and its context, or be released while
// another context is current.
bool GlDevice::contextUsable() const
{
    return SDL_GL_GetCurrentContext() == context_;
}

void GlDevice::deleteTexture(unsigned name)
{
    if (!contextUsable())
        return;
    // GL may hand out a deleted name again for a new texture. If the shadow still held the old
    // name, the new texture would look bound already and its bind would be skipped, so matching
    // units go back to unknown. The loop includes MaxSamplers itself, which is the upload unit.
    glDeleteTextures(1, &name);
    for (unsigned unit = 0; unit <= MaxSamplers; ++unit)
        if (gl_.unitTexture[unit] == name)
            gl_.unitTexture[unit] = gl_.unitTarget[unit] = ~0u;
}

void GlDevice::deleteRenderbuffer(unsigned name)
{
    if (!contextUsable())
        return;
    glDeleteRenderbuffers(1, &name);
}

void GlDevice::deleteBuffer(unsigned name)
{
    if (!contextUsable())
        return;
    glDeleteBuffers(1, &name);
    // The same reuse of names applies to buffers: vertex attributes remember the buffer they read
    // from, and the three binding points below remember theirs, so each record of this name has to
    // go.
    for (unsigned i = 0; i < attribute::Count; ++i)
        if (gl_.attribBuffer[i] == name)
            gl_.attribBuffer[i] = ~0u;
    for (uint32_t* binding : {&gl_.arrayBuffer, &gl_.elementBuffer, &gl_.copyBuffer})
        if (*binding == name)
            *binding = ~0u;
}

void GlDevice::deleteProgram(unsigned name)
{
    if (!contextUsable())
        return;
    glDeleteProgram(name);
    // Returning the shadow to unknown makes the next use of a program set it again, even if a new
    // program is given the same name.
    if (gl_.program == name)
        gl_.program = ~0u;
}

// The colour and depth entries of gl_ record surfaces by serial number and not by GL name.
// Dropping the serial makes the next target setup attach afresh instead of relying on an
// attachment to this surface.
void GlDevice::forgetSurface(uint32_t serial)
{
    for (uint32_t& color : gl_.color)
        if (color == serial)
            color = ~0u;
    if (gl_.depth == serial)
        gl_.depth = ~0u;
}

// Uploads go through a unit of their own, so they leave the textures bound for drawing as they
// are. The active unit is switched only when needed; the bind itself is always made, and both
// target and name are recorded.
void GlDevice::bindUploadTexture(unsigned target, unsigned name)
{
    if (gl_.activeUnit != UploadUnit) {
        glActiveTexture(GL_TEXTURE0 + UploadUnit);
        gl_.activeUnit = UploadUnit;
    }
    glBindTexture(target, name);
    gl_.unitTarget[UploadUnit] = target;
    gl_.unitTexture[UploadUnit] = name;
}

// Uses the copy-write binding point, which no draw reads from. Binding an index buffer as
// GL_ELEMENT_ARRAY_BUFFER for an upload would instead change the vertex array object that is
// bound.
void GlDevice::bindUploadBuffer(unsigned name)
{
    if (gl_.copyBuffer != name) {
        glBindBuffer(GL_COPY_WRITE_BUFFER, name);
        gl_.copyBuffer = name;
    }
}

void GlDevice::bindFramebuffer(unsigned target, unsigned framebuffer)
{
    // The target must be one of the two separate ones. GL_FRAMEBUFFER would set both bindings in
    // GL while only the draw shadow was updated here.
    uint32_t& shadow = target == GL_READ_FRAMEBUFFER ? gl_.readFramebuffer : gl_.drawFramebuffer;
    if (shadow != framebuffer) {
        glBindFramebuffer(target, framebuffer);
        shadow = framebuffer;
    }
}

// Attaches to the framebuffer currently bound at that target, so bindFramebuffer comes first.
// Attaching renderbuffer 0 detaches whatever is there, a texture as well, so a null image needs no
// knowledge of what was attached before.
void GlDevice::attachImage(unsigned framebufferTarget, unsigned attachment, const GlImage* image)
{
    if (!image)
        glFramebufferRenderbuffer(framebufferTarget, attachment, GL_RENDERBUFFER, 0);
    else if (image->renderbuffer)
        glFramebufferRenderbuffer(framebufferTarget, attachment, GL_RENDERBUFFER, image->name);
    else
        glFramebufferTexture2D(framebufferTarget, attachment, image->target, image->name, image->level);
}

// Copies a whole colour surface to memory, row 0 first and without padding; the memory must hold
// width times height pixels of the surface's upload format. False, with the memory untouched, for
// a depth surface or a multisampled one, as glReadPixels cannot read multisampled framebuffers.
bool GlDevice::readSurface(const GlSurface& surface, uint8_t* memory)
{
    const GlImage image = surface.image();
    if (image.samples || surface.isDepth())
        return false;
    bindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    attachImage(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, &image);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    const FormatInfo& f = surface.format();
    glReadPixels(0, 0, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), f.uploadFormat,
                 f.uploadType, memory);
    return true;
}

void GlDevice::writeSurface(const GlSurface& surface, const uint8_t* memory)
{
    const GlImage image = surface.image();
    // glTexSubImage2D needs a texture, so a surface kept in a renderbuffer is left as it is, and
    // the caller is not told.
    if (image.renderbuffer)
        return;
    bindUploadTexture(GL_TEXTURE_2D, image.name);
    const FormatInfo& f = surface.format();
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height),
                    f.uploadFormat, f.uploadType, memory);
}

// ---------------------------------------------------------------------------
// Present parameters and the swap chain

Result GlDevice::fillPresentParameters(PresentParameters& p) const
{
    // Checks the parameters and fills in what may be left open. It writes into p as it goes, so p
    // can be partly filled when the result is InvalidCall. It touches neither the window nor GL,
    // which lets create and reset call it before they change anything by it.
    if (p.deviceWindow && p.deviceWindow != window_)
        return Result::InvalidCall;
    p.deviceWindow = window_;
    // A count of 0 means 1, and up to 3 is accepted. Whatever the count, makeSwapChain makes a
    // single back buffer surface.
    if (p.backBufferCount == 0)
        p.backBufferCount = 1;
    if (p.backBufferCount > 3)
        return Result::InvalidCall;
    // In a window a missing size comes from the client area and a missing format from the desktop.
    // A minimised window may report 0 by 0, so each side is raised to at least 1. Full screen has
    // no such defaults: size and format must be given.
    if (p.windowed) {
        if (p.fullScreenRefreshRate != 0)
            return Result::InvalidCall;
        const WindowSize client = window_->clientSize();
        if (p.backBufferWidth == 0)
            p.backBufferWidth = static_cast<uint32_t>(std::max(client.width, 1));
        if (p.backBufferHeight == 0)
            p.backBufferHeight = static_cast<uint32_t>(std::max(client.height, 1));
        if (p.backBufferFormat == Format::Unknown)
            p.backBufferFormat = adapter_.desktop.format;
    } else if (p.backBufferWidth == 0 || p.backBufferHeight == 0 || p.backBufferFormat == Format::Unknown) {
        return Result::InvalidCall;
    }
    if (!isBackBufferFormat(p.backBufferFormat) || p.backBufferWidth > caps_.maxTextureWidth ||
        p.backBufferHeight > caps_.maxTextureHeight)
        return Result::InvalidCall;
    const auto samples = static_cast<uint32_t>(p.multiSampleType);
    // Multisampling rules out a lockable back buffer, since its samples cannot be read or written
    // directly as pixels, and it is accepted only with the Discard effect. A maskable type must
    // lie between 2 samples and the adapter's maximum and have quality 0.
    if (p.multiSampleType != MultisampleType::None) {
        const bool supported = p.multiSampleType == MultisampleType::NonMaskable
                                   ? p.multiSampleQuality + 2 <= adapter_.maxSamples
                                   : samples >= 2 && samples <= adapter_.maxSamples && p.multiSampleQuality == 0;
        if (!supported || p.swapEffect != SwapEffect::Discard || (p.flags & presentFlags::LockableBackBuffer))
            return Result::InvalidCall;
    }
    if (p.swapEffect < SwapEffect::Discard || p.swapEffect > SwapEffect::Copy ||
        !validPresentInterval(p.presentationInterval))
        return Result::InvalidCall;
    if (p.enableAutoDepthStencil) {
        const bool listed = std::find(adapter_.depthFormats.begin(), adapter_.depthFormats.end(),
                                      p.autoDepthStencilFormat) != adapter_.depthFormats.end();
        if (!listed)
            return Result::InvalidCall;
    }
    return Result::Ok;
}

// Switches the window and records the mode that getDisplayMode reports. A refused full-screen
// switch is logged and does not fail the call. The parameters must have passed
// fillPresentParameters, so that size, format and interval hold usable values.
void GlDevice::applyDisplayMode(const PresentParameters& p)
{
    if (!p.windowed) {
        if (!window_->setFullscreen(true, static_cast<int>(p.backBufferWidth), static_cast<int>(p.backBufferHeight),
                                    static_cast<int>(p.fullScreenRefreshRate)))
            debugFailure(("full-screen mode refused: " + window_->lastError()).c_str());
        // With no refresh rate given, the desktop's rate is reported. A 1280x720 A8R8G8B8 back
        // buffer at rate 0 on a 60 Hz desktop is reported as 1280x720, 60, X8R8G8B8.
        displayMode_ = {p.backBufferWidth, p.backBufferHeight,
                        p.fullScreenRefreshRate ? p.fullScreenRefreshRate : adapter_.desktop.refreshRate,
                        displayFormat(p.backBufferFormat)};
    } else {
        displayMode_ = adapter_.desktop;
    }
    const auto interval = static_cast<uint32_t>(swapIntervalOf(p.presentationInterval));
    if (interval != swapInterval_) {
        SDL_GL_SetSwapInterval(static_cast<int>(interval));
        swapInterval_ = interval;
    }
}

// Replaces the back buffer and, when asked for, the depth surface. The old ones are released
// first, so both sets are not needed in memory together, and each pointer is cleared before its
// release. On failure the new surface stays in the member, and reset or the destructor releases it
// later.
Result GlDevice::makeSwapChain(const PresentParameters& p)
{
    if (backBuffer_)
        std::exchange(backBuffer_, nullptr)->release();
    if (autoDepth_)
        std::exchange(autoDepth_, nullptr)->release();
    SurfaceDesc desc;
    desc.format = p.backBufferFormat;
    desc.usage = usage::RenderTarget;
    desc.multiSampleType = p.multiSampleType;
    desc.multiSampleQuality = p.multiSampleQuality;
    desc.width = p.backBufferWidth;
    desc.height = p.backBufferHeight;
    const bool lockable = (p.flags & presentFlags::LockableBackBuffer) != 0;
    backBuffer_ = new GlSurface(this, desc, lockable, false);
    if (!backBuffer_->allocate())
        return Result::OutOfVideoMemory;
    if (p.enableAutoDepthStencil) {
        // The description is reused on purpose: the depth surface must have the size and sample
        // count of the back buffer to be used with it, so only format and usage change.
        desc.format = p.autoDepthStencilFormat;
        desc.usage = usage::DepthStencil;
        autoDepth_ = new GlSurface(this, desc, false, false);
        if (!autoDepth_->allocate())
            return Result::OutOfVideoMemory;
    }
    return Result::Ok;
}

// ---------------------------------------------------------------------------
// Frames, loss and reset

Result GlDevice::testCooperativeLevel()
{
    logCall("testCooperativeLevel()");
    // Steps the simulated loss forward, one call at a time. After loseDevice(2) the first two
    // calls answer DeviceLost and the third DeviceNotReset, as does each later call until reset
    // succeeds. After loseDevice(0) the first call already answers DeviceNotReset.
    switch (lostState_) {
    case LostState::Ok:
        return Result::Ok;
    case LostState::Lost:
        if (lostAnswers_ > 0) {
            --lostAnswers_;
            return Result::DeviceLost;
        }
        lostState_ = LostState::NotReset;
        return Result::DeviceNotReset;
    case LostState::NotReset:
        break;
    }
    return Result::DeviceNotReset;
}

// Only marks the device as lost; no GL object is touched. From then on present answers DeviceLost,
// and lostAnswers sets how many polls pass before a reset is accepted.
void GlDevice::loseDevice(uint32_t lostAnswers)
{
    logCall("loseDevice(%u)", lostAnswers);
    lostState_ = LostState::Lost;
    lostAnswers_ = lostAnswers;
}

// Lets go of each object the device holds as current state. reset needs this before it counts
// references, so that the device's own bindings do not make an object look as if the application
// still held it.
void GlDevice::dropBindings()
{
    for (Ref<BaseTexture>& t : textures_)
        t.reset();
    for (Ref<Surface>& t : targets_)
        t.reset();
    depthStencil_.reset();
    stream_.reset();
    indices_.reset();
    declaration_.reset();
    program_.reset();
    fvf_ = 0;
}

// Brings the device back with new parameters. The stages are strict: refuse while the loss lasts,
// drop bindings, look for objects that block, change mode and swap chain, then restore default
// states. A failure past the first check leaves the device in NotReset with its bindings gone, so
// the application has to call reset again.
Result GlDevice::reset(PresentParameters& params)
{
    logCall("reset(%ux%u, format %u, windowed %d, samples %u)", params.backBufferWidth, params.backBufferHeight,
            static_cast<uint32_t>(params.backBufferFormat), params.windowed ? 1 : 0,
            static_cast<uint32_t>(params.multiSampleType));
    // A lost device whose answers have run out may be reset directly, without another
    // testCooperativeLevel in between.
    if (lostState_ == LostState::Lost && lostAnswers_ > 0)
        return Result::DeviceLost;
    inScene_ = false;
    dropBindings();
    // Every object of the default pool (and every outside reference to the
    // swap chain's surfaces) must be gone, as Direct3D requires.
    uint32_t blocking = 0;
    for (DeviceChild* child = children_; child; child = child->nextChild)
        blocking += child->blocksReset() ? 1 : 0;
    // The device itself holds one reference to each of the two surfaces, so a count above 1 means
    // that someone outside holds another. Both together add one to the number in the message.
    if ((backBuffer_ && backBuffer_->referenceCount() > 1) || (autoDepth_ && autoDepth_->referenceCount() > 1))
        ++blocking;
    if (blocking) {
        debugFailure(("reset refused: " + std::to_string(blocking) + " object(s) of the default pool or the swap chain still held").c_str());
        lostState_ = LostState::NotReset;
        return Result::InvalidCall;
    }
    if (params.windowed && window_->isFullscreen())
        window_->setFullscreen(false, 0, 0, 0);
    Result result = fillPresentParameters(params);
    if (succeeded(result)) {
        applyDisplayMode(params);
        result = makeSwapChain(params);
    }
    if (failed(result)) {
        lostState_ = LostState::NotReset;
        return result;
    }
    params_ = params;
    setDefaultStates();
    // The targets behind the old shadow values are gone, so everything is marked unknown and
    // dirty, and the next draw sets its state in full.
    invalidateGl();
    lostState_ = LostState::Ok;
    return Result::Ok;
}

void GlDevice::invalidateGl()
{
    std::memset(&gl_, 0xFF, sizeof gl_);
    dirty_ = ~0u;
}

Result GlDevice::present()
{
    logCall("present()");
    // Both Lost and NotReset answer DeviceLost here; testCooperativeLevel is what tells the two
    // apart.
    if (lostState_ != LostState::Ok)
        return Result::DeviceLost;
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(sdlWindow(window_), &width, &height);
    // A minimised window can have no drawable area; then there is nothing to copy to, but the swap
    // is still made and counted.
    if (width > 0 && height > 0) {
        const GlImage source = backBuffer_->image();
        // The rectangle is upside down so that the blit flips the image. In a window 600 high, top
        // is 600 and bottom 0, so row 0 of the back buffer lands on the window's highest row.
        const Rect destRect{0, height, width, 0}; // the window's rows run bottom-up
        blit(source, wholeRect(source.width, source.height), nullptr, destRect,
             source.width == static_cast<uint32_t>(width) && source.height == static_cast<uint32_t>(height)
                 ? GL_NEAREST
                 : GL_LINEAR);
    }
    SDL_GL_SwapWindow(sdlWindow(window_));
    ++stats_.presents;
    return Result::Ok;
}

Result GlDevice::beginScene()
{
    logCall("beginScene()");
    // Scenes only have to pair up: a second begin, or an end without a begin, is an InvalidCall.
    // No GL work hangs on them, and reset ends an open scene.
    if (inScene_)
        return Result::InvalidCall;
    inScene_ = true;
    return Result::Ok;
}

Result GlDevice::endScene()
{
    logCall("endScene()");
    if (!inScene_)
        return Result::InvalidCall;
    inScene_ = false;
    return Result::Ok;
}

Result GlDevice::getDeviceCaps(Caps& caps) const
{
    caps = caps_;
    caps.deviceType = type_;
    return Result::Ok;
}

Result GlDevice::getDisplayMode(uint32_t swapChain, DisplayMode& mode) const
{
    if (swapChain != 0)
        return Result::InvalidCall;
    mode = displayMode_;
    return Result::Ok;
}

// Accepted for the application's sake and logged; the processing itself does not change.
Result GlDevice::setSoftwareVertexProcessing(bool software)
{
    logCall("setSoftwareVertexProcessing(%d)", software ? 1 : 0);
    return Result::Ok;
}

// ---------------------------------------------------------------------------
// Copies

const GlImage& GlDevice::resolveImage(uint32_t width, uint32_t height, unsigned internalFormat)
{
    // One cached texture serves all resolves and is remade when size or format differs from the
    // last use, so alternating between two sizes remakes it each time. The reference returned
    // points at the member, and its contents last only until the next call.
    if (!resolve_.name || resolve_.width != width || resolve_.height != height ||
        resolve_.internalFormat != internalFormat) {
        if (resolve_.name)
            deleteTexture(resolve_.name);
        resolve_ = {};
        resolve_.target = GL_TEXTURE_2D;
        resolve_.name = makeTexture();
        resolve_.width = width;
        resolve_.height = height;
        resolve_.internalFormat = internalFormat;
        bindUploadTexture(GL_TEXTURE_2D, resolve_.name);
        // No pixels are passed, so format and type only have to be a combination GL accepts for
        // the internal format: red float for R32F, four bytes for the others.
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), static_cast<GLsizei>(width),
                     static_cast<GLsizei>(height), 0, internalFormat == GL_R32F ? GL_RED : GL_RGBA,
                     internalFormat == GL_R32F ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
        // The default minification filter expects a whole mip chain. Limiting the texture to level
        // 0 makes it complete with its single level.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    return resolve_;
}

// The single place where a blit is issued; a null dest means the window's framebuffer. Equal
// rectangles and formats are the caller's duty when the source is multisampled, and blit sees to
// that.
void GlDevice::copyImage(const GlImage& source, const Rect& s, const GlImage* dest, const Rect& d, unsigned filter)
{
    bindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    attachImage(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, &source);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    if (dest) {
        bindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_);
        attachImage(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, dest);
    } else {
        bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    }
    // The scissor test also cuts blits, so one left over from drawing would clip the copy.
    setScissor(false, {});
    if (gl_.colorMask[0] != 0xF) {
        // Blits honour no write mask, but GL's colour mask of draw buffer 0 is
        // shared with the window's framebuffer; be sure it lets everything in.
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl_.colorMask[0] = 0xF;
    }
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT, filter);
    // The framebuffers, scissor and colour mask now serve the copy and not the next draw, so all
    // state is marked for another look.
    markDirty(~0u);
}

// Takes source by value because it may swap it for the resolved copy. A 4-sample 800x600 image
// going to a 1024x768 window is resolved to 800x600 first and then scaled. A present always takes
// this way when multisampled, since it has no dest image.
void GlDevice::blit(GlImage source, Rect sourceRect, const GlImage* dest, const Rect& destRect, unsigned filter)
{
    const bool sameSize = sourceRect.right - sourceRect.left == destRect.right - destRect.left &&
                          sourceRect.bottom - sourceRect.top == destRect.bottom - destRect.top;
    // GL resolves only between equal rectangles of equal formats; anything else
    // goes through a single-sampled copy of the whole source first.
    if (source.samples && (!sameSize || !dest || dest->internalFormat != source.internalFormat)) {
        const GlImage& resolved = resolveImage(source.width, source.height, source.internalFormat);
        const Rect whole = wholeRect(source.width, source.height);
        copyImage(source, whole, &resolved, whole, GL_NEAREST);
        source = resolved;
    }
    copyImage(source, sourceRect, dest, destRect, filter);
}

Result GlDevice::stretchRect(Surface* sourceSurface, const Rect* sourceRect, Surface* destSurface,
                             const Rect* destRect, TextureFilter filter)
{
    logCall("stretchRect(filter %u)", static_cast<uint32_t>(filter));
    GlSurface* source = surfaceOf(sourceSurface, this);
    GlSurface* dest = surfaceOf(destSurface, this);
    // Source and destination must be two different colour surfaces of this device, and the
    // destination a single-sampled render target. The range test on the filter relies on
    // Anisotropic being the last value accepted.
    if (!source || !dest || source == dest || source->isDepth() || dest->isDepth() || !dest->isRenderTarget() ||
        dest->samples() != 0 || filter > TextureFilter::Anisotropic)
        return Result::InvalidCall;
    const SurfaceDesc& sd = source->desc();
    const SurfaceDesc& dd = dest->desc();
    const Rect s = sourceRect ? *sourceRect : wholeRect(sd.width, sd.height);
    const Rect d = destRect ? *destRect : wholeRect(dd.width, dd.height);
    if (!rectWithin(s, sd.width, sd.height) || !rectWithin(d, dd.width, dd.height))
        return Result::InvalidCall;
    // While the device is lost, valid calls report success and draw nothing, as in Direct3D; the
    // application learns of the loss from present. clear does the same.
    if (isLost())
        return Result::Ok;
    const GlImage destImage = dest->image();
    blit(source->image(), s, &destImage, d, filter == TextureFilter::Linear || filter == TextureFilter::Anisotropic
                                                ? GL_LINEAR
                                                : GL_NEAREST);
    // copyImage has left the destination attached to the bound draw framebuffer, so a clear
    // restricted to alpha and to rectangle d finishes the job. The colour mask is set through GL
    // directly, hence the shadow is written by hand to match.
    if (!source->format().hasAlpha && dest->format().hasAlpha) {
        // An X format holds no alpha; copied into one that does, it reads as opaque.
        glColorMaski(0, GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        gl_.colorMask[0] = colorWrite::Alpha;
        setScissor(true, d);
        const float opaque[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        glClearBufferfv(GL_COLOR, 0, opaque);
    }
    return Result::Ok;
}

// ---------------------------------------------------------------------------
// Targets

Result GlDevice::getBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type, Ref<Surface>& surface)
{
    surface.reset();
    // Only buffer 0 can be fetched, even when a higher back buffer count was accepted. The
    // reference handed out counts as an outside one, and reset is refused until it is released.
    if (swapChain != 0 || index != 0 || type != BackBufferType::Mono || !backBuffer_)
        return Result::InvalidCall;
    surface = Ref<Surface>::share(backBuffer_);
    return Result::Ok;
}

Result GlDevice::getDepthStencilSurface(Ref<Surface>& surface)
{
    surface = depthStencil_;
    return surface ? Result::Ok : Result::NotFound;
}

Result GlDevice::getRenderTarget(uint32_t index, Ref<Surface>& surface)
{
    surface.reset();
    if (index >= MaxRenderTargets)
        return Result::InvalidCall;
    surface = targets_[index];
    return surface ? Result::Ok : Result::NotFound;
}

Result GlDevice::setRenderTarget(uint32_t index, Surface* surface)
{
    logCall("setRenderTarget(%u, %s)", index, surface ? "surface" : "null");
    GlSurface* target = surfaceOf(surface, this);
    // Target 0 must always be there, while null on a higher index empties that slot. A surface
    // that is not null but gave no target belongs to another device or is of another kind. Past
    // this test, target is not null when index is 0, which the viewport line relies on.
    if (index >= caps_.numSimultaneousRTs || (index == 0 && !surface) || (surface && !target) ||
        (target && !target->isRenderTarget()))
        return Result::InvalidCall;
    targets_[index] = Ref<Surface>::share(surface);
    if (index == 0) {
        // Setting target 0 resets the viewport to the whole surface with depth 0 to 1, as in
        // Direct3D, so a smaller viewport has to be set after the target and not before it.
        viewport_ = {0, 0, target->desc().width, target->desc().height, 0.0f, 1.0f};
        markDirty(~0u);
    }
    markDirty(~0u);
    return Result::Ok;
}

Result GlDevice::setDepthStencilSurface(Surface* surface)
{
    logCall("setDepthStencilSurface(%s)", surface ? "surface" : "null");
    GlSurface* depth = surfaceOf(surface, this);
    // Null is allowed and means drawing without a depth buffer; anything else must be a depth
    // surface of this device.
    if (surface && (!depth || !depth->isDepth()))
        return Result::InvalidCall;
    depthStencil_ = Ref<Surface>::share(surface);
    markDirty(~0u);
    return Result::Ok;
}

Result GlDevice::createRenderTarget(uint32_t width, uint32_t height, Format format, MultisampleType multiSample,
                                    uint32_t quality, bool lockable, Ref<Surface>& surface)
{
    logCall("createRenderTarget(%ux%u, format %u, samples %u, lockable %d)", width, height,
            static_cast<uint32_t>(format), static_cast<uint32_t>(multiSample), lockable ? 1 : 0);
    surface.reset();
    const FormatInfo* info = formatInfo(format);
    const auto samples = static_cast<uint32_t>(multiSample);
    // The sample count must be 0 or between 2 and the adapter's maximum, quality must be 0, and a
    // multisampled target cannot be lockable. Non-maskable multisampling is accepted for the swap
    // chain only.
    if (!info || !info->renderTarget || width == 0 || height == 0 || width > caps_.maxTextureWidth ||
        height > caps_.maxTextureHeight || multiSample == MultisampleType::NonMaskable ||
        (samples && (samples < 2 || samples > adapter_.maxSamples || lockable)) || quality != 0)
        return Result::InvalidCall;
    SurfaceDesc desc;
    desc.format = format;
    desc.usage = usage::RenderTarget;
    desc.multiSampleType = multiSample;
    desc.width = width;
    desc.height = height;
    auto made = Ref<GlSurface>::adopt(new GlSurface(this, desc, lockable, true));
    // When the storage cannot be had, the local reference goes out of scope and frees the object;
    // the caller's reference was emptied above and stays null.
    if (!made->allocate())
        return Result::OutOfVideoMemory;
    surface = std::move(made);
    return Result::Ok;
}

Result GlDevice::createDepthStencilSurface(uint32_t width, uint32_t height, Format format, MultisampleType multiSample,
                                           uint32_t quality, bool discard, Ref<Surface>& surface)
{
    logCall("createDepthStencilSurface(%ux%u, format %u, samples %u)", width, height, static_cast<uint32_t>(format),
            static_cast<uint32_t>(multiSample));
    surface.reset();
    const FormatInfo* info = formatInfo(format);
    const auto samples = static_cast<uint32_t>(multiSample);
    // Being a depth format in the table is not enough; the adapter must list it as well, the same
    // test that fillPresentParameters makes for the automatic depth surface.
    const bool listed = std::find(adapter_.depthFormats.begin(), adapter_.depthFormats.end(), format) !=
                        adapter_.depthFormats.end();
    if (!info || !info->depth || !listed || width == 0 || height == 0 || width > caps_.maxTextureWidth ||
        height > caps_.maxTextureHeight || multiSample == MultisampleType::NonMaskable ||
        (samples && (samples < 2 || samples > adapter_.maxSamples)) || quality != 0)
        return Result::InvalidCall;
    SurfaceDesc desc;
    desc.format = format;
    desc.usage = usage::DepthStencil;
    desc.multiSampleType = multiSample;
    desc.width = width;
    desc.height = height;
    auto made = Ref<GlSurface>::adopt(new GlSurface(this, desc, false, true));
    if (!made->allocate())
        return Result::OutOfVideoMemory;
    surface = std::move(made);
    return Result::Ok;
}

Result GlDevice::setViewport(const Viewport& v)
{
    logCall("setViewport(%u, %u, %u, %u, %g, %g)", v.x, v.y, v.width, v.height, v.minZ, v.maxZ);
    if (!targets_[0]) // after a failed reset
        return Result::InvalidCall;
    const SurfaceDesc& target = static_cast<GlSurface*>(targets_[0].get())->desc();
    // Compares with what is left to the right of x, not with x + width, which could wrap around in
    // unsigned arithmetic. At x 600 on a target 640 wide, a width of 40 passes and 41 is refused.
    // The tests on x and y come first, so the subtractions cannot go below 0.
    const bool inside = v.width > 0 && v.height > 0 && v.x <= target.width && v.y <= target.height &&
                        v.width <= target.width - v.x && v.height <= target.height - v.y;
    const bool depthOk = v.minZ >= 0.0f && v.minZ <= 1.0f && v.maxZ >= 0.0f && v.maxZ <= 1.0f;
    if (!inside || !depthOk)
        return Result::InvalidCall;
    viewport_ = v;
    markDirty(~0u);
    return Result::Ok;
}

Result GlDevice::getViewport(Viewport& viewport) const
{
    viewport = viewport_;
    return Result::Ok;
}

// Clears the viewport, or its overlap with each rectangle given, on the surfaces the flags name. A
// flag for a depth or stencil buffer that is not attached is ignored here. Stencil uses the low 8
// bits of its value.
Result GlDevice::clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t color, float z,
                       uint32_t stencil)
{
    logCall("clear(%u, 0x%x, 0x%08x, %g, %u)", rectCount, flags, color, z, stencil);
    // isnan needs its own test: comparisons with NaN are false, so the two range tests would let
    // it through.
    if (flags == 0 || (flags & ~(clearFlags::Target | clearFlags::ZBuffer | clearFlags::Stencil)) ||
        (rectCount && !rects) || std::isnan(z) || z < 0.0f || z > 1.0f)
        return Result::InvalidCall;
    if (isLost())
        return Result::Ok;
    // The targets have to be attached before anything below is read: targetsComplete_,
    // depthAttached_ and attachedMask_ describe what is attached. An incomplete set of targets
    // clears nothing and still reports success.
    applyTargets(true);
    if (!targetsComplete_)
        return Result::Ok;
    applyColorMask(true);
    const Rect area{static_cast<int32_t>(viewport_.x), static_cast<int32_t>(viewport_.y),
                    static_cast<int32_t>(viewport_.x + viewport_.width),
                    static_cast<int32_t>(viewport_.y + viewport_.height)};
    // The colour is packed as alpha, red, green, blue from the high byte down. 0x80FF0000 gives
    // red 1, green and blue 0 and alpha 128 / 255, about 0.5.
    const float rgba[4] = {((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                           ((color >> 24) & 0xFF) / 255.0f};
    const GlSurface* depth = static_cast<GlSurface*>(depthStencil_.get());
    const bool clearDepth = (flags & clearFlags::ZBuffer) && depthAttached_;
    const bool clearStencil = (flags & clearFlags::Stencil) && depthAttached_ && depth->format().stencil;
    // GL clears obey the write masks, so a depth or stencil mask left closed by the last draw
    // would make the clear do nothing.
    if (clearDepth && changed(gl_.depthMask, 1u))
        glDepthMask(GL_TRUE);
    if (clearStencil && changed(gl_.stencilWriteMask, 0xFFu))
        glStencilMask(0xFF);
    const uint32_t count = rectCount ? rectCount : 1;
    for (uint32_t i = 0; i < count; ++i) {
        Rect r = area;
        if (rectCount) {
            // Cuts the rectangle to the viewport. With a viewport 640 wide, a rectangle from 600
            // to 700 clears 600 to 640; one from 700 to 800 becomes 700 to 640 and is skipped as
            // empty.
            r.left = std::max(r.left, rects[i].left);
            r.top = std::max(r.top, rects[i].top);
            r.right = std::min(r.right, rects[i].right);
            r.bottom = std::min(r.bottom, rects[i].bottom);
        }
        if (r.left >= r.right || r.top >= r.bottom)
            continue;
        // GL clears the whole attachment unless the scissor test limits it, so the scissor is what
        // gives the clear its rectangle.
        setScissor(true, r);
        if (flags & clearFlags::Target) {
            for (uint32_t t = 0; t < MaxRenderTargets; ++t) {
                if (!(attachedMask_ & (1u << t)))
                    continue;
                // X formats hold an alpha of 1 whatever the colour says.
                const bool alpha = static_cast<GlSurface*>(targets_[t].get())->format().hasAlpha;
                const float value[4] = {rgba[0], rgba[1], rgba[2], alpha ? rgba[3] : 1.0f};
                glClearBufferfv(GL_COLOR, static_cast<GLint>(t), value);
            }
        }
        const auto s = static_cast<GLint>(stencil & 0xFF);
        // Depth and stencil together go in one call, since they usually share one packed buffer
        // and can be cleared at once.
        if (clearDepth && clearStencil)
            glClearBufferfi(GL_DEPTH_STENCIL, 0, z, s);
        else if (clearDepth)
            glClearBufferfv(GL_DEPTH, 0, &z);
        else if (clearStencil)
            glClearBufferiv(GL_STENCIL, 0, &s);
    }
    markDirty(~0u);
    return Result::Ok;
}

// ---------------------------------------------------------------------------
// Factories

Result GlDevice::createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t use, Format format,
                               Pool pool, Ref<Texture>& texture)
{
    logCall("createTexture(%ux%u, levels %u, usage 0x%x, format %u, pool %u)", width, height, levels, use,
            static_cast<uint32_t>(format), static_cast<uint32_t>(pool));
    texture.reset();
    const FormatInfo* info = formatInfo(format);
    const bool target = (use & usage::RenderTarget) != 0;
    // Only the default and managed pools are served. Render targets must be in the default pool,
    // and a managed texture cannot be dynamic. Depth formats cannot be made as textures here.
    if (!info || !info->texture || (use & usage::DepthStencil) || width == 0 || height == 0 ||
        width > caps_.maxTextureWidth || height > caps_.maxTextureHeight ||
        (pool != Pool::Default && pool != Pool::Managed) || (target && (pool != Pool::Default || !info->renderTarget)) ||
        (pool == Pool::Managed && (use & usage::Dynamic)) || levels > fullMipCount(width, height))
        return Result::InvalidCall;
    // S3TC compression is not part of core GL. The request itself is valid, so the answer is
    // NotAvailable and not InvalidCall.
    if (info->blockBytes && !epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc"))
        return Result::NotAvailable;
    // A level count of 0 asks for the whole mip chain down to 1x1; a larger count than that was
    // refused above.
    auto made = Ref<GlTexture>::adopt(
        new GlTexture(this, width, height, levels ? levels : fullMipCount(width, height), use, *info, pool));
    if (!made->allocate())
        return Result::OutOfVideoMemory;
    texture = std::move(made);
    return Result::Ok;
}

Result GlDevice::createCubeTexture(uint32_t edge, uint32_t levels, uint32_t use, Format format, Pool pool,
                                   Ref<CubeTexture>& texture)
{
    logCall("createCubeTexture(%u, levels %u, usage 0x%x, format %u, pool %u)", edge, levels, use,
            static_cast<uint32_t>(format), static_cast<uint32_t>(pool));
    texture.reset();
    const FormatInfo* info = formatInfo(format);
    const bool target = (use & usage::RenderTarget) != 0;
    if (!info || !info->texture || (use & usage::DepthStencil) || edge == 0 || edge > caps_.maxTextureWidth ||
        (pool != Pool::Default && pool != Pool::Managed) || (target && (pool != Pool::Default || !info->renderTarget)) ||
        (pool == Pool::Managed && (use & usage::Dynamic)) || levels > fullMipCount(edge, edge))
        return Result::InvalidCall;
    if (info->blockBytes && !epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc"))
        return Result::NotAvailable;
    auto made = Ref<GlCubeTexture>::adopt(
        new GlCubeTexture(this, edge, levels ? levels : fullMipCount(edge, edge), use, *info, pool));
    if (!made->allocate())
        return Result::OutOfVideoMemory;
    texture = std::move(made);
    return Result::Ok;
}

Result GlDevice::createVertexBuffer(uint32_t length, uint32_t use, uint32_t fvf, Pool pool,
                                    Ref<VertexBuffer>& buffer)
{
    logCall("createVertexBuffer(%u, usage 0x%x, fvf 0x%x, pool %u)", length, use, fvf, static_cast<uint32_t>(pool));
    buffer.reset();
    // A vertex format of 0 is allowed and skips the size test. With one given, the buffer must
    // hold at least one whole vertex.
    if (length == 0 || (pool != Pool::Default && pool != Pool::Managed) ||
        (pool == Pool::Managed && (use & usage::Dynamic)) || (fvf && length < fvfVertexSize(fvf)))
        return Result::InvalidCall;
    auto made = Ref<GlVertexBuffer>::adopt(new GlVertexBuffer(this, length, use, fvf, pool));
    if (!made->allocate())
        return Result::OutOfVideoMemory;
    buffer = std::move(made);
    return Result::Ok;
}

Result GlDevice::createIndexBuffer(uint32_t length, uint32_t use, Format format, Pool pool, Ref<IndexBuffer>& buffer)
{
    logCall("createIndexBuffer(%u, usage 0x%x, format %u, pool %u)", length, use, static_cast<uint32_t>(format),
            static_cast<uint32_t>(pool));
    buffer.reset();
    // Length counts bytes and must hold at least one index: 2 bytes for 16-bit indices, 4 for
    // 32-bit ones. Another format gets size 2 here but is refused by the next test.
    const uint32_t indexSize = format == Format::Index32 ? 4 : 2;
    if ((format != Format::Index16 && format != Format::Index32) || length < indexSize ||
        (pool != Pool::Default && pool != Pool::Managed) || (pool == Pool::Managed && (use & usage::Dynamic)))
        return Result::InvalidCall;
    auto made = Ref<GlIndexBuffer>::adopt(new GlIndexBuffer(this, length, use, format, pool));
    if (!made->allocate())
        return Result::OutOfVideoMemory;
    buffer = std::move(made);
    return Result::Ok;
}

Result GlDevice::createVertexDeclaration(const VertexElement* elements, Ref<VertexDeclaration>& declaration)
{
    logCall("createVertexDeclaration()");
    declaration.reset();
    std::vector<VertexElement> checked;
    // valid checks the element list and collects it into checked, which then moves into the
    // declaration, so the declaration does not depend on the caller's array afterwards.
    if (!GlVertexDeclaration::valid(elements, checked))
        return Result::InvalidCall;
    declaration = Ref<VertexDeclaration>::adopt(new GlVertexDeclaration(this, std::move(checked)));
    return Result::Ok;
}

} // namespace platform::gpu
