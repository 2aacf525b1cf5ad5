#include "Framework/ResourceType.h"

ResourceTypeRegistry gResourceTypeRegistry;

// The kinds themselves come with the resource manager and the graphics factories.
void ResourceTypeRegistry::linkAll()
{
}
