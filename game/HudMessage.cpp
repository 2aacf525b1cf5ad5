/*
 * Looks up a text by key, formats it with typed arguments and passes it to the HUD script. The
 * format is checked against the arguments before it reaches the formatter, so a mismatch costs
 * only the formatting, not the message.
 */
#include "game/HudMessage.h"

#include "Framework/LocalizationManager.h"
#include "Framework/PackageApp.h"
#include "Framework/String.h"
#include "gui/GuiManager.h"

#include <cstring>

namespace {

// Whether every conversion of the format takes the next argument, of its kind.
bool conversionsMatch(const char* format, std::span<const PFormatArgument> arguments)
{
    // Arguments left over are accepted: "Done" with one int passes, while "%d %d" with one int
    // fails at the second conversion.
    size_t next = 0;
    for (const char* at = format; *at; ++at) {
        if (*at != '%')
            continue;
        ++at;
        if (*at == '%')
            continue;
        while (*at && std::strchr("-+ #0", *at))
            ++at;
        while (*at >= '0' && *at <= '9')
            ++at;
        if (*at == '.') {
            ++at;
            while (*at >= '0' && *at <= '9')
                ++at;
        }
        while (*at == 'h' || *at == 'l')
            ++at;
        // strchr also finds the terminator, so without this test a format ending in '%' would pass
        // as an int conversion and the loop would step past its end.
        if (!*at)
            return false;
        PFormatArgument::Kind kind;
        if (std::strchr("diouxXc", *at))
            kind = PFormatArgument::kInt;
        else if (std::strchr("eEfFgGaA", *at))
            kind = PFormatArgument::kFloat;
        else if (*at == 's')
            kind = PFormatArgument::kText;
        else
            return false;  // %n, %p, '*' and the unknown ones
        if (next >= arguments.size() || arguments[next].kind != kind)
            return false;
        ++next;
    }
    return true;
}

} // namespace

const char* localizedText(const char* key)
{
    return gLocalizationManager.lookup(key, nullptr, gApp ? gApp->getLanguage() : 0);
}

const char* formatLocalized(char* buffer, int size, const char* format, std::span<const PFormatArgument> arguments)
{
    // Lets a null from localizedText be passed straight in.
    if (!format)
        format = "";
    if (conversionsMatch(format, arguments))
        pvFormat(buffer, size, format, arguments);
    else
        copyString(buffer, size_t(size), format);
    return buffer;
}

void showHudMessage(const char* text)
{
    if (gGuiMgr)
        gGuiMgr->vCallScriptS("Hud::hudMessage", text);
}
