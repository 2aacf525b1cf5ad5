// The game's camera manager and controller: ten named camera modes, four of the world's
// (chase, free, script, track) and six of the game's, tuned at every start of play from
// "\common\camera.prx.prd".
//
// The game's modes are constant-initialised globals; the world's four are built by the
// start-up (startWorldCameraModes) and are missing from the table before it and after
// stopWorldCameraModes. Main thread only.
#pragma once

#include "World/CameraMgr.h"
#include "World/WCamController.h"

class CamControllerMode;
class NoRollFreeCamMode;
class PropertyBook;
class PropertySet;
class WChaseCam;
class WScriptCam;
class WTrackCam;

// A row of the mode table: the mode, its name and the operation its book set configures.
struct CameraModeRow {
    CamControllerMode* mode;
    const char* name;
    void (*configure)(const PropertySet* set);
};

// The ten rows, then an all-zero row.
constexpr int kCameraModeCount = 10;
extern CameraModeRow gCameraModeTable[kCameraModeCount + 1];

// 0 for "default"; else the first row of that name (case ignored); -1 for none or null.
int findCameraModeIndex(const char* name);

class QVCamController final : public WCamControllerBase {
public:
    // The modes are the process's: the controller only lets go of them.
    ~QVCamController() override { dropModes(); }

    // The row name of the mode; null when no row holds it.
    const char* getModeName(const CamControllerMode* mode) const override;
    // The mode of findCameraModeIndex's row; null for -1. Needs no controller.
    CamControllerMode* findMode(const char* name) override { return findCameraMode(name); }
    // The base's frame with the position 0.75 of the way to the centre of the player's
    // bounding sphere, where the sound listener sits between the camera and the hero.
    void getListenerFrame(Point3& position, Point3& direction, Point3& up) const override;

    static CamControllerMode* findCameraMode(const char* name);
};

class QVCameraMgr final : public CameraMgr {
public:
    static constexpr const char* kCameraBookName = "\\common\\camera.prx.prd";

    QVCameraMgr() = default;
    // The modes leave before the controller goes.
    ~QVCameraMgr() override { QVCameraMgr::shutdown(); }

    std::unique_ptr<WCamControllerBase> createController() override;
    void updateCameraValues(float dt) override;
    // The base's, then the camera at (0, -50, 15) with the identity rotation, the clip
    // range 0.1 to 4000 and the modes' tuning: both flashlight modes at their defaults,
    // then the camera book.
    void init() override;
    // Every mode of the table removed in table order, then the base's.
    void shutdown() override;

    // Each top-level named set of the book configures its row; a missing book or one of
    // another kind configures nothing.
    static void loadCameraBook();
    // Both flashlight modes at their defaults (and "Throw" with its limit), so that a book
    // without their sets, or no book, still gives usable cameras.
    static void configureDefaults();
    // The same for a book at hand (null: nothing).
    static void configureFromBook(const PropertyBook* book);
};

// The world's four camera modes of the table, null outside their start-up row.
WChaseCam* gameChaseCam();
NoRollFreeCamMode* gameFreeCam();
WScriptCam* gameScriptCam();
WTrackCam* gameTrackCam();

// Start-up: the world's modes enter the table; stop takes them out and destroys them.
void startWorldCameraModes();
void stopWorldCameraModes();
