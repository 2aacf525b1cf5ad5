#include "character/ChComponent.h"

#include "character/ChDataRecords.h"
#include "character/CharacterBase.h"
#include "parser/PSymbol.h"

ChTypeRecord ChComponent::sType("ChComponent", "ChTypedObj", nullptr, sizeof(ChComponent));
ChTypeRecord ChScriptedComponent::sType("ChScriptedComponent", "ChComponent", nullptr, sizeof(ChScriptedComponent));
ChTypeRecord ChCollideable::sType("ChCollideable", "ChScriptedComponent", nullptr, sizeof(ChCollideable));

bool ChComponent::init(CharacterBase* owner, const ChPartDef* def)
{
    owner_ = owner;
    def_ = def;
    return initProperties(def ? def->set : nullptr);
}

void ChScriptedComponent::fillCallbackNames(const char** names) const
{
    names[0] = "onInit";
    names[1] = "onShutdown";
}

int ChScriptedComponent::getCallbackIndex(int position) const
{
    return callbackMap_ && position >= 0 && position < callbackMap_->count() ? callbackMap_->index(position) : -1;
}

void ChCollideable::fillCallbackNames(const char** names) const
{
    ChScriptedComponent::fillCallbackNames(names);
    names[2] = "onHitChar";
    names[3] = "onHitObj";
    names[4] = "onProcess";
    names[5] = "onActivate";
    names[6] = "onDeactivate";
}

void ChCollideable::enable()
{
    if (enabled_ || !owner_)
        return;
    owner_->linkCollideable(this);
    enabled_ = true;
}

void ChCollideable::disable()
{
    if (!enabled_ || !owner_)
        return;
    owner_->unlinkCollideable(this);
    enabled_ = false;
}

float ChCollideable::estimateReach(const void*, float, float, int) const
{
    return 0.0f;
}
