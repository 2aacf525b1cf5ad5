// The XML reader: feeding Expat (inflating zlib documents on the way), the open-node
// list, handler lookup and the error and warning texts.
#include "Framework/XmlParser.h"

#include "Framework/FileManager.h"

#include <expat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Plain text goes to Expat in pieces of this size, and stop() takes effect between pieces.
constexpr size_t kPlainPiece = 512;
constexpr size_t kInflateSlice = 1024;
constexpr int kMessageSize = 512;
constexpr int kContextChars = 10;
constexpr uint32_t kCatchAllKind = 1;

XmlNodeHandler gNoRows[] = {{nullptr, 0, nullptr}};
XmlNodeHandlerTable gNoHandlers(gNoRows);

// Catch-alls first, then by name in byte order (a prefix before its extensions).
bool rowBefore(const XmlNodeHandler& a, const XmlNodeHandler& b)
{
    const bool aCatchAll = a.kind == kCatchAllKind;
    const bool bCatchAll = b.kind == kCatchAllKind;
    if (aCatchAll || bCatchAll) return aCatchAll && !bCatchAll;
    return std::strcmp(a.name, b.name) < 0;
}

void prepareTable(XmlNodeHandlerTable& table)
{
    // The acquire load pairs with the release store below: a thread that sees true here also sees
    // the sorted rows and both counts, and skips the lock.
    if (table.sorted.load(std::memory_order_acquire)) return;
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    // Another thread may have sorted the table while this one waited for the lock; sorting again
    // would move rows that are already being searched.
    if (table.sorted.load(std::memory_order_relaxed)) return;
    uint32_t count = 0;
    while (table.rows[count].name) ++count;
    // Stable, so rows with the same name keep their declared order and the lookup finds the first
    // of them; likewise the first declared catch-all ends up in row 0.
    std::stable_sort(table.rows, table.rows + count, rowBefore);
    uint32_t catchAlls = 0;
    while (catchAlls < count && table.rows[catchAlls].kind == kCatchAllKind) ++catchAlls;
    table.count = count;
    table.catchAlls = catchAlls;
    // Must stay last: publishing earlier would let other threads search with the counts still 0.
    table.sorted.store(true, std::memory_order_release);
}

// Binary search by name over the rows behind the catch-alls; the table must have been through
// prepareTable. With 2 catch-alls and 5 rows in all, rows 2 to 4 are searched, and a name not
// among them gets row 0. Without a catch-all the answer is null.
const XmlNodeHandler* findRow(const XmlNodeHandlerTable& table, const char* name)
{
    const XmlNodeHandler* first = table.rows + table.catchAlls;
    const XmlNodeHandler* last = table.rows + table.count;
    const XmlNodeHandler* row = std::lower_bound(first, last, name, [](const XmlNodeHandler& r, const char* n) {
        return std::strcmp(r.name, n) < 0;
    });
    if (row != last && std::strcmp(row->name, name) == 0) return row;
    return table.catchAlls ? table.rows : nullptr;
}

// zlib's stream with its clean-up.
struct Inflater {
    z_stream stream{};
    bool ready = false;
    Inflater() { ready = inflateInit(&stream) == Z_OK; }
    ~Inflater()
    {
        if (ready) inflateEnd(&stream);
    }
};

// Up to kContextChars bytes of Expat's buffer on each side of the current position.
void inputContext(XML_Parser expat, char (&before)[32], char (&after)[32])
{
    before[0] = after[0] = '\0';
    int offset = 0;
    int size = 0;
    const char* buffer = XML_GetInputContext(expat, &offset, &size);
    if (!buffer || offset < 0 || offset > size) return;
    // Clipped to the buffer: at offset 4 of 100 bytes, start is 0 and end 14, giving 4 bytes
    // before and 10 after. The 32-byte arrays also hold the terminator, so kContextChars must not
    // go above 31.
    const int start = std::max(0, offset - kContextChars);
    const int end = std::min(size, offset + kContextChars);
    std::memcpy(before, buffer + start, static_cast<size_t>(offset - start));
    before[offset - start] = '\0';
    std::memcpy(after, buffer + offset, static_cast<size_t>(end - offset));
    after[end - offset] = '\0';
}

int lineNumber(XML_Parser expat)
{
    const XML_Size line = XML_GetCurrentLineNumber(expat);
    return line > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(line);
}

int columnNumber(XML_Parser expat)
{
    const XML_Size column = XML_GetCurrentColumnNumber(expat);
    return column > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(column);
}

} // namespace

// Expat's callbacks, forwarded to the parser's slots. Once the parser has aborted, Expat
// may still deliver an event or two (the end of an empty element); those are dropped.
struct XmlParser::Expat {
    // `user` is the XmlParser pointer that prepare() registers, once for the events and separately
    // for the encoding callback.
    static XmlParser& self(void* user) { return *static_cast<XmlParser*>(user); }

    static void XMLCALL start(void* user, const XML_Char* name, const XML_Char** attributes)
    {
        if (!self(user).abortMessage_) self(user).startElement(name, attributes);
    }
    static void XMLCALL end(void* user, const XML_Char* name)
    {
        if (!self(user).abortMessage_) self(user).endElement(name);
    }
    static void XMLCALL text(void* user, const XML_Char* text, int length)
    {
        if (!self(user).abortMessage_) self(user).characterData(text, length);
    }
    static void XMLCALL comment(void* user, const XML_Char* text)
    {
        if (!self(user).abortMessage_) self(user).comment(text);
    }
    static void XMLCALL other(void* user, const XML_Char* text, int length)
    {
        if (!self(user).abortMessage_) self(user).defaultHandler(text, length);
    }
    static int XMLCALL encoding(void* user, const XML_Char* name, XML_Encoding* info)
    {
        return self(user).unknownEncoding(name, info) ? XML_STATUS_OK : XML_STATUS_ERROR;
    }
};

XmlParser::XmlParser() = default;

XmlParser::~XmlParser()
{
    if (expat_) XML_ParserFree(expat_);
    open_.deleteAll();
    free_.deleteAll();
}

int XmlParser::currentLine() const
{
    return expat_ && documentName_ ? lineNumber(expat_) : 0;
}

XmlNodeHandlerTable& XmlParser::getNodeHandlers()
{
    return gNoHandlers;
}

// Sets up a fresh Expat parser for one document. On failure expat_ stays null, which parse() tests
// before feeding. current_ needs no reset, since parse() pops the open nodes before it returns.
void XmlParser::prepare()
{
    stop_ = false;
    abortMessage_ = nullptr;
    depth_ = 0;
    expat_ = XML_ParserCreate(nullptr);
    if (!expat_) return;
    XML_SetUserData(expat_, this);
    XML_SetElementHandler(expat_, Expat::start, Expat::end);
    XML_SetCharacterDataHandler(expat_, Expat::text);
    XML_SetCommentHandler(expat_, Expat::comment);
    // The plain default handler: internal entities are handed to it unexpanded, so a
    // document cannot grow its text through entity definitions.
    XML_SetDefaultHandler(expat_, Expat::other);
    XML_SetUnknownEncodingHandler(expat_, Expat::encoding, this);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
    // Each piece is parsed as it is fed, so where feeding splits the text stays visible
    // in the same way whatever the Expat version.
    XML_SetReparseDeferralEnabled(expat_, XML_FALSE);
#endif
    table_ = &getNodeHandlers();
    prepareTable(*table_);
}

bool XmlParser::parse(const void* text, size_t length, const char* name)
{
    // documentName_ doubles as the running flag. A nested call must return before prepare(), which
    // would replace the outer parse's expat_.
    if (documentName_) {
        reportError("parse already running");
        return false;
    }
    prepare();
    if (!expat_) {
        reportError("out of memory");
        return false;
    }
    documentName_ = name ? name : "~buffer~";
    const uint8_t* bytes = static_cast<const uint8_t*>(text);
    if (!bytes) length = 0;

    Feed result = feedCompressed(bytes, length);
    // NotCompressed means that Expat has not been given a byte yet, so the same Expat parser can
    // take the text from its beginning.
    if (result == Feed::NotCompressed) result = feedPlain(bytes, length) ? Feed::Done : Feed::Failed;

    while (current_) popNode(false);
    // Freed after the leftover nodes are popped, so that an onNodeEnd override can still report
    // with name and line.
    XML_ParserFree(expat_);
    expat_ = nullptr;
    documentName_ = nullptr;
    return result == Feed::Done && !stop_;
}

bool XmlParser::feed(const void* bytes, size_t length, bool final)
{
    if (XML_Parse(expat_, static_cast<const char*>(bytes), static_cast<int>(length), final) == XML_STATUS_OK)
        return true;
    // After abort() the message is ours; otherwise it is null and reportError takes Expat's error
    // code and text.
    reportError(abortMessage_);
    return false;
}

// Until the text has proved to be a zlib stream (output produced, or a whole stream
// read), nothing reaches Expat and a refusal leaves the text to be fed plain; after that
// every failure is the document's, reported once.
XmlParser::Feed XmlParser::feedCompressed(const uint8_t* text, size_t length)
{
    Inflater inflater;
    if (!inflater.ready) return Feed::NotCompressed;
    z_stream& stream = inflater.stream;
    uint8_t out[kInflateSlice];
    size_t consumed = 0;
    size_t inflated = 0;
    bool proved = false;

    for (;;) {
        if (stream.avail_in == 0 && consumed < length) {
            const size_t slice = std::min(kInflateSlice, length - consumed);
            stream.next_in = const_cast<Bytef*>(text + consumed);
            stream.avail_in = static_cast<uInt>(slice);
            consumed += slice;
        }
        stream.next_out = out;
        stream.avail_out = sizeof out;
        // Plain text that starts with '<' (0x3C) is refused here at once: its low four bits are
        // 12, while a zlib header has 8 there for deflate.
        const int status = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = sizeof out - stream.avail_out;
        const bool ended = status == Z_STREAM_END;
        // Z_BUF_ERROR means no progress was possible. With all input used up, the stream was cut
        // short before its end; empty text lands here too and is then fed plain.
        const bool stuck = status == Z_BUF_ERROR && stream.avail_in == 0 && consumed == length;
        if (status != Z_OK && !ended && !stuck) {
            if (!proved) return Feed::NotCompressed;
            reportError("compressed data is corrupt");
            return Feed::Failed;
        }
        if (stuck) {
            if (!proved) return Feed::NotCompressed;
            reportError("compressed data is truncated");
            return Feed::Failed;
        }
        proved = proved || produced > 0 || ended;
        // `inflated` never exceeds the limit, so the subtraction cannot wrap. A stream of exactly
        // 16777216 bytes passes; one byte more fails before the excess reaches Expat.
        if (produced > kMaxDocumentSize - inflated) {
            reportError("inflated document too large");
            return Feed::Failed;
        }
        inflated += produced;
        // At the end of the stream Expat needs its final call even with 0 new bytes, or an
        // unfinished document would go unnoticed.
        if ((produced > 0 || ended) && !feed(out, produced, ended)) return Feed::Failed;
        if (ended || stop_) return Feed::Done;
    }
}

bool XmlParser::feedPlain(const uint8_t* text, size_t length)
{
    if (length > kMaxDocumentSize) {
        reportError("document too large");
        return false;
    }
    size_t offset = 0;
    // The body runs at least once, so empty text still gets a final call and Expat reports the
    // missing root element. 1100 bytes go as 512, 512 and 76, with `final` true for the last
    // alone.
    do {
        const size_t piece = std::min(kPlainPiece, length - offset);
        const bool final = offset + piece == length;
        if (!feed(text + offset, piece, final)) return false;
        offset += piece;
    } while (offset < length && !stop_);
    return true;
}

void XmlParser::abort(const char* message)
{
    // Set before stopping, as the callbacks test it and feed() reports it once XML_Parse fails;
    // reporting here too would give two errors. Only the pointer is kept, so the message has to
    // outlive the parse, as a string literal does.
    abortMessage_ = message;
    XML_StopParser(expat_, XML_FALSE);
}

bool XmlParser::load(const char* path)
{
    OpenFile file;
    if (!path || !gFileManager.open(path, file)) {
        reportWarningf("unable to load xml file %s", path ? path : "");
        return false;
    }
    const bool ok = parse(file.data, file.size, path);
    file.close();
    return ok;
}

void XmlParser::startElement(const char* name, const char** attributes)
{
    // An element's text is what came before its first child.
    if (current_ && !current_->converted_) processNode(*current_);
    // 256 elements may be open; the 257th aborts before a node is taken, leaving current_, open_
    // and depth_ in step.
    if (depth_ >= kMaxDepth) {
        abort("elements nested too deeply");
        return;
    }
    // New nodes are made only when the free list is empty, so a parser owns no more nodes than its
    // deepest nesting so far.
    XmlNode* node = free_.first ? free_.remove(free_.first) : new XmlNode;
    node->parser_ = this;
    node->parent_ = current_;
    node->setName(name, nameSeparator_);
    node->setAttributes(attributes, nameSeparator_);
    open_.insertBefore(node, open_.first);
    current_ = node;
    ++depth_;
    onNodeStart(*node);
}

void XmlParser::endElement(const char*)
{
    if (current_) popNode(true);
}

// Closes the innermost element and makes its parent current. `process` is false when parse()
// clears nodes left by an error or a stop: their handlers are not run, yet onNodeEnd still is, so
// it stays paired with onNodeStart.
void XmlParser::popNode(bool process)
{
    XmlNode* node = current_;
    if (process && !node->converted_) processNode(*node);
    onNodeEnd(*node);
    open_.remove(node);
    node->recycle();
    free_.insertBefore(node, free_.first);
    current_ = open_.first;
    --depth_;
}

// A single character is always kept (so a lone line break between words survives);
// longer pieces only when they are not all white space.
void XmlParser::characterData(const char* text, int length)
{
    if (length <= 0 || !current_) return;
    if (length > 1) {
        int i = 0;
        while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
        // The test is per call, not per element, and Expat may deliver one text in several calls:
        // a piece of three spaces is dropped if it arrives by itself.
        if (i == length) return;
    }
    current_->appendText(text, length);
}

void XmlParser::comment(const char*) {}

void XmlParser::defaultHandler(const char*, int) {}

int XmlParser::unknownEncoding(const char*, void*)
{
    return 0;
}

void XmlParser::processNode(XmlNode& node)
{
    // After stop() the rest of the current piece still produces events; this keeps handlers from
    // running for them.
    if (stop_) return;
    if (const XmlNodeHandler* row = findRow(*table_, node.name())) {
        if (!node.convert(row->kind)) reportError("Process error");
        // The row's pointer was cast from a subclass member, so the table must belong to this
        // parser's own class.
        if (row->callback) (this->*row->callback)(node);
        return;
    }
    // Kind 0 keeps the text as written, so onUnhandledNode can still read it.
    node.convert(0);
    onUnhandledNode(node);
}

void XmlParser::onError(const char*) {}

void XmlParser::onWarning(const char*) {}

void XmlParser::onNodeStart(XmlNode&) {}

void XmlParser::onNodeEnd(XmlNode&) {}

void XmlParser::onUnhandledNode(XmlNode& node)
{
    reportWarningf("node '%s' not handled", node.name());
}

void XmlParser::reportError(const char* message)
{
    char text[kMessageSize];
    if (expat_ && documentName_) {
        char before[32];
        char after[32];
        inputContext(expat_, before, after);
        const int line = lineNumber(expat_);
        const int column = columnNumber(expat_);
        if (message) {
            formatToBuffer(text, sizeof text, "XML - %s(%d): error: %s (%d %s^%s)\n", documentName_, line, message,
                           column, before, after);
        } else {
            const XML_Error code = XML_GetErrorCode(expat_);
            const XML_LChar* description = XML_ErrorString(code);
            formatToBuffer(text, sizeof text, "XML - %s(%d): error %d: %s (%d %s^%s)\n", documentName_, line,
                           static_cast<int>(code), description ? description : "", column, before, after);
        }
    } else {
        formatToBuffer(text, sizeof text, "XML: error: %s\n", message ? message : "");
    }
    onError(text);
}

void XmlParser::reportWarning(const char* message)
{
    char text[kMessageSize];
    if (expat_ && documentName_)
        formatToBuffer(text, sizeof text, "XML - %s(%d): warning: %s\n", documentName_, lineNumber(expat_), message);
    else
        formatToBuffer(text, sizeof text, "XML: warning: %s\n", message);
    onWarning(text);
}

void XmlParser::reportWarningf(const char* format, const char* argument)
{
    char message[kMessageSize];
    formatToBuffer(message, sizeof message, format, argument);
    // The finished text is passed on as an argument, not as a format, so a percent sign in a path
    // or node name is printed as it stands.
    reportWarning(message);
}
