/*
 * Assembles a bytecode module of script classes and a property book of templates, and loads both
 * for each test. SetUp writes the module into a temporary folder, registers the native types it
 * names, loads it, then builds the book. Tests pass a template name to make(), which looks the set
 * up in that book and hands it to the object's init. TearDown takes this apart from the objects
 * down to the file manager.
 */
#include "ScriptedWorld.h"

#include "Framework/FileManager.h"
#include "World/TObjectInterface.h"
#include "World/WorldMessageInterface.h"
#include "World/WorldNameTable.h"
#include "parser/POperator.h"
#include "parser/PSymbol.h"
#include "parser/PropertyBookInterface.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/PropertyBookWriter.h"

namespace worldtest {

namespace {

class TypeBody final : public TypePBinding<Body> {
public:
    using TypePBinding::TypePBinding;
};
// The name has to match the "Body" that objectClasses() declares as the native base of "Alien".
constinit TypeBody gTypeBody{"Body", &gTypePVariable, {}, 8};

using testsupport::PVMAssembler;

// Declares the native types, then the classes, bases before derived ones because a class needs its
// base's handle, then the globals, and last the code of the functions.
PVMAssembler::Module objectClasses()
{
    using P = PVMAssembler;
    P a;
    const auto scripted = a.nativeType("ScriptedObject", 12);
    const auto namedBase = a.nativeType("NamedObject", 12);
    const auto body = a.nativeType("Body", 8);
    const auto message = a.nativeType("WorldMessage", 12);
    const auto intType = a.nativeType("int");
    const auto none = P::kNoType;

    P::ClassDecl quiet;
    quiet.name = "Quiet";
    quiet.baseType = quiet.nativeBase = scripted;
    quiet.data = {{"hp", intType, {}}};
    quiet.methods = {{"setPower", none, {intType}}};
    const auto quietType = a.classType(quiet);

    P::ClassDecl loud;
    loud.name = "Loud";
    // "Loud" derives from the script class but keeps the native base of "Quiet". It declares
    // neither hp nor setPower and inherits both, which is why the "Speaker" template can set them.
    loud.baseType = quietType;
    loud.nativeBase = scripted;
    loud.methods = {{"onMessage", intType, {message}}};
    const auto loudType = a.classType(loud);

    P::ClassDecl alien;
    alien.name = "Alien";
    alien.baseType = alien.nativeBase = body;
    alien.data = {{"hp", intType, {}}};
    a.classType(alien);

    P::ClassDecl sign;
    sign.name = "Sign";
    sign.baseType = sign.nativeBase = namedBase;
    sign.data = {{"hp", intType, {}}};
    a.classType(sign);

    P::ClassDecl hero;
    hero.name = "Hero";
    hero.baseType = hero.nativeBase = scripted;
    hero.data = {{"hp", intType, {}}};
    const auto heroType = a.classType(hero);

    P::ClassDecl superHero;
    superHero.name = "SuperHero";
    superHero.baseType = heroType;
    superHero.nativeBase = scripted;
    a.classType(superHero);

    const auto power = a.global("gPower", intType);
    const auto calls = a.global("gCalls", intType);
    const auto one = a.intConstant(1);
    const auto getId = a.memberRef(message, "getId");

    // The labels exist before their code does: the functions are declared against them here, and
    // place() fixes their positions below.
    const auto setPower = a.label();
    const auto onMessage = a.label();
    // The signature lists the object itself first, so argument 0 is the object and argument 1 is
    // the declared parameter.
    a.function(P::methodName("Quiet", "setPower"), setPower, P::signature(none, {quietType, intType}));
    a.function(P::methodName("Loud", "onMessage"), onMessage, P::signature(intType, {loudType, message}));

    a.enter(a.frame({})).ret();  // the initialiser
    a.place(setPower).enter(a.frame({}));
    // The assignment leaves its result behind, and drop(1) discards it before the return.
    a.global(power).argument(1).op(POperator::kAssign, 3).drop(1).ret();
    const auto frame = a.frame({intType});
    a.place(onMessage).enter(frame);
    a.global(calls).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    const auto after = a.label();
    // The call resumes at the label placed straight after it, and the id that getId yields becomes
    // the handler's own answer. A message with id 5 therefore makes onMessage return 5.
    a.local(frame, 0).code(after).word(0).argument(1).call(getId).place(after).returnValue();
    return a.finish();
}

using W = testsupport::PropertyBookWriter;

// Properties are tagged entries: the tag names the member, as the level compiler writes
// them; the name stays for lookups by name ("Name").
void tagEntries(W::Set& set)
{
    // Only the set's direct entries are visited, and one that already has a tag keeps it. Entries
    // inside nested templates are not reached.
    for (W::Entry& entry : set.entries)
        if (!entry.tagged) {
            entry.tagged = true;
            entry.tag = entry.name;
        }
}

// In addTemplate the first string is the tag that names the script class and the second is the
// instance name that templateNamed() looks for.
std::vector<uint8_t> templateBook()
{
    W writer;
    W::Set& level = writer.addSet("__PRDLevel__");
    W::Set& speaker = level.addTemplate("Loud", "Speaker");
    speaker.addInt("hp", 5).addInt("setPower", 7).addString("Name", "speaker-name");
    // Sub-templates and other entries whose tags do not begin with a letter are the
    // world's: the instance never sees them, even where the rest names a member.
    speaker.addTemplate("~setPower", "Child").addInt("p", 1);
    speaker.addTemplate("?setPower", "Data").addInt("p", 2);
    // A decoy: were this entry applied, hp would read 99 and not the 5 set above.
    speaker.addInt("~hp", 99);
    tagEntries(speaker);
    tagEntries(level.addTemplate("Quiet", "Mute").addString("Name", "mute"));
    tagEntries(level.addTemplate("Alien", "Et").addInt("hp", 3));
    tagEntries(level.addTemplate("Nobody", "Ghost").addInt("hp", 1));
    tagEntries(level.addTemplate("Sign", "Board").addString("setName", "Renamed"));
    tagEntries(level.addTemplate("Sign", "Plain").addInt("hp", 2));
    level.addTemplate("~Loud", "Sub");
    tagEntries(level.addTemplate("?Quiet", "Part").addString("Name", "part"));
    tagEntries(level.addTemplate("Loud", "Other").addString("Name", "other"));
    tagEntries(level.addTemplate("Hero", "Hero").addString("Name", "hero"));
    tagEntries(level.addTemplate("SuperHero", "Super").addString("Name", "super"));
    return writer.build();
}

} // namespace

ParserType* Body::getScriptType() const
{
    return &gTypeBody;
}

void ScriptedWorld::SetUp()
{
    PoolTest::SetUp();
    // The search root has to be in place before loadModule, which finds the module through the
    // file manager.
    startFileManager();
    ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
    const PVMAssembler::Module module = objectClasses();
    tree.write("Objects.pvm", std::string(module.bytes.begin(), module.bytes.end()));

    script.table().linkBuiltIns();
    // The module refers to its native types by name, so they join the table before it is loaded.
    for (ParserType* type : {static_cast<ParserType*>(&gTypeTObjectInterface),
                             static_cast<ParserType*>(&gTypeTScriptedObjectInterface),
                             static_cast<ParserType*>(&gTypeNamedObjectInterface),
                             static_cast<ParserType*>(&gTypeWorldMessageInterface),
                             static_cast<ParserType*>(&gTypeBody)})
        ASSERT_NE(script.table().addType(type), nullptr) << type->getName();
    ASSERT_NE(script.loadModule("objects"), nullptr) << (reports().empty() ? "" : reports().back());

    image_ = templateBook();
    PropertyBookTables tables;
    ASSERT_TRUE(PropertyBook::locateTables(image_.data(), uint32_t(image_.size()), tables));
    // The book is constructed over the bytes of image_, so that buffer must not be resized or
    // released while book_ is in use.
    book_.reset(PropertyBook::constructInPlace(image_.data(), uint32_t(image_.size()), 0, tables));
    ASSERT_NE(book_, nullptr);
    book_->unlinkDynamic();
    installPropertyBookEntryReader();
}

void ScriptedWorld::TearDown()
{
    // Objects hold instances of the module's classes: they go first.
    gWorldNameTable.clear();
    PoolTest::TearDown();
    // Objects keep a pointer to their template set inside this book, so it goes only after the
    // pool is torn down.
    book_.reset();
    script.unloadModules();
    stopFileManager();
}

// Null without a book, a level or a set of that name. make() passes the null on to init, so a
// misspelt name gives an object with no script instance.
const PropertySet* ScriptedWorld::templateNamed(const char* name) const
{
    const PropertySet* level = book_ ? book_->findSet("__PRDLevel__") : nullptr;
    return level ? level->getPropertySet(name) : nullptr;
}

ParserType* ScriptedWorld::scriptType(const char* name)
{
    // The table also holds globals, so a name such as "gPower" is found but is no type symbol and
    // gives null.
    auto* symbol = dynamic_cast<PTypeSymbol*>(script.table().find(name));
    return symbol ? symbol->type() : nullptr;
}

int32_t ScriptedWorld::global(const char* name)
{
    PSymbol* symbol = script.table().find(name);
    const int32_t* value = symbol && symbol->getValue() ? symbol->getValue()->intValue() : nullptr;
    // A missing or non-int global reads as -12345, which a test cannot mistake for a counter still
    // at 0.
    return value ? *value : -12345;
}

// Writes straight into the global's storage. A name that is unknown or has no int value is ignored
// without a report.
void ScriptedWorld::setGlobal(const char* name, int32_t value)
{
    PSymbol* symbol = script.table().find(name);
    if (int32_t* slot = symbol && symbol->getValue() ? symbol->getValue()->intValue() : nullptr)
        *slot = value;
}

} // namespace worldtest
