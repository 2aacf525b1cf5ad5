/*
 * Keeps the controller map and axis dead-zone factors that a concrete pack shares with its users.
 * A published map is stored together with its reverse, so lookups work from port to controller and
 * back. Pad events take their port number from that map unless raw ports are on.
 */
#include "Framework/ControllerPack.h"

namespace {

constexpr ControllerPackInfo kPackInfo = {ControllerPack::kPortCount, 35};

} // namespace

ControllerPack::ControllerPack()
{
    published.setIdentity();
    // Must match the identity map set above, since getPortOfController reads only this array.
    for (int i = 0; i < kPortCount; ++i)
        reverseMap[i] = int8_t(i);
    for (int i = 0; i < kDeadZoneCount; ++i)
        deadZoneFactors[i] = i < 4 ? 0.35f : 0.0f;
}

void ControllerPack::setAxisDeadZones(const float factors[kDeadZoneCount])
{
    for (int i = 0; i < kDeadZoneCount; ++i)
        deadZoneFactors[i] = factors[i];
}

void ControllerPack::getAxisDeadZones(float factors[kDeadZoneCount])
{
    for (int i = 0; i < kDeadZoneCount; ++i)
        factors[i] = deadZoneFactors[i];
}

// A controller index that no port holds has no port; when two ports claim one, the
// first holds it.
void ControllerPack::setRemapTable(const ControllerMapRecord& map)
{
    for (int i = 0; i < kPortCount; ++i) {
        published.portController[i] = map.portController[i];
        published.controllerPlayer[i] = map.controllerPlayer[i];
        reverseMap[i] = -1;
    }
    // Runs from the last port down so that the lowest port writes last and wins. If ports 0 and 2
    // both claim controller 1, entry 1 becomes 2, then 0.
    for (int port = kPortCount - 1; port >= 0; --port) {
        const int controller = published.portController[port];
        if (controller >= 0 && controller < kPortCount)
            reverseMap[controller] = int8_t(port);
    }
}

void ControllerPack::getRemapTable(ControllerMapRecord& map)
{
    map = published;
}

int ControllerPack::getPortOfController(int controller)
{
    if (controller < 0 || controller >= kPortCount)
        return -1;
    return reverseMap[controller];
}

const ControllerPackInfo* ControllerPack::getPackInfo()
{
    return &kPackInfo;
}

int ControllerPack::eventPortOf(int pad) const
{
    if (rawPadPorts)
        return pad;
    // Here pad indexes the map, so it must be 0 to 3.
    const int controller = published.portController[pad];
    return controller >= 0 ? controller : -1;
}
