// The records behind script message values: a world message, and a damage message that
// adds where and how hard something was hit. Objects exchange them through
// TScriptedObject::sendMessage and dispatchMessage; scripts see them as "WorldMessage"
// and "DamageMessage" values (World/WorldMessageInterface.h).
#pragma once

#include "Framework/Point3.h"
#include "Framework/String.h"

#include <cstdint>

class TScriptedObject;

struct WorldMessageData {
    WorldMessageData() = default;
    WorldMessageData(const WorldMessageData&) = default;
    WorldMessageData& operator=(const WorldMessageData&) = default;
    // Virtual so that an owning value frees a damage record whole.
    virtual ~WorldMessageData() = default;

    TScriptedObject* sender = nullptr;  // plain pointer, no id
    TScriptedObject* object = nullptr;  // what the message is about
    int32_t id = 0;
    String text;
    int32_t intValue = 0;
    float floatValue = 0.0f;
};

struct DamageMessageData : WorldMessageData {
    // Fills the damage fields in one call.
    void set(float amount, int32_t damageType, int32_t hitDetail, const Point3& position, const Point3& direction,
             const Point3& normal, int32_t reactionLevel, float knockbackSpeed);

    Point3 position;
    Point3 direction;
    Point3 normal;
    float amount = 0.0f;
    int32_t damageType = 0;
    int32_t hitDetail = 0;  // written by the projectile hit code; scripts neither read nor write it
    int32_t reactionLevel = 0;
    float knockbackSpeed = 5.0f;
};
