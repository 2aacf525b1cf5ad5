// The front-end shell package: the application mode of the title and option menus,
// current from the end of start-up until a script enters a world.
#pragma once

#include "Framework/Package.h"

class QVShellPackage : public Package {
public:
    // Becomes gShellPackage; it heads the package list, being built last.
    QVShellPackage();
    ~QVShellPackage();

    // Draws nothing yet: the frame the device cleared is presented.
    bool render() override { return true; }
    // Nothing to step yet.
    void update(float) override {}
};

// The shell package, or null while none exists.
extern QVShellPackage* gShellPackage;
