// bookc: compiles a property book from its XML description into a ".prx" image, or with
// --dump writes an image's description back.
//
//   bookc <book.xml> <book.prx>
//   bookc --dump <book.prx> <book.xml>
#include "tools/book/BookXml.h"
#include "tools/common/ToolFiles.h"

#include <cstdio>
#include <string>

namespace {

const char kUsage[] =
    "usage: bookc <book.xml> <output.prx>\n"
    "       bookc --dump <book.prx> <output.xml>\n"
    "Compiles a property book from XML (sets, ints, floats, strings, points, colours,\n"
    "matrices, ids by resource name, templates, class info), or dumps a book back to XML.\n";

} // namespace

int main(int argc, char** argv)
{
    // Asked before the arguments are counted, so that a call for help succeeds and prints to
    // stdout, while a wrong count prints the same text to stderr and returns 2.
    if (tools::asksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const bool dump = argc == 4 && std::string(argv[1]) == "--dump";
    if (argc != 3 && !dump) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // --dump shifts both paths by one place.
    const std::string source = argv[dump ? 2 : 1];
    const std::string output = argv[dump ? 3 : 2];
    std::string error;
    if (dump) {
        tools::Bytes book;
        std::string text;
        if (!tools::readFile(source, book, error)) {
            tools::reportError("bookc", error);
            return 1;
        }
        if (!tools::dumpBookXml(book, text, error)) {
            // The source is a binary image, so the error is passed with 0 in place of a line.
            tools::reportSourceError("bookc", source, {0, error});
            return 1;
        }
        // Reached only when the text has compiled back to the same bytes, so a refused book never
        // gets as far as the output file.
        if (!tools::writeFileAtomically(output, text, error)) {
            tools::reportError("bookc", error);
            return 1;
        }
        return 0;
    }
    std::string text;
    if (!tools::readTextFile(source, text, error)) {
        tools::reportError("bookc", error);
        return 1;
    }
    tools::Bytes book;
    tools::SourceError fault;
    // `fault` carries the line in the XML source, unlike `error`, which is a plain message about
    // reading or writing a file.
    if (!tools::compileBookXml(text, source, book, fault)) {
        tools::reportSourceError("bookc", source, fault);
        return 1;
    }
    if (!tools::writeFileAtomically(output, book, error)) {
        tools::reportError("bookc", error);
        return 1;
    }
    return 0;
}
