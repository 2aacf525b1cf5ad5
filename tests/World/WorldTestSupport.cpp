/*
 * Collects assertion reports in one list and defines the class records that the test classes
 * return from getClassInfo. The hook adds each report and lets execution go on, so a test can
 * provoke an assertion and then look for its text with countReports. PoolTest empties the list
 * before it builds the global pool, so a test's counts include what the pool's init reports.
 */
#include "WorldTestSupport.h"

#include "Framework/AssertionHandler.h"
#include "World/WorldMessageData.h"

namespace worldtest {

namespace {

int record(const char* text)
{
    // A null text becomes an empty entry, because a std::string must not be built from a null
    // pointer.
    reports().emplace_back(text ? text : "");
    return AssertionHandler::ContinueAnswer;
}

class ReportLog final : public ::testing::Environment {
public:
    void SetUp() override { previous_ = gAssertionHandler.setHook(&record); }
    void TearDown() override { gAssertionHandler.setHook(previous_); }

private:
    AssertionHandler::Hook previous_ = nullptr;
};

// GoogleTest owns the environment once it is added, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const gReportLog = ::testing::AddGlobalTestEnvironment(new ReportLog);

} // namespace

std::vector<std::string>& reports()
{
    static std::vector<std::string> log;
    return log;
}

int countReports(const std::string& piece)
{
    // Counts reports, not occurrences: a report holding the piece twice adds one.
    int n = 0;
    for (const std::string& text : reports())
        if (text.find(piece) != std::string::npos)
            ++n;
    return n;
}

template <>
TypedObjectClass Medium::sClass(int32_t(sizeof(Medium)), &constructTypedObject<Medium>, "TestMedium", "TDataObject");
template <>
TypedObjectClass Large::sClass(int32_t(sizeof(Large)), &constructTypedObject<Large>, "TestLarge", "TDataObject");
template <>
TypedObjectClass Huge::sClass(int32_t(sizeof(Huge)), &constructTypedObject<Huge>, "TestHuge", "TDataObject");

TypedObjectClass Counting::sClass(int32_t(sizeof(Counting)), &constructTypedObject<Counting>, "TestCounting",
                                  "TDataObject");
int Counting::destroyed = 0;

int Counting::onMessage(WorldMessageData* message)
{
    ++messages;
    // A null message leaves -999, which is also the starting value, so only the messages counter
    // tells the two apart.
    lastId = message ? message->id : -999;
    return answer;
}

void Counting::postInit()
{
    ++postInits;
    TDataObject::postInit();
}

TypedObjectClass ChainBase::sClass(int32_t(sizeof(ChainBase)), &constructTypedObject<ChainBase>, "TestChainBase",
                                   "TDataObject");
TypedObjectClass ChainDerived::sClass(int32_t(sizeof(ChainDerived)), &constructTypedObject<ChainDerived>,
                                      "TestChainDerived", "TestChainBase");
TypedObjectClass ChainOther::sClass(int32_t(sizeof(ChainOther)), &constructTypedObject<ChainOther>, "TestChainOther",
                                    "TDataObject");
TypedObjectClass Orphan::sClass(int32_t(sizeof(Orphan)), &constructTypedObject<Orphan>, "TestOrphan",
                                "NoSuchClass");
TypedObjectClass gAbstractTestClass(64, nullptr, "TestAbstract", "TDataObject");
TypedObjectClass Tag::sClass(int32_t(sizeof(Tag)), &constructTypedObject<Tag>, "TestTag", "NamedObject");

void PoolTest::SetUp()
{
    reports().clear();
    // A failure here skips the test body, but GoogleTest still runs TearDown, so shutdown also
    // follows a failed init.
    ASSERT_TRUE(gTypedObjectPool.init(nullptr));
}

void PoolTest::TearDown()
{
    gTypedObjectPool.shutdown();
}

} // namespace worldtest
