// The character: a world object built from a ChData. At build it sizes and allocates one
// 16-byte-aligned block for every per-character part, creates each part in it through the
// part registry, binds them, and then runs them once a step in a fixed order (states, the
// active controller, the pose and its root motion, the mover, procedural animations, the
// composed pose, effects, focus, velocity, skin and node pose, bounds, spheres and the
// collision bound, collideables, the script's "onProcess"). It embeds its collision info,
// its animation controller and its node pose. Main thread only.
#pragma once

#include "Framework/Point3.h"
#include "Framework/ResourceBase.h"
#include "World/WorldObject.h"
#include "character/CICharacter.h"
#include "character/ChAnimController.h"
#include "character/ChDataRecords.h"
#include "graphics/NodePose.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

class ChAnimLayer;
struct WorldRenderPass;
class ChComponent;
class ChCollideable;
class ChControllerBase;
class ChData;
class ChEmbFx;
class ChMover;
class ChProcAnim;
class ChState;
class ChTrackInst;
class ChTransitionGroupInst;
class ChVariable;
class ChXFormTreeInst;
class PMethodIndexMap;
class PVariable;
class ROCharacter;
class RenderContent;
struct ChTypeRecord;

// Character flags.
inline constexpr uint32_t kChfPreviousSpheresValid = 0x2;
inline constexpr uint32_t kChfSpheresUpToDate = 0x4;
inline constexpr uint32_t kChfProcessed = 0x8;
inline constexpr uint32_t kChfSleepWhenProcessed = 0x20;

// The script callbacks, by entry of the character's script function table.
enum ChCallback : int {
    kChCbConstruct = 0, kChCbInit, kChCbProcess, kChCbObjOverlap, kChCbCharOverlap, kChCbSceneCollision,
    kChCbFall, kChCbLand, kChCbEdgeListOverlap, kChCbMove, kChCallbackCount
};

class CharacterBase : public WorldObject {
public:
    CharacterBase();
    ~CharacterBase() override;

    // 3. Builds from the set's integer "xcfRes" and adds the character to the world;
    //    without loadable data nothing is built or added.
    void init(const PropertySet* templateSet) override;
    // 4. The world object's, then every controller's post-init.
    void postInit() override;
    // 11. The per-step order; 1.
    int process() override;
    // 18. A null source (a change from outside) zeroes the velocity; clears 0x4 and 0x8.
    void onTransformChanged(void* source) override;
    // 22. The target point: the scaled target offset through the rotation, added to the
    //     target bone's world position (the character's position for bone -1).
    void getCentre(Point3& out) const override;
    void getFocusPoint(Point3& out) const override { out = focus_; }
    // 19. Creates the render object when missing, then adds the groups to it.
    void setGroupOverloadMask(uint32_t mask) override;
    // 20. Creates the render object once and makes it the render node; true.
    bool createRenderObject() override;
    // 24. Detaches first, becomes the object's child, lets the mover link to it (the node
    //     ids are the mover's mode words) and is attached (flag 0x200); true. Refused
    //     (false, nothing changed) for the character itself and its descendants.
    bool attach(WorldObject* parent, float blendTime, int parentNode, int ownNode, const XForm3* offset) override;
    // 25. Leaves the parent, then the mover unlinks.
    void detach() override;
    // 29. The skeleton's nodes, then the data's extra bones.
    int getNodeCount() const override;
    // 30. A skeleton node's index, else an extra bone's (after the skeleton's); -1.
    int findNode(const char* name) const override;
    // 31, 32. A bone's matrix with its translation times the master scale (an extra bone
    //     over its parent's), through the character transform for the world form; the
    //     master scale. Identity (the transform) for an index outside the bones.
    float getNodeWorldTransform(int index, XForm3& out) const override;
    float getNodeLocalTransform(int index, XForm3& out) const override;

    // 37. Takes the data and builds the part block; false, nothing allocated, when a part
    //     type is unknown, abstract or of another family, or the data has no node tree.
    virtual bool attachData(ChData* data, bool takeReference);
    virtual size_t computePartBlockSize() const;              // 38
    virtual size_t getPoseTreeInstSize() const;               // 39
    virtual const ChTypeRecord* getMoverType() const;         // 40
    virtual void constructParts(uint8_t*& cursor);            // 41
    virtual void constructPoseTreeInst(uint8_t*& cursor);     // 42
    // 43. The render bounds: the skin's sphere times the master scale, merged with each
    //     attached effect's; the world object's bounds, then onTransformChanged(mover).
    virtual void updateCollisionBounds();
    virtual void setCallbackBase() { callbackBase_ = 10; }    // 44
    virtual void setupScriptCallbacks();                      // 45: entries 0-9 of the table
    // 46. Resumes an animation on the active list; else appends, activates and attaches it
    //     to the pose tree.
    virtual void startProcAnim(ChProcAnim* anim, float blendTime);
    // 47. Deactivates it when on the list; it leaves once its weight is 0.
    virtual void stopProcAnim(ChProcAnim* anim, float blendTime);
    // 48. The whole build; false (nothing built) as attachData.
    virtual bool buildFromData(ChData* data, const char* controllerName, const XForm3* transform,
                               bool takeReference);
    virtual void updateMeshInst();                                 // 49: the skin's update
    // 50. The skin under the transform with the master scale when its groups pass the
    //     current cull state (not in the alpha pass while the node is in the default alpha
    //     group), then the effects when the pass takes the default alpha group.
    virtual void render(const WorldRenderPass& pass);
    virtual void drawAttachedFx();                                 // 51
    virtual void drawImmediate();                                  // 52: the skin at scale 1
    // 53. Runs a data command unless its state requirements fail: states (recorded for
    //     the command-owner track), components, controllers, procedural animations,
    //     reaction tables, script calls, sounds (stop by slot and name; play with the
    //     nested call before the start), layer mirroring, fades and stops, transition
    //     groups, scalar values, play action. A sound slot outside -1..13 does nothing.
    virtual void executeCommand(const ChActionCommand& command);
    virtual void onSequenceStarted(ChTrackInst* track, float blendTime);  // 54
    virtual void onActionStarted(const ChAction* action);          // 55
    virtual float getMasterScale() const { return masterScale_; }  // 56
    // 57. Resolves the script function table against the object's script instance; no
    //     binding (every callback skipped) without one.
    virtual void createScriptInstance();
    virtual void setPlayerIndex(int pad);                          // 58

    // Not through the spatial manager: clears the parent, links the mover to the transform
    // and is attached (flag 0x200).
    void linkToPosition(const XForm3& position, float blendTime);
    // The mover's ground height under the position.
    float getGroundHeight();

    // Script "setReaction": the current reaction table's entry of that name (or its
    // parents'), its alternative action while that action's layer is mirrored; the play's
    // result, 0 without a table or an entry.
    int playReaction(const char* name);
    // The entry's action, or its alternative while the alternative's layer is mirrored.
    const ChAction* getReactionAction(const ChReactionEntry& entry) const;

    // Script functions: the resolved index of a table entry (-1 without a binding or when
    // the class lacks the function); a call with script values, its integer result (0 when
    // nothing can be called); a call with the data's constant arguments.
    int getCallbackIndex(int entry) const;
    int invokeCallback(int entry, int argCount, PVariable* const* args);
    int callScript(int entry, std::span<const ChScriptArg> args);
    int getCallbackBase() const { return callbackBase_; }
    std::span<const char* const> getScriptFunctionNames() const;

    // States: the lookups, and the deferral of their changes (the states settle once, in
    // array order, when the outermost deferral ends).
    ChState* getState(int i) const;
    ChState* findState(const char* name) const;
    ChVariable* findVariable(const char* name) const;
    int getStateDeferral() const { return stateDeferral_; }
    void beginStateDeferral() { ++stateDeferral_; }
    void endStateDeferral();
    // Each layer's initial action, with state changes deferred.
    void startInitialActions();
    // The active procedural animations, in start order; updated once a step.
    void updateProcAnims();
    ChProcAnim* getFirstActiveProcAnim() const { return firstProcAnim_; }

    // Controllers.
    void setActiveController(int index);
    void setActiveControllerByName(const char* name);
    void setAI(bool ai);
    bool isAIControlled() const;
    ChControllerBase* getActiveController() const { return activeController_; }
    int getActiveControllerIndex() const;

    // Lookups (case ignored); null or -1 when absent.
    ChControllerBase* findController(const char* name) const;
    int findControllerIndex(const char* name) const;
    ChComponent* findComponent(const char* name) const;
    int findComponentIndex(const char* name) const;
    ChProcAnim* findProcAnim(const char* name) const;
    const ChAction* findAction(const char* name) const;

    // Lists of the parts.
    void addAttachedFx(ChEmbFx* fx);
    // The render object carries GrConfig's default alpha group while effects are attached.
    void setEffectAlphaGroup(bool on);
    void removeAttachedFx(ChEmbFx* fx);
    void linkCollideable(ChCollideable* c);
    // Step 16: each enabled collideable's process, once, in list order.
    void processCollideables();
    void unlinkCollideable(ChCollideable* c);
    ChEmbFx* getFirstFx() const { return firstFx_; }
    ChCollideable* getFirstCollideable() const { return firstCollideable_; }

    // Reference points, all scaled by the master scale. The collision centre: the data's
    // offset, or the centre bone's position raised by half the height; through the
    // transform, or before it (the local form).
    void getCollisionCentre(Point3& out) const;
    void getCollisionCentreLocal(Point3& out) const;
    // The base offset (unscaled), or the centre bone's position.
    void getFocusOffset(Point3& out) const;
    void getScaledBoxExtents(Point3& out) const;
    float getScaledHorizontalRadius() const { return horizontalRadius_ * masterScale_; }
    float getScaledVerticalRadius() const { return verticalRadius_ * masterScale_; }
    int getCollisionShape() const { return collisionShape_; }

    // Bones. The world position of a bone (the character's position outside the bones);
    // its mirror partner (itself without one); a layer's pose of a node as a transform (the
    // bind pose's local transform while the layer has no current track, identity outside
    // the tree).
    void getNodePosition(int index, Point3& out) const;
    int getMirrorNode(int index) const;
    void getLayerNodeTransform(int layer, int node, XForm3& out) const;

    // Velocities per second of the world's step: the last position delta; a sphere's
    // centre change (zero until the previous centres are valid, or outside the spheres).
    void getAverageRootVel(Point3& out) const;
    void getSphereVelocity(int sphere, Point3& out) const;
    // A world point in model space, divided by the master scale when that exceeds 0.001.
    void worldToModel(const Point3& point, Point3& out) const;
    // The own sphere (radius times the master scale and the factor) moving over the last
    // step against every sphere of the other character selected by the mask, also moving:
    // the index of the last pair that came closer than `best` (squared) and than their
    // radii, with `best` lowered, the radius-weighted contact point and the pair's
    // parameter over the step; -1 for none.
    int sweepSphereAgainstCharacter(int ownSphere, uint32_t sphereMask, float radiusFactor,
                                    CharacterBase& other, float& best, Point3* outPoint, float* outT = nullptr);
    // The nearest object around the collision centre (a horizontal circle) with the flag
    // masks, within the cosine of the forward axis (or practically on the position); never
    // the character itself or a destroyed object. At most 64 candidates are looked at.
    WorldObject* findClosestObj(uint32_t anyOf, uint32_t excluded, float radius, float minCosine, int maxCount);
    // The nearest facing edge of the edge lists whose flags share a bit with `required`
    // and none with `excluded`; the outputs that are given are written on success.
    WorldObject* findClosestEdge(float radius, uint32_t required, uint32_t excluded, float lowOffset,
                                 float highOffset, float minFacing, float minNormalFacing, Point3* outNormal,
                                 Point3* outPoint, int* outIndex, int maxCount);

    // Collision spheres and focus.
    int getSphereCount() const { return sphereCount_; }
    // A sphere's centre in character space, unscaled: its local centre through its bone.
    void getSphereLocalCentre(int sphere, Point3& out) const;
    void updateSphereCentres();
    // The bounding sphere of the body and every collision sphere, into the collision info.
    void updateCollisionBound();
    void computeFocusPoint();

    // Accessors.
    ChData* getData() const { return data_; }
    uint8_t* getPartBlock() const { return partBlock_; }
    size_t getPartBlockSize() const { return partBlockSize_; }
    ChMover* getMover() const { return mover_; }
    ChXFormTreeInst* getPoseTree() const { return poseTree_; }
    Point3* getSpheres() const { return spheres_; }
    Point3* getPreviousSpheres() const { return previousSpheres_; }
    Point3* getSphereArea() const { return sphereArea_; }
    int getControllerCount() const { return controllerCount_; }
    ChControllerBase* getController(int i) const;
    int getComponentCount() const { return componentCount_; }
    ChComponent* getComponent(int i) const;
    int getVariableCount() const { return variableCount_; }
    ChVariable* getVariable(int i) const;
    int getProcAnimCount() const { return procAnimCount_; }
    ChProcAnim* getProcAnim(int i) const;
    ChState* getStates() const { return states_; }
    ChAnimLayer* getLayers() const { return layers_; }
    ChTransitionGroupInst* getTransitionGroups() const { return groups_; }
    const Point3& getPositionDelta() const { return positionDelta_; }
    // The position at the end of the last step (or of the last change from outside).
    const Point3& getPreviousPosition() const { return previousPosition_; }
    const PropertySet* getOwnPropertySet() const { return ownSet_; }
    float getHorizontalRadius() const { return horizontalRadius_; }
    float getVerticalRadius() const { return verticalRadius_; }
    // Unscaled, as the data gives them.
    void setHorizontalRadius(float r) { horizontalRadius_ = r; }
    void setVerticalRadius(float r) { verticalRadius_ = r; }
    // Advanced by every attachData: part values bound before a build hold parts of the
    // block that build replaced.
    uint32_t getBuildSerial() const { return buildSerial_; }
    int getPlayerIndex() const { return playerIndex_; }
    int getTeamId() const { return teamId_; }
    void setTeamId(int id) { teamId_ = id; }
    float getMasterSpeed() const { return masterSpeed_; }
    void setMasterSpeed(float s) { masterSpeed_ = s; }
    void setMasterScale(float s) { masterScale_ = s; }
    float getPushWeight() const { return pushWeight_; }
    void setPushWeight(float w) { pushWeight_ = w; }
    float getTargetBias() const { return targetBias_; }
    // The object the character faces and aims at; null when none is set or it is gone.
    void setTarget(WorldObject* target) { target_.set(target); }
    WorldObject* getTarget() const { return static_cast<WorldObject*>(target_.get()); }
    uint32_t getAIEventMask() const { return aiEventMask_; }
    void setBaseOffset(const Point3& p) { baseOffset_ = p; }
    uint32_t getCharacterFlags() const { return characterFlags_; }
    void setCharacterFlags(uint32_t bits) { characterFlags_ |= bits; }
    void clearCharacterFlags(uint32_t bits) { characterFlags_ &= ~bits; }
    void setBoxExtents(const Point3& p) { boxExtents_ = p; }
    void setTargetOffset(const Point3& p) { targetOffset_ = p; }
    int getTargetNode() const { return targetNode_; }
    void setTargetNode(int node) { targetNode_ = node; }
    void setTargetBias(float bias) { targetBias_ = bias; }
    void setCollisionShape(int shape) { collisionShape_ = shape; }
    const CICharacter& getCharacterCollisionInfo() const { return collisionInfo_; }
    ROCharacter* getRenderObject() const;
    RenderContent* getSkin() const;
    const NodePose& getNodePose() const { return nodePose_; }
    ChAnimController& getAnimController() { return animController_; }
    const PMethodIndexMap* getScriptBinding() const { return scriptBinding_; }
    const ChReactionTable* getReactionTable() const { return reactionTable_; }
    int getCentreBone() const { return centreBone_; }
    int getReferenceBone() const { return referenceBone_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

protected:
    // The embedded collision info reads the step's sphere centres and the scale directly:
    // its queries are the hot path of every ray and overlap in the world.
    friend class CICharacter;

    // For a derived character's slot 42.
    void setPoseTreeInst(ChXFormTreeInst* tree) { poseTree_ = tree; }
    // For a derived character that keeps some of its events from the active AIs.
    void setAIEventMask(uint32_t mask) { aiEventMask_ = mask; }

private:
    // A bone's character-space matrix with translations times `scale`; false outside them.
    bool nodeInCharacter(int index, float scale, XForm3& out) const;
    bool partTypesValid(const ChData& data) const;
    void teardownParts();
    void releaseScriptBinding();
    void releaseRenderNode();
    bool onFxList(const ChEmbFx* fx) const;
    void executeSoundCommand(const ChSoundOperands& sound);
    bool onActiveProcAnimList(const ChProcAnim* anim) const;
    void unlinkActiveProcAnim(ChProcAnim* anim);

    Point3 previousPosition_;
    Point3 positionDelta_;
    Point3 focus_;
    Point3 targetOffset_;
    Point3 boxExtents_;
    Point3 baseOffset_;
    float horizontalRadius_ = 0.0f;
    float verticalRadius_ = 0.0f;
    ResourceRef dataRef_;
    ChData* data_ = nullptr;
    uint8_t* partBlock_ = nullptr;
    size_t partBlockSize_ = 0;
    ChMover* mover_ = nullptr;
    ChXFormTreeInst* poseTree_ = nullptr;
    ChControllerBase* activeController_ = nullptr;
    Point3* sphereArea_ = nullptr;
    Point3* spheres_ = nullptr;
    Point3* previousSpheres_ = nullptr;
    ChAnimLayer* layers_ = nullptr;
    ChState* states_ = nullptr;
    ChControllerBase** controllers_ = nullptr;
    ChComponent** components_ = nullptr;
    ChVariable** variables_ = nullptr;
    ChProcAnim** procAnims_ = nullptr;
    int layerCount_ = 0, stateCount_ = 0, controllerCount_ = 0, componentCount_ = 0;
    int variableCount_ = 0, procAnimCount_ = 0, groupCount_ = 0, sphereCount_ = 0;
    ChAnimController animController_;
    NodePose nodePose_;
    ResourceRef skinRef_;
    ChEmbFx* firstFx_ = nullptr;
    ChEmbFx* lastFx_ = nullptr;
    ChCollideable* firstCollideable_ = nullptr;
    ChCollideable* lastCollideable_ = nullptr;
    uint32_t collideableWalk_ = 0;
    ChTransitionGroupInst* groups_ = nullptr;
    int playerIndex_ = -1;
    int teamId_ = -1;
    int callbackBase_ = 10;
    CICharacter collisionInfo_{*this};
    WorldObjectRef target_;
    float targetBias_ = 75.0f;
    int targetNode_ = 0;
    uint32_t aiEventMask_ = 0xFFFFFFFFu;
    const PropertySet* ownSet_ = nullptr;
    const ChReactionTable* reactionTable_ = nullptr;
    float pushWeight_ = 1.0f;
    float masterSpeed_ = 1.0f;
    float masterScale_ = 1.0f;
    uint32_t characterFlags_ = 0;
    ChProcAnim* firstProcAnim_ = nullptr;
    ChProcAnim* lastProcAnim_ = nullptr;
    int stateDeferral_ = 0;
    int centreBone_ = -1;
    int referenceBone_ = -1;
    const PMethodIndexMap* scriptBinding_ = nullptr;
    std::unique_ptr<const char*[]> scriptFunctionNames_;
    int scriptFunctionCount_ = 0;
    int collisionShape_ = 0;
    uint32_t buildSerial_ = 0;
};

static_assert(sizeof(CharacterBase) <= 2560, "the game table's character row");
