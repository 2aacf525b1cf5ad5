/*
 * Grows and frees the storage behind the list of nodes in view; only push allocates.
 */
#include "World/VisibleRecord.h"

#include <cstdio>
#include <cstdlib>

VisibleRecordArray::~VisibleRecordArray()
{
    release();
}

void VisibleRecordArray::push(RenderObject* node, float depth)
{
    if (count_ == capacity_) {
        const int32_t capacity = capacity_ + 4;
        // With no storage yet, realloc acts as malloc, so the first push needs no case of its own:
        // capacity goes 0, 4, 8.
        void* grown = std::realloc(data_, sizeof(VisibleRecord) * size_t(capacity));
        if (!grown) {
            std::fputs("VisibleRecordArray: out of memory\n", stderr);
            std::abort();
        }
        data_ = static_cast<VisibleRecord*>(grown);
        capacity_ = capacity;
    }
    data_[count_++] = {node, depth};
}

void VisibleRecordArray::release()
{
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    count_ = 0;
}
