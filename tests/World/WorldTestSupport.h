// Helpers of the world tests: the assertion reports of the whole test program kept in one
// log (a hook installed before the first test, so no report ever reaches the default box
// and its ignore list), test classes registered in the class registry, and a fixture that
// builds the global pool and takes it down again.
#pragma once

#include "World/NamedObject.h"
#include "World/TScriptedObject.h"
#include "World/TypedObjectPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace worldtest {

// Every report since the last clear.
std::vector<std::string>& reports();
int countReports(const std::string& piece);

// Test classes. Sizes put them in the rows of the default and the game table on a 64-bit
// host: a data object in the first, Medium in the second, Large in the third; Huge fits
// no row.
template <int Pad>
class Padded : public TDataObject {
public:
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
    unsigned char pad[Pad];
};
using Medium = Padded<600>;
using Large = Padded<1500>;
using Huge = Padded<300000>;

// A data object that counts what reaches it and answers its messages with `answer`.
class Counting : public TDataObject {
public:
    int onMessage(WorldMessageData* message) override;
    void postInit() override;
    ~Counting() override { ++destroyed; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

    int answer = 0;
    int messages = 0;
    int postInits = 0;
    int lastId = -999;
    static int destroyed;
};

// A chain below TDataObject for class tests, a class whose base names no class, and an
// abstract one.
class ChainBase : public TDataObject {
public:
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
class ChainDerived : public ChainBase {
public:
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
class ChainOther : public TDataObject {
public:
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
class Orphan : public TDataObject {
public:
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
extern TypedObjectClass gAbstractTestClass;

// A constructible named object.
class Tag : public NamedObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

template <class T>
T* allocate(TypedObjectPool& pool = gTypedObjectPool)
{
    return static_cast<T*>(pool.allocate(&T::sClass));
}

// What the global pool, just built, numbers its ids from: the first slot's serial less
// one (0 for the process's first pool; a pool built again counts on from the last).
inline uint32_t poolIdBase()
{
    return TypedObject::idAt(reinterpret_cast<const TypedObject*>(gTypedObjectPool.getBlock())) - 1;
}

// Builds the global pool from the default table and shuts it down at the end.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace worldtest
