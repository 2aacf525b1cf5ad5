// A world script with the world's object types and one module of object classes, loaded
// from a temporary folder, and a book of templates naming them. The pool is built as for
// the pool tests; objects go before the module does.
//
// The module's classes:
//   class Quiet : ScriptedObject { int hp; setPower (int p) { gPower = p; } }
//   class Loud : Quiet { int onMessage (WorldMessage m) { gCalls += 1; return m.getId (); } }
//   class Alien : Body { int hp; }           // another native base
//   class Sign : NamedObject { int hp; }
//   class Hero : ScriptedObject { int hp; }   class SuperHero : Hero {}
// with the globals int gPower and int gCalls.
#pragma once

#include "Framework/PropertyBook.h"
#include "World/WorldScript.h"
#include "parser/PBinding.h"
#include "tests/support/TempTree.h"
#include "WorldTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace worldtest {

// The native base of "Alien": a binding of no pooled object, with bytes that an object
// reference would overwrite.
class Body final : public PVariable {
public:
    ParserType* getScriptType() const override;
    uint64_t canary[2] = {0x1111111111111111u, 0x2222222222222222u};
};

class ScriptedWorld : public PoolTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The template set of that instance name in the book's "__PRDLevel__".
    const PropertySet* templateNamed(const char* name) const;
    // A script class (or other type) of the world script's table, or null.
    ParserType* scriptType(const char* name);
    int32_t global(const char* name);
    void setGlobal(const char* name, int32_t value);
    // Allocates an object of the class and runs its init with the template.
    template <class T>
    T* make(const char* templateName)
    {
        T* object = allocate<T>();
        if (object)
            object->init(templateNamed(templateName));
        return object;
    }

    testsupport::TempTree tree;
    WorldScript script;

private:
    std::vector<uint8_t> image_;
    std::unique_ptr<PropertyBook> book_;
};

} // namespace worldtest
