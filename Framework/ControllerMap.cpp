/*
 * Keeps a permutation of controller indices over the four ports, with the mapped ones packed below
 * mappedCount. Mapping, removing and swapping only exchange or rotate indices, so starting from
 * the identity each index stays on exactly one port. Players are stored by index, not by port.
 * Changes made through the mapping calls are then published to the controller pack, while queries
 * read the local record and the event manager's mirror.
 */
#include "Framework/ControllerMap.h"

#include "Framework/MenuEventHandler.h"
#include "Framework/PC/PCControllerPack.h"
#include "Framework/PEventManager.h"

namespace {

bool inRange(int index)
{
    return index >= 0 && index < ControllerMap::kPortCount;
}

int attachedPads()
{
    return gEventManager->mirror().padMask();
}

} // namespace

void ControllerMapRecord::setIdentity()
{
    for (int i = 0; i < 4; ++i) {
        portController[i] = int8_t(i);
        controllerPlayer[i] = kNoPlayer;
    }
}

// Restores the record alone: the count, mask and lock stay as they are, and nothing is published.
void ControllerMap::reset()
{
    setIdentity();
}

void ControllerMap::publish()
{
    gControllerPack.setRemapTable(*this);
}

int ControllerMap::portOf(int controller) const
{
    for (int port = 0; port < kPortCount; ++port) {
        if (portController[port] == controller)
            return port;
    }
    return -1;
}

void ControllerMap::resetMapping()
{
    locked = false;
    mappedCount = 0;
    mappedMask = 0;
    reset();
    publish();
}

void ControllerMap::lockMapping()
{
    publish();
    locked = true;
}

void ControllerMap::mapController(int port, bool force)
{
    if (locked || !inRange(port))
        return;
    if (!force && (attachedPads() & (1 << port)) == 0)
        return;
    const int c = portController[port];
    // With all four mapped, every index is below the count, so next never passes 3. Negative
    // entries stop here too.
    if (c < mappedCount || c >= kPortCount)
        return;  // mapped already (or not a controller index)
    const int next = mappedCount;
    // The holder is looked up before the port is written, or the search could find the port
    // itself. From the identity, mapping port 2 gives port 0 index 2 and port 2 index 0.
    const int holder = portOf(next);
    if (holder >= 0)
        portController[holder] = int8_t(c);
    portController[port] = int8_t(next);
    mappedMask |= 1 << port;
    ++mappedCount;
    publish();
    if (owner)
        owner->exchangeRecords(c, next);
}

void ControllerMap::removeController(int port)
{
    if (locked || !inRange(port))
        return;
    const int a = portController[port];
    if (a < 0 || a >= mappedCount)
        return;
    const int last = mappedCount - 1;
    // With ports 0, 1, 2 mapped to indices 0, 1, 2, removing port 0 moves ports 1 and 2 to indices
    // 0 and 1, and port 0 takes index 2, now the first unmapped one.
    for (int p = 0; p < kPortCount; ++p) {
        if (portController[p] > a && portController[p] < mappedCount)
            --portController[p];
    }
    portController[port] = int8_t(last);
    // The players move down with their ports.
    for (int i = a; i < last; ++i)
        controllerPlayer[i] = controllerPlayer[i + 1];
    controllerPlayer[last] = kNoPlayer;
    mappedMask &= ~(1 << port);
    --mappedCount;
    publish();
}

bool ControllerMap::setMasterController(int controller)
{
    if (mappedCount != 0 || locked)
        return false;
    const int port = portOf(controller);
    // Unforced, so an unattached pad stays unmapped although the answer is still true.
    mapController(port < 0 ? 0 : port, false);
    return true;
}

// Players stay with their indices, so the two pads trade players as well.
void ControllerMap::swapControllers(int a, int b)
{
    const int portA = portOf(a) < 0 ? 0 : portOf(a);
    const int portB = portOf(b) < 0 ? 0 : portOf(b);
    const int8_t held = portController[portA];
    portController[portA] = portController[portB];
    portController[portB] = held;
    publish();
}

void ControllerMap::assignPlayer(int controller, int player)
{
    if (locked || !inRange(controller))
        return;
    // A player of -1 is stored as 255, which equals kNoPlayer.
    controllerPlayer[controller] = uint8_t(player);
    publish();
}

int ControllerMap::getPlayerFromController(int controller) const
{
    return inRange(controller) ? controllerPlayer[controller] : -1;
}

int ControllerMap::getControllerFromPlayer(int player) const
{
    for (int i = 0; i < kPortCount; ++i) {
        // Asking for kNoPlayer finds the first index without a player.
        if (controllerPlayer[i] == player)
            return i;
    }
    return -1;
}

int ControllerMap::getPlayerFromPhysical(int port) const
{
    return inRange(port) ? getPlayerFromController(portController[port]) : -1;
}

int ControllerMap::getPhysicalFromPlayer(int player) const
{
    const int controller = getControllerFromPlayer(player);
    return controller < 0 ? -1 : getPhysicalController(controller);
}

int ControllerMap::getPhysicalController(int controller) const
{
    const int port = portOf(controller);
    return port < 0 ? 0 : port;
}

int ControllerMap::whoIsUnplugged() const
{
    // With ports 0 and 2 mapped (mask 5) and only pad 0 attached (mask 1), the result is 4, the
    // bit of port 2.
    return locked ? mappedMask & ~attachedPads() : 0;
}

PointerPoint ControllerMap::getPointerPosition(int port) const
{
    if (!inRange(port))
        return {};
    const JoystickPort& p = gEventManager->mirror().port(port);
    return {p.pointerX, p.pointerY};
}

int ControllerMap::getMouseState() const
{
    return gControllerPack.getMouseButtons();
}
