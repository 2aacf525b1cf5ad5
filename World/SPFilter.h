// The per-object filters of ray casts and sweeps: which world objects take part in a query.
// The engine's three test the object's flags word; the game and the character system add
// their own.
//
// passesFlags answers for a whole group of objects at once (the hash grid asks it with the
// union of one level's flags and skips the level on false), so it must be true whenever
// passes could be true for an object whose flags are a subset of the word.
#pragma once

#include "Framework/String.h"

#include <cstdint>

class WorldObject;

class SPFilter {
public:
    // 0.
    virtual bool passes(const WorldObject* object) = 0;
    // 1.
    virtual bool passesFlags(uint32_t flags) = 0;

protected:
    // Not deleted through the interface (no destructor slot).
    ~SPFilter() = default;
};

// Flags sharing a bit with the any-of mask and none with the excluded mask, and not on the
// ignore list (searched linearly; the filter owns the list's storage, not the objects).
class SPSimpleFilter : public SPFilter {
public:
    // Every bit but WOF_MOVED and WOF_VISIBLE.
    static constexpr uint32_t kDefaultAnyOf = 0xbfffff7f;

    SPSimpleFilter() = default;
    SPSimpleFilter(uint32_t anyOf, uint32_t excluded) : anyOf_(anyOf), excluded_(excluded) {}
    SPSimpleFilter(const SPSimpleFilter&) = delete;
    SPSimpleFilter& operator=(const SPSimpleFilter&) = delete;
    ~SPSimpleFilter() = default;

    bool passes(const WorldObject* object) override;
    bool passesFlags(uint32_t flags) override { return (flags & anyOf_) != 0; }

    void setMasks(uint32_t anyOf, uint32_t excluded)
    {
        anyOf_ = anyOf;
        excluded_ = excluded;
    }
    uint32_t getAnyOfMask() const { return anyOf_; }
    uint32_t getExcludedMask() const { return excluded_; }
    void addIgnored(WorldObject* object) { pushPointer(ignore_, object); }
    void clearIgnored() { ignore_.count = 0; }
    const PtrArray& ignored() const { return ignore_; }

private:
    uint32_t anyOf_ = kDefaultAnyOf;
    uint32_t excluded_ = 0;
    PtrArray ignore_;
};

// Scene-collidable objects (WOF_SCENE_COLLIDABLE).
class SPSceneFilter : public SPFilter {
public:
    bool passes(const WorldObject* object) override;
    bool passesFlags(uint32_t flags) override;
};

// Scene-collidable objects the camera does not ignore (WOF_CAMERA_IGNORE clear).
class SPStdCamFilter : public SPFilter {
public:
    bool passes(const WorldObject* object) override;
    bool passesFlags(uint32_t flags) override;
};
