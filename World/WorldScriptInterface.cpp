/*
 * Carries out the calls scripts make on the world script service, from timers and coroutines to
 * ground tests and random numbers. A call reaches callMethod with an index, which selects a
 * function from kBodies; that function takes its typed arguments from the PVMCallBlock, works on a
 * global such as gWorldScript, gWorld or gSpatialDataMgr, and writes any result back into the
 * block. kMethods describes the same methods to the script language, in the same order. The
 * service keeps no state of its own here: the functions ignore their object parameter, and the
 * globals they use are tested for null, since a call may come while one of them does not exist.
 */
#include "World/WorldScriptInterface.h"

#include "Framework/AssertionHandler.h"
#include "Framework/Bounds3.h"
#include "Framework/PackageApp.h"
#include "World/ControllerMgr.h"
#include "World/SPFilter.h"
#include "World/SpatialDataMgr.h"
#include "World/TObjectInterface.h"
#include "World/TScriptedObject.h"
#include "World/WCoRoutineInterface.h"
#include "World/WLevel.h"
#include "World/WorldBase.h"
#include "World/WorldObjectInterface.h"
#include "World/WorldPackage.h"
#include "World/WorldScript.h"
#include "graphics/CollisionMeshBase.h"
#include "graphics/RenderContent.h"
#include "parser/PFloat.h"
#include "parser/PHandle.h"
#include "parser/PInt.h"
#include "parser/PModuleCache.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PVariablePointer.h"

#include <cmath>
#include <iterator>

namespace {

using namespace PMethodTable;
using G = WorldScriptInterface;

// gTypeInvalid has two uses in these tables: as a result type it marks a method that gives nothing
// back, and in an argument list it is the end mark, so a new list must finish with it.
constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* kIntType = &gTypePInt;
constexpr ParserType* kFloatType = &gTypePFloat;
constexpr ParserType* kHandleType = &gTypePHandle;
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
constexpr ParserType* const kTextText[] = {&gTypePString, &gTypePString, &gTypeInvalid};
constexpr ParserType* const kTextFloat[] = {&gTypePString, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kTextFloats[] = {&gTypePString, &gTypePFloat, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kTextInts[] = {&gTypePString, &gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntText[] = {&gTypePInt, &gTypePString, &gTypeInvalid};
constexpr ParserType* const kTextObjects[] = {&gTypePString, &gTypePString, &gTypeWorldObjectInterface,
                                              &gTypeWorldObjectInterface, &gTypeInvalid};
// The order after the name is period, elapsed time, once flag, which timing() reads from argument
// 1. The lists below that put an extra value after the name move those three along, so their
// functions read from argument 2.
constexpr ParserType* const kTimer[] = {&gTypePString, &gTypePFloat, &gTypePFloat, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kFloatTimer[] = {&gTypePString, &gTypePFloat, &gTypePFloat, &gTypePFloat, &gTypePInt,
                                             &gTypeInvalid};
constexpr ParserType* const kIntTimer[] = {&gTypePString, &gTypePInt, &gTypePFloat, &gTypePFloat, &gTypePInt,
                                           &gTypeInvalid};
constexpr ParserType* const kObjectTimer[] = {&gTypePString, &gTypeWorldObjectInterface, &gTypePFloat, &gTypePFloat,
                                              &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kHandle[] = {&gTypePHandle, &gTypeInvalid};
constexpr ParserType* const kTextPointer[] = {&gTypePString, &gTypePVariablePointer, &gTypeInvalid};
constexpr ParserType* const kGround[] = {&gTypePPoint3, &gTypePPoint3, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kRod[] = {&gTypePPoint3, &gTypePPoint3, &gTypePFloat, &gTypePPoint3, &gTypePPoint3,
                                      &gTypeInvalid};
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntInt[] = {&gTypePInt, &gTypePInt, &gTypeInvalid};
// One byte for each of five arguments, then a closing 0. It belongs with the lists of five types:
// the float, integer and object timers and rodTest.
constexpr uint8_t kFive[] = {1, 1, 1, 1, 1, 0};

// A row's place here must match its id in WorldScriptInterface and its function in kBodies. A new
// method therefore needs all three at the same position, and the argument list must agree with the
// types its function asks for.
constexpr PMethodEntry kMethods[] = {
    {"AssertMsg", method(G::kAssertMsg, kNone, kIntText, kTwo)},
    {"togglePause", method(G::kTogglePause, kNone)},
    {"loadScript", method(G::kLoadScript, kIntType, kText, kOne)},
    {"fCallScriptV", method(G::kFCallScriptV, kFloatType, kText, kOne)},
    {"fCallScriptS", method(G::kFCallScriptS, kFloatType, kTextText, kTwo)},
    {"fCallScriptF1", method(G::kFCallScriptF1, kFloatType, kTextFloat, kTwo)},
    {"fCallScriptF", method(G::kFCallScriptF, kFloatType, kTextFloats, kThree)},
    {"iCallScriptV", method(G::kICallScriptV, kIntType, kText, kOne)},
    {"iCallScriptS", method(G::kICallScriptS, kIntType, kTextText, kTwo)},
    {"iCallScriptI", method(G::kICallScriptI, kIntType, kTextInts, kThree)},
    {"vCallScriptI", method(G::kVCallScriptI, kNone, kTextInts, kThree)},
    {"vCallScriptV", method(G::kVCallScriptV, kNone, kText, kOne)},
    {"iCallScriptSW", method(G::kICallScriptSW, kIntType, kTextObjects, kFour)},
    {"preloadScript", method(G::kPreloadScript, kNone, kText, kOne)},
    {"installTimer", method(G::kInstallTimer, kHandleType, kTimer, kFour)},
    {"installFloatTimer", method(G::kInstallFloatTimer, kHandleType, kFloatTimer, kFive)},
    {"installIntTimer", method(G::kInstallIntTimer, kHandleType, kIntTimer, kFive)},
    {"installObjectTimer", method(G::kInstallObjectTimer, kHandleType, kObjectTimer, kFive)},
    {"installScriptableObjectTimer", method(G::kInstallScriptableObjectTimer, kHandleType, kObjectTimer, kFive)},
    {"removeTimer", method(G::kRemoveTimer, kNone, kHandle, kOne)},
    {"isTimerActive", method(G::kIsTimerActive, kIntType, kHandle, kOne)},
    {"installCoRoutine", method(G::kInstallCoRoutine, &gTypeWCoRoutineInterface, kText, kOne)},
    {"installObjectCoRoutine", method(G::kInstallObjectCoRoutine, &gTypeWCoRoutineInterface, kTextPointer, kTwo)},
    {"timeStep", method(G::kTimeStep, kFloatType)},
    {"curFrame", method(G::kCurFrame, kIntType)},
    {"curTime", method(G::kCurTime, kFloatType)},
    {"getGroundHeight", method(G::kGetGroundHeight, kNone, kGround, kThree)},
    {"getGroundHeight3D", method(G::kGetGroundHeight3D, kNone, kGround, kThree)},
    {"rodTest", method(G::kRodTest, kIntType, kRod, kFive)},
    {"rand", method(G::kRand, kIntType)},
    {"frand", method(G::kFrand, kFloatType)},
    {"getLevelDimensions", method(G::kGetLevelDimensions, &gTypePPoint3)},
    {"reloadLevel", method(G::kReloadLevel, kNone, kInt, kOne)},
    {"dumpTypes", method(G::kDumpTypes, kNone)},
    {"testButton", method(G::kTestButton, kIntType, kIntInt, kTwo)},
    {"pause", method(G::kPause, kNone, kInt, kOne)},
    {"isDelayed", method(G::kIsDelayed, kIntType)},
};
// The size test stops the build when an id is added before kMethodEnd without a row here, or a row
// without an id.
static_assert(pvRowsRunInOrder(kMethods, G::kAssertMsg) && std::size(kMethods) == G::kMethodEnd - G::kAssertMsg);

// The world script's function of the call's first argument, or null.
const PFuncSymbol* function(const PVMCallBlock& call)
{
    // A function found here also proves that gWorldScript is set, which is why the callers use
    // gWorldScript without testing it again once they hold a function.
    const char* name = call.argText(0);
    return name && gWorldScript ? gWorldScript->findFunction(name) : nullptr;
}

// Stands in kBodies for AssertMsg and dumpTypes, so scripts may call them without effect: no
// argument is read and no result is set.
void nothing(G&, const PVMCallBlock&) {}

void togglePause(G&, const PVMCallBlock&)
{
    if (gApp)
        gApp->setPaused(!gApp->isPaused());
}

void loadScript(G&, const PVMCallBlock& call)
{
    // Gives 1 when the module is loaded or already cached, 0 when the load fails or there is no
    // world script. Without a name the result is not touched.
    const char* name = call.argText(0);
    if (name)
        call.setResultInt(gWorldScript && gWorldScript->loadModule(name) ? 1 : 0);
}

// The call methods: the arguments after the name passed as they are; a missing function
// leaves the result, a call that fails or yields gives the script's 0 or 0.0.
template <int First, int Count>
void callFloat(G&, const PVMCallBlock& call)
{
    // First is the index of the first argument handed on and Count is how many the function
    // receives. For fCallScriptF("f", 2.0, 3.0), callFloat<1, 2> skips the name at 0 and passes
    // 2.0 and 3.0 from places 1 and 2.
    if (const PFuncSymbol* f = function(call)) {
        PFloat result(0.0f);
        PVariable* const arguments[] = {call.arg(First), call.arg(First + 1)};
        gWorldScript->callFunctionInto(f, &result, Count, arguments[0], arguments[1]);
        call.setResultFloat(result.value);
    }
}

template <int Count>
void callInt(G&, const PVMCallBlock& call)
{
    if (const PFuncSymbol* f = function(call)) {
        // Starting from 0 matters: the value is copied to the call's result whatever
        // callFunctionInto reports, so this is what the script sees when the function delivers
        // nothing.
        PInt result(0);
        gWorldScript->callFunctionInto(f, &result, Count, call.arg(1), call.arg(2), call.arg(3));
        call.setResultInt(result.value);
    }
}

// Uses callFunction, which takes no result variable, so a value the script function returns is not
// passed on to the caller.
template <int Count>
void callVoid(G&, const PVMCallBlock& call)
{
    if (const PFuncSymbol* f = function(call))
        gWorldScript->callFunction(f, Count, call.arg(1), call.arg(2));
}

void preloadScript(G&, const PVMCallBlock& call)
{
    // Goes to the module cache object rather than gWorldScript, so it does not need a world
    // script, and unlike loadScript it tells the caller nothing about success.
    if (const char* name = call.argText(0))
        gPModuleCache.preload(name);
}

// Timer ids are signed and handles unsigned; removeTimer and isTimerActive cast back the same way,
// so the id survives the round trip. Live ids start at 1, which leaves 0 free to mean no timer.
void setHandle(const PVMCallBlock& call, int32_t id)
{
    if (auto* handle = call.resultAs<PHandle>())
        handle->handle = static_cast<uint32_t>(id);
}

// Period, accumulated time and the one-shot flag from argument `at` on.
bool timing(const PVMCallBlock& call, int at, float& period, float& elapsed, bool& once)
{
    // All three values are fetched before any output is written. On false the caller's variables
    // are still uninitialised, so they may be used only after a true return; the install functions
    // ensure this by putting timing() last in their conditions.
    const float* p = call.argFloat(at);
    const float* e = call.argFloat(at + 1);
    const int32_t* o = call.argInt(at + 2);
    if (!p || !e || !o)
        return false;
    period = *p;
    elapsed = *e;
    once = *o != 0;
    return true;
}

void installTimer(G&, const PVMCallBlock& call)
{
    const PFuncSymbol* f = function(call);
    float period, elapsed;
    bool once;
    // If the function is missing or an argument has the wrong type, no timer is made and the
    // result handle stays as it was.
    if (f && timing(call, 1, period, elapsed, once))
        setHandle(call, gWorldScript->installTimer(f, period, elapsed, once));
}

void installFloatTimer(G&, const PVMCallBlock& call)
{
    const PFuncSymbol* f = function(call);
    const float* argument = call.argFloat(1);
    float period, elapsed;
    bool once;
    if (f && argument && timing(call, 2, period, elapsed, once))
        setHandle(call, gWorldScript->installFloatTimer(f, *argument, period, elapsed, once));
}

void installIntTimer(G&, const PVMCallBlock& call)
{
    const PFuncSymbol* f = function(call);
    const int32_t* argument = call.argInt(1);
    float period, elapsed;
    bool once;
    if (f && argument && timing(call, 2, period, elapsed, once))
        setHandle(call, gWorldScript->installIntTimer(f, *argument, period, elapsed, once));
}

void installObjectTimer(G&, const PVMCallBlock& call)
{
    const PFuncSymbol* f = function(call);
    // The object is required here as well as the function: a null object installs nothing, rather
    // than a timer with nothing to follow.
    TypedObject* object = objectArgument(call.arg(1));
    float period, elapsed;
    bool once;
    if (f && object && timing(call, 2, period, elapsed, once))
        setHandle(call, gWorldScript->installObjectTimer(f, object, period, elapsed, once));
}

// Kind 2: the object's script instance goes to the function; nothing without one.
void installScriptableObjectTimer(G&, const PVMCallBlock& call)
{
    const PFuncSymbol* f = function(call);
    // The cast gives null both for a missing object and for one that is not a TScriptedObject, so
    // the single test below covers both cases.
    auto* object = dynamic_cast<TScriptedObject*>(objectArgument(call.arg(1)));
    float period, elapsed;
    bool once;
    if (f && object && object->getScriptInstance() && timing(call, 2, period, elapsed, once))
        setHandle(call, gWorldScript->installScriptableObjectTimer(f, object, period, elapsed, once));
}

void removeTimer(G&, const PVMCallBlock& call)
{
    if (auto* handle = call.argAs<PHandle>(0)) {
        if (gWorldScript)
            gWorldScript->removeTimer(static_cast<int32_t>(handle->handle));
        // The argument itself is cleared, even when there is no world script. Using that handle
        // again then asks about id 0, which no live timer carries, instead of an old id.
        handle->handle = 0;
    }
}

void isTimerActive(G&, const PVMCallBlock& call)
{
    if (const auto* handle = call.argAs<PHandle>(0))
        call.setResultInt(gWorldScript && gWorldScript->isTimerActive(static_cast<int32_t>(handle->handle)) ? 1 : 0);
}

// A coroutine's record into the result; a function that does not start gives none.
void startCoroutine(const PVMCallBlock& call, PVariable* argument)
{
    // The result and the name are checked before anything starts, so no coroutine is left running
    // without a record to bind it to.
    auto* result = call.resultAs<WCoRoutineInterface>();
    const char* name = call.argText(0);
    if (!result || !name)
        return;
    // Without a world a null record is bound, the same outcome as a function that does not start.
    result->bind(gWorld ? gWorld->startCoroutine(name, argument) : nullptr);
}

void installCoRoutine(G&, const PVMCallBlock& call)
{
    startCoroutine(call, nullptr);
}

void installObjectCoRoutine(G&, const PVMCallBlock& call)
{
    // The pointer's target is passed (and copied by the coroutine); no target starts none.
    const auto* pointer = call.argAs<PVariablePointer>(1);
    if (pointer && pointer->target())
        startCoroutine(call, pointer->target());
    else if (auto* result = call.resultAs<WCoRoutineInterface>())
        result->unbind();
}

// Like curFrame and curTime below, leaves the result untouched when there is no world.
void timeStep(G&, const PVMCallBlock& call)
{
    if (gWorld)
        call.setResultFloat(gWorld->getStepTime());
}

void curFrame(G&, const PVMCallBlock& call)
{
    if (gWorld)
        call.setResultInt(static_cast<int32_t>(gWorld->getStepCounter()));
}

void curTime(G&, const PVMCallBlock& call)
{
    if (gWorld)
        call.setResultFloat(gWorld->getWorldTime());
}

// False if any coordinate is NaN or infinite. The spatial queries below use it to keep such points
// away from gSpatialDataMgr.
bool finite(const Point3& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

template <bool FromAbove>
void groundHeight(G&, const PVMCallBlock& call)
{
    // Argument 0 is the input point; the normal and the height go out through arguments 1 and 2,
    // and the call has no result of its own. The point is copied before anything is written, so a
    // script may pass the same variable for point and normal.
    const auto* at = call.argAs<PPoint3>(0);
    auto* normalOut = call.argAs<PPoint3>(1);
    auto* heightOut = call.argAs<PFloat>(2);
    if (!at || !normalOut || !heightOut)
        return;
    Point3 start = at->get();
    // Lifts the start so that a point below the surface still finds ground: a z of 50 casts from
    // 10050. getGroundHeight3D skips this and sees only what lies under the point itself, such as
    // the floor beneath a bridge.
    if (FromAbove)
        start.z += 10000.0f;
    float height = -100000.0f;
    Point3 normal(0.0f, 0.0f, 1.0f);
    // A point that is not finite misses.
    if (!finite(start) || !gSpatialDataMgr || !gSpatialDataMgr->castRayDown(start, &height, &normal, nullptr, ~0u)) {
        // Both values are set again because the cast was given their addresses. A miss thus
        // reports exactly -100000 and a straight-up normal, and scripts can recognise it by that
        // height.
        height = -100000.0f;
        normal.set(0.0f, 0.0f, 1.0f);
    }
    normalOut->set(normal);
    heightOut->value = height;
}

void rodTest(G&, const PVMCallBlock& call)
{
    const auto* from = call.argAs<PPoint3>(0);
    const auto* to = call.argAs<PPoint3>(1);
    const float* radius = call.argFloat(2);
    auto* pointOut = call.argAs<PPoint3>(3);
    auto* centreOut = call.argAs<PPoint3>(4);
    // Set first so that each early return below answers 0. In those cases the two output points
    // also keep their old values.
    call.setResultInt(0);
    if (!from || !to || !radius || !pointOut || !centreOut)
        return;
    const Point3 a = from->get();
    Point3 direction = to->get() - a;
    const float length = direction.length();
    // Written as a negated comparison so that a NaN length is refused too. Rods of 0.001 or
    // shorter have no usable direction, and dividing by their length would fail or blow up. A
    // finite start and a finite length together also rule out a bad end point.
    if (!(length > 0.001f) || !finite(a) || !std::isfinite(length) || !gSpatialDataMgr)
        return;
    direction.scale(1.0f / length);
    SPSceneFilter filter;
    float distance = 0.0f;
    Point3 centre;
    if (!gSpatialDataMgr->sweepSphere(a, direction, *radius, distance, &centre, nullptr, nullptr, nullptr, length,
                                      &filter, 1, 0, false))
        return;
    // The sweep's distance is measured along the unit direction. From (0, 0, 0) to (0, 0, 10) the
    // direction becomes (0, 0, 1), and a hit at distance 4 gives the point (0, 0, 4). The centre
    // is passed on as the sweep reported it.
    pointOut->set(a + direction * distance);
    centreOut->set(centre);
    call.setResultInt(1);
}

void randomInt(G&, const PVMCallBlock& call)
{
    // Takes bits 8 to 23 of the next seed, so the range is 0 to 65535. A seed of 0x12345678 gives
    // 0x3456, which is 13398. It draws on the same world seed as randomFloat, so calls to either
    // one shift what the other gets next.
    if (gWorld)
        call.setResultInt(static_cast<int32_t>((gWorld->nextRandomSeed() >> 8) & 0xFFFFu));
}

void randomFloat(G&, const PVMCallBlock& call)
{
    if (!gWorld)
        return;
    // float(n) rounds up to 2^31 for n from 2147483584: those give the float below 1.
    const float value = static_cast<float>(gWorld->nextRandomSeed()) * 4.656613e-10f;
    call.setResultFloat(value < 1.0f ? value : 0.99999994f);
}

void grow(Bounds3& box, const Bounds3& by)
{
    // fmin and fmax return the other operand when one is NaN, so a NaN in the added box leaves
    // that side of the result as it was.
    box.min.set(std::fmin(box.min.x, by.min.x), std::fmin(box.min.y, by.min.y), std::fmin(box.min.z, by.min.z));
    box.max.set(std::fmax(box.max.x, by.max.x), std::fmax(box.max.y, by.max.y), std::fmax(box.max.z, by.max.z));
}

void levelDimensions(G&, const PVMCallBlock& call)
{
    auto* result = call.resultAs<PPoint3>();
    if (!result)
        return;
    // The box starts inside out, so the first real box replaces all six sides. The limits are
    // about half the largest float, which keeps max minus min finite even if nothing is added;
    // each axis then comes out near -3.4e38.
    Bounds3 box{Point3(1.7014117e38f, 1.7014117e38f, 1.7014117e38f),
                Point3(-1.7014117e38f, -1.7014117e38f, -1.7014117e38f)};
    if (const WLevel* level = gWorld ? gWorld->getLevelObject() : nullptr) {
        // The ground shape counts only if it is a CullableContent whose bounds are valid; a null
        // shape fails the cast and is skipped in the same way.
        if (const auto* shape = dynamic_cast<const CullableContent*>(level->groundShape().get()); shape && shape->hasValidBounds())
            grow(box, shape->bounds);
        if (const auto* mesh = dynamic_cast<const CollisionMeshBase*>(level->collisionMesh().get())) {
            Bounds3 bounds;
            mesh->getBounds(bounds);
            grow(box, bounds);
        }
    }
    if (Bounds3 world; gSpatialDataMgr && gSpatialDataMgr->getWorldBounds(world))
        grow(box, world);
    // Gives the size of the combined box, not its position. If the ground spans 0 to 100 in x and
    // the collision mesh -20 to 50, the box spans -20 to 100 and x is 120.
    result->set(box.max - box.min);
}

void reloadLevel(G&, const PVMCallBlock& call)
{
    const int32_t* keep = call.argInt(0);
    if (keep && gWorld)
        gWorld->requestReload(*keep ? 1 : 2);
}

void testButton(G&, const PVMCallBlock& call)
{
    gAssertionHandler.report(499, "..\\..\\World\\WorldScriptInterface",
                             "testButton should not be called in a release version!");
    call.setResultInt(0);
}

// Sets the script pause in gWorldPackage to the given state, whereas togglePause flips the
// application's own pause flag. The two are separate, so undoing one does not undo the other.
void pause(G&, const PVMCallBlock& call)
{
    const int32_t* paused = call.argInt(0);
    if (paused && gWorldPackage)
        gWorldPackage->setScriptPause(*paused != 0);
}

void isDelayed(G&, const PVMCallBlock& call)
{
    call.setResultInt(gControllerMgr && gControllerMgr->isDelayed() ? 1 : 0);
}

// Indexed by method, so the order must follow kMethods exactly. The template arguments give the
// number of values passed after the name: iCallScriptSW takes a text and two objects, hence
// callInt<3>, and vCallScriptI takes two integers, hence callVoid<2>.
constexpr WorldMethod<G> kBodies[] = {
    nothing,           togglePause,        loadScript,          callFloat<1, 0>,  callFloat<1, 1>,
    callFloat<1, 1>,   callFloat<1, 2>,    callInt<0>,          callInt<1>,       callInt<2>,
    callVoid<2>,       callVoid<0>,        callInt<3>,          preloadScript,    installTimer,
    installFloatTimer, installIntTimer,    installObjectTimer,  installScriptableObjectTimer, removeTimer,
    isTimerActive,     installCoRoutine,   installObjectCoRoutine, timeStep,      curFrame,
    curTime,           groundHeight<true>, groundHeight<false>, rodTest,          randomInt,
    randomFloat,       levelDimensions,    reloadLevel,         nothing,          testButton,
    pause,             isDelayed,
};
// Compares only the counts. Two functions swapped in kBodies would still compile, so check the
// positions by hand when inserting one.
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// A service: {table pointer}, 4 bytes in 32-bit code.
constinit TypeWorldScriptInterface gTypeWorldScriptInterface{"WorldScript", &gTypePVariable, kMethods, 4, "gWorld"};

ParserType* WorldScriptInterface::getScriptType() const
{
    return &gTypeWorldScriptInterface;
}

void WorldScriptInterface::callMethod(int index, PVMContext& context)
{
    // An index that runWorldMethod does not handle belongs to the base type, so it is passed on to
    // PVariable.
    if (!runWorldMethod(*this, kBodies, kAssertMsg, index, context))
        PVariable::callMethod(index, context);
}
