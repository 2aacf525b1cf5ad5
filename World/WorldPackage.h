// The application mode in which a level plays. It enters and leaves a level, starts and
// stops play, turns the variable frame time into fixed world steps (at most two a frame),
// fills the block each step receives and renders the world. The game derives its own.
//
// The world, its script, the renderer, the camera and controller managers are reached
// through their globals (gWorld, gWorldScript, gWorldRenderer, gCameraMgr,
// gControllerMgr); one that does not exist is skipped. Main thread only.
#pragma once

#include "Framework/Package.h"
#include "World/WorldStepInput.h"

#include <cstdint>

class WorldPackage : public Package {
public:
    // Package flag bits.
    static constexpr uint32_t kWorldEntered = 1u << 0;
    static constexpr uint32_t kPlaying = 1u << 1;
    static constexpr uint32_t kEnterPending = 1u << 30;
    static constexpr int kMaxStepsPerFrame = 2;

    // Becomes gWorldPackage; no flags, the script pause off.
    WorldPackage();
    ~WorldPackage();

    // The operations after the package's own, in slot order.
    // 3. Marks the enter pending; the game's package loads when it sees it.
    void enter() override;
    // 4. Stops play and leaves the world as needed, then gives back the pooled memory of
    // the interpreter (and of the particles).
    void exit() override;
    // 5. A blank frame when the application asks for one (colour 0, depth 1, stencil 128),
    // else the renderer's frame. True.
    bool render() override;
    // 6. The listener from the camera, then the fixed steps the frame time calls for (one
    // at once after a reset), then the renderer's update.
    void update(float dt) override;
    // 7. One step: the input captured (or cleared while suspended), the world's step and
    // the countdown unless suspended, the hook, the block zeroed, the camera's step.
    void step(float stepTime) override;
    // 8. The accumulated frame time is dropped.
    void onPause(bool paused) override;
    // 12. The world's script types, then the property-book types.
    void registerScriptTypes(PSymbolTable& table) override;
    // 13.
    virtual void afterWorldStep(float) {}
    // 14. Resets the world and builds the level's objects; unless keepInput, every port
    // is held until the game releases it.
    virtual void startPlay(bool keepInput);
    // 15. Unloads the objects.
    virtual void stopPlay();
    // 16. Registers the script types, loads the level's data; on failure leaves the world.
    virtual bool enterWorld(uint32_t levelId);
    // 17. Unloads the level's data and modules.
    virtual void leaveWorld();
    // 18. Stop, leave, the level evicted when unreferenced, enter, start; the level's
    // sounds stay loaded throughout. Play does not start when entering fails.
    virtual void reloadLevel(uint32_t levelId);

    // The script method "pause".
    void setScriptPause(bool paused) { scriptPause_ = paused; }
    bool isScriptPaused() const { return scriptPause_; }

    // The GUI's script types, added by enterWorld after the world's. The GUI (above the
    // world) installs its registrar; without one the property-book types are added.
    using TypeRegistrar = void (*)(PSymbolTable& table);
    static void setGuiTypeRegistrar(TypeRegistrar registrar);

    uint32_t flags() const { return flags_; }
    float accumulator() const { return accumulator_; }
    int32_t pauseCountdown() const { return pauseCountdown_; }
    const WorldStepInput& stepInput() const { return stepInput_; }

protected:
    uint32_t flags_ = 0;
    float accumulator_ = 0.0f;
    bool scriptPause_ = false;
    int32_t pauseCountdown_ = 0;
    WorldStepInput stepInput_{};
};

// The world package, or null while none exists.
extern WorldPackage* gWorldPackage;
