// A texture a widget shows in one of its quads, fetched by name through the GUI
// manager's asset provider: the reference that keeps it loaded and the quad showing it.
#pragma once

#include "Framework/ResourceBase.h"

class GrQuad;
class Texture;

// The texture or flip book of that name into the reference; null (the reference
// released) for a null or empty name or one that is not found.
Texture* fetchGuiTexture(const char* name, ResourceRef& ref);

// The quad shows the texture of that name, resized to it when asked; without one it
// shows none.
void setGuiQuadTexture(GrQuad& quad, ResourceRef& ref, const char* name, bool resize);
