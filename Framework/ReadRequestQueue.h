// The asynchronous read queue: callers queue reads (file, offset, byte count,
// destination, completion callback); the queue serves them one at a time, in queue order,
// with the file manager's single asynchronous reader. Its pump, called from the main loop
// and from blocking loads, collects finished reads and runs their callbacks on the main
// thread.
#pragma once

#include "Framework/FileManager.h"

#include <cstdint>
#include <vector>

struct ReadRequest {
    // Called during a pump once the read has ended. The callback may change the request
    // (a kept request can be given a new offset and have done cleared to read again) and
    // may enqueue and cancel requests.
    using Callback = void (*)(ReadRequest& request);

    FileInfo file;    // its name is the path opened, its size the byte count
    uint32_t id = 0;  // given by the queue; 0 marks a read cancelled while in progress
    void* destination = nullptr;
    uint32_t offset = 0;
    void* user = nullptr; // the caller's context
    uint8_t keep = 0;     // 1: stays queued after its callback, until cancelled
    uint8_t done = 0;     // the read has ended
    // The read has ended without all its bytes: the file could not be opened, ended early,
    // or a read failed. The destination holds what came.
    uint8_t failed = 0;
    Callback callback = nullptr;
};

class ReadRequestQueue {
public:
    // getStatus answers.
    static constexpr int kQueueEmpty = -5; // id 0, nothing queued
    static constexpr int kIdle = -4;       // id 0, no read active
    static constexpr int kNotQueued = -3;
    static constexpr int kReading = 1;
    static constexpr int kDone = 0;
    static constexpr int kWaiting = 2;

    explicit ReadRequestQueue(FileManager& files = gFileManager);
    // Cancels a read in progress.
    ~ReadRequestQueue() { release(); }
    ReadRequestQueue(const ReadRequestQueue&) = delete;
    ReadRequestQueue& operator=(const ReadRequestQueue&) = delete;

    // Appends a copy with the next id (1 upwards, never reused) and pumps when no read is
    // active. Returns the id. Inside a callback the pump only notes that it must restart,
    // so no second read starts.
    uint32_t enqueue(const ReadRequest& request);
    // Removes a request. The one being read has its read cancelled and stays, with id 0,
    // until the next pump. Ids that are not queued are ignored.
    void cancel(uint32_t id);
    // id 0: kQueueEmpty, kIdle or kReading for the queue; an id: kReading, kDone (also
    // after a failure), kWaiting or kNotQueued.
    int getStatus(uint32_t id) const;
    // Collects a finished read, runs the callbacks of finished requests, drops them and
    // starts the next read. A call from inside a callback returns at once.
    void pump();

    int count() const { return int(requests_.size()); }
    // Frees the request array (at exit).
    void release();

private:
    int indexOf(uint32_t id) const;
    void removeAt(int index);

    FileManager& files_;
    std::vector<ReadRequest> requests_;
    int active_ = -1;           // index of the request being read
    uint32_t drainingId_ = 0;   // a cancelled read not yet let go of
    uint32_t lastId_ = 0;
    int removedDuringCallback_ = 0;
    int callbackIndex_ = -1;
    bool busy_ = false;
    bool restart_ = false;
};

// The one read queue of the program, over gFileManager.
extern ReadRequestQueue gReadRequestQueue;

// Frees the global queue's array (its start-up row's stop).
void stopReadRequestQueue();
