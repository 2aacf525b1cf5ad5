// Resource kinds and their registry, `gResourceTypeRegistry`. What is here is the part
// the application drives: linking the engine's kinds at init.
#pragma once

class ResourceTypeRegistry {
public:
    // Links the engine's own resource kinds, in their fixed order.
    void linkAll();
};

extern ResourceTypeRegistry gResourceTypeRegistry;
