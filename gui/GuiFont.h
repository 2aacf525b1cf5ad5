// The font of GUI text: a GrFont that lives on the graphics allocator's heap. The asset
// provider makes one from a font resource (fetchFont) and hands it to the caller's slot.
#pragma once

#include "graphics/GrFont.h"

#include <cstddef>

class GuiFont : public GrFont {
public:
    GuiFont() = default;
    ~GuiFont() override = default;

    static void* operator new(size_t size);
    static void operator delete(void* block);
};
