// The script type "Light": a value bound to a WLight (World/WLight.h), below
// "WorldObject", its methods from 0x14b: the light's description, ambient colour, shadow
// flag and group masks. A description change is one edit and one commit of the managed
// light, which queues it for re-evaluation; the ambient colour, the shadow flag and the
// masks queue it themselves. A WLight without a light (no light manager) does nothing.
#pragma once

#include "World/WorldObjectInterface.h"

class WLight;

class WLightInterface : public WorldObjectInterface {
public:
    enum Method {
        kSetType = WorldObjectInterface::kMethodEnd,  // 0x14b
        kSetAmbient,
        kSetColor,
        kGetColor,
        kSetAttenRadii,
        kSetTheta,
        kSetPhi,
        kSetShadowCaster,
        kSetFilter,  // 0x153
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // A value of another class is unbound: the object must be a light.
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;
    // The bound object as a light while the value is valid, else null.
    WLight* getWLight() const;
};

class TypeWLightInterface : public TypeTObjectBinding<WLightInterface, TypeWorldObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeWLightInterface gTypeWLightInterface;
