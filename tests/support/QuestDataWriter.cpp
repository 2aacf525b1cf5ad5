#include "tests/support/QuestDataWriter.h"

#include "tests/support/LocalizerTableWriter.h"

#include <cstdio>

namespace testsupport {

namespace {

constexpr int kFrench = 3;

std::string numbered(const char* format, int n)
{
    char text[32];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// A book whose quest set keeps the order the quests were added in.
PropertyBookWriter::Set& questSet(PropertyBookWriter& writer)
{
    PropertyBookWriter::Set& quests = writer.addSet("QuestsByMuseum");
    quests.keepOrder = true;
    return quests;
}

Bytes wrongKinds()
{
    PropertyBookWriter writer;
    PropertyBookWriter::Set& quests = questSet(writer);
    quests.addInt("NotASet", 7);
    PropertyBookWriter::Set& q = quests.addSet("A");
    q.addInt("Parent", 3).addInt("Type", 1).addFloat("Museum", 2.0f).addInt("Museum2", 5);
    q.addString("NumItems", "3").addString("ObjLocID", "x").addFloat("RewardType", 1.0f);
    q.addInt("SpecificLevel", 2);
    quests.addSet("B").addString("Museum", questLevelName(4)).addString("Museum2", questLevelName(7));
    writer.addSet("MuseumMappings").addInt(questLevelName(5), 2).addString(questLevelName(6), "Nowhere");
    return writer.build();
}

Bytes allFirst()
{
    PropertyBookWriter writer;
    PropertyBookWriter::Set& quests = questSet(writer);
    quests.addSet("All").addString("Museum", "All").addString("Museum2", "All").addString("Museum3",
                                                                                          questLevelName(1));
    quests.addSet("Gap").addString("Museum2", "Nowhere").addString("Museum3", questLevelName(20));
    quests.addSet("Many").addInt("NumItems", 40).addInt("RewardType", 2).addString("Parent", "Many");
    quests.addSet("Odd").addInt("NumItems", -5).addInt("RewardType", 7).addString("SpecificLevel", "Nowhere");
    return writer.build();
}

Bytes deepNesting()
{
    PropertyBookWriter writer;
    PropertyBookWriter::Set& quests = questSet(writer);
    PropertyBookWriter::Set* set = &quests.addSet("Deep");
    set->addString("Museum", questLevelName(3));
    for (int i = 0; i < 40; ++i)
        set = &set->addSet("Museum2");
    set->addString("Parent", "Deep");
    return writer.build();
}

} // namespace

std::string questLevelName(int row)
{
    return numbered("Level%02d", row);
}

PropertyBookWriter::Set& addQuestFixture(PropertyBookWriter& writer)
{
    PropertyBookWriter::Set& quests = questSet(writer);
    quests.addSet("A").addString("Museum", questLevelName(2)).addInt("NumItems", 3);
    quests.addSet("B")
        .addInt("RewardType", 1)
        .addString("Parent", "A")
        .addString("Museum", "NegativeOne")
        .addString("Museum2", questLevelName(5));
    quests.addSet("RWD_Pin").addInt("RewardType", 2);
    quests.addSet("D").addString("Type", "CollectObjects").addString("Museum2", "All");
    quests.addSet("E");
    quests.addSet("F").addString("Parent", "Nope");
    writer.addSet("MuseumMappings").addString(questLevelName(5), questLevelName(2));
    return quests;
}

Bytes questFixtureBook()
{
    PropertyBookWriter writer;
    addQuestFixture(writer);
    return writer.build();
}

Bytes questFixtureStrings()
{
    LocalizerTableWriter writer;
    std::vector<std::string> alpha;
    for (int language = 0; language < LocalizerTableWriter::kLanguages; ++language)
        alpha.push_back(language == kFrench ? "Alpha" : numbered("Alpha-%d", language));
    writer.add("A", {alpha[0], alpha[1], alpha[2], alpha[3], alpha[4], alpha[5], alpha[6], alpha[7], alpha[8],
                     alpha[9], alpha[10], alpha[11], alpha[12]});
    writer.addAll("ADesc", "First");
    for (const char* key : {"B", "RWD_Pin", "D", "F", "RWD_BeenThereDoneThat", "RWD_Cup"})
        writer.addAll(key, std::string(key) + " title");
    return writer.build();
}

Bytes questBookOf(int count, int rewardKind)
{
    PropertyBookWriter writer;
    PropertyBookWriter::Set& quests = questSet(writer);
    for (int i = 0; i < count; ++i) {
        quests.addSet(numbered("Q%04d", i))
            .addString("Museum", questLevelName(i % 21))
            .addInt("NumItems", 24)
            .addInt("RewardType", rewardKind);
    }
    return writer.build();
}

std::vector<BookSeed> questDataFuzzSeeds()
{
    std::vector<BookSeed> seeds;
    seeds.push_back({"fixture.prd", questFixtureBook(), true});
    seeds.push_back({"six_hundred.prd", questBookOf(600, 0), true});
    seeds.push_back({"rewards_200.prd", questBookOf(200, 1), true});
    seeds.push_back({"wrong_kinds.prd", wrongKinds(), true});
    seeds.push_back({"all_first.prd", allFirst(), true});
    seeds.push_back({"deep.prd", deepNesting(), true});
    Bytes broken = questFixtureBook();
    writeU32(broken, 36, 0x7FFFFFFF);
    seeds.push_back({"bad_count.prd", broken, false});
    return seeds;
}

} // namespace testsupport
