// The render nodes found in view, with the depth the renderer sorts them by. The array is
// the caller's: it grows by 4 records at a time, and emptying it keeps its storage, so a
// frame that sees no more nodes than an earlier one allocates nothing.
#pragma once

#include <cstdint>

class RenderObject;

struct VisibleRecord {
    RenderObject* node;
    float depth;  // the view's forward axis . the node's bounding-sphere centre
};

class VisibleRecordArray {
public:
    VisibleRecordArray() = default;
    VisibleRecordArray(const VisibleRecordArray&) = delete;
    VisibleRecordArray& operator=(const VisibleRecordArray&) = delete;
    ~VisibleRecordArray();

    void push(RenderObject* node, float depth);
    // Empties the array; the storage stays.
    void clear() { count_ = 0; }
    // Frees the storage.
    void release();

    int count() const { return count_; }
    int capacity() const { return capacity_; }
    const VisibleRecord& operator[](int i) const { return data_[i]; }
    VisibleRecord* data() { return data_; }

private:
    VisibleRecord* data_ = nullptr;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
};
