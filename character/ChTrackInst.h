// A layer's playing of one action: the track on whose behalf the animation controller runs
// commands. Here only its layer, which records the state changes the track's commands make;
// the track's timing, weights and sequence come with the layers' tracks.
#pragma once

class ChAnimLayer;

class ChTrackInst {
public:
    ChAnimLayer* getLayer() const { return layer_; }
    void setLayer(ChAnimLayer* layer) { layer_ = layer; }

private:
    ChAnimLayer* layer_ = nullptr;
};
