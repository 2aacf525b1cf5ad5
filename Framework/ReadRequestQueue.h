// TEMPORARY: the subset of the read queue that bundles need, until the file-system work
// lands on main (its header replaces this one at the merge).
#pragma once

#include "Framework/FileManager.h"

#include <cstdint>

struct ReadRequest {
    using Callback = void (*)(ReadRequest& request);

    FileInfo file;
    uint32_t id = 0;
    void* destination = nullptr;
    uint32_t offset = 0;
    void* user = nullptr;
    uint8_t keep = 0;
    uint8_t done = 0;
    uint8_t failed = 0;
    Callback callback = nullptr;
};

class ReadRequestQueue {
public:
    uint32_t enqueue(const ReadRequest& request);
    void cancel(uint32_t id);
    int getStatus(uint32_t id) const;
    void pump();
};

extern ReadRequestQueue gReadRequestQueue;
