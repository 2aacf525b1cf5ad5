// The script types "PropertyBook" and "PropertySet": scripts read property books
// (Framework/PropertyBook.h) through them. PSymbolTable::addPropertyBookType and
// PSymbolTable::addPropertySetType enter them into a script's symbol table.
//
// Name lookups go through PropertySet::find, so they follow dotted paths and templates. A
// read gives the caller's default when the set is invalid, the entry is missing or has
// another type (no conversion between types), and an index outside the entries gives the
// default, an invalid set or an empty string.
#pragma once

#include "Framework/ResourceBase.h"
#include "parser/PBinding.h"
#include "parser/PVariable.h"

class PropertyBook;
class PropertySet;
class PPropertyReader;

// Holds a reference to a book.
class PropertyBookInterface : public PVariable {
public:
    enum Method : int32_t {
        kIsValid = PMethodIndex::kBindingBase,
        kGetName,
        kLoadPropertyBook,
        kGetPropertySet,
        kGetPropertySetByIndex,
        kMethodEnd
    };

    PropertyBookInterface() = default;

    // The held book, or null.
    const PropertyBook* getBook() const;
    void setBook(ResourceBase* book) { book_.set(book); }

    ParserType* getScriptType() const override;
    // Another "PropertyBook" value's book becomes held too.
    void copyFrom(const PVariable& other) override;
    bool isValid() const override { return getBook() != nullptr; }
    void callMethod(int index, PVMContext& context) override;

private:
    ResourceRef book_;
};

class TypePropertyBookInterface final : public TypePBinding<PropertyBookInterface> {
public:
    using TypePBinding::TypePBinding;
};

extern TypePropertyBookInterface gTypePropertyBookInterface;

// A set's value may hold the book the set lies in (by a counted reference), so that the
// set stays readable as long as the value lives, whoever held the book before; the sets
// a held set answers hold the same book.
class PropertySetInterface : public PVariable {
public:
    enum Method : int32_t {
        kIsValid = PMethodIndex::kBindingBase,
        kGetName,
        kGetTag,
        kGetNumProps,
        kGetNumNamedProps,
        kGetIntProp,
        kGetIntPropByIndex,
        kGetPropNameByIndex,
        kGetPropTagByIndex,
        kGetFloatProp,
        kGetFloatPropByIndex,
        kGetStringPropDef,
        kGetStringProp,
        kGetStringPropByIndex,
        kGetPoint3Prop,
        kGetPoint3PropByIndex,
        kGetColorProp,
        kGetColorPropByIndex,
        kGetPropertySet,
        kGetPropertySetByIndex,
        kGetIntPropInTree,
        kGetFloatPropInTree,
        kGetStringPropInTree,
        kGetPropertyIdByIndex,
        kMethodEnd
    };

    explicit PropertySetInterface(const PropertySet* set = nullptr) : set_(set) {}

    const PropertySet* getSet() const { return set_; }
    // `book` (null: none) is the resource the set lies in.
    void setSet(const PropertySet* set, ResourceBase* book = nullptr)
    {
        book_.set(book);
        set_ = set;
    }
    ResourceBase* getHeldBook() const { return book_.get(); }

    ParserType* getScriptType() const override;
    // Another "PropertySet" value's set, with the book it holds.
    void copyFrom(const PVariable& other) override;
    bool isValid() const override { return set_ != nullptr; }
    void callMethod(int index, PVMContext& context) override;

private:
    const PropertySet* set_;
    ResourceRef book_;
};

class TypePropertySetInterface final : public TypePBinding<PropertySetInterface> {
public:
    using TypePBinding::TypePBinding;
};

extern TypePropertySetInterface gTypePropertySetInterface;

// The reader through which the script values take property-book entries
// (PVariable::setFromProperty); the two add...Type functions install it.
const PPropertyReader& propertyBookEntryReader();
void installPropertyBookEntryReader();
