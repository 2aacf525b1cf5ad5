// The game's world package: the world application mode, with the game's data folder
// and search roots, which every package's registration at start-up sets up.
#pragma once

#include "World/WorldPackage.h"

class SearchRoot;

class QVWorldPackage : public WorldPackage {
public:
    QVWorldPackage() = default;

    // "data\dx9" found up from the executable's folder becomes current; then the search
    // roots ".\", ".\Bundles", ".\Scripts", ".\Audio", ".\Media" and the video root,
    // ".\VideoLR" when "DisplayLowResVideos" is non-zero, else ".\Video" (the previous
    // video root removed first).
    void registerPackage() override;

    SearchRoot* videoRoot = nullptr;
};
