/*
 * Gives scripts their methods on a character: kMethods declares each one's name, result type and
 * argument types, and kBodies holds the function that runs it, at the same position. A call enters
 * through callMethod, which picks the body by method id and passes ids it has no body for on to
 * the world object's binding. The onCharacter wrapper turns the bound object into a CharacterBase,
 * and onMover goes one step further to its mover; when either is absent the call ends there
 * without effect. The bodies read their arguments from the call block, act on the character and
 * write the call's result slot. An id, its row and its body therefore have to stay in the same
 * order.
 */
#include "character/CharacterInterface.h"

#include "World/WTriangleCache.h"
#include "character/ChAnimController.h"
#include "character/ChComponent.h"
#include "character/ChControllerBase.h"
#include "character/ChData.h"
#include "character/ChGroundMode.h"
#include "character/ChAirborneMode.h"
#include "character/ChLinkMode.h"
#include "character/ChMover.h"
#include "character/ChPartInterface.h"
#include "character/ChProcAnim.h"
#include "character/ChState.h"
#include "character/ChVariable.h"
#include "character/CharacterBase.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PVariablePointer.h"
#include "parser/PropertyBookInterface.h"

#include <cmath>
#include <iterator>

namespace {

using namespace PMethodTable;
using C = CharacterInterface;

// As a result type this means that the method returns nothing; the same type object also ends each
// argument list below.
constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* kIntType = &gTypePInt;
constexpr ParserType* kFloatType = &gTypePFloat;
constexpr ParserType* kPointType = &gTypePPoint3;
constexpr ParserType* kVarPtr = &gTypePVariablePointer;
// Argument lists carry no length, so each one has to end with gTypeInvalid: kIntFloat reads as an
// int, then a float, then the end.
constexpr ParserType* const kTypedObject[] = {&gTypeTObjectInterface, &gTypeInvalid};
constexpr ParserType* const kWorldObject[] = {&gTypeWorldObjectInterface, &gTypeInvalid};
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntInt[] = {&gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntFloat[] = {&gTypePInt, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kFloat[] = {&gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kPoint[] = {&gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kPointInt[] = {&gTypePPoint3, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
constexpr ParserType* const kTextFloat[] = {&gTypePString, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kTextPoint[] = {&gTypePString, &gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kTextFloatFloat[] = {&gTypePString, &gTypePFloat, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kController[] = {&gTypeChControllerInterface, &gTypeInvalid};
constexpr ParserType* const kMoverMode[] = {&gTypeChMoverModeInterface, &gTypeInvalid};
constexpr ParserType* const kClosestObj[] = {&gTypePFloat, &gTypePInt, &gTypePInt, &gTypePFloat, &gTypeInvalid};
// Ten arguments: the radius, two flag masks, four limits at 3 to 6, and the outputs for normal,
// point and index at 7, 8 and 9. The body reads them by these positions, so a change here needs
// the same change there.
constexpr ParserType* const kClosestEdge[] = {&gTypePFloat,  &gTypePInt,    &gTypePInt,    &gTypePFloat,
                                              &gTypePFloat,  &gTypePFloat,  &gTypePFloat,  &gTypePPoint3,
                                              &gTypePPoint3, &gTypePInt,    &gTypeInvalid};
// The position, the direction to face and the blend time.
constexpr ParserType* const kLinkToPosition[] = {&gTypePPoint3, &gTypePPoint3, &gTypePFloat, &gTypeInvalid};
// The object, the blend time, the link value, the position, the direction and the name of the
// object's node.
constexpr ParserType* const kAttachRefNode[] = {&gTypeWorldObjectInterface, &gTypePFloat, &gTypePFloat,
                                                &gTypePPoint3, &gTypePPoint3, &gTypePString, &gTypeInvalid};
constexpr ParserType* const kTriCache[] = {&gTypePInt, &gTypePInt, &gTypePInt, &gTypePFloat, &gTypePFloat,
                                           &gTypeInvalid};

// A row without an argument list takes no arguments. A new method needs an id in the class, a row
// here and a body in kBodies, all at the same place in the order.
constexpr PMethodEntry kMethods[] = {
    {"setCharacter", method(C::kSetCharacter, kNone, kTypedObject)},
    {"getMasterScale", method(C::kGetMasterScale, kFloatType)},
    {"getMasterSpeed", method(C::kGetMasterSpeed, kFloatType)},
    {"setMasterScale", method(C::kSetMasterScale, kNone, kFloat)},
    {"setMasterSpeed", method(C::kSetMasterSpeed, kNone, kFloat)},
    {"getMover", method(C::kGetMover, &gTypeChMoverInterface)},
    {"findController", method(C::kFindController, &gTypeChControllerInterface, kText)},
    {"findProcAnim", method(C::kFindProcAnim, &gTypeChProcAnimInterface, kText)},
    {"findState", method(C::kFindState, &gTypeChStateInterface, kText)},
    {"findVariable", method(C::kFindVariable, &gTypeChVariableInterface, kText)},
    {"findVal", method(C::kFindVal, &gTypeChValueInterface, kText)},
    {"findVec", method(C::kFindVec, &gTypeChVectorInterface, kText)},
    {"findComponent", method(C::kFindComponent, &gTypeChComponentInterface, kText)},
    {"getComponentID", method(C::kGetComponentID, kIntType, kText)},
    {"getVal", method(C::kGetVal, kFloatType, kText)},
    {"getVec", method(C::kGetVec, kPointType, kText)},
    {"setVal", method(C::kSetVal, kNone, kTextFloat)},
    {"setVec", method(C::kSetVec, kNone, kTextPoint)},
    {"setActiveController", method(C::kSetActiveController, kNone, kController)},
    {"getActiveController", method(C::kGetActiveController, &gTypeChControllerInterface)},
    {"isAI", method(C::kIsAI, kIntType)},
    {"setAI", method(C::kSetAI, kNone, kInt)},
    {"findPropSet", method(C::kFindPropSet, &gTypePropertySetInterface, kText)},
    {"setAction", method(C::kSetAction, kNone, kTextFloatFloat)},
    {"setActionID", method(C::kSetActionID, kNone, kIntFloat)},
    {"getActionID", method(C::kGetActionID, kIntType, kText)},
    {"setReaction", method(C::kSetReaction, kNone, kText)},
    {"getBoneIndex", method(C::kGetBoneIndex, kIntType, kText)},
    {"getBonePosByIndex", method(C::kGetBonePosByIndex, kPointType, kInt)},
    {"getBoneNormalByIndex", method(C::kGetBoneNormalByIndex, kPointType, kInt)},
    {"getBoneRowByIndex", method(C::kGetBoneRowByIndex, kPointType, kIntInt)},
    {"getPlayerID", method(C::kGetPlayerID, kIntType)},
    {"getTeamID", method(C::kGetTeamID, kIntType)},
    {"getAverageRootVel", method(C::kGetAverageRootVel, kPointType)},
    {"getGroundMode", method(C::kGetGroundMode, &gTypeChGroundModeInterface)},
    {"getAirborneMode", method(C::kGetAirborneMode, &gTypeChAirborneModeInterface)},
    {"getLinkMode", method(C::kGetLinkMode, &gTypeChLinkModeInterface)},
    {"setMoverMode", method(C::kSetMoverMode, kNone, kMoverMode)},
    {"clearMoverMode", method(C::kClearMoverMode, kNone)},
    {"setPlayer", method(C::kSetPlayer, kNone, kInt)},
    {"setTeam", method(C::kSetTeam, kNone, kInt)},
    {"getTarget", method(C::kGetTarget, kVarPtr)},
    {"setTarget", method(C::kSetTarget, kNone, kWorldObject)},
    {"setTargetPosOffset", method(C::kSetTargetPosOffset, kNone, kPoint)},
    {"setTargetNodeID", method(C::kSetTargetNodeID, kNone, kInt)},
    {"clearTarget", method(C::kClearTarget, kNone)},
    {"setTargetBias", method(C::kSetTargetBias, kNone, kFloat)},
    {"getFacingVector", method(C::kGetFacingVectorOfCharacter, kPointType)},
    {"findClosestObj", method(C::kFindClosestObj, kVarPtr, kClosestObj)},
    {"findClosestEdge", method(C::kFindClosestEdge, kVarPtr, kClosestEdge)},
    {"resetChannels", method(C::kResetChannels, kNone)},
    {"linkToPosition", method(C::kLinkToPosition, kNone, kLinkToPosition)},
    {"attachRefNodeToObject", method(C::kAttachRefNodeToObject, kNone, kAttachRefNode)},
    {"isLinked", method(C::kIsLinked, kIntType)},
    {"setPushWeight", method(C::kSetPushWeight, kNone, kFloat)},
    {"getPushWeight", method(C::kGetPushWeight, kFloatType)},
    {"getGroundHeight", method(C::kGetGroundHeight, kFloatType)},
    {"getGroundFlags", method(C::kGetGroundFlags, kIntType)},
    {"getGroundObj", method(C::kGetGroundObj, kVarPtr)},
    {"getHorizontalRadius", method(C::kGetHorizontalRadius, kFloatType)},
    {"getVerticalRadius", method(C::kGetVerticalRadius, kFloatType)},
    {"setHorizontalRadius", method(C::kSetHorizontalRadius, kNone, kFloat)},
    {"setVerticalRadius", method(C::kSetVerticalRadius, kNone, kFloat)},
    {"getColCenter", method(C::kGetColCenter, kNone, kPoint)},
    {"setBoxExt", method(C::kSetBoxExt, kNone, kPointInt)},
    {"setBaseOffset", method(C::kSetBaseOffset, kNone, kPoint)},
    {"setCharacterFlags", method(C::kSetCharacterFlags, kNone, kInt)},
    {"clearCharacterFlags", method(C::kClearCharacterFlags, kNone, kInt)},
    {"getCharacterFlags", method(C::kGetCharacterFlags, kIntType)},
    {"setupTriCache", method(C::kSetupTriCache, kNone, kTriCache)},
};
// A row that is missing, extra or out of id order stops the build here, before a script could
// reach a wrong method.
static_assert(pvRowsRunInOrder(kMethods, C::kSetCharacter) && std::size(kMethods) == C::kMethodEnd - C::kSetCharacter);

// Bodies on a live character; the mover bodies also need its mover.
template <void (*Body)(CharacterBase&, const PVMCallBlock&)>
void onCharacter(C& self, const PVMCallBlock& call)
{
    // Null both for an unbound value and for a bound object that is not a character; the result
    // slot then keeps what it held.
    if (CharacterBase* character = self.getCharacter())
        Body(*character, call);
}

// Has the same signature as a plain character body, so the wrappers nest:
// onCharacter<onMover<getGroundMode>> first finds the character, then its mover.
template <void (*Body)(CharacterBase&, ChMover&, const PVMCallBlock&)>
void onMover(CharacterBase& c, const PVMCallBlock& call)
{
    // The mover is one of the parts made by a build, so a character that has not been built has
    // none.
    if (ChMover* mover = c.getMover())
        Body(c, *mover, call);
}

// A part result: bound when the result slot is a value of the binding (or below it).
template <class Binding>
void bindPart(const PVMCallBlock& call, ChTypedObj* part, CharacterBase& c)
{
    // The character goes along because the part lives in that character's part block and not on
    // its own. A null part is bound too, so a failed lookup replaces whatever the result held
    // before.
    if (auto* result = call.resultAs<Binding>())
        result->bind(part, &c);
}

void setPointResult(const PVMCallBlock& call, const Point3& p)
{
    // The point is dropped when the call has no result slot of the point type.
    if (auto* result = call.resultAs<PPoint3>())
        result->set(p);
}

// The float argument when it is there and finite: a scale, radius or time fed a NaN would
// keep it for good.
bool finiteFloat(const PVMCallBlock& call, int i, float& out)
{
    // The one-element case of the array check: start at argument i, read one float. Callers use
    // `out` only after a true return.
    return finiteFloatArgs(call, i, 1, &out);
}

// "setCharacter": binds also an unbound value, to any object the argument passes.
void setCharacter(C& self, const PVMCallBlock& call)
{
    // Runs without onCharacter, which would turn away the unbound value this method is there to
    // bind. The object need not be a character: getCharacter then yields null and the wrapped
    // methods do nothing.
    self.setObject(objectArgument(call.arg(0)));
}

void getMasterScale(CharacterBase& c, const PVMCallBlock& call)
{
    // The getter is virtual, so a derived character can report a scale of its own here.
    call.setResultFloat(c.getMasterScale());
}

void getMasterSpeed(CharacterBase& c, const PVMCallBlock& call)
{
    call.setResultFloat(c.getMasterSpeed());
}

void setMasterScale(CharacterBase& c, const PVMCallBlock& call)
{
    // Finiteness is the only condition, so zero and negative scales are stored as given;
    // worldToModel leaves out its division for scales up to 0.001.
    if (float v; finiteFloat(call, 0, v))
        c.setMasterScale(v);
}

void setMasterSpeed(CharacterBase& c, const PVMCallBlock& call)
{
    if (float v; finiteFloat(call, 0, v))
        c.setMasterSpeed(v);
}

void getMover(CharacterBase& c, const PVMCallBlock& call)
{
    // Does not go through onMover: without a mover the result is bound to null, where the onMover
    // methods would leave it as it was.
    bindPart<ChMoverInterface>(call, c.getMover(), c);
}

// The name lookups: an unbound value when nothing has the name.
template <class Binding, class Part, Part* (CharacterBase::*Find)(const char*) const>
void findPart(CharacterBase& c, const PVMCallBlock& call)
{
    // The lookup is a template argument, so one body serves seven methods. findVariable, findVal
    // and findVec all search with CharacterBase::findVariable and differ only in the binding type
    // that receives the variable.
    if (const char* name = call.argText(0))
        bindPart<Binding>(call, (c.*Find)(name), c);
}

void getComponentID(CharacterBase& c, const PVMCallBlock& call)
{
    // An unknown component gives -1, which a script can tell from a valid index; a missing name
    // argument leaves the result alone.
    if (const char* name = call.argText(0))
        call.setResultInt(c.findComponentIndex(name));
}

template <class T>
T* variableOf(CharacterBase& c, const PVMCallBlock& call)
{
    const char* name = call.argText(0);
    // The cast selects by kind: asking for a ChValue under a vector's name gives null, just as an
    // unknown name does, because dynamic_cast passes null through. Callers need a single test for
    // both.
    return name ? dynamic_cast<T*>(c.findVariable(name)) : nullptr;
}

// A vector's name, or a name no variable has, leaves the result.
void getVal(CharacterBase& c, const PVMCallBlock& call)
{
    if (const ChValue* value = variableOf<ChValue>(c, call))
        call.setResultFloat(value->getFloat());
}

void getVec(CharacterBase& c, const PVMCallBlock& call)
{
    if (const ChVector* vector = variableOf<ChVector>(c, call)) {
        // Three consecutive floats are copied into a point, so the script gets the values of this
        // moment and not a view of the variable.
        const float* v = vector->get();
        setPointResult(call, Point3(v[0], v[1], v[2]));
    }
}

// Fills the two positions after getVec, which belong to setVal and setVec, so that later bodies
// stay level with their rows. Calls to these two change nothing.
void acceptAndIgnore(CharacterBase&, const PVMCallBlock&) {}

void setActiveController(CharacterBase& c, const PVMCallBlock& call)
{
    const auto* value = call.argAs<ChControllerInterface>(0);
    // An unbound value, or one that holds another kind of part, ends as a null controller and
    // leaves the active one in place.
    const auto* controller = value ? value->partAs<ChControllerBase>() : nullptr;
    const ChPartDef* def = controller ? controller->getDef() : nullptr;
    // Activation goes by name, not by the part passed in. A controller taken from another
    // character therefore selects this character's own controller of that name and never ties the
    // two characters together.
    if (def && def->name)
        c.setActiveControllerByName(def->name);
}

void getActiveController(CharacterBase& c, const PVMCallBlock& call)
{
    bindPart<ChControllerInterface>(call, c.getActiveController(), c);
}

void isAI(CharacterBase& c, const PVMCallBlock& call)
{
    call.setResultInt(c.isAIControlled() ? 1 : 0);
}

void setAI(CharacterBase& c, const PVMCallBlock& call)
{
    // Only positive numbers turn AI on: 1 does, while 0 and -1 both turn it off.
    if (const int32_t* v = call.argInt(0))
        c.setAI(*v > 0);
}

void findPropSet(CharacterBase& c, const PVMCallBlock& call)
{
    const char* name = call.argText(0);
    auto* result = call.resultAs<PropertySetInterface>();
    // A character without data gives a null set, so the result is overwritten even when there is
    // nothing to search.
    if (name && result)
        result->setSet(c.getData() ? c.getData()->findSet(name) : nullptr);
}

void setAction(CharacterBase& c, const PVMCallBlock& call)
{
    const char* name = call.argText(0);
    float times[2];
    // Both times are checked together before the action is looked up, so one bad number means that
    // nothing plays.
    if (!name || !finiteFloatArgs(call, 1, 2, times))
        return;
    // An unknown action name is ignored and the running animation goes on.
    if (const ChAction* action = c.findAction(name))
        c.getAnimController().playAction(action, times[0], times[1], {});
}

void setActionID(CharacterBase& c, const PVMCallBlock& call)
{
    const int32_t* index = call.argInt(0);
    float blend = 0.0f;
    // The index counts into the data's action array, so there has to be data before it means
    // anything.
    if (!index || !finiteFloat(call, 1, blend) || !c.getData())
        return;
    const auto actions = c.getData()->getActions();
    // With 12 actions, indices 0 to 11 play and both 12 and -1 do nothing. The first time is fixed
    // at 0 here, where setAction lets the script choose it.
    if (*index >= 0 && size_t(*index) < actions.size())
        c.getAnimController().playAction(&actions[size_t(*index)], 0.0f, blend, {});
}

void getActionID(CharacterBase& c, const PVMCallBlock& call)
{
    if (const char* name = call.argText(0)) {
        const ChAction* action = c.findAction(name);
        // An unknown name gives -1, which setActionID ignores, so a script can hand this result
        // straight to it.
        call.setResultInt(action ? int32_t(action->position) : -1);
    }
}

void setReaction(CharacterBase& c, const PVMCallBlock& call)
{
    if (const char* name = call.argText(0))
        c.playReaction(name);
}

void getBoneIndex(CharacterBase& c, const PVMCallBlock& call)
{
    if (const char* name = call.argText(0))
        call.setResultInt(c.findNode(name));
}

void getBonePosByIndex(CharacterBase& c, const PVMCallBlock& call)
{
    const int32_t* bone = call.argInt(0);
    auto* result = call.resultAs<PPoint3>();
    // Both are checked before the bone is looked up. The index itself needs no test: outside the
    // bones getNodePosition gives the character's own position.
    if (!bone || !result)
        return;
    Point3 p;
    c.getNodePosition(*bone, p);
    result->set(p);
}

// Row `row` of the bone's world transform; rows outside 0 to 3 leave the result.
void boneRow(CharacterBase& c, const PVMCallBlock& call, int bone, int row)
{
    auto* result = call.resultAs<PPoint3>();
    // Keeps the script's number inside the matrix, whose rows 0 to 2 are the axes and row 3 the
    // position.
    if (!result || row < 0 || row > 3)
        return;
    XForm3 m;
    // For an index outside the bones this fills in the character's transform, so a wrong bone
    // still gives a usable row.
    c.getNodeWorldTransform(bone, m);
    result->set(m.row[row]);
}

void getBoneNormalByIndex(CharacterBase& c, const PVMCallBlock& call)
{
    if (const int32_t* bone = call.argInt(0))
        boneRow(c, call, *bone, 0);
}

void getBoneRowByIndex(CharacterBase& c, const PVMCallBlock& call)
{
    const int32_t* bone = call.argInt(0);
    const int32_t* row = call.argInt(1);
    // For example bone 4 with row 3 gives that bone's world position, and with row 1 its Y axis.
    if (bone && row)
        boneRow(c, call, *bone, *row);
}

void getPlayerID(CharacterBase& c, const PVMCallBlock& call)
{
    // -1 means that no pad drives the character.
    call.setResultInt(c.getPlayerIndex());
}

void getTeamID(CharacterBase& c, const PVMCallBlock& call)
{
    call.setResultInt(c.getTeamId());
}

void getAverageRootVel(CharacterBase& c, const PVMCallBlock& call)
{
    Point3 v;
    c.getAverageRootVel(v);
    setPointResult(call, v);
}

void getGroundMode(CharacterBase& c, ChMover& mover, const PVMCallBlock& call)
{
    // Without a mover this line is not reached and the script's variable keeps its old binding.
    bindPart<ChGroundModeInterface>(call, mover.getGroundMode(), c);
}

void getAirborneMode(CharacterBase& c, ChMover& mover, const PVMCallBlock& call)
{
    bindPart<ChAirborneModeInterface>(call, mover.getAirborneMode(), c);
}

void getLinkMode(CharacterBase& c, ChMover& mover, const PVMCallBlock& call)
{
    bindPart<ChLinkModeInterface>(call, mover.getLinkMode(), c);
}

// Only a mode of this mover: another character's would move that character, and dangle
// once it is freed.
void setMoverMode(CharacterBase&, ChMover& mover, const PVMCallBlock& call)
{
    const auto* value = call.argAs<ChMoverModeInterface>(0);
    ChMoverMode* mode = value ? value->partAs<ChMoverMode>() : nullptr;
    // The null test keeps an unbound argument from clearing the mode; that is left to
    // clearMoverMode.
    if (mode && mover.hasMode(mode))
        mover.setMode(mode);
}

void clearMoverMode(CharacterBase&, ChMover& mover, const PVMCallBlock&)
{
    mover.setMode(nullptr);
}

// A pad outside the eight ports is none: its controller would read past them.
void setPlayer(CharacterBase& c, const PVMCallBlock& call)
{
    // Pads 0 to 7 and -1 are stored as they are. A number such as 8 becomes -1, so a bad call
    // takes the current pad away and does not keep it.
    if (const int32_t* pad = call.argInt(0))
        c.setPlayerIndex(*pad >= -1 && *pad < WorldStepInput::kPortCount ? *pad : -1);
}

void setTeam(CharacterBase& c, const PVMCallBlock& call)
{
    if (const int32_t* team = call.argInt(0))
        c.setTeamId(*team);
}

void getTarget(CharacterBase& c, const PVMCallBlock& call)
{
    // A target that was never set or has since gone gives a null instance, so scripts have to test
    // the result.
    setResultInstance(call, c.getTarget());
}

void setTarget(CharacterBase& c, const PVMCallBlock& call)
{
    // An argument that refers to no world object gives null here, which drops the current target
    // just as clearTarget does.
    c.setTarget(referencedWorldObject(call.arg(0)));
}

void setTargetPosOffset(CharacterBase& c, const PVMCallBlock& call)
{
    if (Point3 p; finitePointArg(call, 0, p))
        c.setTargetOffset(p);
}

void setTargetNodeID(CharacterBase& c, const PVMCallBlock& call)
{
    if (const int32_t* node = call.argInt(0))
        c.setTargetNode(*node);
}

void clearTarget(CharacterBase& c, const PVMCallBlock&)
{
    c.setTarget(nullptr);
}

void setTargetBias(CharacterBase& c, const PVMCallBlock& call)
{
    if (float v; finiteFloat(call, 0, v))
        c.setTargetBias(v);
}

void getFacingVector(CharacterBase& c, const PVMCallBlock& call)
{
    // Row 1 of the transform is the forward axis, the same row that linkToPosition fills from its
    // direction.
    setPointResult(call, c.getTransform().row[1]);
}

void findClosestObj(CharacterBase& c, const PVMCallBlock& call)
{
    const float* radius = call.argFloat(0);
    const int32_t* anyOf = call.argInt(1);
    const int32_t* excluded = call.argInt(2);
    const float* minCosine = call.argFloat(3);
    if (!radius || !anyOf || !excluded || !minCosine)
        return;
    // The masks are cast to unsigned so that the top bit counts as a flag like the others. A
    // minimum cosine of 0.5 accepts objects up to 60 degrees either side of forward, and -1
    // accepts them all round. When nothing qualifies the result becomes a null instance.
    setResultInstance(call, c.findClosestObj(uint32_t(*anyOf), uint32_t(*excluded), *radius, *minCosine, 64));
}

// The out-arguments are written on success only.
void findClosestEdge(CharacterBase& c, const PVMCallBlock& call)
{
    const float* radius = call.argFloat(0);
    const int32_t* required = call.argInt(1);
    const int32_t* excluded = call.argInt(2);
    // In order: the low and high offsets, the least facing and the least normal facing, from
    // arguments 3 to 6.
    float limits[4];
    auto* outNormal = call.argAs<PPoint3>(7);
    auto* outPoint = call.argAs<PPoint3>(8);
    PVariable* outIndex = call.arg(9);
    // Points into the script's own variable, so writing through it later is what returns the edge
    // index.
    int32_t* index = outIndex ? outIndex->intValue() : nullptr;
    // All three outputs have to be there before the search starts, so a success can never be
    // reported with only part of its data.
    if (!radius || !required || !excluded || !finiteFloatArgs(call, 3, 4, limits) || !outNormal || !outPoint
        || !index)
        return;
    Point3 normal, point;
    int found = -1;
    // Looks for an edge with at most 32 as its count and keeps the outputs in locals until the
    // search is known to have succeeded.
    WorldObject* edge = c.findClosestEdge(*radius, uint32_t(*required), uint32_t(*excluded), limits[0], limits[1],
                                          limits[2], limits[3], &normal, &point, &found, 32);
    if (edge) {
        outNormal->set(normal);
        outPoint->set(point);
        *index = found;
    }
    // Written on failure too, as a null instance: this is how a script learns that the three
    // outputs still hold old values.
    setResultInstance(call, edge);
}

void resetChannels(CharacterBase& c, const PVMCallBlock&)
{
    // Puts the layers back on their initial actions. State changes are held back while that
    // happens, so the states settle once at the end and not after each layer.
    c.startInitialActions();
}

// An upright frame facing the direction's horizontal part; a vertical or zero direction
// keeps the character's facing.
void linkToPosition(CharacterBase& c, const PVMCallBlock& call)
{
    Point3 point, direction;
    float time = 0.0f;
    if (!finitePointArg(call, 0, point) || !finitePointArg(call, 1, direction) || !finiteFloat(call, 2, time))
        return;
    // Starting from the current transform supplies the axes for the case where the direction has
    // no usable horizontal part.
    XForm3 frame = c.getTransform();
    const float length2 = direction.x * direction.x + direction.y * direction.y;
    // The limit applies to the squared length, so horizontal parts up to 1e-6 long count as none;
    // this also keeps the division below away from zero.
    if (length2 > 1e-12f) {
        const float inverse = 1.0f / std::sqrt(length2);
        // The height of the direction is ignored: (3, 4, 10) has a squared length of 25 and an
        // inverse of 0.2, giving a forward of (0.6, 0.8, 0) and a row 0 of (0.8, -0.6, 0).
        const Point3 forward(direction.x * inverse, direction.y * inverse, 0.0f);
        frame.row[1] = forward;
        frame.row[0].set(forward.y, -forward.x, 0.0f);  // forward x +Z
        frame.row[2].set(0.0f, 0.0f, 1.0f);
    }
    // Outside the branch, because the character moves to the point whether or not its facing
    // changes.
    frame.row[3] = point;
    c.linkToPosition(frame, time);
}

// The offset frame: row 1 the direction, row 0 its normalised horizontal perpendicular,
// row 2 their cross product, the position; taken into the node's frame.
void attachRefNodeToObject(CharacterBase& c, const PVMCallBlock& call)
{
    WorldObject* object = referencedWorldObject(call.arg(0));
    float factors[2];
    Point3 position, direction;
    const char* nodeName = call.argText(5);
    if (!object || !finiteFloatArgs(call, 1, 2, factors) || !finitePointArg(call, 3, position)
        || !finitePointArg(call, 4, direction) || !nodeName)
        return;
    // An unknown node name gives -1, and the attachment is then made relative to the object
    // itself.
    const int node = object->findNode(nodeName);
    XForm3 offset;
    // Stays the identity for a zero direction, in which case the position argument is not used
    // either.
    offset.setIdentity();
    if (direction.x != 0.0f || direction.y != 0.0f || direction.z != 0.0f) {
        XForm3 frame;
        // Expects a unit direction: it goes in with the length it has, and row 2 takes its length
        // from it as well. For (0, 1, 0) row 0 is (1, 0, 0) and row 2 is (0, 0, 1), an unrotated
        // upright frame.
        frame.row[1] = direction;
        frame.row[0].set(direction.y, -direction.x, 0.0f);
        frame.row[0].normalize();
        frame.row[2] = cross(frame.row[0], direction);
        frame.row[3] = position;
        // The object's transform stands in when no node was found.
        XForm3 nodeWorld = object->getTransform();
        if (node >= 0)
            object->getNodeWorldTransform(node, nodeWorld);
        XForm3 inverse;
        inverse.setRigidInverse(nodeWorld);
        // World frame times inverse node gives the frame as seen from the node, so that offset
        // times node leads back to the wanted place. With an unrotated node at (10, 0, 0) and a
        // position of (12, 0, 0) the offset is (2, 0, 0).
        mulXForm3(frame, inverse, offset);
    }
    // Refused for the character itself and for its descendants, as that would close a loop of
    // parents; the link value then stays as it was.
    if (!c.attach(object, factors[0], node, c.getReferenceBone(), &offset))
        return;
    if (ChMover* mover = c.getMover())
        mover->getLinkMode()->setLinkValue(factors[1]);
}

void isLinked(CharacterBase& c, const PVMCallBlock& call)
{
    const ChMover* mover = c.getMover();
    // Tests the mover's mode, not whether the character has a parent. The const_cast is there
    // because getLinkMode is called on a non-const mover; the mode is only compared.
    call.setResultInt(mover && mover->getCurrentMode() == const_cast<ChMover*>(mover)->getLinkMode() ? 1 : 0);
}

void setPushWeight(CharacterBase& c, const PVMCallBlock& call)
{
    if (float v; finiteFloat(call, 0, v))
        c.setPushWeight(v);
}

void getPushWeight(CharacterBase& c, const PVMCallBlock& call)
{
    call.setResultFloat(c.getPushWeight());
}

void getGroundHeight(CharacterBase& c, const PVMCallBlock& call)
{
    call.setResultFloat(c.getGroundHeight());
}

void getGroundFlags(CharacterBase&, ChMover& mover, const PVMCallBlock& call)
{
    // The contact bits are passed on unchanged as a signed script integer.
    call.setResultInt(int32_t(mover.getGroundContact()));
}

void getGroundObj(CharacterBase&, ChMover& mover, const PVMCallBlock& call)
{
    setResultInstance(call, mover.getGroundObject());
}

void getHorizontalRadius(CharacterBase& c, const PVMCallBlock& call)
{
    // Reads the radius with the master scale applied, while the setter below stores it without: at
    // scale 2 a radius set to 0.5 reads back as 1.0. The vertical pair works the same way.
    call.setResultFloat(c.getScaledHorizontalRadius());
}

void getVerticalRadius(CharacterBase& c, const PVMCallBlock& call)
{
    call.setResultFloat(c.getScaledVerticalRadius());
}

void setHorizontalRadius(CharacterBase& c, const PVMCallBlock& call)
{
    if (float v; finiteFloat(call, 0, v))
        c.setHorizontalRadius(v);
}

void setVerticalRadius(CharacterBase& c, const PVMCallBlock& call)
{
    if (float v; finiteFloat(call, 0, v))
        c.setVerticalRadius(v);
}

void getColCenter(CharacterBase& c, const PVMCallBlock& call)
{
    // The centre is returned through the argument, as the method's row declares no result.
    if (auto* out = call.argAs<PPoint3>(0)) {
        Point3 centre;
        c.getCollisionCentre(centre);
        out->set(centre);
    }
}

void setBoxExt(CharacterBase& c, const PVMCallBlock& call)
{
    Point3 extents;
    const int32_t* box = call.argInt(1);
    if (!finitePointArg(call, 0, extents) || !box)
        return;
    c.setBoxExtents(extents);
    // The second argument can only switch shape 1 on; 0 stores the extents and leaves the current
    // shape as it is.
    if (*box != 0)
        c.setCollisionShape(1);
}

void setBaseOffset(CharacterBase& c, const PVMCallBlock& call)
{
    if (Point3 p; finitePointArg(call, 0, p))
        c.setBaseOffset(p);
}

void setCharacterFlags(CharacterBase& c, const PVMCallBlock& call)
{
    if (const int32_t* bits = call.argInt(0))
        c.setCharacterFlags(uint32_t(*bits));
}

void clearCharacterFlags(CharacterBase& c, const PVMCallBlock& call)
{
    if (const int32_t* bits = call.argInt(0))
        c.clearCharacterFlags(uint32_t(*bits));
}

void getCharacterFlags(CharacterBase& c, const PVMCallBlock& call)
{
    call.setResultInt(int32_t(c.getCharacterFlags()));
}

void setupTriCache(CharacterBase&, ChMover& mover, const PVMCallBlock& call)
{
    const int32_t* entries = call.argInt(0);
    const int32_t* blocks = call.argInt(1);
    const int32_t* triangles = call.argInt(2);
    float factors[2];
    // The cache is set up again only when all three counts are present and both factors are
    // finite, so an incomplete call leaves the existing one in use.
    if (entries && blocks && triangles && finiteFloatArgs(call, 3, 2, factors))
        mover.getTriangleCache().init(*entries, *blocks, *triangles, factors[0], factors[1]);
}

using Cb = CharacterBase;

// The first entry takes the binding itself and the others go through onCharacter. Entries have no
// names to check against, so each has to be placed by counting from its row: setVal is row 16 from
// zero, and so is the first acceptAndIgnore.
constexpr WorldMethod<C> kBodies[] = {
    setCharacter,
    onCharacter<getMasterScale>,
    onCharacter<getMasterSpeed>,
    onCharacter<setMasterScale>,
    onCharacter<setMasterSpeed>,
    onCharacter<getMover>,
    onCharacter<findPart<ChControllerInterface, ChControllerBase, &Cb::findController>>,
    onCharacter<findPart<ChProcAnimInterface, ChProcAnim, &Cb::findProcAnim>>,
    onCharacter<findPart<ChStateInterface, ChState, &Cb::findState>>,
    onCharacter<findPart<ChVariableInterface, ChVariable, &Cb::findVariable>>,
    onCharacter<findPart<ChValueInterface, ChVariable, &Cb::findVariable>>,
    onCharacter<findPart<ChVectorInterface, ChVariable, &Cb::findVariable>>,
    onCharacter<findPart<ChComponentInterface, ChComponent, &Cb::findComponent>>,
    onCharacter<getComponentID>,
    onCharacter<getVal>,
    onCharacter<getVec>,
    onCharacter<acceptAndIgnore>,
    onCharacter<acceptAndIgnore>,
    onCharacter<setActiveController>,
    onCharacter<getActiveController>,
    onCharacter<isAI>,
    onCharacter<setAI>,
    onCharacter<findPropSet>,
    onCharacter<setAction>,
    onCharacter<setActionID>,
    onCharacter<getActionID>,
    onCharacter<setReaction>,
    onCharacter<getBoneIndex>,
    onCharacter<getBonePosByIndex>,
    onCharacter<getBoneNormalByIndex>,
    onCharacter<getBoneRowByIndex>,
    onCharacter<getPlayerID>,
    onCharacter<getTeamID>,
    onCharacter<getAverageRootVel>,
    onCharacter<onMover<getGroundMode>>,
    onCharacter<onMover<getAirborneMode>>,
    onCharacter<onMover<getLinkMode>>,
    onCharacter<onMover<setMoverMode>>,
    onCharacter<onMover<clearMoverMode>>,
    onCharacter<setPlayer>,
    onCharacter<setTeam>,
    onCharacter<getTarget>,
    onCharacter<setTarget>,
    onCharacter<setTargetPosOffset>,
    onCharacter<setTargetNodeID>,
    onCharacter<clearTarget>,
    onCharacter<setTargetBias>,
    onCharacter<getFacingVector>,
    onCharacter<findClosestObj>,
    onCharacter<findClosestEdge>,
    onCharacter<resetChannels>,
    onCharacter<linkToPosition>,
    onCharacter<attachRefNodeToObject>,
    onCharacter<isLinked>,
    onCharacter<setPushWeight>,
    onCharacter<getPushWeight>,
    onCharacter<getGroundHeight>,
    onCharacter<onMover<getGroundFlags>>,
    onCharacter<onMover<getGroundObj>>,
    onCharacter<getHorizontalRadius>,
    onCharacter<getVerticalRadius>,
    onCharacter<setHorizontalRadius>,
    onCharacter<setVerticalRadius>,
    onCharacter<getColCenter>,
    onCharacter<setBoxExt>,
    onCharacter<setBaseOffset>,
    onCharacter<setCharacterFlags>,
    onCharacter<clearCharacterFlags>,
    onCharacter<getCharacterFlags>,
    onCharacter<onMover<setupTriCache>>,
};
// Compares only the lengths. Two bodies that changed places would still compile, and scripts would
// then run one method under the other's name.
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeCharacterInterface gTypeCharacterInterface{"CharacterInterface", &gTypeWorldObjectInterface, kMethods,
                                                         12};

ParserType* CharacterInterface::getScriptType() const
{
    return &gTypeCharacterInterface;
}

void CharacterInterface::callMethod(int index, PVMContext& context)
{
    // kSetCharacter is the id that belongs to the first body; lower ids are those of the base
    // binding, which gets the call when this table does not handle it.
    if (!runWorldMethod(*this, kBodies, kSetCharacter, index, context))
        WorldObjectInterface::callMethod(index, context);
}

CharacterBase* CharacterInterface::getCharacter() const
{
    // The binding can hold any world object, so the kind is tested on each call; a null object
    // passes through the cast as null.
    return dynamic_cast<CharacterBase*>(getObject());
}
