// A part's life token: a serial given at construction and taken back at destruction, so
// a script value that holds a behaviour or a navigator by pointer and serial can tell,
// without touching the object, whether it still lives. Serials are never handed out twice
// in a run (0 is no object). Main thread only.
#pragma once

#include <cstdint>

class ChLifeToken {
public:
    ChLifeToken();
    ~ChLifeToken();
    ChLifeToken(const ChLifeToken&) = delete;
    ChLifeToken& operator=(const ChLifeToken&) = delete;

    // The serial while the owner lives; 0 once it is destroyed.
    uint32_t get() const { return serial_; }
    // The object that was given this serial still lives.
    static bool isLive(uint32_t serial);

private:
    uint32_t serial_;
};
