#include "game/QVShellPackage.h"

QVShellPackage* gShellPackage = nullptr;

QVShellPackage::QVShellPackage()
{
    gShellPackage = this;
}

QVShellPackage::~QVShellPackage()
{
    if (gShellPackage == this)
        gShellPackage = nullptr;
}
