#include "gui/SaveGame.h"

#include "Framework/BundleManager.h"
#include "Framework/Crc32.h"
#include "Framework/FileManager.h"
#include "Framework/LocalizationManager.h"
#include "Framework/MemoryCardManager.h"
#include "Framework/PC/FileWriteCtx.h"
#include "Framework/PathUtils.h"
#include "Framework/String.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "platform/files/Files.h"

#include <cstring>
#include <new>
#include <string>

namespace {

namespace win32 = platform::win32;

// ERROR_CRC: what a damaged or empty save file reports as its error.
constexpr uint32_t kWin32DataError = 23;
// Debug data lives in save storage's slot 0 as saves of kind 0.
constexpr uint32_t kDebugDataKind = 0;
constexpr int32_t kDebugDataSlot = 0;
constexpr const char* kDebugDataTitle = "DebugData";

void storeU32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
    bytes[2] = uint8_t(value >> 16);
    bytes[3] = uint8_t(value >> 24);
}

uint32_t containerCrc(const uint8_t* bytes, uint32_t size)
{
    return Crc32(0, bytes + SaveGameBase::kHeaderSize, size - SaveGameBase::kHeaderSize);
}

// The error kind of a failed delete's Win32 code.
int deleteErrorKind(uint32_t error)
{
    switch (error) {
    case win32::FileNotFound:
    case win32::PathNotFound: return SaveGameBase::kNoFile;
    case win32::CannotMake: return SaveGameBase::kNoSpace;
    case win32::DiskFull: return SaveGameBase::kDiskFull;
    case win32::UnrecognizedVolume: return SaveGameBase::kUnrecognizedVolume;
    case win32::DeviceNotConnected: return SaveGameBase::kNotConnected;
    default: return SaveGameBase::kGeneralError;
    }
}

// Why a save file the file manager did not open stays closed: 2 or 3 when it is not there,
// kWin32DataError when it is empty, else the Win32 code of what keeps it from being read.
uint32_t whyNotOpened(const char* path)
{
    if (std::strlen(path) > size_t(kMaxFileNameLength))
        return win32::FilenameTooLong;
    std::string host;
    if (!platform::toHostPath(path, host, platform::PathMode::Existing))
        return platform::lastError();
    platform::FileHandle probe;
    if (!probe.open(host, platform::OpenMode::Read))
        return platform::lastError();
    uint64_t size = 0;
    if (probe.getSize(size) && size == 0)
        return kWin32DataError;
    return win32::IoDevice;
}

bool isMissing(uint32_t error)
{
    return error == win32::FileNotFound || error == win32::PathNotFound;
}

} // namespace

// ---- SaveGameBase ---------------------------------------------------------------------------

SaveGameBase::SaveGameBase() = default;

SaveGameBase::~SaveGameBase()
{
    unload();
    clearFlags(kOpen);
    if (gGuiMgr && gGuiMgr->saveGamePopup() == this)
        gGuiMgr->setSaveGamePopup(nullptr);
}

void SaveGameBase::unload()
{
    // A callback that starts another operation while the popup goes is refused.
    unloading_ = true;
    if (isBusy())
        finishOperation(kGivenUp);
    dropOperation();
    if (messageTablePushed_) {
        gLocalizationManager.popTable(messageTable_);
        messageTablePushed_ = false;
    }
    if (hasFlags(kOpen))
        close();
    else if (interface_)
        GuiPopup::unload();
    unloading_ = false;
}

bool SaveGameBase::update(float dt)
{
    step(dt);
    return updatePopup(dt);
}

bool SaveGameBase::updatePopup(float dt)
{
    const bool taken = GuiPopup::update(dt);
    dialogCountdown_ -= dt;
    return taken;
}

void SaveGameBase::setSaveDescription(int kind, const SaveDescription& description, void* hook)
{
    description_ = description;
    setFlags(kDescribed);
    saveKind_ = kind;
    hook_ = hook;
}

void SaveGameBase::close()
{
    const bool wasUnloading = unloading_;
    unloading_ = true;
    // A closed popup is no longer updated, so its operation could never end.
    if (isBusy())
        finishOperation(kGivenUp);
    dropOperation();
    clearFlags(kOpen);
    GuiPopup::unload();
    unloading_ = wasUnloading;
}

bool SaveGameBase::refuseWhileBusy(SaveGameCallback callback) const
{
    if (!isBusy() && !unloading_)
        return false;
    if (callback)
        callback(kGivenUp);
    return true;
}

void SaveGameBase::bootCheck(uint32_t, SaveGameCallback callback)
{
    if (refuseWhileBusy(callback))
        return;
    callback_ = callback;
    finishOperation(kGivenUp);
}

void SaveGameBase::requestOperation(SaveGameCallback callback)
{
    bootCheck(0, callback);
}

void SaveGameBase::write(uint8_t* block, SaveGameCallback callback)
{
    save(block, callback);
}

void SaveGameBase::save(uint8_t*, SaveGameCallback callback)
{
    if (callback)
        callback(kGivenUp);
}

void SaveGameBase::load(uint8_t*, SaveGameCallback callback, int)
{
    if (callback)
        callback(kGivenUp);
}

void SaveGameBase::setWriteAllowed(bool allow)
{
    if (allow)
        setFlags(kWriteAllowed);
    else
        clearFlags(kWriteAllowed);
}

bool SaveGameBase::saveDebugData(const char*, const void*, uint32_t)
{
    return false;
}

bool SaveGameBase::loadDebugData(const char*, std::unique_ptr<uint8_t[]>&, uint32_t&)
{
    return false;
}

void SaveGameBase::setStep(int step, int subStep)
{
    step_ = step;
    subStep_ = subStep;
}

void SaveGameBase::finishOperation(int result)
{
    // Cleared before the call, so the callback may start the next operation.
    const SaveGameCallback callback = callback_;
    callback_ = nullptr;
    if (callback)
        callback(result);
}

void SaveGameBase::showDialogNow(const char* title, const char* message, float countdown, bool visible,
                                 const char* button0, const char* button1, const char* button2)
{
    showDialog(title, message, countdown, visible, button0, button1, button2);
}

void SaveGameBase::choiceStep()
{
    finishOperation(kGivenUp);
}

void SaveGameBase::takeWorkingCopy(uint8_t* block, uint32_t size)
{
    dataBlock_ = block;
    workingCopy_.reset(new (std::nothrow) uint8_t[size]);
    workingSize_ = workingCopy_ ? size : 0;
    if (workingCopy_)
        std::memcpy(workingCopy_.get(), block, size);
}

void SaveGameBase::dropOperation()
{
    workingCopy_.reset();
    workingSize_ = 0;
    dataBlock_ = nullptr;
    setStep(kIdle, 0);
    operation_ = kNone;
    clearFlags(kDialogPending | kReserved | kLoading);
}

// ---- SaveGame -------------------------------------------------------------------------------

void SaveGame::open()
{
    if (hasFlags(kOpen))
        return;
    setFlags(kOpen);
    if (!isBusy()) {
        dataBlock_ = nullptr;
        workingCopy_.reset();
        workingSize_ = 0;
    }
    messageTable_ = gBundleManager.nameToId(kMessageTableName);
    if (!messageTablePushed_ && messageTable_ != kNullResourceId && messageTable_ != kInvalidResourceId) {
        gLocalizationManager.pushTable(messageTable_);
        messageTablePushed_ = true;
    }
    GuiPopup::load(kInterfaceName);
    if (interface_)
        interface_->setFade(0.0f);
    layerMask = 16;
    aboveMask = 0x80000000u;
    operation_ = kNone;
    // Operations run in the popup's updates, so it is the manager's popup even when its
    // interface did not load.
    if (GuiPopupHost* host = guiPopupHost())
        host->registerPopup(*this);
}

void SaveGame::write(uint8_t* block, SaveGameCallback callback)
{
    save(block, callback);
}

void SaveGame::save(uint8_t* block, SaveGameCallback callback)
{
    if (!hasFlags(kOpen))
        open();
    if (refuseWhileBusy(callback))
        return;
    callback_ = callback;
    if (!hasFlags(kWriteAllowed)) {
        finishOperation(kGivenUp);
        return;
    }
    if (startOperation(block, callback, kSave))
        setStep(kWrite, 0);
}

void SaveGame::load(uint8_t* block, SaveGameCallback callback, int)
{
    if (!hasFlags(kOpen))
        open();
    if (refuseWhileBusy(callback))
        return;
    callback_ = callback;
    if (!startOperation(block, callback, kLoad))
        return;
    setFlags(kLoading);
    setStep(kRead, 0);
}

// A block whose size word leaves no header (or no room to allocate), or a description without
// a path, ends the operation with 3 before anything is touched.
bool SaveGame::startOperation(uint8_t* block, SaveGameCallback, int operation)
{
    const uint32_t size = block ? loadU32(block + kSizeOffset) : 0;
    const char* path = description_.path;
    const bool pathUsable = path[0] != '\0' && std::memchr(path, '\0', sizeof description_.path) != nullptr;
    if (size < kHeaderSize || size > kMaxBlockSize || !pathUsable) {
        finishOperation(kGivenUp);
        return false;
    }
    operation_ = operation;
    takeWorkingCopy(block, size);
    if (!workingCopy_) {
        finishOperation(kGivenUp);
        return false;
    }
    show();
    return true;
}

void SaveGame::step(float)
{
    if (operation_ == kNone)
        return;
    switch (step_) {
    case kDialog: dialogStep(); break;
    case kRead: readStep(); break;
    case kWrite: writeStep(); break;
    case kDelete: deleteStep(); break;
    case kGiveUp:
        clearFlags(kWriteAllowed);
        finishOperation(kGivenUp);
        break;
    default: break;
    }
}

void SaveGame::failWith(uint32_t win32Error)
{
    lastError_ = int(win32Error);
    showError(kGeneralError);
}

// Only a file that is not there is written anew (for a load); one that is there but cannot
// be read is never replaced by the caller's defaults.
void SaveGame::readStep()
{
    const char* path = description_.path;
    OpenFile file;
    if (std::strlen(path) > size_t(kMaxFileNameLength) || !gFileManager.open(path, file)) {
        const uint32_t error = whyNotOpened(path);
        if (isMissing(error)) {
            if (hasFlags(kLoading)) {
                setStep(kWrite, 0);
                return;
            }
            lastError_ = int(error);
            showError(kNoFile);
        } else if (error == kWin32DataError) {
            lastError_ = int(error);
            showError(kDamaged);
        } else {
            failWith(error);
        }
        return;
    }
    // The file's own size word must agree with its length, so the CRC stays inside it.
    const bool damaged = file.size != workingSize_ || loadU32(file.data + kSizeOffset) != file.size
        || containerCrc(file.data, file.size) != loadU32(file.data + kCrcOffset);
    if (damaged) {
        file.close();
        lastError_ = int(kWin32DataError);
        showError(kDamaged);
        return;
    }
    std::memcpy(workingCopy_.get(), file.data, workingSize_);
    file.close();
    finishOperation(kSuccess);
}

void SaveGame::writeStep()
{
    const char* path = description_.path;
    // A file the read could never open again is not written.
    if (std::strlen(path) > size_t(kMaxFileNameLength)) {
        failWith(win32::FilenameTooLong);
        return;
    }
    createDirectoryPath(path);
    // The original platform refuses to write a file another holder keeps open; the rename
    // that puts the new file in place would replace it under them.
    std::string host;
    if (platform::toHostPath(path, host, platform::PathMode::Existing)) {
        platform::FileHandle probe;
        if (!probe.open(host, platform::OpenMode::Read, platform::Share::Exclusive)
            && platform::lastError() == win32::SharingViolation) {
            failWith(win32::SharingViolation);
            return;
        }
    }
    uint8_t* const bytes = workingCopy_.get();
    storeU32(bytes + kCrcOffset, containerCrc(bytes, workingSize_));
    // The file is written beside the old one and put in its place only when complete, so a
    // failure leaves the old save as it was.
    FileWriteCtx out;
    if (!out.open(path, false)) {
        failWith(platform::lastError());
        return;
    }
    out.write(bytes, workingSize_);
    if (!out.close()) {
        failWith(platform::lastError());
        return;
    }
    finishOperation(kSuccess);
}

void SaveGame::deleteStep()
{
    if (subStep_ == 0) {
        subStep_ = 2;
        return;
    }
    if (subStep_ != 2)
        return;
    std::string host;
    uint32_t error = win32::Success;
    if (!platform::toHostPath(description_.path, host, platform::PathMode::Existing) || !platform::deleteFile(host))
        error = platform::lastError();
    if (error != win32::Success)
        lastError_ = int(error);
    // A file that is gone already is as good as deleted.
    if (error == win32::Success || deleteErrorKind(error) == kNoFile) {
        setStep(kWrite, 0);
        return;
    }
    showError(deleteErrorKind(error));
}

void SaveGame::dialogStep()
{
    switch (subStep_) {
    case 0:
        setFlags(kDialogPending);
        subStep_ = 2;
        break;
    case 2:
        if (dialogAnswer_ > 0)
            subStep_ = 6;
        break;
    case 6:
        if (errorKind_ == kGeneralError) {
            if (dialogAnswer_ == 2)
                finishOperation(kFailed);
        } else if (errorKind_ == kNoFile || errorKind_ == kDamaged) {
            if (dialogAnswer_ == 2)
                setStep(kGiveUp, 0);
            else if (dialogAnswer_ == 3)
                setStep(kDelete, 0);
        }
        break;
    default: break;
    }
}

void SaveGame::showError(int kind)
{
    errorKind_ = kind;
    const char* title = nullptr;
    const char* message = nullptr;
    const char* second = "sgButtonDelete";
    switch (kind) {
    case kGeneralError:
        title = "sgErrorTitle";
        message = "sgGeneralIOError";
        second = nullptr;
        break;
    case kNoFile:
        title = "sgNoFileTitle";
        message = "sgNoFile";
        break;
    case kDamaged:
        title = "sgCorruptTitle";
        message = "sgCorrupt";
        break;
    default:
        finishOperation(kFailed);
        return;
    }
    setStep(kDialog, 0);
    dialogAnswer_ = 0;
    showDialog(title, message, 0.25f, true, "sgButtonDontSave", second, nullptr);
}

void SaveGame::finishOperation(int result)
{
    if (result == kSuccess) {
        if (description_.path[0] != '\0')
            copyString(lastGoodPath_, sizeof lastGoodPath_, description_.path);
        setFlags(kWriteAllowed);
        // Only what the operation made: the game may have changed its block meanwhile.
        if (dataBlock_ && workingCopy_) {
            if (operation_ == kSave)
                std::memcpy(dataBlock_ + kCrcOffset, workingCopy_.get() + kCrcOffset, 4);
            else
                std::memcpy(dataBlock_, workingCopy_.get(), workingSize_);
        }
        if (operation_ == kLoad || operation_ == kSave)
            setFlags(kSucceeded);
        lastError_ = 0;
    }
    if (result != kGivenUp)
        setFlags(kEnded | kEndedToo);
    lastResult_ = result;
    dropOperation();
    SaveGameBase::finishOperation(result);
}

// ---- Debug data -----------------------------------------------------------------------------

bool SaveGame::saveDebugData(const char* name, const void* data, uint32_t size)
{
    if (!data && size > 0)
        return false;
    MemoryCardManager& storage = *gMemoryCardManager;
    MemoryCardFile* file = storage.openFile(name, kDebugDataKind, kDebugDataSlot, nullptr, 0);
    if (file && file->getSize() < size) {
        storage.closeFile(file, nullptr);
        file = nullptr;
    }
    if (!file) {
        if (storage.getLastError() == MemoryCardError::UnrecognizedVolume)
            return false;
        file = storage.createFile(name, kDebugDataTitle, kDebugDataTitle, size, kDebugDataKind, kDebugDataSlot,
                                  nullptr);
        if (!file) {
            if (storage.getLastError() == MemoryCardError::Damaged)
                return storage.deleteFile(name, kDebugDataSlot, nullptr, nullptr);
            return false;
        }
    }
    // A larger save shrinks to this data.
    file->setSize(size);
    if (size > 0)
        std::memcpy(file->getData(), data, size);
    const bool written = storage.writeFile(file, nullptr);
    storage.closeFile(file, nullptr);
    return written;
}

bool SaveGame::loadDebugData(const char* name, std::unique_ptr<uint8_t[]>& data, uint32_t& size)
{
    data.reset();
    size = 0;
    MemoryCardManager& storage = *gMemoryCardManager;
    MemoryCardFile* const file = storage.openFile(name, kDebugDataKind, kDebugDataSlot, nullptr, 0);
    if (file) {
        const bool read = storage.readFile(file, nullptr);
        if (read) {
            size = file->getSize();
            data.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
            if (data)
                std::memcpy(data.get(), file->getData(), size);
            else
                size = 0;
        }
        storage.closeFile(file, nullptr);
        if (read)
            return data != nullptr;
    }
    // A damaged save is of no use to anyone.
    if (storage.getLastError() == MemoryCardError::Damaged)
        return storage.deleteFile(name, kDebugDataSlot, nullptr, nullptr);
    return false;
}
