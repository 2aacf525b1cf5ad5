#include "Framework/ResourceManager.h"

ResourceManager gResourceManager;

// Nothing is cached or pending until bundles and load batches exist.
void ResourceManager::pump()
{
}
