// "NameTable" (global "gNameTable"): the world's name table (World/WorldNameTable.h) as a
// script service. A service value has no fields and is always valid.
#pragma once

#include "parser/PBinding.h"

class TNameTableInterface : public PVariable {
public:
    enum Method {
        kFindObject = PMethodIndex::kBindingBase,
        kDumpNames,
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    bool isValid() const override { return true; }
    // "findObject": the named object's script instance (names ignore case), null when
    // none; "dumpNames" does nothing.
    void callMethod(int index, PVMContext& context) override;
};

class TypeTNameTableInterface : public TypePBinding<TNameTableInterface> {
public:
    using TypePBinding::TypePBinding;
};

extern TypeTNameTableInterface gTypeTNameTableInterface;
