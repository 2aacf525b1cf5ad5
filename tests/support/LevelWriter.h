// Level fixtures: level books ("__PRDLevel__" templates and "__PRDLevelClassInfo__") and
// the compiled level module "level.pvm", and the seeds of the level fuzz target.
//
// The module's classes (with the globals int gBegin, gInit, gClose, gOnly):
//   class TestLevel : LevelInterface { onInit () { gInit += 1; } onClose () { gClose += 1; }
//                                      onBeginFrame () { gBegin += 1; } }
//   class BeginOnly : LevelInterface { onBeginFrame () { gOnly += 1; } }
//   class SoundLevel : LevelInterface { string soundProjects[]; string soundEventGroups[]; }
//   class Mover : WorldObject { int hp; }
//   class Part : ScriptedObject { int hp; }
//   class TestTrigger : WorldObject { WorldObject-ref activatorObject[]; string activatorClass[];
//       onInit (), onEnter (WorldObject-ref), onExit (WorldObject-ref), onPoll (), onDeactivate (),
//       onActivate (): each adds 1 to gTInit, gEnter, gExit, gPoll, gDeact, gAct in turn }
//   class OddTrigger : WorldObject { int activatorObject[]; int activatorClass[]; }
//   class FlatTrigger : WorldObject { int activatorObject; string activatorClass; }
//   class Hero : WorldObject { int hp; }   class SubHero : Hero {}   class Crate : WorldObject { int hp; }
//   class TestCollider : WorldObject { WorldObject-ref collisionObject; }
//   class FogValue : NamedObject { float f; }   class BloomValue : NamedObject { float f; }
//   class TestReflector : WorldObject { WorldObject-ref sectors[]; }
//   class OddReflector : WorldObject { int sectors; }
//   class StringReflector : WorldObject { string sectors[]; }
//   class Sector : WorldObject {}   class Block : WorldObject {}
//   class Portal : WorldObject { WorldObject-ref sectors[]; }
//   class Occluder : WorldObject { WorldObject-ref portals[]; }
//   class Actor : WorldObject { yield_result processEx () { yield_result y; return y; } }
//   class TestActor : Actor { onInit () { gAInit += 1; } int process () { gAProc += 1; return gARet; } }
//   class WaitActor : Actor { yield_result processEx () { yield_result y; gExStart += 1;
//       y.waitTime = gExWait; yield y; gExEnd += 1; return y; } }
//   class StateActor : Actor { states Idle (initial), Run; in each state S:
//       yield_result processEx () { yield_result y; gStS += 1; y.waitTime = 100.0; yield y; return y; } }
//   class QuietActor : Actor {}
//   (int gAInit, gAProc, gARet, gExStart, gExEnd, gStIdle, gStRun; float gExWait)
// and two coroutine functions (with the global int gRuns):
//   yield_result plain () { yield_result y; for (;;) { gRuns += 1; yield y; } }
//   yield_result once () { yield_result y; gRuns += 1; return y; }
#pragma once

#include "tests/support/BookFuzzSeeds.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/PropertyBookWriter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using LevelFill = std::function<void(PropertyBookWriter::Set& templates, PropertyBookWriter::Set& classInfo)>;

PVMAssembler::Module levelModule();
// A level book with the two tables, filled by `fill`.
Bytes levelBook(const LevelFill& fill);

// Tags every entry of the set given only a name with its name, as the level compiler
// writes properties (the tag names the member or setter); returns the set.
PropertyBookWriter::Set& tagProperties(PropertyBookWriter::Set& set);

// The resource id the level fuzz target mounts its input under.
constexpr uint32_t kLevelFuzzId = 0x4c01;
// Levels whose classes are the world's own (objects the world makes without test classes):
// WLevel and TDataObject with sub-templates of every kind; edge lists ("Ledge" as
// WEdgeList: valid, degenerate, "aEdges" a string, "pt0" missing, "pt1" an int); triggers
// with activators of every shape, a collider and value-field nodes; scenery (a light, a
// static mesh, reflectors whose "sectors" are references, an int and strings); sound elements
// (rows of the wrong types, tables that are no sets, an action of 99, delays -5 and
// 2147483647), link data, a scripted mover, a transform and a cinematic camera as data
// objects and objects of their own; sectors with portals naming two sectors, one, three,
// one twice, a portal and nobody, and an occluder naming a sector; and malformed ones:
// class info without "PVMs", "Properties" or "CType", a "CType" naming no class, a module
// that is missing, a book without a table, a broken image; the game's kinds: "QVWActor"
// and "QVWorldEffect" classes, "eStateVar" entries of every type and range. `loads`:
// whether the world enters it.
std::vector<BookSeed> levelFuzzSeeds();

// A navigation node as a level writes it: a "NavNodeHelper" set with "sName" (left out when
// the name is empty), "ptPosition", "nFlags" and "mLinks" (one set per link, holding "mLink"
// and "mFlags"; left out with `noLinks`).
struct NavNodeSpec {
    std::string name;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int32_t flags = 0;
    std::vector<std::pair<std::string, int32_t>> links;
    bool noLinks = false;
    std::string entryName = "NavNodeHelper";
    // When set, the entry is written as a template tagged with this, named entryName.
    std::string entryTag = {};
};
// A graph template of class `className` named `name` in `templates`, its nodes in order;
// returns it for more entries.
PropertyBookWriter::Set& addNavGraph(PropertyBookWriter::Set& templates, const std::string& className,
                                     const std::string& name, const std::vector<NavNodeSpec>& nodes);
// A graph of w x h nodes one unit apart, "N<x>_<y>" (row by row), each linked to its eight
// neighbours by "Graph.<name>"; the column x = w / 2 is flagged expensive but for its first
// node.
std::vector<NavNodeSpec> navGridNodes(int w, int h);
// A node template alone in a level book: "__PRDLevel__" holding the graph "Graph" of class
// "NavGraph".
Bytes navGraphBook(const std::vector<NavNodeSpec>& nodes);
// The seeds of the navigation graph fuzz target: level books of one graph each (five nodes
// around a flagged one, a line of 300, a grid) and malformed ones ("mLinks" a string,
// "mLink" an int, "ptPosition" a float, 1000 links, a node linking only itself, empty names,
// two nodes of one name).
std::vector<BookSeed> navGraphFuzzSeeds();

} // namespace testsupport
