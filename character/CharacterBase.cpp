#include "character/CharacterBase.h"

#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/String.h"
#include "World/WMover.h"
#include "World/WorldBase.h"
#include "character/ChData.h"
#include "character/ChParts.h"
#include "character/ChXFormTreeInst.h"
#include "graphics/NodeTree.h"

#include <cstdlib>
#include <cstring>
#include <new>

TypedObjectClass CharacterBase::sClass(static_cast<int32_t>(sizeof(CharacterBase)),
                                       &constructTypedObject<CharacterBase>,
                                       "CharacterBase", "WorldObject");

namespace {

constexpr uint32_t kWofCharacter = 0x80000;

size_t pad16(size_t n)
{
    return (n + 15) & ~size_t(15);
}

// A piece of the block: its start at the cursor, which moves past it padded to 16.
uint8_t* take(uint8_t*& cursor, size_t size)
{
    uint8_t* at = cursor;
    cursor += pad16(size);
    return at;
}

// The parts of one family: each padded to 16 in array order, then their pointer array.
size_t familySize(std::span<const ChPartDef> defs)
{
    size_t size = 0;
    for (const ChPartDef& def : defs)
        size += pad16(def.type->instanceSize);
    return size + pad16(defs.size() * sizeof(void*));
}

template <class T>
T** constructFamily(uint8_t*& cursor, std::span<const ChPartDef> defs)
{
    uint8_t* first = cursor;
    for (const ChPartDef& def : defs)
        cursor += pad16(def.type->instanceSize);
    T** array = reinterpret_cast<T**>(take(cursor, defs.size() * sizeof(T*)));
    uint8_t* at = first;
    for (size_t i = 0; i < defs.size(); ++i) {
        array[i] = static_cast<T*>(defs[i].type->factory(at));
        at += pad16(defs[i].type->instanceSize);
    }
    return array;
}

// A creatable type of the family.
bool creatableKindOf(const ChTypeRecord* type, const ChTypeRecord& family)
{
    return type && type->factory && type->registry && type->registry->isKindOf(type, &family);
}

template <class T>
T* findByName(T* const* parts, int count, const char* name, int* index)
{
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
    flags_ |= kWofCharacter | 0x8000 | 0x100 | 0x8;
    transform_.setIdentity();
    CharacterBase::onTransformChanged(nullptr);
}

CharacterBase::~CharacterBase()
{
    teardownParts();
}

// The destructor's order; also what a second build does to the first block.
void CharacterBase::teardownParts()
{
    if (activeController_)
        activeController_->deactivate();
    activeController_ = nullptr;
    for (int i = 0; i < controllerCount_; ++i)
        controllers_[i]->shutdown();
    for (int i = 0; i < layerCount_; ++i)
        layers_[i].freeBlock();
    for (int i = 0; i < componentCount_; ++i)
        components_[i]->shutdown();
    for (int i = 0; i < variableCount_; ++i)
        variables_[i]->shutdown();
    for (int i = 0; i < procAnimCount_; ++i)
        procAnims_[i]->shutdown();
    if (poseTree_)
        poseTree_->releaseTree();
    if (mover_)
        mover_->shutdown();
    firstFx_ = lastFx_ = nullptr;
    firstCollideable_ = lastCollideable_ = nullptr;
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
    if (mover_)
        mover_->~ChMover();
    if (poseTree_)
        poseTree_->~ChXFormTreeInst();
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
    layerCount_ = stateCount_ = controllerCount_ = componentCount_ = 0;
    variableCount_ = procAnimCount_ = groupCount_ = sphereCount_ = 0;
}

void CharacterBase::init(const PropertySet* templateSet)
{
    const PropertyEntry* entry = templateSet ? templateSet->findPropertyLinear("xcfRes") : nullptr;
    if (!entry || entry->getType() != PropertyEntry::kInt || entry->getInt() == 0)
        return;
    ResourceRef local;
    if (!gResourceManager.getResource(ResourceId(entry->getInt()), local) || !local
        || local->getType() != &gRTCharacter)
        return;
    setTemplate(templateSet);
    if (!buildFromData(local.as<ChData>(), nullptr, nullptr, true))
        return;
    if (gWorld)
        gWorld->addObject(this);
}

void CharacterBase::postInit()
{
    WorldObject::postInit();
    for (int i = 0; i < controllerCount_; ++i)
        controllers_[i]->postInit();
}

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
    if (!data || !partTypesValid(*data))
        return false;
    // The old parts are linked and hold references: tear them down as the destructor does.
    teardownParts();
    data_ = data;
    const size_t size = computePartBlockSize();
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
        ownSet_ = data->findSet(getName());
    } else {
        ownSet_ = nullptr;
    }
    if (data->getPropertyBook() && !getTemplate())
        setTemplate(data->findSet("CharacterPropertySet"));
    horizontalRadius_ = data->getCollisionRadius();
    verticalRadius_ = data->getCollisionHeight() * 0.5f;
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

size_t CharacterBase::computePartBlockSize() const
{
    const ChData& d = *data_;
    size_t size = 0;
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
    poseTree_ = ::new (take(cursor, getPoseTreeInstSize())) ChXFormTreeInst;
}

void CharacterBase::constructParts(uint8_t*& cursor)
{
    const ChData& d = *data_;
    sphereCount_ = int(d.getCollisionSpheres().size());
    if (sphereCount_ > 0) {
        const size_t n = size_t(sphereCount_);
        sphereArea_ = reinterpret_cast<Point3*>(take(cursor, 2 * n * sizeof(Point3)));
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
    mover_ = static_cast<ChMover*>(moverType->factory(take(cursor, moverType->instanceSize)));

    layerCount_ = int(d.getLayers().size());
    layers_ = reinterpret_cast<ChAnimLayer*>(take(cursor, size_t(layerCount_) * sizeof(ChAnimLayer)));
    for (int i = 0; i < layerCount_; ++i)
        ::new (&layers_[i]) ChAnimLayer;
}

bool CharacterBase::buildFromData(ChData* data, const char* controllerName, const XForm3* transform,
                                  bool takeReference)
{
    if (!attachData(data, takeReference))                         // 1
        return false;
    if (transform)                                                // 2
        transform_ = *transform;
    else
        transform_.setIdentity();
    onTransformChanged(nullptr);
    poseTree_->init(*this);                                       // 4
    mover_->init(this);
    const ChData& d = *data_;
    for (int i = 0; i < groupCount_; ++i)                         // 6
        groups_[i].init(&d.getTransitionGroups()[size_t(i)]);
    for (int i = 0; i < variableCount_; ++i)                      // 7
        variables_[i]->init(this, &d.getVariables()[size_t(i)]);
    for (int i = 0; i < variableCount_; ++i)
        variables_[i]->postInit();
    for (int i = 0; i < layerCount_; ++i)                         // 8
        layers_[i].init(&d.getLayers()[size_t(i)]);
    for (int i = 0; i < stateCount_; ++i)                         // 9
        states_[i].init(&d.getStates()[size_t(i)]);
    for (int i = 0; i < componentCount_; ++i)                     // 10
        components_[i]->init(this, &d.getComponents()[size_t(i)]);
    for (int i = 0; i < procAnimCount_; ++i)                      // 11
        procAnims_[i]->init(this, &d.getProcAnims()[size_t(i)]);
    for (int i = 0; i < controllerCount_; ++i)                    // 12
        controllers_[i]->init(this, &d.getControllers()[size_t(i)]);
    activeController_ = nullptr;                                  // 13
    if (controllerName)
        setActiveControllerByName(controllerName);
    else if (controllerCount_ > 0)
        setActiveController(0);
    const NodeTree* tree = d.getNodeTree();                       // 15
    const NodeTreeNode* centre = d.getCentreBoneName() ? tree->findNode(d.getCentreBoneName()) : nullptr;
    const NodeTreeNode* reference = d.getReferenceBoneName() ? tree->findNode(d.getReferenceBoneName()) : nullptr;
    centreBone_ = centre ? centre->index : -1;
    referenceBone_ = reference ? reference->index : -1;
    poseTree_->update();                                          // 18
    positionDelta_ = Point3();                                    // 19
    computeFocusPoint();
    updateSphereCentres();                                        // 20
    updateCollisionBounds();                                      // 22
    return true;
}

int CharacterBase::process()
{
    if ((characterFlags_ & (kChfSleepWhenProcessed | kChfProcessed)) == (kChfSleepWhenProcessed | kChfProcessed))
        return 1;
    if (characterFlags_ & kChfSpheresUpToDate) {                  // 2
        Point3* swap = spheres_;
        spheres_ = previousSpheres_;
        previousSpheres_ = swap;
        characterFlags_ = (characterFlags_ | kChfPreviousSpheresValid) & ~kChfSpheresUpToDate;
    }
    const float dt = gWorld ? gWorld->getStepTime() : 0.0f;
    const float t = masterSpeed_ * dt;                            // 4
    if (activeController_)
        activeController_->update(t);
    Quat rootRotation;                                            // 5
    Point3 rootTranslation;
    if (poseTree_)
        poseTree_->buildPose(rootRotation, rootTranslation);
    rootTranslation.x *= masterScale_;
    rootTranslation.y *= masterScale_;
    rootTranslation.z *= masterScale_;
    if (TScriptedObject* link = getLinkData()) {                  // 6
        if (WMover* linkMover = dynamic_cast<WMover*>(link))
            linkMover->process();
    } else if (mover_) {
        mover_->update(rootRotation, rootTranslation, t);
    }
    if (poseTree_)                                                // 8
        poseTree_->composeWorld();
    for (ChFx* fx = firstFx_; fx;) {                              // 9
        ChFx* next = fx->nextFx;
        if (!fx->update(t))
            removeAttachedFx(fx);
        fx = next;
    }
    computeFocusPoint();                                          // 10
    const Point3& position = getPosition();                       // 11
    positionDelta_.set(position.x - previousPosition_.x, position.y - previousPosition_.y,
                       position.z - previousPosition_.z);
    previousPosition_ = position;
    updateCollisionBounds();                                      // 14
    updateSphereCentres();                                        // 15
    for (ChCollideable* c = firstCollideable_; c; c = c->nextCollideable)  // 16
        c->update(t);
    characterFlags_ |= kChfProcessed;                             // 17
    // A character without active children stays active: the world object's answer is
    // dropped.
    WorldObject::process();                                       // 19
    return 1;
}

void CharacterBase::onTransformChanged(void* source)
{
    WorldObject::onTransformChanged(source);
    if (!source) {
        positionDelta_ = Point3();
        previousPosition_ = getPosition();
        computeFocusPoint();
    }
    characterFlags_ &= ~(kChfSpheresUpToDate | kChfProcessed);
}

void CharacterBase::computeFocusPoint()
{
    Point3 local = baseOffset_;
    const XForm3* nodes = poseTree_ ? poseTree_->getNodeMatrices() : nullptr;
    if (centreBone_ >= 0 && nodes && centreBone_ < poseTree_->getNodeCount()) {
        const Point3& p = nodes[centreBone_].row[3];
        local.set(p.x * masterScale_, p.y * masterScale_, p.z * masterScale_);
    }
    transform_.transformPoint(local, focus_);
}

void CharacterBase::updateSphereCentres()
{
    if (!spheres_ || !data_ || !poseTree_)
        return;
    const auto defs = data_->getCollisionSpheres();
    const XForm3* nodes = poseTree_->getNodeMatrices();
    const int nodeCount = poseTree_->getNodeCount();
    for (size_t i = 0; i < defs.size(); ++i) {
        const ChCollisionSphere& s = defs[i];
        Point3 p = s.centre;
        // Extra bones come with the bone queries; their spheres stay in character space.
        if (nodes && s.bone >= 0 && s.bone < nodeCount)
            nodes[s.bone].transformPoint(s.centre, p);
        const Point3 scaled(p.x * masterScale_, p.y * masterScale_, p.z * masterScale_);
        transform_.transformPoint(scaled, spheres_[i]);
        spheres_[i].w = s.radius * masterScale_;
    }
    characterFlags_ |= kChfSpheresUpToDate;
}

void CharacterBase::setActiveController(int index)
{
    ChControllerBase* next = index >= 0 && index < controllerCount_ ? controllers_[index] : nullptr;
    if (next == activeController_)
        return;
    if (activeController_)
        activeController_->deactivate();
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
    const int i = data_ && name ? data_->findAction(name) : -1;
    return i >= 0 ? &data_->getActions()[size_t(i)] : nullptr;
}

void CharacterBase::onSequenceStarted(void* track, float blendTime)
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
    for (int i = 0; i < controllerCount_; ++i)
        controllers_[i]->setPad(pad);
    if (gWorld)
        gWorld->setPortObject(pad, this);
}

void CharacterBase::addAttachedFx(ChFx* fx)
{
    if (!fx || fx->linked)
        return;
    fx->previousFx = lastFx_;
    fx->nextFx = nullptr;
    (lastFx_ ? lastFx_->nextFx : firstFx_) = fx;
    lastFx_ = fx;
    fx->linked = true;
}

void CharacterBase::removeAttachedFx(ChFx* fx)
{
    if (!fx || !fx->linked)
        return;
    (fx->previousFx ? fx->previousFx->nextFx : firstFx_) = fx->nextFx;
    (fx->nextFx ? fx->nextFx->previousFx : lastFx_) = fx->previousFx;
    fx->nextFx = fx->previousFx = nullptr;
    fx->linked = false;
}

void CharacterBase::linkCollideable(ChCollideable* c)
{
    c->previousCollideable = lastCollideable_;
    c->nextCollideable = nullptr;
    (lastCollideable_ ? lastCollideable_->nextCollideable : firstCollideable_) = c;
    lastCollideable_ = c;
}

void CharacterBase::unlinkCollideable(ChCollideable* c)
{
    (c->previousCollideable ? c->previousCollideable->nextCollideable : firstCollideable_) = c->nextCollideable;
    (c->nextCollideable ? c->nextCollideable->previousCollideable : lastCollideable_) = c->previousCollideable;
    c->nextCollideable = c->previousCollideable = nullptr;
}
