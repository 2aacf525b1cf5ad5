#include "character/ChAnimLayer.h"

#include "character/ChDataRecords.h"

void ChAnimLayer::mirror(const ChActionCommand& command)
{
    switch (command.layerMirror.operation) {
    case 0: mirrorTarget_ = 1.0f; break;
    case 1: mirrorTarget_ = 0.0f; break;
    case 2: mirrorTarget_ = mirrorTarget_ <= 0.0f ? 1.0f : 0.0f; break;
    default: break;
    }
}
