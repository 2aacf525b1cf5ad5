/*
 * Mixes post-effect records field by field and guards indexed access to their parameter arrays.
 * The three blends share one summing helper, run once per field over the whole list, and a colour
 * runs it once per channel. Nothing is normalised or clamped, so the caller's weights alone set
 * the scale of the result.
 */
#include "gui/GuiPostEffect.h"

namespace {

// The weighted sum of one field of the values (null values count nothing).
template <class Record, class Read>
float weightedSum(int count, const Record* const* values, const float* weights, Read read)
{
    // Weights apply as given, without division by their total: values 4 and 2 with weights 0.25
    // and 0.5 give 1 + 1 = 2, and 1 if the second record is null.
    float sum = 0.0f;
    for (int k = 0; k < count; ++k) {
        if (values[k])
            sum += weights[k] * read(*values[k]);
    }
    return sum;
}

template <class Record>
Color weightedColor(int count, const Record* const* values, const float* weights, Color Record::*member)
{
    // Alpha is weighted like the other channels, so one opaque colour at weight 0.5 comes out with
    // alpha 0.5.
    return Color(weightedSum(count, values, weights, [member](const Record& v) { return (v.*member).r; }),
                 weightedSum(count, values, weights, [member](const Record& v) { return (v.*member).g; }),
                 weightedSum(count, values, weights, [member](const Record& v) { return (v.*member).b; }),
                 weightedSum(count, values, weights, [member](const Record& v) { return (v.*member).a; }));
}

} // namespace

// Each blend sums into locals before writing, so that out may be one of the values.

void GuiBloom::setParameter(int index, float value)
{
    // The index is signed, so both ends need the check before it reaches the array.
    if (index >= 0 && index < kParameterCount)
        parameters[index] = value;
}

bool GuiBloom::getParameter(int index, float& out) const
{
    if (index < 0 || index >= kParameterCount)
        return false;
    out = parameters[index];
    return true;
}

void GuiBloom::blend(GuiBloom& out, int count, const GuiBloom* const* values, const float* weights)
{
    float sums[kParameterCount];
    for (int f = 0; f < kParameterCount; ++f)
        sums[f] = weightedSum(count, values, weights, [f](const GuiBloom& v) { return v.parameters[f]; });
    // With count 0 or only null records the sums are 0, so out receives zeros, not the defaults of
    // a fresh record.
    for (int f = 0; f < kParameterCount; ++f)
        out.parameters[f] = sums[f];
}

void GuiFog::blend(GuiFog& out, int count, const GuiFog* const* values, const float* weights)
{
    const float start = weightedSum(count, values, weights, [](const GuiFog& v) { return v.start; });
    const float end = weightedSum(count, values, weights, [](const GuiFog& v) { return v.end; });
    const float density = weightedSum(count, values, weights, [](const GuiFog& v) { return v.maxDensity; });
    const Color color = weightedColor(count, values, weights, &GuiFog::color);
    // Fields are assigned singly, not as a whole record, so out keeps its own handleSlot and the
    // identity that script values refer to.
    out.start = start;
    out.end = end;
    out.maxDensity = density;
    out.color = color;
}

void GuiBlur::setParameter(int index, float value)
{
    if (index >= 0 && index < kParameterCount)
        parameters[index] = value;
}

bool GuiBlur::getParameter(int index, float& out) const
{
    if (index < 0 || index >= kParameterCount)
        return false;
    out = parameters[index];
    return true;
}

void GuiBlur::blend(GuiBlur& out, int count, const GuiBlur* const* values, const float* weights)
{
    float sums[kParameterCount];
    for (int f = 0; f < kParameterCount; ++f)
        sums[f] = weightedSum(count, values, weights, [f](const GuiBlur& v) { return v.parameters[f]; });
    // The centre is averaged per coordinate: x of 0 and 10 at weights 0.5 each gives 5.
    const Point2 center(weightedSum(count, values, weights, [](const GuiBlur& v) { return v.radialCenter.x; }),
                        weightedSum(count, values, weights, [](const GuiBlur& v) { return v.radialCenter.y; }));
    const Color color = weightedColor(count, values, weights, &GuiBlur::radialColor);
    for (int f = 0; f < kParameterCount; ++f)
        out.parameters[f] = sums[f];
    out.radialCenter = center;
    out.radialColor = color;
}
