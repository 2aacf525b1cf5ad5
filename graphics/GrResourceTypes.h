// The resource kinds of the graphics layer: each kind's ResourceType subclass, named RT
// plus the kind, which builds the kind's objects from loaded images. The start-up hands
// them to the registry (provideGraphicsResourceTypes) before the application links its
// kinds.
#pragma once

#include "Framework/ResourceType.h"

// "Shader", version 1, one part: the effect text, made into an effect of the shared pool.
class RTShader : public ResourceType {
public:
    RTShader() : ResourceType("Shader", 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

extern RTShader gRTShader;

// Hands the graphics kinds to gResourceTypeRegistry.
void provideGraphicsResourceTypes();
