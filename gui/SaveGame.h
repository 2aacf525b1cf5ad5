// The save-game popup and save device: it reads, writes and deletes the game's save file,
// runs each operation as steps driven by the GUI update, and asks the player through dialogs
// when the file is missing, damaged or cannot be written. It also keeps a debug data block
// in save storage (gMemoryCardManager).
//
// The save file is the caller's data block as it stands, protected by its 48-byte header
// (little-endian):
//   0 format word (the game's 13)   4 total size in bytes, header included
//   8-39 reserved   40 CRC-32 of bytes 48 to size - 1   44-47 reserved   48 the game's data
// A file is good when its length is the block's size, its own size word says the same and
// its CRC matches; nothing else is ever loaded into the caller's block.
//
// SaveGameBase holds the popup, the state flags and the operation record; SaveGame runs the
// steps; the game's popup derives from SaveGame, draws the dialogs and sets the answer.
// The GUI manager names the game's one popup (GuiManager::setSaveGamePopup), so that the
// load screen keeps it stepping while a load blocks.
#pragma once

#include "Framework/BundleFormat.h"
#include "Framework/GuiPopup.h"

#include <cstdint>
#include <memory>

// The game's description of its save, copied in by setSaveDescription. Only the path is
// read here; the other fields are the game's.
struct SaveDescription {
    static constexpr int kShortNameSize = 9;
    static constexpr int kPathSize = 260;
    static constexpr int kTitleSize = 64;
    static constexpr int kCodeSize = 20;

    char shortName[kShortNameSize] = {};
    char path[kPathSize] = {};       // the save file, an engine name
    char title[kTitleSize] = {};
    char subtitle[kTitleSize] = {};
    uint32_t word = 0;
    uint32_t zero = 0;
    char code[kCodeSize] = {};
};

// Called once when an operation ends, with its result.
using SaveGameCallback = void (*)(int result);

class SaveGameBase : public GuiPopup {
public:
    // State flags.
    static constexpr uint32_t kOpen = 0x1;
    static constexpr uint32_t kDescribed = 0x2;
    static constexpr uint32_t kWriteAllowed = 0x4;
    static constexpr uint32_t kDialogPending = 0x100;
    static constexpr uint32_t kReserved = 0x200;
    static constexpr uint32_t kEnded = 0x400;
    static constexpr uint32_t kSucceeded = 0x800;
    static constexpr uint32_t kEndedToo = 0x1000;
    static constexpr uint32_t kCannotConfirm = 0x4000;
    static constexpr uint32_t kLoading = 0x80000;

    // Results.
    static constexpr int kSuccess = 1;
    static constexpr int kFailed = 2;     // an error; the player chose not to save
    static constexpr int kGivenUp = 3;    // given up, refused or not available

    // Error kinds: those with a dialog, and the save-storage codes a failed delete maps to.
    static constexpr int kGeneralError = 1;
    static constexpr int kNoFile = 6;
    static constexpr int kNotConnected = 7;
    static constexpr int kNoSpace = 12;
    static constexpr int kDamaged = 19;
    static constexpr int kUnrecognizedVolume = 21;
    static constexpr int kDiskFull = 22;

    // Operations and steps.
    enum Operation : int { kNone = 0, kLoad = 1, kSave = 2 };
    enum Step : int { kIdle = 1, kDialog = 2, kRead = 5, kWrite = 6, kDelete = 8, kGiveUp = 9 };

    // Blocks are at least their header and at most this size.
    static constexpr uint32_t kHeaderSize = 48;
    static constexpr uint32_t kMaxBlockSize = 16u << 20;
    static constexpr uint32_t kSizeOffset = 4;
    static constexpr uint32_t kCrcOffset = 40;

    static constexpr const char* kMessageTableName = "[SHARED]\\Localization\\SaveGameMessages.loc.prd";
    static constexpr const char* kInterfaceName = "SaveGame.ifc";

    SaveGameBase();
    // Finishes a running operation with 3, unloads, and stops being the GUI manager's popup.
    ~SaveGameBase() override;

    // ---- GuiPopup ----------------------------------------------------------------------
    // A running operation finishes with 3 first (its callback is called); the message table
    // is popped when it was pushed; an open popup closes; the working copy goes.
    void unload() override;
    // step, then updatePopup (its result).
    bool update(float dt) override;
    // The popup is always allowed.
    void setAllowed(bool) override {}

    // ---- The popup's own slots ---------------------------------------------------------
    // Copies the description, sets flag 0x2, keeps kind and hook.
    virtual void setSaveDescription(int kind, const SaveDescription& description, void* hook);
    // Clears flag 0x1 and unloads the interface.
    virtual void close();
    // Nothing to check or ask here: the callback gets 3. While an operation runs, the
    // callback gets 3 at once and the running operation goes on.
    virtual void bootCheck(uint32_t size, SaveGameCallback callback);
    virtual void requestOperation(SaveGameCallback callback);
    // save(block, callback).
    virtual void write(uint8_t* block, SaveGameCallback callback);
    // The block's word at byte 4 is its size. Base: the callback gets 3.
    virtual void save(uint8_t* block, SaveGameCallback callback);
    virtual void load(uint8_t* block, SaveGameCallback callback, int ignored);
    virtual bool isBusy() const { return operation_ != kNone; }
    virtual bool hasSucceeded() const { return hasFlags(kSucceeded); }
    virtual void setWriteAllowed(bool allow);
    virtual bool isWriteAllowed() const { return hasFlags(kWriteAllowed); }
    // The Win32 code of the step that failed last; 0 after a success.
    virtual int getLastError() const { return lastError_; }
    // Base: false.
    virtual bool saveDebugData(const char* name, const void* data, uint32_t size);
    virtual bool loadDebugData(const char* name, std::unique_ptr<uint8_t[]>& data, uint32_t& size);
    // Base: nothing.
    virtual void open() {}
    virtual void setStep(int step, int subStep);
    // Base: calls and clears the callback.
    virtual void finishOperation(int result);
    virtual bool isAvailable() const { return true; }
    virtual void setFlags(uint32_t bits) { flags_ |= bits; }
    virtual void clearFlags(uint32_t bits) { flags_ &= ~bits; }
    virtual uint32_t getFlags() const { return flags_; }
    virtual bool hasFlags(uint32_t bits) const { return (flags_ & bits) == bits; }
    virtual bool hasAnyFlag(uint32_t bits) const { return (flags_ & bits) != 0; }
    // One step of the running operation; base: nothing.
    virtual void step(float dt) {}
    // The GuiPopup update (its result), then the dialog countdown runs down by dt.
    virtual bool updatePopup(float dt);
    // Base: nothing.
    virtual void showError(int kind) {}
    // The game's popup shows the dialog of the keys; a null key is no button. Nothing here.
    virtual void showDialog(const char* title, const char* message, float countdown, bool visible,
                            const char* button0, const char* button1, const char* button2)
    {
    }
    virtual void showDialogNow(const char* title, const char* message, float countdown, bool visible,
                               const char* button0, const char* button1, const char* button2);
    virtual void showSavingIndicator(bool show) {}
    // finishOperation(3); the game's popup replaces it.
    virtual void choiceStep();

    // ---- What the game's popup reads and sets -----------------------------------------
    // The chosen button's index plus 2; 0 while none is chosen.
    void setDialogAnswer(int answer) { dialogAnswer_ = answer; }
    int getDialogAnswer() const { return dialogAnswer_; }
    void setDialogCountdown(float seconds) { dialogCountdown_ = seconds; }
    float getDialogCountdown() const { return dialogCountdown_; }
    int getErrorKind() const { return errorKind_; }
    int getOperation() const { return operation_; }
    int getStep() const { return step_; }
    int getSubStep() const { return subStep_; }
    int getLastResult() const { return lastResult_; }
    int getSaveKind() const { return saveKind_; }
    void* getHook() const { return hook_; }
    const SaveDescription& getSaveDescription() const { return description_; }
    const char* getLastGoodPath() const { return lastGoodPath_; }
    ResourceId getMessageTable() const { return messageTable_; }
    // Stored for the game; never called.
    void setSecondHook(void* hook) { secondHook_ = hook; }
    void* getSecondHook() const { return secondHook_; }

protected:
    // Starts nothing and gives the callback 3 at once: another operation runs, or the popup
    // is being unloaded.
    bool refuseWhileBusy(SaveGameCallback callback) const;
    // The working copy: a block of the caller's size filled from it.
    void takeWorkingCopy(uint8_t* block, uint32_t size);
    void dropOperation();

    int saveKind_ = 0;
    uint32_t flags_ = kWriteAllowed;
    int lastError_ = 0;
    SaveDescription description_;
    uint8_t* dataBlock_ = nullptr;
    std::unique_ptr<uint8_t[]> workingCopy_;
    uint32_t workingSize_ = 0;
    char lastGoodPath_[SaveDescription::kPathSize] = {};
    ResourceId messageTable_ = kNullResourceId;
    bool messageTablePushed_ = false;
    bool unloading_ = false;
    SaveGameCallback callback_ = nullptr;
    void* hook_ = nullptr;
    void* secondHook_ = nullptr;
    int errorKind_ = 0;
    int operation_ = kNone;
    int step_ = kIdle;
    int subStep_ = 0;
    int lastResult_ = 0;
    int dialogAnswer_ = 0;
    float dialogCountdown_ = 0.0f;
};

class SaveGame : public SaveGameBase {
public:
    SaveGame() = default;

    void write(uint8_t* block, SaveGameCallback callback) override;
    // Refused (3) without write permission, while busy, for a block whose size word is below
    // 48 or above 16 MiB, and without a path; otherwise the popup shows and the file is
    // written from a copy of the block.
    void save(uint8_t* block, SaveGameCallback callback) override;
    // As save, without the permission test: the file is read; a missing one is written from
    // the block.
    void load(uint8_t* block, SaveGameCallback callback, int ignored) override;
    // Save storage's save of that name (kind 0, title and subtitle "DebugData") holds the
    // data; its payload becomes size bytes.
    bool saveDebugData(const char* name, const void* data, uint32_t size) override;
    // The payload of that save in a new block; a damaged save is deleted (the delete's
    // answer, no data).
    bool loadDebugData(const char* name, std::unique_ptr<uint8_t[]>& data, uint32_t& size) override;
    // Once: pushes the message table, loads "SaveGame.ifc" at fade 0, layer 16 below
    // 0x80000000, and becomes one of the GUI manager's popups, with or without an interface.
    void open() override;
    // Result 1 delivers into the caller's block what the operation produced (a load the
    // file's bytes, a save only the new CRC at byte 40), keeps the path as the last good
    // one and sets flags 0x4 and 0x800; every result other than 3 sets 0x400 and 0x1000.
    // The operation ends and the callback is called last.
    void finishOperation(int result) override;
    void step(float dt) override;
    // Kinds 1, 6 and 19 ask the player (their dialog keys); others finish with 2.
    void showError(int kind) override;

private:
    bool startOperation(uint8_t* block, SaveGameCallback callback, int operation);
    void readStep();
    void writeStep();
    void deleteStep();
    void dialogStep();
    // The error and the dialog of a failure of the platform's.
    void failWith(uint32_t win32Error);
};
