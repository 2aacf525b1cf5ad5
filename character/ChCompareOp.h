// The comparison operators of the input tests and transition conditions: ten functions in
// two groups of five in the same order. Entries 0-4 compare two floats (a > b, a >= b,
// a < b, a <= b, a == b); entries 5-9 compare two booleans with true counting as greater
// than false (a and not b, a or not b, b and not a, b or not a, a equals b). An operator
// byte 0-4 picks within a group; the first operand is the input's value.
#pragma once

class ChCompareOp {
public:
    static constexpr int kGroupSize = 5;
    static constexpr int kCount = 2 * kGroupSize;

    // Entry `op` (0-4) of the float group; false for any other operator.
    static bool compareFloat(int op, float a, float b);
    // The boolean twin of `op` (entry op + 5); false for any other operator.
    static bool compareBool(int op, bool a, bool b);
    // Entry 0-9 of the whole table, booleans read as non-zero; false outside it.
    static bool compare(int entry, float a, float b);
};
