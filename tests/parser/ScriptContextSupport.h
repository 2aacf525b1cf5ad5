// Helpers of the script-context tests: module files written by the assembler into a
// temporary folder that the global file manager searches, and one log that keeps the
// debugger output and the assertion reports in the order they came.
#pragma once

#include "Framework/AssertionHandler.h"
#include "Framework/FileManager.h"
#include "platform/system/System.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scriptcontext {

using testsupport::PVMAssembler;

class ScriptFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        startFileManager();
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        log().clear();
        previousSink_ = platform::setDebugSink([](std::string_view text) { log().append("[out]").append(text); });
        previousHook_ = gAssertionHandler.setHook(&record);
    }
    void TearDown() override
    {
        gAssertionHandler.setHook(previousHook_);
        platform::setDebugSink(previousSink_);
        stopFileManager();
    }

    void write(const std::string& name, const PVMAssembler::Module& module) const { write(name, module.bytes); }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        tree.write(name, std::string(bytes.begin(), bytes.end()));
    }

    // "[out]" before each piece of debugger output, "[report]" before each report.
    static std::string& log()
    {
        static std::string text;
        return text;
    }
    static int reports() { return count(log(), "[report]"); }
    static int count(const std::string& text, const std::string& piece)
    {
        int n = 0;
        for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
            ++n;
        return n;
    }

    testsupport::TempTree tree;

private:
    static int record(const char* text)
    {
        log().append("[report]").append(text ? text : "");
        return AssertionHandler::ContinueAnswer;
    }

    platform::DebugSink previousSink_;
    AssertionHandler::Hook previousHook_ = nullptr;
};

} // namespace scriptcontext
