// The script type "StaticMeshInterface": a value bound to a WStaticMesh
// (World/WStaticMesh.h), below "WorldObject", its methods from 0x14b: the shape and the
// collision primitive. Resources that do not load, or are no render content, count as
// none: "setShape" then keeps the shape, "setCollisionPrimitive" falls back to it.
#pragma once

#include "World/WorldObjectInterface.h"

class WStaticMesh;

class WStaticMeshInterface : public WorldObjectInterface {
public:
    enum Method {
        kSetShape = WorldObjectInterface::kMethodEnd,  // 0x14b
        kSetCollisionPrimitive,
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // A value of another class is unbound: the object must be a static mesh.
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;
    // The bound object as a static mesh while the value is valid, else null.
    WStaticMesh* getStaticMesh() const;
};

class TypeWStaticMeshInterface : public TypeTObjectBinding<WStaticMeshInterface, TypeWorldObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeWStaticMeshInterface gTypeWStaticMeshInterface;
