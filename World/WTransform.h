// A named transform that levels place as a reference point (a spawn point, a target, a
// camera position) for scripts to read. It is neither added to the world nor processed.
#pragma once

#include "Framework/String.h"
#include "Framework/XForm3.h"
#include "World/NamedObject.h"

class WTransform : public NamedObject {
public:
    WTransform() { transform_.setIdentity(); }
    // 3. initFromTemplate only.
    void init(const PropertySet* templateSet) override;

    // The whole transform, as "setXForm" stores it.
    void setXForm(const XForm3& transform) { transform_ = transform; }
    const XForm3& getXForm() const { return transform_; }
    const Point3& getPosition() const { return transform_.row[3]; }
    // The Y row: the direction the transform faces.
    const Point3& getFacingVector() const { return transform_.row[1]; }
    void getYawPitchRoll(float& yaw, float& pitch, float& roll) const { transform_.getYawPitchRoll(yaw, pitch, roll); }
    const String& text() const { return text_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    XForm3 transform_;
    String text_;
};
