/*
 * Gives scripts a table of named calls and carries each one out on the application object, the
 * version record or the localization manager. A script's method name leads through kMethods to a
 * Method index, and callMethod() switches on that index, reads the arguments from a PVMCallBlock
 * and leaves the result there. Without an application, the queries answer 0 and the actions do
 * nothing. screenCap() works across frames: it lists a handler with the event manager, and the
 * handler's next update event takes it off again, with armed_ recording whether it is listed.
 */
#include "Framework/app/PackageAppInterface.h"

#include "Framework/LocalizationManager.h"
#include "Framework/PEventManager.h"
#include "Framework/PackageApp.h"
#include "Framework/app/VersionInfo.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PVMCallBlock.h"

#include <cstring>

namespace {

using namespace PMethodTable;

// gTypeInvalid closes each parameter list; the count given beside the list in kMethods (kOne,
// kThree) leaves that closing entry out.
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kFloat[] = {&gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kTextTextInt[] = {&gTypePString, &gTypePString, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kTextTextText[] = {&gTypePString, &gTypePString, &gTypePString, &gTypeInvalid};

using A = PackageAppInterface;
// The result type declared here has to agree with what callMethod() sets for the same index:
// gTypePInt goes with setResultInt(), and gTypeInvalid marks a call that sets no result.
constexpr PMethodEntry kMethods[] = {
    {"reboot", method(A::kReboot, &gTypeInvalid)},
    {"screenCap", method(A::kScreenCap, &gTypeInvalid)},
    {"getPlatform", method(A::kGetPlatform, &gTypePInt)},
    {"getConfiguration", method(A::kGetConfiguration, &gTypePInt)},
    {"getRegion", method(A::kGetRegion, &gTypePInt)},
    {"getLanguage", method(A::kGetLanguage, &gTypePInt)},
    {"memUsed", method(A::kMemUsed, &gTypePInt)},
    {"debugSetting", method(A::kDebugSetting, &gTypePInt, kTextTextInt, kThree)},
    {"setDebugSetting", method(A::kSetDebugSetting, &gTypeInvalid, kTextTextInt, kThree)},
    {"setDebugSettingString", method(A::kSetDebugSettingString, &gTypeInvalid, kTextTextText, kThree)},
    {"writeDebugSettings", method(A::kWriteDebugSettings, &gTypeInvalid)},
    {"setDebugMessage", method(A::kSetDebugMessage, &gTypeInvalid, kText, kOne)},
    {"getVersion", method(A::kGetVersion, &gTypePString)},
    {"isLocalizeIdentifier", method(A::kIsLocalizeIdentifier, &gTypePInt, kText, kOne)},
    {"localizeString", method(A::kLocalizeString, &gTypePString, kText, kOne)},
    {"dumpResources", method(A::kDumpResources, &gTypeInvalid)},
    {"setBrightness", method(A::kSetBrightness, &gTypeInvalid, kFloat, kOne)},
    {"getBrightness", method(A::kGetBrightness, &gTypePFloat)},
    {"pauseGame", method(A::kPauseGame, &gTypeInvalid, kInt, kOne)},
    {"isGamePaused", method(A::kIsGamePaused, &gTypePInt)},
    {"getPackageAppMode", method(A::kGetPackageAppMode, &gTypePInt)},
    {"hasNextPackage", method(A::kHasNextPackage, &gTypePInt)},
    {"enableHomeMenu", method(A::kEnableHomeMenu, &gTypeInvalid, kInt, kOne)},
};

// The application's lookup of a key in its current language; null when none.
const char* localize(const PVMCallBlock& call)
{
    const char* key = call.argText(0);
    // The language comes from the application, so without one no lookup is made.
    return gApp ? gLocalizationManager.lookup(key, nullptr, gApp->getLanguage()) : nullptr;
}

// `size` is the whole buffer, and the buffer must already hold a terminated string. With size 500
// and 498 characters used, one more fits beside the NUL; with 499 used, nothing is added. Null
// text is skipped.
void appendBounded(char* buffer, size_t size, const char* text)
{
    const size_t used = std::strlen(buffer);
    if (text && used + 1 < size)
        std::strncat(buffer, text, size - used - 1);
}

} // namespace

constinit TypePackageAppInterface gTypePackageAppInterface{"PackageApp", &gTypePVariable, kMethods, 32, "gApp"};

bool PackageAppInterfaceWrapper::handleEvent(const PEvent& event)
{
    // The armed test keeps a further update event from removing the handler twice.
    if (event.type == kEventUpdate && owner_.armed_)
        owner_.disarm();
    return true;
}

PackageAppInterface::PackageAppInterface() : captureHandler_(*this)
{
    captureHandler_.priority = 2;
    captureHandler_.ignoreMask = 0;
}

PackageAppInterface::~PackageAppInterface()
{
    // The event manager was given the address of a member, which would dangle once this object is
    // gone.
    if (armed_)
        disarm();
}

ParserType* PackageAppInterface::getScriptType() const
{
    return &gTypePackageAppInterface;
}

// No picture is taken: the handler only marks the frame.
void PackageAppInterface::screenCap()
{
    // A repeated call before the next update changes nothing, so the handler is listed once.
    if (armed_)
        return;
    armed_ = true;
    gEventManager->addHandler(&captureHandler_, false, 2);
}

void PackageAppInterface::disarm()
{
    // There is no check here: both callers test armed_ first, which pairs each removal with one
    // addHandler().
    gEventManager->removeHandler(&captureHandler_);
    armed_ = false;
}

void PackageAppInterface::callMethod(int index, PVMContext& context)
{
    // Indices outside this class's own range belong to the base class, which gets the context
    // before a call block is made from it.
    if (index < kReboot || index >= kMethodEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    PVMCallBlock call(context);
    PackageApp* app = gApp;
    switch (index) {
    case kReboot:
        if (app)
            app->reboot(0, 0, 0, 0, 0);
        break;
    case kScreenCap:
        screenCap();
        break;
    case kGetPlatform:
        call.setResultInt(app ? app->getPlatform() : 0);
        break;
    case kGetConfiguration:
        call.setResultInt(app ? app->getConfiguration() : 0);
        break;
    case kGetRegion:
        call.setResultInt(app ? app->getRegion() : 0);
        break;
    case kGetLanguage:
        call.setResultInt(app ? app->getLanguage() : 0);
        break;
    case kMemUsed:
        call.setResultInt(0);
        break;
    case kDebugSetting: {
        // No setting is looked up: the script gets its own third argument back, so a default of 5
        // returns 5, and a missing integer returns 0.
        const int32_t* fallback = call.argInt(2);
        call.setResultInt(fallback ? *fallback : 0);
        break;
    }
    case kGetVersion: {
        // The zero fill matters, because appendBounded() starts by measuring the string already
        // there. An absent version text or info line adds nothing, but the line feed between them
        // stays.
        char text[kVersionSize] = {};
        appendBounded(text, sizeof text, gVersionInfo.versionText());
        appendBounded(text, sizeof text, "\n");
        appendBounded(text, sizeof text, gVersionInfo.infoLine());
        call.setResultText(text);
        break;
    }
    case kIsLocalizeIdentifier:
        call.setResultInt(localize(call) ? 1 : 0);
        break;
    case kLocalizeString: {
        const char* text = localize(call);
        // A key that is not found gives empty text, not the key itself; isLocalizeIdentifier tells
        // the two cases apart.
        call.setResultText(text ? text : "");
        break;
    }
    case kGetBrightness:
        // A constant, since setBrightness has no case in this switch and stores nothing.
        call.setResultFloat(1.0f);
        break;
    case kPauseGame:
        // Any value but 0 pauses and 0 resumes; without an integer argument the pause state is
        // left alone.
        if (const int32_t* paused = call.argInt(0); paused && app)
            app->setPaused(*paused != 0);
        break;
    case kIsGamePaused:
        call.setResultInt(app && app->isPaused() ? 1 : 0);
        break;
    case kGetPackageAppMode:
        call.setResultInt(app ? app->appMode : 0);
        break;
    case kHasNextPackage:
        call.setResultInt(app && app->pendingPackage ? 1 : 0);
        break;
    default:
        // The settings, messages, brightness and home-menu calls do nothing here.
        break;
    }
    // Cases leave by break, not return, so that every call handled here reaches finish(),
    // including those that do nothing.
    call.finish();
}
