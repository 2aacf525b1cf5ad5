// The one resource cache and loader, `gResourceManager`. What is here is the part the
// application drives: the per-frame pump after each rendered frame.
#pragma once

class ResourceManager {
public:
    // The per-frame step: issues the next read of the pending load batches and ages and
    // evicts unreferenced resources.
    void pump();
};

extern ResourceManager gResourceManager;
