// The script type "QuestInstanceInterface" (no global): one quest of the quest table, or
// none for an invalid instance, on which every method does nothing or gives 0 or "".
// The instance holds a plain record pointer: records live in the one static table, which
// "resetQuests" clears in place, so a held pointer never dangles.
#pragma once

#include "parser/PBinding.h"
#include "parser/PVariable.h"

struct QuestRecord;

class QuestInstanceInterface : public PVariable {
public:
    enum Method : int32_t {
        kIsValid = PMethodIndex::kBindingBase,
        kSetAssigned,
        kSetAssignedQuietly,
        kIsAssigned,
        kSetComplete,
        kSetCompleteQuietly,
        kIsComplete,
        kIsActive,
        kIsObjectiveComplete,
        kCompleteObjective,
        kAreObjectivesComplete,
        kGetNumObjectivesComplete,
        kGetNumObjectives,
        kGetId,
        kGetParentId,
        kGetTitle,
        kGetDescription,
        kGetMuseumId,
        kIsMuseumAssociated,
        kGetSpecificLevel,
        kGetLocationId,
        kGetType,
        kGetAssignedEffectName,
        kGetCompletedEffectName,
        kIsRequired,
        kCheckReward,
        kReset,
        kMethodEnd
    };

    explicit QuestInstanceInterface(QuestRecord* record = nullptr) : record_(record) {}

    ParserType* getScriptType() const override;
    // Refers to the other instance's quest; anything else makes it invalid.
    void copyFrom(const PVariable& other) override;
    bool isValid() const override { return record_ != nullptr; }
    void callMethod(int index, PVMContext& context) override;

    QuestRecord* record() const { return record_; }
    void setRecord(QuestRecord* record) { record_ = record; }

private:
    QuestRecord* record_;
};

class TypeQuestInstanceInterface final : public TypePBinding<QuestInstanceInterface> {
public:
    using TypePBinding::TypePBinding;
};

extern TypeQuestInstanceInterface gTypeQuestInstanceInterface;
