// The script type "QVShell", whose one instance is the script global "gShell": the shell
// scripts' hand-over to a game, the asynchronous first-time load of the front-end hub
// interface, and typed reads from the shell's property book.
//
// A path is a set name, a dot and an entry path ("Anim.count", "Anim.pos"); a leading dot
// is skipped. The set is a top-level set of the book; the rest, its dot included, is
// looked up inside it (nested sets by further dots). A path without a second part finds
// nothing, nor does one whose set name is longer than 511 characters. An entry answers only
// when its kind matches; a point is a nested set of exactly three floats. The plain reads
// leave their result as the script passed it when nothing answers; the "D" reads return
// their default.
#pragma once

#include "parser/PBinding.h"
#include "parser/PVariable.h"

class PropertyBook;
class PropertyEntry;
class PropertySet;
struct Point3;

class QVShellScriptInterface : public PVariable {
public:
    enum Method : int32_t {
        kLoadGame = PMethodIndex::kBindingBase,
        kLoadShellFirstTime,
        kIsShellDoneLoadingFirstTime,
        kFinalizeLoadShellFirstTime,
        kLoadPropertyBook,
        kGetPropertySet,
        kGetStringProp,
        kGetIntProp,
        kGetFloatProp,
        kGetPoint3Prop,
        kGetStringPropD,
        kGetIntPropD,
        kGetFloatPropD,
        kGetPoint3PropD,
        kFlushResourceByName,
        kMethodEnd
    };

    ParserType* getScriptType() const override;
    // Holds no value.
    void copyFrom(const PVariable&) override {}
    void callMethod(int index, PVMContext& context) override;

    // The book's top-level set that the path's first part names, or null (also for a
    // null book or path).
    static const PropertySet* findShellSet(const PropertyBook* book, const char* path);
    // The book's entry at the path, or null.
    static const PropertyEntry* findShellEntry(const PropertyBook* book, const char* path);
    // x, y, z of an entry that is a nested set of exactly three floats; false otherwise.
    static bool readPoint3(const PropertyEntry* entry, Point3& out);
};

class TypeQVShellScriptInterface final : public TypePBinding<QVShellScriptInterface> {
public:
    using TypePBinding::TypePBinding;
};

extern TypeQVShellScriptInterface gTypeQVShellScriptInterface;
