#include "gui/GuiInterface.h"

#include "gui/GuiManager.h"
#include "gui/GuiScript.h"

GuiInterface::~GuiInterface()
{
    gGuiMgr->interfaceGone(this);
    script_.reset();
}

void GuiInterface::setScript(std::unique_ptr<GuiScript> script)
{
    script_ = std::move(script);
}
