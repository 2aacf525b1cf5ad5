// The script type "WTransform": a value bound to a WTransform (World/WTransform.h), below
// "NamedObject", its methods from 0x10e: the matrix, its translation and Y rows and its
// Euler angles as "WorldObject" gives them (x pitch, y roll, z yaw). The binding has a
// second binding slot after setObject, which binds the same way.
#pragma once

#include "World/TObjectInterface.h"

class WTransform;

class WTransformInterface : public NamedObjectInterface {
public:
    enum Method {
        kSetXForm = NamedObjectInterface::kMethodEnd,  // 0x10e
        kGetPosition,
        kGetFacingVector,
        kGetFacing,  // 0x111
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // A value of another class is unbound: the object must be a transform object.
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;
    // The bound object as a transform object while the value is valid, else null.
    WTransform* getTransformObject() const;
    // The second binding slot: binds as setObject does.
    virtual void bindTransform(TypedObject* object) { setObject(object); }
};

class TypeWTransformInterface : public TypeTObjectBinding<WTransformInterface, TypeNamedObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeWTransformInterface gTypeWTransformInterface;
