/*
 * Builds animation instances from provider animations or from resources already loaded, and hands
 * out script handles for sequences and sequencers. Both kinds of handle come from the shared
 * gGuiHandles table, using a slot number kept in the object itself.
 */
#include "gui/GuiSequence.h"

#include "Framework/ResourceBase.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiManager.h"

AnimSequence* createAnimSequence(const char* name, CharXFormTreeInst* tree, int32_t parameter)
{
    GuiAssetProvider* const provider = gGuiMgr ? gGuiMgr->getAssetProvider() : nullptr;
    ResourceRef animation;
    // Null without a provider or when the fetch fails; the instance is made all the same, so
    // callers test its animation rather than the returned pointer.
    ResourceBase* const loaded = provider ? provider->fetchNodeTreeAnim(name, animation) : nullptr;
    AnimSequence* const sequence = AnimSequence::createFromResource(loaded, tree, parameter);
    sequence->name = name ? name : "";
    // The instance holds a reference of its own.
    if (provider)
        provider->release(animation);
    return sequence;
}

AnimSequence* createAnimSequenceFromResource(ResourceBase* animation, CharXFormTreeInst* tree, int32_t parameter)
{
    AnimSequence* const sequence = AnimSequence::createFromResource(animation, tree, parameter);
    // A resource with id 0, or a missing provider, leaves the name as the instance was created
    // with.
    if (animation && animation->getId() != 0 && gGuiMgr && gGuiMgr->getAssetProvider())
        sequence->name = gGuiMgr->getAssetProvider()->resourceName(animation->getId());
    return sequence;
}

namespace {

void releaseSequenceHandle(uint32_t& slot) { gGuiHandles.release(slot); }

} // namespace

GuiHandle guiHandleOf(GuiSequence* sequence)
{
    if (!sequence)
        return {};
    // Installed before a slot is taken, so that the slot can be given back when the object is
    // deleted.
    gReleaseSequenceHandle = releaseSequenceHandle;
    return gGuiHandles.acquire(sequence, GuiHandleKind::Sequence, sequence->handleSlot());
}

GuiHandle guiHandleOf(GuiSequencer* sequencer)
{
    if (!sequencer)
        return {};
    gReleaseSequenceHandle = releaseSequenceHandle;
    return gGuiHandles.acquire(sequencer, GuiHandleKind::Sequencer, sequencer->handleSlot());
}
