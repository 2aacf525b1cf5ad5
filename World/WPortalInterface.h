// The script type "PortalInterface": a value bound to a WPortal (World/WPortal.h), below
// "WorldObject", its methods from 0x14b: the rectangle, the portal flags and the debug
// colour.
//
// "setPrimitive" reads no kind: the size's x and z make the rectangle (-x/2, -z/2) to
// (x/2, z/2) in the portal's XZ plane. "setDebugColor" clamps each component into 0..1
// (NaN to 0) before scaling it by 255 and truncating, so that no component spills into
// its neighbour's byte.
#pragma once

#include "World/WorldObjectInterface.h"

#include <cstdint>

struct Color;
class WPortal;

class WPortalInterface : public WorldObjectInterface {
public:
    enum Method {
        kSetPrimitive = WorldObjectInterface::kMethodEnd,  // 0x14b
        kSetPortalFlags,
        kClearPortalFlags,
        kSetDebugColor,  // 0x14e
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // A value of another class is unbound: the object must be a portal.
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;
    // The bound object as a portal while the value is valid, else null.
    WPortal* getPortal() const;
    // A colour as the portal's debug word: alpha << 24 | red << 16 | green << 8 | blue,
    // each component clamped into 0..1 (NaN 0) and scaled by 255, truncated.
    static uint32_t packDebugColor(const Color& colour);
};

class TypeWPortalInterface : public TypeTObjectBinding<WPortalInterface, TypeWorldObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeWPortalInterface gTypeWPortalInterface;
