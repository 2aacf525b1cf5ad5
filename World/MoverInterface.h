// "MoverInterface": a value bound to a mover (World/WMover.h), below "ScriptedObject", its
// methods from 0x10c: the script instance of the moved object and switching the mover on
// and off as its object's current mover; "WorldObject"'s "setMover" takes it.
// "ScriptedMoverInterface" (a WScriptedMover) and "LinkedMover" (a LinkedMover) add no
// methods; a value of either is unbound when copied from a mover of another class.
#pragma once

#include "World/TObjectInterface.h"

class WMover;

class MoverInterface : public TScriptedObjectInterface {
public:
    enum Method {
        kGetObjVar = TScriptedObjectInterface::kMethodEnd,  // 0x10c
        kSetActive,
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // A value of another class is unbound: the object must be a mover.
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;
    // The bound object as a mover while the value is valid, else null.
    WMover* getMover() const;
};

class ScriptedMoverInterface : public MoverInterface {
public:
    ParserType* getScriptType() const override;
    void copyFrom(const PVariable& other) override;
};

class LinkedMoverInterface : public MoverInterface {
public:
    ParserType* getScriptType() const override;
    void copyFrom(const PVariable& other) override;
};

class TypeMoverInterface : public TypeTObjectBinding<MoverInterface, TypeTScriptedObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

class TypeScriptedMoverInterface : public TypeTObjectBinding<ScriptedMoverInterface, TypeMoverInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

class TypeLinkedMoverInterface : public TypeTObjectBinding<LinkedMoverInterface, TypeMoverInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
    bool isNamedOrScalarType() const override { return false; }
};

extern TypeMoverInterface gTypeMoverInterface;
extern TypeScriptedMoverInterface gTypeScriptedMoverInterface;
extern TypeLinkedMoverInterface gTypeLinkedMoverInterface;
