// The methods of "GuiManager" (codes 0x100 to 0x132): screens, controllers, the camera,
// focus, event blocking, random numbers, the callScript family, object creation, picking
// and the display. The junction holds nothing; every method acts on gGuiMgr and does
// nothing while there is none.
#include "gui/bindings/GuiManagerJunction.h"

#include "Framework/ControllerMap.h"
#include "Framework/String.h"
#include "gui/GuiCamera.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiObject.h"
#include "gui/bindings/ControllerMapJunction.h"
#include "gui/bindings/GuiCoRoutineJunction.h"
#include "gui/bindings/GuiObjectJunctions.h"
#include "gui/bindings/GuiScreenJunction.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PYieldResult.h"

namespace {

using PMethodTable::method;
using M = GuiManager;
using Call = const PVMCallBlock&;
using Body = void (*)(M& manager, Call call);

// The same type object has two uses: as a result type it stands for no result, and in the argument
// lists below it closes the list.
constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* kIntResult = &gTypePInt;
constexpr ParserType* kFloatResult = &gTypePFloat;
constexpr ParserType* kTextResult = &gTypePString;
constexpr ParserType* kObjectResult = &gTypeGuiObjectJunction;
constexpr ParserType* kScreenResult = &gTypeGuiScreenJunction;
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntInt[] = {&gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntFloat[] = {&gTypePInt, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kIntFloatFloat[] = {&gTypePInt, &gTypePFloat, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kScreen[] = {&gTypeGuiScreenJunction, &gTypeInvalid};
constexpr ParserType* const kInterface[] = {&gTypeGuiInterfaceJunction, &gTypeInvalid};
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
constexpr ParserType* const kTextEvent[] = {&gTypePString, &gTypeGuiEvent, &gTypeInvalid};
constexpr ParserType* const kTextText[] = {&gTypePString, &gTypePString, &gTypeInvalid};
constexpr ParserType* const kThreeTexts[] = {&gTypePString, &gTypePString, &gTypePString, &gTypeInvalid};
constexpr ParserType* const kFourTexts[] = {&gTypePString, &gTypePString, &gTypePString, &gTypePString,
                                            &gTypeInvalid};
constexpr ParserType* const kTextFloatFloat[] = {&gTypePString, &gTypePFloat, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kTextIntInt[] = {&gTypePString, &gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kTextObject[] = {&gTypePString, &gTypeGuiObjectJunction, &gTypeInvalid};
// The order is the one installCoRoutine reads by position: two texts at 0 and 1, the object at 2
// and the integer at 3.
constexpr ParserType* const kInstall[] = {&gTypePString, &gTypePString, &gTypeGuiObjectJunction, &gTypePInt,
                                          &gTypeInvalid};
constexpr ParserType* const kPick[] = {&gTypePFloat, &gTypePFloat, &gTypePInt, &gTypeInvalid};

// ---- Argument and result helpers -------------------------------------------------

int32_t intArg(Call call, int i)
{
    // Turns a missing number into 0, which suits calls where 0 is harmless. Methods that must not
    // act on a missing number, such as removeController and seed, call argInt themselves and test
    // for null.
    const int32_t* value = call.argInt(i);
    return value ? *value : 0;
}

float floatArg(Call call, int i)
{
    const float* value = call.argFloat(i);
    return value ? *value : 0.0f;
}

const char* textArg(Call call, int i)
{
    // The callScript bodies use this so that the manager gets a string and not null. Methods for
    // which a missing text differs from an empty one call argText directly.
    const char* text = call.argText(i);
    return text ? text : "";
}

// A missing or foreign event argument passes an empty event.
GuiEvent eventArg(Call call, int i)
{
    // The four fields are copied into a new event, so the manager works on its own copy and the
    // script's variable stays as it was.
    const auto* event = call.argAs<GuiEvent>(i);
    return event ? GuiEvent(event->id, event->controller, event->integer, event->value) : GuiEvent();
}

void setScreenResult(Call call, GuiScreen* screen)
{
    // A null screen is stored too. A search that finds nothing therefore gives the script an empty
    // junction and not whatever the result slot held before. A result of another type is left
    // alone.
    if (auto* result = call.resultAs<GuiScreenJunction>())
        result->setScreen(screen);
}

void setCoRoutineResult(Call call, GuiCoRoutine* coRoutine)
{
    // As with screens, null is stored and empties the result. The junction keeps the co-routine's
    // handle, so the result does not keep a pointer to a co-routine that may go away.
    if (auto* result = call.resultAs<GuiCoRoutineJunction>())
        result->setCoRoutine(coRoutine);
}

// activateScreen tests what this returns for null, while the setFocus row hands it on to the
// manager as it comes.
GuiScreen* screenArg(Call call, int i) { return guiScreenArgument(call.arg(i)); }

// ---- Screens ---------------------------------------------------------------------

void createScreen(M& m, Call call) { setScreenResult(call, m.createScreen(intArg(call, 0) != 0)); }

// The argument is emptied: the screen is gone.
void destroyScreen(M& m, Call call)
{
    // The junction itself is fetched, not only its screen as screenArg would do, because it has to
    // be emptied after the screen is destroyed. Without a screen, nothing is done.
    auto* junction = call.argAs<GuiScreenJunction>(0);
    GuiScreen* screen = junction ? junction->getScreen() : nullptr;
    if (!screen)
        return;
    m.destroyScreen(screen);
    junction->setScreen(nullptr);
}

void activateScreen(M& m, Call call)
{
    if (GuiScreen* screen = screenArg(call, 0))
        m.activateScreen(screen);
}

void findScreen(M& m, Call call)
{
    GuiObject* node = guiObjectArgument(call.arg(0));
    // The type test guards the cast: a node that is not an interface counts as none, and the
    // script gets an empty screen.
    const auto* ui = node && node->isType(GuiObject::kInterface) ? static_cast<GuiInterface*>(node) : nullptr;
    setScreenResult(call, ui ? m.findScreen(ui) : nullptr);
}

void findScreenByName(M& m, Call call)
{
    // Uses argText and not textArg, so a missing name gives an empty result without starting a
    // search for the empty name.
    const char* name = call.argText(0);
    setScreenResult(call, name ? m.findScreenByName(name) : nullptr);
}

// ---- Controllers -----------------------------------------------------------------

void getControllerTable(M& m, Call call)
{
    // The junction gets the address of the manager's own table, not a copy, so it refers to the
    // live map.
    if (auto* result = call.resultAs<ControllerMapJunction>())
        result->setTarget(&m.getControllerTable());
}

void getController(M& m, Call call)
{
    // The manager's pointer is stored without a test, so null leaves the script with a junction
    // that has no target. A missing number asks for controller 0.
    if (auto* result = call.resultAs<MenuControllerJunction>())
        result->setTarget(m.getController(intArg(call, 0)));
}

void removeController(M& m, Call call)
{
    // While the table is locked the request is dropped, not kept for later. The port is tested
    // because a default of 0 would remove the controller at port 0 when the argument is missing.
    if (const int32_t* port = call.argInt(0); port && !m.getControllerTable().isLocked())
        m.removeController(*port);
}

// ---- Camera and focus ------------------------------------------------------------

void setCameraMode(M& m, Call call)
{
    // Mode and time must both be there; with one missing the camera stays as it is, since a
    // default would start a change the script did not ask for.
    const int32_t* mode = call.argInt(0);
    const float* time = call.argFloat(1);
    if (mode && time)
        m.setCameraMode(*mode, *time);
}

void getCamera(M& m, Call call) { setGuiObjectResult(call, m.getCamera()); }

// ---- Random numbers --------------------------------------------------------------

void seed(M& m, Call call)
{
    // The conversion to unsigned keeps the bits, so -1 seeds with 0xffffffff. A missing argument
    // leaves the generator as it is, instead of restarting it from 0.
    if (const int32_t* value = call.argInt(0))
        m.srand(static_cast<uint32_t>(*value));
}

// ---- The callScript family -------------------------------------------------------

// Forms whose result is written whether the function is found or not (0, 0.0 when not).
void fCallScriptV(M& m, Call call) { call.setResultFloat(m.fCallScriptV(textArg(call, 0))); }
// The call block is finished by callMethod only after the body returns, so the text argument is
// still on the stack while the script function runs. The temporary event lives until the end of
// this statement, which also covers the call.
void fCallScriptE(M& m, Call call) { call.setResultFloat(m.fCallScriptE(textArg(call, 0), eventArg(call, 1))); }
void fCallScriptS(M& m, Call call) { call.setResultFloat(m.fCallScriptS(textArg(call, 0), textArg(call, 1))); }
void fCallScriptF(M& m, Call call)
{
    call.setResultFloat(m.fCallScriptF(textArg(call, 0), floatArg(call, 1), floatArg(call, 2)));
}
void iCallScriptV(M& m, Call call) { call.setResultInt(m.iCallScriptV(textArg(call, 0))); }
void iCallScriptE(M& m, Call call) { call.setResultInt(m.iCallScriptE(textArg(call, 0), eventArg(call, 1))); }
void iCallScriptS(M& m, Call call) { call.setResultInt(m.iCallScriptS(textArg(call, 0), textArg(call, 1))); }
void iCallScriptI(M& m, Call call)
{
    // Argument 0 is the function name and the values follow from 1, as kTextIntInt lists them.
    // Missing values go in as 0.
    call.setResultInt(m.iCallScriptI(textArg(call, 0), intArg(call, 1), intArg(call, 2)));
}

// The v forms write no result, which is why their rows have kNone as the result type.
void vCallScriptF(M& m, Call call) { m.vCallScriptF(textArg(call, 0), floatArg(call, 1), floatArg(call, 2)); }
void vCallScriptV(M& m, Call call) { m.vCallScriptV(textArg(call, 0)); }
void vCallScriptO(M& m, Call call) { m.vCallScriptO(textArg(call, 0), guiObjectArgument(call.arg(1))); }
void vCallScriptI(M& m, Call call) { m.vCallScriptI(textArg(call, 0), intArg(call, 1), intArg(call, 2)); }
void vCallScriptE(M& m, Call call) { m.vCallScriptE(textArg(call, 0), eventArg(call, 1)); }
void vCallScriptS(M& m, Call call) { m.vCallScriptS(textArg(call, 0), textArg(call, 1)); }
void vCallScriptS2(M& m, Call call) { m.vCallScriptS2(textArg(call, 0), textArg(call, 1), textArg(call, 2)); }
void vCallScriptS3(M& m, Call call)
{
    m.vCallScriptS3(textArg(call, 0), textArg(call, 1), textArg(call, 2), textArg(call, 3));
}

// Into the method's own result slot, which a name not found leaves as it was.
void sCallScriptV(M& m, Call call)
{
    // The function runs only when the result can take text. This differs from the f and i forms,
    // which call the function first and then write its number.
    if (PVariable* result = call.result(); result && result->textValue())
        m.sCallScriptV(textArg(call, 0), result);
}

void oCallScriptV(M& m, Call call) { setGuiObjectResult(call, m.oCallScriptV(textArg(call, 0))); }

// ---- Objects, picking, display ---------------------------------------------------

// The codes scripts may create: not an interface (1), a camera (12), a sizer (17), a
// button (21) or anything beyond.
constexpr bool isCreatableCode(int32_t code)
{
    // The range lets 21 codes through and the three exceptions leave 18. For example, 16 and 18
    // pass, 17 is refused as a sizer, and -1 and 21 fail the range test.
    return (code >= 0 && code <= 20) && code != GuiObject::kInterface && code != GuiObject::kCamera &&
           code != GuiObject::kSizer;
}

void createObject(M& m, Call call)
{
    const int32_t* code = call.argInt(0);
    // A missing or refused code goes on as null. Both calls below still run then, so
    // keepRunTimeObject and setGuiObjectResult have to accept null.
    GuiObject* object = code && isCreatableCode(*code) ? m.createObject(*code) : nullptr;
    m.keepRunTimeObject(object);
    setGuiObjectResult(call, object);
}

void pickObject(M& m, Call call)
{
    const float* x = call.argFloat(0);
    const float* y = call.argFloat(1);
    const int32_t* mask = call.argInt(2);
    // All three arguments are needed; otherwise nothing is picked and the result is left as it
    // was. The mask keeps its bits in the conversion, so -1 becomes a mask with all 32 bits set.
    if (x && y && mask)
        setGuiObjectResult(call, m.pickObject(*x, *y, static_cast<uint32_t>(*mask)));
}

void installCoRoutine(M& m, Call call)
{
    // The two texts are passed as argText gives them, so the manager can tell a missing text from
    // an empty one. A missing integer becomes 0.
    setCoRoutineResult(call, m.installCoRoutine(call.argText(0), call.argText(1), guiObjectArgument(call.arg(2)),
                                                intArg(call, 3)));
}

void findCoRoutine(M& m, Call call) { setCoRoutineResult(call, m.findCoRoutine(call.argText(0))); }

void addSearchPath(M& m, Call call)
{
    if (const char* path = call.argText(0))
        m.addSearchPath(path);
}

// Body for rows that keep their name and code but have no effect, such as the rumble methods:
// callMethod still finishes the call and the script goes on. Such a row needs this function and
// not null, because callMethod calls the body without testing it.
void nothing(M&, Call) {}

// yCallScriptV has no body: it handles the stack itself (GuiManagerJunction::callMethod).
constexpr GuiMethodRow<Body> kRows[] = {
    {"createScreen", method(0x100, kScreenResult, kInt), createScreen},
    {"destroyScreen", method(0x101, kNone, kScreen), destroyScreen},
    {"activateScreen", method(0x102, kNone, kScreen), activateScreen},
    {"screenFinished", method(0x103, kNone), nothing},
    {"getActiveScreen", method(0x104, kScreenResult), [](M& m, Call c) { setScreenResult(c, m.getActiveScreen()); }},
    {"findScreen", method(0x105, kScreenResult, kInterface), findScreen},
    {"findScreenByName", method(0x106, kScreenResult, kText), findScreenByName},
    {"getControllerTable", method(0x107, &gTypeControllerMapJunction), getControllerTable},
    {"getController", method(0x108, &gTypeMenuControllerJunction, kInt), getController},
    {"getControllerName", method(0x109, kTextResult, kInt),
     [](M& m, Call c) { c.setResultText(m.getControllerName(intArg(c, 0))); }},
    {"removeController", method(0x10a, kNone, kInt), removeController},
    {"enableRumble", method(0x10b, kNone, kInt), nothing},
    {"startRumble", method(0x10c, kNone, kIntFloat), nothing},
    {"startRumbleTimed", method(0x10d, kNone, kIntFloatFloat), nothing},
    {"stopRumble", method(0x10e, kNone, kInt), nothing},
    {"enableControllerSfx", method(0x10f, kNone, kInt), nothing},
    {"setCameraMode", method(0x110, kNone, kIntFloat), setCameraMode},
    {"getCameraMode", method(0x111, kIntResult), [](M& m, Call c) { c.setResultInt(m.getCameraMode()); }},
    {"getCamera", method(0x112, &gTypeGuiCameraJunction), getCamera},
    {"setFocus", method(0x113, kNone, kScreen), [](M& m, Call c) { m.setFocus(screenArg(c, 0)); }},
    {"getFocus", method(0x114, kScreenResult), [](M& m, Call c) { setScreenResult(c, m.getActiveScreen()); }},
    {"setEventBlocking", method(0x115, kNone, kInt),
     [](M& m, Call c) { m.setEventBlocking(static_cast<uint32_t>(intArg(c, 0))); }},
    {"clearEventBlocking", method(0x116, kNone, kInt),
     [](M& m, Call c) { m.clearEventBlocking(static_cast<uint32_t>(intArg(c, 0))); }},
    {"srand", method(0x117, kNone, kInt), seed},
    {"rand", method(0x118, kIntResult), [](M& m, Call c) { c.setResultInt(m.rand()); }},
    {"frand", method(0x119, kFloatResult), [](M& m, Call c) { c.setResultFloat(m.frand()); }},
    {"fCallScriptV", method(0x11a, kFloatResult, kText), fCallScriptV},
    {"fCallScriptE", method(0x11b, kFloatResult, kTextEvent), fCallScriptE},
    {"fCallScriptS", method(0x11c, kFloatResult, kTextText), fCallScriptS},
    {"vCallScriptF", method(0x11d, kNone, kTextFloatFloat), vCallScriptF},
    {"fCallScriptF", method(0x11e, kFloatResult, kTextFloatFloat), fCallScriptF},
    {"vCallScriptV", method(0x11f, kNone, kText), vCallScriptV},
    {"vCallScriptO", method(0x120, kNone, kTextObject), vCallScriptO},
    {"iCallScriptV", method(0x121, kIntResult, kText), iCallScriptV},
    {"vCallScriptI", method(0x122, kNone, kTextIntInt), vCallScriptI},
    {"vCallScriptE", method(0x123, kNone, kTextEvent), vCallScriptE},
    {"iCallScriptE", method(0x124, kIntResult, kTextEvent), iCallScriptE},
    {"vCallScriptS", method(0x125, kNone, kTextText), vCallScriptS},
    {"vCallScriptS2", method(0x126, kNone, kThreeTexts), vCallScriptS2},
    {"vCallScriptS3", method(0x127, kNone, kFourTexts), vCallScriptS3},
    {"iCallScriptS", method(0x128, kIntResult, kTextText), iCallScriptS},
    {"iCallScriptI", method(0x129, kIntResult, kTextIntInt), iCallScriptI},
    {"sCallScriptV", method(0x12a, kTextResult, kText), sCallScriptV},
    {"oCallScriptV", method(0x12b, kObjectResult, kText), oCallScriptV},
    {"yCallScriptV", method(GuiManagerJunction::kYCallScriptV, &gTypePYieldResult, kText), nullptr},
    {"createObject", method(0x12d, kObjectResult, kInt), createObject},
    {"pickObject", method(0x12e, kObjectResult, kPick), pickObject},
    {"isWidescreen", method(0x12f, kIntResult), [](M& m, Call c) { c.setResultInt(m.isWidescreen()); }},
    {"installCoRoutine", method(GuiManagerJunction::kInstallCoRoutine, &gTypeGuiCoRoutineJunction, kInstall),
     installCoRoutine},
    {"findCoRoutine", method(GuiManagerJunction::kFindCoRoutine, &gTypeGuiCoRoutineJunction, kText), findCoRoutine},
    {"addSearchPath", method(0x132, kNone, kText), addSearchPath},
};
// guiMethodRow finds a row by subtracting the first code, so order and count must hold. For
// example, 0x112 - 0x100 = 18 is the index of getCamera. The full range 0x100 to 0x132 takes 0x33,
// that is 51, rows.
static_assert(guiRowsRunInOrder(kRows, GuiManagerJunction::kFirstCode) &&
              std::size(kRows) == GuiManagerJunction::kEndCode - GuiManagerJunction::kFirstCode);

// Built from the same rows at compile time, so the names and codes that scripts look up cannot
// drift from the bodies that callMethod runs.
constexpr auto kMethods = guiMethodEntries(kRows);

// The yield form: the method's block comes off the caller's stack, its result slot with
// it, and a call of the function takes its place with that slot as its own result. The
// caller's interpreter runs the function next; its return leaves the result where the
// method's would have been, and the caller goes on after the method call. A function that
// yields suspends the caller with it. Not found, or no script running on the context: the
// call ends as any other, the result left.
void yCallScriptV(PVMContext& context)
{
    // These three are declared outside the inner block because they are needed after the call
    // block has been finished.
    PVariable* result = nullptr;
    const char* name = nullptr;
    int resultSlot = -1;
    {
        // The block is finished before the stack is rearranged below. Name and result are read
        // first but used afterwards, so the pop must leave what they point to in place.
        const PVMCallBlock call(context);
        name = call.argText(0);
        result = call.result();
        resultSlot = call.resultSlot();
        call.finish();
    }
    // Slot 0 is refused as well as -1, because the cut below needs a slot beneath the result. A
    // marked slot is not taken as the call's own.
    const bool ownSlot = resultSlot > 0 && !context.isMarked(resultSlot);
    // The call has already been finished, so returning here needs no repair: the result stays in
    // its slot and the caller goes on.
    if (!gGuiMgr || !name || !ownSlot || !context.currentFrame())
        return;
    // Takes off the result slot too. With resultSlot 5 the stack is cut back to 4, which makes
    // room for the function's call to take the place of the method's.
    context.popTo(resultSlot - 1);
    // On failure the same result variable goes back on top. In the example the stack reaches slot
    // 5 again, the height an ordinary call leaves, so the caller finds its result where it expects
    // it.
    if (!gGuiMgr->yCallScriptV(context, name, result))
        context.push(result);
}

} // namespace

// One word in compiled code: the table pointer only.
constinit TypeGuiBinding<GuiManagerJunction, false, false> gTypeGuiManagerJunction{"GuiManager", &gTypePVariable,
                                                                                  kMethods, 4, "gGuiMgr"};
// The cursor's type has an empty method table, so it offers no methods by name; the last argument
// gives the name of its script global.
constinit TypeGuiBinding<GuiCursorJunction, false, false> gTypeGuiCursorJunction{"GuiCursor", &gTypePVariable, {},
                                                                                4, "gGuiCursor"};

ParserType* GuiManagerJunction::type() { return &gTypeGuiManagerJunction; }
ParserType* GuiCursorJunction::type() { return &gTypeGuiCursorJunction; }

// Looks up the row, then runs its body between making and finishing the call block. Only
// yCallScriptV goes another way, since it has to change the stack itself.
void GuiManagerJunction::callMethod(int index, PVMContext& context)
{
    // The lookup compares unsigned, so one test covers both ends: 0xff - 0x100 wraps to a huge
    // number and is refused just like 0x133.
    const GuiMethodRow<Body>* row = guiMethodRow(kRows, index);
    if (!row) {
        // The rows fill the whole range from kFirstCode to kEndCode, so a code without a row is
        // outside it and the frame passes it on to PVariable.
        GuiTargetJunction::callMethod(index, context);
        return;
    }
    // This has to come before the call block below is made: yCallScriptV makes and finishes its
    // own, and a second finish() would act on a stack that is already changed. Its row also has no
    // body to call.
    if (index == kYCallScriptV) {
        yCallScriptV(context);
        return;
    }
    const PVMCallBlock call(context);
    // Without a manager the body is skipped and the result left as it was, but the call is still
    // finished, so the stack stays balanced for the script.
    if (gGuiMgr)
        row->body(*gGuiMgr, call);
    call.finish();
}
