#include "Framework/Package.h"

namespace {

// Constant-initialised, so packages built by any static initialiser find it ready.
constinit Package* gPackageList = nullptr;

} // namespace

Package::Package() : next_(gPackageList)
{
    gPackageList = this;
}

Package::~Package()
{
    for (Package** link = &gPackageList; *link; link = &(*link)->next_) {
        if (*link == this) {
            *link = next_;
            break;
        }
    }
}

Package* Package::first()
{
    return gPackageList;
}
