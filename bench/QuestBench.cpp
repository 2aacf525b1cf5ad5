// Times the quest table's refresh against a plain loop, side by side in one run
// (bench/BenchCompare.h: interleaved repetitions, medians and the ratio's range; below 1
// the project is faster).
//
// refreshQuests(true) over 512 quests (384 story, 64 optional and 64 reward quests, a
// third of them assigned and some complete) rebuilds the active, completed and reward
// lists and writes every quest word into the working profile. The peer walks a plain array
// of the same states, fills three reserved std::vectors and writes the words into two
// plain word arrays. Every run checks its list counts against those worked out before
// timing. Before timing, the project side runs 1000 times under an allocation counter:
// once the lists hold 512, a refresh must not allocate.
#include "Framework/PropertyBook.h"
#include "game/QVCommonState.h"
#include "game/Quests.h"
#include "tests/support/PropertyBookWriter.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kQuests = 512;

int kindOf(int i)
{
    return i % 8 < 6 ? 0 : i % 8 == 6 ? 1 : 2;
}

testsupport::Bytes questBook()
{
    testsupport::PropertyBookWriter writer;
    testsupport::PropertyBookWriter::Set& quests = writer.addSet("QuestsByMuseum");
    quests.keepOrder = true;
    for (int i = 0; i < kQuests; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "Q%04d", i);
        quests.addSet(key).addInt("RewardType", kindOf(i)).addInt("NumItems", 24);
    }
    return writer.build();
}

// The peer's quest: the state the words and lists are made of.
struct PlainQuest {
    uint8_t assigned;
    uint8_t complete;
    int32_t kind;
    uint32_t objectives;
};

struct PlainTable {
    std::vector<PlainQuest> quests;
    std::vector<const PlainQuest*> active, completed, rewards;
    uint32_t story[512] = {};
    uint32_t reward[150] = {};

    void refresh()
    {
        active.clear();
        completed.clear();
        rewards.clear();
        int storyAt = 0, rewardAt = 0;
        for (const PlainQuest& q : quests) {
            const uint32_t word = q.assigned | uint32_t(q.complete) << 1 | (q.objectives & 0xFFFFFFu) << 8;
            if (q.kind == 2)
                rewards.push_back(&q);
            else if (q.assigned)
                (q.complete ? completed : active).push_back(&q);
            if (q.kind == 0 && storyAt < 512)
                story[storyAt++] = word;
            else if (q.kind != 0 && rewardAt < 150)
                reward[rewardAt++] = word;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    const testsupport::Bytes image = questBook();
    PropertyBookTables tables;
    const auto size = static_cast<uint32_t>(image.size());
    ResourceRef book;
    if (PropertyBook::locateTables(image.data(), size, tables))
        book.set(PropertyBook::constructInPlace(image.data(), size, 0, tables));
    initQuests(asPropertyBook(book), ResourceRef());
    if (gQuestTable.questCount != kQuests) {
        std::fprintf(stderr, "the quest book did not load\n");
        return 1;
    }

    PlainTable plain;
    plain.active.reserve(kQuests);
    plain.completed.reserve(kQuests);
    plain.rewards.reserve(kQuests);
    for (int i = 0; i < kQuests; ++i) {
        QuestRecord& quest = *getQuestRecord(i);
        quest.assigned = i % 3 == 0;
        quest.complete = i % 7 == 0;
        quest.objectiveBits = uint32_t(i) * 2654435761u;
        plain.quests.push_back({quest.assigned, quest.complete, quest.rewardKind, quest.objectiveBits});
    }
    plain.refresh();
    refreshQuests(true);
    const int active = gQuestTable.activeQuests.count;
    const int completed = gQuestTable.completedQuests.count;
    const int rewards = gQuestTable.rewardQuests.count;
    const bool agree = active == int(plain.active.size()) && completed == int(plain.completed.size()) &&
                       rewards == int(plain.rewards.size()) &&
                       gCommonState.workingProfile.storyQuestWord(383) == plain.story[383] &&
                       gCommonState.workingProfile.rewardQuestWord(127) == plain.reward[127];
    std::printf("lists: %d active, %d completed, %d reward quests; the sides %s\n\n", active, completed, rewards,
                agree ? "agree" : "DISAGREE");

    const std::vector<benchcompare::Case> cases = {
        {"refreshQuests, 512 quests",
         [&] {
             refreshQuests(true);
             return gQuestTable.activeQuests.count == active && gQuestTable.completedQuests.count == completed &&
                    gQuestTable.rewardQuests.count == rewards;
         },
         [&] {
             plain.refresh();
             benchcompare::doNotOptimize(plain.story[0]);
             return int(plain.active.size()) == active && int(plain.completed.size()) == completed &&
                    int(plain.rewards.size()) == rewards;
         }},
    };
    int status = agree ? 0 : 1;
    status |= benchcompare::printAllocations(cases, 1000);
    status |= benchcompare::run("The quest table's refresh against a plain loop", "plain", cases, options);
    releaseQuests();
    return status;
}
