/*
 * Resolves a path to a set, leaving the text empty on success and the set null on failure.
 */
#include "gui/GuiPropertyBinding.h"

#include "Framework/PropertyBook.h"

const PropertyBook* GuiPropertyBinding::getBook() const { return asPropertyBook(book); }

void GuiPropertyBinding::setPath(const char* text)
{
    set = nullptr;
    path.assignText("");
    if (!text || !*text)
        return;
    const PropertyBook* loaded = getBook();
    // Without a loaded book the path counts as unresolved.
    const PropertyEntry* entry = loaded ? loaded->findProperty(text) : nullptr;
    if (entry && entry->getType() == PropertyEntry::kSet && entry->getSet())
        set = entry->getSet();
    else
        path.assignText(text);
}
