// The localization service, `gLocalizationManager`: a stack of pushed string tables
// (Framework/LocalizerTable.h). A lookup asks the newest table first and falls back to
// older ones, so that a level or screen can push a table that overrides or extends the
// common one and pop it again. Main thread only.
#pragma once

#include "Framework/BundleFormat.h"
#include "Framework/ResourceBase.h"
#include "Framework/String.h"

#include <cstdint>

class LocalizerTable;

class LocalizationManagerBase {
public:
    virtual ~LocalizationManagerBase() = default;

    // The first text for the key that exists and is not empty, newest table first, or null.
    // Each table asked sets `storedKey` (when given) to its own copy of the key, or to null
    // when it does not hold it; a null or empty key gives null at once and leaves it alone.
    // A language outside 0 to 12 gives no text.
    virtual const char* lookup(const char* key, const char** storedKey, int language) = 0;
    // The language-0 text copied into a 256-byte buffer (at most 255 characters), which is
    // returned; null with the buffer emptied when there is none.
    virtual char* lookupCopy(const char* key, char* buffer) = 0;
    // Pushes the table of that id as the newest (fetching it, blocking); a table already
    // pushed counts one push more and keeps its place. A table that does not load is still
    // pushed, and lookups skip it.
    virtual void pushTable(ResourceId id) = 0;
    // Takes one push of the table away; at none left it is removed and released. An id that
    // is not pushed is ignored.
    virtual void popTable(ResourceId id) = 0;
    // Releases every pushed table.
    virtual void clear() = 0;
    virtual void reservedHook() = 0;
    // The key of the row with that index, counting the rows of every pushed table from the
    // oldest; null for an index outside them.
    virtual const char* getKeyByIndex(int index) = 0;
};

class LocalizationManager final : public LocalizationManagerBase {
public:
    static constexpr int kCopySize = 256;

    constexpr LocalizationManager() = default;
    ~LocalizationManager() override;
    LocalizationManager(const LocalizationManager&) = delete;
    LocalizationManager& operator=(const LocalizationManager&) = delete;

    const char* lookup(const char* key, const char** storedKey, int language) override;
    char* lookupCopy(const char* key, char* buffer) override;
    void pushTable(ResourceId id) override;
    void popTable(ResourceId id) override;
    void clear() override;
    void reservedHook() override {}
    const char* getKeyByIndex(int index) override;

    // Pushed tables, and the push count of one (0 when it is not pushed).
    int getTableCount() const;
    int getPushCount(ResourceId id) const;

private:
    struct Node : IListNode<Node> {
        ResourceRef table;
        ResourceId id = 0;
        int pushes = 0;
    };

    Node* find(ResourceId id) const;

    IList<Node> nodes_;  // oldest first
};

extern LocalizationManager gLocalizationManager;

// Start-up row: the stop releases the pushed tables before the resource manager goes.
void stopLocalizationManager();
