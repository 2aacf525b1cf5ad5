// Resource images for tests that make resource objects without a bundle.
#pragma once

#include "Framework/ResourceImage.h"
#include "tests/support/BundleWriter.h"

namespace testsupport {

// The bytes in a part buffer of their size, as a load leaves them.
ResourceImage partImage(const Bytes& bytes);

} // namespace testsupport
