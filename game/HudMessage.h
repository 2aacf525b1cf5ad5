// Messages the game state shows through the HUD ("Hud::hudMessage"), from localized texts
// that are printf formats. A text is data: it is formatted only when each of its
// conversions takes the next argument of its kind; otherwise it is shown as it stands.
#pragma once

#include "parser/PStringFormat.h"

#include <span>

// The text of the key in the pushed tables, in the application's language, or null.
const char* localizedText(const char* key);
// The text formatted into `buffer` (or copied as it stands, see above); the buffer.
const char* formatLocalized(char* buffer, int size, const char* format, std::span<const PFormatArgument> arguments);
// "Hud::hudMessage" with the text; nothing without a GUI manager.
void showHudMessage(const char* text);
