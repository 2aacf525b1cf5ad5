/*
 * Gives a save service its default behaviour: the file object manages its payload buffer, while
 * the manager keeps a started flag, a last error and a user value, and refuses every storage
 * request. A derived class supplies the storage by overriding the virtual calls. The refusals
 * leave the last error untouched, so it still shows whatever was stored before. A second init is
 * refused until shutdown has run.
 */
#include "Framework/MemoryCardManager.h"

#include <new>

MemoryCardFile::~MemoryCardFile() = default;

uint8_t* MemoryCardFile::getData()
{
    return data_;
}

uint32_t MemoryCardFile::getSize()
{
    return 0;
}

void MemoryCardFile::setSize(uint32_t) {}

uint32_t MemoryCardFile::getChecksum()
{
    return 0xFFFFFFFFu;
}

void MemoryCardFile::useBuffer(uint8_t* buffer, uint32_t size)
{
    // Frees a block made by an earlier allocateBuffer, so pointers to that block die here. The
    // buffer passed in must therefore not be the file's own block.
    ownedData_.reset();
    data_ = buffer;
    bufferSize_ = buffer ? size : 0;
}

bool MemoryCardFile::allocateBuffer(uint32_t size)
{
    // One byte at least, so that an empty payload still has a buffer to point at.
    ownedData_.reset(new (std::nothrow) uint8_t[size ? size : 1]());
    // Reading the pointer back covers failure too: the old block is already gone, and data_
    // becomes null instead of pointing at it.
    data_ = ownedData_.get();
    // Holds the requested size, so a request for 0 bytes succeeds with bufferSize_ 0; success
    // shows in the result, not in the size.
    bufferSize_ = data_ ? size : 0;
    return data_ != nullptr;
}

bool MemoryCardManager::notify(int32_t, int32_t, int32_t)
{
    return false;
}

void MemoryCardManager::onShutdown() {}

bool MemoryCardManager::init()
{
    if (initialized_)
        return false;
    // Clears the code alone; the slot of an earlier error stays.
    lastError_.code = MemoryCardError::Success;
    initialized_ = true;
    return true;
}

void MemoryCardManager::shutdown()
{
    // Runs while initialized_ is still true, and also when init was never called.
    onShutdown();
    initialized_ = false;
}

void MemoryCardManager::setUserValue(int32_t value)
{
    userValue_ = value;
}

MemoryCardFile* MemoryCardManager::createFile(const char*, const char*, const char*, uint32_t, uint32_t, int32_t,
                                              void*)
{
    return nullptr;
}

MemoryCardFile* MemoryCardManager::openFile(const char*, uint32_t, int32_t, void*, uint32_t)
{
    return nullptr;
}

bool MemoryCardManager::deleteFile(const char*, int32_t, MemoryCardCallback, void*)
{
    return false;
}

bool MemoryCardManager::fileExists(const char*, int32_t)
{
    return false;
}

// The callback is not called on this refusal, so a caller must act on the false result.
bool MemoryCardManager::writeFile(MemoryCardFile*, MemoryCardCallback)
{
    return false;
}

bool MemoryCardManager::readFile(MemoryCardFile*, MemoryCardCallback)
{
    return false;
}

bool MemoryCardManager::closeFile(MemoryCardFile*, MemoryCardCallback)
{
    return false;
}

uint32_t MemoryCardManager::blocksNeeded(int32_t, uint32_t)
{
    return 0;
}

uint32_t MemoryCardManager::freeBlocks(int32_t)
{
    return 0;
}

uint32_t MemoryCardManager::blocksShort(int32_t, const char*, uint32_t)
{
    return 0;
}

uint32_t MemoryCardManager::fileBlocks(int32_t, const char*)
{
    return 0;
}

uint32_t MemoryCardManager::checkCard(int32_t)
{
    return MemoryCardError::NotSupported;
}

uint32_t MemoryCardManager::checkCanSave(int32_t, const char*, uint32_t)
{
    return MemoryCardError::NotSupported;
}

bool MemoryCardManager::isSlotValid(int32_t)
{
    return false;
}

void MemoryCardManager::setLastError(uint32_t code, int32_t slot)
{
    lastError_.code = code;
    lastError_.slot = slot;
}

void MemoryCardManager::setLastWin32Error(uint32_t, int32_t) {}

int32_t MemoryCardManager::getSlotCount()
{
    return 0;
}

const MemoryCardDeviceInfo* MemoryCardManager::getDeviceInfo(int32_t)
{
    return nullptr;
}

bool MemoryCardManager::refreshFileList()
{
    return false;
}

bool MemoryCardManager::notifyDefault()
{
    return notify(0, 5, 0);
}

int32_t MemoryCardManager::getFileCount()
{
    return 0;
}

const MemoryCardFileInfo* MemoryCardManager::findFileInfo(const char*, int32_t)
{
    return nullptr;
}

const MemoryCardFileInfo* MemoryCardManager::getFileInfo(int32_t)
{
    return nullptr;
}
