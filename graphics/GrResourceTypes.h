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

// "NodeTree", version 4097, one part: the tree's image, kept by the tree (graphics/NodeTree.h).
class RTNodeTree : public ResourceType {
public:
    RTNodeTree() : ResourceType("NodeTree", 4097) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

extern RTNodeTree gRTNodeTree;

// "NodeTreeAnim", version 4100, one part: the animation's image, kept by the animation
// (graphics/NodeTreeAnim.h). The tree it names is loaded first; without it, or when the id
// names something else, the animation fails.
class RTNodeTreeAnim : public ResourceType {
public:
    RTNodeTreeAnim() : ResourceType("NodeTreeAnim", 4100) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

extern RTNodeTreeAnim gRTNodeTreeAnim;

// The kinds of textures, flip books and standard materials. Their objects are made here
// by code and by the tests; the creators that read bundle entries into them are not
// linked yet (no createInstance: the base refuses every entry), so the start-up does not
// hand these to the registry.
class RTTexture : public ResourceType {
public:
    RTTexture() : ResourceType("Texture", 13) {}
};
class RTCubeMap : public ResourceType {
public:
    RTCubeMap() : ResourceType("CubeMap", 13) {}
};
class RTIflTexture : public ResourceType {
public:
    RTIflTexture() : ResourceType("IflTexture", 4099) {}
};
class RTStdMaterial : public ResourceType {
public:
    RTStdMaterial() : ResourceType("StdMaterial", 6) {}
};

// "ShaderMaterial": the objects are made by code (DX9Device::createShaderMaterial); the
// creator that reads a bundle entry (a parameter block, a packed render state and the
// group word) is not linked yet.
class RTShaderMaterial : public ResourceType {
public:
    RTShaderMaterial() : ResourceType("ShaderMaterial", 4100) {}
};

extern RTTexture gRTTexture;
extern RTCubeMap gRTCubeMap;
extern RTIflTexture gRTIflTexture;
extern RTStdMaterial gRTStdMaterial;
extern RTShaderMaterial gRTShaderMaterial;

// Hands the graphics kinds to gResourceTypeRegistry.
void provideGraphicsResourceTypes();
