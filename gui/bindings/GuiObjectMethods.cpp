// The methods of "GuiObject" (codes 0x100 to 0x149), which every GUI object type inherits:
// the junction's own three, then the tree, visibility, fade, transform, measures, script
// function, flags and property reads of the node. Every method after the junction's three
// needs a live node: on an empty junction, or one whose node is deleted, it does nothing
// and leaves the result as the interpreter made it.
#include "gui/GuiObjectJunction.h"

#include "Framework/PropertyBook.h"
#include "gui/GuiCamera.h"
#include "gui/GuiManager.h"
#include "gui/GuiObject.h"
#include "gui/GuiPropertyBinding.h"
#include "gui/bindings/GuiBindingFrame.h"
#include "parser/PColor.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PVMCallBlock.h"
#include "parser/PropertyBookInterface.h"

#include <cstdint>

namespace {

using PMethodTable::method;
using J = GuiObjectJunction;
using Call = const PVMCallBlock&;
using Body = void (*)(J& self, GuiObject& node, Call call);

// gTypeInvalid has two jobs in these constants: as a result type it says that the method returns
// nothing, and in the argument lists it marks the end.
constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* kIntResult = &gTypePInt;
constexpr ParserType* kFloatResult = &gTypePFloat;
constexpr ParserType* kTextResult = &gTypePString;
constexpr ParserType* kPointResult = &gTypePPoint3;
constexpr ParserType* kObjectResult = &gTypeGuiObjectJunction;
constexpr ParserType* kSetResult = &gTypePropertySetInterface;
// Each list gives the argument types in call order and ends with &gTypeInvalid, so a new list
// needs that entry last. The position in the list is the index the body reads: with kIntFloat, a
// body uses argInt(0) and argFloat(1).
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kFloat[] = {&gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kThreeFloats[] = {&gTypePFloat, &gTypePFloat, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
constexpr ParserType* const kPoint[] = {&gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kPointFloat[] = {&gTypePPoint3, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kIntPoint[] = {&gTypePInt, &gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kColor[] = {&gTypePColor, &gTypeInvalid};
// Names the base type GuiObject. The bodies read such an argument with guiObjectArgument, which
// gives the node or null.
constexpr ParserType* const kObject[] = {&gTypeGuiObjectJunction, &gTypeInvalid};
// The child, the sibling to place it by, and the flag that says whether it goes before that
// sibling. addChild reads them as arguments 0, 1 and 2.
constexpr ParserType* const kAddChild[] = {&gTypeGuiObjectJunction, &gTypeGuiObjectJunction, &gTypePInt,
                                           &gTypeInvalid};
constexpr ParserType* const kIntInt[] = {&gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntFloat[] = {&gTypePInt, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kTextInt[] = {&gTypePString, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kTextFloat[] = {&gTypePString, &gTypePFloat, &gTypeInvalid};

// ---- Argument and result helpers -------------------------------------------------

// A float setter's body: runs with the argument, nothing when it is missing.
template <void (*Set)(GuiObject&, float)>
void withFloat(J&, GuiObject& node, Call call)
{
    // Arguments come as pointers, so a missing one is told apart from a given 0.0, which is passed
    // on to the setter.
    if (const float* value = call.argFloat(0))
        Set(node, *value);
}

// The integer form of withFloat. The table passes lambdas for Set, which must capture nothing, as
// they have to turn into a constant function pointer. Rows for switches compare with 0, so 2 and
// -1 count as on just like 1.
template <void (*Set)(GuiObject&, int32_t)>
void withInt(J&, GuiObject& node, Call call)
{
    if (const int32_t* value = call.argInt(0))
        Set(node, *value);
}

// A "Point3" value, told by its script type (the class is final), which spares the
// position methods a dynamic cast per call.
PPoint3* asPoint(PVariable* value)
{
    // Null is tested first because the type is read through the pointer. The cast is unchecked and
    // rests wholly on the comparison before it.
    return value && value->getScriptType() == &gTypePPoint3 ? static_cast<PPoint3*>(value) : nullptr;
}

// Copies the argument into out and returns true, or returns false and leaves out as it was, so
// callers must look at the answer before they use the point.
bool pointArg(Call call, int i, Point3& out)
{
    const PPoint3* point = asPoint(call.arg(i));
    if (point)
        out = point->get();
    return point != nullptr;
}

// Drops the value when the call has no Point3 to receive it.
void setPointResult(Call call, const Point3& value)
{
    if (PPoint3* result = asPoint(call.result()))
        result->set(value);
}

// Hands a property set to the script. A null set is written as well, so a search that finds
// nothing replaces what the result held.
void setSetResult(Call call, const GuiObject& node, const PropertySet* set)
{
    auto* result = call.resultAs<PropertySetInterface>();
    if (!result)
        return;
    // The value holds the book the set lies in, so it stays readable after the node goes.
    const GuiPropertyBinding* binding = node.getPropertyBinding();
    // The book goes along only with a real set of a node that has a binding; otherwise the result
    // gets a null book.
    result->setSet(set, set && binding ? binding->book.get() : nullptr);
}

// The GUI camera is a part of the camera controller, not a tree's node: scripts reach it
// (getCamera) but never delete it or put it under another node, whose deletion would
// delete it.
bool isOwnedElsewhere(const GuiObject* node)
{
    // Both sides are compared as GuiObject pointers, which is why the camera is converted first.
    // With a null node or without a manager nothing counts as owned elsewhere.
    return node && gGuiMgr && node == static_cast<const GuiObject*>(gGuiMgr->getCamera());
}

// A node copied or taken out of its tree by a script belongs to no interface: the
// manager keeps it while it has no parent.
GuiObject* kept(GuiObject* object)
{
    // Returns its argument unchanged, so that a copy can be registered and written to the result
    // in one expression.
    if (gGuiMgr)
        gGuiMgr->keepRunTimeObject(object);
    return object;
}

// ---- Bodies that need more than one line ----------------------------------------

void getType(J&, GuiObject& node, Call call) { call.setResultInt(node.getType()); }

void copyObject(J&, GuiObject& node, Call call)
{
    // The manager is looked for before the copy is made: a fresh copy has no parent, and without a
    // manager there would be no one to keep it. The result then stays as the interpreter made it.
    if (gGuiMgr)
        setGuiObjectResult(call, kept(node.copyObject()));
}

void copyTree(J&, GuiObject& node, Call call)
{
    // Same order as in copyObject. Only the node returned by copyTree is registered; the nodes
    // below it belong to it as their parent.
    if (gGuiMgr)
        setGuiObjectResult(call, kept(node.copyTree()));
}

void deleteObject(J& self, GuiObject& node, Call)
{
    // For the camera the method ends early, and the junction goes on holding it.
    if (isOwnedElsewhere(&node))
        return;
    // Nothing may use node after this call, which is why the next step works on the junction
    // alone.
    node.deleteObject();
    // Empties the junction that made the call, so a following isValid on it answers 0.
    self.setObject(nullptr);
}

void setAlwaysUpdate(J&, GuiObject& node, Call call)
{
    // The result is what the node's function returns, turned into 1 or 0, and not an echo of the
    // argument.
    if (const int32_t* on = call.argInt(0))
        call.setResultInt(node.setAlwaysUpdate(*on != 0) ? 1 : 0);
}

void setName(J&, GuiObject& node, Call call)
{
    if (const char* text = call.argText(0))
        node.setName(text);
}

void getName(J&, GuiObject& node, Call call)
{
    const char* name = node.getName();
    // A node without a name answers with empty text, so no null pointer is handed to
    // setResultText.
    call.setResultText(name ? name : "");
}

void findObject(J&, GuiObject& node, Call call)
{
    const char* name = call.argText(0);
    // A missing name writes a null object, the same answer as a search that finds nothing.
    setGuiObjectResult(call, name ? node.findObject(name) : nullptr);
}

void findChildIndex(J&, GuiObject& node, Call call)
{
    const GuiObject* child = guiObjectArgument(call.arg(0));
    // An empty argument gives -1 without asking the node, which is never handed a null child.
    call.setResultInt(child ? node.findChildIndex(child) : -1);
}

// An empty argument takes the node out of its parent; the node then belongs to no one
// but the manager.
void setParent(J&, GuiObject& node, Call call)
{
    // Null stands for an empty junction, and that is the request to detach, not an error.
    GuiObject* parent = guiObjectArgument(call.arg(0));
    // Stands before both branches, so the camera can be neither moved under a parent nor detached.
    if (isOwnedElsewhere(&node))
        return;
    if (parent) {
        // No call to kept here: the node now has a parent to belong to.
        node.setParent(parent);
        return;
    }
    // A node that already has no parent is left as it is and is not handed to the manager.
    if (node.getParent()) {
        // Detach first, register second: the manager keeps nodes that have no parent, so the node
        // must be in that state when it is handed over.
        node.setParent(nullptr);
        kept(&node);
    }
}

void addChild(J&, GuiObject& node, Call call)
{
    GuiObject* child = guiObjectArgument(call.arg(0));
    // A missing flag counts as 0, so the new child then does not go before the sibling.
    const int32_t* before = call.argInt(2);
    // The check is on the child, since only being put under another node is barred; the camera may
    // itself be the node that receives a child. The sibling may be null.
    if (child && !isOwnedElsewhere(child))
        node.addChild(child, guiObjectArgument(call.arg(1)), before && *before != 0);
}

void getChild(J&, GuiObject& node, Call call)
{
    // A missing index leaves the result alone, while a given one writes whatever the node returns.
    if (const int32_t* index = call.argInt(0))
        setGuiObjectResult(call, node.getChild(*index));
}

void setPosition(J&, GuiObject& node, Call call)
{
    Point3 p;
    // The position is row 3 of the transform, so a script's setRow(3, p) has the same effect as
    // setPosition(p).
    if (pointArg(call, 0, p))
        node.setRow(3, p);
}

void setPositionXYZ(J&, GuiObject& node, Call call)
{
    const float* x = call.argFloat(0);
    const float* y = call.argFloat(1);
    const float* z = call.argFloat(2);
    // All three or nothing: with one coordinate missing the node does not move at all, rather than
    // along the axes that were given.
    if (x && y && z)
        node.setPositionXYZ(*x, *y, *z);
}

void setTreeColor(J&, GuiObject& node, Call call)
{
    // The colour object is packed into one ARGB value before it goes to the node.
    if (const auto* colour = call.argAs<PColor>(0))
        node.setTreeColor(colour->toARGB());
}

void rotateAxis(J&, GuiObject& node, Call call)
{
    Point3 axis;
    const float* angle = call.argFloat(1);
    // Both arguments must be there. The axis may already be copied when the angle turns out to be
    // missing, but it is a local and has no effect.
    if (pointArg(call, 0, axis) && angle)
        node.rotateAxis(axis, *angle);
}

// Rows outside 0-3 write no result.
void getRow(J&, GuiObject& node, Call call)
{
    const int32_t* row = call.argInt(0);
    // Tested here, so the node is asked for rows 0 to 3 alone. Row 4 or -1 leaves the result as it
    // was.
    if (row && *row >= 0 && *row < 4)
        setPointResult(call, node.getRow(*row));
}

void setRow(J&, GuiObject& node, Call call)
{
    const int32_t* row = call.argInt(0);
    Point3 value;
    // Needs the row and the point; if either is missing the transform stays unchanged.
    if (row && pointArg(call, 1, value))
        node.setRow(*row, value);
}

void setAttachment(J&, GuiObject& node, Call call)
{
    if (const char* name = call.argText(0))
        node.setAttachment(name);
}

void getXFormRow(J&, GuiObject& node, Call call)
{
    const int32_t* row = call.argInt(0);
    // Same limits as in getRow, but the row is read with getXFormRow.
    if (row && *row >= 0 && *row < 4)
        setPointResult(call, node.getXFormRow(*row));
}

// One body for the four mapping rows of the table. The member function is a template argument, so
// each row gets its own instance that fits the common Body signature.
template <Point3 (GuiObject::*Map)(const Point3&)>
void mapPoint(J&, GuiObject& node, Call call)
{
    Point3 p;
    // Without a Point3 argument nothing is computed and the result stays untouched.
    if (pointArg(call, 0, p))
        setPointResult(call, (node.*Map)(p));
}

// Run as the walks run them: what the update deletes goes once it is over.
void update(J&, GuiObject& node, Call call)
{
    if (const float* dt = call.argFloat(0)) {
        // Must be a named object: it lives to the end of the block and so spans the update. An
        // unnamed temporary would be gone before node.update runs.
        const GuiWalk walk;
        node.update(*dt);
    }
}

void updateTree(J&, GuiObject& node, Call call)
{
    // Unlike update, this opens no GuiWalk of its own around the call.
    if (const float* dt = call.argFloat(0))
        node.updateTree(*dt);
}

void setFunction(J&, GuiObject& node, Call call)
{
    if (const char* name = call.argText(0))
        node.setFunction(name);
}

// x pitch, y roll, z yaw of the local transform as the node composes it.
void getLookAt(J&, GuiObject& node, Call call)
{
    XForm3 local;
    // Reads the local transform, so a parent's rotation is not part of the answer.
    node.getLocalXForm(local);
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    // The call fills yaw, pitch and roll in that order, which is not the order of the returned
    // point. Yaw 90, pitch 10 and roll 0 come back as the point (10, 0, 90).
    local.getYawPitchRoll(yaw, pitch, roll);
    setPointResult(call, Point3(pitch, roll, yaw));
}

void setLookAt(J&, GuiObject& node, Call call)
{
    Point3 angles;
    // Undoes the ordering of getLookAt: the point (10, 0, 90) becomes setLookAt(90, 10, 0). The
    // two methods have to change together, or a script that reads the angles and writes them back
    // would turn the node.
    if (pointArg(call, 0, angles))
        node.setLookAt(angles.z, angles.x, angles.y);
}

// Serves both calculateWidth and calculateHeight, with the measuring function as the template
// argument.
template <float (GuiObject::*Measure)(bool)>
void measure(J&, GuiObject& node, Call call)
{
    // Any number but 0 passes true. Without the flag nothing is measured and no result is written.
    if (const int32_t* flag = call.argInt(0))
        call.setResultFloat((node.*Measure)(*flag != 0));
}

void calculateSize(J&, GuiObject& node, Call call) { setPointResult(call, node.calculateSize()); }

void getIntPropByIndex(J&, GuiObject& node, Call call)
{
    const int32_t* index = call.argInt(0);
    const int32_t* fallback = call.argInt(1);
    // The fallback is required, not optional: without it the property is not read, even if the
    // node has it.
    if (index && fallback)
        call.setResultInt(node.getIntPropByIndex(*index, *fallback));
}

void getIntProp(J&, GuiObject& node, Call call)
{
    const char* name = call.argText(0);
    const int32_t* fallback = call.argInt(1);
    // The lookup by name follows the same rule as the one by index: both arguments or no result.
    if (name && fallback)
        call.setResultInt(node.getIntProp(name, *fallback));
}

void getFloatPropByIndex(J&, GuiObject& node, Call call)
{
    const int32_t* index = call.argInt(0);
    const float* fallback = call.argFloat(1);
    // The fallback is read as a float, matching kIntFloat in the table.
    if (index && fallback)
        call.setResultFloat(node.getFloatPropByIndex(*index, *fallback));
}

void getFloatProp(J&, GuiObject& node, Call call)
{
    const char* name = call.argText(0);
    const float* fallback = call.argFloat(1);
    if (name && fallback)
        call.setResultFloat(node.getFloatProp(name, *fallback));
}

void getStringPropByIndex(J&, GuiObject& node, Call call)
{
    // The text getters take no fallback, so whatever the node returns is written as it is.
    if (const int32_t* index = call.argInt(0))
        call.setResultText(node.getStringPropByIndex(*index));
}

void getStringProp(J&, GuiObject& node, Call call)
{
    if (const char* name = call.argText(0))
        call.setResultText(node.getStringProp(name));
}

// Goes through setSetResult like the two searches below, so a node without a set gives a null set
// and a null book.
void getPropertySet(J&, GuiObject& node, Call call) { setSetResult(call, node, node.getPropertySet()); }

void findPropertySetByIndex(J&, GuiObject& node, Call call)
{
    // A missing index leaves the result as it was; an index that finds nothing writes a null set.
    if (const int32_t* index = call.argInt(0))
        setSetResult(call, node, node.findPropertySetByIndex(*index));
}

void findPropertySet(J&, GuiObject& node, Call call)
{
    if (const char* name = call.argText(0))
        setSetResult(call, node, node.findPropertySet(name));
}

// ---- The table -------------------------------------------------------------------

// The junction's own three act on the junction and have no body here.
constexpr GuiMethodRow<Body> kRows[] = {
    {"isValid", method(J::kIsValid, kIntResult), nullptr},
    {"nullify", method(J::kNullify, kNone), nullptr},
    {"isEqual", method(J::kIsEqual, kIntResult, kObject), nullptr},
    {"getType", method(0x103, kIntResult), getType},
    {"setVisible", method(0x104, kNone, kInt), withInt<[](GuiObject& n, int32_t v) { n.setVisible(v != 0); }>},
    {"showObject", method(0x105, kNone), [](J&, GuiObject& n, Call) { n.showObject(); }},
    {"hideObject", method(0x106, kNone), [](J&, GuiObject& n, Call) { n.hideObject(); }},
    {"hideChildren", method(0x107, kNone, kInt), withInt<[](GuiObject& n, int32_t v) { n.hideChildren(v != 0); }>},
    {"showChildren", method(0x108, kNone, kInt), withInt<[](GuiObject& n, int32_t v) { n.showChildren(v != 0); }>},
    {"copyObject", method(0x109, kObjectResult), copyObject},
    {"copyTree", method(0x10a, kObjectResult), copyTree},
    {"deleteObject", method(0x10b, kNone), deleteObject},
    {"isVisible", method(0x10c, kIntResult), [](J&, GuiObject& n, Call c) { c.setResultInt(n.isVisible()); }},
    {"setAlwaysUpdate", method(0x10d, kIntResult, kInt), setAlwaysUpdate},
    {"setName", method(0x10e, kNone, kText), setName},
    {"getName", method(0x10f, kTextResult), getName},
    {"findObject", method(0x110, kObjectResult, kText), findObject},
    {"findChildIndex", method(0x111, kIntResult, kObject), findChildIndex},
    {"getParent", method(0x112, kObjectResult), [](J&, GuiObject& n, Call c) { setGuiObjectResult(c, n.getParent()); }},
    {"setParent", method(0x113, kNone, kObject), setParent},
    {"addChild", method(0x114, kNone, kAddChild), addChild},
    {"getChildCount", method(0x115, kIntResult), [](J&, GuiObject& n, Call c) { c.setResultInt(n.getChildCount()); }},
    {"getChild", method(0x116, kObjectResult, kInt), getChild},
    {"getNextSibling", method(0x117, kObjectResult),
     [](J&, GuiObject& n, Call c) { setGuiObjectResult(c, n.getNextSibling()); }},
    {"getPrevSibling", method(0x118, kObjectResult),
     [](J&, GuiObject& n, Call c) { setGuiObjectResult(c, n.getPrevSibling()); }},
    {"setFade", method(0x119, kNone, kFloat), withFloat<[](GuiObject& n, float v) { n.setFade(v); }>},
    {"getFade", method(0x11a, kFloatResult), [](J&, GuiObject& n, Call c) { c.setResultFloat(n.getFade()); }},
    {"getPosition", method(0x11b, kPointResult), [](J&, GuiObject& n, Call c) { setPointResult(c, n.getPosition()); }},
    {"setPosition", method(0x11c, kNone, kPoint), setPosition},
    {"setPositionXYZ", method(0x11d, kNone, kThreeFloats), setPositionXYZ},
    {"getScale", method(0x11e, kFloatResult), [](J&, GuiObject& n, Call c) { c.setResultFloat(n.getScale()); }},
    {"setScale", method(0x11f, kNone, kFloat), withFloat<[](GuiObject& n, float v) { n.setScale(v); }>},
    {"scaleBy", method(0x120, kNone, kFloat), withFloat<[](GuiObject& n, float v) { n.scaleBy(v); }>},
    {"setTreeColor", method(0x121, kNone, kColor), setTreeColor},
    {"rotateAxis", method(0x122, kNone, kPointFloat), rotateAxis},
    {"rotateX", method(0x123, kNone, kFloat), withFloat<[](GuiObject& n, float v) { n.rotateX(v); }>},
    {"rotateY", method(0x124, kNone, kFloat), withFloat<[](GuiObject& n, float v) { n.rotateY(v); }>},
    {"rotateZ", method(0x125, kNone, kFloat), withFloat<[](GuiObject& n, float v) { n.rotateZ(v); }>},
    {"yaw", method(0x126, kNone, kFloat), withFloat<[](GuiObject& n, float v) { n.yaw(v); }>},
    {"pitch", method(0x127, kNone, kFloat), withFloat<[](GuiObject& n, float v) { n.pitch(v); }>},
    {"roll", method(0x128, kNone, kFloat), withFloat<[](GuiObject& n, float v) { n.roll(v); }>},
    {"scale", method(0x129, kNone, kFloat), withFloat<[](GuiObject& n, float v) { n.scale(v); }>},
    {"scaleX", method(0x12a, kNone, kFloat), withFloat<[](GuiObject& n, float v) { n.scaleX(v); }>},
    {"setScaleX", method(0x12b, kNone, kFloat), withFloat<[](GuiObject& n, float v) { n.setScaleX(v); }>},
    {"getRow", method(0x12c, kPointResult, kInt), getRow},
    {"setRow", method(0x12d, kNone, kIntPoint), setRow},
    {"setAttachment", method(0x12e, kNone, kText), setAttachment},
    {"getXFormRow", method(0x12f, kPointResult, kInt), getXFormRow},
    {"setIdentity", method(0x130, kNone), [](J&, GuiObject& n, Call) { n.setIdentity(); }},
    {"mulVec", method(0x131, kPointResult, kPoint), mapPoint<&GuiObject::mulVec>},
    {"mulPoint", method(0x132, kPointResult, kPoint), mapPoint<&GuiObject::mulPoint>},
    {"mulInverseVec", method(0x133, kPointResult, kPoint), mapPoint<&GuiObject::mulInverseVec>},
    {"mulInversePoint", method(0x134, kPointResult, kPoint), mapPoint<&GuiObject::mulInversePoint>},
    {"update", method(0x135, kNone, kFloat), update},
    {"updateTree", method(0x136, kNone, kFloat), updateTree},
    {"setFunction", method(0x137, kNone, kText), setFunction},
    {"getFlags", method(0x138, kIntResult),
     [](J&, GuiObject& n, Call c) { c.setResultInt(static_cast<int32_t>(n.getFlags())); }},
    {"setFlags", method(0x139, kNone, kInt), withInt<[](GuiObject& n, int32_t v) { n.setFlags(uint32_t(v)); }>},
    {"clearFlags", method(0x13a, kNone, kInt), withInt<[](GuiObject& n, int32_t v) { n.clearFlags(uint32_t(v)); }>},
    {"setPulse", method(0x13b, kNone, kInt), withInt<[](GuiObject& n, int32_t v) { n.setPulse(v != 0); }>},
    {"getLookAt", method(0x13c, kPointResult), getLookAt},
    {"setLookAt", method(0x13d, kNone, kPoint), setLookAt},
    {"calculateWidth", method(0x13e, kFloatResult, kInt), measure<&GuiObject::calculateWidth>},
    {"calculateHeight", method(0x13f, kFloatResult, kInt), measure<&GuiObject::calculateHeight>},
    {"calculateSize", method(0x140, kPointResult), calculateSize},
    {"getIntPropByIndex", method(0x141, kIntResult, kIntInt), getIntPropByIndex},
    {"getIntProp", method(0x142, kIntResult, kTextInt), getIntProp},
    {"getFloatPropByIndex", method(0x143, kFloatResult, kIntFloat), getFloatPropByIndex},
    {"getFloatProp", method(0x144, kFloatResult, kTextFloat), getFloatProp},
    {"getStringPropByIndex", method(0x145, kTextResult, kInt), getStringPropByIndex},
    {"getStringProp", method(0x146, kTextResult, kText), getStringProp},
    {"getPropertySet", method(0x147, kSetResult), getPropertySet},
    {"findPropertySetByIndex", method(0x148, kSetResult, kInt), findPropertySetByIndex},
    {"findPropertySet", method(0x149, kSetResult, kText), findPropertySet},
};
// Breaks the build when a row is missing, doubled or out of order, or when the number of rows
// differs from the junction's code range. A method added at the end needs kOwnEnd raised as well,
// and then the derived junctions' first code, 0x14a, has to move with it.
static_assert(guiRowsRunInOrder(kRows, J::kIsValid) && std::size(kRows) == J::kOwnEnd - J::kIsValid);

// The entries for the interpreter are made from the same rows that callMethod uses, so a name, its
// signature and its body cannot drift apart. It is constexpr because the constinit singleton below
// takes it.
constexpr auto kMethods = guiMethodEntries(kRows);

} // namespace

// Two words in compiled code: the table pointer and the node.
constinit TypeGuiObjectJunction gTypeGuiObjectJunction{"GuiObject", &gTypePVariable, kMethods, 8};

// Finds the row for the code, reads the call, and either handles one of the junction's own three
// methods here or hands the live node to the row's body.
void GuiObjectJunction::callMethod(int index, PVMContext& context)
{
    const GuiMethodRow<Body>* row = guiMethodRow(kRows, index);
    // A code outside the table goes to the base before a PVMCallBlock is made, so the base finds
    // the call as it came in and finishes it in its own way.
    if (!row) {
        PVariable::callMethod(index, context);
        return;
    }
    const PVMCallBlock call(context);
    switch (index) {
    case kIsValid:
        // getObject gives null both for an empty junction and for one whose node is deleted, so 0
        // covers both.
        call.setResultInt(getObject() ? 1 : 0);
        break;
    case kNullify:
        // Lets go of the node without deleting it, in contrast to deleteObject.
        setObject(nullptr);
        break;
    case kIsEqual:
        // Compares the nodes, not the junctions. Two empty junctions are equal, since both sides
        // are then null.
        call.setResultInt(guiObjectArgument(call.arg(0)) == getObject() ? 1 : 0);
        break;
    default:
        // The three rows with a null body are caught by the cases above and never get here. A
        // further row without a body would need a case of its own.
        if (GuiObject* node = getObject())
            row->body(*this, *node, call);
        break;
    }
    // Reached from each case, also when there was no live node. A case that returned instead of
    // breaking would skip it and leave the call unfinished.
    call.finish();
}
