#include "Framework/VirtualBase.h"

// Out of line, so the virtual table lives in one object file.
VirtualBase::~VirtualBase() = default;

void VirtualBase::resetVtable(VirtualBase&) noexcept {}
