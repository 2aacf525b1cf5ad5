// The output interface of the script runtime: the built-ins "print" and "emit", the dumps
// and the linker's messages go through it.
#pragma once

class PVAdapter {
public:
    virtual void print(const char* text) = 0;
    virtual void printf(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;

protected:
    ~PVAdapter() = default;
};

// Formats printf into a 4096-byte buffer (longer text is cut, the last byte always the
// terminator) and hands the text to print, which writes it to the debugger output.
class SimpleVMAdapter : public PVAdapter {
public:
    static constexpr int kFormatBufferSize = 4096;

    void print(const char* text) override;
    void printf(const char* format, ...) override __attribute__((format(printf, 2, 3)));

    virtual ~SimpleVMAdapter() = default;
};

// Serves every interpreter context that is given no adapter.
extern SimpleVMAdapter gSimpleVMAdapter;
