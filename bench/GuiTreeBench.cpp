// Times the GUI tree's three walks against plain references, side by side in one run
// (bench/BenchCompare.h: interleaved repetitions, medians and the ratio's range; below 1
// the project is faster).
//
// A tree of 10^4 nodes, three children a node down to depth 8. updateTree and drawTree
// against a plain recursive walk over the same nodes making the same update, draw,
// pushTransform and popTransform calls; sendEventToTree with a script function bound on
// every node against as many direct PScript::callFunctionInt calls of that function.
// Every run checks its count of calls. Before timing, each case's project side runs once
// to grow the stacks and then 1000 times under an allocation counter: any heap
// allocation fails the program.
//
// Runs the device on SDL's offscreen driver when no video driver is set.
#include "Framework/FileManager.h"
#include "graphics/dx9/DX9Device.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiObject.h"
#include "gui/GuiObjectJunction.h"
#include "gui/GuiScript.h"
#include "parser/POperator.h"
#include "parser/PSymbol.h"
#include "platform/gpu/Gpu.h"
#include "platform/window/Window.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/TempTree.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"
#include "bench/BenchDevice.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace platform::gpu;
using testsupport::PVMAssembler;

constexpr int kNodes = 10000;
constexpr int kDepth = 8;
constexpr int kChildren = 3;

int gDraws = 0;
int gUpdates = 0;

// A node that draws nothing but counts its draws and updates.
class BenchNode : public GuiObject {
public:
    BenchNode() { clearFlags(kNoDraw); }
    void draw(float) override { ++gDraws; }
    void update(float dt) override
    {
        ++gUpdates;
        GuiObject::update(dt);
    }
};

// Every node a BenchNode, breadth first, until there are kNodes.
int buildTree(GuiObject& root)
{
    std::vector<std::pair<GuiObject*, int>> level{{&root, 0}};
    int count = 1;
    for (size_t at = 0; at < level.size() && count < kNodes; ++at) {
        auto [parent, depth] = level[at];
        if (depth == kDepth)
            continue;
        for (int c = 0; c < kChildren && count < kNodes; ++c, ++count) {
            GuiObject* child = new BenchNode();
            child->setPositionXYZ(float(c), 1.0f, 0.0f);
            parent->addChild(child, nullptr, false);
            level.push_back({child, depth + 1});
        }
    }
    return count;
}

// The reference walks: the same calls, no flags, fades, culling or deletion scopes.
void plainUpdate(GuiObject* node, float dt)
{
    node->update(dt);
    for (GuiObject* c = node->getFirstChild(); c; c = c->getNextSibling())
        plainUpdate(c, dt);
}

void plainDraw(GuiObject* node, float alpha)
{
    XForm3 local;
    node->getLocalXForm(local);
    gDX9Device.pushTransform(local, 6, 1.0f);
    const float a = node->getFade() * alpha;
    node->draw(a);
    for (GuiObject* c = node->getFirstChild(); c; c = c->getNextSibling())
        plainDraw(c, a);
    gDX9Device.popTransform();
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

    OpenDevice() { ready = device.open("gui tree bench", 64, 48); }
    ~OpenDevice() { gDX9Device.shutdown(); }
};

// Focuses every interface, so updates deliver.
class BenchManager : public GuiManager {
public:
    bool isFocusedInterface(const GuiObject*) const override { return true; }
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
    BenchManager manager;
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
        // Walks without script functions.
        GuiObject root;
        const int nodes = buildTree(root);
        const int drawn = nodes - 1;  // the root has nothing to draw

        // Events: the same tree shape with the handler on every node.
        GuiInterface interface;
        interface.setScript(std::make_unique<GuiScript>());
        GuiScript& script = *interface.getScript();
        if (!script.load("Bench")) {
            std::fprintf(stderr, "the handler module did not load\n");
            return 1;
        }
        const PFuncSymbol* handle = script.findFunction("Bench::handle");
        const PFuncSymbol* read = script.findFunction("Bench::count");
        buildTree(interface);
        std::vector<GuiObject*> bound;
        for (GuiObject* n = &interface; n;) {
            n->setFunctionFromScript("Bench::handle", &script);
            bound.push_back(n);
            if (n->getFirstChild()) {
                n = n->getFirstChild();
                continue;
            }
            while (n && !n->getNextSibling())
                n = n->getParent();
            n = n ? n->getNextSibling() : nullptr;
        }
        auto count = [&] { return script.callFunctionInt(read, 0); };

        const std::vector<benchcompare::Case> cases = {
            {"updateTree, 1e4 nodes",
             [&] {
                 gUpdates = 0;
                 root.updateTree(0.016f);
                 return gUpdates == nodes - 1;
             },
             [&] {
                 gUpdates = 0;
                 plainUpdate(&root, 0.016f);
                 return gUpdates == nodes - 1;
             }},
            {"drawTree, 1e4 nodes",
             [&] {
                 gDraws = 0;
                 root.drawTree(1.0f);
                 return gDraws == drawn && gDX9Device.transformDepth() == depth;
             },
             [&] {
                 gDraws = 0;
                 plainDraw(&root, 1.0f);
                 return gDraws == drawn && gDX9Device.transformDepth() == depth;
             }},
            {"sendEventToTree, 1e4 handlers",
             [&] {
                 const int before = count();
                 interface.sendEventToTree(false, gevt_Initialize);
                 return count() - before == int(bound.size());
             },
             [&] {
                 const int before = count();
                 for (GuiObject* n : bound) {
                     GuiEvent event(gevt_Initialize, -1, 0, 0.0f);
                     GuiObjectJunction object(n);
                     script.callFunctionInt(handle, 2, &object, &event);
                 }
                 return count() - before == int(bound.size());
             }},
        };
        status |= benchcompare::printAllocations(cases, 1000);
        status |= benchcompare::run("GUI tree walks against plain recursive walks", "plain", cases, options);
    }
    gGuiMgr = saved;
    stopFileManager();
    return status;
}
