/*
 * Builds, edits and copies the lights of GUI 3D content and the light sets that group them. A
 * light here only records values: its setters change the description or the ambient colour and
 * raise the changed mark, which a clone also starts with. A light set embeds its own light manager
 * and deletes its children itself.
 */
#include "gui/GuiLight.h"

// ---- GuiLight ------------------------------------------------------------------------

GuiLight::GuiLight() : GuiObject(kLight, kNoDraw), desc_(LightDesc::defaults(LightDesc::kDirectional))
{
    desc_.direction = Point3(0.0f, 0.0f, -1.0f);
    desc_.diffuse = Color(0.5019608f, 0.5019608f, 0.5019608f, 1.0f);
    desc_.setAttenuation(1000.0f, 0.0f, 0);
    desc_.Theta = 0.5235988f;
    desc_.Phi = 0.4363323f;
}

GuiObject* GuiLight::clone(GuiObject* target)
{
    GuiLight* const copy = target ? static_cast<GuiLight*>(target) : new GuiLight();
    copyBaseInto(*copy);
    copy->options_ = options_;
    copy->desc_ = desc_;
    // Raised whatever this light's own mark says, because the copy's description has just been
    // written.
    copy->changed_ = true;
    return copy;
}

void GuiLight::setAmbient(const Color& colour)
{
    ambient_ = colour;
    changed_ = true;
}

void GuiLight::setDiffuse(const Color& colour)
{
    desc_.diffuse = colour;
    changed_ = true;
}

void GuiLight::setRange(float range)
{
    desc_.setAttenuation(range, 0.0f, 0);
    changed_ = true;
}

void GuiLight::setSpotAngles(float theta, float phi)
{
    desc_.Theta = theta;
    desc_.Phi = phi;
    changed_ = true;
}

void GuiLight::setLightType(int32_t type)
{
    desc_.type = type;
    changed_ = true;
}

// ---- GuiLightSet ---------------------------------------------------------------------

GuiLightSet::GuiLightSet(const char* name) : GuiObject(kLightSet, kNoDraw | kHasLightSet), lights_(this)
{
    if (name)
        setName(name);
}

GuiLightSet::~GuiLightSet()
{
    // Deleting a child must unlink it, which is what moves the loop on. Members are destroyed only
    // after this body, so lights_ still stands for each child that goes.
    while (GuiObject* child = getFirstChild())
        delete child;
}

GuiObject* GuiLightSet::clone(GuiObject* target)
{
    GuiLightSet* const copy = target ? static_cast<GuiLightSet*>(target) : new GuiLightSet();
    copyBaseInto(*copy);
    return copy;
}
