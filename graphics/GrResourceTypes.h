// The resource kinds of the graphics layer: each kind's ResourceType subclass, named RT
// plus the kind, which builds the kind's objects from loaded images. The start-up hands
// them to the registry (provideGraphicsResourceTypes) before the application links its
// kinds.
//
// Each kind reads the number of parts its comment names: an entry with more parts is left
// with a buffer missing and fails, while the rest of its batch loads.
#pragma once

#include "Framework/ResourceType.h"

// "Shader", version 1, one part: the effect text, made into an effect of the shared pool.
class RTShader : public ResourceType {
public:
    RTShader() : ResourceType("Shader", 1, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

extern RTShader gRTShader;

// "NodeTree", version 4097, one part: the tree's image, kept by the tree (graphics/NodeTree.h).
class RTNodeTree : public ResourceType {
public:
    RTNodeTree() : ResourceType("NodeTree", 4097, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

extern RTNodeTree gRTNodeTree;

// "NodeTreeAnim", version 4100, one part: the animation's image, kept by the animation
// (graphics/NodeTreeAnim.h). The tree it names is loaded first; without it, or when the id
// names something else, the animation fails.
class RTNodeTreeAnim : public ResourceType {
public:
    RTNodeTreeAnim() : ResourceType("NodeTreeAnim", 4100, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

extern RTNodeTreeAnim gRTNodeTreeAnim;

// "Font", version 4102, one part: the ".fdx" file, read into a new font
// (graphics/GrFontData.h); its glyph texture is loaded by id on the way.
class RTFont : public ResourceType {
public:
    RTFont() : ResourceType("Font", 4102, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

// "Mesh", version 4100, one part: the image of graphics/MeshImage.h, checked before
// anything is made, read into a new Mesh and freed. The material id must name a
// material that loads.
class RTMesh : public ResourceType {
public:
    RTMesh() : ResourceType("Mesh", 4100, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

// "Skin", version 6, one part: the image of graphics/SkinImage.h, checked before anything
// is made (its bones against the node tree's nodes), read into a new DX9SkinMesh and
// freed. The material id must name a material, the tree id a NodeTree.
class RTSkin : public ResourceType {
public:
    RTSkin() : ResourceType("Skin", 6, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

// "Shape", version 4100, one part: the image of graphics/ShapeImage.h, read into a new
// ShapeBase and freed. The tree id (when not 0 or 0xFFFFFFFF) must name a NodeTree and
// every part id a render content.
class RTShape : public ResourceType {
public:
    RTShape() : ResourceType("Shape", 4100, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

// "Cloth", version 515, one part: the image of graphics/ClothImage.h, checked before
// anything is loaded, then kept by a new DX9Cloth for its life. The material, the node
// tree (when named) and the settings book are each loaded and must be of their kind; any
// failure destroys the cloth and gives null.
class RTCloth : public ResourceType {
public:
    RTCloth() : ResourceType("Cloth", 515, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

extern RTFont gRTFont;
extern RTMesh gRTMesh;
extern RTSkin gRTSkin;
extern RTShape gRTShape;

// "WispenFile", version 17, one part: an effect definition's image (graphics/EffectDef.h),
// read into a new EffectDef; the caller frees the image. An image that does not read
// fails the entry.
class RTEMF : public ResourceType {
public:
    RTEMF() : ResourceType("WispenFile", 17, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

extern RTEMF gRTEMF;
extern RTCloth gRTCloth;

// "Texture" and "CubeMap", version 13, two parts: the 12-byte texture description (only
// its first 12 bytes are read; a shorter part fails) and an image file that the texture
// loader reads from memory. The description's values go to the loader; a cube map's edge
// is the description's width. A file the loader refuses fails the entry.
class RTTexture : public ResourceType {
public:
    RTTexture() : ResourceType("Texture", 13, 2) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};
class RTCubeMap : public ResourceType {
public:
    RTCubeMap() : ResourceType("CubeMap", 13, 2) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

// "IflTexture", version 4099, one part: the flip-book image from its first byte (no
// resource header). Null unless every frame loads as a texture (graphics/IflTexture.h).
class RTIflTexture : public ResourceType {
public:
    RTIflTexture() : ResourceType("IflTexture", 4099, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

// "StdMaterial", version 6, one part: the standard-material image from its first byte
// (_StdMaterial::read). Never fails for a short image.
class RTStdMaterial : public ResourceType {
public:
    RTStdMaterial() : ResourceType("StdMaterial", 6, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

// "ShaderMaterial", version 4100, one part: a parameter block in its binary form, a packed
// render state, then at the next 4-byte boundary from the image's start the render-group
// word (kept at all groups when it is past the end). A block that does not read fails the
// entry.
class RTShaderMaterial : public ResourceType {
public:
    RTShaderMaterial() : ResourceType("ShaderMaterial", 4100, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

// "CameraDef", version 4100, one part: the camera image, kept by the camera
// (graphics/CameraDef.h).
class RTCameraDef : public ResourceType {
public:
    RTCameraDef() : ResourceType("CameraDef", 4100, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

// "Ifc", version 4100, and "Binary", version 4096, one part each: the buffer, kept as it
// is by an IfcDef or a BinaryResource (graphics/BinaryResource.h).
class RTIfc : public ResourceType {
public:
    RTIfc() : ResourceType("Ifc", 4100, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};
class RTBinary : public ResourceType {
public:
    RTBinary() : ResourceType("Binary", 4096, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

// The kinds of run-time instances ("ClothInst", "SkinInst", "MeshInst", version 1): what
// an instance's getType answers. Never linked, so no bundle naming one mounts; they
// allocate and free no buffers and create nothing. Instances are run-time resources,
// which the manager deletes itself.
class RTInstanceKind : public ResourceType {
public:
    explicit RTInstanceKind(const char* name) : ResourceType(name, 1) {}
    void allocLoadBuffer(const BundleDirEntry*, uint8_t**, int) override {}
    void freeLoadBuffer(const BundleDirEntry*, uint8_t**, int) override {}
};
class RTClothInst : public RTInstanceKind {
public:
    RTClothInst() : RTInstanceKind("ClothInst") {}
};
class RTSkinInst : public RTInstanceKind {
public:
    RTSkinInst() : RTInstanceKind("SkinInst") {}
};
class RTMeshInst : public RTInstanceKind {
public:
    RTMeshInst() : RTInstanceKind("MeshInst") {}
};

extern RTTexture gRTTexture;
extern RTCubeMap gRTCubeMap;
extern RTIflTexture gRTIflTexture;
extern RTStdMaterial gRTStdMaterial;
extern RTShaderMaterial gRTShaderMaterial;
extern RTCameraDef gRTCameraDef;
extern RTIfc gRTIfc;
extern RTBinary gRTBinary;
extern RTClothInst gRTClothInst;
extern RTSkinInst gRTSkinInst;
extern RTMeshInst gRTMeshInst;

// Hands the graphics kinds to gResourceTypeRegistry.
void provideGraphicsResourceTypes();
