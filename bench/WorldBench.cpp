// The world's object pool and name table against the heap and a standard hash map doing
// the same work (bench/BenchCompare.h).
//
// AllocateFree: 10^6 allocate/free pairs cycling over one data-object class of each of the
// four default slot sizes, against malloc/free of blocks of the same sizes; both sides
// build and destroy the objects. FindName: 1000 names looked up in another letter case,
// against std::unordered_map with lower-cased keys (each query lowered too).
#include "World/NamedObject.h"
#include "World/TScriptedObject.h"
#include "World/TypedObjectPool.h"
#include "World/WorldNameTable.h"
#include "BenchCompare.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

using benchcompare::doNotOptimize;

namespace {

// One data-object class for each default slot size (64-bit slots of 512, 1024, 38912 and
// 131072 bytes).
template <int Pad>
class Sized final : public TDataObject {
public:
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
    unsigned char pad[Pad];
};
template <>
TypedObjectClass Sized<8>::sClass(int32_t(sizeof(Sized<8>)), &constructTypedObject<Sized<8>>, "BenchRow0",
                                  "TDataObject");
template <>
TypedObjectClass Sized<600>::sClass(int32_t(sizeof(Sized<600>)), &constructTypedObject<Sized<600>>, "BenchRow1",
                                    "TDataObject");
template <>
TypedObjectClass Sized<30000>::sClass(int32_t(sizeof(Sized<30000>)), &constructTypedObject<Sized<30000>>,
                                      "BenchRow2", "TDataObject");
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

// The default slot sizes, with room in the first for the named objects.
constexpr TypedObjectPool::SizeEntry kTable[] = {{256, kNames + 8}, {512, 128}, {19456, 20}, {65536, 4}, {0, 0}};

std::string nameOf(int i)
{
    return "Object_" + std::to_string(i * 7919 % 100000);
}

std::string lowered(const char* text)
{
    std::string s(text);
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Names {
    std::vector<std::string> queries;  // upper case, in a scattered order
    std::vector<int> expected;         // the index each query names
    std::vector<Named*> objects;
    std::unordered_map<std::string, int> map;
};

Names& names()
{
    static Names n = [] {
        Names r;
        for (int i = 0; i < kNames; ++i) {
            const int k = (i * 37) % kNames;
            std::string name = nameOf(k);
            for (char& c : name)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            r.queries.push_back(name);
            r.expected.push_back(k);
        }
        for (int i = 0; i < kNames; ++i) {
            auto* object = static_cast<Named*>(gTypedObjectPool.allocate(&Named::sClass));
            if (object)
                object->rename(nameOf(i).c_str());
            r.objects.push_back(object);
            r.map.emplace(lowered(nameOf(i).c_str()), i);
        }
        return r;
    }();
    return n;
}

bool allocateFreePool()
{
    bool ok = true;
    for (int i = 0; i < kPairs; ++i) {
        TypedObject* object = gTypedObjectPool.allocate(kRows[i & 3]);
        ok = ok && object;
        doNotOptimize(object);
        gTypedObjectPool.free(object);
    }
    return ok;
}

bool allocateFreeHeap()
{
    bool ok = true;
    for (int i = 0; i < kPairs; ++i) {
        const TypedObjectClass* record = kRows[i & 3];
        void* block = std::malloc(size_t(record->instanceSize));
        ok = ok && block;
        TypedObject* object = record->construct(block);
        doNotOptimize(object);
        object->~TypedObject();
        std::free(block);
    }
    return ok;
}

bool findNameTable()
{
    const Names& n = names();
    bool ok = true;
    for (int i = 0; i < kNames; ++i) {
        NamedObject* found = gWorldNameTable.find(n.queries[size_t(i)].c_str());
        ok = ok && found == n.objects[size_t(n.expected[size_t(i)])];
    }
    return ok;
}

bool findNameMap()
{
    const Names& n = names();
    bool ok = true;
    for (int i = 0; i < kNames; ++i) {
        const auto found = n.map.find(lowered(n.queries[size_t(i)].c_str()));
        ok = ok && found != n.map.end() && found->second == n.expected[size_t(i)];
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    if (!gTypedObjectPool.init(kTable))
        return 1;
    names();
    const int status = benchcompare::run("World pool and name table against the heap and std::unordered_map",
                                         "std", {{"AllocateFree", allocateFreePool, allocateFreeHeap},
                                                 {"FindName", findNameTable, findNameMap}},
                                         options);
    gWorldNameTable.clear();
    gTypedObjectPool.shutdown();
    return status;
}
