// "WorldMessage": the script value of a world message record (World/WorldMessageData.h).
//
// A value built by its type (a script variable) owns a fresh record with every field zero,
// null or empty and frees it with itself. A value that native code wraps around its own
// record only points at it: TScriptedObject::sendMessage hands a native message to a
// script's "onMessage" this way. Valid while the record pointer is set.
#pragma once

#include "parser/PBinding.h"

struct WorldMessageData;

class WorldMessageInterface : public PVariable {
public:
    enum Method {
        kGetId = PMethodIndex::kBindingBase,
        kSetId,
        kGetSender,
        kSetSender,
        kGetObject,
        kSetObject,
        kGetString,
        kSetString,
        kGetInt,
        kSetInt,
        kGetFloat,
        kSetFloat,
        kMethodEnd,
    };

    // Owns a zeroed record.
    WorldMessageInterface();
    // Wraps the record without owning it.
    explicit WorldMessageInterface(WorldMessageData* record) : record_(record), owns_(false) {}
    // Frees an owned record.
    ~WorldMessageInterface() override;

    ParserType* getScriptType() const override;
    // Copies the other message's fields into a record this value owns (its own when it
    // owns one, else a fresh one); a value copied from an unbound message is unbound. Two
    // values never share an owned record.
    void copyFrom(const PVariable& other) override;
    bool isValid() const override { return record_ != nullptr; }
    // The message's methods; nothing on an unbound value. A sender or object reads null
    // unless it is still a live scripted object of the pool.
    void callMethod(int index, PVMContext& context) override;

    WorldMessageData* record() const { return record_; }
    bool ownsRecord() const { return owns_; }

protected:
    // For derived messages: takes the record, owning it or not.
    WorldMessageInterface(WorldMessageData* record, bool owns) : record_(record), owns_(owns) {}
    // A fresh owned copy of the record of this value's kind.
    virtual WorldMessageData* copyRecord(const WorldMessageData& source) const;

    WorldMessageData* record_;
    bool owns_;
};

class TypeWorldMessageInterface : public TypePBinding<WorldMessageInterface> {
public:
    using TypePBinding::TypePBinding;
};

extern TypeWorldMessageInterface gTypeWorldMessageInterface;

struct DamageMessageData;

// "DamageMessage": a world message with a damage record (World/WorldMessageData.h); it
// answers every "WorldMessage" method and its own from 0x10c. The projectile hit code
// wraps its record without owning it.
class DamageMessageInterface : public WorldMessageInterface {
public:
    enum Method {
        kGetPosition = WorldMessageInterface::kMethodEnd,
        kGetDirection,
        kGetNormal,
        kGetDamageType,
        kGetReactionLevel,
        kGetKnockbackSpeed,
        kGetDamageAmount,
        kSetRequiredParams,
        kSetDirection,
        kSetNormal,
        kSetReactionLevel,
        kSetKnockbackSpeed,
        kMethodEnd,
    };

    // Owns a fresh damage record (knockback speed 5.0, everything else zero).
    DamageMessageInterface();
    // Wraps the record without owning it.
    explicit DamageMessageInterface(DamageMessageData* record);

    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override;
    // To "WorldMessage": the destination takes the shared fields.
    void convertTo(ParserType* type, PVariable& destination) override;

    DamageMessageData* damageRecord() const;

protected:
    WorldMessageData* copyRecord(const WorldMessageData& source) const override;
};

class TypeDamageMessageInterface : public TypePBinding<DamageMessageInterface> {
public:
    using TypePBinding::TypePBinding;
    // "WorldMessage".
    bool canConvertTo(const ParserType* type, bool isExplicit) const override;
};

extern TypeDamageMessageInterface gTypeDamageMessageInterface;
