/*
 * Makes the record for a requested kind and has it fetch its resource by name from the asset
 * provider, leaving it empty when there is no GUI manager or provider.
 */
#include "gui/GuiContent.h"

#include "gui/GuiManager.h"

namespace {
GuiAssetProvider* provider()
{
    return gGuiMgr ? gGuiMgr->getAssetProvider() : nullptr;
}
}

uint32_t GuiContent::storedKind(uint32_t kind)
{
    if (kind == kImage || kind == kFlipBook)
        return kImage;
    return kind == kLocalization ? kLocalization : kPlain;
}

std::unique_ptr<GuiContent> GuiContent::make(uint32_t kind)
{
    switch (storedKind(kind)) {
    case kImage:
        return std::make_unique<GuiBitmapContent>();
    case kLocalization:
        return std::make_unique<GuiLocalizationContent>();
    default:
        return std::make_unique<GuiContent>();
    }
}

GuiBitmapContent::~GuiBitmapContent()
{
    if (!ref_)
        return;
    if (GuiAssetProvider* assets = provider())
        assets->release(ref_);
}

void GuiBitmapContent::load(const char* name)
{
    // The name has to be stored first, because the fetch below reads it back through getName(); a
    // null name has become an empty string by then.
    GuiContent::load(name);
    if (GuiAssetProvider* assets = provider())
        assets->fetchTexture(getName(), ref_);
}

void GuiLocalizationContent::load(const char* name)
{
    GuiContent::load(name);
    if (GuiAssetProvider* assets = provider())
        assets->fetchLocalizerTable(getName(), holder_);
}
