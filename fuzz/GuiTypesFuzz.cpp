// The GUI script types under arbitrary calls. Each input is linked as a module into a GUI
// script's table (the GUI types registered) and run through the module harness
// (fuzz/FuzzModuleRun.h); then every method of every registered GUI type is called
// natively on an empty, a stale and a bound value. Arguments and results are values of
// the declared types with numbers, names and bindings taken from the input: nodes of a
// small tree, a deleted node, a screen, a live and a killed co-routine. No call may crash
// or leave anything on the context's stack.
#include "Framework/FileManager.h"
#include "gui/GuiCoRoutine.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiObject.h"
#include "gui/GuiObjectJunction.h"
#include "gui/GuiScreen.h"
#include "gui/GuiScript.h"
#include "gui/bindings/GuiCoRoutineJunction.h"
#include "gui/bindings/GuiScreenJunction.h"
#include "gui/bindings/GuiScriptTypes.h"
#include "fuzz/FuzzModuleRun.h"
#include "fuzz/FuzzReach.h"
#include "parser/POperator.h"
#include "parser/PStringBuffer.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/TempTree.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class Quiet final : public PVAdapter {
public:
    void print(const char*) override {}
    void printf(const char*, ...) override {}
};

// yield_result Rig::spin (GuiObject o) { yield_result y; for (;;) yield y; }
// int Rig::tick (GuiObject o) { return 1; }   void Rig::cleanup (GuiObject o) {}
testsupport::PVMAssembler::Module rigModule()
{
    using P = testsupport::PVMAssembler;
    P a;
    const auto yieldType = a.nativeType("yield_result");
    const auto intType = a.nativeType("int");
    const auto objectType = a.nativeType("GuiObject", 8);
    const auto one = a.intConstant(1);
    const auto spin = a.label(), tick = a.label(), cleanup = a.label();
    a.function("Rig::spin", spin, P::signature(yieldType, {objectType}));
    a.function("Rig::tick", tick, P::signature(intType, {objectType}));
    a.function("Rig::cleanup", cleanup, P::signature(P::kNoType, {objectType}));
    a.enter(a.frame({})).ret();
    const auto f = a.frame({yieldType});
    a.place(spin).enter(f);
    const auto loop = a.here();
    a.local(f, 0).yield().drop(1).jump(loop);
    a.place(tick).enter(a.frame({})).constant(one).returnValue();
    a.place(cleanup).enter(a.frame({})).ret();
    return a.finish();
}

// The GUI manager and the script every input links into, for the whole run.
struct Rig {
    Rig()
    {
        startFileManager();
        gFileManager.addSearchRoot(tree.enginePath("").c_str());
        const testsupport::PVMAssembler::Module module = rigModule();
        tree.write("Rig.pvm", std::string(module.bytes.begin(), module.bytes.end()));
        gGuiMgr = &manager;
        manager.init();
        if (!script.load("Rig"))
            std::abort();
        for (int i = 0; i < kGuiScriptTypeCount - 1; ++i)
            if (auto* binding = dynamic_cast<TypePBindingBase*>(kGuiScriptTypes[i]))
                types.push_back(binding);
    }

    testsupport::TempTree tree;
    GuiManager manager;
    GuiScript script;
    std::vector<TypePBindingBase*> types;
};

// The things of one input; all gone at its end. The calls may delete any of them (the
// manager's and the nodes' own methods do), so they are held by handle and read afresh.
struct Scene {
    explicit Scene(Rig& rig) : rig_(rig)
    {
        rig.manager.setCurrentScript(&rig.script);
        auto* ui = new GuiInterface();
        ui->setName("Menu");
        root.setObject(ui);
        for (GuiObjectJunction& child : children) {
            auto* node = new GuiObject();
            node->setName("Child");
            node->setParent(ui);
            child.setObject(node);
        }
        auto* gone = new GuiObject();
        stale.setObject(gone);
        gone->deleteObject();
        screen.setScreen(rig.manager.createScreen(false));
        GuiCoRoutine* running = rig.manager.installCoRoutine("", "Rig::spin", ui, 0);
        if (running)
            running->setCleanupFunction("Rig::cleanup");
        live.setCoRoutine(running);
        killed.setCoRoutine(
            rig.manager.installCoRoutine("", "Rig::tick", children[0].getObject(), GuiCoRoutine::kAttached));
        if (killed.getCoRoutine())
            killed.getCoRoutine()->kill();
    }
    ~Scene()
    {
        rig_.manager.destroyAllCoRoutines();
        // Nodes the calls took out of the tree or made are the manager's: its shutdown
        // deletes those still parentless, the tree's root among them.
        if (GuiObject* ui = root.getObject())
            rig_.manager.keepRunTimeObject(ui);
        rig_.manager.shutdown();
        rig_.manager.init();
        rig_.manager.setCurrentScript(nullptr);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // One of the nodes, null once it is gone.
    GuiObject* object(uint32_t n) const
    {
        const GuiObjectJunction* const all[] = {&root, &children[0], &children[1]};
        return all[n % 3]->getObject();
    }

    Rig& rig_;
    GuiObjectJunction root;
    GuiObjectJunction children[2];
    GuiObjectJunction stale;
    GuiScreenJunction screen;
    GuiCoRoutineJunction live;
    GuiCoRoutineJunction killed;
};

Scene* gScene = nullptr;

const char* const kNames[] = {"", "Rig::spin", "Rig::tick", "Rig::cleanup", "Rig::missing", "Rig", "Missing",
                              "Menu", "Child", "menus\\Rig", "GuiObject"};

// Strings get names; node, screen and co-routine values one of the scene's, a gone one or
// none.
void fill(PVariable* value, fuzzmodule::Numbers& numbers)
{
    const uint32_t n = numbers.next();
    if (PStringBuffer* text = value->textValue()) {
        text->assignText(kNames[n % std::size(kNames)]);
    } else if (isGuiObjectJunction(*value)) {
        auto& node = static_cast<GuiObjectJunction&>(*value);
        if (n % 4 == 1)
            node.copyFrom(gScene->stale);
        else if (n % 4 > 1)
            node.setObject(gScene->object(n / 4));
    } else if (auto* screen = dynamic_cast<GuiScreenJunction*>(value)) {
        if (n % 2)
            screen->copyFrom(gScene->screen);
    } else if (auto* coRoutine = dynamic_cast<GuiCoRoutineJunction*>(value)) {
        if (n % 3 == 1)
            coRoutine->copyFrom(gScene->live);
        else if (n % 3 == 2)
            coRoutine->copyFrom(gScene->killed);
    }
}

// A value of each state: 0 empty, 1 stale, 2 bound.
void bind(PVariable* value, int state, fuzzmodule::Numbers& numbers)
{
    if (state == 0)
        return;
    if (isGuiObjectJunction(*value)) {
        auto& node = static_cast<GuiObjectJunction&>(*value);
        state == 1 ? node.copyFrom(gScene->stale) : node.setObject(gScene->object(numbers.next()));
    } else if (auto* screen = dynamic_cast<GuiScreenJunction*>(value)) {
        if (state == 2)
            screen->copyFrom(gScene->screen);
    } else if (auto* coRoutine = dynamic_cast<GuiCoRoutineJunction*>(value)) {
        state == 1 ? coRoutine->copyFrom(gScene->killed) : coRoutine->copyFrom(gScene->live);
    }
}

// Every method of the type's chain on a value of each state, directly.
void callEveryMethod(TypePBindingBase& type, PVMContext& context, fuzzmodule::Numbers& numbers)
{
    alignas(std::max_align_t) unsigned char memory[256];
    if (type.getInstanceSize() > int(sizeof memory))
        return;
    for (int state = 0; state < 3; ++state) {
        for (const ParserType* level = &type; level; level = level->getBaseType()) {
            const auto* binding = dynamic_cast<const TypePBindingBase*>(level);
            if (!binding)
                break;
            for (const PMethodEntry& method : binding->methods()) {
                PVariable* value = type.construct(memory);
                bind(value, state, numbers);
                fuzzmodule::Values values(&method.descriptor, numbers, fill);
                PVMContext::setRunBound(fuzzmodule::kCallBound);
                pvCallMethod(value, method.descriptor.index, context, values.result(), values.count(),
                             values.arguments());
                if (context.hasStack())
                    std::abort();  // the call left its block behind
                value->~PVariable();
            }
        }
    }
    PVMContext::clearRunBound();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig rig;
    fuzzReached();
    std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(image.get(), data, size);
    Quiet quiet;
    fuzzmodule::Numbers numbers(data, size);
    PSymbolTable& table = rig.script.table();
    rig.manager.setCurrentScript(&rig.script);
    auto* module = new PModule(&table);
    if (module->link(image.get(), size, quiet))
        fuzzmodule::runBounded(*module, table, quiet, numbers);
    // Co-routines the module installed run its functions: they go before it.
    rig.manager.destroyAllCoRoutines();
    destroyModule(module);

    Scene scene(rig);
    gScene = &scene;
    PVMContext context;
    context.attach(&table);
    for (TypePBindingBase* type : rig.types)
        callEveryMethod(*type, context, numbers);
    context.clear();
    // A round of updates steps whatever the calls installed.
    rig.manager.update(1.0f / 60.0f);
    gScene = nullptr;
    return 0;
}
