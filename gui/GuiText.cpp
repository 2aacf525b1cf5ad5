#include "gui/GuiText.h"

#include "gui/GuiAssetProvider.h"
#include "gui/GuiManager.h"

GuiObject* GuiText::clone(GuiObject* target)
{
    GuiText* const copy = target ? static_cast<GuiText*>(target) : new GuiText();
    copyBaseInto(*copy);
    copy->text_.assignText(text_.c_str());
    return copy;
}

bool GuiText::setText(const char* text)
{
    if (!text)
        return false;
    text_.assignText(text);
    setFlags(kTextChanged);
    return true;
}

void GuiText::setFont(const char* name)
{
    GuiAssetProvider* const assets = gGuiMgr ? gGuiMgr->getAssetProvider() : nullptr;
    if (assets && name)
        assets->fetchFont(name, font_);
    setFlags(kTextChanged);
}
