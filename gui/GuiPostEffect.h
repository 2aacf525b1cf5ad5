// The post-effect values of GUI scripts and value fields: a bloom, a fog and a blur
// parameter record. Each blends with weights (value-field evaluation blends the records
// of the volumes around a point); the GUI manager hands the records it evaluated to the
// after-effects and to its render state (GuiManager::setupRender).
//
// A record starts at what the renderer does when nothing is handed over: the
// after-effects' defaults, fog that reaches nothing. Script values hold a record by its
// handle, so they read empty once it goes.
#pragma once

#include "Framework/Color.h"
#include "Framework/Point2.h"
#include "gui/GuiHandle.h"

class PVariable;
class WValueField;

struct GuiBloom {
    static constexpr int kParameterCount = 5;

    // Threshold, intensity, deviation, scale, luminance mix.
    float parameters[kParameterCount] = {1.0f, 0.5f, 0.5f, 0.5f, 1.0f};
    float gamma = 1.0f;
    float contrast = 1.0f;

    // An index outside 0-4 is ignored.
    void setParameter(int index, float value);
    // False, `out` unchanged, for an index outside 0-4.
    bool getParameter(int index, float& out) const;
    void setGamma(float value) { gamma = value; }
    float getGamma() const { return gamma; }
    void setContrast(float value) { contrast = value; }
    float getContrast() const { return contrast; }

    // out's parameters := the weighted sum of the values'; its gamma and contrast stay.
    static void blend(GuiBloom& out, int count, const GuiBloom* const* values, const float* weights);

    static constexpr GuiHandleKind kHandleKind = GuiHandleKind::Bloom;
    // The handle script values keep for the record (a slot taken at the first ask).
    GuiHandle getHandle() { return handleSlot.acquire(this, kHandleKind); }
    GuiHandleSlot handleSlot;
};

struct GuiFog {
    float start = 0.0f;
    float end = 0.0f;
    float maxDensity = 1.0f;
    Color color{0.0f, 0.0f, 0.0f, 1.0f};

    void setFogStart(float value) { start = value; }
    float getFogStart() const { return start; }
    void setFogEnd(float value) { end = value; }
    float getFogEnd() const { return end; }
    void setMaxFogDensity(float value) { maxDensity = value; }
    float getMaxFogDensity() const { return maxDensity; }
    void setFogColor(const Color& value) { color = value; }
    const Color& getFogColor() const { return color; }

    // Every field of out := the weighted sum of the values'.
    static void blend(GuiFog& out, int count, const GuiFog* const* values, const float* weights);

    static constexpr GuiHandleKind kHandleKind = GuiHandleKind::Fog;
    // The handle script values keep for the record (a slot taken at the first ask).
    GuiHandle getHandle() { return handleSlot.acquire(this, kHandleKind); }
    GuiHandleSlot handleSlot;
};

struct GuiBlur {
    static constexpr int kParameterCount = 9;

    // Blur amount, near A, near B, far A, far B, radial amount, radial A, radial B,
    // radial stretch.
    float parameters[kParameterCount] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.2f};
    Point2 radialCenter{0.0f, 0.0f};
    Color radialColor{0.0f, 0.0f, 0.0f, 0.0f};

    // An index outside 0-8 is ignored.
    void setParameter(int index, float value);
    // False, `out` unchanged, for an index outside 0-8.
    bool getParameter(int index, float& out) const;
    void setRadialCenter(const Point2& value) { radialCenter = value; }
    const Point2& getRadialCenter() const { return radialCenter; }
    void setRadialColor(const Color& value) { radialColor = value; }
    const Color& getRadialColor() const { return radialColor; }

    // Every field of out := the weighted sum of the values'.
    static void blend(GuiBlur& out, int count, const GuiBlur* const* values, const float* weights);

    static constexpr GuiHandleKind kHandleKind = GuiHandleKind::Blur;
    // The handle script values keep for the record (a slot taken at the first ask).
    GuiHandle getHandle() { return handleSlot.acquire(this, kHandleKind); }
    GuiHandleSlot handleSlot;
};

// The kinds of the GUI manager's post-effect list.
enum class GuiPostEffectKind : int { Bloom, Fog, Blur };
inline constexpr int kGuiPostEffectKinds = 3;

// A slot of the list: whether it is present and enabled, the value field it is evaluated
// in (none: the value is handed over as it stands), a value of the field's class bound
// to the manager's record of the kind, and whether it is being evaluated (an assignment
// to the value then blends instead of rebinding).
struct GuiPostEffectSlot {
    bool present = false;
    bool enabled = false;
    WValueField* field = nullptr;
    PVariable* value = nullptr;
    bool evaluating = false;
};
