// One element of an XML document as the parser hands it to a node handler: its name,
// name prefix, attributes and text, and the text converted by the handler's value kind.
//
// Nodes are recycled by their parser: once an element has ended its node is emptied and
// reused for a later element, so a handler copies whatever it wants to keep.
#pragma once

#include "Framework/String.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class XmlParser;

struct XmlAttribute {
    String name;
    String value;
    String prefix;
};

// The converted values of a single-value kind: four rows of four words, read as floats or
// as signed or unsigned 32-bit integers as the kind says (row r, column c is word 4r + c).
union XmlValueBlock {
    float f[16];
    int32_t i[16];
    uint32_t u[16];
};

class XmlNode : public IListNode<XmlNode> {
public:
    // Value kinds whose text is kept as written; every other kind below 47 is converted.
    static bool isTextKind(uint32_t kind) { return kind <= 2 || kind >= 47; }

    // Elements a counted kind may hold; larger counts fail their conversion.
    static constexpr int32_t kMaxCount = 1 << 20;

    XmlNode() = default;
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;
    virtual ~XmlNode();

    const char* name() const { return name_.c_str(); }
    const char* prefix() const { return prefix_.c_str(); }
    // The character data gathered so far; emptied by the conversion of a numeric kind.
    const String& text() const { return text_; }

    int attributeCount() const { return attributeCount_; }
    const XmlAttribute& attribute(int index) const { return *attributes_.at<XmlAttribute>(index); }
    // The first attribute whose name equals `name` exactly, or null.
    const XmlAttribute* findAttribute(const char* name) const;
    // That attribute's value text, or null.
    const char* getAttribute(const char* name) const;

    uint32_t kind() const { return kind_; }
    bool converted() const { return converted_; }
    const XmlValueBlock& value() const { return value_; }
    // Kind 45's four floats, kept apart from the value block.
    const float* secondValue() const { return second_; }

    // A counted kind's elements: `count()` elements of the kind's element size, unwritten
    // slots zero. Null when the count is 0.
    int32_t count() const { return count_; }
    const float* arrayFloats() const { return reinterpret_cast<const float*>(array_.get()); }
    const int32_t* arrayInts() const { return reinterpret_cast<const int32_t*>(array_.get()); }
    const uint32_t* arrayUints() const { return reinterpret_cast<const uint32_t*>(array_.get()); }
    // Bytes of one array element of a counted kind (0 for other kinds).
    static size_t elementSize(uint32_t kind);

    // The enclosing element's node, null for the root.
    XmlNode* parent() const { return parent_; }
    XmlParser* parser() const { return parser_; }
    // A slot for whatever the handler made of this element (the parser never reads it).
    void* userObject() const { return userObject_; }
    void setUserObject(void* object) { userObject_ = object; }

    // Converts the text by the value kind and records the kind. Text kinds keep the text;
    // the others fill the value block, the second value or the array and empty the text.
    // False when the text does not suit the kind: then every value is zero and the count 0.
    bool convert(uint32_t kind);

private:
    friend class XmlParser;

    void setName(const char* qualifiedName, char separator);
    void setAttributes(const char** pairs, char separator);
    void appendText(const char* bytes, int length);
    // Empties the node for the free list; attribute records are kept for reuse.
    void recycle();
    void clearValues();
    bool convertNumbers(uint32_t kind);

    String name_;
    String text_;
    String prefix_;
    PtrArray attributes_;  // XmlAttribute records owned by the node
    int attributeCount_ = 0;
    bool converted_ = false;
    uint32_t kind_ = 0;
    XmlParser* parser_ = nullptr;
    XmlNode* parent_ = nullptr;
    void* userObject_ = nullptr;
    XmlValueBlock value_{};
    float second_[4]{};
    std::unique_ptr<std::byte[]> array_;
    int32_t count_ = 0;
};

// Splits an element or attribute name: when it starts with `separator` or ':' and that
// character occurs again, the part between is the prefix and the rest the name.
void splitXmlName(const char* qualified, char separator, String& name, String& prefix);
