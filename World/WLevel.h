// The level object: the scripted object of the template whose script class derives from
// "Level". It names the level's sound projects and event groups (loaded while the level
// lives), holds the ground shape, collision mesh and render configuration that the level
// script sets, makes the level's ground object, and gives the script its hooks into the
// world step ("onInit", "onClose", "onBeginFrame", "onEndFrame").
//
// The script type "LevelInterface" (below "ScriptedObject") carries the setters; they act
// on the world's current level whether or not the value is bound.
//
// Main thread only.
#pragma once

#include "Framework/ResourceBase.h"
#include "Framework/String.h"
#include "World/TObjectInterface.h"
#include "World/TScriptedObject.h"

#include <vector>

class PMethodIndexMap;

class WLevel : public TScriptedObject {
public:
    // The members bound on the script class, in this order.
    enum Member { kSoundProjects, kSoundEventGroups, kOnInit, kOnClose, kOnBeginFrame, kOnEndFrame, kMemberCount };

    WLevel() = default;
    // Stops the reverb and every sound event, unloads the level's sounds (a reload's load
    // lock keeps them), clears the spatial manager and releases the three resources.
    ~WLevel() override;

    // 3. Becomes the world's level object, builds its script instance from the template
    // (whose setters fill the resource references), resets the spatial manager, makes the
    // ground object, reads the sound names and loads the level's sounds.
    void init(const PropertySet* templateSet) override;
    // 4. The data objects' postInit, then the script's "onInit".
    void postInit() override;
    // 10. Nothing while neither a ground shape nor a collision mesh is set; otherwise a
    // static mesh from the pool with the ground shape in "rg_Ground" and collision info
    // from the collision mesh (colliding with the scene), added to the world. Without a
    // pool slot for it the level has no ground object.
    virtual void createGroundObject();

    // The script's handlers; one the script class does not define is not called.
    void onClose() { callMember(kOnClose); }
    void onBeginFrame() { callMember(kOnBeginFrame); }
    void onEndFrame() { callMember(kOnEndFrame); }
    // The script class's method index of the member, -1 when it has none (bound on first use).
    int getMember(Member member);

    // The level script's setters.
    void setGroundShape(ResourceId id);
    void setCollisionMesh(ResourceId id);
    // Then the renderer reads its passes again.
    void setRenderConfig(ResourceId id);
    // The first set of the property book of that id as a light set in the world
    // renderer's light manager (every light group, none excluded); the book is released
    // again. Ids 0 and 0xFFFFFFFF, a resource that is no book and a book of no set load
    // nothing.
    void addLightFile(ResourceId id);

    const ResourceRef& groundShape() const { return groundShape_; }
    const ResourceRef& collisionMesh() const { return collisionMesh_; }
    const ResourceRef& renderConfig() const { return renderConfig_; }
    const WorldObjectRef& groundObject() const { return groundObject_; }
    const std::vector<String>& soundProjects() const { return soundProjects_; }
    const std::vector<String>& soundEventGroups() const { return soundEventGroups_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    void callMember(Member member);
    // Appends the string elements of the array member to the list.
    void readNames(Member member, std::vector<String>& names);
    void loadSounds();

    WorldObjectRef groundObject_;
    std::vector<String> soundProjects_;
    std::vector<String> soundEventGroups_;
    ResourceRef groundShape_;
    ResourceRef collisionMesh_;
    ResourceRef renderConfig_;
    const PMethodIndexMap* members_ = nullptr;
};

// "LevelInterface": its methods act on gWorld's level object (nothing without one).
class WLevelInterface : public TScriptedObjectInterface {
public:
    enum Method {
        kSetGroundShape = TScriptedObjectInterface::kMethodEnd,  // 0x10c
        kAddLightFile,                                           // 0x10d
        kSetCollisionMesh,
        kSetRenderConfig,
        kSetWorldScale,
        kSetGravity,
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override;
};

class TypeWLevelInterface : public TypeTObjectBinding<WLevelInterface, TypeTScriptedObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeWLevelInterface gTypeWLevelInterface;
