/*
 * Builds a character from shared data and runs it step by step. buildFromData checks the data,
 * tears down the old parts, places the new ones in a single block of memory and initialises them
 * in a fixed order. process then drives a step: states and the active controller update, the pose
 * is built, its root motion goes to the mover, the hierarchy is composed, and bounds, sphere
 * centres and collideables follow. Action commands reach the parts by their index in the data.
 * teardownParts undoes a build, both for the destructor and before a rebuild.
 */
#include "character/CharacterBase.h"

#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/Sphere.h"
#include "Framework/String.h"
#include "World/WMover.h"
#include "World/WorldBase.h"
#include "World/WorldRenderer.h"
#include "World/WorldScript.h"
#include "character/ChAnimLayer.h"
#include "character/ChComponent.h"
#include "character/ChControllerBase.h"
#include "character/ChData.h"
#include "character/ChFx.h"
#include "character/ChMover.h"
#include "character/ChProcAnim.h"
#include "character/ChState.h"
#include "character/ChTrackInst.h"
#include "character/ChTransitionGroupInst.h"
#include "character/ChVariable.h"
#include "character/ChXFormTreeInst.h"
#include "character/ROCharacter.h"
#include "graphics/GrConfig.h"
#include "graphics/GrCullState.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/NodeTree.h"
#include "graphics/RenderContent.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PUserStructType.h"
#include "parser/PVariable.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

TypedObjectClass CharacterBase::sClass(static_cast<int32_t>(sizeof(CharacterBase)),
                                       &constructTypedObject<CharacterBase>,
                                       "CharacterBase", "WorldObject");

namespace {

constexpr uint32_t kWofCharacter = 0x80000;
// The skin instance's request: its own pose and a simulated copy.
constexpr uint32_t kSkinInstanceFlags = 0x50000;

// A name's position is its entry number, so the order has to agree with the kChCb constants passed
// to getCallbackIndex.
const char* const kCallbackNames[kChCallbackCount] = {
    "onConstruct", "onInit", "onProcess", "onObjOverlap", "onCharOverlap",
    "onSceneCollision", "onFall", "onLand", "onEdgeListOverlap", "onMove",
};

// A square root that takes a value at most 1e-6 as 0.
float rootOrZero(float v)
{
    // Lengths up to 0.001 therefore count as 0, and a slightly negative value from rounding cannot
    // give a NaN.
    return v <= 1e-6f ? 0.0f : std::sqrt(v);
}

size_t pad16(size_t n)
{
    // Rounds up to the next multiple of 16: 0 stays 0, 1 gives 16, 16 stays 16 and 17 gives 32.
    return (n + 15) & ~size_t(15);
}

// A piece of the block: its start at the cursor, which moves past it padded to 16.
uint8_t* take(uint8_t*& cursor, size_t size)
{
    // A size of 0 returns the cursor without moving it, so an empty array shares its address with
    // the next piece and must not be read.
    uint8_t* at = cursor;
    cursor += pad16(size);
    return at;
}

// The parts of one family: each padded to 16 in array order, then their pointer array.
size_t familySize(std::span<const ChPartDef> defs)
{
    // Has to count what constructFamily takes. Two parts of 40 and 64 bytes with 8-byte pointers
    // need 48 + 64 + 16 = 128.
    size_t size = 0;
    for (const ChPartDef& def : defs)
        size += pad16(def.type->instanceSize);
    return size + pad16(defs.size() * sizeof(void*));
}

template <class T>
T** constructFamily(uint8_t*& cursor, std::span<const ChPartDef> defs)
{
    // The first pass only moves the cursor past the parts to find where the pointer array goes;
    // the second pass then constructs each part at its place and stores the pointer. Both passes
    // must use the same padded sizes, or parts would overlap.
    uint8_t* first = cursor;
    for (const ChPartDef& def : defs)
        cursor += pad16(def.type->instanceSize);
    T** array = reinterpret_cast<T**>(take(cursor, defs.size() * sizeof(T*)));
    uint8_t* at = first;
    for (size_t i = 0; i < defs.size(); ++i) {
        // The cast is unchecked. It relies on partTypesValid having found each type to belong to
        // family T before the block was made.
        array[i] = static_cast<T*>(defs[i].type->factory(at));
        at += pad16(defs[i].type->instanceSize);
    }
    return array;
}

// A creatable type of the family.
bool creatableKindOf(const ChTypeRecord* type, const ChTypeRecord& family)
{
    // The null tests come first because the kind query goes through the type's registry. A type
    // without a factory is refused even if it belongs to the family.
    return type && type->factory && type->registry && type->registry->isKindOf(type, &family);
}

template <class T>
T* findByName(T* const* parts, int count, const char* name, int* index)
{
    // A binary search, so the parts must lie in the order of compareNoCase on their names, which
    // means the data's definitions must be sorted that way. Among a, b and c, looking for c tries
    // b, then c. A part without a name sorts as an empty one, and a null search name finds
    // nothing. Each part looked at must already have its definition, so searching a family before
    // its init pass would go through a null pointer.
    int lo = 0, hi = count - 1;
    while (name && lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = compareNoCase(name, parts[mid]->getDef()->name ? parts[mid]->getDef()->name : "");
        if (c == 0) {
            if (index)
                *index = mid;
            return parts[mid];
        }
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    if (index)
        *index = -1;
    return nullptr;
}

} // namespace

CharacterBase::CharacterBase()
{
    // The kind bit is combined with the flags that the base class has already set, not put in
    // their place.
    flags_ |= kWofCharacter | 0x8000 | 0x100 | 0x8;
    setCollisionInfo(&collisionInfo_);
    transform_.setIdentity();
    // The null source makes the current position the previous one as well, so the first step does
    // not see a jump.
    CharacterBase::onTransformChanged(nullptr);
}

CharacterBase::~CharacterBase()
{
    teardownParts();
    // The collision info is embedded: the world object part must not delete it.
    setCollisionInfo(nullptr);
}

void CharacterBase::releaseRenderNode()
{
    RenderObject* node = getRenderNode();
    if (!node)
        return;
    // The renderer gets the first chance to release the node. If there is no renderer, or its call
    // leaves the node in place, the object is released below.
    if (gWorldRenderer)
        gWorldRenderer->releaseRenderNode(node);
    if (getRenderNode())
        releaseRenderObject();
}

void CharacterBase::releaseScriptBinding()
{
    // The binding is the script type's cached map: it is not owned here.
    scriptBinding_ = nullptr;
    scriptFunctionNames_.reset();
    scriptFunctionCount_ = 0;
}

// The destructor's order; also what a second build does to the first block.
void CharacterBase::teardownParts()
{
    // Works in passes: first each part is shut down, then they are destroyed, then the block is
    // freed. A shutdown may thus still reach other parts, since none has been destroyed yet.
    // Pointers and counts are cleared at the end, so a second call finds no parts and does nothing
    // to them.
    if (activeController_)
        activeController_->deactivate();
    // The active controller is deactivated before any controller is shut down, while the parts it
    // may act on are still in working order.
    activeController_ = nullptr;
    for (int i = 0; i < controllerCount_; ++i)
        controllers_[i]->shutdown();
    for (int i = 0; i < groupCount_; ++i)
        groups_[i].freeBlock();
    for (int i = 0; i < layerCount_; ++i)
        layers_[i].freeBlock();
    for (int i = 0; i < componentCount_; ++i)
        components_[i]->shutdown();
    for (int i = 0; i < variableCount_; ++i)
        variables_[i]->shutdown();
    for (int i = 0; i < procAnimCount_; ++i)
        procAnims_[i]->shutdown();
    animController_.teardown();
    if (poseTree_)
        poseTree_->releaseTree();
    if (mover_)
        mover_->shutdown();
    releaseRenderNode();
    firstFx_ = lastFx_ = nullptr;
    firstCollideable_ = lastCollideable_ = nullptr;
    firstProcAnim_ = lastProcAnim_ = nullptr;
    // Destroyed in place, never freed one by one.
    for (int i = 0; i < controllerCount_; ++i)
        controllers_[i]->~ChControllerBase();
    for (int i = 0; i < componentCount_; ++i)
        components_[i]->~ChComponent();
    for (int i = 0; i < variableCount_; ++i)
        variables_[i]->~ChVariable();
    for (int i = 0; i < procAnimCount_; ++i)
        procAnims_[i]->~ChProcAnim();
    for (int i = 0; i < stateCount_; ++i)
        states_[i].~ChState();
    for (int i = 0; i < groupCount_; ++i)
        groups_[i].~ChTransitionGroupInst();
    for (int i = 0; i < layerCount_; ++i)
        layers_[i].~ChAnimLayer();
    if (mover_)
        mover_->~ChMover();
    if (poseTree_)
        poseTree_->~ChXFormTreeInst();
    // The block came from aligned_alloc, whose memory goes back through free. The destructors
    // above must have run by now, because the parts have no memory of their own.
    std::free(partBlock_);
    partBlock_ = nullptr;
    partBlockSize_ = 0;
    mover_ = nullptr;
    poseTree_ = nullptr;
    sphereArea_ = spheres_ = previousSpheres_ = nullptr;
    layers_ = nullptr;
    states_ = nullptr;
    groups_ = nullptr;
    controllers_ = nullptr;
    components_ = nullptr;
    variables_ = nullptr;
    procAnims_ = nullptr;
    // With the counts at 0, the loops and the range-checked getters see no parts even though the
    // object lives on.
    layerCount_ = stateCount_ = controllerCount_ = componentCount_ = 0;
    variableCount_ = procAnimCount_ = groupCount_ = sphereCount_ = 0;
    // Released after the parts, whose definitions are pointers into this data.
    dataRef_.release();
    data_ = nullptr;
    releaseScriptBinding();
    skinRef_.release();
    nodePose_.init();
    reactionTable_ = nullptr;
    stateDeferral_ = 0;
}

void CharacterBase::init(const PropertySet* templateSet)
{
    // Without an "xcfRes" entry, or with one that is not an integer or is 0, the object stays
    // without parts and is not added to the world.
    const PropertyEntry* entry = templateSet ? templateSet->findPropertyLinear("xcfRes") : nullptr;
    if (!entry || entry->getType() != PropertyEntry::kInt || entry->getInt() == 0)
        return;
    // Holds the resource until the end of this call. The true passed to buildFromData makes the
    // character take a reference of its own.
    ResourceRef local;
    if (!gResourceManager.getResource(ResourceId(entry->getInt()), local) || !local
        || local->getType() != &gRTCharacter)
        return;
    // Must come before the build: the script class can be named by the template's tag, and
    // attachData falls back to the data's own set when there is no template.
    setTemplate(templateSet);
    if (!buildFromData(local.as<ChData>(), nullptr, nullptr, true))
        return;
    // The build created the instance and has already run "onConstruct", so that callback does not
    // see the properties applied here.
    PVariable* instance = getScriptInstance();
    if (instance && gWorldScript && templateSet->getNamingEntry())
        gWorldScript->applyPropertySet(templateSet->getNamingEntry(), *instance);
    if (gWorld)
        gWorld->addObject(this);
}

// The script's "onInit" runs before the controllers' postInit, so they start from whatever the
// script has set up.
void CharacterBase::postInit()
{
    WorldObject::postInit();
    if (getCallbackIndex(kChCbInit) >= 0)
        invokeCallback(kChCbInit, 0, nullptr);
    for (int i = 0; i < controllerCount_; ++i)
        controllers_[i]->postInit();
}

// The size computation and the construction read a type's instance size and call its factory
// without further tests, so each definition with a type of its own is checked here first. States,
// layers and transition groups have fixed types and need no check.
bool CharacterBase::partTypesValid(const ChData& data) const
{
    if (!data.getNodeTree())
        return false;
    for (const ChPartDef& d : data.getControllers())
        if (!creatableKindOf(d.type, ChControllerBase::sType))
            return false;
    for (const ChPartDef& d : data.getComponents())
        if (!creatableKindOf(d.type, ChComponent::sType))
            return false;
    for (const ChPartDef& d : data.getVariables())
        if (!creatableKindOf(d.type, ChVariable::sType))
            return false;
    for (const ChProcAnimDef& d : data.getProcAnims())
        if (!creatableKindOf(d.type, ChProcAnim::sType))
            return false;
    return creatableKindOf(getMoverType(), ChMover::sType);
}

bool CharacterBase::attachData(ChData* data, bool takeReference)
{
    // Checked before the teardown, so data that is refused leaves the present parts untouched.
    if (!data || !partTypesValid(*data))
        return false;
    // The old parts are linked and hold references: tear them down as the destructor does.
    teardownParts();
    ++buildSerial_;
    // Set before the size is computed, because computePartBlockSize reads the definitions through
    // it.
    data_ = data;
    const size_t size = computePartBlockSize();
    // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding. If it
    // fails, the old parts are already gone and the character is left without data.
    partBlock_ = static_cast<uint8_t*>(std::aligned_alloc(16, pad16(size > 0 ? size : 16)));
    if (!partBlock_) {
        data_ = nullptr;
        return false;
    }
    partBlockSize_ = size;
    uint8_t* cursor = partBlock_;
    constructParts(cursor);

    const char* name = data->getName();
    if (name && *name) {
        rename(name);
        // Looks the set up by the name the object has after the rename, so the two lines must keep
        // their order.
        ownSet_ = data->findSet(getName());
    } else {
        ownSet_ = nullptr;
    }
    // A template given by init takes precedence; the data's set serves a character that was built
    // directly.
    if (data->getPropertyBook() && !getTemplate())
        setTemplate(data->findSet("CharacterPropertySet"));
    horizontalRadius_ = data->getCollisionRadius();
    // Half the height, since updateCollisionBound measures from the middle of the body: a height
    // of 1.8 is stored as 0.9.
    verticalRadius_ = data->getCollisionHeight() * 0.5f;
    // Without a reference the caller has to keep the data alive until the parts are torn down,
    // because they point into it.
    if (takeReference)
        dataRef_.set(data);
    return true;
}

size_t CharacterBase::getPoseTreeInstSize() const
{
    return sizeof(ChXFormTreeInst);
}

const ChTypeRecord* CharacterBase::getMoverType() const
{
    return &ChMover::sType;
}

// Adds up the pieces that constructParts takes, with the same padding. A piece added there but not
// here would make the last parts run past the end of the block, so the two have to be changed
// together.
size_t CharacterBase::computePartBlockSize() const
{
    const ChData& d = *data_;
    size_t size = 0;
    // Each sphere needs two centres, one for this step and one for the last: 3 spheres with
    // 16-byte points take 96 bytes.
    if (!d.getCollisionSpheres().empty())
        size += pad16(2 * d.getCollisionSpheres().size() * sizeof(Point3));
    size += pad16(getPoseTreeInstSize());
    size += pad16(d.getTransitionGroups().size() * sizeof(ChTransitionGroupInst));
    size += pad16(d.getStates().size() * ChState::sType.instanceSize);
    size += familySize(d.getControllers());
    size += familySize(d.getComponents());
    size += familySize(d.getVariables());
    for (const ChProcAnimDef& def : d.getProcAnims())
        size += pad16(def.type->instanceSize);
    size += pad16(d.getProcAnims().size() * sizeof(void*));
    size += pad16(getMoverType()->instanceSize);
    size += pad16(d.getLayers().size() * sizeof(ChAnimLayer));
    return size;
}

void CharacterBase::constructPoseTreeInst(uint8_t*& cursor)
{
    // Takes the size that computePartBlockSize counted for the tree, so a larger tree type needs
    // both places changed.
    poseTree_ = ::new (take(cursor, getPoseTreeInstSize())) ChXFormTreeInst;
}

// Only constructs the parts. They get their definitions from the init calls in buildFromData, and
// until then a lookup by name must not be made.
void CharacterBase::constructParts(uint8_t*& cursor)
{
    const ChData& d = *data_;
    sphereCount_ = int(d.getCollisionSpheres().size());
    if (sphereCount_ > 0) {
        const size_t n = size_t(sphereCount_);
        sphereArea_ = reinterpret_cast<Point3*>(take(cursor, 2 * n * sizeof(Point3)));
        // Both halves start as zeros, so the previous centres have a defined value before the
        // first swap.
        std::memset(static_cast<void*>(sphereArea_), 0, 2 * n * sizeof(Point3));
        spheres_ = sphereArea_;
        previousSpheres_ = sphereArea_ + n;
    }
    constructPoseTreeInst(cursor);

    groupCount_ = int(d.getTransitionGroups().size());
    groups_ = reinterpret_cast<ChTransitionGroupInst*>(take(cursor, size_t(groupCount_) * sizeof(ChTransitionGroupInst)));
    for (int i = 0; i < groupCount_; ++i)
        ::new (&groups_[i]) ChTransitionGroupInst;

    stateCount_ = int(d.getStates().size());
    states_ = reinterpret_cast<ChState*>(take(cursor, size_t(stateCount_) * ChState::sType.instanceSize));
    for (int i = 0; i < stateCount_; ++i)
        ::new (&states_[i]) ChState;

    controllers_ = constructFamily<ChControllerBase>(cursor, d.getControllers());
    controllerCount_ = int(d.getControllers().size());
    components_ = constructFamily<ChComponent>(cursor, d.getComponents());
    componentCount_ = int(d.getComponents().size());
    variables_ = constructFamily<ChVariable>(cursor, d.getVariables());
    variableCount_ = int(d.getVariables().size());

    const auto procDefs = d.getProcAnims();
    // Same layout as constructFamily, written out because these definitions are of another record
    // type: the parts come first, then their pointer array.
    uint8_t* first = cursor;
    for (const ChProcAnimDef& def : procDefs)
        cursor += pad16(def.type->instanceSize);
    procAnims_ = reinterpret_cast<ChProcAnim**>(take(cursor, procDefs.size() * sizeof(ChProcAnim*)));
    for (size_t i = 0; i < procDefs.size(); ++i) {
        procAnims_[i] = static_cast<ChProcAnim*>(procDefs[i].type->factory(first));
        first += pad16(procDefs[i].type->instanceSize);
    }
    procAnimCount_ = int(procDefs.size());

    const ChTypeRecord* moverType = getMoverType();
    // Constructed through the type record, so the size taken and the class created come from the
    // same place.
    mover_ = static_cast<ChMover*>(moverType->factory(take(cursor, moverType->instanceSize)));

    layerCount_ = int(d.getLayers().size());
    layers_ = reinterpret_cast<ChAnimLayer*>(take(cursor, size_t(layerCount_) * sizeof(ChAnimLayer)));
    for (int i = 0; i < layerCount_; ++i)
        ::new (&layers_[i]) ChAnimLayer;
}

bool CharacterBase::buildFromData(ChData* data, const char* controllerName, const XForm3* transform,
                                  bool takeReference)
{
    // A failure here ends the build before any part is initialised. The steps after it rely on the
    // data being set and the block being filled.
    if (!attachData(data, takeReference))                         // 1
        return false;
    if (transform)                                                // 2
        transform_ = *transform;
    else
        transform_.setIdentity();
    // Besides recording the position, this clears the flag for current sphere centres. Otherwise
    // updateSphereCentres in step 20 could return without computing them.
    onTransformChanged(nullptr);
    firstProcAnim_ = lastProcAnim_ = nullptr;                     // 3
    // The pose tree keeps the address of the layers, which are initialised in step 8, so the first
    // pose has to wait until step 18.
    poseTree_->init(*this);                                       // 4
    mover_->init(this);
    // Comes before the components, whose postInit may call the script and needs the instance to
    // exist.
    createScriptInstance();                                       // 5
    const ChData& d = *data_;
    for (int i = 0; i < groupCount_; ++i)                         // 6
        groups_[i].init(this, &d.getTransitionGroups()[size_t(i)]);
    for (int i = 0; i < variableCount_; ++i)                      // 7
        variables_[i]->init(this, &d.getVariables()[size_t(i)]);
    // A loop of its own, because a scalar looks up its modifiers by name and the search reads the
    // definitions of other variables. In one joint loop it would meet variables that have none
    // yet.
    for (int i = 0; i < variableCount_; ++i)
        variables_[i]->postInit(this);
    for (int i = 0; i < layerCount_; ++i)                         // 8
        layers_[i].init(this, &d.getLayers()[size_t(i)]);
    for (int i = 0; i < stateCount_; ++i)                         // 9
        states_[i].init(this, &d.getStates()[size_t(i)]);
    for (int i = 0; i < componentCount_; ++i)                     // 10
        components_[i]->init(this, &d.getComponents()[size_t(i)]);
    // As for the variables: every component is initialised before any "onInit" runs.
    for (int i = 0; i < componentCount_; ++i)
        components_[i]->postInit();
    for (int i = 0; i < procAnimCount_; ++i)                      // 11
        procAnims_[i]->init(this, &d.getProcAnims()[size_t(i)]);
    for (int i = 0; i < controllerCount_; ++i)                    // 12
        controllers_[i]->init(this, &d.getControllers()[size_t(i)]);
    // A controller name that is not found leaves no controller active; the first one is chosen
    // only when no name is given.
    activeController_ = nullptr;                                  // 13
    if (controllerName)
        setActiveControllerByName(controllerName);
    else if (controllerCount_ > 0)
        setActiveController(0);
    // The tree is shared read-only data; binding only holds a reference to it.
    NodeTree& tree = const_cast<NodeTree&>(*d.getNodeTree());    // 14
    // The node pose follows the pose tree, and the skin is bound to the node pose below. The skin
    // therefore sees a new pose only after nodePose_.update has run.
    nodePose_.bind(tree, *poseTree_);
    if (RenderContent* content = d.getRenderContent()) {
        content->instantiate(kSkinInstanceFlags, skinRef_);
        if (RenderContent* skin = getSkin()) {
            NodePose* pose = &nodePose_;
            skin->bindPose(&pose, 1);
        }
    }
    const NodeTreeNode* centre = d.getCentreBoneName() ? tree.findNode(d.getCentreBoneName()) : nullptr;  // 15
    const NodeTreeNode* reference = d.getReferenceBoneName() ? tree.findNode(d.getReferenceBoneName()) : nullptr;
    // A bone that is not named or not in the tree is kept as -1.
    centreBone_ = centre ? centre->index : -1;
    referenceBone_ = reference ? reference->index : -1;
    // Comes after layers, states and components, since the initial actions started next can run
    // commands that act on them.
    animController_.init(this, data_, layers_);                   // 16
    startInitialActions();                                        // 17
    // Builds and composes the first pose from the initial actions. The null argument discards the
    // root motion, so the character stays where it was placed.
    poseTree_->update(nullptr);                                   // 18
    positionDelta_ = Point3();                                    // 19
    computeFocusPoint();
    // Needs the composed node matrices from step 18, as the spheres hang on bones.
    updateSphereCentres();                                        // 20
    updateCollisionBound();
    if (tree.getNodeCount() > 0)                                  // 21
        nodePose_.update(masterScale_);
    updateCollisionBounds();                                      // 22
    // Last of all, so the script finds a complete character.
    if (getCallbackIndex(kChCbConstruct) >= 0)                    // 23
        invokeCallback(kChCbConstruct, 0, nullptr);
    return true;
}

// Advances the character by one step. The order matters throughout: each stage reads what an
// earlier one wrote, from the pose through the transform and the composed nodes to the bounds. The
// result is 1 on each path.
int CharacterBase::process()
{
    // A character with both flags set has nothing to do. onTransformChanged clears kChfProcessed,
    // so moving the character makes the next step run in full.
    if ((characterFlags_ & (kChfSleepWhenProcessed | kChfProcessed)) == (kChfSleepWhenProcessed | kChfProcessed))
        return 1;
    // Swapping the pointers turns the last centres into the previous ones without copying. If the
    // transform has changed since they were computed, the flag is clear and the previous centres
    // stay as they are.
    if (characterFlags_ & kChfSpheresUpToDate) {                  // 2
        Point3* swap = spheres_;
        spheres_ = previousSpheres_;
        previousSpheres_ = swap;
        characterFlags_ = (characterFlags_ | kChfPreviousSpheresValid) & ~kChfSpheresUpToDate;
    }
    const float dt = gWorld ? gWorld->getStepTime() : 0.0f;
    // States run on the plain step time, while the controller and the skin's simulation use the
    // time scaled by masterSpeed_: at speed 0.5 a step of 0.04 counts as 0.02 for them.
    for (int i = 0; i < stateCount_; ++i)                         // 3
        if (states_[i].isActive())
            states_[i].update(dt);
    const float t = masterSpeed_ * dt;                            // 4
    if (activeController_)
        activeController_->update(t);
    XForm3 rootMotion;                                            // 5
    // Stays the identity when there is no pose tree, so the mover gets no motion from it.
    rootMotion.setIdentity();
    if (poseTree_)
        poseTree_->buildPose(&rootMotion);
    // The pose is built at scale 1, so its travel has to be scaled: at scale 2, a motion of 0.1
    // moves the character 0.2. The rotation needs no scaling.
    rootMotion.row[3].set(rootMotion.row[3].x * masterScale_, rootMotion.row[3].y * masterScale_,
                          rootMotion.row[3].z * masterScale_);
    // Link data takes the place of the character's own mover: even when the link is no mover
    // itself, mover_ is not updated in this step and the root motion goes unused.
    if (TScriptedObject* link = getLinkData()) {                  // 6
        if (WMover* linkMover = dynamic_cast<WMover*>(link))
            linkMover->process();
    } else if (mover_) {
        mover_->update(rootMotion);
    }
    // Has to come before composeWorld, which applies the attached animations to the nodes. An
    // animation that has ended is taken off its bones here and no longer takes part.
    updateProcAnims();                                            // 7
    if (poseTree_)                                                // 8
        poseTree_->composeWorld();
    if (firstFx_) {                                               // 9
        for (ChEmbFx* fx = firstFx_; fx;) {
            // Saved before the update, because removing the effect clears its links and the walk
            // would stop there.
            ChEmbFx* next = fx->nextFx;
            if (!fx->update())
                removeAttachedFx(fx);
            fx = next;
        }
        // When the last effect has ended, the render object leaves the alpha group that the first
        // one brought it into.
        if (!firstFx_)
            setEffectAlphaGroup(false);
    }
    computeFocusPoint();                                          // 10
    const Point3& position = getPosition();                       // 11
    // Measured from the end of one step to the end of the next, so moving from x = 10 to 10.3
    // gives 0.3. A change of transform with a null source resets the previous position and does
    // not show up as movement.
    positionDelta_.set(position.x - previousPosition_.x, position.y - previousPosition_.y,
                       position.z - previousPosition_.z);
    previousPosition_ = position;
    RenderContent* skin = getSkin();                              // 12
    if (skin && (skin->getFlags() & RenderContent::kSimulates)) {
        const float scale[4] = {masterScale_, masterScale_, masterScale_, 1.0f};
        skin->simulate(t, &transform_, scale);
    }
    // Comes after composeWorld, so that the skin gets the finished matrices of this step.
    if (nodePose_.tree() && nodePose_.tree()->getNodeCount() > 0)  // 13
        nodePose_.update(masterScale_);
    // Must precede the sphere centres: when it sets new bounds it calls onTransformChanged, which
    // marks the centres as out of date.
    updateCollisionBounds();                                      // 14
    updateSphereCentres();                                        // 15
    updateCollisionBound();
    // Runs once the bounds and the centres are current, so callbacks that look at the character
    // see this step's values.
    processCollideables();                                        // 16
    // Set this late because the bounds update above clears the flag through onTransformChanged.
    characterFlags_ |= kChfProcessed;                             // 17
    if (getCallbackIndex(kChCbProcess) >= 0)                      // 18
        invokeCallback(kChCbProcess, 0, nullptr);
    // A character without active children stays active: the world object's answer is
    // dropped.
    WorldObject::process();                                       // 19
    return 1;
}

void CharacterBase::onTransformChanged(void* source)
{
    WorldObject::onTransformChanged(source);
    // A null source stands for being placed, as in the constructor and the build: the position
    // delta restarts at 0. With a source, as when the bounds are updated, the delta and the
    // previous position are kept.
    if (!source) {
        positionDelta_ = Point3();
        previousPosition_ = getPosition();
        computeFocusPoint();
    }
    // Sphere centres are stored in world space, so any change of the transform makes them stale.
    // Clearking the processed flag also wakes a sleeping character.
    characterFlags_ &= ~(kChfSpheresUpToDate | kChfProcessed);
}

void CharacterBase::updateSphereCentres()
{
    // Returns early when the centres are current, so calling it again within a step costs nothing.
    if (!spheres_ || !data_ || !poseTree_ || (characterFlags_ & kChfSpheresUpToDate))
        return;
    const auto defs = data_->getCollisionSpheres();
    for (size_t i = 0; i < defs.size(); ++i) {
        const ChCollisionSphere& s = defs[i];
        // The value used when the bone does not exist: the centre then counts as a point in
        // character space.
        Point3 p = s.centre;
        XForm3 bone;
        if (nodeInCharacter(s.bone, 1.0f, bone))
            bone.transformPoint(s.centre, p);
        // The bone was fetched at scale 1, so the scale is applied once, here. With an unrotated
        // bone at height 1, a centre 0.5 above it and scale 2, the point lies 3 above the
        // character's origin.
        const Point3 scaled(p.x * masterScale_, p.y * masterScale_, p.z * masterScale_);
        transform_.transformPoint(scaled, spheres_[i]);
        // The w lane carries the scaled radius, which updateCollisionBound reads back.
        spheres_[i].w = s.radius * masterScale_;
    }
    characterFlags_ |= kChfSpheresUpToDate;
}

void CharacterBase::setActiveController(int index)
{
    // An index out of range becomes null, which deactivates the present controller and leaves none
    // active.
    ChControllerBase* next = index >= 0 && index < controllerCount_ ? controllers_[index] : nullptr;
    if (next == activeController_)
        return;
    if (activeController_)
        activeController_->deactivate();
    // Changed between the two calls, so the new controller already counts as the active one while
    // its activate runs.
    activeController_ = next;
    if (next)
        next->activate();
}

void CharacterBase::setActiveControllerByName(const char* name)
{
    setActiveController(findControllerIndex(name));
}

void CharacterBase::setAI(bool ai)
{
    // Takes the first controller of the wanted kind in the data's order. If there is none, the
    // active one stays.
    for (int i = 0; i < controllerCount_; ++i)
        if (controllers_[i]->isAIControlled() == ai) {
            setActiveController(i);
            return;
        }
}

bool CharacterBase::isAIControlled() const
{
    return activeController_ && activeController_->isAIControlled();
}

int CharacterBase::getActiveControllerIndex() const
{
    // With no active controller nothing matches the null pointer, and the result is -1.
    for (int i = 0; i < controllerCount_; ++i)
        if (controllers_[i] == activeController_)
            return i;
    return -1;
}

ChControllerBase* CharacterBase::getController(int i) const
{
    return i >= 0 && i < controllerCount_ ? controllers_[i] : nullptr;
}

ChComponent* CharacterBase::getComponent(int i) const
{
    return i >= 0 && i < componentCount_ ? components_[i] : nullptr;
}

ChVariable* CharacterBase::getVariable(int i) const
{
    return i >= 0 && i < variableCount_ ? variables_[i] : nullptr;
}

ChProcAnim* CharacterBase::getProcAnim(int i) const
{
    return i >= 0 && i < procAnimCount_ ? procAnims_[i] : nullptr;
}

ChControllerBase* CharacterBase::findController(const char* name) const
{
    // Relies on the controllers being sorted by name in the data, as do the searches for
    // components, variables and procedural animations.
    return findByName(controllers_, controllerCount_, name, nullptr);
}

int CharacterBase::findControllerIndex(const char* name) const
{
    int index = -1;
    findByName(controllers_, controllerCount_, name, &index);
    return index;
}

ChComponent* CharacterBase::findComponent(const char* name) const
{
    return findByName(components_, componentCount_, name, nullptr);
}

int CharacterBase::findComponentIndex(const char* name) const
{
    int index = -1;
    findByName(components_, componentCount_, name, &index);
    return index;
}

ChProcAnim* CharacterBase::findProcAnim(const char* name) const
{
    return findByName(procAnims_, procAnimCount_, name, nullptr);
}

const ChAction* CharacterBase::findAction(const char* name) const
{
    // A null name, absent data and an unknown action all end as -1 and give null.
    const int i = data_ && name ? data_->findAction(name) : -1;
    return i >= 0 ? &data_->getActions()[size_t(i)] : nullptr;
}

void CharacterBase::onSequenceStarted(ChTrackInst* track, float blendTime)
{
    if (mover_)
        mover_->onSequenceStarted(track, blendTime);
    if (activeController_)
        activeController_->onSequenceStarted(track);
}

void CharacterBase::onActionStarted(const ChAction* action)
{
    if (activeController_)
        activeController_->onActionStarted(action);
}

void CharacterBase::setPlayerIndex(int pad)
{
    playerIndex_ = pad;
    // Each controller gets the pad, not just the active one, so a later switch of controllers
    // needs no further call.
    for (int i = 0; i < controllerCount_; ++i)
        controllers_[i]->setPad(pad);
    if (gWorld)
        gWorld->setPortObject(pad, this);
}

bool CharacterBase::onFxList(const ChEmbFx* fx) const
{
    // The list is recognised by its links. An effect that is alone in the list has no neighbours,
    // so the comparison with the head is needed for it; an unlisted effect must have both links
    // null.
    return fx == firstFx_ || fx->nextFx || fx->previousFx;
}

void CharacterBase::addAttachedFx(ChEmbFx* fx)
{
    if (!fx || onFxList(fx))
        return;
    // The first effect brings the render object into the effects' group.
    if (!firstFx_)
        setEffectAlphaGroup(true);
    // Appends at the tail, so effects are updated and drawn in the order they were added.
    fx->previousFx = lastFx_;
    fx->nextFx = nullptr;
    (lastFx_ ? lastFx_->nextFx : firstFx_) = fx;
    lastFx_ = fx;
}

void CharacterBase::removeAttachedFx(ChEmbFx* fx)
{
    // An effect that is not listed is ignored, which makes a second removal harmless to the list.
    if (!fx || !onFxList(fx))
        return;
    (fx->previousFx ? fx->previousFx->nextFx : firstFx_) = fx->nextFx;
    (fx->nextFx ? fx->nextFx->previousFx : lastFx_) = fx->previousFx;
    // The null links are what tells onFxList that the effect has left, and they allow it to be
    // added again.
    fx->nextFx = fx->previousFx = nullptr;
}

void CharacterBase::processCollideables()
{
    // Callbacks may enable and disable collideables, this one's next among them, so the
    // walk takes, each time, the first listed one whose turn has not come this step: each
    // collideable listed at its turn runs once, in list order.
    const uint32_t stamp = ++collideableWalk_;
    for (;;) {
        // Starts again from the head each time, because a pointer kept across a callback might
        // have been unlinked. The price is a number of comparisons that grows with the square of
        // the list's length.
        ChCollideable* c = firstCollideable_;
        while (c && c->walkStamp == stamp)
            c = c->nextCollideable;
        if (!c)
            return;
        // Stamped before it runs, so a collideable that takes itself off the list and back on
        // during its own turn is not run again in this step.
        c->walkStamp = stamp;
        c->process();
    }
}

void CharacterBase::linkCollideable(ChCollideable* c)
{
    // Does not test for membership: the caller must not link a collideable that is already listed,
    // or the chain would be broken.
    c->previousCollideable = lastCollideable_;
    c->nextCollideable = nullptr;
    (lastCollideable_ ? lastCollideable_->nextCollideable : firstCollideable_) = c;
    lastCollideable_ = c;
}

void CharacterBase::unlinkCollideable(ChCollideable* c)
{
    (c->previousCollideable ? c->previousCollideable->nextCollideable : firstCollideable_) = c->nextCollideable;
    (c->nextCollideable ? c->nextCollideable->previousCollideable : lastCollideable_) = c->previousCollideable;
    // Cleared so that no stale neighbours are left behind. The stamp stays, so one that is linked
    // again in the same step is not run twice.
    c->nextCollideable = c->previousCollideable = nullptr;
}

// Collision and bounds ---------------------------------------------------------------------

void CharacterBase::updateCollisionBound()
{
    const float scale = masterScale_;
    // The focus point is raised by half the scaled height to reach the middle of the body.
    Point3 centre(focus_.x, focus_.y, focus_.z + verticalRadius_ * scale);
    float r2;
    if (collisionShape_ == 1) {
        r2 = scale * scale * (boxExtents_.x * boxExtents_.x + boxExtents_.y * boxExtents_.y
                              + boxExtents_.z * boxExtents_.z);
    } else {
        const float h = verticalRadius_ * scale, r = horizontalRadius_ * scale;
        // The squared distance from the middle to the rim of the upright cylinder: half height 0.9
        // and radius 0.4 give 0.81 + 0.16 = 0.97, a radius of about 0.985.
        r2 = h * h + r * r;
    }
    // The centre stays fixed and only the radius grows. A sphere at distance 1 with radius 0.5
    // reaches 1.5, so a squared radius of 1 becomes 2.25.
    for (int i = 0; spheres_ && i < sphereCount_; ++i) {
        const Point3& p = spheres_[i];
        const float dx = p.x - centre.x, dy = p.y - centre.y, dz = p.z - centre.z;
        const float d = rootOrZero(dx * dx + dy * dy + dz * dz);
        // The stored radius is already scaled. Squaring it and taking the root gives its absolute
        // value, with very small radii becoming 0.
        const float r = rootOrZero(p.w * p.w);
        // Unless the sphere already lies inside, the bound grows to its far side.
        if (!(rootOrZero(r2) > d + r))
            r2 = (d + r) * (d + r);
    }
    // Into character space by the inverse rotation about the position; not unscaled.
    Point3 local;
    transform_.mulInversePoint(centre, local);
    Sphere bound;
    bound.x = local.x;
    bound.y = local.y;
    bound.z = local.z;
    bound.radius2 = r2;
    collisionInfo_.setSphere(bound, false);
}

void CharacterBase::updateCollisionBounds()
{
    // Starts empty and is filled from the skin and the effects; if it is still empty at the end,
    // the old bounds are kept.
    Sphere bounds;
    if (RenderContent* skin = getSkin()) {
        auto* cullable = dynamic_cast<CullableContent*>(skin);
        // A skin whose bounds follow its pose has to recompute them first, or the sphere read
        // below would belong to an earlier pose.
        if (cullable && (skin->getFlags() & RenderContent::kBoundsFollowPose))
            cullable->update();
        if (cullable && !cullable->boundSphere.isEmpty()) {
            const BoundSphere& b = cullable->boundSphere;
            bounds.x = b.x * masterScale_;
            bounds.y = b.y * masterScale_;
            bounds.z = b.z * masterScale_;
            // A squared radius takes the square of the scale: at scale 2, a value of 4 becomes 16.
            bounds.radius2 = b.radius2 * masterScale_ * masterScale_;
        }
    }
    for (const ChEmbFx* fx = firstFx_; fx; fx = fx->nextFx) {
        Sphere world;
        fx->getBoundingSphere(world);
        // An effect with nothing to bound gives a sphere of radius 0 at the origin, which
        // would stretch the bounds there.
        if (!(world.radius2 > 0.0f))
            continue;
        Point3 local;
        // Effects report their spheres in world space. They are brought into character space for
        // the merge, with the radius unchanged since the transform has no scale in it.
        transform_.mulInversePoint(world.getCentre(), local);
        Sphere inCharacter;
        inCharacter.x = local.x;
        inCharacter.y = local.y;
        inCharacter.z = local.z;
        inCharacter.radius2 = world.radius2;
        bounds.merge(inCharacter);
    }
    // Nothing to bound (no skin, no effects): the bounds stay as they are.
    if (bounds.isEmpty())
        return;
    setBounds(bounds.getCentre(), std::sqrt(bounds.radius2));
    // The source is not null, so the position delta survives. Sphere centres and the processed
    // flag are invalidated, however, and callers have to restore them afterwards.
    onTransformChanged(mover_);
}

// Rendering --------------------------------------------------------------------------------

RenderContent* CharacterBase::getSkin() const
{
    return asRenderContent(skinRef_);
}

ROCharacter* CharacterBase::getRenderObject() const
{
    // The character's render node is always its own ROCharacter.
    return static_cast<ROCharacter*>(getRenderNode());
}

bool CharacterBase::createRenderObject()
{
    // Creates the object once; later calls keep it. Effects added before it existed could not put
    // it into the alpha group, so that is made up for here.
    if (!getRenderNode()) {
        setRenderNode(new ROCharacter(*this));
        if (firstFx_)
            setEffectAlphaGroup(true);
    }
    return true;
}

void CharacterBase::setEffectAlphaGroup(bool on)
{
    RenderObject* node = getRenderNode();
    // Without a node there is nothing to mark yet; createRenderObject does it when the node is
    // made.
    if (!node || !gGrConfig)
        return;
    if (on)
        node->addGroups(gGrConfig->defaultAlpha());
    else
        node->removeGroups(gGrConfig->defaultAlpha());
}

void CharacterBase::render(const WorldRenderPass& pass)
{
    // Without a configuration the mask is 0, so neither the effects-only test nor the drawing of
    // effects can succeed.
    const uint32_t alpha = gGrConfig ? gGrConfig->defaultAlpha() : 0;
    const RenderObject* node = getRenderNode();
    // In the alpha pass a character with effects draws only them: its skin went with the
    // other passes, and is never drawn twice.
    const bool effectsOnly = gWorldRenderer && &pass == gWorldRenderer->alphaPass() && node
                          && (node->overloadGroups & alpha);
    RenderContent* skin = getSkin();
    if (skin && !effectsOnly) {
        ContentGroupMasks groups;
        skin->getRenderGroups(groups);
        if (groupsPass(gDX9Device.topCullState(), groups)) {
            // The scale travels beside the matrix because transform_ holds rotation and position
            // only.
            gDX9Device.pushTransform(transform_, 0, masterScale_);
            skin->draw(nullptr);
            gDX9Device.popTransform();
        }
    }
    // Effects are drawn in a pass that asks for the alpha group and does not exclude it, whether
    // or not the skin was drawn.
    if ((pass.requiredGroups & alpha) && !(pass.excludedGroups & alpha))
        drawAttachedFx();
}

void CharacterBase::drawImmediate()
{
    RenderContent* skin = getSkin();
    if (!skin)
        return;
    // Draws the skin at scale 1, with neither the group test of render nor the attached effects.
    gDX9Device.pushTransform(transform_, 0, 1.0f);
    skin->draw(nullptr);
    gDX9Device.popTransform();
}

void CharacterBase::setGroupOverloadMask(uint32_t mask)
{
    // Creates the node if needed, because a mask cannot be kept without one. The groups are added
    // to those already there, not put in their place.
    if (!getRenderNode())
        createRenderObject();
    getRenderNode()->addGroups(mask);
}

void CharacterBase::updateMeshInst()
{
    if (RenderContent* skin = getSkin())
        skin->prepare();
}

void CharacterBase::drawAttachedFx()
{
    for (ChEmbFx* fx = firstFx_; fx; fx = fx->nextFx)
        fx->draw();
}

// Attaching --------------------------------------------------------------------------------

bool CharacterBase::attach(WorldObject* parent, float blendTime, int parentNode, int ownNode, const XForm3* offset)
{
    // Below itself the parent chain would be a loop, and the mover would follow itself.
    if (!parent || parent->isAncestorOrSelf(this))
        return false;
    // Undoes the old link first, both the parent and the mover's side of it, so the new one starts
    // clean.
    detach();
    parent->addChild(this);
    if (mover_)
        mover_->linkTo(parent, parentNode, ownNode, blendTime, offset);
    setFlags(WOF_LINKED);
    return true;
}

void CharacterBase::detach()
{
    // The mover is released after the world object has left its parent. attach and callers outside
    // both come this way, so the two sides stay in step.
    WorldObject::detach();
    if (mover_)
        mover_->unlink();
}

void CharacterBase::linkToPosition(const XForm3& position, float blendTime)
{
    // The link goes to a fixed transform, not to an object, so there is no parent; the linked flag
    // is still set.
    parent_.set(nullptr);
    if (mover_)
        mover_->linkToTransform(position, blendTime);
    setFlags(WOF_LINKED);
}

float CharacterBase::getGroundHeight()
{
    // The -10000 is the answer without a mover and does not mean that ground was found there.
    return mover_ ? mover_->probeGroundHeight(getPosition()) : -10000.0f;
}

// Script -----------------------------------------------------------------------------------

void CharacterBase::setupScriptCallbacks()
{
    // Stops at the shorter of the two lengths, so the names cannot run past an array with fewer
    // entries.
    for (int i = 0; i < kChCallbackCount && i < scriptFunctionCount_; ++i)
        scriptFunctionNames_[size_t(i)] = kCallbackNames[i];
}

// Picks the script class, creates its instance and binds the functions that the character calls.
// Each early return leaves the character without a binding, so getCallbackIndex answers -1 and the
// callbacks are skipped.
void CharacterBase::createScriptInstance()
{
    // The old binding and instance go first, so a build that finds no class does not keep those of
    // the previous one.
    releaseScriptBinding();
    clearScriptInstance();
    if (!data_ || !gWorldScript)
        return;
    // The class: the template's tag (a level template names its script class there), else
    // the data's default class.
    char className[64] = {};
    const PropertyEntry* naming = getTemplate() ? getTemplate()->getNamingEntry() : nullptr;
    if (naming && naming->isTagged() && naming->getTagLength() > 0) {
        const char* tag = naming->getTagText();
        int length = naming->getTagLength();
        // A leading mark is not part of the name: "~Guard" with length 6 becomes "Guard" with
        // length 5.
        if (*tag == '~' || *tag == '?') {
            ++tag;
            --length;
        }
        // Up to 63 characters fit, as the last byte must stay 0 for the terminator. A tag that is
        // too long ends the search and does not fall back to the data's class.
        if (length <= 0 || size_t(length) >= sizeof className)
            return;
        std::memcpy(className, tag, size_t(length));
    } else if (const char* name = data_->getClassName(); name && *name && std::strlen(name) < sizeof className) {
        std::strcpy(className, name);
    }
    if (!className[0])
        return;
    // A module the data names must load; without one the class may come from the level's.
    if (const char* module = data_->getModuleName(); module && *module && !gWorldScript->loadModule(module))
        return;
    // The name must stand for a user-defined struct type in the script's table. Anything else
    // under that name is refused before an instance is made.
    const auto* symbol = dynamic_cast<const PTypeSymbol*>(gWorldScript->table().find(className));
    if (!symbol || !dynamic_cast<const PUserStructType*>(symbol->type()))
        return;
    // The character's own script binding comes with its script type; the object binding
    // serves the class's world-object methods meanwhile.
    if (!createScriptInstanceOf(className))
        return;
    setCallbackBase();
    const auto names = data_->getFunctionNames();
    // The data's functions follow the built-in entries: if callbackBase_ is 10, the data's
    // function 2 is entry 12. Script commands store the data's number and add the base when they
    // run.
    scriptFunctionCount_ = callbackBase_ + int(names.size());
    // The parentheses null the array, so an entry that nobody names stays null instead of holding
    // a stray pointer.
    scriptFunctionNames_.reset(new const char*[size_t(scriptFunctionCount_)]());
    setupScriptCallbacks();
    for (size_t i = 0; i < names.size(); ++i)
        scriptFunctionNames_[size_t(callbackBase_) + i] = names[i];
    scriptBinding_ = gWorldScript->bindClassMembersOf(this, scriptFunctionNames_.get(), scriptFunctionCount_,
                                                      nullptr, nullptr);
}

std::span<const char* const> CharacterBase::getScriptFunctionNames() const
{
    return {scriptFunctionNames_.get(), size_t(scriptFunctionCount_)};
}

int CharacterBase::getCallbackIndex(int entry) const
{
    // Turns an entry number into the index of the script function. Callers take a negative answer
    // as "nothing to call".
    if (!scriptBinding_ || entry < 0 || entry >= scriptBinding_->count())
        return -1;
    return scriptBinding_->index(entry);
}

int CharacterBase::invokeCallback(int entry, int argCount, PVariable* const* args)
{
    const int index = getCallbackIndex(entry);
    PVariable* instance = getScriptInstance();
    // A call that cannot be made returns 0, which looks the same as a script function that returns
    // 0. A caller that needs to know must ask getCallbackIndex first.
    if (index < 0 || !instance || !gWorldScript)
        return 0;
    return PVariable::invokeWithArgsInt(instance, index, gWorldScript->context(), argCount, args);
}

// The values live on this function's stack and go to the script as pointers, so they are good for
// the length of the call only.
int CharacterBase::callScript(int entry, std::span<const ChScriptArg> args)
{
    // One temporary script value per argument; kinds other than 0-2 give none.
    constexpr size_t kMaxArgs = 16;
    PInt ints[kMaxArgs];
    PFloat floats[kMaxArgs];
    std::unique_ptr<PString> strings[kMaxArgs];
    PVariable* values[kMaxArgs];
    int count = 0;
    for (const ChScriptArg& arg : args) {
        // Arguments beyond the sixteenth are dropped.
        if (size_t(count) == kMaxArgs)
            break;
        switch (arg.kind) {
        case 0:
            ints[count].value = arg.integer;
            values[count] = &ints[count];
            break;
        case 1:
            floats[count].value = arg.real;
            values[count] = &floats[count];
            break;
        case 2:
            strings[count] = std::make_unique<PString>(arg.text ? arg.text : "");
            values[count] = strings[count].get();
            break;
        default:
            // Goes on with the loop and passes over the count below, so a skipped argument leaves
            // no gap: kinds 0, 7 and 2 give two values.
            continue;
        }
        ++count;
    }
    return invokeCallback(entry, count, values);
}

// States and variables ---------------------------------------------------------------------

ChState* CharacterBase::getState(int i) const
{
    // Out of range gives null, so a command with a bad state number or a failed name search needs
    // no test of its own.
    return i >= 0 && i < stateCount_ ? &states_[i] : nullptr;
}

ChState* CharacterBase::findState(const char* name) const
{
    // The states are built in the data's order.
    return data_ ? getState(data_->findState(name)) : nullptr;
}

ChVariable* CharacterBase::findVariable(const char* name) const
{
    return findByName(variables_, variableCount_, name, nullptr);
}

void CharacterBase::endStateDeferral()
{
    // Deferrals can be nested: with the count at 2, the first call lowers it to 1 and returns, and
    // the second evaluates all states.
    if (--stateDeferral_ > 0)
        return;
    // Brings the count back to 0 if there was one end too many; otherwise the next deferral would
    // start below 0 and finish early.
    stateDeferral_ = 0;
    for (int i = 0; i < stateCount_; ++i)
        states_[i].evaluate();
}

void CharacterBase::startInitialActions()
{
    // The actions of several layers can change the same states. Deferring lets all changes land
    // before the states are evaluated once, at the end.
    beginStateDeferral();
    for (int i = 0; i < layerCount_; ++i) {
        const ChLayerDef* def = layers_[i].getDef();
        if (def && def->initialAction)
            animController_.playAction(def->initialAction, def->initialStartPhase, def->initialBlendTime,
                                       def->initialCommands);
    }
    endStateDeferral();
}

// Commands ---------------------------------------------------------------------------------

void CharacterBase::executeCommand(const ChActionCommand& command)
{
    // A negative index means no condition. A required state that does not exist blocks the
    // command, whereas one that must be inactive and does not exist lets it through.
    if (command.stateActive >= 0) {
        const ChState* s = getState(command.stateActive);
        if (!s || !s->isActive())
            return;
    }
    if (command.stateInactive >= 0) {
        const ChState* s = getState(command.stateInactive);
        if (s && s->isActive())
            return;
    }
    switch (command.type) {
    case kChCmdState: {
        ChState* s = getState(command.state.state);
        if (!s)
            break;
        const int operation = command.state.operation;
        // A change made for a track is undone when the track ends.
        ChTrackInst* owner = animController_.getCommandOwnerTrack();
        // Recorded on the layer of the track that issued the command. A command without such a
        // track, or one marked noRecord, makes a lasting change.
        if (command.state.noRecord == 0 && owner && owner->getLayer() && operation >= 0 && operation < 4)
            owner->getLayer()->recordStateOp(command.state.state, operation);
        // The operations come in pairs that cancel: 0 adds 1 to the first count and 1 takes it
        // away, 2 and 3 do the same for the second.
        static constexpr int kDeltas[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        if (operation >= 0 && operation < 4)
            s->adjust(kDeltas[operation][0], kDeltas[operation][1]);
        break;
    }
    case kChCmdComponent:
        if (ChComponent* c = getComponent(command.component.component)) {
            if (command.component.activate)
                c->activate();
            else
                c->deactivate();
        }
        break;
    case kChCmdController:
        // An index out of range is not ignored here: it leaves the character without an active
        // controller.
        setActiveController(command.controller.controller);
        break;
    case kChCmdProcAnim:
        if (ChProcAnim* anim = getProcAnim(command.procAnim.procAnim)) {
            if (command.procAnim.start)
                startProcAnim(anim, command.procAnim.blendTime);
            else
                stopProcAnim(anim, command.procAnim.blendTime);
        }
        break;
    case kChCmdReactionTable: {
        const int table = command.reactionTable.table;
        const auto tables = data_ ? data_->getReactionTables() : std::span<const ChReactionTable>();
        // A number out of range clears the table, after which playReaction finds nothing. The
        // pointer leads into the shared data, so it is valid as long as that is held.
        reactionTable_ = table >= 0 && size_t(table) < tables.size() ? &tables[size_t(table)] : nullptr;
        break;
    }
    case kChCmdScriptCall:
        if (command.scriptCall.function >= 0) {
            // The command counts from the data's first function, so the base is added to skip the
            // built-in callbacks.
            const int entry = command.scriptCall.function + callbackBase_;
            if (getCallbackIndex(entry) >= 0)
                callScript(entry, command.getArgs());
        }
        break;
    case kChCmdSound:
        executeSoundCommand(command.sound);
        break;
    case kChCmdLayerMirror:
        if (command.layerMirror.layer < layerCount_)
            layers_[command.layerMirror.layer].mirror(command);
        break;
    case kChCmdLayerFade:
        if (command.layerFade.layer >= 0 && command.layerFade.layer < layerCount_)
            layers_[command.layerFade.layer].fade(command);
        break;
    case kChCmdLayerStop:
        if (command.layerStop.layer >= 0 && command.layerStop.layer < layerCount_)
            layers_[command.layerStop.layer].stop(command);
        break;
    case kChCmdTransitionGroup:
        if (command.transitionGroup.group >= 0 && command.transitionGroup.group < groupCount_) {
            ChTransitionGroupInst& group = groups_[command.transitionGroup.group];
            if (command.transitionGroup.enable)
                group.enable();
            else
                group.disable();
        }
        break;
    case kChCmdVariableValue: {
        // Only a scalar has a base value: any other kind is left alone.
        ChVariable* v = getVariable(command.variableValue.variable);
        // The kind is tested before the cast, which does not check anything itself.
        if (v && v->isKindOf(&ChValue::sType))
            static_cast<ChValue*>(v)->setBaseFloat(command.variableValue.value);
        break;
    }
    case kChCmdPlayAction:
        animController_.playActionCommand(command);
        break;
    default:
        break;
    }
}

void CharacterBase::executeSoundCommand(const ChSoundOperands& sound)
{
    // Only slots 0-13 exist; -1 is every slot (stop) or none (play).
    if (sound.slot < -1 || sound.slot >= kSoundSlotCount)
        return;
    const char* name = sound.eventName ? sound.eventName : "";
    if (sound.stop) {
        // Slot -1 covers the range from 0 up to the slot count, and slot 3 covers 3 alone.
        const int first = sound.slot < 0 ? 0 : sound.slot;
        const int end = sound.slot < 0 ? kSoundSlotCount : sound.slot + 1;
        for (int slot = first; slot < end; ++slot) {
            const WorldSoundHandle handle = getSoundHandle(slot);
            if (!gWorldSoundEvents->isValid(handle))
                continue;
            const char* playing = gWorldSoundEvents->getName(handle);
            // A command without a name stops whatever plays in the slot; with a name, the sound
            // playing there must match it exactly, case included.
            if (name[0] == '\0' || (playing && std::strcmp(playing, name) == 0))
                stopSounds(slot);
        }
        return;
    }
    // The sound first gets a slot of its own; a negative one means that none was created, and
    // neither callback nor start follows.
    int slot = createSound(name, sound.persistent != 0, sound.follow != 0);
    if (slot < 0)
        return;
    // The sound may move to the slot the command asks for, so the returned number is the one to
    // use from here on.
    if (sound.slot >= 0)
        slot = setSoundSlot(slot, sound.slot);
    // Runs after the sound exists and before it starts, so the script can still act on it.
    if (sound.callback && sound.callback->type == kChCmdScriptCall && sound.callback->scriptCall.function >= 0) {
        const int entry = sound.callback->scriptCall.function + callbackBase_;
        if (getCallbackIndex(entry) >= 0)
            callScript(entry, sound.callback->getArgs());
    }
    startSounds(slot);
}

int CharacterBase::playReaction(const char* name)
{
    // No table, no name and no matching entry all give 0, and nothing is played.
    const ChReactionEntry* entry = reactionTable_ && name ? reactionTable_->findEntry(name) : nullptr;
    if (!entry)
        return 0;
    return animController_.playAction(getReactionAction(*entry), entry->startPhase, entry->blendTime,
                                      entry->commands);
}

const ChAction* CharacterBase::getReactionAction(const ChReactionEntry& entry) const
{
    const ChAction* alternative = entry.mirroredAction;
    // The alternative is chosen by the mirror state of its own layer, and by the target of the
    // mirroring, so it applies as soon as a change is under way.
    if (alternative && alternative->layer < layerCount_ && layers_[alternative->layer].getMirrorTarget() > 0.0f)
        return alternative;
    return entry.action;
}

// Procedural animations --------------------------------------------------------------------

bool CharacterBase::onActiveProcAnimList(const ChProcAnim* anim) const
{
    // An animation that is alone in the list has no neighbours, so the head is compared too. This
    // works because unlinking clears both links.
    return anim == firstProcAnim_ || anim->nextActive || anim->previousActive;
}

void CharacterBase::unlinkActiveProcAnim(ChProcAnim* anim)
{
    (anim->previousActive ? anim->previousActive->nextActive : firstProcAnim_) = anim->nextActive;
    (anim->nextActive ? anim->nextActive->previousActive : lastProcAnim_) = anim->previousActive;
    anim->nextActive = anim->previousActive = nullptr;
}

void CharacterBase::startProcAnim(ChProcAnim* anim, float blendTime)
{
    if (!anim)
        return;
    // An animation that is still fading out is on the list already. It is resumed from there, as
    // adding it again would break the links.
    if (onActiveProcAnimList(anim)) {
        anim->resume(blendTime);
        return;
    }
    anim->previousActive = lastProcAnim_;
    anim->nextActive = nullptr;
    (lastProcAnim_ ? lastProcAnim_->nextActive : firstProcAnim_) = anim;
    lastProcAnim_ = anim;
    anim->activate(blendTime);
    // Attached to the bones once it is active, so the next composeWorld applies it.
    if (poseTree_)
        poseTree_->attachProcAnim(anim);
}

void CharacterBase::stopProcAnim(ChProcAnim* anim, float blendTime)
{
    // Only begins the fade. The animation stays listed and attached until updateProcAnims finds
    // its weight at 0.
    if (anim && onActiveProcAnimList(anim))
        anim->deactivate(blendTime);
}

void CharacterBase::updateProcAnims()
{
    for (ChProcAnim* anim = firstProcAnim_; anim;) {
        // Read before the update, since unlinking clears nextActive and would end the walk early.
        ChProcAnim* next = anim->nextActive;
        anim->update();
        // Tested after the update, so an animation whose fade ends in this step goes at once and
        // is not applied to the pose again. It has to be started anew to come back.
        if (anim->getWeight() <= 0.0f) {
            unlinkActiveProcAnim(anim);
            if (poseTree_)
                poseTree_->detachProcAnim(anim);
        }
        anim = next;
    }
}

// Bones --------------------------------------------------------------------------------------

int CharacterBase::getNodeCount() const
{
    // Extra bones are numbered after the skeleton's nodes: with 40 nodes and 3 extra bones, 40 to
    // 42 are the extra ones.
    const int skeleton = poseTree_ ? poseTree_->getNodeCount() : 0;
    return data_ ? skeleton + int(data_->getExtraBones().size()) : skeleton;
}

int CharacterBase::findNode(const char* name) const
{
    if (!name || !data_)
        return -1;
    const NodeTree* tree = data_->getNodeTree();
    // The skeleton is searched first, so its node wins over an extra bone of the same name.
    if (const NodeTreeNode* node = tree ? tree->findNode(name) : nullptr)
        return node->index;
    const int extra = data_->findExtraBone(name);
    // Moves the number past the skeleton: extra bone 1 over 40 nodes is node 41.
    return extra >= 0 && tree ? tree->getNodeCount() + extra : -1;
}

// Gives a node's matrix relative to the character. A skeleton node comes straight from the pose
// tree; an extra bone is placed on its parent, which may be an extra bone itself. The result
// depends on composeWorld having run, since before it the matrices are relative to their parents.
bool CharacterBase::nodeInCharacter(int index, float scale, XForm3& out) const
{
    const int skeleton = poseTree_ ? poseTree_->getNodeCount() : 0;
    if (index >= 0 && index < skeleton && poseTree_->getNodeMatrices()) {
        out = poseTree_->getNodeMatrices()[index];
        // Scales the position alone. The rotation rows stay of unit length, and callers get the
        // scale separately.
        out.row[3].set(out.row[3].x * scale, out.row[3].y * scale, out.row[3].z * scale);
        return true;
    }
    const auto extras = data_ ? data_->getExtraBones() : std::span<const ChExtraBone>();
    // With 40 nodes, index 41 is extra bone 1. A negative index stays negative and is refused
    // below.
    const int e = index - skeleton;
    if (e < 0 || size_t(e) >= extras.size())
        return false;
    // The data names only earlier bones as parents, so the walk ends.
    XForm3 parent;
    if (!nodeInCharacter(extras[size_t(e)].parent, scale, parent))
        return false;
    XForm3 own = extras[size_t(e)].transform;
    // The parent's position was scaled in the recursive call, so each offset along the chain is
    // scaled exactly once.
    own.row[3].set(own.row[3].x * scale, own.row[3].y * scale, own.row[3].z * scale);
    mulXForm3(own, parent, out);
    return true;
}

float CharacterBase::getNodeLocalTransform(int index, XForm3& out) const
{
    // An unknown node reads as the character's origin, so callers get a usable matrix in any case.
    if (!nodeInCharacter(index, masterScale_, out))
        out.setIdentity();
    return masterScale_;
}

float CharacterBase::getNodeWorldTransform(int index, XForm3& out) const
{
    XForm3 local;
    if (!nodeInCharacter(index, masterScale_, local)) {
        // An unknown node falls back to the character's own transform, so something attached to it
        // follows the character as a whole.
        out = transform_;
        return masterScale_;
    }
    mulXForm3(local, transform_, out);
    return masterScale_;
}

void CharacterBase::getCentre(Point3& out) const
{
    // The offset is scaled and then turned with the character, not with the target node, so a
    // swinging bone moves the centre without swinging the offset round.
    const Point3 scaled(targetOffset_.x * masterScale_, targetOffset_.y * masterScale_, targetOffset_.z * masterScale_);
    Point3 offset;
    transform_.rotateVec(scaled, offset);
    Point3 base = getPosition();
    XForm3 bone;
    // Without a target node, or with one that does not exist, the offset is measured from the
    // character's position.
    if (targetNode_ != -1 && nodeInCharacter(targetNode_, masterScale_, bone))
        transform_.transformPoint(bone.row[3], base);
    out.set(base.x + offset.x, base.y + offset.y, base.z + offset.z);
}
