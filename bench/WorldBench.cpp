// Times the world's object pool and name table against the heap and a standard hash map
// on the same work, and prints the ratios (world time / reference time; below 1 means
// faster).
#include "World/NamedObject.h"
#include "World/TScriptedObject.h"
#include "World/TypedObjectPool.h"
#include "World/WorldNameTable.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// One data-object class for each row of the default table (64-bit slot sizes 512, 1024,
// 38912 and 131072 bytes).
template <int Pad>
class Sized final : public TDataObject {
public:
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
    unsigned char pad[Pad];
};
template <>
TypedObjectClass Sized<8>::sClass(int32_t(sizeof(Sized<8>)), &constructTypedObject<Sized<8>>, "BenchRow0", "TDataObject");
template <>
TypedObjectClass Sized<600>::sClass(int32_t(sizeof(Sized<600>)), &constructTypedObject<Sized<600>>, "BenchRow1",
                                    "TDataObject");
template <>
TypedObjectClass Sized<30000>::sClass(int32_t(sizeof(Sized<30000>)), &constructTypedObject<Sized<30000>>, "BenchRow2",
                                      "TDataObject");
template <>
TypedObjectClass Sized<100000>::sClass(int32_t(sizeof(Sized<100000>)), &constructTypedObject<Sized<100000>>,
                                       "BenchRow3", "TDataObject");

const TypedObjectClass* const kRows[] = {&Sized<8>::sClass, &Sized<600>::sClass, &Sized<30000>::sClass,
                                         &Sized<100000>::sClass};
constexpr int kPairs = 1000000;

class Named final : public NamedObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass Named::sClass(int32_t(sizeof(Named)), &constructTypedObject<Named>, "BenchNamed", "NamedObject");

constexpr int kNames = 1000;

std::string nameOf(int i)
{
    return "Object_" + std::to_string(i * 7919 % 100000);
}

// The names as a level writes them, and the same in another case as scripts ask for them.
const std::vector<std::string>& queries()
{
    static const std::vector<std::string> q = [] {
        std::vector<std::string> r;
        for (int i = 0; i < kNames; ++i) {
            std::string name = nameOf((i * 37) % kNames);
            for (char& c : name)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            r.push_back(name);
        }
        return r;
    }();
    return q;
}

void AllocateFree_world(benchmark::State& state)
{
    gTypedObjectPool.init(nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            TypedObject* object = gTypedObjectPool.allocate(kRows[i & 3]);
            benchmark::DoNotOptimize(object);
            gTypedObjectPool.free(object);
        }
    }
    gTypedObjectPool.shutdown();
    state.SetItemsProcessed(state.iterations() * kPairs);
}

// The same objects built and destroyed in heap blocks of their sizes.
void AllocateFree_heap(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            const TypedObjectClass* record = kRows[i & 3];
            void* block = std::malloc(size_t(record->instanceSize));
            TypedObject* object = record->construct(block);
            benchmark::DoNotOptimize(object);
            object->~TypedObject();
            std::free(block);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void FindName_world(benchmark::State& state)
{
    const TypedObjectPool::SizeEntry table[] = {{256, kNames}, {512, 1}, {19456, 1}, {65536, 1}, {0, 0}};
    gTypedObjectPool.init(table);
    for (int i = 0; i < kNames; ++i)
        static_cast<Named*>(gTypedObjectPool.allocate(&Named::sClass))->rename(nameOf(i).c_str());
    for (auto _ : state)
        for (const std::string& q : queries())
            benchmark::DoNotOptimize(gWorldNameTable.find(q.c_str()));
    gWorldNameTable.clear();
    gTypedObjectPool.shutdown();
    state.SetItemsProcessed(state.iterations() * kNames);
}

std::string lowered(const char* text)
{
    std::string s(text);
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void FindName_std(benchmark::State& state)
{
    std::unordered_map<std::string, int> map;
    for (int i = 0; i < kNames; ++i)
        map.emplace(lowered(nameOf(i).c_str()), i);
    for (auto _ : state)
        for (const std::string& q : queries())
            benchmark::DoNotOptimize(map.find(lowered(q.c_str())));
    state.SetItemsProcessed(state.iterations() * kNames);
}

BENCHMARK(AllocateFree_world);
BENCHMARK(AllocateFree_heap);
BENCHMARK(FindName_world);
BENCHMARK(FindName_std);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> cpuTime;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            const std::string& name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                median[name] = r.GetAdjustedCPUTime();
            else if (r.run_type == Run::RT_Iteration && !median.count(name))
                cpuTime[name] = r.GetAdjustedCPUTime();
        }
        for (const auto& [name, t] : median)
            cpuTime[name] = t;
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::map<std::string, double> median;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nworld / reference time (below 1: the world is faster)\n");
    const std::pair<const char*, const char*> pairs[] = {{"AllocateFree_world", "AllocateFree_heap"},
                                                         {"FindName_world", "FindName_std"}};
    for (const auto& [world, reference] : pairs) {
        const auto w = reporter.cpuTime.find(world), r = reporter.cpuTime.find(reference);
        if (w != reporter.cpuTime.end() && r != reporter.cpuTime.end() && r->second > 0)
            std::printf("  %-20s %.2f\n", world, w->second / r->second);
    }
    return 0;
}
