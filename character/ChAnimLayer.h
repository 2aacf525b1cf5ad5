// An animation layer's run-time half: the tracks it plays over its bones. Lives in the
// character's part block; the layer code fills the bodies in.
#pragma once

struct ChActionCommand;
struct ChLayerDef;

class ChAnimLayer {
public:
    // Stores the definition; not mirrored.
    void init(const ChLayerDef* def)
    {
        def_ = def;
        mirrorTarget_ = 0.0f;
    }
    // Frees the layer's private block and arrays (none yet).
    void freeBlock() {}

    // Records a state operation (0-3) of a command run for one of the layer's tracks, so
    // that the track's end undoes it; the records come with the tracks.
    void recordStateOp(int, int) {}
    // Command 7: operation 0 mirrors the layer (target 1), 1 unmirrors it (0), 2 toggles
    // (1 when it was 0 or less); other operations leave it. The tracks' own ramps come with
    // the tracks.
    void mirror(const ChActionCommand& command);
    // Commands 9 and 10: the layer's weight and its tracks come with the layer code.
    void fade(const ChActionCommand&) {}
    void stop(const ChActionCommand&) {}

    const ChLayerDef* getDef() const { return def_; }
    // 0 as authored, 1 mirrored.
    float getMirrorTarget() const { return mirrorTarget_; }

private:
    const ChLayerDef* def_ = nullptr;
    float mirrorTarget_ = 0.0f;
};
