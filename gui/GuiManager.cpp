#include "gui/GuiManager.h"

#include "Framework/AssertionHandler.h"
#include "gui/GuiObject.h"
#include "parser/PScript.h"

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
GuiObject* makeObject() { return new GuiObject(); }

// One constructor per type code; each class adds its row as it is built.
using Maker = GuiObject* (*)();
constexpr Maker kMakers[GuiObject::kPolygon + 1] = {makeObject};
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

int GuiManager::sendEventToObject(GuiObject*, int, int, int, float) { return 0; }

const PFuncSymbol* GuiManager::findScriptFunction(const char* name)
{
    return currentScript_ && name ? currentScript_->findFunction(name) : nullptr;
}

void GuiManager::pushInterface(GuiObject* interface, PScript* script)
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
