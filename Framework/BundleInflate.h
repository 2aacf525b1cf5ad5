// Inflation of compressed bundle parts, in place in the part's own buffer.
#pragma once

#include <cstdint>

struct BundleDirEntry;

// inflateWithNotifier results: 0 and zlib's error codes, plus a cancel.
constexpr int kInflateOk = 0;
constexpr int kInflateDataError = -3;    // bad stream, a preset dictionary, or output short of the capacity
constexpr int kInflateMemoryError = -4;
constexpr int kInflateBufferError = -5;  // input ended before the stream, or output would pass the capacity
constexpr int kInflateCancelled = -100;  // the read notifier answered false

// Inflates one zlib stream (with header) of `sourceLength` bytes into `destination`, which
// must come out exactly `capacity` bytes long. The source may lie inside the destination
// buffer, at or after the start (a part's stored bytes sit at the end of its buffer): output
// is never written over input that has not been read yet. Each time more than 256 KB came
// out since the last report, the file manager's read notifier is called, and a false answer
// stops with kInflateCancelled.
// Anything but kInflateOk leaves the destination's contents undefined.
int inflateWithNotifier(uint32_t capacity, uint8_t* destination, const uint8_t* source, uint32_t sourceLength);

// Makes a read part ready: a stored part is ready as read; a compressed one, whose stored
// bytes fill the end of its unpacked-size buffer, is inflated into the same buffer. True only
// when the part holds exactly its unpacked bytes.
bool inflatePart(const BundleDirEntry& record, uint8_t* buffer);
