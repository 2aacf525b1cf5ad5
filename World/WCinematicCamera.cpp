/*
 * Plays a camera track when a chosen world message arrives and gives the camera back afterwards.
 * The message handler starts play, which loads the manager's shared track mode and names this
 * object its owner. The mode's later done message returns through the same handler and ends the
 * shot.
 */
#include "World/WCinematicCamera.h"

#include "World/CameraMgr.h"
#include "World/WTrackCam.h"
#include "World/WorldMessageData.h"
#include "graphics/CameraDef.h"

TypedObjectClass WCinematicCamera::sClass(static_cast<int32_t>(sizeof(WCinematicCamera)),
                                          &constructTypedObject<WCinematicCamera>, "WCinematicCamera",
                                          "TScriptedObject");

void WCinematicCamera::init(const PropertySet* templateSet)
{
    initFromTemplate(templateSet);
}

void WCinematicCamera::setCamera(ResourceBase* resource)
{
    track_.set(resource);
    if (!asCameraDef(track_))
        track_.release();
}

void WCinematicCamera::play()
{
    WTrackCam* mode = gCameraMgr ? gCameraMgr->findTrackMode() : nullptr;
    if (!mode)
        return;
    // Track and owner are set before the switch, so the mode already has both when setCamMode is
    // called.
    mode->setTrack(track_.get(), false, 0, 0.0f, false, 1.0f, skippable_);
    mode->owner.set(this);
    gCameraMgr->setCamMode("Track", transitionIn_);
}

int WCinematicCamera::onMessage(WorldMessageData* message)
{
    if (!message)
        return 0;
    if (message->id == messageId_ && (!oneShot_ || !played_)) {
        played_ = true;
        play();
    }
    if (message->id == kTrackDoneMessage && gCameraMgr)
        gCameraMgr->setPrevCamMode(message->intValue == 1 ? 0.0f : transitionOut_);
    return 0;
}
