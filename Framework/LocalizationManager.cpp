/*
 * Keeps pushed string tables in a list from oldest to newest and answers text lookups from it.
 * pushTable and popTable count pushes per id, so several users of one table share a node, whose
 * reference holds the table until the count reaches zero. lookup walks the list backwards;
 * getKeyByIndex walks it forwards, treating the tables as one run of rows.
 */
#include "Framework/LocalizationManager.h"

#include "Framework/LocalizerTable.h"
#include "Framework/ResourceManager.h"

constinit LocalizationManager gLocalizationManager;

LocalizationManager::~LocalizationManager()
{
    clear();
}

LocalizationManager::Node* LocalizationManager::find(ResourceId id) const
{
    for (Node* node = nodes_.first; node; node = node->next) {
        if (node->id == id)
            return node;
    }
    return nullptr;
}

void LocalizationManager::pushTable(ResourceId id)
{
    if (Node* node = find(id)) {
        ++node->pushes;
        return;
    }
    auto* node = new Node;
    node->id = id;
    node->pushes = 1;
    gResourceManager.getResource(id, node->table);
    nodes_.append(node);
}

void LocalizationManager::popTable(ResourceId id)
{
    Node* node = find(id);
    // An unknown id stops at the first test, before any count is touched. After two pushes, the
    // first pop leaves 1 and returns; the second reaches 0 and goes on to remove the node.
    if (!node || --node->pushes > 0)
        return;
    nodes_.remove(node);
    delete node;  // releases the table
}

void LocalizationManager::clear()
{
    nodes_.deleteAll();
}

const char* LocalizationManager::lookup(const char* key, const char** storedKey, int language)
{
    if (!key || !*key)
        return nullptr;
    for (Node* node = nodes_.last; node; node = node->previous) {
        const LocalizerTable* table = asLocalizerTable(node->table);
        if (!table)
            continue;
        const char* text = table->lookup(key, language, storedKey);
        if (text && *text)
            return text;
    }
    return nullptr;
}

char* LocalizationManager::lookupCopy(const char* key, char* buffer)
{
    const char* text = lookup(key, nullptr, 0);
    if (!text) {
        buffer[0] = 0;
        return nullptr;
    }
    return copyString(buffer, kCopySize, text);
}

const char* LocalizationManager::getKeyByIndex(int index)
{
    if (index < 0)
        return nullptr;
    for (Node* node = nodes_.first; node; node = node->next) {
        const LocalizerTable* table = asLocalizerTable(node->table);
        const int rows = table ? table->getRowCount() : 0;
        // With tables of 3 and 5 rows, index 4 becomes 1 and names row 1 of the second table. A
        // null table counts as 0 rows, so it never passes this test.
        if (index < rows)
            return table->getKey(index);
        index -= rows;
    }
    return nullptr;
}

int LocalizationManager::getTableCount() const
{
    int count = 0;
    for (Node* node = nodes_.first; node; node = node->next)
        ++count;
    return count;
}

int LocalizationManager::getPushCount(ResourceId id) const
{
    const Node* node = find(id);
    return node ? node->pushes : 0;
}

void stopLocalizationManager()
{
    gLocalizationManager.clear();
}
