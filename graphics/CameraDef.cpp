/*
 * Checks a camera image once in create, so that later sample reads need only an index check. The
 * animation is optional: when the reference holds none, the node index is stored without a tree to
 * test it against.
 */
#include "graphics/CameraDef.h"

#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTreeAnim.h"


CameraDef* CameraDef::create(ResourceImage image, const ResourceRef& animation)
{
    uint32_t node = 0;
    uint32_t count = 0;
    uint32_t offset = 0;
    if (image.size() < kMinimumSize || !image.read(kNodeField, node) || !image.read(kSampleCountField, count) ||
        !image.read(kSampleOffsetField, offset) || !image.containsArray(offset, count, 4, 4))
        return nullptr;
    const NodeTreeAnim* anim = asNodeTreeAnim(animation);
    if (anim && node >= uint32_t(anim->getNodeCount()))
        return nullptr;
    auto* camera = new CameraDef;
    camera->image_ = std::move(image);
    camera->animation_.set(anim ? animation.get() : nullptr);
    camera->node_ = node;
    camera->sampleCount_ = count;
    camera->sampleOffset_ = offset;
    return camera;
}

ResourceType* CameraDef::getType() const
{
    return &gRTCameraDef;
}

const NodeTreeAnim* CameraDef::getAnimation() const
{
    return asNodeTreeAnim(animation_);
}

float CameraDef::getSample(uint32_t index) const
{
    float value = 0.0f;
    if (index < sampleCount_)
        image_.read(uint64_t(sampleOffset_) + 4 * uint64_t(index), value);
    return value;
}

float CameraDef::sampleCurve(float t) const
{
    if (sampleCount_ == 0)
        return 0.0f;
    // Written as a negation so that NaN, which fails every ordered comparison, ends here and never
    // reaches the integer conversion below.
    if (sampleCount_ == 1 || !(t > 0.001f))
        return getSample(0);
    if (t >= 0.999f)
        return getSample(sampleCount_ - 1);
    // With 5 samples and t = 0.6, a is 2.4: the result is sample 2 plus 0.4 of the step to sample
    // 3.
    const double a = double(t) * double(sampleCount_ - 1);
    // a < count - 1 here, so i + 1 is a sample; the clamp only guards the rounding.
    uint32_t i = uint32_t(a);
    if (i > sampleCount_ - 2)
        i = sampleCount_ - 2;
    const float s0 = getSample(i);
    const float s1 = getSample(i + 1);
    return s0 + (s1 - s0) * float(a - double(i));
}

const CameraDef* asCameraDef(const ResourceRef& ref)
{
    const ResourceBase* r = ref.get();
    return r && r->getType() == &gRTCameraDef ? static_cast<const CameraDef*>(r) : nullptr;
}
