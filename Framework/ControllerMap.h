// Which physical pad port is which controller index, and which player each controller
// index belongs to. The record is what the controller pack is given and hands back
// (setRemapTable, getRemapTable); ControllerMap, the menu handler's map, begins with it.
#pragma once

#include <cstdint>

struct ControllerMapRecord {
    static constexpr uint8_t kNoPlayer = 255;

    int8_t portController[4];   // controller index of each physical port; negative: unmapped
    uint8_t controllerPlayer[4]; // player of each controller index; kNoPlayer: none

    // Port i holds controller index i; no players.
    void setIdentity();
};

class ContRemapTable {
public:
    virtual void reset() = 0;

protected:
    ~ContRemapTable() = default;
};

// The menu handler's controller map. Publishing it is the controller pack's
// setRemapTable with the map, which copies only the record's bytes.
class ControllerMap : public ContRemapTable, public ControllerMapRecord {
public:
    ControllerMap() { setIdentity(); }
    virtual ~ControllerMap() = default;
    // Port i holds controller index i; players stay.
    void reset() override;
};
