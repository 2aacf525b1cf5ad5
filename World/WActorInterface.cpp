/*
 * Connects script calls to actors through two parallel tables: kMethods gives each method's name,
 * result type and argument types, and kBodies gives the function that runs for it. callMethod
 * hands the index to runWorldMethod, which runs the matching body or leaves the call to the base
 * class. On the way onActor resolves the bound object, onLayers or layerGetter finds the animation
 * controller, and the innermost function reads the arguments and calls the engine. An argument
 * that cannot be read, or a missing actor, ends the call without effect.
 */
#include "World/WActorInterface.h"

#include "Framework/ResourceManager.h"
#include "World/ActorAnimController.h"
#include "World/AnimInst.h"
#include "World/AnimSequenceInterface.h"
#include "World/WActor.h"
#include "graphics/NodeTreeAnim.h"
#include "graphics/RenderContent.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"

#include <iterator>

namespace {

using namespace PMethodTable;
using A = WActorInterface;

// As a result type this marks a method that returns nothing. The same gTypeInvalid closes every
// argument list below, so a list holds one entry more than its method takes.
constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* kIntType = &gTypePInt;
constexpr ParserType* kFloatType = &gTypePFloat;
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntInt[] = {&gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntFloat[] = {&gTypePInt, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kFloatInt[] = {&gTypePFloat, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kThreeInts[] = {&gTypePInt, &gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kTextIntInt[] = {&gTypePString, &gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kTransition[] = {&gTypePInt, &gTypePString, &gTypePFloat, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
constexpr ParserType* const kPointPoint[] = {&gTypePPoint3, &gTypePPoint3, &gTypeInvalid};

// Row i belongs to id kSetShape + i, here and in kBodies: setAnimPos is id 0x150 and so row 5 of
// both. A new method needs an enumerator before kMethodEnd and a row at the same place in each
// table.
constexpr PMethodEntry kMethods[] = {
    {"setShape", method(A::kSetShape, kNone, kInt, kOne)},
    {"setAnim", method(A::kSetAnim, kNone, kTextIntInt, kThree)},
    {"setAnimWResId", method(A::kSetAnimWResId, kNone, kThreeInts, kThree)},
    {"removeAnim", method(A::kRemoveAnim, kNone, kInt, kOne)},
    {"getAnimLength", method(A::kGetAnimLength, kFloatType, kInt, kOne)},
    {"setAnimPos", method(A::kSetAnimPos, kNone, kFloatInt, kTwo)},
    {"transitionLayer", method(A::kTransitionLayer, kNone, kTransition, kFour)},
    {"setBlendWeight", method(A::kSetBlendWeight, kNone, kIntFloat, kTwo)},
    {"getBlendWeight", method(A::kGetBlendWeight, kFloatType, kInt, kOne)},
    {"setLayerPosition", method(A::kSetLayerPosition, kNone, kIntFloat, kTwo)},
    {"getLayerPosition", method(A::kGetLayerPosition, kFloatType, kInt, kOne)},
    {"setLayerSpeed", method(A::kSetLayerSpeed, kNone, kIntFloat, kTwo)},
    {"getLayerSpeed", method(A::kGetLayerSpeed, kFloatType, kInt, kOne)},
    {"getNodeID", method(A::kGetNodeID, kIntType, kText, kOne)},
    {"getNodePos", method(A::kGetNodePos, &gTypePPoint3, kInt, kOne)},
    {"setWind", method(A::kSetWind, kNone, kPointPoint, kTwo)},
    {"getSequencer", method(A::kGetSequencer, &gTypeAnimSequencerInterface)},
    {"setCollisionPrimitive", method(A::kSetCollisionPrimitive, kNone, kIntInt, kTwo)},
};
// Ties the rows to the enum, so a row that is left out or out of order stops the build.
static_assert(pvRowsRunInOrder(kMethods, A::kSetShape) && std::size(kMethods) == A::kMethodEnd - A::kSetShape);

// The render content of the id's resource; null when it does not load or is of another
// kind. `held` keeps it loaded while the caller uses it.
RenderContent* loadContent(int32_t id, ResourceRef& held)
{
    if (!gResourceManager.getResource(static_cast<ResourceId>(id), held))
        return nullptr;
    return asRenderContent(held);
}

// Bodies on a valid actor; the layer bodies also need its animation controller.
template <void (*Body)(WActor&, const PVMCallBlock&)>
void onActor(A& self, const PVMCallBlock& call)
{
    // The object is looked up again on every call, since it may be gone or be no actor. The body
    // is then skipped and no result is written here.
    if (WActor* actor = self.getActor())
        Body(*actor, call);
}

template <void (*Body)(WActor&, ActorAnimController&, const PVMCallBlock&)>
void onLayers(WActor& actor, const PVMCallBlock& call)
{
    // Has the signature onActor expects, so the two nest: onActor<onLayers<setAnim>> checks the
    // actor first and its controller second.
    if (ActorAnimController* controller = actor.getAnimController())
        Body(actor, *controller, call);
}

// A getter of a layer: 0 without a controller or outside the layers.
template <float (*Get)(const ActorAnimController&, int)>
void layerGetter(WActor& actor, const PVMCallBlock& call)
{
    // A layer argument that cannot be read leaves the result unwritten, whereas a missing
    // controller writes 0.
    const int32_t* layer = call.argInt(0);
    if (!layer)
        return;
    const ActorAnimController* controller = actor.getAnimController();
    call.setResultFloat(controller ? Get(*controller, *layer) : 0.0f);
}

void setShape(WActor& actor, const PVMCallBlock& call)
{
    // An id that cannot be read or loaded gives null content, and the actor keeps the shape it
    // has. `held` is declared outside the condition so that it outlives the setContent call.
    const int32_t* id = call.argInt(0);
    ResourceRef held;
    if (RenderContent* content = id ? loadContent(*id, held) : nullptr)
        actor.setContent(content);
}

// setAnim and setAnimWResId: a negative layer clears every layer and plays nothing.
void setAnim(WActor& actor, ActorAnimController& controller, const PVMCallBlock& call)
{
    // All three arguments are checked before anything changes, so a bad one cannot leave the
    // layers half edited.
    const char* name = call.argText(0);
    const int32_t* layer = call.argInt(1);
    const int32_t* loop = call.argInt(2);
    if (!name || !layer || !loop)
        return;
    if (*layer < 0)
        controller.removeAnim(nullptr, -1);
    else
        controller.replaceAnimByName(name, *layer, *loop != 0);
    // Runs after either branch, since clearing the layers can change the pose as much as playing
    // an animation does.
    actor.updateBoundsFromShape();
}

void setAnimWResId(WActor& actor, ActorAnimController& controller, const PVMCallBlock& call)
{
    const int32_t* id = call.argInt(0);
    const int32_t* layer = call.argInt(1);
    const int32_t* loop = call.argInt(2);
    if (!id || !layer || !loop)
        return;
    ResourceRef animation;
    // The kind is checked before the layer is looked at: a resource that is no node tree animation
    // changes nothing, not even with a negative layer.
    if (!gResourceManager.getResource(static_cast<ResourceId>(*id), animation) || !asNodeTreeAnim(animation))
        return;
    if (*layer < 0)
        controller.removeAnim(nullptr, -1);
    else
        controller.replaceAnim(animation.get(), *layer, *loop != 0);
    actor.updateBoundsFromShape();
}

void removeAnim(WActor& actor, ActorAnimController& controller, const PVMCallBlock& call)
{
    if (const int32_t* layer = call.argInt(0)) {
        // The layer is passed on unchecked, so -1 makes the same call that setAnim uses to clear
        // every layer.
        controller.removeAnim(nullptr, *layer);
        actor.updateBoundsFromShape();
    }
}

float animLength(const ActorAnimController& controller, int layer)
{
    // A layer without an animation instance counts as length 0.
    const AnimInst* inst = controller.getLayerSequence(layer);
    return inst ? inst->getLength() : 0.0f;
}

void setAnimPos(WActor& actor, ActorAnimController& controller, const PVMCallBlock& call)
{
    // The script order is (position, layer), the reverse of setLayerPosition's, so the float is
    // argument 0 and the layer argument 1. Both methods reach the same controller call, but only
    // this one refreshes the actor's bounds.
    float position = 0.0f;
    const int32_t* layer = call.argInt(1);
    if (layer && finiteFloatArgs(call, 0, 1, &position)) {
        controller.setLayerPosition(position, *layer);
        actor.updateBoundsFromShape();
    }
}

void transitionLayer(WActor&, ActorAnimController& controller, const PVMCallBlock& call)
{
    // The arguments are layer, name, time and loop. The actor stays unnamed because starting a
    // transition leaves its bounds as they are.
    const int32_t* layer = call.argInt(0);
    const char* name = call.argText(1);
    const int32_t* loop = call.argInt(3);
    float time = 0.0f;
    if (layer && name && loop && finiteFloatArgs(call, 2, 1, &time))
        controller.transitionLayer(name, *layer, time, *loop != 0);
}

// The (layer, value) setters.
template <void (*Set)(ActorAnimController&, int, float)>
void layerSetter(WActor&, ActorAnimController& controller, const PVMCallBlock& call)
{
    const int32_t* layer = call.argInt(0);
    float value = 0.0f;
    if (layer && finiteFloatArgs(call, 1, 1, &value))
        Set(controller, *layer, value);
}

// The controller takes the layer first for the weight but last for the position and the speed.
// These wrappers give all three one (layer, value) order, so layerSetter can take any of them.
// Keep the order in mind when editing: int and float convert into each other, so swapped arguments
// still compile.
void setWeight(ActorAnimController& c, int layer, float weight)
{
    c.setLayerWeight(layer, weight);
}

void setPosition(ActorAnimController& c, int layer, float position)
{
    c.setLayerPosition(position, layer);
}

void setSpeed(ActorAnimController& c, int layer, float speed)
{
    c.setLayerSpeed(speed, layer);
}

float weightOf(const ActorAnimController& c, int layer)
{
    return c.getLayerWeight(layer);
}

float positionOf(const ActorAnimController& c, int layer)
{
    return c.getLayerPosition(layer);
}

float speedOf(const ActorAnimController& c, int layer)
{
    return c.getLayerSpeed(layer);
}

void getNodeID(WActor& actor, const PVMCallBlock& call)
{
    // Whatever findNode gives goes to the script unchanged, also for a name it does not find.
    if (const char* name = call.argText(0))
        call.setResultInt(actor.findNode(name));
}

void getNodePos(WActor& actor, const PVMCallBlock& call)
{
    const int32_t* node = call.argInt(0);
    auto* result = call.resultAs<PPoint3>();
    if (!node || !result)
        return;
    XForm3 transform;
    actor.getNodeWorldTransform(*node, transform);
    // Row 3 of the transform is its translation, so the script gets the node's world position
    // without its rotation.
    result->set(transform.row[3]);
}

void setWind(WActor& actor, const PVMCallBlock& call)
{
    Point3 first, second;
    // Both points must be finite before the wind changes; one bad point leaves the old wind whole.
    if (finitePointArg(call, 0, first) && finitePointArg(call, 1, second))
        actor.setWind(first, second);
}

void getSequencer(WActor& actor, const PVMCallBlock& call)
{
    // The sequencer value is bound to the actor and not to its controller, so an actor without a
    // controller can be bound too.
    if (auto* result = call.resultAs<AnimSequencerInterface>())
        result->bind(&actor);
}

// Content of another kind, or an id that loads nothing: the actor's own shape.
void setCollisionPrimitive(WActor& actor, const PVMCallBlock& call)
{
    const int32_t* kind = call.argInt(0);
    const int32_t* id = call.argInt(1);
    if (!kind || !id)
        return;
    ResourceRef held;
    // Unlike setShape, this passes a failed load on, because null content is a meaningful choice
    // here.
    actor.setCollisionPrimitive(*kind, loadContent(*id, held));
}

// Every entry has the same function type, so two swapped rows would compile and run the wrong
// body. The assert below compares only the counts; the order must be kept equal to kMethods by
// hand.
constexpr WorldMethod<A> kBodies[] = {
    onActor<setShape>,
    onActor<onLayers<setAnim>>,
    onActor<onLayers<setAnimWResId>>,
    onActor<onLayers<removeAnim>>,
    onActor<layerGetter<animLength>>,
    onActor<onLayers<setAnimPos>>,
    onActor<onLayers<transitionLayer>>,
    onActor<onLayers<layerSetter<setWeight>>>,
    onActor<layerGetter<weightOf>>,
    onActor<onLayers<layerSetter<setPosition>>>,
    onActor<layerGetter<positionOf>>,
    onActor<onLayers<layerSetter<setSpeed>>>,
    onActor<layerGetter<speedOf>>,
    onActor<getNodeID>,
    onActor<getNodePos>,
    onActor<setWind>,
    onActor<getSequencer>,
    onActor<setCollisionPrimitive>,
};
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeWActorInterface gTypeWActorInterface{"ActorInterface", &gTypeWorldObjectInterface, kMethods, 12};

ParserType* WActorInterface::getScriptType() const
{
    return &gTypeWActorInterface;
}

void WActorInterface::copyFrom(const PVariable& other)
{
    // The cast goes to the common object interface and not to this class, so an actor held by
    // another object-bound script type can be copied too.
    const auto* source = dynamic_cast<const TObjectInterface*>(&other);
    setObject(source ? dynamic_cast<WActor*>(source->getObject()) : nullptr);
}

void WActorInterface::callMethod(int index, PVMContext& context)
{
    // kSetShape is the id of row 0, so index 0x14d runs row 2, setAnimWResId. Ids outside the
    // table belong to the base class.
    if (!runWorldMethod(*this, kBodies, kSetShape, index, context))
        WorldObjectInterface::callMethod(index, context);
}

WActor* WActorInterface::getActor() const
{
    // The cast gives null both for no object and for an object that is no actor, so callers need a
    // single check.
    return dynamic_cast<WActor*>(getObject());
}
