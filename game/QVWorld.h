// The game's world, the one `gWorld` of the game: levels step at 30 Hz whatever the
// display's rate, the object pool has the game's size classes, the random generators take
// the seeds the shell drew, state variables are told to the objects that watch them, and
// players are made from character data by name.
//
// Main thread only.
#pragma once

#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"

#include <cstdint>

class QVWorld : public WorldBase {
public:
    static constexpr int32_t kStepRate = 30;
    static constexpr float kWorldScale = 4000.0f;
    static constexpr int32_t kStateVarMessage = 15;
    // {256, 1024}, {640, 1024}, {1280, 40}, then the end row.
    static const TypedObjectPool::SizeEntry kPoolTable[];

    // The base's load; on success 30 steps a second of 1/30 s and the world scale 4000.
    bool loadLevelData(uint32_t levelId) override;
    // The pool from the game's table.
    void initPool() override;
    // The base's reset; then the seed word is the game status's seed A and the additive
    // generator is seeded with seed B.
    void reset() override;
    // The base's; then every state variable is told (notifyStateVariables(-1)).
    void postInitLevel() override;
    // The base's; then the flashlight forgets what it held of the level.
    void unload() override;

    // Sends message 15 (its integer the working profile's value of the variable) to each
    // object of the world whose template's first "eStateVar" entry is an integer variable
    // 0 to 511 that equals the index, or to every such object for -1 and 0. Objects may be
    // freed by the handlers meanwhile.
    void notifyStateVariables(int index);

    // The character of the bare resource name, loaded (blocking), built and added to the
    // world as port 0 to 7's player. Null, with the world and the port unchanged and the
    // reason on stderr, for a port outside 0 to 7, an unknown name, data that does not
    // load or build, or no free slot.
    WorldObject* createPlayer(const char* characterName, int port);
    // Takes port 0 to 7's player out of the world and back to the pool (once its script's
    // call ends, when it runs inside one) and empties the port.
    void removePlayer(int port);
};
