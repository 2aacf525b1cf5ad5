// GUI animation sequences from a mounted bundle: instances made by name, clones, moving
// between transform trees, the sequencer's lookups and copies, and the GUI camera's
// sequencer emptied with its modes.
#include "gui/GuiSequence.h"

#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTree.h"
#include "graphics/XFormTreeInst.h"
#include "gui/GuiCamController.h"
#include "gui/GuiManager.h"
#include "tests/World/AnimFixture.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <memory>

using namespace testsupport;

namespace {

// Names the animation's entry in the bundle, so that a test can also fetch the resource directly
// instead of by name.
constexpr ResourceId kSpin = 0x7401;

// Walks the tree's linked channels from the first; a tree without channels gives 0.
int channelCount(const CharXFormTreeInst& tree)
{
    int n = 0;
    for (const AnimChannel* c = tree.getFirstChannel(); c; c = c->next)
        ++n;
    return n;
}

// Releases the maker's count at the end of a test.
struct Held {
    AnimSequence* p;
    explicit Held(AnimSequence* a) : p(a) {}
    // A copy would release the same count a second time, so copying is ruled out.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // There is no null check, so a Held must be given a real sequence. The create functions used
    // here return one even when the animation is unknown.
    ~Held() { p->release(); }
    AnimSequence* operator->() const { return p; }
    // Lets a Held be passed wherever a sequence pointer is expected. The conversion adds no count,
    // so a receiver that keeps the pointer must take its own.
    operator AnimSequence*() const { return p; }
};

// Each test gets a bundle with one node tree and one two-second animation, two separate instances
// of that tree, and its own manager installed as the global one.
class GuiSequenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        provideGraphicsResourceTypes();
        BundleWriter w;
        w.addType("NodeTree", 4097);
        w.addType("NodeTreeAnim", 4100);
        w.addResource(animfixture::kTreeId, "NodeTree", animfixture::chainTree().build());
        w.addResource(namedEntry(kSpin, "NodeTreeAnim", "Anims\\Spin.vrx", animfixture::turnAnim(2.0f).build()));
        rom = std::make_unique<RomBundle>(w.build());
        ASSERT_TRUE(*rom);
        // The reference stays in a member so that the node tree remains held while both instances
        // are bound to it.
        ASSERT_TRUE(gResourceManager.getResource(animfixture::kTreeId, treeRef));
        treeA.bindTree(*treeRef.as<NodeTree>());
        treeB.bindTree(*treeRef.as<NodeTree>());
        // Installed before init(), and in TearDown put back only after shutdown(), so the global
        // points at this manager during both.
        gGuiMgr = &manager;
        manager.init();
    }
    void TearDown() override
    {
        manager.shutdown();
        gGuiMgr = saved;
    }

    // Members are destroyed in reverse order, so the scope, declared first, outlasts the bundle,
    // the tree reference, the instances and the manager.
    ResourceTestScope scope;
    std::unique_ptr<RomBundle> rom;
    ResourceRef treeRef;
    CharXFormTreeInst treeA;
    CharXFormTreeInst treeB;
    GuiManager manager;
    // Initialised when the fixture is constructed, before SetUp overwrites the global, so it holds
    // the earlier manager.
    GuiManager* saved = gGuiMgr;
};

TEST_F(GuiSequenceTest, AnInstanceIsMadeFromTheAnimationOfItsName)
{
    Held spin(createAnimSequence("Spin.vrx", &treeA, 2));
    ASSERT_NE(spin->getAnimation(), nullptr);
    EXPECT_FLOAT_EQ(spin->getLength(), 2.0f);
    EXPECT_STREQ(spin->name.c_str(), "Spin.vrx");
    // -1 marks a sequence that has not been advanced yet.
    EXPECT_EQ(spin->time, -1.0f);
    EXPECT_EQ(spin->weight, 1.0f);
    EXPECT_EQ(spin->speed, 1.0f);
    EXPECT_TRUE(spin->loop);
    EXPECT_FALSE(spin->reverse);
    EXPECT_EQ(spin->getInstance(), &treeA);
    EXPECT_EQ(spin->getParameter(), 2);
    EXPECT_EQ(spin->getChannel(), nullptr) << "no channel until it binds";
    spin->bind();
    EXPECT_EQ(channelCount(treeA), 1);
    spin->bind();
    EXPECT_EQ(channelCount(treeA), 1) << "one channel only";

    // The cast is needed because a bare nullptr has another type than the strings, and the list
    // could then not deduce one element type.
    for (const char* unknown : {"Nothing.vrx", "", static_cast<const char*>(nullptr)}) {
        Held none(createAnimSequence(unknown, &treeA, 0));
        EXPECT_EQ(none->getAnimation(), nullptr);
        EXPECT_EQ(none->getPosition(), 1.0f) << "no animation reads the end";
    }

    ResourceRef loaded;
    ASSERT_TRUE(gResourceManager.getResource(kSpin, loaded));
    Held fromResource(createAnimSequenceFromResource(loaded.get(), &treeB, 1));
    EXPECT_NE(fromResource->getAnimation(), nullptr);
    // The name is taken from the resource's own entry, so "Anims\Spin.vrx" becomes "spin", while a
    // sequence made by name keeps the case it was asked for.
    GuiSequence named(fromResource);
    EXPECT_STREQ(named.getName(), "spin") << "the bundle's (lower-case) name without folders and extension";
}

TEST_F(GuiSequenceTest, AClonePlaysTheSameAnimationFromTheStartOnAnotherTree)
{
    Held spin(createAnimSequence("Spin.vrx", &treeA, 3));
    spin->reverse = true;
    spin->speed = 2.0f;
    spin->weight = 0.5f;
    spin->bind();
    // The two advances move the time from -1 to above zero, so the -1 found in the copy cannot
    // have been carried over from the source.
    spin->advance(0.0f);
    spin->advance(0.5f);
    ASSERT_GT(spin->time, 0.0f);
    Held copy(spin->clone(&treeB));
    EXPECT_EQ(copy->getAnimation(), spin->getAnimation());
    EXPECT_EQ(copy->time, -1.0f);
    EXPECT_EQ(copy->getParameter(), -1) << "copies take parameter -1";
    EXPECT_TRUE(copy->reverse);
    EXPECT_EQ(copy->speed, 2.0f);
    EXPECT_EQ(copy->weight, 0.5f);
    EXPECT_STREQ(copy->name.c_str(), "Spin.vrx");
    EXPECT_EQ(copy->getInstance(), &treeB);
    // The source is bound, but its clone starts without a channel until bind() is called on it.
    EXPECT_EQ(channelCount(treeB), 0);
}

TEST_F(GuiSequenceTest, SetTreeMovesAHeldChannelToTheNewTree)
{
    Held bound(createAnimSequence("Spin.vrx", &treeA, 0));
    bound->bind();
    // The channel leaves the first tree and appears on the second in one call, with no new bind().
    bound->setTree(&treeB);
    EXPECT_EQ(channelCount(treeA), 0);
    EXPECT_EQ(channelCount(treeB), 1);
    EXPECT_EQ(bound->getInstance(), &treeB);
    // A null tree removes the channel altogether instead of leaving it on the last tree.
    bound->setTree(nullptr);
    EXPECT_EQ(channelCount(treeB), 0);
    EXPECT_EQ(bound->getChannel(), nullptr);

    Held unbound(createAnimSequence("Spin.vrx", &treeA, 0));
    unbound->setTree(&treeB);
    EXPECT_EQ(channelCount(treeB), 0) << "no channel before, none after";
}

TEST_F(GuiSequenceTest, TheSequencerFindsCopiesAndRemovesItsSequences)
{
    GuiSequencer sequencer;
    for (int i = 0; i < 2; ++i) {
        // The list name drops the folders and both extensions, leaving "Spin". The holder ends
        // with each pass, so the sequencer's own count must keep the sequence alive.
        Held spin(createAnimSequence("\\Anims\\Spin.vrx.prd", &treeA, 0));
        // Makes a ring: sequence 0 is followed by 1, and 1 by 0.
        sequencer.add(spin)->setNext(i == 0 ? 1 : 0);
    }
    ASSERT_EQ(sequencer.size(), 2);
    EXPECT_STREQ(sequencer.getSequence(0)->getName(), "Spin");
    EXPECT_EQ(sequencer.findSequence("Spin"), sequencer.getSequence(0));
    EXPECT_EQ(sequencer.findSequence("spin"), nullptr) << "names compare exactly";
    EXPECT_EQ(sequencer.getCurrentSequence(), nullptr);
    EXPECT_EQ(sequencer.getCurrentSequenceIndex(), -1);
    sequencer.setSequence(1, true);
    EXPECT_EQ(sequencer.getCurrentSequence(), sequencer.getSequence(1));

    sequencer.getSequence(0)->setSpeed(3.0f);
    // Source and target are the same list, so the number to copy must be fixed before the first
    // append; otherwise the loop would chase its own additions. Entries 2 and 3 are the copies of
    // 0 and 1.
    sequencer.copyInto(sequencer, &treeB);
    ASSERT_EQ(sequencer.size(), 4) << "into itself: the two present at the call, once";
    EXPECT_EQ(sequencer.getSequence(2)->getAnim()->getInstance(), &treeB);
    EXPECT_EQ(sequencer.getSequence(2)->getAnim()->speed, 3.0f);
    // Successor numbers are copied unchanged: entry 3 still points at 0, not at the copy of 0 in
    // place 2.
    EXPECT_EQ(sequencer.getSequence(3)->getNext(), 0);
    GuiSequencer other;
    sequencer.copyInto(other, &treeA);
    EXPECT_EQ(other.size(), 4);
    EXPECT_EQ(sequencer.getSequenceIndex(sequencer.getSequence(3)), 3);
    EXPECT_EQ(sequencer.getSequenceIndex(other.getSequence(0)), -1) << "a sequence of another list";
    EXPECT_EQ(sequencer.getSequenceIndex(nullptr), -1);

    // Entries 0 and 1 bind to treeA, and the copies 2 and 3 to treeB. The four copies in the other
    // list also name treeA but are never bound, so treeA counts 2.
    for (int i = 0; i < sequencer.size(); ++i)
        sequencer.getSequence(i)->getAnim()->bind();
    EXPECT_EQ(channelCount(treeA), 2);
    // The two channels from treeA join the two already on treeB, which makes 4.
    sequencer.setTree(&treeB);
    EXPECT_EQ(channelCount(treeA), 0);
    EXPECT_EQ(channelCount(treeB), 4);
    sequencer.clear();
    EXPECT_EQ(sequencer.size(), 0);
    EXPECT_EQ(channelCount(treeB), 0) << "the last holder gone, the channels go";
}

TEST_F(GuiSequenceTest, RemovingASequenceRenumbersTheSuccessors)
{
    GuiSequencer sequencer;
    const char* names[] = {"A", "B", "C"};
    const int next[] = {1, 2, 0};
    for (int i = 0; i < 3; ++i) {
        // A sequence may be added without an animation, which is enough to test the numbering.
        GuiSequence* s = sequencer.add(nullptr);
        s->setName(names[i]);
        s->setNext(next[i]);
    }
    // A pointed at the removed entry and gets -1, meaning no successor. C moves from place 2 to 1,
    // and its successor 0 lies before the gap and stays 0.
    sequencer.remove(1);
    ASSERT_EQ(sequencer.size(), 2);
    EXPECT_STREQ(sequencer.getSequence(0)->getName(), "A");
    EXPECT_EQ(sequencer.getSequence(0)->getNext(), -1);
    EXPECT_STREQ(sequencer.getSequence(1)->getName(), "C");
    EXPECT_EQ(sequencer.getSequence(1)->getNext(), 0);
}

TEST_F(GuiSequenceTest, ResettingTheCameraModesEmptiesItsSequencer)
{
    GuiSequencer& sequencer = manager.getCamera()->getSequencer();
    Held spin(createAnimSequence("Spin.vrx", nullptr, 0));
    // The same sequence may be listed twice, and each entry takes a count: one from the maker and
    // two from the list make 3.
    sequencer.add(spin);
    sequencer.add(spin);
    EXPECT_EQ(spin->getRefCount(), 3);
    // Both entries give their counts back, leaving the maker's 1, so spin is still alive to be
    // read below.
    manager.getCamController()->resetModes();
    EXPECT_EQ(sequencer.size(), 0);
    EXPECT_EQ(spin->getRefCount(), 1);
}

} // namespace
