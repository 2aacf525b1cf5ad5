// Times interfaces against the same work without them, side by side in one run
// (bench/BenchCompare.h: interleaved repetitions, medians and the ratio's range; below 1
// the project is faster).
//
// 10^5 GuiInterface::sendEvent(0, gevt_Down) routed to the focus object's script function
// against as many direct GuiManager::sendEventToObject calls of that object; drawTree of
// an interface over 1000 nodes (its placement and render-context bits) against the same
// nodes under a plain root. Every run checks its count of calls. Before timing, each
// case's project side runs once to grow the stacks and then 100 times under an
// allocation counter: any heap allocation fails the program.
//
// Runs the device on SDL's offscreen driver when no video driver is set.
#include "Framework/FileManager.h"
#include "graphics/dx9/DX9Device.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiObject.h"
#include "gui/GuiScript.h"
#include "parser/POperator.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/TempTree.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"
#include "bench/BenchDevice.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testsupport::PVMAssembler;

constexpr int kEvents = 100000;
constexpr int kNodes = 1000;

int gDraws = 0;

// A node that draws nothing but counts its draws.
class BenchNode : public GuiObject {
public:
    BenchNode() { clearFlags(kNoDraw); }
    void draw(float) override { ++gDraws; }
};

// kNodes nodes below the root, ten a level in a chain of fans.
void buildTree(GuiObject& root)
{
    GuiObject* parent = &root;
    for (int i = 0; i < kNodes; ++i) {
        GuiObject* child = new BenchNode();
        child->setPositionXYZ(float(i % 10), 1.0f, 0.5f);
        parent->addChild(child, nullptr, false);
        if (i % 10 == 9)
            parent = child;
    }
}

// int Bench::handle(GuiObject, GuiEvent) { gCount += 1; return 7; } and
// int Bench::count() { return gCount; }.
PVMAssembler::Module handlerModule()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto objectType = a.nativeType("GuiObject", 8);
    const auto eventType = a.nativeType("GuiEvent", 20);
    const auto count = a.global("gCount", intType);
    const auto one = a.intConstant(1);
    const auto seven = a.intConstant(7);
    const auto handle = a.label();
    const auto read = a.label();
    a.function("Bench::handle", handle, PVMAssembler::signature(intType, {objectType, eventType}));
    a.function("Bench::count", read, PVMAssembler::signature(intType));
    a.enter(a.frame({})).ret();
    a.place(handle).enter(a.frame({}));
    a.global(count).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    a.constant(seven).returnValue();
    a.place(read).enter(a.frame({})).global(count).returnValue();
    return a.finish();
}

// The bench device, shut down at the end of the run.
struct OpenDevice {
    BenchDevice device;
    bool ready = false;

    OpenDevice() { ready = device.open("gui interface bench", 64, 48); }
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
    GuiManager manager;
    GuiManager* const saved = gGuiMgr;
    gGuiMgr = &manager;
    const size_t depth = gDX9Device.transformDepth();

    startFileManager();
    testsupport::TempTree files;
    gFileManager.addSearchRoot(files.enginePath("").c_str());
    const std::vector<uint8_t> module = handlerModule().bytes;
    files.write("Bench.pvm", std::string(module.begin(), module.end()));

    int status = 0;
    {
        // Events: the interface's focus object for controller 0 has the handler.
        GuiInterface routed;
        auto* target = new GuiObject();
        target->setFunctionFromScript("Bench::handle", nullptr);
        routed.addChild(target, nullptr, false);
        if (!routed.setScript("Bench.pvm")) {
            std::fprintf(stderr, "the handler module did not load\n");
            return 1;
        }
        GuiScript& script = *routed.getScript();
        const PFuncSymbol* read = script.findFunction("Bench::count");
        routed.setFocus(0, target, false);
        auto count = [&] { return script.callFunctionInt(read, 0); };

        // Draws: the same nodes under an interface and under a plain root.
        GuiInterface ui;
        buildTree(ui);
        GuiObject plain;
        buildTree(plain);

        const std::vector<benchcompare::Case> cases = {
            {"sendEvent, 1e5 gevt_Down",
             [&] {
                 const int before = count();
                 for (int i = 0; i < kEvents; ++i)
                     routed.sendEvent(0, gevt_Down, 0, 0.0f);
                 return count() - before == kEvents;
             },
             [&] {
                 const int before = count();
                 GuiScript* const current = manager.getCurrentScript();
                 manager.setCurrentScript(&script);
                 for (int i = 0; i < kEvents; ++i)
                     manager.sendEventToObject(target, gevt_Down, 0, 0, 0.0f);
                 manager.setCurrentScript(current);
                 return count() - before == kEvents;
             }},
            {"drawTree, interface of 1e3 nodes",
             [&] {
                 gDraws = 0;
                 ui.drawTree(1.0f);
                 return gDraws == kNodes && gDX9Device.transformDepth() == depth &&
                        manager.getRenderContextBits() == 0;
             },
             [&] {
                 gDraws = 0;
                 plain.drawTree(1.0f);
                 return gDraws == kNodes && gDX9Device.transformDepth() == depth;
             }},
        };
        status |= benchcompare::printAllocations(cases, 100);
        status |= benchcompare::run("Interfaces against the same work without them", "direct", cases, options);
    }
    gGuiMgr = saved;
    stopFileManager();
    return status;
}
