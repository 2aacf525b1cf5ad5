/*
 * Turns XML text into a tree of XmlElement nodes by listening to the parser's start and end
 * events. A stack of open elements gives each new one its parent, and the first fault met is kept
 * with its line. The finished tree is handed to the caller only when the parse succeeds and a
 * document element was seen.
 */
#include "tools/common/XmlTree.h"

#include "Framework/XmlParser.h"

#include <cstdlib>

namespace tools {

namespace {

// Builds the tree from the reader's element events; the element handlers stay unused.
class TreeReader final : public XmlParser {
public:
    std::unique_ptr<XmlElement> root;
    SourceError error;

    void startElement(const char* name, const char** attributes) override
    {
        XmlParser::startElement(name, attributes);
        auto element = std::make_unique<XmlElement>();
        element->name = name;
        element->line = currentLine();
        // The parser passes a flat list of name and value pointers that ends at a null, hence the
        // step of two.
        for (const char** a = attributes; a && a[0] && a[1]; a += 2)
            element->attributes.emplace_back(a[0], a[1]);
        // Taken before the move below; moving the owner leaves the element where it is on the
        // heap, so the pointer stays good for the stack.
        XmlElement* raw = element.get();
        if (open_.empty()) {
            if (root) {
                fail("a second document element");
                return;
            }
            root = std::move(element);
        } else {
            open_.back()->children.push_back(std::move(element));
        }
        open_.push_back(raw);
    }
    void endElement(const char* name) override
    {
        XmlParser::endElement(name);
        // A refused second document element is not pushed, so an end event can find the stack
        // empty.
        if (!open_.empty())
            open_.pop_back();
    }
    void onError(const char* message) override
    {
        // The first fault wins, including one set by fail(), so follow-on messages cannot hide the
        // cause.
        if (!error.message.empty())
            return;
        // "XML - name(line): error[ code]: text (context)"
        std::string m = message;
        // For "XML - a(12): error 4: bad tag (x)" the line becomes 12 and the message "bad tag".
        // Searching back from this mark picks the last parenthesis, so one inside the document's
        // name does not mislead it.
        const size_t mark = m.find("): error");
        if (mark != std::string::npos) {
            const size_t open = m.rfind('(', mark);
            if (open != std::string::npos)
                error.line = std::atoi(m.c_str() + open + 1);
            const size_t text = m.find(": ", mark + 2);
            m = text == std::string::npos ? std::string() : m.substr(text + 2);
            const size_t context = m.rfind(" (");
            if (context != std::string::npos)
                m.resize(context);
        }
        while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
            m.pop_back();
        error.message = m.empty() ? "not a well-formed document" : m;
    }
    void onWarning(const char*) override {}
    void onUnhandledNode(XmlNode&) override {}

private:
    void fail(const char* message)
    {
        error = {currentLine(), message};
        stop();
    }
    // The open elements, innermost last; they are owned by their parents or by root, not by this
    // stack.
    std::vector<XmlElement*> open_;
};

} // namespace

// The first match wins. The pointer leads into this element, so it lasts only as long as the
// attribute list is left alone.
const std::string* XmlElement::attribute(const std::string& key) const
{
    for (const auto& [k, v] : attributes) {
        if (k == key)
            return &v;
    }
    return nullptr;
}

bool readXmlTree(const std::string& text, const std::string& name, std::unique_ptr<XmlElement>& root,
                 SourceError& error)
{
    TreeReader reader;
    const bool parsed = reader.parse(text.data(), text.size(), name.c_str());
    if (!parsed || !reader.root) {
        error = reader.error;
        // The parse can end without a reported message, so the caller still gets some text to
        // print.
        if (error.message.empty())
            error.message = reader.root ? "not a well-formed document" : "no document element";
        return false;
    }
    root = std::move(reader.root);
    return true;
}

std::string xmlEscape(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Line breaks and tabs go out as character references, because a parser turns literal ones
        // in an attribute value into spaces.
        case '\n': out += "&#10;"; break;
        case '\t': out += "&#9;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace tools
