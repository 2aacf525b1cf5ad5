#include "Framework/ReadRequestQueue.h"

ReadRequestQueue gReadRequestQueue;

void stopReadRequestQueue() { gReadRequestQueue.release(); }

ReadRequestQueue::ReadRequestQueue(FileManager& files) : files_(files) {}

uint32_t ReadRequestQueue::enqueue(const ReadRequest& request)
{
    ReadRequest queued = request;
    if (++lastId_ == 0)
        lastId_ = 1;
    queued.id = lastId_;
    queued.done = 0;
    queued.failed = 0;
    if (requests_.size() == requests_.capacity())
        requests_.reserve((requests_.size() + 4) & ~size_t(3));
    requests_.push_back(queued);
    if (active_ < 0)
        pump();
    return queued.id;
}

int ReadRequestQueue::indexOf(uint32_t id) const
{
    for (size_t i = 0; i < requests_.size(); ++i) {
        if (requests_[i].id == id)
            return int(i);
    }
    return -1;
}

void ReadRequestQueue::removeAt(int index)
{
    requests_.erase(requests_.begin() + index);
    if (index < active_)
        --active_;
    if (callbackIndex_ >= 0 && index < callbackIndex_)
        ++removedDuringCallback_;
}

void ReadRequestQueue::cancel(uint32_t id)
{
    if (id == 0)
        return;
    const int index = indexOf(id);
    if (index < 0)
        return;
    if (index == active_) {
        // The reader lets go of the destination before cancelRead returns; the request
        // stays, as id 0, until a pump sees the reader idle.
        files_.cancelRead();
        drainingId_ = id;
        requests_[size_t(index)].id = 0;
        active_ = -1;
        return;
    }
    removeAt(index);
}

int ReadRequestQueue::getStatus(uint32_t id) const
{
    if (id == 0) {
        if (requests_.empty())
            return kQueueEmpty;
        return active_ < 0 ? kIdle : kReading;
    }
    const int index = indexOf(id);
    if (index < 0)
        return kNotQueued;
    if (index == active_)
        return kReading;
    return requests_[size_t(index)].done ? kDone : kWaiting;
}

void ReadRequestQueue::pump()
{
    if (busy_) {
        restart_ = true;
        return;
    }
    busy_ = true;
    int i = 0;
    while (i < count()) {
        if (restart_) {
            restart_ = false;
            i = 0;
            continue;
        }

        if (i == active_) {
            // An idle reader under an active request (its read was lost) ends it as failed,
            // so that nothing waits for it forever.
            const int state = files_.pollRead();
            if (state != 1) {
                ReadRequest& request = requests_[size_t(i)];
                request.done = 1;
                request.failed = state != 0;
                active_ = -1;
            }
        }

        if (requests_[size_t(i)].done && requests_[size_t(i)].callback) {
            // The callback works on a copy: it may enqueue (which can move the array) and
            // cancel. Its changes are taken back when the request is still queued.
            ReadRequest request = requests_[size_t(i)];
            const uint32_t noted = request.id;
            removedDuringCallback_ = 0;
            callbackIndex_ = i;
            request.callback(request);
            i = callbackIndex_ - removedDuringCallback_;
            callbackIndex_ = -1;
            if (i >= count() || requests_[size_t(i)].id != noted)
                continue; // it left the queue; the walk goes on with what took its place
            request.id = noted;
            requests_[size_t(i)] = request;
        }

        if (drainingId_ != 0 && files_.pollRead() != 1)
            drainingId_ = 0;

        ReadRequest& request = requests_[size_t(i)];
        if ((request.id == 0 && drainingId_ == 0) || (request.done && !request.keep)) {
            removeAt(i);
            continue;
        }

        if (active_ < 0 && drainingId_ == 0 && !request.done && request.id != 0) {
            if (files_.startRead(request.destination, request, request.file.size, request.offset)) {
                active_ = i;
            } else if (files_.pollRead() == -2) {
                // The reader is free, so the file could not be opened: the request ends as
                // failed (its callback runs at the next pump) instead of being retried forever.
                request.done = 1;
                request.failed = 1;
            }
        }
        ++i;
    }
    busy_ = false;
}

void ReadRequestQueue::release()
{
    if (active_ >= 0)
        files_.cancelRead();
    std::vector<ReadRequest>().swap(requests_);
    active_ = -1;
    drainingId_ = 0;
}
