// The hero's keychain: a thin textured ribbon thrown from the hero's lift node to an
// object or a point. It arrives in four steps (the target hears message 22), holds, and
// winds back in four steps (with notification the target hears 23 first), pulling objects
// flagged 0x400000 back with it. Animation states also draw it between the belt, hand and
// lift nodes. Two sparkle effects follow the ribbons.
//
// Embedded in the hero; main thread only.
#pragma once

#include "Framework/Point3.h"
#include "Framework/ResourceBase.h"
#include "World/TypedObject.h"

class CharacterBase;
class ChState;
class WorldEffect;

class Keychain {
public:
    static constexpr float kStep = 0.25f;
    static constexpr float kSegmentLength = 0.32f;
    static constexpr float kHalfWidth = 0.01f;
    static constexpr int kMaxSegments = 4096;
    // A strip of n segments takes 2n + 2 vertices of 20 bytes; 819 fill the batch.
    static constexpr int kSegmentsPerBatch = 408;
    static constexpr uint32_t kPulledBack = 0x400000;
    static constexpr int kArrivedMessage = 22;
    static constexpr int kRetractedMessage = 23;
    // The one level whose sparkles differ, and the two definitions.
    static constexpr const char* kSparkleLevelPath = "\\Levels\\brevant.lvl.prd";
    static constexpr const char* kLevelSparkles = "\\EMF\\keychain_sparkles_brevant.emf.prd";
    static constexpr const char* kSparkles = "\\EMF\\keychain_sparkles.emf.prd";
    static constexpr const char* kTextureName = "\\Objects\\source\\qurez_keychain.tif.prd";

    Keychain() = default;
    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;
    // The sparkles are killed and left to free themselves.
    ~Keychain();

    // The owner, its nodes and states, the material and the two sparkles.
    void init(CharacterBase* hero);
    // Each step after the hero's process: the anchor, then the end by the states, the
    // throw or the wind-back.
    void update();
    // Inside the hero's render: the ribbons and their sparkles.
    void render();

    void extendToObject(TypedObject* object);
    // A non-finite point is refused.
    void extendToPoint(const Point3& point);
    void retract(bool notify);

    // The segments of a ribbon of length L (nearest whole number of 0.32-unit segments);
    // 0 for a non-finite length or more than 4096 segments.
    static int ribbonSegments(float length);
    // The batches a ribbon of n segments takes.
    static int ribbonBatches(int segments);

    const Point3& anchor() const { return anchor_; }
    const Point3& end() const { return end_; }
    const Point3& targetPoint() const { return targetPoint_; }
    float progress() const { return progress_; }
    bool extended() const { return extended_; }
    bool extending() const { return extending_; }
    bool arrived() const { return arrived_; }
    TypedObject* target() const { return target_.get(); }
    WorldEffect* sparkle(int i) const;
    // Batches drawn by the last render (for the hero's tests and the bench).
    int lastBatches() const { return lastBatches_; }

private:
    enum Node { kLift, kHand, kBelt, kNodeCount };
    enum State { kBeltToHand, kBeltToLift, kHandToLift, kStateCount };

    void nodePosition(Node node, Point3& out) const;
    bool stateOn(State state) const;
    void spawnSparkles();
    // One ribbon from a to b; kills the sparkle when the ribbon is too short to draw.
    void drawRibbon(const Point3& a, const Point3& b, WorldEffect* sparkle);
    void placeSparkle(WorldEffect& sparkle, const Point3& a, const Point3& b, float length) const;

    Point3 anchor_;
    Point3 end_;
    Point3 targetPoint_;
    float progress_ = 0.0f;
    bool extended_ = false;
    bool extending_ = false;
    bool arrived_ = false;
    WorldObjectRef target_;
    ChState* states_[kStateCount] = {};
    CharacterBase* owner_ = nullptr;
    int nodes_[kNodeCount] = {-1, -1, -1};
    ResourceRef material_;
    ResourceRef texture_;
    WorldObjectRef sparkles_[2];
    int lastBatches_ = 0;
};

// Sends the receiver world message `id` wrapped for scripts, from the sender, every other
// field empty.
void sendWorldMessage(TypedObject* receiver, int id, TypedObject* sender);
