// Feeds arbitrary bytes to the character-data loader, with the fixture's node tree and
// animations mounted once (the writer's seeds name them). Every record of data that loads
// is read: each name looked up, each command, transition, condition, argument, reaction
// entry (up the parent chain), sequence tree and mirror record visited.
#include "Framework/PropertyBook.h"
#include "character/ChData.h"
#include "graphics/GrResourceTypes.h"
#include "tests/support/CharacterFixture.h"
#include "tests/support/PartImage.h"
#include "tests/support/RomBundle.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Every value read is added here. Because the variable is volatile, the compiler must keep each
// store, and so the reads that feed it; a plain local sum could be dropped along with them.
volatile float gSink;

// Reads just the first character, so a pointer to unreadable memory is caught, but a missing
// terminator further on is not. Null is allowed and adds nothing.
void touch(const char* text)
{
    gSink = gSink + (text ? float(text[0]) : 0.0f);
}

void touch(const ChCommandList& commands)
{
    for (const ChActionCommand* c : commands) {
        gSink = gSink + float(c->type) + c->time + float(c->stateActive + c->stateInactive);
        for (const ChScriptArg& a : c->getArgs())
            touch(a.text);
        // The sound fields are read only under this type. The callback is optional and has
        // arguments of its own, apart from those visited above.
        if (c->type == kChCmdSound) {
            touch(c->sound.eventName);
            if (c->sound.callback)
                for (const ChScriptArg& a : c->sound.callback->getArgs())
                    touch(a.text);
        }
    }
}

void touch(const ChTransitionList& transitions)
{
    for (const ChTransition* t : transitions) {
        touch(t->commands);
        // A transition may have no target, so the pointer is tested before its position is read.
        gSink = gSink + (t->target ? float(t->target->position) : 0.0f);
        for (const ChTransitionCondition* c : t->conditions) {
            for (const ChInputTest& test : c->tests)
                gSink = gSink + test.value;
            for (const ChScriptArg& a : c->args)
                touch(a.text);
        }
    }
}

void touchSequence(const ChSequence& s)
{
    touch(s.name);
    touch(s.events);
    touch(s.startCommands);
    touch(s.endCommands);
    gSink = gSink + float(s.totalSize);
    // Goes one level down and reads only the size of each child. Names and events of a child are
    // not visited from here.
    for (const ChSequence* child : s.getChildren())
        gSink = gSink + float(child->ownSize);
}

void exercise(const ChData& d)
{
    touch(d.getName());
    touch(d.getCentreBoneName());
    touch(d.getModuleName());
    for (const ChLayerDef& l : d.getLayers()) {
        touch(l.name);
        touch(l.initialCommands);
        // Occlusion is asked only for layers below this one: a layer with index 2 asks for 0 and
        // 1, and a layer with index 0 asks for none.
        for (int lower = 0; lower < l.index; ++lower)
            for (int16_t p : l.getOcclusion(lower))
                gSink = gSink + float(l.bones.empty() ? p : l.bones[0]);
        for (uint32_t word : l.boneMask)
            gSink = gSink + float(word & 1);
    }
    for (const char* f : d.getFunctionNames())
        touch(f);
    for (const ChStateDef& s : d.getStates()) {
        // Looks the state up by the name it carries, so the search runs over names that came from
        // the input. The actions, parts, procedural animations and extra bones below are handled
        // the same way.
        gSink = gSink + float(d.findState(s.name));
        touch(s.enterCommands);
        touch(s.leaveCommands);
        touch(s.timedCommands);
        for (const ChScriptArg& a : s.testArgs)
            touch(a.text);
    }
    for (const auto& s : d.getSequences())
        touchSequence(*s);
    for (const ChAction& a : d.getActions()) {
        // The sequence is dereferenced without a test, so this relies on every action of loaded
        // data having one.
        gSink = gSink + float(d.findAction(a.name)) + float(a.sequence->totalSize);
        touch(a.transitions);
        touch(a.startCommands);
        touch(a.endCommands);
        for (float w : a.boneWeights)
            gSink = gSink + w;
    }
    for (const ChTransitionGroup& g : d.getTransitionGroups())
        touch(g.transitions);
    for (const ChReactionTable& t : d.getReactionTables())
        for (const ChReactionEntry* e : t.entries) {
            const ChReactionEntry* found = t.findEntry(e->name);
            touch(found ? found->name : nullptr);
            touch(e->commands);
            gSink = gSink + (t.findEntry("") ? 1.0f : 0.0f);
        }
    for (const ChPartDef& p : d.getComponents())
        gSink = gSink + float(d.findComponent(p.name));
    for (const ChPartDef& p : d.getVariables())
        gSink = gSink + float(d.findVariable(p.name));
    for (const ChPartDef& p : d.getControllers())
        gSink = gSink + float(d.findController(p.name));
    for (const ChProcAnimDef& p : d.getProcAnims())
        gSink = gSink + float(d.findProcAnim(p.name));
    for (const ChExtraBone& b : d.getExtraBones())
        gSink = gSink + float(d.findExtraBone(b.name)) + b.transform.row[3].x;
    for (const ChCollisionSphere& s : d.getCollisionSpheres())
        gSink = gSink + s.radius + float(s.bone);
    const ChMirrorTable& m = d.getMirrorTable();
    // Runs one step past both ends on purpose: with a covered count of 3 it asks for bones -1, 0,
    // 1, 2 and 3. The accessors must therefore cope with an index outside the table, and the two
    // record lookups may return null.
    for (int bone = -1; bone <= m.getCoveredCount(); ++bone) {
        gSink = gSink + float(m.getPartner(bone));
        if (const ChMirrorRecord* r = m.getMirrorRecord(bone))
            gSink = gSink + r->reference.w;
        if (const ChMirrorSelfRecord* r = m.getSelfRecord(bone))
            gSink = gSink + r->reference.w;
    }
    if (d.getPropertyBook())
        gSink = gSink + float(d.getPropertyBook()->getNumSets());
}

// The fixture's skeleton and animations, mounted once for every input.
struct Mounted {
    // Declared before the bundle, so it is constructed first and destroyed last; the bundle is
    // released while the scope still exists.
    testsupport::ResourceTestScope scope;
    std::unique_ptr<testsupport::RomBundle> rom;

    Mounted()
    {
        gResourceTypeRegistry.provideType(gRTNodeTree);
        gResourceTypeRegistry.provideType(gRTNodeTreeAnim);
        initCharacterSystem();
        rom = std::make_unique<testsupport::RomBundle>(testsupport::fixtureBundle(nullptr));
        // Without the fixture, inputs that name its nodes or animations would not be tested as
        // intended, so a failed mount stops the run instead of passing unnoticed.
        if (!*rom)
            std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first call and kept until the process exits, so later inputs skip the cost of
    // mounting.
    static Mounted mounted;
    // Inputs above 1048576 bytes are skipped before anything is copied; exactly that size still
    // runs.
    if (size > (1u << 20))
        return 0;
    fuzzReached();
    std::unique_ptr<ChData> loaded(ChData::createFromImage(testsupport::partImage(testsupport::Bytes(data, data + size))));
    if (!loaded)
        return 0;
    loaded->unlinkDynamic();
    exercise(*loaded);
    return 0;
}
