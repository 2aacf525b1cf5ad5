// The character: a world object built from a ChData. At build it sizes and allocates one
// 16-byte-aligned block for every per-character part, creates each part in it through the
// part registry, binds them, and then runs them once a step in a fixed order (states, the
// active controller, the pose and its root motion, the mover, effects, velocity, spheres,
// collideables). Main thread only.
#pragma once

#include "Framework/Point3.h"
#include "Framework/ResourceBase.h"
#include "World/WorldObject.h"

#include <cstddef>
#include <cstdint>

class ChComponent;
class ChCollideable;
class ChControllerBase;
class ChData;
class ChFx;
class ChMover;
class ChProcAnim;
class ChState;
class ChVariable;
class ChXFormTreeInst;
struct ChAction;
struct ChLayerDef;
struct ChTransitionGroup;
struct ChTypeRecord;

// A transition group's run-time half.
struct ChTransitionGroupInst {
    void init(const ChTransitionGroup* group) { this->group = group; }
    const ChTransitionGroup* group = nullptr;
};

// A layer's run-time half.
struct ChAnimLayer {
    void init(const ChLayerDef* def) { this->def = def; }
    void freeBlock() {}
    const ChLayerDef* def = nullptr;
};

// Character flags.
inline constexpr uint32_t kChfPreviousSpheresValid = 0x2;
inline constexpr uint32_t kChfSpheresUpToDate = 0x4;
inline constexpr uint32_t kChfProcessed = 0x8;
inline constexpr uint32_t kChfSleepWhenProcessed = 0x20;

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
    void getFocusPoint(Point3& out) const override { out = focus_; }

    // 37. Takes the data and builds the part block; false, nothing allocated, when a part
    //     type is unknown, abstract or of another family, or the data has no node tree.
    virtual bool attachData(ChData* data, bool takeReference);
    virtual size_t computePartBlockSize() const;              // 38
    virtual size_t getPoseTreeInstSize() const;               // 39
    virtual const ChTypeRecord* getMoverType() const;         // 40
    virtual void constructParts(uint8_t*& cursor);            // 41
    virtual void constructPoseTreeInst(uint8_t*& cursor);     // 42
    virtual void updateCollisionBounds() {}                   // 43
    // 48. The whole build; false (nothing built) as attachData.
    virtual bool buildFromData(ChData* data, const char* controllerName, const XForm3* transform,
                               bool takeReference);
    virtual void onSequenceStarted(void* track, float blendTime);  // 54
    virtual void onActionStarted(const ChAction* action);          // 55
    virtual float getMasterScale() const { return masterScale_; }  // 56
    virtual void setPlayerIndex(int pad);                          // 58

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
    void addAttachedFx(ChFx* fx);
    void removeAttachedFx(ChFx* fx);
    void linkCollideable(ChCollideable* c);
    void unlinkCollideable(ChCollideable* c);
    ChFx* getFirstFx() const { return firstFx_; }
    ChCollideable* getFirstCollideable() const { return firstCollideable_; }

    // Collision spheres and focus.
    void updateSphereCentres();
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
    const PropertySet* getOwnPropertySet() const { return ownSet_; }
    float getHorizontalRadius() const { return horizontalRadius_; }
    float getVerticalRadius() const { return verticalRadius_; }
    int getPlayerIndex() const { return playerIndex_; }
    int getTeamId() const { return teamId_; }
    void setTeamId(int id) { teamId_ = id; }
    float getMasterSpeed() const { return masterSpeed_; }
    void setMasterSpeed(float s) { masterSpeed_ = s; }
    void setMasterScale(float s) { masterScale_ = s; }
    float getPushWeight() const { return pushWeight_; }
    void setPushWeight(float w) { pushWeight_ = w; }
    float getTargetBias() const { return targetBias_; }
    uint32_t getAIEventMask() const { return aiEventMask_; }
    void setBaseOffset(const Point3& p) { baseOffset_ = p; }
    uint32_t getCharacterFlags() const { return characterFlags_; }
    void setCharacterFlags(uint32_t bits) { characterFlags_ |= bits; }
    void clearCharacterFlags(uint32_t bits) { characterFlags_ &= ~bits; }
    int getCentreBone() const { return centreBone_; }
    int getReferenceBone() const { return referenceBone_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

protected:
    // For a derived character's slot 42.
    void setPoseTreeInst(ChXFormTreeInst* tree) { poseTree_ = tree; }

private:
    bool partTypesValid(const ChData& data) const;
    void teardownParts();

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
    ChFx* firstFx_ = nullptr;
    ChFx* lastFx_ = nullptr;
    ChCollideable* firstCollideable_ = nullptr;
    ChCollideable* lastCollideable_ = nullptr;
    ChTransitionGroupInst* groups_ = nullptr;
    int playerIndex_ = -1;
    int teamId_ = -1;
    int callbackBase_ = 10;
    float targetBias_ = 75.0f;
    int targetNode_ = 0;
    uint32_t aiEventMask_ = 0xFFFFFFFFu;
    const PropertySet* ownSet_ = nullptr;
    float pushWeight_ = 1.0f;
    float masterSpeed_ = 1.0f;
    float masterScale_ = 1.0f;
    uint32_t characterFlags_ = 0;
    int centreBone_ = -1;
    int referenceBone_ = -1;
    int collisionShape_ = 0;
};

static_assert(sizeof(CharacterBase) <= 2560, "the game table's character row");
