/*
 * Fills the yaw-pitch settings from a property set.
 */
#include "character/ChYawPitchInput.h"

#include "Framework/PropertyBook.h"

void ChYawPitchInput::read(const PropertySet* set)
{
    *this = ChYawPitchInput();
    // The settings were reset just above, so a null set leaves the defaults and nothing from an
    // earlier read.
    if (!set)
        return;
    source = set->getIntProp("YawPitchInput", 0);
    maxPitch = set->getFloatProp("MaxPitch", 0.0f);
    minPitch = set->getFloatProp("MinPitch", 0.0f);
    maxAbsYaw = set->getFloatProp("MaxAbsYaw", 0.0f);
    pitchScale = set->getFloatProp("ControllerPitchScale", 1.0f);
    yawScale = set->getFloatProp("ControllerYawScale", 1.0f);
    pitchOffset = set->getFloatProp("ControllerPitchOffset", 0.0f);
}
