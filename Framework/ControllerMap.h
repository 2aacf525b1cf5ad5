// Which physical pad port is which controller index, and which player each controller
// index belongs to. The record is what the controller pack is given and hands back
// (setRemapTable, getRemapTable); ControllerMap, the menu handler's map, begins with it.
#pragma once

#include <cstdint>

class MenuEventHandler;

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

// The mirrored pointer of a port, in pixels.
struct PointerPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// The menu handler's controller map. Controller indices below mappedCount are mapped:
// a pad claims the next index with mapController and gives it back with
// removeController, the indices above it moving down. Publishing is the controller
// pack's setRemapTable with the map, which copies only the record's bytes; pad events
// then carry controller indices. A locked map changes only through swapControllers and
// resetMapping. Ports outside 0-3 and indices outside 0-3 change nothing and find
// nothing. "Attached" is the joystick mirror's pad mask (the pack's latest PadCount).
class ControllerMap : public ContRemapTable, public ControllerMapRecord {
public:
    static constexpr int kPortCount = 4;

    ControllerMap() { setIdentity(); }
    virtual ~ControllerMap() = default;
    ControllerMap(const ControllerMap&) = delete;
    ControllerMap& operator=(const ControllerMap&) = delete;

    // Port i holds controller index i; no players.
    void reset() override;

    // Unlocked, nothing mapped, reset, published: the start state.
    void resetMapping();
    void updateMapping() { publish(); }
    // Publishes, then locks.
    void lockMapping();
    bool isLocked() const { return locked; }

    // Gives the port the next controller index (its pad must be attached unless forced);
    // the port that held that index takes the port's old one, and the owner's menu
    // records of the two indices change places. Locked or already mapped: nothing.
    void mapController(int port, bool force);
    // Unmaps the port: the mapped indices above its own move down one with their players,
    // the port takes the last mapped index, which has no player.
    void removeController(int port);
    // While nothing is mapped and the map is unlocked, maps (unforced) the port holding
    // the index (port 0 when none) and answers true; otherwise false.
    bool setMasterController(int controller);
    // The ports holding the two indices (port 0 for one not held) exchange them, locked
    // or not; published.
    void swapControllers(int a, int b);
    // Unless locked; published.
    void assignPlayer(int controller, int player);

    // The player of the index (kNoPlayer none); -1 for an index outside 0-3.
    int getPlayerFromController(int controller) const;
    // The first index of the player, else -1.
    int getControllerFromPlayer(int player) const;
    // The player of the port's index; -1 when the port or its index is out of range.
    int getPlayerFromPhysical(int port) const;
    // -1 when no index has the player, else the port holding its index (0 when none).
    int getPhysicalFromPlayer(int player) const;
    // The port holding the index, 0 when none.
    int getPhysicalController(int controller) const;
    int getMasterController() const { return getPhysicalController(0); }
    // While locked: the mapped ports whose pads are not attached; 0 while unlocked.
    int whoIsUnplugged() const;

    // The mirror's pointer of a port ({0, 0} outside 0-3), and that of port 0.
    PointerPoint getPointerPosition(int port) const;
    PointerPoint getMousePosition() const { return getPointerPosition(0); }
    // The controller pack's mouse buttons: bit 0 left, 1 right, 2 middle, 3 the fourth.
    int getMouseState() const;
    bool isMouseLeftPushed() const { return (getMouseState() & 1) != 0; }
    bool isMouseRightPushed() const { return (getMouseState() & 2) != 0; }
    bool isMouseMiddlePushed() const { return (getMouseState() & 4) != 0; }

    int32_t mappedCount = 0;     // indices below it are mapped
    bool locked = false;
    int32_t mappedMask = 0;      // bit per mapped physical port
    MenuEventHandler* owner = nullptr;

private:
    void publish();
    // The port holding the index, -1 when none.
    int portOf(int controller) const;
};
