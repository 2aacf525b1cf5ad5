/*
 * Makes framework text lines around a GuiText and hands them out only when the font gave them a
 * text object.
 */
#include "gui/GuiTextLine.h"

#include "gui/GuiManager.h"

GuiTextLine::GuiTextLine(const char* text, const char* fontName) : text_(text, fontName)
{
    // Measured once, so later setText calls leave it as it is; 0 without a font.
    initialHeight_ = text_.textHeight();
}

std::unique_ptr<GuiTextLine> GuiTextLine::create(const char* text, const char* fontName)
{
    std::unique_ptr<GuiTextLine> line(new GuiTextLine(text, fontName));
    if (!line->text_.getFontObject())
        return nullptr;
    return line;
}

// The manager's factory of framework text lines lives with the line.
std::unique_ptr<GuiFrameworkText> GuiManager::createText(const char* text, const char* fontName)
{
    return GuiTextLine::create(text, fontName);
}
