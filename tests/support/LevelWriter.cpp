/*
 * Builds the inputs for level and navigation graph tests: a small script module assembled by hand,
 * and property books, both well formed and deliberately odd. levelModule declares the script
 * classes, then their functions, then the code, with global counters that show which methods ran.
 * The book builders share one pattern: a writer makes named sets, a caller or a node list fills
 * them, and build turns them into bytes. The seed functions collect such books, each with a file
 * name and a flag. Class names tie the halves together, since many books place templates of
 * classes that levelModule declares.
 */
#include "tests/support/LevelWriter.h"

#include "parser/POperator.h"

#include <string>

namespace testsupport {

// Assembles the module in a fixed sequence: types and classes first, then globals and function
// entries, then the code. A function is registered with a label that has no position yet, and
// place gives it one later, so each label needs both steps. A class added here without an entry in
// the later function tables has its methods declared but no code behind them.
PVMAssembler::Module levelModule()
{
    using P = PVMAssembler;
    P a;
    const auto levelBase = a.nativeType("LevelInterface", 12);
    const auto worldObject = a.nativeType("WorldObject", 12);
    const auto scripted = a.nativeType("ScriptedObject", 12);
    const auto intType = a.nativeType("int");
    const auto stringType = a.nativeType("string");
    const auto names = a.arrayType(stringType, 0);
    const auto named = a.nativeType("NamedObject", 12);
    const auto floatType = a.nativeType("float");
    const auto worldRef = a.referenceType(worldObject, {}, 24);
    const auto refs = a.arrayType(worldRef, 0);
    const auto ints = a.arrayType(intType, 0);
    // Marks a method that returns nothing. The bodies of such methods end in ret, while those
    // declared with a result type end in returnValue, so a signature and its code have to be
    // changed together.
    const auto none = P::kNoType;

    // The type handle is kept only for classes whose methods get code below, because the signature
    // of each method starts with the class's own type. SoundLevel and Mover, for example, only
    // carry data, so their handles are dropped.
    P::ClassDecl testLevel;
    testLevel.name = "TestLevel";
    testLevel.baseType = testLevel.nativeBase = levelBase;
    testLevel.methods = {{"onInit", none, {}}, {"onClose", none, {}}, {"onBeginFrame", none, {}}};
    const auto testLevelType = a.classType(testLevel);

    // Overrides a single callback, where TestLevel declares three. Its onBeginFrame has its own
    // counter, gOnly, so a call that reaches this class can be told from one that reaches
    // TestLevel, which raises gBegin.
    P::ClassDecl beginOnly;
    beginOnly.name = "BeginOnly";
    beginOnly.baseType = beginOnly.nativeBase = levelBase;
    beginOnly.methods = {{"onBeginFrame", none, {}}};
    const auto beginOnlyType = a.classType(beginOnly);

    P::ClassDecl soundLevel;
    soundLevel.name = "SoundLevel";
    soundLevel.baseType = soundLevel.nativeBase = levelBase;
    soundLevel.data = {{"soundProjects", names, {}}, {"soundEventGroups", names, {}}};
    a.classType(soundLevel);

    P::ClassDecl mover;
    mover.name = "Mover";
    mover.baseType = mover.nativeBase = worldObject;
    mover.data = {{"hp", intType, {}}};
    a.classType(mover);

    P::ClassDecl part;
    part.name = "Part";
    part.baseType = part.nativeBase = scripted;
    part.data = {{"hp", intType, {}}};
    a.classType(part);

    // The well-typed trigger: activatorObject is an array of world object references and
    // activatorClass an array of strings. The two triggers after it reuse these member names with
    // other types, so the same names meet three different layouts.
    P::ClassDecl trigger;
    trigger.name = "TestTrigger";
    trigger.baseType = trigger.nativeBase = worldObject;
    trigger.data = {{"activatorObject", refs, {}}, {"activatorClass", names, {}}};
    trigger.methods = {{"onInit", none, {}},       {"onEnter", none, {worldRef}}, {"onExit", none, {worldRef}},
                       {"onPoll", none, {}},       {"onDeactivate", none, {}},    {"onActivate", none, {}}};
    const auto triggerType = a.classType(trigger);

    // Both members are still arrays, but of int, so the element type is what differs from
    // TestTrigger.
    P::ClassDecl oddTrigger;
    oddTrigger.name = "OddTrigger";
    oddTrigger.baseType = oddTrigger.nativeBase = worldObject;
    oddTrigger.data = {{"activatorObject", ints, {}}, {"activatorClass", ints, {}}};
    a.classType(oddTrigger);

    // Here the members are a plain int and a plain string, so code that expects an array under
    // these names finds a scalar instead.
    P::ClassDecl flatTrigger;
    flatTrigger.name = "FlatTrigger";
    flatTrigger.baseType = flatTrigger.nativeBase = worldObject;
    flatTrigger.data = {{"activatorObject", intType, {}}, {"activatorClass", stringType, {}}};
    a.classType(flatTrigger);

    P::ClassDecl hero;
    hero.name = "Hero";
    hero.baseType = hero.nativeBase = worldObject;
    hero.data = {{"hp", intType, {}}};
    const auto heroType = a.classType(hero);

    // Derives from a script class, so baseType and nativeBase differ: baseType is the direct
    // parent, Hero, and nativeBase is the native type at the root of the chain, WorldObject.
    // Classes directly under a native type set both to the same handle.
    P::ClassDecl subHero;
    subHero.name = "SubHero";
    subHero.baseType = heroType;
    subHero.nativeBase = worldObject;
    a.classType(subHero);

    P::ClassDecl crate;
    crate.name = "Crate";
    crate.baseType = crate.nativeBase = worldObject;
    crate.data = {{"hp", intType, {}}};
    a.classType(crate);

    P::ClassDecl collider;
    collider.name = "TestCollider";
    collider.baseType = collider.nativeBase = worldObject;
    collider.data = {{"collisionObject", worldRef, {}}};
    a.classType(collider);

    // Reflectors: their sectors as references, an int and strings.
    const struct {
        const char* name;
        P::Type type;
    } reflectors[] = {{"TestReflector", refs}, {"OddReflector", intType}, {"StringReflector", names}};
    // Makes three classes that differ only in the type of sectors: an array of references, a
    // single int and an array of strings.
    for (const auto& r : reflectors) {
        P::ClassDecl reflector;
        reflector.name = r.name;
        reflector.baseType = reflector.nativeBase = worldObject;
        reflector.data = {{"sectors", r.type, {}}};
        a.classType(reflector);
    }

    // Sectors and what joins them: a portal's two sectors, an occluder's portals.
    const struct {
        const char* name;
        const char* member;
    } sectorClasses[] = {{"Sector", nullptr}, {"Block", nullptr}, {"Portal", "sectors"}, {"Occluder", "portals"}};
    // A null member gives a class without data, as for Sector and Block. Portal and Occluder each
    // get one array of references, under the name the table gives.
    for (const auto& c : sectorClasses) {
        P::ClassDecl decl;
        decl.name = c.name;
        decl.baseType = decl.nativeBase = worldObject;
        if (c.member)
            decl.data = {{c.member, refs, {}}};
        a.classType(decl);
    }

    // Two classes with an identical layout, one float called f, on a different native base from
    // the world objects. With two of them, a value of one class can be told from a value of the
    // other even though the data looks the same.
    for (const char* name : {"FogValue", "BloomValue"}) {
        P::ClassDecl value;
        value.name = name;
        value.baseType = value.nativeBase = named;
        value.data = {{"f", floatType, {}}};
        a.classType(value);
    }

    const auto yieldType = a.nativeType("yield_result");
    // The root of the actor classes. Its processEx returns a yield_result, and the code below
    // returns it at once without yielding, so a subclass that does not override processEx finishes
    // on its first run.
    P::ClassDecl actorBase;
    actorBase.name = "Actor";
    actorBase.baseType = actorBase.nativeBase = worldObject;
    actorBase.methods = {{"processEx", yieldType, {}}};
    const auto actorType = a.classType(actorBase);

    // Overrides onInit and process but not processEx, so it inherits the one from Actor. Note the
    // result types: process returns an int, processEx a yield_result.
    P::ClassDecl testActor;
    testActor.name = "TestActor";
    testActor.baseType = actorType;
    testActor.nativeBase = worldObject;
    testActor.methods = {{"onInit", none, {}}, {"process", intType, {}}};
    const auto testActorType = a.classType(testActor);

    P::ClassDecl waitActor;
    waitActor.name = "WaitActor";
    waitActor.baseType = actorType;
    waitActor.nativeBase = worldObject;
    waitActor.methods = {{"processEx", yieldType, {}}};
    const auto waitActorType = a.classType(waitActor);

    // Its processEx is a state method, one per state: a state change resolves it anew.
    P::ClassDecl stateActor;
    stateActor.name = "StateActor";
    stateActor.baseType = actorType;
    stateActor.nativeBase = worldObject;
    stateActor.stateMethods = {{"processEx", yieldType, {}}};
    stateActor.states = {"Idle", "Run"};
    stateActor.defines = {{true}, {true}};
    stateActor.initialState = 0;
    const auto stateActorType = a.classType(stateActor);

    // Declares no methods or data of its own, so everything it does comes from Actor.
    P::ClassDecl quietActor;
    quietActor.name = "QuietActor";
    quietActor.baseType = actorType;
    quietActor.nativeBase = worldObject;
    a.classType(quietActor);

    // The position in this array is what Body::counter refers to, so inserting or moving a global
    // shifts the numbers in the table below. For example, index 8 is gDeact, which the row for
    // TestTrigger's onDeactivate uses.
    const P::Global counters[] = {a.global("gBegin", intType),  a.global("gInit", intType),
                                  a.global("gClose", intType),  a.global("gOnly", intType),
                                  a.global("gTInit", intType),  a.global("gEnter", intType),
                                  a.global("gExit", intType),   a.global("gPoll", intType),
                                  a.global("gDeact", intType),  a.global("gAct", intType)};
    const auto one = a.intConstant(1);
    // One row per counting method: its full name, the type of its object, the index of its
    // counter, its entry label and the parameters after the object. args has a default, so rows
    // for methods without parameters leave it out.
    struct Body {
        std::string name;
        P::Type self;
        int counter;
        P::Label entry;
        std::vector<P::Type> args = {};
    };
    std::vector<Body> bodies = {{P::methodName("TestLevel", "onBeginFrame"), testLevelType, 0, a.label()},
                                {P::methodName("TestLevel", "onInit"), testLevelType, 1, a.label()},
                                {P::methodName("TestLevel", "onClose"), testLevelType, 2, a.label()},
                                {P::methodName("BeginOnly", "onBeginFrame"), beginOnlyType, 3, a.label()},
                                {P::methodName("TestTrigger", "onInit"), triggerType, 4, a.label()},
                                {P::methodName("TestTrigger", "onEnter"), triggerType, 5, a.label(), {worldRef}},
                                {P::methodName("TestTrigger", "onExit"), triggerType, 6, a.label(), {worldRef}},
                                {P::methodName("TestTrigger", "onPoll"), triggerType, 7, a.label()},
                                {P::methodName("TestTrigger", "onDeactivate"), triggerType, 8, a.label()},
                                {P::methodName("TestTrigger", "onActivate"), triggerType, 9, a.label()}};
    // Puts the object's type before the declared parameters. For onEnter the signature becomes
    // {TestTrigger, reference to WorldObject}, while for onInit it is just {TestTrigger}.
    for (const Body& body : bodies) {
        std::vector<P::Type> args = {body.self};
        args.insert(args.end(), body.args.begin(), body.args.end());
        a.function(body.name, body.entry, P::signature(none, args));
    }

    // Both free functions, plain and once, raise this one counter, so a test that runs both sees
    // the sum of their passes.
    const auto runs = a.global("gRuns", intType);
    const auto plain = a.label();
    const auto once = a.label();
    a.function("plain", plain, P::signature(yieldType));
    a.function("once", once, P::signature(yieldType));

    // Must be the first code emitted. It is the only body without a label, so it is known by its
    // position at the start, ahead of every placed function.
    a.enter(a.frame({})).ret();  // the initialiser
    // Each body adds 1 to its own global and returns. The add-assign leaves its result on the
    // stack, and drop(1) removes it so that the stack is level again at ret. The parameters of
    // onEnter and onExit are not read.
    for (const Body& body : bodies) {
        a.place(body.entry).enter(a.frame({}));
        a.global(counters[body.counter]).constant(one).op(POperator::kAddAssign, 7, intType).drop(1).ret();
    }
    // The body of plain: each pass counts once, yields the local yield_result and then jumps back
    // to the label taken by here. It has no way out of the loop, so a caller can resume it as
    // often as it likes; three passes up to the yield leave gRuns 3 higher.
    const auto p = a.frame({yieldType});
    a.place(plain).enter(p);
    const auto loop = a.here();
    a.global(runs).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    a.local(p, 0).yield().drop(1).jump(loop);
    // The body of once counts and returns its yield_result without a yield, so it ends on its
    // first run. It is the counterpart to plain, which stays suspended.
    const auto o = a.frame({yieldType});
    a.place(once).enter(o);
    a.global(runs).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    a.local(o, 0).returnValue();

    const auto aInit = a.global("gAInit", intType);
    const auto aProc = a.global("gAProc", intType);
    const auto aRet = a.global("gARet", intType);
    const auto exStart = a.global("gExStart", intType);
    const auto exEnd = a.global("gExEnd", intType);
    const auto exWait = a.global("gExWait", floatType);
    // A reference to a member of yield_result. The code applies it with call to the local value,
    // which gives the target that the following kAssign writes to, so the wait is set on the same
    // object that is yielded next.
    const auto waitTime = a.memberRef(yieldType, "waitTime");
    const auto actorInit = a.label();
    const auto actorProcess = a.label();
    const auto actorProcessEx = a.label();
    a.function(P::methodName("TestActor", "onInit"), actorInit, P::signature(none, {testActorType}));
    a.function(P::methodName("TestActor", "process"), actorProcess, P::signature(intType, {testActorType}));
    const auto baseProcessEx = a.label();
    a.function(P::methodName("Actor", "processEx"), baseProcessEx, P::signature(yieldType, {actorType}));
    a.function(P::methodName("WaitActor", "processEx"), actorProcessEx, P::signature(yieldType, {waitActorType}));
    // TestActor's onInit counts its calls in gAInit, with the same pattern as the table of bodies.
    // It is written out here because it belongs to the actor functions, which have counters of
    // their own.
    a.place(actorInit).enter(a.frame({}));
    a.global(aInit).constant(one).op(POperator::kAddAssign, 7, intType).drop(1).ret();
    // Counts the call in gAProc, then returns whatever gARet holds at that moment. The module
    // never writes gARet, so the host picks the result by setting the global before the call.
    a.place(actorProcess).enter(a.frame({}));
    a.global(aProc).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    a.global(aRet).returnValue();
    const auto b = a.frame({yieldType});
    a.place(baseProcessEx).enter(b);
    a.local(b, 0).returnValue();
    // WaitActor's processEx counts in gExStart before its yield and in gExEnd after it. The wait
    // is read from gExWait on every start, so the global must be set before the run begins; a
    // later change affects only later starts. If gExStart is 3 and gExEnd is 2, one run was
    // started that has not got past its yield.
    const auto x = a.frame({yieldType});
    a.place(actorProcessEx).enter(x);
    a.global(exStart).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    a.local(x, 0).call(waitTime).global(exWait).op(POperator::kAssign, 3).drop(1);
    a.local(x, 0).yield().drop(1);
    a.global(exEnd).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    a.local(x, 0).returnValue();

    // Each state's processEx counts its starts, then waits 100 s before it returns.
    const auto hundred = a.floatConstant(100.0f);
    // Gives each state a separate function and a separate counter, gStIdle and gStRun, so a test
    // can see which state's version was started. The names here must match those in
    // stateActor.states, because stateMethodName builds the function name from them.
    for (const char* state : {"Idle", "Run"}) {
        const auto started = a.global(std::string("gSt") + state, intType);
        const auto entry = a.label();
        a.function(P::stateMethodName("StateActor", state, "processEx"), entry,
                   P::signature(yieldType, {stateActorType}));
        const auto f = a.frame({yieldType});
        a.place(entry).enter(f);
        a.global(started).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
        a.local(f, 0).call(waitTime).constant(hundred).op(POperator::kAssign, 3).drop(1);
        a.local(f, 0).yield().drop(1);
        a.local(f, 0).returnValue();
    }
    // All labels used above have been placed by this point; finish comes last because it turns the
    // collected declarations and code into the module.
    return a.finish();
}

// Gives every untagged entry directly in the set its own name as tag, and returns the same set for
// chaining. Entries that already have a tag keep it, so a second call changes nothing. Nested sets
// are not entered: for a set activatorObject holding a string o, only activatorObject is tagged.
// Entries added after the call stay untagged, so the order of calls matters.
PropertyBookWriter::Set& tagProperties(PropertyBookWriter::Set& set)
{
    for (PropertyBookWriter::Entry& entry : set.entries)
        if (!entry.tagged) {
            entry.tagged = true;
            entry.tag = entry.name;
        }
    return set;
}

// Creates both top-level sets before it calls fill, so the book contains them even when the
// callback adds nothing. The callback receives the templates first and the class information
// second, and it must have added everything by the time it returns, as the book is built right
// after.
Bytes levelBook(const LevelFill& fill)
{
    PropertyBookWriter writer;
    PropertyBookWriter::Set& templates = writer.addSet("__PRDLevel__");
    PropertyBookWriter::Set& classInfo = writer.addSet("__PRDLevelClassInfo__");
    fill(templates, classInfo);
    return writer.build();
}

// Collects one small book per situation. The flag at the end of each seed is false only for the
// book without class information and for the truncated one; wrong types, unknown names and missing
// members keep it true. The first seed also supplies the bytes for the truncated one, so it has to
// remain a complete book.
std::vector<BookSeed> levelFuzzSeeds()
{
    using Set = PropertyBookWriter::Set;
    // The class information several seeds share: one level class and one data object class, both
    // from the module named level.
    const auto info = [](Set& i) {
        i.addClassInfo("TestLevel", {"level"}, "WLevel");
        i.addClassInfo("Part", {"level"}, "TDataObject");
    };
    std::vector<BookSeed> seeds;
    seeds.push_back({"level.prd", levelBook([&](Set& t, Set& i) {
                         info(i);
                         tagProperties(t.addTemplate("TestLevel", "Level1")
                                           .addInt("setGravity", 1)
                                           .addInt("setRenderConfig", 0x4c02)
                                           .addInt("setCollisionMesh", 0x4c03));
                         Set& part = t.addTemplate("Part", "P");
                         // Only hp is tagged here, because pos is added to the same template
                         // further down, after the call. The template therefore holds both a
                         // tagged and an untagged property.
                         tagProperties(part.addInt("hp", 4));
                         // addTemplate returns the new set, so the chain nests: SubSub lies inside
                         // Sub, not beside it. The next template starts from part again and uses
                         // the prefix ~ where these use ?.
                         part.addTemplate("?Part", "Sub").addTemplate("?Part", "SubSub");
                         part.addTemplate("~Part", "NotAChild");
                         part.addPoint3("pos", 1, 2, 3);
                         t.addTemplate("TestLevel", "Second");
                     }),
                     true});
    // The class entry is built by hand to leave out its PVMs set while it still has Properties
    // with a CType. The next seed is the reverse, with PVMs but no Properties.
    seeds.push_back({"no_pvms.prd", levelBook([](Set& t, Set& i) {
                         i.addSet("TestLevel").addSet("Properties").addString("CType", "WLevel");
                         t.addTemplate("TestLevel", "Level1");
                     }),
                     true});
    seeds.push_back({"no_properties.prd", levelBook([](Set& t, Set& i) {
                         i.addSet("TestLevel").addSet("PVMs").addString("m", "level");
                         t.addTemplate("TestLevel", "Level1");
                     }),
                     true});
    seeds.push_back({"no_ctype.prd", levelBook([](Set& t, Set& i) {
                         i.addClassInfo("TestLevel", {"level"}, std::nullopt);
                         t.addTemplate("TestLevel", "Level1");
                     }),
                     true});
    seeds.push_back({"ctype_unknown.prd", levelBook([](Set& t, Set& i) {
                         i.addClassInfo("TestLevel", {"level"}, "NoSuchClass");
                         t.addTemplate("TestLevel", "Level1");
                     }),
                     true});
    // The missing module is listed before the one called level, so a reader that stops at the
    // first failure behaves differently from one that goes on to the second name.
    seeds.push_back({"module_missing.prd", levelBook([](Set& t, Set& i) {
                         i.addClassInfo("TestLevel", {"nosuchmodule", "level"}, "WLevel");
                         t.addTemplate("TestLevel", "Level1");
                     }),
                     true});
    seeds.push_back({"edge_lists.prd", levelBook([&](Set& t, Set& i) {
                         info(i);
                         i.addClassInfo("Ledge", {"level"}, "WEdgeList");
                         // Two edges that meet at (2, 0, 0): the end of e0 is the start of e1,
                         // which makes a connected path with a right-angled corner.
                         Set& valid = t.addTemplate("Ledge", "Valid").addSet("aEdges");
                         valid.addSet("e0").addPoint3("pt0", 0, 0, 0).addPoint3("pt1", 2, 0, 0);
                         valid.addSet("e1").addPoint3("pt0", 2, 0, 0).addPoint3("pt1", 2, 2, 0);
                         // The two ends differ by only about 0.0005 in z, so the edge has almost
                         // no length, though its points are not equal.
                         t.addTemplate("Ledge", "Degenerate")
                             .addSet("aEdges")
                             .addSet("e0")
                             .addPoint3("pt0", 5, 5, 5)
                             .addPoint3("pt1", 5, 5, 5.0005f);
                         // From here on the shape of the data is wrong in three ways: a string in
                         // place of the set of edges, an edge without its first point, and an edge
                         // whose second point is an int.
                         t.addTemplate("Ledge", "EdgesAString").addString("aEdges", "e0");
                         t.addTemplate("Ledge", "NoPt0").addSet("aEdges").addSet("e0").addPoint3("pt1", 1, 0, 0);
                         t.addTemplate("Ledge", "IntPt1")
                             .addSet("aEdges")
                             .addSet("e0")
                             .addPoint3("pt0", 0, 0, 0)
                             .addInt("pt1", 1);
                     }),
                     true});
    seeds.push_back({"placed.prd", levelBook([](Set& t, Set& i) {
                         i.addClassInfo("TestTrigger", {"level"}, "WTrigger");
                         i.addClassInfo("OddTrigger", {"level"}, "WTrigger");
                         i.addClassInfo("FlatTrigger", {"level"}, "WTrigger");
                         i.addClassInfo("TestCollider", {"level"}, "WCollider");
                         i.addClassInfo("FogValue", {"level"}, "WValueFieldNode");
                         i.addClassInfo("BloomValue", {"level"}, "WValueFieldNode");
                         Set& trigger = t.addTemplate("TestTrigger", "Gate");
                         // Wall is a template added further down, and its collisionObject names
                         // Gate in return, so the two refer to each other and neither order of
                         // creation resolves both names at once. Nobody matches no template, and
                         // it is also used below as a class name that does not exist.
                         trigger.addSet("activatorObject").addString("o", "Wall").addString("p", "Nobody");
                         trigger.addSet("activatorClass").addString("c", "Hero").addString("d", "Nobody");
                         tagProperties(trigger);
                         trigger.addTemplate("~TestTrigger", "Inner");
                         Set& odd = t.addTemplate("OddTrigger", "Odd");
                         odd.addSet("activatorObject").addInt("a", 1);
                         odd.addSet("activatorClass").addInt("a", 2);
                         tagProperties(odd);
                         tagProperties(t.addTemplate("FlatTrigger", "Flat")
                                           .addInt("activatorObject", 3)
                                           .addString("activatorClass", "Hero"));
                         tagProperties(t.addTemplate("TestCollider", "Wall").addString("collisionObject", "Gate"));
                         // Two templates of the same class with different values, followed by one
                         // of the sibling class, so a lookup by class has to deal with two
                         // candidates for FogValue and one for BloomValue.
                         tagProperties(t.addTemplate("FogValue", "Fog1").addFloat("f", 1.0f));
                         tagProperties(t.addTemplate("FogValue", "Fog2").addFloat("f", 2.0f));
                         tagProperties(t.addTemplate("BloomValue", "Bloom").addFloat("f", 3.0f));
                     }),
                     true});
    // The CType in the class information need not follow from the script class: Crate is listed as
    // a WLight here and as a WChildLinkData in a later seed. The reflectors name a light, a
    // missing object, an int and a static mesh, but no object of type WSector.
    seeds.push_back({"scenery.prd", levelBook([](Set& t, Set& i) {
                         i.addClassInfo("Crate", {"level"}, "WLight");
                         i.addClassInfo("Hero", {"level"}, "WStaticMesh");
                         i.addClassInfo("TestReflector", {"level"}, "WReflector");
                         i.addClassInfo("OddReflector", {"level"}, "WReflector");
                         i.addClassInfo("StringReflector", {"level"}, "WReflector");
                         t.addTemplate("Crate", "Lamp");
                         t.addTemplate("Hero", "Rock");
                         Set& mirror = t.addTemplate("TestReflector", "Mirror");
                         mirror.addSet("sectors").addString("a", "Lamp").addString("b", "Nobody");
                         tagProperties(mirror);
                         tagProperties(t.addTemplate("OddReflector", "Odd").addInt("sectors", 7));
                         Set& strings = t.addTemplate("StringReflector", "Strings");
                         strings.addSet("sectors").addString("a", "Rock");
                         tagProperties(strings);
                     }),
                     true});
    seeds.push_back({"sectors.prd", levelBook([](Set& t, Set& i) {
                         i.addClassInfo("Sector", {"level"}, "WSector");
                         i.addClassInfo("Block", {"level"}, "WStaticMesh");
                         i.addClassInfo("Portal", {"level"}, "WPortal");
                         i.addClassInfo("Occluder", {"level"}, "WOccluder");
                         t.addTemplate("Sector", "A").addTemplate("~Block", "FloorA");
                         t.addTemplate("Sector", "B").addTemplate("~Occluder", "InB");
                         // Door is the regular case with two different sectors. The others have
                         // one sector, three, the same one twice, a portal in place of a sector,
                         // and a name that matches nothing.
                         const struct {
                             const char* name;
                             std::vector<const char*> sectors;
                         } portals[] = {{"Door", {"A", "B"}},           {"OneSector", {"A"}},
                                        {"ThreeSectors", {"A", "B", "A"}}, {"Twice", {"B", "B"}},
                                        {"ToAPortal", {"A", "Door"}},   {"Nowhere", {"Nobody", "B"}}};
                         for (const auto& p : portals) {
                             Set& portal = t.addTemplate("Portal", p.name);
                             Set& named = portal.addSet("sectors");
                             // Numbers the entries so that repeated sectors keep separate names.
                             // ThreeSectors becomes s0 = A, s1 = B, s2 = A.
                             for (size_t k = 0; k < p.sectors.size(); ++k)
                                 named.addString("s" + std::to_string(k), p.sectors[k]);
                             tagProperties(portal);
                         }
                         // An occluder should be read against its portals list, which here mixes a
                         // sector, A, with a real portal, Door. The occluder InB above has no
                         // portals entry at all.
                         Set& wall = t.addTemplate("Occluder", "NamesASector");
                         wall.addSet("portals").addString("p", "A").addString("q", "Door");
                         tagProperties(wall);
                     }),
                     true});
    // Places effects and projectiles both at the top level and nested: an effect inside a
    // projectile, and a projectile inside a data object.
    seeds.push_back({"effects.prd", levelBook([&](Set& t, Set& i) {
                         info(i);
                         i.addClassInfo("Spark", {"level"}, "WorldEffect");
                         i.addClassInfo("Bolt", {"level"}, "Projectile");
                         t.addTemplate("TestLevel", "Level1");
                         t.addTemplate("Spark", "Glow");
                         t.addTemplate("Bolt", "Arrow").addTemplate("~Spark", "Trail");
                         t.addTemplate("Part", "Holder").addTemplate("~Bolt", "Quiver");
                     }),
                     true});
    // The game's kinds: actors and world effects of the game's classes (known to the game's
    // world only; the engine's skips them), and "eStateVar" entries of every shape on
    // actors and their data objects.
    seeds.push_back({"game_actors.prd", levelBook([](Set& t, Set& i) {
                         i.addClassInfo("TestActor", {"level"}, "QVWActor");
                         i.addClassInfo("WaitActor", {"level"}, "QVWorldEffect");
                         i.addClassInfo("QuietActor", {"level"}, "QVWActor");
                         t.addTemplate("TestActor", "Charger").addPoint3("pos", 1, 2, 3).addInt("eStateVar", 3);
                         // The state value belongs to Kid, not to Glow, because addInt acts on the
                         // set that the nested addTemplate returned.
                         t.addTemplate("WaitActor", "Glow").addTemplate("~QuietActor", "Kid").addInt("eStateVar", 7);
                         t.addTemplate("QuietActor", "Quiet").addString("eStateVar", "3");
                     }),
                     true});
    seeds.push_back({"state_vars.prd", levelBook([](Set& t, Set& i) {
                         i.addClassInfo("QuietActor", {"level"}, "WActor");
                         // The values step across a boundary: 0 and 511 on one side, 512, -1 and
                         // the largest 32-bit signed int on the other. After them come a float, a
                         // point, a repeated entry whose first value is 600 and second 4, and a
                         // set that contains an int of the same name.
                         t.addTemplate("QuietActor", "Zero").addInt("eStateVar", 0);
                         t.addTemplate("QuietActor", "Last").addInt("eStateVar", 511);
                         t.addTemplate("QuietActor", "Past").addInt("eStateVar", 512);
                         t.addTemplate("QuietActor", "Below").addInt("eStateVar", -1);
                         t.addTemplate("QuietActor", "Huge").addInt("eStateVar", 2147483647);
                         t.addTemplate("QuietActor", "Float").addFloat("eStateVar", 3.0f);
                         t.addTemplate("QuietActor", "Point").addPoint3("eStateVar", 1, 2, 3);
                         t.addTemplate("QuietActor", "Twice").addInt("eStateVar", 600).addInt("eStateVar", 4);
                         t.addTemplate("QuietActor", "Nested").addSet("eStateVar").addInt("eStateVar", 5);
                     }),
                     true});
    seeds.push_back({"actors.prd", levelBook([](Set& t, Set& i) {
                         for (const char* name : {"TestActor", "WaitActor", "QuietActor"})
                             i.addClassInfo(name, {"level"}, "WActor");
                         t.addTemplate("TestActor", "Actor1").addPoint3("pos", 1, 2, 3);
                         t.addTemplate("WaitActor", "Waiter").addTemplate("~QuietActor", "Kid");
                         t.addTemplate("QuietActor", "Quiet");
                     }),
                     true});
    seeds.push_back({"sounds_movers.prd", levelBook([](Set& t, Set& i) {
                         i.addClassInfo("QuietActor", {"level"}, "WActor");
                         i.addClassInfo("Part", {"level"}, "WSoundElement");
                         i.addClassInfo("Crate", {"level"}, "WChildLinkData");
                         i.addClassInfo("Hero", {"level"}, "WParentLinkData");
                         i.addClassInfo("Mover", {"level"}, "WScriptedMover");
                         i.addClassInfo("FogValue", {"level"}, "WTransform");
                         i.addClassInfo("BloomValue", {"level"}, "WCinematicCamera");
                         Set& actor = t.addTemplate("QuietActor", "Walker");
                         Set& sounds = actor.addTemplate("?Part", "Steps");
                         Set& anims = sounds.addSet("aAnimSounds");
                         // Row a has the regular types. Row b swaps them, with an int for sAnim
                         // and a string for nAction, and has a negative delay. The int after them
                         // sits among the rows without being a set.
                         anims.addSet("a").addString("sAnim", "Walk").addInt("nAction", 0).addString("sSound", "tone");
                         anims.addSet("b").addInt("sAnim", 3).addString("nAction", "x").addInt("nDelay", -5);
                         anims.addInt("notARow", 1);
                         Set& messages = sounds.addSet("aMessageSounds");
                         // Both rows answer message 1, so the number alone does not identify a
                         // row. The first combines a large action number with the largest 32-bit
                         // delay, where adding anything to the delay in a signed int would
                         // overflow.
                         messages.addSet("m").addInt("iMessage", 1).addInt("nAction", 99).addInt("nDelay", 2147483647);
                         messages.addSet("n").addInt("iMessage", 1).addInt("nAction", 0).addString("sBlob", "Walker");
                         // Both lists are scalars here, an int and a string, instead of sets of
                         // rows.
                         actor.addTemplate("?Part", "Flat").addInt("aMessageSounds", 4).addString("aAnimSounds", "x");
                         actor.addTemplate("?Crate", "ChildAxes");
                         actor.addTemplate("?Hero", "ParentAxes");
                         actor.addTemplate("?Mover", "Driver");
                         t.addTemplate("QuietActor", "Kid").addTemplate("?Part", "Loose");
                         t.addTemplate("FogValue", "Spawn");
                         t.addTemplate("BloomValue", "Intro");
                     }),
                     true});
    {
        // Uses the writer directly, since levelBook would add the class information set that this
        // seed has to lack.
        PropertyBookWriter writer;
        writer.addSet("__PRDLevel__");
        seeds.push_back({"no_class_info.prd", writer.build(), false});
    }
    // Works on a copy of the first seed, so level.prd itself stays whole. The length is halved
    // with integer division: 101 bytes would become 50.
    Bytes truncated = seeds.front().bytes;
    truncated.resize(truncated.size() / 2);
    seeds.push_back({"truncated.prd", truncated, false});
    return seeds;
}

// Writes one template with a child per node and returns it still open, so that a caller can add
// malformed entries before the book is built. A node without a name gets no sName entry. The
// position and flags are written for every node, even one without links.
PropertyBookWriter::Set& addNavGraph(PropertyBookWriter::Set& templates, const std::string& className,
                                     const std::string& name, const std::vector<NavNodeSpec>& nodes)
{
    PropertyBookWriter::Set& graph = templates.addTemplate(className, name);
    // Keeps the nodes in the order of the list, and the same setting on mLinks keeps the links in
    // theirs. Sorted by name, Link10 would come before Link2.
    graph.keepOrder = true;
    for (const NavNodeSpec& node : nodes) {
        PropertyBookWriter::Set& helper =
            node.entryTag.empty() ? graph.addSet(node.entryName) : graph.addTemplate(node.entryTag, node.entryName);
        if (!node.name.empty())
            helper.addString("sName", node.name);
        helper.addPoint3("ptPosition", node.x, node.y, node.z);
        helper.addInt("nFlags", node.flags);
        // Skips the mLinks set altogether. That differs from a node whose link list is merely
        // empty, which still gets an mLinks set with nothing in it.
        if (node.noLinks)
            continue;
        PropertyBookWriter::Set& links = helper.addSet("mLinks");
        links.keepOrder = true;
        // Restarts at 0 for each node. Every link gets its own entry, so two links to the same
        // target both survive, for example as Link0 and Link1.
        int i = 0;
        for (const auto& [target, flags] : node.links)
            links.addSet("Link" + std::to_string(i++)).addString("mLink", target).addInt("mFlags", flags);
    }
    return graph;
}

// Writes only the templates set, with the graph under the fixed name Graph. Links that spell out
// the graph, such as Graph.N0_0, depend on that name.
Bytes navGraphBook(const std::vector<NavNodeSpec>& nodes)
{
    PropertyBookWriter writer;
    addNavGraph(writer.addSet("__PRDLevel__"), "NavGraph", "Graph", nodes);
    return writer.build();
}

// Returns the nodes row by row, so the node at (x, y) has index y * w + x. Each links to its
// neighbours in all eight directions inside the grid: a corner of a 12 by 12 grid has 3 links, a
// border node 5 and an inner node 8. If either size is 0 or less, the result is empty.
std::vector<NavNodeSpec> navGridNodes(int w, int h)
{
    std::vector<NavNodeSpec> nodes;
    const auto name = [](int x, int y) { return "N" + std::to_string(x) + "_" + std::to_string(y); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Sets flag 1 on the middle column except in row 0, which leaves one gap in an
            // otherwise complete line. For 12 by 12 that is column 6, rows 1 to 11.
            NavNodeSpec node{name(x, y), float(x), float(y), 0.0f, (x == w / 2 && y > 0) ? 1 : 0, {}, false};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((dx || dy) && x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h)
                        node.links.push_back({"Graph." + name(x + dx, y + dy), 0});
            nodes.push_back(node);
        }
    return nodes;
}

// Begins with regular graphs of growing size, then adds malformed and ambiguous ones. As in
// levelFuzzSeeds, only the truncated book has its flag set to false.
std::vector<BookSeed> navGraphFuzzSeeds()
{
    std::vector<BookSeed> seeds;
    // Two routes lead from S to G. The one through M is 20 long but M has node flag 1; the one
    // through D is about 63 long and its links carry flag 2. Lone has no mLinks set and no node
    // links to it.
    seeds.push_back({"five.prd",
                     navGraphBook({{"S", 0, 0, 0, 0, {{"M", 0}, {"D", 2}}},
                                   {"M", 10, 0, 0, 1, {{"S", 0}, {"G", 0}}},
                                   {"D", 10, 30, 0, 0, {{"S", 2}, {"G", 2}}},
                                   {"G", 20, 0, 0, 0, {{"M", 0}, {"D", 2}}},
                                   {"Lone", 5, 5, 0, 0, {}, true}}),
                     true});
    std::vector<NavNodeSpec> line;
    // A chain of 300 nodes linked in both directions, with a single link at either end, which
    // gives 598 links. The only way from L0 to L299 passes every node. Targets are bare names
    // here, without the graph prefix that the grid uses.
    for (int i = 0; i < 300; ++i) {
        NavNodeSpec node{"L" + std::to_string(i), float(i), 0, 0, 0, {}, false};
        if (i > 0)
            node.links.push_back({"L" + std::to_string(i - 1), 0});
        if (i < 299)
            node.links.push_back({"L" + std::to_string(i + 1), 0});
        line.push_back(node);
    }
    seeds.push_back({"line.prd", navGraphBook(line), true});
    seeds.push_back({"grid.prd", navGraphBook(navGridNodes(12, 12)), true});

    // Malformed templates.
    {
        PropertyBookWriter writer;
        PropertyBookWriter::Set& graph =
            addNavGraph(writer.addSet("__PRDLevel__"), "NavGraph", "Graph", {{"A", 0, 0, 0, 0, {{"B", 0}}, false}});
        // Extends the returned graph with two nodes whose entries share one name, so only sName
        // tells them apart. B has a string for its links and no position, yet A links to it; C has
        // a float for its position and an int as link target.
        PropertyBookWriter::Set& stringLinks = graph.addSet("NavNodeHelper");
        stringLinks.addString("sName", "B");
        stringLinks.addString("mLinks", "A");
        PropertyBookWriter::Set& intLink = graph.addSet("NavNodeHelper");
        intLink.addString("sName", "C");
        intLink.addFloat("ptPosition", 3.0f);
        intLink.addSet("mLinks").addSet("Link0").addInt("mLink", 7);
        seeds.push_back({"wrong_types.prd", writer.build(), true});
    }
    {
        NavNodeSpec many{"Hub", 0, 0, 0, 0, {}, false};
        // The 1000 links reach only ten targets, 100 each: Spoke0 is the target for i = 0, 10, up
        // to 990. The flags run from 0 to 999, so links to the same spoke still differ.
        for (int i = 0; i < 1000; ++i)
            many.links.push_back({"Spoke" + std::to_string(i % 10), i});
        std::vector<NavNodeSpec> nodes{many};
        for (int i = 0; i < 10; ++i)
            nodes.push_back({"Spoke" + std::to_string(i), float(i), 1, 0, 0, {{"Hub", 0}}, false});
        seeds.push_back({"thousand_links.prd", navGraphBook(nodes), true});
    }
    // Self links to itself twice, by bare name and with the graph's name in front. Two nodes are
    // both called Twin, so a link to that name has two candidates, and the second Twin may link to
    // itself or to the other.
    seeds.push_back({"self_and_names.prd",
                     navGraphBook({{"Self", 0, 0, 0, 0, {{"Self", 0}, {"Graph.Self", 0}}},
                                   {"", 1, 0, 0, 0, {{"", 0}, {"Twin", 0}}},
                                   {"Twin", 2, 0, 0, 0, {{"", 0}}},
                                   {"Twin", 3, 0, 0, 0, {{"Twin", 0}, {"Self", 0}}}}),
                     true});
    Bytes broken = navGraphBook({{"A", 0, 0, 0, 0, {{"B", 0}}}, {"B", 1, 0, 0, 0, {{"A", 0}}}});
    // Cuts the finished bytes of a regular two-node graph in half, so the content was well formed
    // and only the length is wrong.
    broken.resize(broken.size() / 2);
    seeds.push_back({"truncated.prd", broken, false});
    return seeds;
}

} // namespace testsupport
