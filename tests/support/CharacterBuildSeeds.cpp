#include "tests/support/CharacterBuildSeeds.h"

#include <string>

namespace testsupport {

namespace {

using W = CharacterDataWriter;

void base(W& w)
{
    w.boneCount = kFixtureBones;
    w.nodeTreeId = kFixtureTreeId;
    w.height = 1.8f;
    w.radius = 0.4f;
    w.centre[2] = 0.9f;
    w.name = "Built";
}

// Named entries in sorted order: "AddVals", "MulVals", "Value".
void valueSet(PropertyBookWriter& book, const std::string& name, float v, const std::vector<std::string>& mul,
              const std::vector<std::string>& add)
{
    PropertyBookWriter::Set& set = book.addSet(name);
    set.keepOrder = true;
    if (!add.empty()) {
        PropertyBookWriter::Set& names = set.addSet("AddVals");
        for (const std::string& n : add)
            names.addString("", n);
    }
    if (!mul.empty()) {
        PropertyBookWriter::Set& names = set.addSet("MulVals");
        for (const std::string& n : mul)
            names.addString("", n);
    }
    set.addFloat("Value", v);
}

Bytes cycles()
{
    PropertyBookWriter book;
    valueSet(book, "A", 2.0f, {"B", "A"}, {"V", "Nobody"});
    valueSet(book, "B", 3.0f, {"A"}, {"C"});
    valueSet(book, "C", -1.0f, {}, {"A", "B"});
    book.addSet("VSet").addFloat("", 1).addFloat("", 2).addFloat("", 3).addFloat("", 4).addFloat("", 5);
    W w;
    base(w);
    w.book = &book;
    for (const char* n : {"A", "B", "C"})
        w.addVariable({n, "ChValue", n});
    w.addVariable({"V", "ChVector", "VSet"});
    W::Sphere s;
    s.radius = 0.5f;
    w.addSphere(s);
    return w.build();
}

Bytes switching()
{
    W w;
    base(w);
    W::State a, b, timed, loud;
    a.name = "A";
    a.activates = {"B"};
    b.name = "B";
    b.blocks = {"A"};
    b.activates = {"Loud"};
    timed.name = "Timed";
    timed.flags = 0x01 | 0x02;
    timed.timeToLive = 0.02f;
    timed.period = 0.01f;
    timed.enter = {w.stateCommand("A", 0)};
    timed.leave = {w.stateCommand("B", 2)};
    loud.name = "Loud";
    loud.flags = 0x04;
    loud.blocks = {"Timed"};
    w.addState(a);
    w.addState(b);
    w.addState(timed);
    w.addState(loud);
    return w.build();
}

Bytes extraSpheres()
{
    W w;
    base(w);
    w.centreBone = "bone1";
    W::ExtraBone hand;
    hand.name = "Hand";
    hand.parent = 1;
    hand.transform[12] = 0.3f;
    w.addExtraBone(hand);
    W::ExtraBone tip;
    tip.name = "Tip";
    tip.parent = kFixtureBones;  // the hand
    tip.transform[14] = 0.2f;
    w.addExtraBone(tip);
    const int16_t bones[] = {0, 1, int16_t(kFixtureBones), int16_t(kFixtureBones + 1), 5};
    uint16_t mask = 1;
    for (int16_t bone : bones) {
        W::Sphere s;
        s.bone = bone;
        s.radius = 0.25f;
        s.centre[0] = 0.1f;
        s.mask = mask;
        mask = uint16_t(mask << 1);
        w.addSphere(s);
    }
    return w.build();
}

} // namespace

std::vector<CharacterSeed> characterBuildSeeds()
{
    return {{"cycles.xcf", cycles(), true},
            {"switching.xcf", switching(), true},
            {"extra-spheres.xcf", extraSpheres(), true}};
}

} // namespace testsupport
