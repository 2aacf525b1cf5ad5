// The XML reader: parses a document, plain or zlib-compressed, with Expat and hands each
// element, as a recycled XmlNode, to the handler that the subclass's table names for it.
//
// A subclass supplies its table through getNodeHandlers():
//
//     XmlNodeHandler rows[] = {
//         {"position", 13, xmlNodeCallback(&MyLoader::onPosition)},
//         {nullptr, 0, nullptr},
//     };
//     XmlNodeHandlerTable table(rows);   // sorted in place on first use
//
// Each element is processed once: when its first child element starts, or at its end tag
// when it has none. Processing converts the text by the row's value kind and calls the
// row's callback; a failed conversion reports "Process error" and still calls it.
#pragma once

#include "Framework/String.h"
#include "Framework/XmlNode.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct XML_ParserStruct;

class XmlParser;

// A handler: a member operation of the parser subclass, called on the parser with the node.
using XmlNodeCallback = void (XmlParser::*)(XmlNode& node);

// The callback of a subclass's member operation, for a handler row.
template <class Parser>
constexpr XmlNodeCallback xmlNodeCallback(void (Parser::*callback)(XmlNode&))
{
    static_assert(std::is_base_of_v<XmlParser, Parser>, "handlers are members of an XmlParser subclass");
    return static_cast<XmlNodeCallback>(callback);
}

// A handler row. Value kind 1 makes the row a catch-all for names no other row has.
// A null callback converts the text and does nothing more.
struct XmlNodeHandler {
    const char* name;
    uint32_t kind;
    XmlNodeCallback callback;
};

// Rows ending with a row whose name is null. On first use the rows are counted and
// sorted in place, catch-alls first, the others by name in byte order; that happens
// once for the life of the process, whichever thread gets there first.
struct XmlNodeHandlerTable {
    constexpr explicit XmlNodeHandlerTable(XmlNodeHandler* rows) : rows(rows) {}

    XmlNodeHandler* rows;
    std::atomic<bool> sorted{false};
    uint32_t count = 0;        // rows before the null name, counted at first use
    uint32_t catchAlls = 0;    // kind-1 rows, at the front once sorted
};

class XmlParser {
public:
    // Bounds on hostile documents: elements open at once, and the bytes of a document
    // (plain, or once inflated). Past either the parse fails with one error report.
    static constexpr uint32_t kMaxDepth = 256;
    static constexpr size_t kMaxDocumentSize = size_t{16} << 20;

    XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;
    virtual ~XmlParser();

    // Parses a buffer, trying it as a zlib stream first. `name` is used in messages
    // (null gives "~buffer~"). True when the parse ended without an error and was not
    // stopped. Not re-entrant: a parse started from a handler of the same parser fails.
    virtual bool parse(const void* text, size_t length, const char* name);
    // Opens the file through the file manager and parses it with the path as name; a
    // file that cannot be opened warns "unable to load xml file %s" and gives false.
    virtual bool load(const char* path);
    // Finds the node's handler, converts its text and calls the handler; nothing while
    // the stop flag is set.
    virtual void processNode(XmlNode& node);

    // Sinks for the formatted messages; both discard them.
    virtual void onError(const char* message);
    virtual void onWarning(const char* message);
    virtual void onNodeStart(XmlNode& node);
    // Called with each node before it is recycled.
    virtual void onNodeEnd(XmlNode& node);
    // Warns "node '%s' not handled".
    virtual void onUnhandledNode(XmlNode& node);

    // Expat's handlers.
    virtual void startElement(const char* name, const char** attributes);
    virtual void endElement(const char* name);
    virtual void characterData(const char* text, int length);
    virtual void comment(const char* text);
    virtual void defaultHandler(const char* text, int length);
    // Answers 0: documents in an encoding Expat does not know are refused.
    virtual int unknownEncoding(const char* name, void* info);

    virtual XmlNodeHandlerTable& getNodeHandlers();

    // Ends the parse after the piece being parsed; the parse then answers false.
    void stop() { stop_ = true; }
    bool stopped() const { return stop_; }

    // The document's name while a parse runs, else null.
    const char* documentName() const { return documentName_; }
    // The innermost open element, or null.
    XmlNode* currentNode() const { return current_; }
    // The line the parse has reached (from 1) while a parse runs, else 0.
    int currentLine() const;

    // "XML - name(line): error: message (column before^after)\n" while a parse runs,
    // with Expat's own error code and text when `message` is null; else "XML: error: ...".
    void reportError(const char* message);
    // "XML - name(line): warning: text\n" while a parse runs, else "XML: warning: text\n".
    void reportWarning(const char* text);

protected:
    // Marks a name prefix: see splitXmlName. 0 leaves only ':' prefixes.
    char nameSeparator_ = 0;

private:
    struct Expat;
    enum class Feed { NotCompressed, Done, Failed };

    void prepare();
    Feed feedCompressed(const uint8_t* text, size_t length);
    bool feedPlain(const uint8_t* text, size_t length);
    bool feed(const void* bytes, size_t length, bool final);
    // Stops Expat from a handler with our own error message.
    void abort(const char* message);
    void popNode(bool process);
    void reportWarningf(const char* format, const char* argument);

    const char* documentName_ = nullptr;
    XML_ParserStruct* expat_ = nullptr;
    IList<XmlNode> open_;       // first = innermost
    IList<XmlNode> free_;
    XmlNode* current_ = nullptr;
    uint32_t depth_ = 0;
    bool stop_ = false;
    const char* abortMessage_ = nullptr;
    XmlNodeHandlerTable* table_ = nullptr;
};
