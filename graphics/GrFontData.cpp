/*
 * Holds a font's glyphs, kerning and inline images and looks characters up in them. read parses
 * the word stream into a hash table keyed by UTF-8 bytes, adds the space and delimiter glyphs,
 * then the kerning pairs, which need the glyphs in place. Text between two delimiters names a
 * texture; resolveImage loads it into the one shared delimiter glyph, whose values last until the
 * next image is looked up. queueImage therefore copies what it needs, and drawQueuedImages draws
 * the queue and empties it.
 */
#include "graphics/GrFontData.h"

#include "Framework/BundleManager.h"
#include "Framework/ResourceManager.h"
#include "graphics/GrFont.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/Texture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <locale.h>

// ---------------------------------------------------------------------------
// UTF-8 characters

namespace {

uint8_t byteAt(const char* text, int i)
{
    // char may be signed: without the cast the byte 0xC2 would be -62, fail the comparisons and
    // spread sign bits through the keys.
    return static_cast<uint8_t>(text[i]);
}

// Puts the first byte highest: the bytes C2 B9 give 0xC2B9. A key has room for four bytes.
uint32_t packBytes(const char* bytes, int count)
{
    uint32_t key = 0;
    for (int i = 0; i < count; ++i)
        key = (key << 8) | byteAt(bytes, i);
    return key;
}

bool isDelimiter(const char* text)
{
    // The UTF-8 bytes of U+00B9. The second is read only when the first matches, so the test does
    // not run past the terminating zero.
    return byteAt(text, 0) == 0xC2 && byteAt(text, 1) == 0xB9;
}

// The closing delimiter of the sequence opened at text, or null (never past the zero).
const char* findClosingDelimiter(const char* text)
{
    for (const char* p = text + 2; *p; ++p) {
        if (isDelimiter(p))
            return p;
    }
    return nullptr;
}

bool isAsciiDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

bool isAsciiLetterOrDigit(uint8_t c)
{
    return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The C locale, so that a scale reads '.' as its decimal point whatever the process uses
// (null when it cannot be made: the process locale reads then).
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

// The stored form of a character: its UTF-8 bytes, the first in the lowest byte.
void storedBytes(uint32_t character, char out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((character >> (8 * i)) & 0xFF);
}

// The ".fdx" stream: little-endian words, each read only while four bytes remain.
class FdxStream {
public:
    FdxStream(const uint8_t* data, size_t size) : data_(data), left_(data ? size : 0) {}

    bool hasWord() const { return left_ >= 4; }
    bool word(uint32_t& out)
    {
        if (!hasWord())
            return false;
        // Put together byte by byte, so the data needs no alignment and the host's byte order does
        // not matter.
        out = uint32_t(data_[0]) | uint32_t(data_[1]) << 8 | uint32_t(data_[2]) << 16 | uint32_t(data_[3]) << 24;
        data_ += 4;
        left_ -= 4;
        return true;
    }
    // Once the data has run out the target keeps its value, so a short file leaves the defaults in
    // place.
    void read(uint32_t& out) { word(out); }
    void read(int32_t& out)
    {
        uint32_t w = 0;
        if (word(w))
            out = static_cast<int32_t>(w);
    }
    void read(float& out)
    {
        uint32_t w = 0;
        if (word(w))
            out = std::bit_cast<float>(w);
    }

private:
    const uint8_t* data_;
    size_t left_;
};

} // namespace

int utf8CharBytes(const char* text)
{
    const int length = utf8CharLength(byteAt(text, 0));
    int n = 0;
    // Stops at the zero, so a character cut off by the end of the text yields fewer bytes and
    // stepping over it stays inside the text.
    while (n < length && text[n])
        ++n;
    return n;
}

uint32_t utf8CharKey(const char* text)
{
    return packBytes(text, utf8CharBytes(text));
}

bool utf8CharEquals(const char* a, const char* b)
{
    const int n = utf8CharBytes(a);
    return n == utf8CharBytes(b) && std::memcmp(a, b, size_t(n)) == 0;
}

const char* utf8NextChar(const char* text)
{
    if (isDelimiter(text)) {
        const char* close = findClosingDelimiter(text);
        // An opening delimiter that is never closed is stepped over as an ordinary two-byte
        // character.
        return close ? close + 2 : text + 2;
    }
    // Adds 0 at the terminating zero, so loops must test for the end themselves.
    return text + utf8CharBytes(text);
}

// ---------------------------------------------------------------------------
// GrFontData

GrFontData::GrFontData() = default;

GrFontData::~GrFontData()
{
    // Chains can be long: free them node by node rather than recursively.
    for (std::unique_ptr<Node>& head : buckets_) {
        // The move takes next out of the node before the node is deleted, so its destructor finds
        // no chain to follow.
        while (head)
            head = std::move(head->next);
    }
}

ResourceType* GrFontData::getType() const
{
    // asFontData compares this address before it casts, so it must stay unique to this class.
    return &gRTFont;
}

GrFontData::Node* GrFontData::findNode(const char* bytes, int length, uint32_t key) const
{
    for (Node* node = buckets_[key % kBucketCount].get(); node; node = node->next.get()) {
        // A character cut short by the end of the text has a smaller length than its full form and
        // does not match it.
        if (node->key == key && node->length == length && std::memcmp(node->bytes, bytes, size_t(length)) == 0)
            return node;
    }
    return nullptr;
}

// Adds without looking for an existing entry; the callers check with glyphOf first. Nodes stay at
// their heap address when the chain changes, which the fallback, delimiter and kerning pointers
// rely on.
GrGlyph& GrFontData::insertGlyph(const char* bytes, uint32_t key)
{
    auto node = std::make_unique<Node>();
    node->key = key;
    const int n = utf8CharLength(byteAt(bytes, 0));
    node->length = uint8_t(n);
    std::memcpy(node->bytes, bytes, size_t(n));
    std::unique_ptr<Node>& head = buckets_[key % kBucketCount];
    node->next = std::move(head);
    head = std::move(node);
    ++glyphCount_;
    return head->glyph;
}

GrGlyph* GrFontData::glyphOf(uint32_t character)
{
    char bytes[4];
    storedBytes(character, bytes);
    const int n = utf8CharLength(byteAt(bytes, 0));
    const uint32_t key = packBytes(bytes, n);
    // Stored characters may hold zero bytes inside their length: compare them whole.
    for (Node* node = buckets_[key % kBucketCount].get(); node; node = node->next.get()) {
        if (node->key == key && std::memcmp(node->bytes, bytes, size_t(n)) == 0)
            return &node->glyph;
    }
    return nullptr;
}

GrGlyph& GrFontData::addGlyph(uint32_t character, float advance, float height)
{
    GrGlyph* glyph = glyphOf(character);
    if (!glyph) {
        char bytes[4];
        storedBytes(character, bytes);
        glyph = &insertGlyph(bytes, packBytes(bytes, utf8CharLength(byteAt(bytes, 0))));
    }
    glyph->advance = advance;
    // A height of 0 keeps the height the glyph already has.
    if (height != 0.0f)
        glyph->height = height;
    // The kind goes back to Drawn here, so read sets Space or ImageDelimiter after the call.
    glyph->kind = GrGlyph::Drawn;
    glyph->kerning.clear();
    return *glyph;
}

void GrFontData::addKerning(GrGlyph& second, const GrGlyph& first, float adjustment)
{
    // A repeated pair replaces the earlier adjustment. A new one goes to the end; the order
    // getKerning needs comes from the sort at the end of read.
    for (GrKerning& k : second.kerning) {
        if (k.first == &first) {
            k.adjustment = adjustment;
            return;
        }
    }
    second.kerning.push_back({&first, adjustment});
}

bool GrFontData::read(const uint8_t* data, size_t size)
{
    // Null with size 0 counts as an empty stream and succeeds.
    if (!data && size != 0)
        return false;
    FdxStream in(data, size);
    fallback_ = nullptr;

    uint32_t textureId = 0;
    int32_t glyphRecords = 0;
    in.read(textureId);
    in.read(glyphRecords);
    in.read(lineHeight);
    in.read(tracking);
    in.read(leading);
    in.read(shadowX);
    in.read(shadowY);
    in.read(textColor);
    in.read(shadowColor);
    in.read(shear);
    in.read(spaceAdvance);
    in.read(scaleA);
    in.read(scaleB);

    // Set before the records are read, because the glyphs' texture coordinates are multiplied by
    // this texture's scales, or by 1 without a texture.
    textMaterial_.setTextureById(textureId);
    shadowMaterial_.setTextureById(textureId);
    const Texture* texture = textMaterial_.getTexture();
    const float uScale = texture ? texture->getUScale() : 1.0f;
    const float vScale = texture ? texture->getVScale() : 1.0f;

    // The counts are not trusted: records stop where the data does.
    float letterSum = 0.0f, otherSum = 0.0f;
    int letterCount = 0, otherCount = 0;
    for (int32_t i = 0; i < glyphRecords && in.hasWord(); ++i) {
        uint32_t character = 0;
        in.read(character);
        GrGlyph scratch;
        GrGlyph* glyph = glyphOf(character);
        // A repeated character is read into a scratch glyph: its words must still be consumed to
        // reach the next record, while the first record keeps its place.
        if (glyph) {
            glyph = &scratch;
        } else {
            char bytes[4];
            storedBytes(character, bytes);
            glyph = &insertGlyph(bytes, packBytes(bytes, utf8CharLength(byteAt(bytes, 0))));
        }
        in.read(glyph->u0);
        in.read(glyph->u1);
        in.read(glyph->v0);
        in.read(glyph->v1);
        in.read(glyph->advance);
        in.read(glyph->height);
        glyph->u0 *= uScale;
        glyph->u1 *= uScale;
        glyph->v0 *= vScale;
        glyph->v1 *= vScale;
        // A negative height stands for the line height and stays out of the averages. Letters and
        // digits take precedence: two letters of heights 10 and 14 and a dot of height 2 give an
        // average of 12.
        if (glyph->height < 0.0f) {
            glyph->height = lineHeight;
        } else if (isAsciiLetterOrDigit(uint8_t(character & 0xFF))) {
            letterSum += glyph->height;
            ++letterCount;
        } else {
            otherSum += glyph->height;
            ++otherCount;
        }
    }
    // A font without records has average height 0.
    averageHeight = letterCount ? letterSum / float(letterCount)
                  : otherCount  ? otherSum / float(otherCount)
                                : 0.0f;

    // Comes after the records, so the header's space advance replaces any they gave, and before
    // the pairs, because addGlyph clears kerning.
    addGlyph(kSpace, spaceAdvance, averageHeight).kind = GrGlyph::Space;
    addGlyph(kNoBreakSpace, spaceAdvance, averageHeight).kind = GrGlyph::Space;
    delimiter_ = &addGlyph(kDelimiter, 0.0f, averageHeight);
    delimiter_->kind = GrGlyph::ImageDelimiter;
    // Null when the font lacks this character; lookups that fail then give no glyph at all.
    fallback_ = glyphOf(kFallback);

    int32_t pairs = 0;
    in.read(pairs);
    for (int32_t i = 0; i < pairs && in.hasWord(); ++i) {
        uint32_t firstCharacter = 0, secondCharacter = 0;
        float adjustment = 0.0f;
        in.read(firstCharacter);
        in.read(secondCharacter);
        in.read(adjustment);
        // findGlyph reads text: give each character its terminating zero.
        char first[5] = {}, second[5] = {};
        storedBytes(firstCharacter, first);
        storedBytes(secondCharacter, second);
        const GrGlyph* firstGlyph = lookUp(first);
        GrGlyph* secondGlyph = lookUp(second);
        if (firstGlyph && secondGlyph)
            addKerning(*secondGlyph, *firstGlyph, adjustment);
    }

    for (std::unique_ptr<Node>& head : buckets_) {
        for (Node* node = head.get(); node; node = node->next.get()) {
            std::vector<GrKerning>& list = node->glyph.kerning;
            // Orders by address for the binary search in getKerning. std::less gives a total order
            // for pointers into separate objects, which a plain < does not promise.
            std::sort(list.begin(), list.end(), [](const GrKerning& a, const GrKerning& b) {
                return std::less<const GrGlyph*>()(a.first, b.first);
            });
        }
    }
    return true;
}

const GrGlyph* GrFontData::findGlyph(const char* text)
{
    return lookUp(text);
}

GrGlyph* GrFontData::lookUp(const char* text)
{
    const int length = utf8CharBytes(text);
    if (length == 0)
        return fallback_;
    Node* node = findNode(text, length, packBytes(text, length));
    if (!node)
        return fallback_;
    // The delimiter is the one glyph whose values depend on the text after it, so they are worked
    // out anew at each lookup.
    if (&node->glyph == delimiter_)
        return resolveImage(text);
    return &node->glyph;
}

// Leaves an image of no size and no texture: it takes no room in the line and queueImage passes
// over it.
void GrFontData::clearImage()
{
    delimiter_->texture.release();
    delimiter_->v0 = 0.0f;
    delimiter_->advance = 0.0f;
    delimiter_->height = 0.0f;
}

GrGlyph* GrFontData::resolveImage(const char* text)
{
    const char* close = findClosingDelimiter(text);
    // Without a closing delimiter there is no name to read, so the character is treated as an
    // unknown one.
    if (!close)
        return fallback_;
    const char* name = text + 2;
    float factor = 1.0f;
    // A leading number scales the image: "2icon" between the delimiters gives factor 2 and the
    // name "icon".
    if (isAsciiDigit(byteAt(name, 0))) {
        char* end = nullptr;
        const locale_t c = cLocale();
        factor = c ? strtof_l(name, &end, c) : std::strtof(name, &end);
        // Keeps name from passing the closing delimiter, so the length below cannot wrap round.
        name = std::min<const char*>(end, close);
    }
    const size_t length = size_t(close - name);
    if (length > kMaxImageName) {
        clearImage();
        return delimiter_;
    }
    char buffer[kMaxImageName + 1];
    std::memcpy(buffer, name, length);
    buffer[length] = 0;

    const ResourceId id = resolveImageName(buffer);
    ResourceRef loaded;
    const Texture* texture =
        isValidResourceId(id) && gResourceManager.getResource(id, loaded) ? asTexture(loaded) : nullptr;
    // No texture, another kind, or a height that would divide by zero: an empty image.
    if (!texture || texture->getHeight() == 0) {
        clearImage();
        return delimiter_;
    }
    const float width = float(texture->getWidth());
    const float height = float(texture->getHeight());
    // Shrinks a tall image to the average height but does not enlarge a small one, then applies
    // the factor. An average of 16, an image 64 wide and 32 high and factor 2 give s = 0.5 * 2 =
    // 1, so advance 64 and height 32.
    const float s = std::min(averageHeight / height, 1.0f) * factor;
    delimiter_->texture.set(loaded.get());
    // On the delimiter glyph v0 holds the image's scale, not a texture coordinate.
    delimiter_->v0 = s;
    delimiter_->advance = s * width;
    delimiter_->height = s * height;
    return delimiter_;
}

ResourceId GrFontData::resolveImageName(const char* name)
{
    // The copy into the cache entry below has no bound of its own and relies on this limit.
    if (std::strlen(name) > kMaxImageName)
        return kInvalidResourceId;
    int hit = -1;
    for (int i = 0; i < nameCount_ && hit < 0; ++i) {
        if (std::strcmp(names_[i].name, name) == 0)
            hit = i;
    }
    if (hit < 0) {
        // A miss takes a new entry while there is room, else the least recently used.
        if (nameCount_ < kNameCacheSize)
            ++nameCount_;
        // The last entry is the new one, or in a full cache the one unused for longest, since each
        // use moves an entry to the front.
        hit = nameCount_ - 1;
        std::strcpy(names_[hit].name, name);
        // Stored even when the name resolves to no id, so a wrong name is not looked up again
        // while it stays cached.
        names_[hit].id = gBundleManager.bareNameToId(name);
    }
    // Moves the hit to the front and shifts those before it back by one: with A, B, C and a hit on
    // C the order becomes C, A, B.
    std::rotate(names_, names_ + hit, names_ + hit + 1);
    return names_[0].id;
}

void GrFontData::queueImage(const GrGlyph& delimiter, float x, float y, float scale)
{
    // Images beyond the queue's size are dropped, as are those without a texture.
    if (queueCount_ >= kImageQueueSize || !delimiter.texture)
        return;
    QueuedImage& entry = queue_[queueCount_++];
    entry.texture.set(delimiter.texture.get());
    entry.x = x;
    entry.y = y;
    entry.scale = delimiter.scale() * scale;
}

void GrFontData::drawQueuedImages(float dy, uint32_t argb, bool useScreenView)
{
    if (queueCount_ == 0)
        return;
    GrQuadMaterial& material = imageQuad_.material();
    // Keeps just the alpha of the text colour, so images fade with the text but are not tinted:
    // 0x80FF0000 becomes 0x80FFFFFF.
    material.setColor(argb | 0x00FFFFFF);
    for (int i = 0; i < queueCount_; ++i) {
        QueuedImage& entry = queue_[i];
        Texture* texture = asTexture(entry.texture);
        if (!texture)
            continue;
        // An image lower than the average height is offset by half the difference: 8 against 16
        // gives 4. A higher one gets no offset.
        const float rise = (averageHeight - float(texture->getHeight())) * 0.5f;
        const float b = rise > 0.0f ? rise : 0.0f;
        imageQuad_.setCorner(0, 0.0f, 0.0f, 0.0f);
        imageQuad_.setImage(texture, true);
        imageQuad_.setScaledImageSize(entry.scale);
        imageQuad_.move(entry.x, dy + b + entry.y);
        imageQuad_.render(useScreenView);
        entry.texture.release();
    }
    // Otherwise the material would still refer to the last image after the queue has let go of it.
    material.setTexture(nullptr);
    queueCount_ = 0;
}

float GrFontData::getKerning(const GrGlyph* previous, const GrGlyph& current) const
{
    const std::vector<GrKerning>& list = current.kerning;
    // The first glyph of a line has no predecessor and so no kerning.
    if (!previous || list.empty())
        return 0.0f;
    // Up to three pairs are simply scanned; longer lists are searched by halves and need the
    // address order made in read.
    if (list.size() > 3) {
        const auto less = std::less<const GrGlyph*>();
        const auto it = std::lower_bound(list.begin(), list.end(), previous,
                                         [&](const GrKerning& k, const GrGlyph* g) { return less(k.first, g); });
        return it != list.end() && it->first == previous ? it->adjustment : 0.0f;
    }
    for (const GrKerning& k : list) {
        if (k.first == previous)
            return k.adjustment;
    }
    return 0.0f;
}

GrFontData* asFontData(const ResourceRef& ref)
{
    ResourceBase* resource = ref.get();
    return resource && resource->getType() == &gRTFont ? static_cast<GrFontData*>(resource) : nullptr;
}

namespace {

// A float as a signed byte: values beyond the range clamp, NaN gives 0 (a plain cast is
// undefined there).
int8_t saturatingByte(float value)
{
    if (!(value == value))
        return 0;
    // Cuts towards zero before clamping: -1.7 gives -1 and 200 gives 127.
    return int8_t(std::clamp(std::trunc(value), -128.0f, 127.0f));
}

} // namespace

// Sets the same fields as the branch without data in GrFont::resetLayout; a field added to one
// belongs in the other, or it would keep the last font's value.
void GrFontData::applyDefaults(GrFont& font) const
{
    font.tracking = saturatingByte(tracking);
    font.leading = saturatingByte(leading);
    font.shadowX = saturatingByte(shadowX);
    font.shadowY = saturatingByte(shadowY);
    font.shear = saturatingByte(shear);
    font.textColor = textColor;
    font.shadowColor = shadowColor;
    font.scaleA = scaleA;
    font.scaleB = scaleB;
    font.drawingOptions = 0x40;
    font.alphaRef = 0;
}
