// The single-instance stand-in: a named lock that shows an instance runs, and
// named message channels that let another process post a window message to a
// running one (what finding a window by class and title and posting it
// WM_USER does on the original platform).
//
// Both live in the runtime folder: $XDG_RUNTIME_DIR/instance when that
// variable holds an absolute path to a folder of ours, else
// <temp>/instance-<uid> ($TMPDIR, default /tmp). The folder is made private
// (0700). Names may hold any bytes: they are encoded into file names, so two
// names never share a lock or a channel. The lock is an flock on "<name>.lock"
// and ends with the process that holds it, however it ends; started programs
// do not inherit it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class InstanceLock {
public:
    enum class Result {
        Acquired,       // this object holds the lock
        HeldElsewhere,  // another holder, in this or another process, has it
        Failed,         // no lock could be made (no usable runtime folder, ...)
    };

    InstanceLock() = default;
    ~InstanceLock() { release(); }
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock of that name without waiting. An object that already
    // holds a lock answers Acquired at once, whatever the name.
    Result acquire(std::string_view name);
    void release();
    bool isHeld() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A message as the window procedure receives it.
struct InstanceMessage {
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
};

// The receiving end of a named channel. One process at a time has a channel
// of a given name open; messages posted to it queue until polled.
class MessageChannel {
public:
    MessageChannel() = default;
    ~MessageChannel() { close(); }
    MessageChannel(MessageChannel&& other) noexcept;
    MessageChannel& operator=(MessageChannel&& other) noexcept;
    MessageChannel(const MessageChannel&) = delete;
    MessageChannel& operator=(const MessageChannel&) = delete;

    // False when another holder has a channel of that name open, or no channel
    // can be made. What a holder that died left behind is cleared. Opening an
    // open channel closes it first.
    bool open(std::string_view name);
    void close();
    bool isOpen() const { return socket_ >= 0; }

    // Takes the next message waiting, in the order they were posted; false
    // when none waits. Never blocks and never allocates, so the message pump
    // can call it every time round.
    bool poll(InstanceMessage& message);

private:
    int folder_ = -1;
    int lock_ = -1;
    int socket_ = -1;
    std::string socketName_;
};

// Posts a message to the channel of that name. False when no channel of that
// name is open or its queue is full; never blocks.
bool postMessage(std::string_view channelName, const InstanceMessage& message);

// The channel name that stands for the window of that class and title, so
// that a sender finds a receiver as a window lookup by class and title would.
std::string windowChannelName(std::string_view windowClass, std::string_view title);

} // namespace platform
