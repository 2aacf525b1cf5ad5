/*
 * Lets world scripts act on the running game: levels and players, the flashlight, fog, resource
 * names and spatial queries. Each script method is a free function that takes the call block;
 * kMethods describes it to the parser and kBodies holds it at the same position, so runWorldMethod
 * can get from a code to its body. Codes it does not take go on to WorldScriptInterface. The
 * bodies work on the game's global managers, and arguments are checked before those are changed.
 * Loading a level or restarting the shell only leaves a pending package with the application.
 */
#include "game/bindings/QVWorldScriptInterface.h"

#include "Framework/BundleManager.h"
#include "Framework/PEventManager.h"
#include "Framework/PackageApp.h"
#include "World/CameraMgr.h"
#include "World/ControllerMgr.h"
#include "World/SpatialDataMgr.h"
#include "World/TObjectInterface.h"
#include "World/TScriptedObject.h"
#include "World/WorldMessageInterface.h"
#include "World/WorldObject.h"
#include "World/WorldObjectInterface.h"
#include "World/WorldPackage.h"
#include "character/CharacterBase.h"
#include "game/FlashlightProjector.h"
#include "game/QVCommonState.h"
#include "game/QVShellPackage.h"
#include "game/QVWorld.h"
#include "game/QVWorldRenderer.h"
#include "parser/PColor.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PPoint2.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PStringFormat.h"
#include "parser/PVariablePointer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

using namespace PMethodTable;
using G = QVWorldScriptInterface;

constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* kIntType = &gTypePInt;
constexpr ParserType* kFloatType = &gTypePFloat;
constexpr ParserType* kTextType = &gTypePString;
constexpr ParserType* kObject = &gTypeWorldObjectInterface;
constexpr ParserType* kPointer = &gTypePVariablePointer;
// Until the character binding exists its objects come back as world objects.
constexpr ParserType* kCharacter = &gTypeWorldObjectInterface;
// Each argument list ends with gTypeInvalid, and the row using it states the same count: kFloats3
// holds three floats, and its row says kThree. A change to a list must be made in both places.
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntInt[] = {&gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntText[] = {&gTypePInt, &gTypePString, &gTypeInvalid};
constexpr ParserType* const kFloat[] = {&gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kFloats3[] = {&gTypePFloat, &gTypePFloat, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kMessage[] = {&gTypeWorldMessageInterface, &gTypeInvalid};
constexpr ParserType* const kSphere[] = {&gTypePPoint3, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kColour[] = {&gTypePColor, &gTypeInvalid};
constexpr ParserType* const kObjectArg[] = {&gTypeWorldObjectInterface, &gTypeInvalid};
constexpr ParserType* const kBlast[] = {&gTypePPoint3, &gTypePFloat, &gTypeDamageMessageInterface, &gTypeInvalid};
constexpr ParserType* const kGround[] = {&gTypePPoint3, &gTypeWorldObjectInterface, &gTypeInvalid};

// The result type must suit how the body writes its result: getPlayer and getFlashlightVarPtr hand
// out an instance through a variable pointer, while createPlayer and getFlashlightObject bind an
// object handle.
constexpr PMethodEntry kMethods[] = {
    {"restartShell", method(G::kRestartShell, kNone)},
    {"loadWorld", method(G::kLoadWorld, kNone, kText, kOne)},
    {"loadSounds", method(G::kLoadSounds, kIntType, kText, kOne)},
    {"sendMessageToAll", method(G::kSendMessageToAll, kNone, kMessage, kOne)},
    {"createPlayer", method(G::kCreatePlayer, kObject, kIntText, kTwo)},
    {"removePlayer", method(G::kRemovePlayer, kNone, kInt, kOne)},
    {"getPlayer", method(G::kGetPlayer, kPointer, kInt, kOne)},
    {"queueDelay", method(G::kQueueDelay, kNone, kIntInt, kTwo)},
    {"getControllerCount", method(G::kGetControllerCount, kIntType)},
    {"setBannerFont", method(G::kSetBannerFont, kNone, kText, kOne)},
    {"getTimeStep", method(G::kGetTimeStep, kFloatType)},
    {"isSphereVisible", method(G::kIsSphereVisible, kIntType, kSphere, kTwo)},
    {"getCameraPos", method(G::kGetCameraPos, &gTypePPoint3)},
    {"enableFlashlight", method(G::kEnableFlashlight, kNone)},
    {"disableFlashlight", method(G::kDisableFlashlight, kNone)},
    {"updateFlashlight", method(G::kUpdateFlashlight, kNone)},
    {"flashlightEnabled", method(G::kFlashlightEnabled, kIntType)},
    {"getFlashlightVarPtr", method(G::kGetFlashlightVarPtr, kPointer)},
    {"getFlashlightObject", method(G::kGetFlashlightObject, kObject)},
    {"getFlashlightCharacter", method(G::kGetFlashlightCharacter, kCharacter)},
    {"getFlashlightScreenLoc", method(G::kGetFlashlightScreenLoc, &gTypePPoint2, kInt, kOne)},
    {"getFlashlightWorldLoc", method(G::kGetFlashlightWorldLoc, &gTypePPoint3, kInt, kOne)},
    {"setFlashlightColor", method(G::kSetFlashlightColor, kNone, kColour, kOne)},
    {"setFlashlightProjection", method(G::kSetFlashlightProjection, kNone, kFloats3, kThree)},
    {"setFlashlightDistance", method(G::kSetFlashlightDistance, kNone, kFloat, kOne)},
    {"addFlashlightIgnore", method(G::kAddFlashlightIgnore, kNone, kObjectArg, kOne)},
    {"setFlashlightVantuMode", method(G::kSetFlashlightVantuMode, kNone, kInt, kOne)},
    {"setFogStart", method(G::kSetFogStart, kNone, kFloat, kOne)},
    {"setFogEnd", method(G::kSetFogEnd, kNone, kFloat, kOne)},
    {"setFogColour", method(G::kSetFogColour, kNone, kInt, kOne)},
    {"getFogColour", method(G::kGetFogColour, kTextType)},
    {"getFogRange", method(G::kGetFogRange, kTextType)},
    {"idToName", method(G::kIdToName, kTextType, kInt, kOne)},
    {"resolveResName", method(G::kResolveResName, kIntType, kText, kOne)},
    {"isValidResId", method(G::kIsValidResId, kIntType, kInt, kOne)},
    {"notifyStateChange", method(G::kNotifyStateChange, kNone, kIntInt, kTwo)},
    {"setWorldRendering", method(G::kSetWorldRendering, kNone, kInt, kOne)},
    {"getWorldRendering", method(G::kGetWorldRendering, kIntType)},
    {"createLightningBlast", method(G::kCreateLightningBlast, kNone, kBlast, kThree)},
    {"getGroundFlagsAndObjectAt", method(G::kGetGroundFlagsAndObjectAt, kIntType, kGround, kTwo)},
};
// The table must follow the enum without gaps. This proves the order of the names only; the bodies
// have a table of their own further down.
static_assert(pvRowsRunInOrder(kMethods, G::kRestartShell) && std::size(kMethods) == G::kMethodEnd - G::kRestartShell);

// The blast's object filter: every object but those of bits 0x40000000 and 0x80.
constexpr uint32_t kBlastObjects = 0xBFFFFF7Fu;
constexpr uint32_t kGroundSurfaces = 2;

QVWorld* world()
{
    // The cast gives null both without a world and with a world of another kind, so one test by
    // the caller covers both.
    return dynamic_cast<QVWorld*>(gWorld);
}

QVWorldRenderer* renderer()
{
    return dynamic_cast<QVWorldRenderer*>(gWorldRenderer);
}

// The first view record of the world's current step, or null.
const WorldViewRecord* firstView()
{
    // The pointer leads into the world's own step input, so callers use it within the same call
    // and do not keep it.
    return gWorld && gWorld->stepInput().viewCount > 0 ? &gWorld->stepInput().views[0] : nullptr;
}

bool isPort(const int32_t* port)
{
    // The null test comes first, so a missing argument counts as no port. A true answer also tells
    // the caller that the pointer may be read.
    return port && *port >= 0 && *port < WorldBase::kPortCount;
}

void restartShell(G&, const PVMCallBlock&)
{
    // The package is only noted as pending; the switch does not happen under the running script.
    if (gApp && gShellPackage)
        gApp->pendingPackage = gShellPackage;
}

// The level name field holds 63 characters and its end: a longer name would be cut into
// another level's name, so it is refused.
void loadWorld(G&, const PVMCallBlock& call)
{
    const char* name = call.argText(0);
    if (!name)
        return;
    if (std::strlen(name) >= size_t(QVGameStatus::kNameSize)) {
        std::fprintf(stderr, "loadWorld: the level name \"%.64s...\" is longer than 63 characters; nothing loads.\n",
                     name);
        return;
    }
    char* field = gCommonState.gameStatus.levelName;
    // The whole field is cleared because the copy below brings no end mark. Without this, "dock"
    // written over "harbour" would read "dockour".
    std::memset(field, 0, QVGameStatus::kNameSize);
    std::memcpy(field, name, std::strlen(name));
    if (gApp && gWorldPackage)
        gApp->pendingPackage = gWorldPackage;
}

void loadSounds(G&, const PVMCallBlock& call)
{
    call.setResultInt(0);
}

// Handlers may free objects of the list (their own among them) while the walk goes on.
void sendMessageToAll(G&, const PVMCallBlock& call)
{
    auto* message = call.argAs<WorldMessageInterface>(0);
    if (!message || !message->record() || !gWorld)
        return;
    // Objects are taken from a walk instead of following a link out of the one just handled, which
    // may no longer exist once its handler returns.
    WorldObjectWalk walk(WorldObjectWalk::kWorld, gWorld->objectList().first);
    while (WorldObject* object = walk.take())
        object->sendMessage(message->record(), true);
}

void createPlayer(G&, const PVMCallBlock& call)
{
    const int32_t* port = call.argInt(0);
    const char* name = call.argText(1);
    QVWorld* w = world();
    if (!port || !name || !w)
        return;
    // The new player goes straight to the script as an object handle; when an argument or the
    // world is missing, the result is left as it was passed.
    bindResult(call, w->createPlayer(name, *port));
}

void removePlayer(G&, const PVMCallBlock& call)
{
    const int32_t* port = call.argInt(0);
    // isPort stands last in the test and covers a null pointer, so the port number can be read in
    // the call below.
    if (QVWorld* w = world(); w && isPort(port))
        w->removePlayer(*port);
}

void getPlayer(G&, const PVMCallBlock& call)
{
    const int32_t* port = call.argInt(0);
    TypedObject* player = gWorld && isPort(port) ? gWorld->getPortObject(*port) : nullptr;
    // An object at the port that is not a scripted one becomes null in the cast, so the script
    // cannot tell it from an empty port.
    setResultInstance(call, dynamic_cast<TScriptedObject*>(player));
}

void queueDelay(G&, const PVMCallBlock& call)
{
    const int32_t* enable = call.argInt(0);
    const int32_t* port = call.argInt(1);
    // Any non-zero first argument counts as on; the second goes to the controller manager as
    // given.
    if (enable && port && gControllerMgr)
        gControllerMgr->enablePorts(*enable != 0, *port);
}

void getControllerCount(G&, const PVMCallBlock& call)
{
    call.setResultInt(gEventManager->mirror().padCount());
}

void setBannerFont(G&, const PVMCallBlock& call)
{
    const char* name = call.argText(0);
    if (QVWorldRenderer* r = renderer(); r && name)
        r->setBannerFont(name);
}

void getTimeStep(G&, const PVMCallBlock& call)
{
    // Without a world the result keeps the value the script passed in, which is not the same as a
    // step of zero.
    if (gWorld)
        call.setResultFloat(gWorld->getStepTime());
}

void isSphereVisible(G&, const PVMCallBlock& call)
{
    Point3 centre;
    const float* radius = call.argFloat(1);
    // Bad input and a missing view end differently: a non-finite centre or radius leaves the
    // result alone, while no view answers 0, not visible.
    if (!finitePointArg(call, 0, centre) || !radius || !std::isfinite(*radius))
        return;
    const WorldViewRecord* view = firstView();
    call.setResultInt(view && view->frustum.intersectsSphere(centre, *radius) ? 1 : 0);
}

void getCameraPos(G&, const PVMCallBlock& call)
{
    auto* result = call.resultAs<PPoint3>();
    if (!result)
        return;
    const WorldViewRecord* view = firstView();
    // The fourth row of the camera matrix holds its position. Without a view the script gets the
    // origin, so it cannot tell that case from a camera standing there.
    result->set(view ? view->camera.row[3] : Point3(0.0f, 0.0f, 0.0f));
}

void enableFlashlight(G&, const PVMCallBlock&)
{
    switchFlashlightOn();
}

void disableFlashlight(G&, const PVMCallBlock&)
{
    switchFlashlightOff();
}

void updateFlashlight(G&, const PVMCallBlock&)
{
    // Each call hands over the world's whole step time, so two calls in one step hand it over
    // twice.
    if (gFlashlightProjector && gWorld)
        gFlashlightProjector->update(gWorld->getStepTime());
}

void flashlightEnabled(G&, const PVMCallBlock& call)
{
    call.setResultInt(gFlashlightProjector && gFlashlightProjector->enabled ? 1 : 0);
}

TypedObject* flashlightTarget()
{
    // Null stands for no projector as well as for no target. A target that is not null therefore
    // proves that the projector exists, and the location getters below rely on it.
    return gFlashlightProjector ? gFlashlightProjector->chargeTarget() : nullptr;
}

void getFlashlightVarPtr(G&, const PVMCallBlock& call)
{
    // A target without a script instance gives null here, though getFlashlightObject still returns
    // it.
    setResultInstance(call, dynamic_cast<TScriptedObject*>(flashlightTarget()));
}

void getFlashlightObject(G&, const PVMCallBlock& call)
{
    bindResult(call, flashlightTarget());
}

void getFlashlightCharacter(G&, const PVMCallBlock& call)
{
    // The cast sorts out targets that are not characters: they give null here but are still
    // returned by getFlashlightObject.
    bindResult(call, dynamic_cast<CharacterBase*>(flashlightTarget()));
}

// The found flag of the out argument; false without one.
bool setFound(const PVMCallBlock& call, bool found)
{
    auto* out = call.argAs<PInt>(0);
    if (!out)
        return false;
    out->value = found ? 1 : 0;
    return true;
}

void getFlashlightScreenLoc(G&, const PVMCallBlock& call)
{
    const bool found = flashlightTarget() != nullptr;
    // The flag is written before the way out, so a miss sets the script's variable to 0 and leaves
    // the location result alone. Without a variable for the flag no location is given either.
    if (!setFound(call, found) || !found)
        return;
    if (auto* result = call.resultAs<PPoint2>())
        result->set(float(gFlashlightProjector->aimPixel[0]), float(gFlashlightProjector->aimPixel[1]));
}

void getFlashlightWorldLoc(G&, const PVMCallBlock& call)
{
    const bool found = flashlightTarget() != nullptr;
    // As with the screen location, passing this test means there is a target, so the projector can
    // be read without a test of its own.
    if (!setFound(call, found) || !found)
        return;
    if (auto* result = call.resultAs<PPoint3>())
        result->set(gFlashlightProjector->aimPoint);
}

void setFlashlightColor(G&, const PVMCallBlock& call)
{
    const auto* colour = call.argAs<PColor>(0);
    // Red, green and blue come from the script; the fourth component is fixed at 1.
    if (colour && gFlashlightProjector)
        gFlashlightProjector->colour = Color(colour->red, colour->green, colour->blue, 1.0f);
}

void setFlashlightProjection(G&, const PVMCallBlock& call)
{
    float values[3];
    // All three values must be finite before the view is touched: one bad value keeps the whole
    // old projection, not a mixture of old and new.
    if (gFlashlightProjector && finiteFloatArgs(call, 0, 3, values))
        gFlashlightProjector->view.setPerspective(values[0], values[1], values[2], 1.0f);
}

void setFlashlightDistance(G&, const PVMCallBlock& call)
{
    // The variable has no starting value; it is read only after finiteFloatArgs has reported that
    // it was filled.
    float range;
    if (gFlashlightProjector && finiteFloatArgs(call, 0, 1, &range))
        gFlashlightProjector->range = range;
}

void addFlashlightIgnore(G&, const PVMCallBlock& call)
{
    if (gFlashlightProjector)
        gFlashlightProjector->addIgnore(objectArgument(call.arg(0)));
}

void setFlashlightVantuMode(G&, const PVMCallBlock& call)
{
    const int32_t* on = call.argInt(0);
    if (on && gFlashlightProjector)
        gFlashlightProjector->broadcast = *on != 0;
}

// The camera values' entries: red, green, blue, one further, start, end, two further.
enum FogEntry { kFogRed = 0, kFogGreen = 1, kFogBlue = 2, kFogStart = 4, kFogEnd = 5 };

// One body serves both setFogStart and setFogEnd. The entry is a template argument, so each
// instance has the plain function type that kBodies needs.
template <int Entry>
void setFogDistance(G&, const PVMCallBlock& call)
{
    const float* value = call.argFloat(0);
    if (!value || !gCameraMgr)
        return;
    // The camera manager takes its values as a whole set, so the current set is copied, one entry
    // changed and the set put back. The colour and the other distance stay as they are.
    CameraFogValues values = gCameraMgr->cameraValues();
    values.values[Entry] = *value;
    gCameraMgr->setCameraValues(values, 0.0f);
}

void setFogColour(G&, const PVMCallBlock& call)
{
    const int32_t* rgb = call.argInt(0);
    if (!rgb || !gCameraMgr)
        return;
    CameraFogValues values = gCameraMgr->cameraValues();
    // Unsigned bits keep the shifts free of sign extension when the top byte is set; that byte is
    // ignored. 0xFF8000 gives red 255/255 = 1, green 128/255, about 0.502, and blue 0.
    const auto bits = static_cast<uint32_t>(*rgb);
    values.values[kFogRed] = float((bits >> 16) & 0xFF) / 255.0f;
    values.values[kFogGreen] = float((bits >> 8) & 0xFF) / 255.0f;
    values.values[kFogBlue] = float(bits & 0xFF) / 255.0f;
    gCameraMgr->setCameraValues(values, 0.0f);
}

// Formats the camera values' entries, each with precision 3, into the result.
template <size_t N>
void fogText(const PVMCallBlock& call, const char* format, const int (&entries)[N])
{
    if (!gCameraMgr)
        return;
    // Each "%.*f" takes two arguments, the precision as an int and then the value. With three
    // entries there are six: places 0, 2 and 4 hold the 3, and places 1, 3 and 5 hold the values.
    PFormatArgument arguments[2 * N];
    for (size_t i = 0; i < N; ++i) {
        arguments[2 * i].kind = PFormatArgument::kInt;
        arguments[2 * i].i = 3;
        arguments[2 * i + 1].kind = PFormatArgument::kFloat;
        arguments[2 * i + 1].f = gCameraMgr->cameraValues().values[entries[i]];
    }
    char text[256];
    // A negative return means the text could not be made, and the result then keeps what the
    // script passed in.
    if (pvFormat(text, sizeof text, format, arguments) >= 0)
        call.setResultText(text);
}

void getFogColour(G&, const PVMCallBlock& call)
{
    // N comes from the list in braces and is not compared with the format, so the two must be
    // changed together. The values 1, 0.502 and 0 give "FOGR 1.000 FOGG 0.502 FOGB 0.000" with a
    // space and a line end after it.
    fogText(call, "FOGR %.*f FOGG %.*f FOGB %.*f \n", {kFogRed, kFogGreen, kFogBlue});
}

void getFogRange(G&, const PVMCallBlock& call)
{
    fogText(call, "FOGS %.*f FOGE %.*f \n", {kFogStart, kFogEnd});
}

void idToName(G&, const PVMCallBlock& call)
{
    const int32_t* id = call.argInt(0);
    if (!id)
        return;
    // An unknown id still gives a text, so a script can print the answer without testing it.
    const char* name = gBundleManager.idToName(static_cast<uint32_t>(*id));
    call.setResultText(name ? name : "<Unknown Id>");
}

void resolveResName(G&, const PVMCallBlock& call)
{
    const char* name = call.argText(0);
    if (!name)
        return;
    // An empty name gives 0 without a look-up. A backslash marks a name with its path, which is
    // looked up in full; a name without one goes through the bare-name search.
    const uint32_t id = !*name                      ? 0
                        : std::strchr(name, '\\') ? gBundleManager.nameToId(name)
                                                  : gBundleManager.bareNameToId(name);
    call.setResultInt(static_cast<int32_t>(id));
}

void isValidResId(G&, const PVMCallBlock& call)
{
    // Only the number is judged: 0 and -1 (all bits set) are refused, and any other id passes even
    // if no resource has it.
    if (const int32_t* id = call.argInt(0))
        call.setResultInt(*id != 0 && *id != -1 ? 1 : 0);
}

void notifyStateChange(G&, const PVMCallBlock& call)
{
    // Scripts pass two ints, but only the first is handed to the world.
    const int32_t* variable = call.argInt(0);
    if (QVWorld* w = world(); w && variable)
        w->notifyStateVariables(*variable);
}

void setWorldRendering(G&, const PVMCallBlock& call)
{
    const int32_t* on = call.argInt(0);
    if (QVWorldRenderer* r = renderer(); r && on)
        r->worldRenderingEnabled = *on != 0;
}

void getWorldRendering(G&, const PVMCallBlock& call)
{
    // Without a renderer of the game's kind nothing is written, so the script's own value stands
    // instead of a 0 for switched off.
    if (QVWorldRenderer* r = renderer())
        call.setResultInt(r->worldRenderingEnabled ? 1 : 0);
}

// The objects found are held by reference: a handler may free the others meanwhile, and a
// freed one is skipped.
void createLightningBlast(G&, const PVMCallBlock& call)
{
    Point3 centre;
    const float* radius = call.argFloat(1);
    auto* message = call.argAs<DamageMessageInterface>(2);
    if (!finitePointArg(call, 0, centre) || !radius || !std::isfinite(*radius) || !message || !message->record() ||
        !gSpatialDataMgr)
        return;
    // The query is given the array's size as its limit, so a blast reaches at most
    // kMaxBlastObjects objects.
    WorldObject* found[G::kMaxBlastObjects];
    const int count = gSpatialDataMgr->overlapSphere(centre, *radius, found, G::kMaxBlastObjects, kBlastObjects, 0);
    WorldObjectRef refs[G::kMaxBlastObjects];
    // All references are taken before the first message goes out. Taking each one just before its
    // own message would read a pointer that an earlier handler may have left dangling.
    for (int i = 0; i < count; ++i)
        refs[i].set(found[i]);
    for (int i = 0; i < count; ++i)
        if (auto* object = static_cast<WorldObject*>(refs[i].get()))
            object->dispatchMessage(*message);
}

void groundFlagsAndObject(G&, const PVMCallBlock& call)
{
    Point3 point;
    auto* out = call.argAs<TObjectInterface>(1);
    // A point that is not finite, or a missing object argument, ends the call with both the object
    // and the result untouched.
    if (!finitePointArg(call, 0, point) || !out)
        return;
    WorldObject* object = nullptr;
    uint32_t surface = 0;
    float height = 0.0f;
    if (gSpatialDataMgr && gSpatialDataMgr->castRayDown(point, &object, &height, nullptr, &surface, kGroundSurfaces)) {
        out->setObject(object);
        call.setResultInt(static_cast<int32_t>(surface));
        return;
    }
    // A miss overwrites both answers, so a script that reuses its variable does not see the object
    // found by an earlier call.
    out->setObject(nullptr);
    call.setResultInt(0);
}

// The bodies stand in the order of the enum. The assertion below compares only the counts, so two
// bodies swapped here would still build and each would run under the other's name.
constexpr WorldMethod<G> kBodies[] = {
    restartShell,          loadWorld,           loadSounds,          sendMessageToAll,
    createPlayer,          removePlayer,        getPlayer,           queueDelay,
    getControllerCount,    setBannerFont,       getTimeStep,         isSphereVisible,
    getCameraPos,          enableFlashlight,    disableFlashlight,   updateFlashlight,
    flashlightEnabled,     getFlashlightVarPtr, getFlashlightObject, getFlashlightCharacter,
    getFlashlightScreenLoc, getFlashlightWorldLoc, setFlashlightColor, setFlashlightProjection,
    setFlashlightDistance, addFlashlightIgnore, setFlashlightVantuMode, setFogDistance<kFogStart>,
    setFogDistance<kFogEnd>, setFogColour,      getFogColour,        getFogRange,
    idToName,              resolveResName,      isValidResId,        notifyStateChange,
    setWorldRendering,     getWorldRendering,   createLightningBlast, groundFlagsAndObject,
};
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// A service: {table pointer}, 4 bytes in 32-bit code, as its base.
constinit TypeQVWorldScriptInterface gTypeQVWorldScriptInterface{"QVWorldScript", &gTypeWorldScriptInterface, kMethods,
                                                                  4, "gQVWorld"};

ParserType* QVWorldScriptInterface::getScriptType() const
{
    return &gTypeQVWorldScriptInterface;
}

void QVWorldScriptInterface::callMethod(int index, PVMContext& context)
{
    // kRestartShell is the code of the first body, from which the others are counted. A false
    // return means the code is not in this table, and the base class gets the same context.
    if (!runWorldMethod(*this, kBodies, kRestartShell, index, context))
        WorldScriptInterface::callMethod(index, context);
}
