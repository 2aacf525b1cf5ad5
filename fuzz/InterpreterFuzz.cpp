// Runs code made from the input. The bytes choose instructions and operands among those a
// linked module can hold (every operand in range, as the linker guarantees), so what the
// code does with them at run time is arbitrary: wrong counts, types, frames, nulls, words
// taken for objects, endless pushing. The code is prepared as the linker prepares it and a
// call of it runs twice under the same run bound, resumed after every yield: step by step
// (each group record by record) and by run (the groups the game executes), each on a fixture
// of its own built for this input alone. Whatever happens, both must end without a crash
// and alike (the same yields, status, spends and values in the result slot), and clearing
// the context must leave no frame and no stack behind.
//
// Input: byte 0 the argument count and result kind, then three bytes per instruction.

#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PVMCallBlock.h"
#include "parser/PVMCode.h"
#include "parser/PVMContext.h"
#include "parser/PVMFramePool.h"
#include "parser/PVMStackPool.h"
#include "parser/PYieldResult.h"
#include "fuzz/FuzzReach.h"

#include <cstdint>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A native object: method 0x100 writes its argument count into an int result; index 0x101
// is an accessor that pushes its member.
class Native final : public PVariable {
public:
    void callMethod(int index, PVMContext& context) override
    {
        if (index == 0x101) {
            context.push(&member);
            return;
        }
        PVMCallBlock call(context);
        for (int i = 0; i < call.count(); ++i)
            if (PVariable* argument = call.arg(i))
                argument->isTrue();
        call.setResultInt(call.count());
        call.finish();
    }
    PInt member{5};
};

struct Fixture {
    PInt ints[3] = {PInt(0), PInt(1), PInt(-7)};
    PFloat floats[2] = {PFloat(2.5f), PFloat(0.0f)};
    PString text;
    PYieldResult yieldValue;
    Native native;
    PGlobalVarSymbol nativeSymbol{&native};
    PVarSymbol intSymbol{&gTypePInt};
    ParserType* types[5] = {&gTypePInt, &gTypePFloat, &gTypePString, &gTypePYieldResult, &gTypePVariable};
    PVariable* constants[7];
    std::vector<PVMLocal> locals[3];
    PVMFrameLayout layouts[3];

    Fixture()
    {
        PVariable* const values[] = {&ints[0], &ints[1], &ints[2], &floats[0], &floats[1], &text, &yieldValue};
        for (int i = 0; i < 7; ++i)
            constants[i] = values[i];
        const std::vector<ParserType*> frames[3] = {
            {},
            {&gTypePInt, &gTypePFloat},
            {&gTypePYieldResult, &gTypePInt, &gTypePString},
        };
        for (int f = 0; f < 3; ++f) {
            uint32_t compiled = kPVMCompiledFrameHeaderSize;
            for (ParserType* type : frames[f]) {
                locals[f].push_back(PVMLocal{type, 0, compiled});
                compiled += static_cast<uint32_t>(type->getCompiledSize());
            }
            if (!pvmLayOutFrame(layouts[f], locals[f].data(), static_cast<uint32_t>(locals[f].size()), compiled))
                std::abort();
        }
    }

    // A local of some layout: its offset and the layout it belongs to.
    void pickLocal(uint8_t byte, uint32_t& offset, const PVMFrameLayout*& frame) const
    {
        const PVMFrameLayout& layout = layouts[1 + byte % 2];
        frame = &layout;
        offset = layout.locals[(byte / 2) % layout.localCount].offset;
    }
};

PVMInstruction decode(Fixture& f, const uint8_t* b, std::vector<PVMInstruction>& code, std::vector<int>& targets)
{
    using I = PVMInstruction;
    const uint8_t opcode = static_cast<uint8_t>(I::kLocal + b[0] % 24);
    uint32_t offset = 0;
    const PVMFrameLayout* frame = nullptr;
    f.pickLocal(b[1], offset, frame);
    const auto target = [&] {
        targets.push_back(static_cast<int>(code.size()));
        return static_cast<PVMCodePtr>(nullptr);
    };
    switch (opcode) {
    case I::kLocal: return I::local(offset, frame);
    case I::kArgument: return I::argument(b[1] % 4);
    case I::kSymbol: return I::symbol(b[1] % 2 ? static_cast<PSymbol*>(&f.nativeSymbol) : &f.intSymbol);
    case I::kConstant: return I::constant(f.constants[b[1] % 7]);
    case I::kNull: return I::null();
    case I::kCode: return I::code(target());
    case I::kValue: return I::word(b[1] < 250 ? b[1] % 4 : 0xFFFFFFFFu - b[2]);
    case I::kDrop: return I::drop(b[1] % 4);
    case I::kEnter: return I::enter(&f.layouts[b[1] % 3]);
    case I::kOperator: return I::op(b[1] % 48, b[2] % 9, f.types[(b[2] / 9) % 5]);
    case I::kCall: return I::call(0xFF + b[1] % 3);
    case I::kCallDirect: return I::callDirect(0xFF + b[1] % 3);
    case I::kJumpIfTrue: return I::jumpIfTrue(target());
    case I::kJumpIfFalse: return I::jumpIfFalse(target());
    case I::kJump: return I::jump(target());
    case I::kCast: return I::cast(f.types[b[1] % 5]);
    case I::kConvert: return I::convert(f.types[b[2] % 5], offset, frame);
    case I::kBind: return I::bind(offset, frame);
    case I::kCopy: return I::copy(offset, frame);
    case I::kCallMember: return I::callMember(0xFF + b[1] % 3);
    case I::kElement: return I::element();
    case I::kReturnValue: return I::returnValue();
    case I::kReturn: return I::ret();
    default: return I::yield();
    }
}

// What a call of the code came to.
struct Outcome {
    int yields = 0;
    int status = PVMContext::kContinue;
    int top = 0;
    uint64_t boundLeft = 0;
    int32_t intResult = 0;
    uint32_t waitTime = 0;
    int32_t returnCode = 0;
    uint32_t floatResult = 0;
    bool operator==(const Outcome&) const = default;
};

constexpr uint64_t kRunBound = 400;
constexpr size_t kMaxInstructions = 200;

Outcome runCode(const uint8_t* data, size_t size, bool stepwise)
{
    Fixture f;
    const size_t count = (size - 1) / 3 > kMaxInstructions ? kMaxInstructions : (size - 1) / 3;
    std::vector<PVMInstruction> code;
    std::vector<int> targets;
    code.reserve(count + 1);
    for (size_t i = 0; i < count; ++i)
        code.push_back(decode(f, data + 1 + 3 * i, code, targets));
    code.push_back(PVMInstruction::end());
    for (int at : targets)
        code[static_cast<size_t>(at)].operand.target = code.data() + data[1 + 3 * at + 2] % code.size();
    pvmPrepareCode(code.data(), code.size());

    Outcome outcome;
    PVMContext context;
    PInt intResult;
    PYieldResult yieldResult;
    PVariable* const results[] = {nullptr, &intResult, &yieldResult, &f.floats[1]};
    PVariable* const arguments[] = {&f.ints[1], &f.text, &f.floats[0]};
    context.pushCall(code.data(), results[data[0] % 4], (data[0] / 4) % 4, arguments);
    PVMContext::setRunBound(kRunBound);
    // Between two spends the code runs straight on, so no call may take more steps.
    uint64_t steps = 0;
    const uint64_t mostSteps = (code.size() + 1) * (kRunBound + 2);
    while (outcome.status != PVMContext::kReturned) {
        outcome.status = stepwise ? context.step() : context.run();
        if (outcome.status == PVMContext::kYielded)
            ++outcome.yields;
        if (++steps > mostSteps)
            std::abort();
    }
    outcome.top = context.top();
    outcome.boundLeft = PVMContext::runBoundLeft();
    PVMContext::clearRunBound();
    context.clear();
    outcome.intResult = intResult.value;
    outcome.waitTime = std::bit_cast<uint32_t>(yieldResult.waitTime.value);
    outcome.returnCode = yieldResult.returnCode.value;
    outcome.floatResult = std::bit_cast<uint32_t>(f.floats[1].value);
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    fuzzReached();
    const int frames = PVMFramePool::liveFrames();
    const int stacks = PVMStackPool::live();
    const Outcome stepped = runCode(data, size, true);
    if (PVMFramePool::liveFrames() != frames || PVMStackPool::live() != stacks)
        std::abort();
    const Outcome run = runCode(data, size, false);
    if (PVMFramePool::liveFrames() != frames || PVMStackPool::live() != stacks)
        std::abort();
    // A grouped run ends as the same code run record by record.
    if (!(run == stepped)) {
        for (const Outcome* o : {&stepped, &run})
            std::fprintf(stderr, "%s: yields %d status %d top %d bound left %llu int %d wait %08x code %d float %08x\n",
                         o == &run ? "run" : "step", o->yields, o->status, o->top,
                         static_cast<unsigned long long>(o->boundLeft), o->intResult, o->waitTime, o->returnCode,
                         o->floatResult);
        std::abort();
    }
    return 0;
}
