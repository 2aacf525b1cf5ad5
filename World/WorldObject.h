// The placeable object of the world and the base of every placed class.
//
// A world object carries a transform, a parent and children, its membership of the
// world's lists, the per-step process protocol with its result bits (4 leave the active
// list, 8 leave the world, 0x10 leave the world and be freed), up to 14 sound slots, an
// optional render node, collision info and link data object.
//
// Active lists: an object is on at most one, the world's or its parent's active-children
// list, through the same two links; which one follows from its child flag (a child of a
// valid parent is on the parent's). Walks over active and children lists register a
// WorldObjectWalk, whose next object moves on when that object leaves the list, so an
// object may be unlinked or freed by whatever runs during the walk.
//
// Main thread only.
#pragma once

#include "Framework/XForm3.h"
#include "World/NamedObject.h"
#include "World/WorldSoundEvents.h"

#include <cstdint>

class GrFrustum;
class HGridEntry;
class RenderObject;
class ResourceBase;
class WCollisionInfo;
struct ColliderList;
struct SectorLink;

// The flags word; a change of any bit but WOF_MOVED is followed by onTransformChanged.
enum WorldObjectFlag : uint32_t {
    WOF_IN_WORLD = 0x1,
    WOF_ACTIVE = 0x2,
    WOF_CLOTH_CONTACT = 0x4,
    WOF_RENDERABLE = 0x8,
    WOF_NO_SECTORS = 0x10,
    WOF_HAS_RENDER_NODE = 0x20,
    WOF_KILL_PENDING = 0x40,
    WOF_MOVED = 0x80,
    WOF_HAS_NODES = 0x100,
    WOF_LINKED = 0x200,
    WOF_STATIC_GEOMETRY = 0x400,
    WOF_SCENE_COLLIDABLE = 0x800,
    WOF_CAMERA_IGNORE = 0x1000,
    WOF_NO_MOVER_COLLISION = 0x2000,
    WOF_SECTOR_OBJECT = 0x4000,
    WOF_SOLID = 0x8000,
    WOF_CHILD = 0x20000,
    WOF_PROJECTILE_TARGET = 0x40000,
    WOF_CHARACTER = 0x80000,
    WOF_VISIBLE = 0x40000000,
};

// Process result bits.
enum WorldProcessResult : int {
    kProcessStay = 1,
    kProcessDeactivate = 4,
    kProcessRemove = 8,
    kProcessFree = 0x10,
};

// A first and last object of one of the world object lists.
struct WorldObjectList {
    WorldObject* first = nullptr;
    WorldObject* last = nullptr;
    bool isEmpty() const { return first == nullptr; }
};

// The node names of an attach deferred to postInit.
struct WorldObjectPendingLink {
    String ownNode;
    String parentNode;
};

// A walk in progress over an active list or a children list. While it exists, an object
// that is its next one and leaves that kind of list passes the record on to its successor.
class WorldObjectWalk {
public:
    enum Kind { kActive, kChildren, kWorld };

    WorldObjectWalk(Kind kind, WorldObject* first);
    ~WorldObjectWalk();
    WorldObjectWalk(const WorldObjectWalk&) = delete;
    WorldObjectWalk& operator=(const WorldObjectWalk&) = delete;

    // The next object to visit, taken off the record (null at the end).
    WorldObject* take();

private:
    friend class WorldObject;

    Kind kind_;
    WorldObject* next_;
    WorldObjectWalk* outer_;
};

class WorldObject : public WorldObjectStub {
public:
    static constexpr int kSoundSlotCount = 14;

    // Scale (1, 1, 1), no bounds (centre (0, 0, 0, -1), radius -1), everything else clear;
    // the transform is left to the class's init (identity until then).
    WorldObject();
    // Leaves the world and every list; frees real children; stops the object's sounds
    // (persistent ones play on, no longer following it); detaches; drops the link data
    // object and the collision info.
    ~WorldObject() override;

    // The virtual operations after TScriptedObject's and NamedObject's.

    // 4. The data objects' postInit, then a pending attach by node names.
    void postInit() override;
    // 6, 7. This object's handling, then (unless it gave -1) each child's, in order.
    int handleMessageNoScript(WorldMessageData* message) override;
    int dispatchMessage(WorldMessageInterface& message) override;
    // 11. Processes the active children; 4 when there were none, else 1.
    virtual int process();
    // 12.
    virtual void onAddedToWorld() {}
    // 13.
    virtual bool isDestroyed() const { return false; }
    // 14-17: hooks no class gives behaviour to.
    virtual void auxHookA(void*) {}
    virtual void auxHookB(void*) {}
    virtual void auxHookC() {}
    virtual int auxQuery() { return 0; }
    // 18. Queues the object on the spatial manager's moved list once while in the world.
    virtual void onTransformChanged(void* source);
    // 19.
    virtual void setGroupOverloadMask(uint32_t) {}
    // 20. False: no render node.
    virtual bool createRenderObject() { return false; }
    // 21. Destroys the render node.
    virtual void releaseRenderObject();
    // 22. The collision centre in the world, or the position row.
    virtual void getCentre(Point3& out) const;
    // 23. The position.
    virtual void getFocusPoint(Point3& out) const { out = transform_.row[3]; }
    // 24. Links the object to a parent (node) through a new LinkedMover; false when the
    // pool has none free, and then nothing changes.
    virtual bool attach(WorldObject* parent, float blendTime, int parentNode, int ownNode, const XForm3* offset);
    // 25. Leaves a valid parent; drops the link.
    virtual void detach();
    // 26. Makes `child` a child; refused for this object and its ancestors.
    virtual void addChild(WorldObject* child);
    // 27.
    virtual void removeChild(WorldObject* child);
    // 28. Detaches link-only children; real children leave the world.
    virtual void removeAllChildren();
    // 29-32: node trees come with the classes that have them.
    virtual int getNodeCount() const { return 0; }
    virtual int findNode(const char*) const { return -1; }
    virtual float getNodeWorldTransform(int, XForm3&) const { return 1.0f; }
    virtual float getNodeLocalTransform(int, XForm3&) const { return 1.0f; }
    // 33. Frees at once outside the world; in it, kill pending and active.
    virtual void kill();
    // 34, 35. For classes whose shape collides with capsules or moves in the wind.
    virtual void addColliders(const ColliderList&) {}
    virtual void setWind(const Point3&, const Point3&) {}
    // 36. A few lines on the object into the buffer; the length written.
    virtual int dumpInfo(char* buffer, int size) const;

    // Lists.
    static void activateInParent(WorldObject* parent, WorldObject* child);
    void removeActiveChild(WorldObject* child);
    WorldObject* findChild(const char* name) const;
    bool attachToNodes(WorldObject* parent, float blendTime, const char* parentNode, const char* ownNode,
                       const XForm3* offset);
    void setLinkData(TScriptedObject* object);
    // Gives up the link data object without freeing it (another object takes it over).
    TScriptedObject* takeLinkData();
    // Defers an attach to postInit by node names (either may be null).
    void setPendingLink(const char* ownNode, const char* parentNode);

    // Flags.
    uint32_t getFlags() const { return flags_; }
    bool hasFlags(uint32_t bits) const { return (flags_ & bits) != 0; }
    void setFlags(uint32_t bits, void* source = nullptr);
    void clearFlags(uint32_t bits, void* source = nullptr);
    // The word without the notification (managers that own a bit, and the lists).
    void setFlagsWord(uint32_t word) { flags_ = word; }

    // Transform and bounds.
    const XForm3& getTransform() const { return transform_; }
    XForm3& transform() { return transform_; }
    void setTransform(const XForm3& transform);
    const Point3& getPosition() const { return transform_.row[3]; }
    const Point3& getScale() const { return scale_; }
    void setScale(const Point3& scale);
    // The render node's bounding sphere; without a node (or one that gives none) the
    // position with radius 0.
    void getBoundingSphere(Point3& centre, float& radius) const;
    const Point3& getBoundsCentre() const { return boundsCentre_; }
    float getBoundsRadius() const { return boundsRadius_; }
    void setBounds(const Point3& centre, float radius);
    void objectToWorldVec(const Point3& direction, Point3& out) const;
    void worldToObjectVec(const Point3& direction, Point3& out) const;
    // 0 outside (also without bounds), 1 inside, 2 crossing.
    int classifyBounds(const GrFrustum& frustum) const;
    bool getCollisionCentre(Point3& out) const;
    // Creates the collision info bound to the transform on first use, then gives it the
    // loaded collision mesh (WCollisionInfo::setMesh: anything else counts as none); the kind
    // becomes the mesh's when `setKind` is true.
    void createCollisionInfo(ResourceBase* resource, bool setKind);
    // The collision info, made bound to the transform when missing.
    WCollisionInfo& makeCollisionInfo();
    void deleteCollisionInfo();
    // The object no longer collides: an info on the heap is deleted, one that lies inside
    // the object (an edge list's, a character's member) only detached.
    void removeCollisionInfo();

    // The parent while the reference is valid and the object is its child, else null.
    WorldObject* getParentObject() const;
    // `other` is this object or one of its parents (a bounded walk up).
    bool isAncestorOrSelf(const WorldObject* other) const;
    WorldObject* getFirstChild() const { return children_.first; }
    WorldObject* getNextSibling() const { return nextSibling_; }
    WorldObject* getFirstActiveChild() const { return activeChildren_.first; }
    WorldObject* getNextActive() const { return nextActive_; }
    WorldObject* getNextInWorld() const { return nextInWorld_; }
    RenderObject* getRenderNode() const { return renderNode_; }
    void setRenderNode(RenderObject* node) { renderNode_ = node; }
    WCollisionInfo* getCollisionInfo() const { return collisionInfo_; }
    TScriptedObject* getLinkData() const { return linkData_; }
    const WorldObjectPendingLink* getPendingLink() const { return pendingLink_; }
    uint32_t getSoundSlotWord() const { return soundSlots_; }
    int getLastSoundSlot() const { return static_cast<int>(soundSlots_ >> 28); }

    // Sound slots 0..13. A slot range is one slot or -1 for all; any other value does
    // nothing. An event is found again by its owner key, the object's address plus the slot.
    // A free slot searched from 13 down (else one whose event ended); the event is made at
    // the position, not started, following it when asked; -1 when none.
    int createSound(const char* eventName, bool persistent, bool trackPosition);
    void startSounds(int range);
    // Stops each in-use slot's event (which no longer follows the object) and frees it.
    void stopSounds(int range);
    void setSoundPersistent(int range, bool persistent);
    bool isSoundPlaying(int range);
    void setSoundParameter(int slot, const char* name, float value);
    WorldSoundHandle getSoundHandle(int slot) const;
    // Moves slot a's event to slot b, swapping with a live event there; b, or a unchanged.
    int setSoundSlot(int a, int b);

    // Written only by the hash grid and the sector manager.
    HGridEntry* gridEntry = nullptr;
    SectorLink* sectorLinks = nullptr;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

protected:
    // For a class that embeds its collision info: it clears the pointer again before this
    // part's destructor, which deletes what the pointer holds.
    void setCollisionInfo(WCollisionInfo* info) { collisionInfo_ = info; }
    // For a class that embeds its render object: hands it back to the renderer and forgets
    // it, from the class's own destructor, before this part's would delete it.
    void releaseEmbeddedRenderNode();

    XForm3 transform_;
    Point3 scale_;
    Point3 boundsCentre_;
    float boundsRadius_ = -1.0f;
    uint32_t flags_ = 0;
    uint32_t soundSlots_ = 0;

private:
    friend class WorldBase;
    friend class WorldObjectWalk;

    // The list links, each with the walks it keeps up to date.
    static void appendActive(WorldObjectList& list, WorldObject* object);
    static void unlinkActive(WorldObjectList& list, WorldObject* object);
    void appendChild(WorldObject* child);
    void unlinkChild(WorldObject* child);
    static void appendToWorldList(WorldObjectList& list, WorldObject* object);
    static void unlinkFromWorldList(WorldObjectList& list, WorldObject* object);
    // One kind of list link: the two fields that thread an object into it, and the kind of
    // walk that follows it.
    struct ListLinks;
    static void appendLinked(WorldObjectList& list, WorldObject* object, const ListLinks& links);
    static void unlinkLinked(WorldObjectList& list, WorldObject* object, const ListLinks& links);
    static const ListLinks kActiveLinks, kChildLinks, kWorldLinks;
    // Takes the object off whichever active list holds it (flag 0x2 cleared).
    void leaveActiveList();
    template <class Message, class Handle>
    int forwardToChildren(int result, Message& message, Handle handle);
    void* soundKey(int slot) const;
    // Slot `slot`'s handle when the slot is in use and its event valid.
    bool liveSound(int slot, WorldSoundHandle& out) const;
    // The slots of a range: [first, end).
    static bool soundRange(int range, int& first, int& end);
    // Applies a child's result bits (the child may be gone when `ref` is not valid).
    void applyChildResult(WorldObject* child, const WorldObjectRef& ref, int bits);

    WorldObjectList children_;
    WorldObjectPendingLink* pendingLink_ = nullptr;
    WorldObjectList activeChildren_;
    WorldObject* nextInWorld_ = nullptr;
    WorldObject* previousInWorld_ = nullptr;
    RenderObject* renderNode_ = nullptr;
    WCollisionInfo* collisionInfo_ = nullptr;
    TScriptedObject* linkData_ = nullptr;

    static WorldObjectWalk* sWalks;
};
