// The character's animation controller, embedded in it: decides which action each layer
// plays, through transitions and play requests. Here: its binding and teardown, and the
// play entry the character's initial actions go through; the transitions, queue and routes
// come with the controller's own code.
#pragma once

#include "character/ChDataRecords.h"

#include <cstdint>

class CharacterBase;
class ChAnimLayer;
class ChControllerBase;
class ChData;
class ChTrackInst;
struct ChPadInput;
struct ChTransitionInst;
struct ChTransitionNode;

class ChAnimController {
public:
    static constexpr uint32_t kFacesCameraAxis = 0x1;

    // Binds character, data and layers; everything else empty.
    void init(CharacterBase* character, const ChData* data, ChAnimLayer* layers);
    // Frees the route arrays and the request queue; unbinds.
    void teardown();
    // Starts the action on its layer and runs the commands (the layers' tracks come with the
    // layer code); 0 here.
    int playAction(const ChAction* action, float startPhase, float blendTime, ChCommandList commands);
    // The active controller feeds the transitions' input conditions with the record it
    // acts on, before each update; nothing here yet.
    void updateInputs(const ChControllerBase& controller, const ChPadInput& record);
    // One step: flag 0x1 from the facing test (the character's Y row against the first
    // view's camera X row, 0 or more; zero rows without a view record); 0.
    int update(float dt);

    CharacterBase* getCharacter() const { return character_; }
    const ChData* getData() const { return data_; }
    ChAnimLayer* getLayers() const { return layers_; }
    // The enabled transition groups' nodes, newest first. A node not yet on the list has its
    // instance reset and goes to the head; removing a node that is not on it does nothing.
    void addCandidate(ChTransitionNode* node);
    void removeCandidate(ChTransitionNode* node);
    bool isCandidate(const ChTransitionNode* node) const;
    ChTransitionNode* getFirstCandidate() const { return firstCandidate_; }
    ChTransitionNode* getLastCandidate() const { return lastCandidate_; }

    // The track whose commands are being run, or null.
    ChTrackInst* getCommandOwnerTrack() const { return commandOwnerTrack_; }
    ChTransitionInst* getCurrentTransition() const { return currentTransition_; }

    // Flag 0x1: the character faces along the camera's first axis (its mirror flag).
    uint32_t getFlags() const { return flags_; }

private:
    CharacterBase* character_ = nullptr;
    const ChData* data_ = nullptr;
    ChAnimLayer* layers_ = nullptr;
    ChTrackInst* commandOwnerTrack_ = nullptr;
    uint32_t flags_ = 0;
    ChTransitionInst* currentTransition_ = nullptr;
    ChTransitionNode* firstCandidate_ = nullptr;
    ChTransitionNode* lastCandidate_ = nullptr;
    float delayTimer_ = 0.0f;
};
