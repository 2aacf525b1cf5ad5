// The script type "EdgeListInterface": a value bound to a WEdgeList (World/WEdgeList.h),
// below "WorldObject", its methods from 0x14b: rebinding from any world object value, an
// edge's ends and normal in the world, the flags, and clipping a point onto an edge.
// Edge indices outside the list leave the outputs and the point as they were.
#pragma once

#include "World/WorldObjectInterface.h"

class WEdgeList;

class WEdgeListInterface : public WorldObjectInterface {
public:
    enum Method {
        kSetFromWorldObject = WorldObjectInterface::kMethodEnd,  // 0x14b
        kGetEdgeData,
        kGetEdgeFlags,
        kSetEdgeFlags,
        kClipPoint,  // 0x14f
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // A value of another class is unbound: the object must be a edge list.
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;
    // The bound object as a edge list while the value is valid, else null.
    WEdgeList* getEdgeList() const;
};

class TypeWEdgeListInterface : public TypeTObjectBinding<WEdgeListInterface, TypeWorldObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeWEdgeListInterface gTypeWEdgeListInterface;
