// The world's name table: every named object, found by name ignoring ASCII case.
//
// 127 buckets by hashNoCase, each a chain through the objects' next-in-bucket link. An
// object goes to the head of its chain, so of two objects with one name the one entered
// last is found. Main thread only.
#pragma once

#include <cstdint>

class NamedObject;

class WorldNameTable {
public:
    static constexpr int kBucketCount = 127;

    constexpr WorldNameTable() = default;
    WorldNameTable(const WorldNameTable&) = delete;
    WorldNameTable& operator=(const WorldNameTable&) = delete;

    // The object of that name entered last, or null.
    NamedObject* find(const char* name) const;
    // Enters an object with a non-empty name (storing its hash); an object already in its
    // chain is not entered twice.
    void insert(NamedObject* object);
    // Takes an object with a non-empty name out of its chain; one not there is left alone.
    void remove(NamedObject* object);
    // Frees every object still in a chain back to the pool, then empties every bucket.
    void clear();
    // Empties every bucket without touching the objects (they are gone already).
    void forgetAll();

    static int bucketOf(uint32_t hash) { return static_cast<int>(hash % kBucketCount); }
    NamedObject* bucketHead(int bucket) const { return heads_[bucket]; }

private:
    NamedObject* heads_[kBucketCount] = {};
};

extern WorldNameTable gWorldNameTable;
