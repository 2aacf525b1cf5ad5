/*
 * Keeps one table of named camera modes and routes both lookup and tuning through it. Four rows
 * start with no mode: startWorldCameraModes fills them and stopWorldCameraModes empties them, so
 * tuning meant for those modes has no effect outside that span. The manager's init sets the view
 * and clip range, applies defaults and then hands the sets of the camera book to the configure
 * functions of the rows they name. The controller turns names into modes and back through the same
 * table, and shutdown tells the modes they are removed before the base shuts down.
 */
#include "game/QVCameraMgr.h"

#include "Framework/BundleManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/String.h"
#include "World/FreeCamMode.h"
#include "World/WChaseCam.h"
#include "World/WScriptCam.h"
#include "World/WTrackCam.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "game/FixedCamMode.h"
#include "game/FlashlightCamMode.h"
#include "game/FollowPlayerCamMode.h"
#include "game/QVCommonState.h"
#include "game/VS_BC_CamMode.h"
#include "game/VS_CV_CamMode.h"
#include "graphics/GrView.h"

#include <cmath>
#include <memory>

namespace {

// These indexes must match the positions of the rows in gCameraModeTable that start with a null
// mode. Moving a row without changing its index here would put a mode under another mode's name.
constexpr int kChaseRow = 0;
constexpr int kFreeRow = 5;
constexpr int kScriptRow = 6;
constexpr int kTrackRow = 7;
constexpr float kListenerShare = 0.75f;

struct WorldCameraModes {
    WChaseCam chase;
    NoRollFreeCamMode free;
    WScriptCam script;
    WTrackCam track;
};

// Sole owner of the four world modes; the table holds plain pointers into this object.
std::unique_ptr<WorldCameraModes> gWorldModes;

// A float key; missing, of another kind or not finite, the default.
float finiteKey(const PropertySet& set, const char* key, float fallback)
{
    const float value = set.getFloatProp(key, fallback);
    return std::isfinite(value) ? value : fallback;
}

void configureChase(const PropertySet* set)
{
    WChaseCam* chase = gameChaseCam();
    if (!chase)
        return;
    // The player's invert options go on after the tuning, so they hold whatever configure did
    // before.
    chase->configure(set);
    chase->setInvertX(gCommonState.invertXOption());
    chase->setInvertY(gCommonState.invertYOption());
}

void configureFlashlight(const PropertySet* set)
{
    gFlashlightCamMode.takeProfileInverts();
    gFlashlightCamMode.readTuning(set);
}

void configureFree(const PropertySet* set)
{
    NoRollFreeCamMode* free = gameFreeCam();
    // A null set leaves the current speeds alone, unlike the chase mode, which passes null on to
    // its configure.
    if (!free || !set)
        return;
    free->turnSpeed = finiteKey(*set, "RotScale", 1.8849558f);
    free->moveSpeed = finiteKey(*set, "TransScale", 0.25f);
    free->speedStep = finiteKey(*set, "TransAccelScale", 2.0f);
    free->maxSpeedFactor = finiteKey(*set, "MaxTransScaleMul", 100.0f);
}

void configureScript(const PropertySet* set)
{
    if (WScriptCam* script = gameScriptCam())
        script->configure(set);
}

void configureTrack(const PropertySet* set)
{
    if (WTrackCam* track = gameTrackCam())
        track->configure(set);
}

void configureFixed(const PropertySet*)
{
    // The set's contents are ignored: a "FixedCam" set in the book just resets the mode.
    gFixedCamMode.reset();
}

void configureThrow(const PropertySet* set)
{
    gThrowCamMode.takeProfileInverts();
    gThrowCamMode.readTuning(set);
    // The heading limit is written after the tuning and is not taken from the set, so a book
    // cannot change it.
    gThrowCamMode.headingLimited = true;
    gThrowCamMode.headingMin = -0.5f;
    gThrowCamMode.headingMax = 0.5f;
}

} // namespace

// Constant initialisation makes the names and the game's own modes available before any dynamic
// initialiser runs. The loops over the table stop at the null name of the last row, so that row
// must stay last.
constinit CameraModeRow gCameraModeTable[kCameraModeCount + 1] = {
    {nullptr, "Chase", configureChase},
    {&gFollowPlayerCamMode, "Follow", nullptr},
    {&gFlashlightCamMode, "Flashlight", configureFlashlight},
    {&gVSBCCamMode, "VS_BC", nullptr},
    {&gVSCVCamMode, "VS_CV", nullptr},
    {nullptr, "Free", configureFree},
    {nullptr, "Script", configureScript},
    {nullptr, "Track", configureTrack},
    {&gFixedCamMode, "FixedCam", configureFixed},
    {&gThrowCamMode, "Throw", configureThrow},
    {nullptr, nullptr, nullptr},
};

int findCameraModeIndex(const char* name)
{
    if (!name)
        return -1;
    // "default" is an alias for row 0, the chase mode. A valid index does not promise a mode: the
    // row's pointer may still be null.
    if (compareNoCase(name, "default") == 0)
        return 0;
    for (int i = 0; gCameraModeTable[i].name; ++i)
        if (compareNoCase(name, gCameraModeTable[i].name) == 0)
            return i;
    return -1;
}

WChaseCam* gameChaseCam()
{
    return gWorldModes ? &gWorldModes->chase : nullptr;
}

NoRollFreeCamMode* gameFreeCam()
{
    return gWorldModes ? &gWorldModes->free : nullptr;
}

WScriptCam* gameScriptCam()
{
    return gWorldModes ? &gWorldModes->script : nullptr;
}

WTrackCam* gameTrackCam()
{
    return gWorldModes ? &gWorldModes->track : nullptr;
}

void startWorldCameraModes()
{
    gWorldModes = std::make_unique<WorldCameraModes>();
    gCameraModeTable[kChaseRow].mode = &gWorldModes->chase;
    gCameraModeTable[kFreeRow].mode = &gWorldModes->free;
    gCameraModeTable[kScriptRow].mode = &gWorldModes->script;
    gCameraModeTable[kTrackRow].mode = &gWorldModes->track;
}

void stopWorldCameraModes()
{
    // The rows are emptied before the modes are destroyed, so the table does not hold a pointer to
    // a dead mode.
    for (int row : {kChaseRow, kFreeRow, kScriptRow, kTrackRow})
        gCameraModeTable[row].mode = nullptr;
    gWorldModes.reset();
}

// ---- QVCamController ------------------------------------------------------------

const char* QVCamController::getModeName(const CamControllerMode* mode) const
{
    // Without this test a null mode would match the first row whose mode is not built and be
    // reported as "Chase".
    if (!mode)
        return nullptr;
    for (int i = 0; gCameraModeTable[i].name; ++i)
        if (gCameraModeTable[i].mode == mode)
            return gCameraModeTable[i].name;
    return nullptr;
}

CamControllerMode* QVCamController::findCameraMode(const char* name)
{
    const int index = findCameraModeIndex(name);
    return index < 0 ? nullptr : gCameraModeTable[index].mode;
}

void QVCamController::getListenerFrame(Point3& position, Point3& direction, Point3& up) const
{
    WCamControllerBase::getListenerFrame(position, direction, up);
    // Without a world or a player object in port 0, the base's frame stands unchanged.
    const auto* player = gWorld ? dynamic_cast<const WorldObject*>(gWorld->getPortObject(0)) : nullptr;
    if (!player)
        return;
    Point3 centre;
    float radius = 0.0f;
    player->getBoundingSphere(centre, radius);
    // Moves the position alone; direction and up stay the camera's. With the camera at y = -8 and
    // the sphere's centre at y = 0, the listener ends at y = -2.
    position = position + kListenerShare * (centre - position);
}

// ---- QVCameraMgr ----------------------------------------------------------------

std::unique_ptr<WCamControllerBase> QVCameraMgr::createController()
{
    return std::make_unique<QVCamController>();
}

void QVCameraMgr::updateCameraValues(float dt)
{
    CameraMgr::updateCameraValues(dt);
}

void QVCameraMgr::init()
{
    // 1.
    CameraMgr::init();
    // 2.
    if (GrView* view = getView()) {
        XForm3 camera;
        camera.setIdentity();
        camera.row[3].set(0.0f, -50.0f, 15.0f);
        camera.swapRowsYZ();
        view->setCameraMatrix(camera);
        // The controller is refreshed after the view has its new matrix, so that it picks up this
        // one and not the previous one.
        if (WCamControllerBase* controller = getController())
            controller->refreshView();
    }
    // 3.
    setClipRange(0.1f, 4000.0f, 0.0f);
    // 4.
    configureDefaults();
    // The book comes after the defaults so that its values win; a book that fails to load leaves
    // the defaults in place.
    loadCameraBook();
}

void QVCameraMgr::shutdown()
{
    if (getController()) {
        // Rows with a mode get the call whether or not that mode was in use; rows whose world mode
        // is not built are skipped.
        for (int i = 0; gCameraModeTable[i].name; ++i)
            if (CamControllerMode* mode = gCameraModeTable[i].mode)
                mode->onRemoved();
    }
    CameraMgr::shutdown();
}

void QVCameraMgr::configureDefaults()
{
    configureFlashlight(nullptr);
    configureThrow(nullptr);
}

void QVCameraMgr::configureFromBook(const PropertyBook* book)
{
    if (!book)
        return;
    for (int i = 0; i < book->getNumSets(); ++i) {
        const PropertySet* set = book->getSet(i);
        const char* name = set ? set->getName() : nullptr;
        const int row = findCameraModeIndex(name);
        // A set with no name or an unknown one gives -1 and is passed over, as are sets for rows
        // without a configure function, such as "Follow". Sets are applied in book order, so when
        // two name the same row the later one is applied last. A set named "default" tunes the
        // chase mode.
        if (row >= 0 && gCameraModeTable[row].configure)
            gCameraModeTable[row].configure(set);
    }
}

void QVCameraMgr::loadCameraBook()
{
    // 1.
    const ResourceId id = gBundleManager.nameToId(kCameraBookName);
    // Both 0 and 0xFFFFFFFF count as "no such resource".
    if (id == 0 || id == 0xFFFFFFFFu)
        return;
    // 2.
    ResourceRef ref;
    if (!gResourceManager.getResource(id, ref))
        return;
    // 3.
    configureFromBook(asPropertyBook(ref));
    // 4. The reference goes with the scope.
}
