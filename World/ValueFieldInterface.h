// The value-field script types: "ValueFieldMgr" (global "gValueFieldMgr", the world's
// value-field manager, World/ValueFieldMgr.h), "ValueField" (a value bound to a
// WValueField, below "TypedObject") and "ValueFieldNode" (a value bound to a
// WValueFieldNode, below "NamedObject").
#pragma once

#include "World/TObjectInterface.h"

class WValueField;
class WValueFieldNode;

// A service: no fields, always valid.
class ValueFieldMgrInterface : public PVariable {
public:
    enum Method {
        kFindField = PMethodIndex::kBindingBase,
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    bool isValid() const override { return true; }
    // "findField": the name is looked up in the symbol table of the context that makes the
    // call (the world script's for a context of none); the result is bound to the field of
    // that script class, unbound when the name is no class or no field has it.
    void callMethod(int index, PVMContext& context) override;
};

class ValueFieldInterface : public TObjectInterface {
public:
    enum Method {
        kCalcValue = TObjectInterface::kMethodEnd,  // 0x106
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // "calcValue": the field's value at the point, written into the second argument (a
    // value of the field's class; anything else is left).
    void callMethod(int index, PVMContext& context) override;
    WValueField* getField() const;
};

class ValueFieldNodeInterface : public NamedObjectInterface {
public:
    enum Method {
        kSetPrimitive = NamedObjectInterface::kMethodEnd,  // 0x10e
        kSetXForm,
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // "setPrimitive": a kind from 0 (none) to 6 (infinite) and the half sizes; another kind
    // changes nothing. "setXForm": the primitive's transform.
    void callMethod(int index, PVMContext& context) override;
    WValueFieldNode* getNode() const;
};

class TypeValueFieldMgrInterface : public TypePBinding<ValueFieldMgrInterface> {
public:
    using TypePBinding::TypePBinding;
};

class TypeValueFieldInterface : public TypeTObjectBinding<ValueFieldInterface, TypeTObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

class TypeValueFieldNodeInterface : public TypeTObjectBinding<ValueFieldNodeInterface, TypeNamedObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeValueFieldMgrInterface gTypeValueFieldMgrInterface;
extern TypeValueFieldInterface gTypeValueFieldInterface;
extern TypeValueFieldNodeInterface gTypeValueFieldNodeInterface;
