#include "tests/support/RomBundle.h"

#include "tests/support/TestResourceKinds.h"

namespace testsupport {

ResourceTestScope::ResourceTestScope()
{
    registerTestKinds();
    gResourceManager.init();
}

ResourceTestScope::~ResourceTestScope()
{
    gResourceManager.freeLoadBatches();
    gResourceManager.flush();
    gBundleManager.unmountAll();
    gResourceManager.flush();
}

} // namespace testsupport
