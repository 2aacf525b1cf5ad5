// The script type "Sky": a value bound to a WSky (World/WSky.h), below "WorldObject", its
// methods from 0x14b: the shape, its looping animation and the tints of its render object.
// Resources that do not load or are of another kind leave the shape and the animation.
#pragma once

#include "World/WorldObjectInterface.h"

class WSky;

class WSkyInterface : public WorldObjectInterface {
public:
    enum Method {
        kSetShape = WorldObjectInterface::kMethodEnd,  // 0x14b
        kSetAnim,
        kSetColorAdd,
        kSetColorMultiply,  // 0x14e
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // A value of another class is unbound: the object must be a sky.
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;
    // The bound object as a sky while the value is valid, else null.
    WSky* getSky() const;
};

class TypeWSkyInterface : public TypeTObjectBinding<WSkyInterface, TypeWorldObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeWSkyInterface gTypeWSkyInterface;
