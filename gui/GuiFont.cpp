/*
 * Both operators must keep using the same graphics heap, which GuiFont objects are allocated from
 * and freed to.
 */
#include "gui/GuiFont.h"

#include "graphics/GrAlloc.h"

void* GuiFont::operator new(size_t size)
{
    return grAllocate(size);
}

void GuiFont::operator delete(void* block)
{
    grFree(block);
}
