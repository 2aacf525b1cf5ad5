// Reads arbitrary bytes as an effect definition image and walks everything an accepted
// record holds: the strings, the sub-effect lists and the curve keys.
#include "graphics/EffectDef.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    fuzzReached();
    // A copy of exactly the input's size, so a read past it is caught.
    std::vector<uint8_t> image(data, data + size);
    EffectDefData record;
    if (!record.read(image.data(), image.size()))
        return 0;
    size_t sum = std::strlen(record.textureName.c_str()) + std::strlen(record.meshName.c_str()) +
                 std::strlen(record.soundEventName());
    for (const SubEffectSet& set : record.subEffectSets)
        for (const std::vector<SubEffectRef>& list : set.lists)
            for (const SubEffectRef& ref : list)
                sum += std::strlen(ref.name.c_str());
    for (const EffectCurve& curve : record.curves)
        for (const CurveKey& key : curve.keys)
            sum += size_t(key.time);
    volatile size_t keep = sum;
    (void)keep;
    return 0;
}
