#include "gui/GuiManager.h"

#include "Framework/AssertionHandler.h"
#include "gui/Gui2D.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiObject.h"
#include "gui/GuiObjectJunction.h"
#include "gui/GuiScript.h"

namespace {
GuiManager gDefaultManager;

// Capacity in steps of 4, so a walk allocates only while the stacks grow.
template <typename T>
void reserveInFours(std::vector<T>& v)
{
    if (v.size() == v.capacity())
        v.reserve((v.size() + 4) & ~size_t(3));
}

void reportOverflow(const char* what)
{
    gAssertionHandler.report(__LINE__, __FILE__, what);
}
}

GuiManager* gGuiMgr = &gDefaultManager;

namespace {
template <class T>
GuiObject* make() { return new T(); }

// One constructor per type code; each class adds its row as it is built.
using Maker = GuiObject* (*)();
constexpr Maker kMakers[GuiObject::kPolygon + 1] = {
    make<GuiObject>, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, make<GuiXref>,
    nullptr, nullptr, nullptr, make<Gui2D>,
};
}

GuiManager::GuiManager() = default;
GuiManager::~GuiManager() = default;

std::unique_ptr<GuiAssetProvider> GuiManager::createAssetProvider()
{
    auto provider = std::make_unique<GuiAssetProvider>();
    provider->init();
    return provider;
}

void GuiManager::init()
{
    if (!assetProvider_)
        assetProvider_ = createAssetProvider();
}

void GuiManager::interfaceGone(GuiInterface* interface)
{
    if (interface && interface->getScript() && interface->getScript() == currentScript_)
        currentScript_ = nullptr;
}

GuiObject* GuiManager::createObject(int code) const
{
    if (code < 0 || code > GuiObject::kPolygon || !kMakers[code])
        return nullptr;
    GuiObject* object = kMakers[code]();
    object->setFlags(GuiObject::kRunTime);
    return object;
}

bool GuiManager::isFocusedInterface(const GuiObject*) const { return false; }

int GuiManager::sendEventToObject(GuiObject* node, int eventId, int controller, int integer, float value)
{
    const PFuncSymbol* const function = node ? node->getFunction() : nullptr;
    if (!function || !currentScript_)
        return 0;
    // The handler may delete the node: it stays allocated until the call is over.
    const GuiWalk walk;
    GuiEvent event(static_cast<uint32_t>(eventId), controller, integer, value);
    GuiObjectJunction object(node);
    return currentScript_->callFunctionInt(function, 2, &object, &event);
}

const PFuncSymbol* GuiManager::findScriptFunction(const char* name, GuiScript*& script)
{
    script = nullptr;
    const PFuncSymbol* found = currentScript_ && name ? currentScript_->findFunction(name) : nullptr;
    if (found)
        script = currentScript_;
    return found;
}

void GuiManager::pushInterface(GuiObject* interface, GuiScript* script)
{
    reserveInFours(interfaces_);
    reserveInFours(scripts_);
    interfaces_.push_back(interface);
    pushedScript_.push_back(script != nullptr);
    if (script) {
        scripts_.push_back(currentScript_);
        currentScript_ = script;
    }
}

void GuiManager::popInterface()
{
    if (interfaces_.empty())
        return;
    interfaces_.pop_back();
    const bool pushed = pushedScript_.back();
    pushedScript_.pop_back();
    if (pushed) {
        currentScript_ = scripts_.back();
        scripts_.pop_back();
    }
}

void GuiManager::pushLightSet(LightMgr* lights)
{
    if (lightDepth_ >= kStackDepth) {
        if (lightOverflow_++ == 0)
            reportOverflow("GuiManager: more than 32 nested light sets");
        return;
    }
    lightSets_[lightDepth_++] = lights;
}

void GuiManager::popLightSet()
{
    if (lightOverflow_ > 0) {
        --lightOverflow_;
        return;
    }
    if (lightDepth_ > 0)
        --lightDepth_;
}

LightMgr* GuiManager::currentLightSet() const { return lightDepth_ > 0 ? lightSets_[lightDepth_ - 1] : nullptr; }

void GuiManager::restoreRenderContextBits(uint32_t bits)
{
    if ((bits ^ renderBits_) & 0x4)
        popView();
    renderBits_ = bits;
}

void GuiManager::pushView()
{
    if (viewDepth_ >= kStackDepth) {
        if (viewOverflow_++ == 0)
            reportOverflow("GuiManager: more than 32 nested views");
        return;
    }
    ++viewDepth_;
}

void GuiManager::popView()
{
    if (viewOverflow_ > 0) {
        --viewOverflow_;
        return;
    }
    if (viewDepth_ > 0)
        --viewDepth_;
}
