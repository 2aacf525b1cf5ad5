// The GUI's animation sequences: an animation instance (AnimSequence) made from a
// node-tree animation named through the asset provider, the GuiSequence that wraps one
// with a name, successor, loop limit and transition time, and the GuiSequencer, the
// ordered list of a shape's or camera's sequences (the world's AnimSequencer).
#pragma once

#include "World/AnimInst.h"
#include "World/AnimSequencer.h"
#include "gui/GuiHandle.h"

#include <cstdint>

class CharXFormTreeInst;
class ResourceBase;

using GuiSequencer = AnimSequencer;

// A new instance (one count, the caller's) of the "NodeTreeAnim" resource of that name,
// fetched through the GUI manager's asset provider, for the tree, its channel created
// with the parameter. Named after the name; when nothing loads it has no animation (its
// position reads 1).
AnimSequence* createAnimSequence(const char* name, CharXFormTreeInst* tree, int32_t parameter);
// The same from a loaded resource, named after the resource's bundle name.
AnimSequence* createAnimSequenceFromResource(ResourceBase* animation, CharXFormTreeInst* tree, int32_t parameter);

// The handle script values keep for a sequence or a sequencer (a slot taken at the first
// ask, given back when it is deleted); null gives none.
GuiHandle guiHandleOf(GuiSequence* sequence);
GuiHandle guiHandleOf(GuiSequencer* sequencer);
