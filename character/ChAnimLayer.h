// An animation layer's run-time half: the tracks it plays over its bones. Lives in the
// character's part block; the layer code fills the bodies in.
#pragma once

struct ChLayerDef;

class ChAnimLayer {
public:
    // Stores the definition.
    void init(const ChLayerDef* def) { def_ = def; }
    // Frees the layer's private block and arrays (none yet).
    void freeBlock() {}

    const ChLayerDef* getDef() const { return def_; }

private:
    const ChLayerDef* def_ = nullptr;
};
