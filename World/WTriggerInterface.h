// The script type "TriggerInterface": a value bound to a WTrigger (World/WTrigger.h), below
// "WorldObject", its methods from 0x14b: the trigger's shape, its flags and its occupants.
// "getInsideObject" unbinds its result for an index outside the occupants or an occupant
// that is gone.
#pragma once

#include "World/WorldObjectInterface.h"

class WTrigger;

class WTriggerInterface : public WorldObjectInterface {
public:
    enum Method {
        kSetPrimitive = WorldObjectInterface::kMethodEnd,  // 0x14b
        kSetTriggerFlags,
        kClearTriggerFlags,
        kCheckTriggerFlags,
        kCheckAllTriggerFlags,
        kGetInsideCount,
        kGetInsideObject,
        kTestInside,
        kGetDimensions,  // 0x153
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // A value of another class is unbound: the object must be a trigger.
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;
    // The bound object as a trigger while the value is valid, else null.
    WTrigger* getTrigger() const;
};

class TypeWTriggerInterface : public TypeTObjectBinding<WTriggerInterface, TypeWorldObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeWTriggerInterface gTypeWTriggerInterface;
