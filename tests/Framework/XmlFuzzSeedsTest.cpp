#include "tests/support/XmlTraceParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

// The fuzz corpus in fuzz/corpus/Xml is written by this test when XML_FUZZ_SEED_DIR
// names a folder; every run checks that each seed parses as it should.
TEST(XmlFuzzSeeds, ParseAsExpectedAndCanBeWritten)
{
    const char* folder = std::getenv("XML_FUZZ_SEED_DIR");
    for (const testsupport::XmlSeed& seed : testsupport::xmlFuzzSeeds()) {
        testsupport::XmlTraceParser parser;
        EXPECT_EQ(parser.parse(seed.bytes.data(), seed.bytes.size(), seed.fileName.c_str()), seed.parses)
            << seed.fileName;
        if (seed.parses && seed.fileName != "process_error.xml" && seed.fileName != "huge_count.xml") {
            EXPECT_TRUE(parser.errors.empty()) << seed.fileName << ": " << parser.errors.front();
        }
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
            EXPECT_TRUE(out.good()) << seed.fileName;
        }
    }
}
