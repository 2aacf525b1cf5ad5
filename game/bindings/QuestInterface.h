// The script type "Quest", whose one instance is the script global "gQuest": scripts find
// quests, read the active, completed and reward lists and the museums' quests, and reload
// the quest table through it. It holds no data.
//
// A list method fills a script array of "QuestInstanceInterface" values in place: at most
// `max` quests (all when max is 0 or less), at most 256 a call and never more than the
// array holds; the count argument receives how many were written. An argument that is no
// such array gets nothing and the count 0.
#pragma once

#include "parser/PBinding.h"
#include "parser/PVariable.h"

class PSymbolTable;

class QuestInterface : public PVariable {
public:
    enum Method : int32_t {
        kGetQuest = PMethodIndex::kBindingBase,
        kGetQuestById,
        kGetActiveQuests,
        kGetActiveQuestCount,
        kGetCompletedQuests,
        kGetCompletedQuestCount,
        kGetRewardsQuests,
        kGetQuestsForMuseum,
        kGetMuseumQuestCount,
        kResetQuests,
        kGetParentMuseum,
        kMethodEnd
    };
    // The most quests one list call returns.
    static constexpr int kMaxListed = 256;

    ParserType* getScriptType() const override;
    // The binding holds no value.
    void copyFrom(const PVariable&) override {}
    void callMethod(int index, PVMContext& context) override;
};

class TypeQuestInterface final : public TypePBinding<QuestInterface> {
public:
    using TypePBinding::TypePBinding;
};

extern TypeQuestInterface gTypeQuestInterface;

// Enters "Quest" (with "gQuest") and "QuestInstanceInterface" into a script's table. The
// game state's type registration calls it, so each table gets them once.
void registerQuestTypes(PSymbolTable& table);
