// The binding of a GUI object to one set of a property book: the book by a counted
// reference, the set once its path resolves. The path stays as text while it does not
// resolve, so a book loaded later can still resolve it.
#pragma once

#include "Framework/ResourceBase.h"
#include "Framework/String.h"

class PropertyBook;
class PropertySet;

struct GuiPropertyBinding {
    ResourceRef book;
    const PropertySet* set = nullptr;
    // Kept only while the set is unresolved.
    String path;

    const PropertyBook* getBook() const;
    // Binds the set of that path in the loaded book (a nested-set entry); an unresolved
    // path is kept as text, an empty one clears the set.
    void setPath(const char* text);
};
