// The script type "ActorInterface": a value bound to a WActor (World/WActor.h), below
// "WorldObject", its methods from 0x14b: the shape, the animation layers, the nodes, wind,
// the collision primitive and the sequencer.
//
// Every layer method needs the actor's animation controller, which exists while its shape
// has a node tree: without one setters do nothing and getters give 0. Layers outside the
// list: setters that do not grow it do nothing, getters give 0. A negative layer given to
// "setAnim" or "setAnimWResId" removes every layer's animations and plays nothing; given to
// the other setters it does nothing. Resources of another kind count as not loaded, and a
// non-finite float argument makes a setter do nothing.
#pragma once

#include "World/WorldObjectInterface.h"

class WActor;

class WActorInterface : public WorldObjectInterface {
public:
    enum Method {
        kSetShape = WorldObjectInterface::kMethodEnd,  // 0x14b
        kSetAnim,
        kSetAnimWResId,
        kRemoveAnim,
        kGetAnimLength,
        kSetAnimPos,
        kTransitionLayer,
        kSetBlendWeight,
        kGetBlendWeight,
        kSetLayerPosition,
        kGetLayerPosition,
        kSetLayerSpeed,
        kGetLayerSpeed,
        kGetNodeID,
        kGetNodePos,
        kSetWind,
        kGetSequencer,
        kSetCollisionPrimitive,  // 0x15c
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // A value of another class is unbound: the object must be an actor.
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;
    // The bound object as an actor while the value is valid, else null.
    WActor* getActor() const;
};

class TypeWActorInterface : public TypeTObjectBinding<WActorInterface, TypeWorldObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeWActorInterface gTypeWActorInterface;
