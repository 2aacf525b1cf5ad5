/*
 * Looks up comparisons by number in one table: five on floats, then the same five orderings on
 * truth values, where nonzero means true. An index out of range answers false and never reaches
 * the table.
 */
#include "character/ChCompareOp.h"

namespace {

using Compare = bool (*)(float, float);

// The booleans arrive as 0 or 1, so the float order is the boolean order.
constexpr Compare kTable[ChCompareOp::kCount] = {
    [](float a, float b) { return a > b; },
    [](float a, float b) { return a >= b; },
    [](float a, float b) { return a < b; },
    [](float a, float b) { return a <= b; },
    [](float a, float b) { return a == b; },
    [](float a, float b) { return a != 0.0f && b == 0.0f; },
    [](float a, float b) { return a != 0.0f || b == 0.0f; },
    [](float a, float b) { return b != 0.0f && a == 0.0f; },
    [](float a, float b) { return b != 0.0f || a == 0.0f; },
    [](float a, float b) { return (a != 0.0f) == (b != 0.0f); },
};

} // namespace

// Takes an index into the whole table: entry 6 with 0 and 0 is "greater or equal" on booleans and
// gives true.
bool ChCompareOp::compare(int entry, float a, float b)
{
    return entry >= 0 && entry < kCount && kTable[entry](a, b);
}

bool ChCompareOp::compareFloat(int op, float a, float b)
{
    return op >= 0 && op < kGroupSize && kTable[op](a, b);
}

// The op is numbered as for compareFloat() and shifted to the boolean half.
bool ChCompareOp::compareBool(int op, bool a, bool b)
{
    return op >= 0 && op < kGroupSize && kTable[op + kGroupSize](a ? 1.0f : 0.0f, b ? 1.0f : 0.0f);
}
