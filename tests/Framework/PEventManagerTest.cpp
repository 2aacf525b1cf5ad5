/*
 * Drives event managers by hand and checks the order in which handlers, sources and a modifier are
 * reached. Handlers and sources append their names to one shared string log, so a test states the
 * expected delivery as a list and compares it in one step. The dispatch tests change the handler
 * list from inside a handler, through an action the recorder runs while the event is still being
 * delivered. The joystick tests call init() first, because that lists the mirror, then post pad
 * and pointer events and read the ports back. The manager works with plain pointers to test
 * locals, so these must stay in place while it may call them.
 */
#include "Framework/PEventManager.h"

#include "Framework/AssertionHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// A handler that logs its name for every event it receives and then runs an optional action.
class Recorder : public PEventHandler {
public:
    // The log is held by reference, so it must outlive the recorder. With passes false,
    // handleEvent() returns false, which the manager takes as the event being consumed.
    Recorder(std::string name, std::vector<std::string>& log, bool passes = true)
        : name_(std::move(name)), log_(log), passes_(passes) {}

    bool handleEvent(const PEvent& event) override
    {
        // Name and type are stored before the action runs, so the log shows the order of entry
        // even when the action edits the handler list, and an action can read lastType for the
        // current event.
        log_.push_back(name_);
        lastType = event.type;
        if (action)
            action();
        return passes_;
    }

    std::function<void()> action;
    int lastType = -1;

private:
    std::string name_;
    std::vector<std::string>& log_;
    bool passes_;
};

class CountingSource : public PEventSource {
public:
    CountingSource(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    bool poll(PEventSink& sink) override
    {
        log_.push_back("poll " + name_);
        sink.post(PEvent::padButton(0, 19, true));
        return true;
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

// Counts the assertion reports made while it lives.
class ReportCounter {
public:
    // setHook() hands back the hook it replaces, which the destructor puts back. The static count
    // is zeroed here, so a test reads just the reports made since its own counter was built.
    ReportCounter() : previous_(gAssertionHandler.setHook(&ReportCounter::hook)) { count = 0; }
    ~ReportCounter() { gAssertionHandler.setHook(previous_); }
    static inline int count = 0;

private:
    static int hook(const char*)
    {
        ++count;
        return AssertionHandler::ContinueAnswer;
    }
    AssertionHandler::Hook previous_;
};

// Gives the priorities as text in list order, not the names, so it shows the sorting but cannot
// tell handlers of equal priority apart; the delivery log does that.
std::vector<std::string> order(LocalEventManager& manager)
{
    std::vector<std::string> names;
    for (int i = 0; i < manager.handlerCount(); ++i)
        names.push_back(std::to_string(manager.handler(i)->priority));
    return names;
}

} // namespace

TEST(EventManager, ServesLowerPrioritiesFirstAndPlacesByBeforeEqual)
{
    LocalEventManager manager;
    std::vector<std::string> log;
    Recorder app("app", log), gui("gui", log), load("load", log), late("late", log), mirrorLike("p0", log);

    manager.addHandler(&app, false, 2);        // the application at init
    manager.addHandler(&late, false, 2);       // same priority, after it
    manager.addHandler(&load, false, 1);
    manager.addHandler(&gui, true, 2);         // a menu handler attached later goes before the app
    manager.addHandler(&mirrorLike, true, 0);

    manager.post(PEvent::update(0.5f));
    // Adding in the order app, late, load, gui, p0 gives app late, then load app late, then load
    // gui app late, and p0 goes to the front.
    EXPECT_EQ(log, (std::vector<std::string>{"p0", "load", "gui", "app", "late"}));
    EXPECT_EQ(order(manager), (std::vector<std::string>{"0", "1", "2", "2", "2"}));
    EXPECT_EQ(app.lastType, kEventUpdate);
}

TEST(EventManager, AConsumingHandlerStopsTheDelivery)
{
    LocalEventManager manager;
    std::vector<std::string> log;
    Recorder first("first", log), consumer("consumer", log, false), after("after", log);
    manager.addHandler(&first, false, 0);
    manager.addHandler(&consumer, false, 1);
    manager.addHandler(&after, false, 2);
    manager.post(PEvent::render());
    EXPECT_EQ(log, (std::vector<std::string>{"first", "consumer"}));
}

TEST(EventManager, IgnoreMasksFilterByClassBits)
{
    LocalEventManager manager;
    std::vector<std::string> log;
    Recorder deaf("deaf", log), hearsAll("all", log);
    // An event is skipped when its class bits share a bit with the mask: 0x4 & 0x6 is 0x4, so the
    // first post passes deaf by, while 0x1 & 0x6 is 0 and the second reaches it.
    deaf.ignoreMask = 0x6;
    manager.addHandler(&deaf, false, 0);
    manager.addHandler(&hearsAll, false, 0);

    PEvent e = PEvent::update(0.1f);
    e.classBits = 0x4;
    manager.post(e);
    e.classBits = 0x1;
    manager.post(e);
    EXPECT_EQ(log, (std::vector<std::string>{"all", "deaf", "all"}));
}

// The dispatch restart rule: whatever a handler does to the list, every other handler
// runs exactly once for the event in progress.
TEST(EventManager, AHandlerRemovingItselfAnywhereLetsEveryOtherRunOnce)
{
    // Tries the removal at the first, both middle and the last position, since taking out an entry
    // shifts those behind it down by one under the running walk.
    for (int removing = 0; removing < 4; ++removing) {
        SCOPED_TRACE(removing);
        LocalEventManager manager;
        std::vector<std::string> log;
        std::vector<Recorder> handlers;
        handlers.reserve(4);
        for (int i = 0; i < 4; ++i)
            handlers.emplace_back("h" + std::to_string(i), log);
        // All elements are built before the first address is taken; growing the vector afterwards
        // could leave the manager with dangling pointers.
        for (Recorder& h : handlers)
            manager.addHandler(&h, false, 2);
        handlers[removing].action = [&manager, &handlers, removing] { manager.removeHandler(&handlers[removing]); };

        manager.post(PEvent::update(0.0f));
        EXPECT_EQ(log, (std::vector<std::string>{"h0", "h1", "h2", "h3"}));
        EXPECT_EQ(manager.handlerCount(), 3);

        log.clear();
        manager.post(PEvent::update(0.0f));
        EXPECT_EQ(log.size(), 3u);
    }
}

TEST(EventManager, AHandlerRemovingAnotherBeforeItSkipsNobodyTwice)
{
    LocalEventManager manager;
    std::vector<std::string> log;
    Recorder a("a", log), b("b", log), c("c", log);
    manager.addHandler(&a, false, 2);
    manager.addHandler(&b, false, 2);
    manager.addHandler(&c, false, 2);
    // By the time b runs, a has had the event. Removing it moves b from index 1 to 0 and c from 2
    // to 1, so a walk that simply went on to index 2 would miss c.
    b.action = [&] { manager.removeHandler(&a); };
    manager.post(PEvent::update(0.0f));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(EventManager, AHandlerAddedDuringDispatchMissesThatEvent)
{
    LocalEventManager manager;
    std::vector<std::string> log;
    Recorder adder("adder", log), early("early", log), lateOne("late", log), existing("existing", log);
    manager.addHandler(&adder, false, 1);
    manager.addHandler(&existing, false, 2);
    bool added = false;
    adder.action = [&] {
        if (added)
            return;
        added = true;
        manager.addHandler(&early, true, 0);  // lands in front of the walk
        manager.addHandler(&lateOne, false, 3);  // lands behind it
    };
    manager.post(PEvent::update(0.0f));
    // early now lies at index 0 and late at the end, yet neither was listed when the post began,
    // so neither gets this event. They take their places by priority from the next post on.
    EXPECT_EQ(log, (std::vector<std::string>{"adder", "existing"}));

    log.clear();
    manager.post(PEvent::update(0.0f));
    EXPECT_EQ(log, (std::vector<std::string>{"early", "adder", "existing", "late"}));
}

TEST(EventManager, HandlerTableListsDuplicatesAndRefusesASeventeenth)
{
    LocalEventManager manager;
    std::vector<std::string> log;
    Recorder twice("twice", log);
    manager.addHandler(&twice, false, 2);
    manager.addHandler(&twice, false, 2);
    EXPECT_EQ(manager.handlerCount(), 2);
    // Listed twice, but the pending flag is the handler's: it sees each event once.
    manager.post(PEvent::update(0.0f));
    EXPECT_EQ(log.size(), 1u);
    manager.removeHandler(&twice);
    EXPECT_EQ(manager.handlerCount(), 1);
    manager.removeHandler(&twice);
    manager.removeHandler(&twice);  // not listed: ignored
    EXPECT_EQ(manager.handlerCount(), 0);

    ReportCounter reports;
    std::vector<Recorder> many;
    many.reserve(17);
    for (int i = 0; i < 17; ++i)
        many.emplace_back("m", log);
    // All seventeen have priority 5 and go behind their equals, so they keep the order of adding:
    // many[15] fills the last slot, index 15, and many[16] is refused with one report.
    for (Recorder& h : many)
        manager.addHandler(&h, false, 5);
    EXPECT_EQ(ReportCounter::count, 1);
    EXPECT_EQ(manager.handlerCount(), LocalEventManager::kMaxHandlers);
    EXPECT_EQ(manager.handler(15), &many[15]);
    log.clear();
    manager.post(PEvent::update(0.0f));
    EXPECT_EQ(log.size(), 16u);
}

TEST(EventManager, SourcesArePolledInOrderBeforeTheUpdateEvent)
{
    LocalEventManager manager;
    std::vector<std::string> log;
    CountingSource a("a", log), b("b", log), c("c", log);
    Recorder handler("handler", log);
    manager.addHandler(&handler, false, 2);
    manager.addSource(&a);
    manager.addSource(&b);
    manager.addSource(&c);
    // update() polls a source, whose button event is delivered at once, before going to the next.
    // Three sources give three pairs of poll and handler; the seventh entry is the update event
    // itself.
    manager.update(0.25f);
    EXPECT_EQ(log, (std::vector<std::string>{"poll a", "handler", "poll b", "handler", "poll c", "handler", "handler"}));
    EXPECT_EQ(handler.lastType, kEventUpdate);

    // Removal moves the last source into the gap.
    manager.removeSource(&a);
    ASSERT_EQ(manager.sourceCount(), 2);
    EXPECT_EQ(manager.source(0), &c);
    EXPECT_EQ(manager.source(1), &b);
    manager.removeSource(&a);  // not listed: ignored
    EXPECT_EQ(manager.sourceCount(), 2);
}

TEST(EventManager, SourceTableRefusesANinth)
{
    LocalEventManager manager;
    std::vector<std::string> log;
    std::vector<CountingSource> sources;
    sources.reserve(9);
    for (int i = 0; i < 9; ++i)
        sources.emplace_back(std::to_string(i), log);
    ReportCounter reports;
    for (CountingSource& s : sources)
        manager.addSource(&s);
    EXPECT_EQ(ReportCounter::count, 1);
    EXPECT_EQ(manager.sourceCount(), LocalEventManager::kMaxSources);
    manager.update(0.0f);
    EXPECT_EQ(std::count(log.begin(), log.end(), "poll 8"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "poll 7"), 1);
}

namespace {

// Rewrites update events into render events in the way the test asks.
class Rewriter : public PEventModifier {
public:
    bool produce = false;
    bool keep = true;
    // The two answers are independent: the return value says whether out is delivered, and
    // *passThrough whether the posted event still follows. out is filled in both cases, so a false
    // return shows that it is then disregarded.
    bool modify(const PEvent& in, PEvent& out, bool* passThrough) override
    {
        seen = in.type;
        out = PEvent::render();
        *passThrough = keep;
        return produce;
    }
    int seen = -1;
};

} // namespace

TEST(EventManager, ModifierAddsReplacesOrSwallows)
{
    struct Case {
        bool produce, keep;
        std::vector<int> delivered;
    } cases[] = {
        {false, true, {kEventUpdate}},                 // untouched
        {true, true, {kEventRender, kEventUpdate}},    // adds an event before the posted one
        {true, false, {kEventRender}},                 // replaces it
        {false, false, {}},                            // swallows it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.produce << c.keep);
        LocalEventManager manager;
        std::vector<int> types;
        std::vector<std::string> log;
        Recorder handler("h", log);
        handler.action = [&] { types.push_back(handler.lastType); };
        manager.addHandler(&handler, false, 2);
        Rewriter rewriter;
        rewriter.produce = c.produce;
        rewriter.keep = c.keep;
        manager.setModifier(&rewriter);
        manager.post(PEvent::update(0.1f));
        EXPECT_EQ(rewriter.seen, kEventUpdate);
        EXPECT_EQ(types, c.delivered);

        manager.setModifier(nullptr);
        types.clear();
        manager.post(PEvent::update(0.1f));
        EXPECT_EQ(types, (std::vector<int>{kEventUpdate}));
    }
}

TEST(JoystickMirror, RecordsPadControlsIntoTheirFields)
{
    LocalEventManager manager;
    manager.init();
    ASSERT_EQ(manager.handlerCount(), 1);
    EXPECT_EQ(manager.handler(0), &manager.mirror());
    EXPECT_EQ(manager.mirror().priority, 0);
    EXPECT_EQ(manager.mirror().ignoreMask, 1);

    // Code n carries the value n + 0.5, so a value found in a field names the code it came from:
    // 27.5 in extra[0] came from code 27.
    for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 27, 34})
        manager.post(PEvent::padAnalog(2, code, 0.5f + code));
    manager.post(PEvent::padButton(2, 9, true));
    manager.post(PEvent::padButton(2, 26, true));
    manager.post(PEvent::padButton(2, 26, false));
    manager.post(PEvent::padButton(2, 19, true));

    const JoystickPort& p = manager.mirror().port(2);
    // The axis record holds codes 0, 2, 1, 3 in that order.
    EXPECT_FLOAT_EQ(p.axes[0], 0.5f);
    EXPECT_FLOAT_EQ(p.axes[1], 2.5f);
    EXPECT_FLOAT_EQ(p.axes[2], 1.5f);
    EXPECT_FLOAT_EQ(p.axes[3], 3.5f);
    EXPECT_FLOAT_EQ(p.further[0], 4.5f);
    EXPECT_FLOAT_EQ(p.further[2], 6.5f);
    EXPECT_FLOAT_EQ(p.triggers[0], 7.5f);
    EXPECT_FLOAT_EQ(p.triggers[1], 8.5f);
    EXPECT_FLOAT_EQ(p.extra[0], 27.5f);
    EXPECT_FLOAT_EQ(p.extra[7], 34.5f);
    // Buttons are stored at code - 9: 9 goes to 0, 19 to 10 and 26 to 17, where the release after
    // the press leaves 0.
    EXPECT_EQ(p.buttons[0], 1);
    EXPECT_EQ(p.buttons[10], 1);
    EXPECT_EQ(p.buttons[17], 0);
    // analog() takes the event code and not the array index, so it must undo the swap of codes 1
    // and 2 in the axis record.
    for (int code : {0, 1, 2, 3, 4, 7, 8, 27, 34})
        EXPECT_FLOAT_EQ(p.analog(code), 0.5f + code) << code;
    EXPECT_TRUE(p.button(9));
    EXPECT_TRUE(p.button(19));
    EXPECT_FALSE(p.button(26));
    EXPECT_FALSE(p.button(8));
    EXPECT_FLOAT_EQ(p.analog(9), 0.0f);
}

TEST(JoystickMirror, IgnoresOutOfRangeAndClassOneEvents)
{
    LocalEventManager manager;
    manager.init();
    std::vector<std::string> log;
    Recorder after("after", log);
    manager.addHandler(&after, false, 2);

    manager.post(PEvent::padAnalog(4, 0, 1.0f));   // port 4
    manager.post(PEvent::padAnalog(-1, 0, 1.0f));  // unmapped pad
    manager.post(PEvent::padAnalog(0, 35, 1.0f));  // code 35
    manager.post(PEvent::pointerPosition(4, true, 5, 6));
    // Class bit 1 meets the mirror's ignore mask of 1, so this event is not recorded although its
    // port and code are valid.
    PEvent classOne = PEvent::padAnalog(0, 0, 0.75f);
    classOne.classBits = 1;
    manager.post(classOne);

    for (int i = 0; i < JoystickMirror::kPortCount; ++i) {
        const JoystickPort& p = manager.mirror().port(i);
        EXPECT_FLOAT_EQ(p.axes[0], 0.0f);
        EXPECT_EQ(p.pointerX, 0);
    }
    // The mirror never consumes: the handler after it saw every event.
    EXPECT_EQ(log.size(), 5u);
}

TEST(JoystickMirror, RecordsPointerAndPadCount)
{
    LocalEventManager manager;
    manager.init();
    manager.post(PEvent::pointerPosition(1, true, 320, -12));
    manager.post(PEvent::padCount(3, 0x7));
    const JoystickPort& p = manager.mirror().port(1);
    EXPECT_EQ(p.pointerOutside, 1);
    EXPECT_EQ(p.pointerX, 320);
    EXPECT_EQ(p.pointerY, -12);
    EXPECT_EQ(manager.mirror().padCount(), 3);
    EXPECT_EQ(manager.mirror().padMask(), 7);
}

TEST(EventRecord, PayloadLayouts)
{
    PEvent key = PEvent::key(true, kKeyEnter, kKeyModAlt, 0, 2);
    EXPECT_EQ(key.type, kEventKeyDown);
    EXPECT_EQ(key.classBits, 0);
    // Packs into one int: the key in the low byte, the modifiers from bit 8 and the last argument
    // from bit 24. Here 3 + 1024 + 33554432 gives 33555459.
    EXPECT_EQ(key.intAt(0), 3 | (4 << 8) | (2 << 24));
    EXPECT_EQ(PEvent::key(false, 65, 1, 'A', 0).type, kEventKeyUp);

    PEvent pad = PEvent::padButton(1, 19, true);
    EXPECT_EQ(pad.intAt(0), 1);
    EXPECT_EQ(pad.intAt(1), 19);
    EXPECT_EQ(pad.intAt(2), 1);

    PEvent count = PEvent::padCount(2, 3);
    EXPECT_EQ(count.intAt(0), 2 | (3 << 8));

    PEvent render = PEvent::render();
    EXPECT_EQ(render.type, kEventRender);
    EXPECT_EQ(render.floatAt(0), 0.0f);
    EXPECT_FLOAT_EQ(PEvent::update(0.02f).updateDt(), 0.02f);
    EXPECT_EQ(PEvent::deviceReset().type, 15);
    EXPECT_EQ(PEvent::mouseWheel(0, -2).intAt(1), -2);
}

// The global manager is shared by the whole test program, so these counts hold after other tests
// only if those took their handlers and sources off again.
TEST(EventManager, GlobalManagerIsConstantInitialisedAndEmpty)
{
    ASSERT_NE(gEventManager, nullptr);
    EXPECT_EQ(gEventManager->sourceCount(), 0);
    EXPECT_EQ(gEventManager->handlerCount(), 0);
}
