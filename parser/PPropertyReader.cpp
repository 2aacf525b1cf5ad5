#include "parser/PPropertyReader.h"

namespace {
const PPropertyReader* gReader = nullptr;
} // namespace

const PPropertyReader* pvPropertyReader()
{
    return gReader;
}

void pvSetPropertyReader(const PPropertyReader* reader)
{
    gReader = reader;
}
