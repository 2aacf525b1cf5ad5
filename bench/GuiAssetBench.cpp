// Times the GUI asset provider's name cache and the GUI manager's post-effect hand-over
// against their plain cores, side by side in one run (bench/BenchCompare.h: interleaved
// repetitions, medians and the ratio's range; below 1 the project is faster).
//
// cachedNameToId: eight font names, every one a hit, against plain nameToId of the same
// names through the bundle manager (64 named resources mounted). setupRender with bloom,
// fog and blur slots, each on a value field of 8 nested spheres around the GUI camera,
// against three bare calcValue calls at the camera's position. Every run checks its
// results. Before timing, each case's project side runs once and then 1000 times under
// an allocation counter: any heap allocation fails the program.
//
// Runs the device on SDL's offscreen driver when no video driver is set.
#include "Framework/ResourceManager.h"
#include "World/WValueField.h"
#include "graphics/AfterFXMgr.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiCamera.h"
#include "gui/GuiManager.h"
#include "gui/GuiPostEffect.h"
#include "parser/PBinding.h"
#include "parser/PFloat.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/DefaultFontBundle.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/RomBundle.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"
#include "bench/BenchDevice.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kNames = 8;
constexpr int kFieldNodes = 8;

// A script value carrying a post-effect record: its own, or (made by its type) the GUI
// manager's record of its kind.
template <class Record, Record& (*ManagerRecord)()>
class RecordValue final : public PVariable {
public:
    RecordValue() : record(&ManagerRecord()) {}
    explicit RecordValue(bool) : record(&own) {}
    ParserType* getScriptType() const override;
    void copyFrom(const PVariable& other) override { *record = *static_cast<const RecordValue&>(other).record; }
    Record own;
    Record* record;
};

template <class Value, class Record>
class TypeRecordValue final : public TypePBinding<Value> {
public:
    using TypePBinding<Value>::TypePBinding;
    void blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const override
    {
        const Record* records[WValueField::kMaxContributions];
        float w[WValueField::kMaxContributions];
        for (int k = 0; k < count && k < WValueField::kMaxContributions; ++k) {
            records[k] = static_cast<Value*>(values[k])->record;
            w[k] = static_cast<PFloat*>(weights[k])->value;
        }
        Record::blend(*static_cast<Value*>(result)->record, count, records, w);
    }
};

GuiBloom& managerBloom() { return gGuiMgr->getBloom(); }
GuiFog& managerFog() { return gGuiMgr->getFog(); }
GuiBlur& managerBlur() { return gGuiMgr->getBlur(); }

using BloomValue = RecordValue<GuiBloom, managerBloom>;
using FogValue = RecordValue<GuiFog, managerFog>;
using BlurValue = RecordValue<GuiBlur, managerBlur>;
TypeRecordValue<BloomValue, GuiBloom> gTypeBloomValue{"BenchBloom", &gTypePVariable, {}, 8};
TypeRecordValue<FogValue, GuiFog> gTypeFogValue{"BenchFog", &gTypePVariable, {}, 8};
TypeRecordValue<BlurValue, GuiBlur> gTypeBlurValue{"BenchBlur", &gTypePVariable, {}, 8};

template <>
ParserType* BloomValue::getScriptType() const { return &gTypeBloomValue; }
template <>
ParserType* FogValue::getScriptType() const { return &gTypeFogValue; }
template <>
ParserType* BlurValue::getScriptType() const { return &gTypeBlurValue; }

// A field of spheres of radius 10, 20 ... 80 about the origin, node i's record set by `fill`.
template <class Value>
struct Field {
    WValueField field;
    std::vector<std::unique_ptr<Value>> values;
    std::vector<std::unique_ptr<WValueFieldNode>> nodes;

    template <class Fill>
    Field(ParserType* type, Fill fill)
    {
        field.scriptClass = type;
        for (int i = 0; i < kFieldNodes; ++i) {
            values.push_back(std::make_unique<Value>(true));
            fill(values.back()->own, i);
            nodes.push_back(std::make_unique<WValueFieldNode>());
            const float radius = 10.0f * float(i + 1);
            nodes.back()->setPrimitive(3, radius, radius, radius);
            nodes.back()->value = values.back().get();
            field.pushNode(nodes.back().get());
        }
    }
    ~Field() { nodes.clear(); }
};

struct OpenDevice {
    BenchDevice device;
    bool ready = false;

    OpenDevice() { ready = device.open("gui asset bench", 64, 48); }
    ~OpenDevice() { gDX9Device.shutdown(); }
};

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    OpenDevice device;
    if (!device.ready) {
        std::fprintf(stderr, "the device could not be created\n");
        return 1;
    }
    provideGraphicsResourceTypes();
    int status = 0;
    {
        testsupport::ResourceTestScope scope;
        testsupport::BundleWriter writer;
        writer.addType("Font", 4102);
        for (int i = 0; i < 64; ++i)
            writer.addResource(testsupport::namedEntry(0x8000 + uint32_t(i), "Font",
                                                       "Gui\\Fonts\\Font" + std::to_string(i) + ".fdx",
                                                       testsupport::defaultFontFdx(0)));
        testsupport::RomBundle rom(writer.build());
        if (!rom) {
            std::fprintf(stderr, "the bundle did not mount\n");
            return 1;
        }
        GuiManager manager;
        GuiManager* const saved = gGuiMgr;
        gGuiMgr = &manager;
        manager.init();
        GuiAssetProvider& provider = *manager.getAssetProvider();

        std::string names[kNames];
        ResourceId ids[kNames];
        for (int i = 0; i < kNames; ++i) {
            names[i] = "Font" + std::to_string(i * 7) + ".fdx";
            ids[i] = 0x8000 + uint32_t(i * 7);
            provider.cachedNameToId(names[i].c_str(), "PRDFont");
        }

        Field<BloomValue> bloom(&gTypeBloomValue, [](GuiBloom& r, int i) { r.parameters[0] = 0.1f * float(i); });
        Field<FogValue> fog(&gTypeFogValue, [](GuiFog& r, int i) { r.start = 100.0f * float(i + 1); });
        Field<BlurValue> blur(&gTypeBlurValue, [](GuiBlur& r, int i) { r.parameters[0] = float(i); });
        BloomValue bloomSlot;
        FogValue fogSlot;
        BlurValue blurSlot;
        manager.setPostEffect(GuiPostEffectKind::Bloom, &bloom.field, &bloomSlot, true);
        manager.setPostEffect(GuiPostEffectKind::Fog, &fog.field, &fogSlot, true);
        manager.setPostEffect(GuiPostEffectKind::Blur, &blur.field, &blurSlot, true);
        const Point3 eye(9.5f, 0.0f, 0.0f);
        manager.getCamera()->setRow(3, eye);
        BloomValue bloomOut(true);
        FogValue fogOut(true);
        BlurValue blurOut(true);
        const size_t states = gDX9Device.renderStateDepth();

        const std::vector<benchcompare::Case> cases = {
            {"cachedNameToId, 8 hits",
             [&] {
                 bool ok = true;
                 for (int i = 0; i < kNames; ++i)
                     ok = provider.cachedNameToId(names[i].c_str(), "PRDFont") == ids[i] && ok;
                 return ok;
             },
             [&] {
                 bool ok = true;
                 for (int i = 0; i < kNames; ++i)
                     ok = provider.nameToId(names[i].c_str(), "PRDFont", 0) == ids[i] && ok;
                 return ok;
             }},
            {"setupRender, 3 slots of 8 nodes",
             [&] {
                 manager.setupRender(true);
                 const bool pushed = gDX9Device.renderStateDepth() == states + 1;
                 manager.popRenderState();
                 return pushed && manager.renderState().FogStart > 100.0f && gAfterFXMgr.blurAmount > 0.0f;
             },
             [&] {
                 bloom.field.calcValue(eye, &bloomOut);
                 fog.field.calcValue(eye, &fogOut);
                 blur.field.calcValue(eye, &blurOut);
                 return fogOut.own.start > 100.0f && blurOut.own.parameters[0] > 0.0f;
             }},
        };
        status |= benchcompare::printAllocations(cases, 1000);
        status |= benchcompare::run("GUI asset names and post-effects against their plain cores",
                                    "plain", cases, options);
        manager.shutdown();
        gGuiMgr = saved;
    }
    return status;
}
