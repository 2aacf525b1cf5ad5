/*
 * Builds a tree of GUI objects from an interface's XML. The parser finds the handler of an element
 * in a table: object elements create an object and hang it below the one their parent element
 * made, and property elements change the parent element's object. A property element inside an
 * object of another class does nothing and reports nothing. Document order matters, because fonts,
 * scripts and referenced interfaces must be there before the elements that build on them. Objects
 * without a parent belong to the loader until takeRoot hands the interface to the caller.
 */
#include "gui/GuiIfcLoader.h"

#include "Framework/String.h"
#include "graphics/GrQuadMaterial.h"
#include "gui/Gui2D.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiCamController.h"
#include "gui/GuiEffect.h"
#include "gui/GuiInterface.h"
#include "gui/GuiLight.h"
#include "gui/GuiLine.h"
#include "gui/GuiListBox.h"
#include "gui/GuiManager.h"
#include "gui/GuiQuad.h"
#include "gui/GuiRect.h"
#include "gui/GuiRegion.h"
#include "gui/GuiScreen.h"
#include "gui/GuiScript.h"
#include "gui/GuiShape.h"
#include "gui/GuiSizer.h"
#include "gui/GuiSlider.h"
#include "gui/GuiSpinner.h"
#include "gui/GuiText.h"
#include "gui/GuiXref.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

using L = GuiIfcLoader;

// Rows without a handler are accepted and change nothing.
XmlNodeHandler gRows[] = {
    {"DD", 0, xmlNodeCallback(&L::on2D)},
    {"alphakill", 7, xmlNodeCallback(&L::onAlphaKill)},
    {"alphamap", 2, xmlNodeCallback(&L::onAlphaMap)},
    {"ambient", 43, xmlNodeCallback(&L::onAmbient)},
    {"attach", 2, xmlNodeCallback(&L::onAttach)},
    {"attr", 5, xmlNodeCallback(&L::onAttr)},
    {"attributes", 5, xmlNodeCallback(&L::onAttributes)},
    {"barBMP", 2, xmlNodeCallback(&L::onBarBMP)},
    {"barColor", 43, xmlNodeCallback(&L::onBarColor)},
    {"bbias", 3, xmlNodeCallback(&L::onBBias)},
    {"bgColor", 43, xmlNodeCallback(&L::onBgColor)},
    {"bitmap", 2, xmlNodeCallback(&L::onBitmap)},
    {"bkgdBMP", 2, xmlNodeCallback(&L::onBkgdTexture)},
    {"bkgdColor", 43, xmlNodeCallback(&L::onBkgdColor)},
    {"bkgdHeight", 3, xmlNodeCallback(&L::onBkgdHeight)},
    {"bkgdTexture", 2, xmlNodeCallback(&L::onBkgdTexture)},
    {"bkgdWidth", 3, xmlNodeCallback(&L::onBkgdWidth)},
    {"border", 3, xmlNodeCallback(&L::onBorder)},
    {"borderColor", 43, xmlNodeCallback(&L::onBorderColor)},
    {"boxfade", 4, xmlNodeCallback(&L::onBoxFade)},
    {"bundle", 2, xmlNodeCallback(&L::onBundle)},
    {"button", 0, xmlNodeCallback(&L::onButton)},
    {"camflags", 5, xmlNodeCallback(&L::onCamFlags)},
    {"cloth", 2, nullptr},
    {"color", 43, xmlNodeCallback(&L::onColor)},
    {"compress", 2, nullptr},
    {"cornerTexture", 2, xmlNodeCallback(&L::onCornerTexture)},
    {"crop", 17, xmlNodeCallback(&L::onCrop)},
    {"cull", 3, xmlNodeCallback(&L::onCull)},
    {"diffuse", 43, xmlNodeCallback(&L::onDiffuse)},
    {"dimension", 13, xmlNodeCallback(&L::onDimension)},
    {"edf", 2, xmlNodeCallback(&L::onEdf)},
    {"effect", 0, xmlNodeCallback(&L::onEffect)},
    {"eflags", 5, xmlNodeCallback(&L::onEFlags)},
    {"endcap", 2, xmlNodeCallback(&L::onEndCap)},
    {"endpoints", 14, xmlNodeCallback(&L::onEndPoints)},
    {"fade", 3, xmlNodeCallback(&L::onFade)},
    {"flags", 5, xmlNodeCallback(&L::onFlags)},
    {"font", 2, xmlNodeCallback(&L::onFont)},
    {"function", 2, xmlNodeCallback(&L::onFunction)},
    {"growth", 4, xmlNodeCallback(&L::onGrowth)},
    {"hasMaskBar", 2, xmlNodeCallback(&L::onHasMaskBar)},
    {"hflags", 5, xmlNodeCallback(&L::onHFlags)},
    {"interface", 0, xmlNodeCallback(&L::onInterface)},
    {"isVertical", 2, xmlNodeCallback(&L::onIsVertical)},
    {"justify", 2, xmlNodeCallback(&L::onJustify)},
    {"light", 0, xmlNodeCallback(&L::onLight)},
    {"lightset", 0, xmlNodeCallback(&L::onLightSet)},
    {"line", 0, xmlNodeCallback(&L::onLine)},
    {"linestrip", 0, xmlNodeCallback(&L::onLineStrip)},
    {"listbox", 0, xmlNodeCallback(&L::onListBox)},
    {"locId", 2, xmlNodeCallback(&L::onLocId)},
    {"lrange", 3, xmlNodeCallback(&L::onLRange)},
    {"margin", 3, xmlNodeCallback(&L::onMargin)},
    {"maskColor", 43, xmlNodeCallback(&L::onMaskColor)},
    {"maxwidth", 5, xmlNodeCallback(&L::onMaxWidth)},
    {"mflags", 5, xmlNodeCallback(&L::onMFlags)},
    {"name", 2, xmlNodeCallback(&L::onName)},
    {"object", 0, xmlNodeCallback(&L::onObject)},
    {"polygon", 0, xmlNodeCallback(&L::onPolygon)},
    {"position", 13, xmlNodeCallback(&L::onPosition)},
    {"projection", 13, xmlNodeCallback(&L::onProjection)},
    {"propbook", 2, xmlNodeCallback(&L::onPropBook)},
    {"propchangeC32", 43, xmlNodeCallback(&L::onPropChange)},
    {"propchangeI", 5, xmlNodeCallback(&L::onPropChange)},
    {"propchangeP3", 13, xmlNodeCallback(&L::onPropChange)},
    {"propchangeS", 2, xmlNodeCallback(&L::onPropChange)},
    {"propset", 2, xmlNodeCallback(&L::onPropSet)},
    {"qflags", 5, xmlNodeCallback(&L::onQFlags)},
    {"quad", 0, xmlNodeCallback(&L::onQuad)},
    {"range", 13, xmlNodeCallback(&L::onRange)},
    {"rect", 0, xmlNodeCallback(&L::onRect)},
    {"region", 0, xmlNodeCallback(&L::onRegion)},
    {"rflags", 5, xmlNodeCallback(&L::onRFlags)},
    {"scale", 3, xmlNodeCallback(&L::onScale)},
    {"script", 2, xmlNodeCallback(&L::onScript)},
    {"segment", 2, xmlNodeCallback(&L::onSegment)},
    {"seperate", 6, xmlNodeCallback(&L::onSeperate)},
    {"sequence", 6, xmlNodeCallback(&L::onSequence)},
    {"sequencer", 0, xmlNodeCallback(&L::onSequencer)},
    {"sflags", 5, xmlNodeCallback(&L::onSFlags)},
    {"shadow", 8, xmlNodeCallback(&L::onShadow)},
    {"shape", 0, xmlNodeCallback(&L::onShape)},
    {"sideTexture", 2, xmlNodeCallback(&L::onSideTexture)},
    {"sizer", 0, xmlNodeCallback(&L::onSizer)},
    {"sizeritem", 11, xmlNodeCallback(&L::onSizerItem)},
    {"slider", 0, xmlNodeCallback(&L::onSlider)},
    {"slidersBehBkgd", 2, xmlNodeCallback(&L::onSlidersBehBkgd)},
    {"sound", 2, xmlNodeCallback(&L::onSound)},
    {"spacing", 3, xmlNodeCallback(&L::onSpacing)},
    {"specular", 43, nullptr},
    {"spin", 0, xmlNodeCallback(&L::onSpinner)},
    {"spotangle", 9, xmlNodeCallback(&L::onSpotAngle)},
    {"statefunction", 2, xmlNodeCallback(&L::onStateFunction)},
    {"stretch", 3, xmlNodeCallback(&L::onStretch)},
    {"texcoords", 10, xmlNodeCallback(&L::onTexCoords)},
    {"text", 0, xmlNodeCallback(&L::onText)},
    {"textVertBias", 3, xmlNodeCallback(&L::onTextVertBias)},
    {"thumbBMP", 2, xmlNodeCallback(&L::onThumbBMP)},
    {"thumbColor", 43, xmlNodeCallback(&L::onThumbColor)},
    {"thumbHeight", 3, xmlNodeCallback(&L::onThumbHeight)},
    {"thumbOverscan", 3, xmlNodeCallback(&L::onThumbOverscan)},
    {"thumbWidth", 3, xmlNodeCallback(&L::onThumbWidth)},
    {"type", 5, xmlNodeCallback(&L::onType)},
    {"val", 3, xmlNodeCallback(&L::onVal)},
    {"value", 2, xmlNodeCallback(&L::onValue)},
    {"vertcolors", 44, xmlNodeCallback(&L::onVertColors)},
    {"verts", 10, xmlNodeCallback(&L::onVerts)},
    {"video", 2, xmlNodeCallback(&L::onVideo)},
    {"width", 3, xmlNodeCallback(&L::onWidth)},
    {"wind", 4, nullptr},
    {"xfile", 2, xmlNodeCallback(&L::onXFile)},
    {"xform", 35, xmlNodeCallback(&L::onXForm)},
    {"xref", 0, xmlNodeCallback(&L::onXref)},
    {nullptr, 0, nullptr},
};
// The rows stand in byte order of their names, capitals first, and end with a null row; a new
// element belongs in its place in that order. The number in a row and the member its handler reads
// go together: rows of 3 are read through f[0], colour rows of 43 through u[0]. Changing one
// without the other makes the handler read the value as the wrong type.
XmlNodeHandlerTable gTable(gRows);

} // namespace

// Gives the object that property handlers act on. The cast back is exact because create stores a
// plain GuiObject pointer, not one of the derived class; storing anything else as a node's user
// object would break every handler that asks here. An outermost element has no parent and gives
// null.
GuiObject* enclosingObject(const XmlNode& node)
{
    return node.parent() ? static_cast<GuiObject*>(node.parent()->userObject()) : nullptr;
}

GuiIfcLoader::GuiIfcLoader(GuiAssetProvider* provider) : provider_(provider) {}

GuiIfcLoader::~GuiIfcLoader()
{
    // create lists just the objects it could give no parent, so the loader deletes the tops of
    // trees here and not the objects below them. An interface handed out by takeRoot is no longer
    // in the list.
    for (GuiObject* object : tops_)
        delete object;
}

XmlNodeHandlerTable& GuiIfcLoader::getNodeHandlers()
{
    return gTable;
}

namespace {

// The names of the files being parsed, outermost first: "xfile" loads nest.
constexpr size_t kMaxNestedLoads = 16;
// One list serves all loaders, because an inner file may be read by another loader while the outer
// parse is still running. Nothing locks it, so parses have to stay on one thread.
std::vector<String> gLoadsInProgress;

// Case is ignored, so "Menu" and "menu" count as the same file. This is what ends a loop of
// references: when A refers to B and B back to A, the second parse of A is refused.
bool isBeingLoaded(const char* name)
{
    for (const String& loading : gLoadsInProgress)
        if (strcasecmp(loading.c_str(), name) == 0)
            return true;
    return false;
}

} // namespace

// Parses one file, and can be entered again through onXFile while it runs. Both refusals return
// before the name is pushed, so the pop at the end always matches this call's own push, and a
// refused load leaves the list and the current script untouched.
bool GuiIfcLoader::parse(const void* text, size_t length, const char* name)
{
    const char* const fileName = name ? name : "";
    if (isBeingLoaded(fileName)) {
        std::fprintf(stderr, "Interface '%s' is already being loaded: not loaded again\n", fileName);
        return false;
    }
    // Stops long chains of different files, which the name test lets through. The list holds at
    // most 16 names: with 16 loads running, the next one is refused.
    if (gLoadsInProgress.size() >= kMaxNestedLoads) {
        std::fprintf(stderr, "Interface '%s' not loaded: more than %zu nested loads\n", fileName, kMaxNestedLoads);
        return false;
    }
    gLoadsInProgress.emplace_back();
    gLoadsInProgress.back().assignText(fileName);

    // The current script is shared through the GUI manager. It is cleared so that "function"
    // elements of this file do not bind in the script of the file that refers to it, and put back
    // afterwards so that later ones of the outer file still bind in theirs.
    GuiScript* const saved = gGuiMgr ? gGuiMgr->getCurrentScript() : nullptr;
    if (gGuiMgr)
        gGuiMgr->setCurrentScript(nullptr);
    const bool parsed = XmlParser::parse(text, length, name);
    if (gGuiMgr)
        gGuiMgr->setCurrentScript(saved);
    // Done whether parsing worked or not. A name left in the list would have that file refused
    // from then on.
    gLoadsInProgress.pop_back();
    return parsed;
}

void GuiIfcLoader::onError(const char* message)
{
    std::fputs(message, stderr);
}

// Passes ownership of the interface to the caller, so a second call gives null. When a document
// has several "interface" elements, root_ is the one handled last, and the others stay with the
// loader and go with it.
GuiInterface* GuiIfcLoader::takeRoot()
{
    GuiInterface* const root = root_;
    if (!root)
        return nullptr;
    // A nested interface hangs below another object and is cut loose from it. One without a parent
    // was listed by create, so the search finds it; if its entry stayed, the destructor would
    // delete an object that the caller now owns.
    if (root->getParent())
        root->setParent(nullptr);
    else
        tops_.erase(std::find(tops_.begin(), tops_.end(), root));
    root_ = nullptr;
    return root;
}

// The provider given to the constructor wins. Without it the GUI manager is asked at each call, so
// a provider it gets later is picked up too. The result is null when there is neither, and
// resolved allows for that.
GuiAssetProvider* GuiIfcLoader::provider() const
{
    if (provider_)
        return provider_;
    return gGuiMgr ? gGuiMgr->getAssetProvider() : nullptr;
}

// Takes over a newly made object: it goes below the enclosing object or, without one, into tops_,
// so that either a parent or the loader answers for it.
void GuiIfcLoader::create(XmlNode& node, GuiObject* object)
{
    // The attribute is applied before the element's children are handled, so a "name" element
    // inside (onName) replaces it.
    if (const char* name = node.getAttribute("name"))
        object->setName(name);
    if (GuiObject* parent = enclosingObject(node))
        object->setParent(parent);
    else
        tops_.push_back(object);
    // Elements inside this one find the object through enclosingObject, so it has to be stored
    // before their handlers run.
    node.setUserObject(object);
}

// Gives the provider's name for the text, or the text itself when there is no provider or it
// cannot resolve it. The result points into buffer or at text and owns nothing, so callers keep
// their buffer in the scope where the name is used. The buffer must hold kNameBufferSize
// characters.
const char* GuiIfcLoader::resolved(const char* text, char* buffer) const
{
    GuiAssetProvider* const assets = provider();
    return assets && assets->resolveName(text, buffer, GuiAssetProvider::kNameBufferSize, 0) ? buffer : text;
}

// ---- Object elements -----------------------------------------------------------------

void GuiIfcLoader::onInterface(XmlNode& node)
{
    auto* const ui = new GuiInterface();
    ui->setFileName(documentName());
    create(node, ui);
    root_ = ui;
}

void GuiIfcLoader::onObject(XmlNode& node)
{
    create(node, new GuiObject());
}

void GuiIfcLoader::on2D(XmlNode& node)
{
    create(node, new Gui2D());
}

void GuiIfcLoader::onSizer(XmlNode& node)
{
    create(node, new GuiSizer());
}

void GuiIfcLoader::onQuad(XmlNode& node)
{
    create(node, new GuiQuad());
}

void GuiIfcLoader::onXref(XmlNode& node)
{
    create(node, new GuiXref());
}

void GuiIfcLoader::onText(XmlNode& node)
{
    create(node, new GuiText());
}

void GuiIfcLoader::onListBox(XmlNode& node)
{
    auto* const list = new GuiListBoxControl();
    // Both branches write the bit, so the file decides and the control's own default does not
    // matter. The comparison is exact: "True" or "1" counts as not sorted.
    const char* const sorted = node.getAttribute("sorted");
    if (sorted && std::strcmp(sorted, "true") == 0)
        list->setListFlags(GuiListBox::kSorted);
    else
        list->clearListFlags(GuiListBox::kSorted);
    create(node, list);
}

void GuiIfcLoader::onRect(XmlNode& node)
{
    // This has to be settled when the object is made, because it chooses the class. onBoxFade
    // gives scroll settings to a scrolled rectangle and not to a plain one.
    const char* const scrolled = node.getAttribute("scrolled");
    if (scrolled && std::strcmp(scrolled, "true") == 0)
        create(node, new GuiScrolledRect());
    else
        create(node, new GuiRect());
}

void GuiIfcLoader::onSlider(XmlNode& node)
{
    create(node, new GuiSlider());
}

void GuiIfcLoader::onSpinner(XmlNode& node)
{
    create(node, new GuiSpinner());
}

void GuiIfcLoader::onShape(XmlNode& node)
{
    auto* const shape = new GuiShape();
    // create runs first, so the shape already has its name and parent when setShape is called. The
    // buffer has to outlast that call and no more.
    create(node, shape);
    if (const char* mesh = node.getAttribute("mesh")) {
        char buffer[GuiAssetProvider::kNameBufferSize];
        shape->setShape(resolved(mesh, buffer));
    }
}

void GuiIfcLoader::onEffect(XmlNode& node)
{
    auto* const effect = new GuiEffect();
    // The same order as for a shape. The "edf" attribute is resolved here, whereas the "edf"
    // element (onEdf) hands its text over as written.
    create(node, effect);
    if (const char* edf = node.getAttribute("edf")) {
        char buffer[GuiAssetProvider::kNameBufferSize];
        effect->setEffect(resolved(edf, buffer));
    }
}

void GuiIfcLoader::onLight(XmlNode& node)
{
    create(node, new GuiLight());
}

void GuiIfcLoader::onLightSet(XmlNode& node)
{
    create(node, new GuiLightSet());
}

void GuiIfcLoader::onLine(XmlNode& node)
{
    create(node, new GuiLine());
}

void GuiIfcLoader::onLineStrip(XmlNode& node)
{
    create(node, new GuiLineStrip());
}

void GuiIfcLoader::onPolygon(XmlNode& node)
{
    create(node, new GuiPolygon());
}

void GuiIfcLoader::onRegion(XmlNode& node)
{
    create(node, new GuiRegion());
}

void GuiIfcLoader::onButton(XmlNode& node)
{
    create(node, new GuiButton());
}

void GuiIfcLoader::onSequencer(XmlNode& node)
{
    // A sequencer makes no object of its own. It passes the enclosing object on, so that in a
    // shape holding a sequencer holding a sequence, the sequence's handler still finds the shape.
    // Without this line enclosingObject would not reach past the sequencer.
    node.setUserObject(enclosingObject(node));
}

// ---- Property elements of any object ------------------------------------------------

void GuiIfcLoader::onAttach(XmlNode& node)
{
    if (GuiObject* object = enclosingObject(node))
        object->setAttachment(node.text().c_str());
}

void GuiIfcLoader::onCull(XmlNode& node)
{
    if (GuiObject* object = enclosingObject(node))
        object->setCullRadius(node.value().f[0]);
}

void GuiIfcLoader::onFade(XmlNode& node)
{
    if (GuiObject* object = enclosingObject(node))
        object->setFade(node.value().f[0]);
}

// The whole word: a class's default bits go unless the value repeats them.
void GuiIfcLoader::onFlags(XmlNode& node)
{
    if (GuiObject* object = enclosingObject(node)) {
        object->clearFlags(~0u);
        object->setFlags(node.value().u[0]);
    }
}

// In the script current at this point of the parse: the interface's own once its
// "script" has been read, else none, and the name stays pending.
void GuiIfcLoader::onFunction(XmlNode& node)
{
    if (GuiObject* object = enclosingObject(node))
        object->setFunctionFromScript(node.text().c_str(), gGuiMgr ? gGuiMgr->getCurrentScript() : nullptr);
}

void GuiIfcLoader::onName(XmlNode& node)
{
    if (GuiObject* object = enclosingObject(node))
        object->setName(node.text().c_str());
}

// The row's fourth component stays as it was.
void GuiIfcLoader::onPosition(XmlNode& node)
{
    if (GuiObject* object = enclosingObject(node)) {
        const float* v = node.value().f;
        // "xform" writes this row as well, so of a "position" and an "xform" element in the same
        // object the later one decides where it stands.
        object->setRow(3, Point3(v[0], v[1], v[2]));
    }
}

void GuiIfcLoader::onPropBook(XmlNode& node)
{
    if (GuiObject* object = enclosingObject(node)) {
        char buffer[GuiAssetProvider::kNameBufferSize];
        object->setPropertyBook(resolved(node.text().c_str(), buffer));
    }
}

void GuiIfcLoader::onPropSet(XmlNode& node)
{
    // The path goes over as written, unlike the book's name in onPropBook, which the provider may
    // turn into another one.
    if (GuiObject* object = enclosingObject(node))
        object->setPropertyPath(node.text().c_str());
}

void GuiIfcLoader::onScale(XmlNode& node)
{
    if (GuiObject* object = enclosingObject(node))
        object->scale(node.value().f[0]);
}

// Margins from the two numbers; attributes by the first letter of their names: F ORs
// its integer into the item's flags, S sets its growth byte.
void GuiIfcLoader::onSizerItem(XmlNode& node)
{
    GuiObject* const object = enclosingObject(node);
    if (!object)
        return;
    GuiSizerItem* const item = object->makeSizerItem();
    // The two numbers are cut to 16 bits each, so they are good for -32768 to 32767.
    item->before = static_cast<int16_t>(node.value().i[0]);
    item->after = static_cast<int16_t>(node.value().i[1]);
    for (int k = 0; k < node.attributeCount(); ++k) {
        const XmlAttribute& a = node.attribute(k);
        // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0; text without a number
        // gives 0. With options at 0x4, an F attribute of "0x3" makes 0x7. An S attribute replaces
        // the growth instead and keeps the low eight bits, so 256 becomes 0.
        const long value = std::strtol(a.value.c_str(), nullptr, 0);
        const char first = a.name.c_str()[0];
        if (first == 'F' || first == 'f')
            item->options = static_cast<uint16_t>(item->options | static_cast<uint16_t>(value));
        else if (first == 'S' || first == 's')
            item->growth = static_cast<uint8_t>(value);
    }
}

// Rows of three: the fourth component of each row stays as it was.
void GuiIfcLoader::onXForm(XmlNode& node)
{
    if (GuiObject* object = enclosingObject(node)) {
        const float* v = node.value().f;
        // The value is read as four rows of four floats, and the last float of each is skipped:
        // row 1 takes v[4], v[5] and v[6] and leaves out v[7]. Stepping by three would shift every
        // row after the first.
        for (int r = 0; r < 4; ++r)
            object->setRow(r, Point3(v[4 * r], v[4 * r + 1], v[4 * r + 2]));
    }
}

// ---- Property elements of the classes they name --------------------------------------

namespace {

// The enclosing object when it is of the class of that code (its subclasses too).
template <class T>
T* enclosingAs(const XmlNode& node, int code)
{
    // T must be the class that the code stands for. The cast itself checks nothing, so a pair that
    // does not belong together would treat the object as a class it is not.
    GuiObject* const object = enclosingObject(node);
    return object && object->isType(code) ? static_cast<T*>(object) : nullptr;
}

// The elements of a counted value, when it has at least `needed` of them.
bool hasCount(const XmlNode& node, int needed)
{
    // Asked before an array is indexed, because arrayFloats, arrayInts and arrayUints give a bare
    // pointer without a length. More elements than needed also pass, and the callers leave the
    // surplus unread.
    return node.count() >= needed;
}

// Element e of a counted kind, as words.
const float* elementFloats(const XmlNode& node, int e)
{
    // The step follows the node's kind: with elements of 12 bytes it is 3 floats, so element 1
    // starts at float 3. The index is not checked, so callers compare it with the count first.
    return node.arrayFloats() + static_cast<size_t>(e) * (XmlNode::elementSize(node.kind()) / sizeof(float));
}

// A new font for the text, keeping the old text object's justification, wrap width,
// scale and colour (the defaults without one), sized by mode 1.
void changeFontKeepingLayout(GuiText& text, const char* name)
{
    // The values are copied out before setFont, because the old font object may be gone after it.
    // Reading them through the old pointer later would not be valid.
    const GuiFont* const old = text.getFontObject();
    const uint8_t block = old ? old->blockAlignment : 0;
    const uint8_t vertical = old ? old->verticalAlignment : 0;
    const float wrap = old ? old->wrapWidth : 0.0f;
    const float scale = old ? old->userScale : 1.0f;
    const uint32_t colour = old ? old->textColor : 0xFFFFFFFF;
    text.setFont(name);
    // Without a font object after the change there is nothing to carry the old values, and they
    // are dropped.
    if (GuiFont* font = text.getFontObject()) {
        font->blockAlignment = block;
        font->verticalAlignment = vertical;
        font->wrapWidth = wrap;
        font->userScale = scale;
        font->textColor = colour;
        font->scaleMode = 1;
    }
}

GuiQuad* enclosingQuad(const XmlNode& node)
{
    // An exact match: an object of a class derived from the quad gives null here, where
    // enclosingAs would accept it.
    GuiObject* const object = enclosingObject(node);
    return object && object->getType() == GuiObject::kQuad ? static_cast<GuiQuad*>(object) : nullptr;
}

// A text element's text (type 5 exactly).
GuiText* enclosingText(const XmlNode& node)
{
    // The exact test keeps rectangles and spinners out. They also answer isType for a text, and
    // would otherwise never reach their own branches in onValue and onLocId.
    GuiObject* const object = enclosingObject(node);
    return object && object->getType() == GuiObject::kText ? static_cast<GuiText*>(object) : nullptr;
}

// Any class built on a text: texts, rectangles and spinners.
GuiText* enclosingTextObject(const XmlNode& node)
{
    return enclosingAs<GuiText>(node, GuiObject::kText);
}

// The list colour slot of the first colour attribute the element has ("normal" 0,
// "disabled" 1, "highlight" 2, "selector" 4), or -1.
int colourSlotOf(const XmlNode& node)
{
    static const struct {
        const char* name;
        int slot;
    } kSlots[] = {{"normal", GuiListBox::kNormal}, {"disabled", GuiListBox::kDisabled},
                  {"highlight", GuiListBox::kHighlighted}, {"selector", GuiListBox::kSelector}};
    // The element's attributes are the outer loop, so their order decides and not the table's:
    // with "selector" before "normal" the slot is 4, not 0. Names must match in case, and the
    // attribute's value is not read.
    for (int k = 0; k < node.attributeCount(); ++k) {
        const char* const name = node.attribute(k).name.c_str();
        for (const auto& s : kSlots)
            if (std::strcmp(name, s.name) == 0)
                return s.slot;
    }
    return -1;
}

} // namespace

// The alpha-test byte; values above 255 are 255.
void GuiIfcLoader::onAlphaKill(XmlNode& node)
{
    if (GuiQuad* quad = enclosingQuad(node)) {
        const uint32_t value = node.value().u[0];
        quad->quad().material().setAlphaRef(static_cast<uint8_t>(value > 255 ? 255 : value));
    } else if (GuiText* text = enclosingText(node)) {
        if (GuiFont* font = text->getFontObject())
            font->alphaRef = static_cast<uint8_t>(node.value().u[0]);
    }
}

void GuiIfcLoader::onAlphaMap(XmlNode& node)
{
    if (GuiQuad* quad = enclosingQuad(node)) {
        char buffer[GuiAssetProvider::kNameBufferSize];
        quad->setMaskTexture(resolved(node.text().c_str(), buffer));
    }
}

// A quad takes the texture and its size; center="true" then centres it on its origin.
// A list box's bar texture, or with "highlight" its selector's segment, with "endcap"
// the selector's end cap; a spinner's indicator.
void GuiIfcLoader::onBitmap(XmlNode& node)
{
    char buffer[GuiAssetProvider::kNameBufferSize];
    if (GuiQuad* quad = enclosingQuad(node)) {
        // Centring has to follow this call, because the quad gets its size from the texture here.
        // Centred earlier, it would be placed by the size it had before.
        quad->setTexture(resolved(node.text().c_str(), buffer), true);
        const char* const center = node.getAttribute("center");
        if (center && std::strcmp(center, "true") == 0)
            quad->centreOnOrigin();
    } else if (auto* list = enclosingAs<GuiListBoxControl>(node, GuiObject::kListBox)) {
        // "highlight" is asked for first, so an element that also has "endcap" sets the segment.
        // The presence of the attribute is enough; its value is not read.
        const char* const name = resolved(node.text().c_str(), buffer);
        if (node.getAttribute("highlight"))
            list->setSelectorSegmentTexture(name);
        else if (node.getAttribute("endcap"))
            list->setSelectorEndCapTexture(name);
        else
            list->setBarTexture(name);
    } else if (auto* spinner = enclosingAs<GuiSpinner>(node, GuiObject::kSpinner)) {
        spinner->setIndicatorTexture(resolved(node.text().c_str(), buffer));
    }
}

// With a colour-slot attribute, a list box's slot colour or a spinner's indicator colour;
// for every other class, and without one, "diffuse".
void GuiIfcLoader::onColor(XmlNode& node)
{
    // For a spinner the slot number itself is not used: any of the four names leads to its one
    // indicator colour. On other classes the attribute has no effect and the element acts like
    // "diffuse".
    const int slot = colourSlotOf(node);
    if (slot >= 0) {
        if (auto* list = enclosingAs<GuiListBoxControl>(node, GuiObject::kListBox)) {
            list->setColor(slot, argbToColor(node.value().u[0]));
            return;
        }
        if (auto* spinner = enclosingAs<GuiSpinner>(node, GuiObject::kSpinner)) {
            spinner->setIndicatorColor(node.value().u[0]);
            return;
        }
    }
    onDiffuse(node);
}

void GuiIfcLoader::onCrop(XmlNode& node)
{
    if (GuiQuad* quad = enclosingQuad(node))
        quad->setSourceRect(node.value().f);
}

// The colour of quads, text objects, lines, line strips, lights and a list box's bar.
void GuiIfcLoader::onDiffuse(XmlNode& node)
{
    // The first matching branch takes the colour, and rectangles and spinners are caught by the
    // text branch. Quads, fonts and lines take the packed word, while lights and list boxes take
    // it converted by argbToColor. A text object without a font has nowhere to keep the colour, so
    // its "font" element has to come first.
    const uint32_t colour = node.value().u[0];
    if (GuiQuad* quad = enclosingQuad(node)) {
        quad->setColor(colour, 0);
    } else if (GuiText* text = enclosingTextObject(node)) {
        if (GuiFont* font = text->getFontObject())
            font->textColor = colour;
    } else if (auto* line = enclosingAs<GuiLine>(node, GuiObject::kLine)) {
        line->setColor(colour, 0);
    } else if (auto* light = enclosingAs<GuiLight>(node, GuiObject::kLight)) {
        light->setDiffuse(argbToColor(colour));
    } else if (auto* list = enclosingAs<GuiListBoxControl>(node, GuiObject::kListBox)) {
        list->setColor(GuiListBox::kBar, argbToColor(colour));
    } else if (auto* strip = enclosingAs<GuiLineStrip>(node, GuiObject::kLineStrip)) {
        strip->setColor(colour, 0);
    }
}

// The font of the resolved name, in size mode 1, then the element's attributes by the
// first letter of their names: c character spacing, i italics, j or o justification,
// l line spacing, m line alignment ("left", "center", "right"), s scale, w wrap width.
void GuiIfcLoader::onFont(XmlNode& node)
{
    GuiText* const text = enclosingTextObject(node);
    if (!text)
        return;
    char buffer[GuiAssetProvider::kNameBufferSize];
    // The font comes before the attributes because they are written into the font object that this
    // call leaves in the text. When there is none afterwards, the attributes are not applied.
    text->setFont(resolved(node.text().c_str(), buffer));
    GuiFont* const font = text->getFontObject();
    if (!font)
        return;
    font->scaleMode = 1;
    for (int k = 0; k < node.attributeCount(); ++k) {
        const XmlAttribute& attribute = node.attribute(k);
        const char* const value = attribute.value.c_str();
        // Numbers are read in base 0 and cut to a signed byte, so they are good for -128 to 127. A
        // value that is not a number gives 0.
        const auto integer = [value] { return static_cast<int8_t>(std::strtol(value, nullptr, 0)); };
        // The first letter alone decides, in either case, so "size" and "scale" both set the
        // scale. When two attributes share a letter, the later one stands. Justification goes
        // through the text object, the rest straight into its font.
        switch (std::tolower(static_cast<unsigned char>(attribute.name.c_str()[0]))) {
        case 'c': font->tracking = integer(); break;
        case 'i': font->shear = integer(); break;
        case 'j':
        case 'o': text->setJustify(value); break;
        case 'l': font->leading = integer(); break;
        case 'm':
            // The word must match exactly; any other leaves the line alignment as it was.
            if (std::strcmp(value, "center") == 0)
                font->lineAlignment = 1;
            else if (std::strcmp(value, "left") == 0)
                font->lineAlignment = 0;
            else if (std::strcmp(value, "right") == 0)
                font->lineAlignment = 2;
            break;
        case 's': font->userScale = std::strtof(value, nullptr); break;
        case 'w': font->wrapWidth = std::strtof(value, nullptr); break;
        default: break;
        }
    }
}

void GuiIfcLoader::onJustify(XmlNode& node)
{
    if (GuiText* text = enclosingTextObject(node))
        text->setJustify(node.text().c_str());
}

// The line-width limit of a text object's font (16 bits).
void GuiIfcLoader::onMaxWidth(XmlNode& node)
{
    GuiText* const text = enclosingTextObject(node);
    // A missing text object and a missing font end the same way, with nothing changed. The cast
    // keeps the low 16 bits, so 70000 would be stored as 4464.
    if (GuiFont* font = text ? text->getFontObject() : nullptr)
        font->maximumWidth = static_cast<uint16_t>(node.value().i[0]);
}

// The drop shadow: a colour written 0xRRGGBBAA, then the offsets x and y as bytes.
void GuiIfcLoader::onShadow(XmlNode& node)
{
    GuiText* const text = enclosingTextObject(node);
    GuiFont* const font = text ? text->getFontObject() : nullptr;
    if (!font || !hasCount(node, 3))
        return;
    // The last byte of the colour moves to the front, which turns RGBA into ARGB: 0x11223344 gives
    // 0x00112233 | 0x44000000, which is 0x44112233. Each offset keeps its low byte, read as
    // signed, so it is good for -128 to 127.
    const uint32_t* v = node.arrayUints();
    font->setShadow(static_cast<int8_t>(v[1]), static_cast<int8_t>(v[2]), v[0] >> 8 | v[0] << 24);
}

// A quad's video, looping as its flag 0x8 says, every track.
void GuiIfcLoader::onVideo(XmlNode& node)
{
    if (GuiQuad* quad = enclosingQuad(node)) {
        char buffer[GuiAssetProvider::kNameBufferSize];
        // The loop bit is read at this moment, so a "qflags" element counts for this call when it
        // stands before the "video" element and not when it follows.
        quad->setVideo(resolved(node.text().c_str(), buffer), (quad->getQuadFlags() & GuiQuad::kLoopVideo) != 0);
    }
}

// The text of a text or a rectangle; a spinner's next string.
void GuiIfcLoader::onValue(XmlNode& node)
{
    // Plain texts are tested first, then the classes built on them. A spinner collects: several
    // "value" elements add their strings in document order, where a text or a rectangle has its
    // one text set.
    if (GuiText* text = enclosingText(node))
        text->setText(node.text().c_str());
    else if (auto* rect = enclosingAs<GuiRect>(node, GuiObject::kRect))
        rect->setText(node.text().c_str());
    else if (auto* spinner = enclosingAs<GuiSpinner>(node, GuiObject::kSpinner))
        spinner->addString(node.text().c_str());
}

// Width and height: a quad's; a list box's (with "highlight", its selector margins); a
// rectangle's outer size; a slider's length and thickness.
void GuiIfcLoader::onDimension(XmlNode& node)
{
    // The value has room for a third number, but it is not used here; a list box gets 0 for that
    // component of its extent.
    const float* v = node.value().f;
    if (GuiQuad* quad = enclosingQuad(node)) {
        quad->setDimensions(v[0], v[1]);
    } else if (auto* list = enclosingAs<GuiListBoxControl>(node, GuiObject::kListBox)) {
        if (node.getAttribute("highlight"))
            list->setSelectorMargin(v[0], v[1]);
        else
            list->setExtent(Point3(v[0], v[1], 0.0f));
    } else if (auto* rect = enclosingAs<GuiRect>(node, GuiObject::kRect)) {
        rect->setOuterSize(v[0], v[1]);
    } else if (auto* slider = enclosingAs<GuiSlider>(node, GuiObject::kSlider)) {
        slider->setDimensions(v[0], v[1]);
    }
}

// A quad's material options; bits ORed into a text's drawing options.
void GuiIfcLoader::onMFlags(XmlNode& node)
{
    if (GuiQuad* quad = enclosingQuad(node)) {
        quad->quad().material().enableOptions(node.value().u[0]);
    } else if (GuiText* text = enclosingText(node)) {
        // ORed in, so an option that is already on stays on: 0x1 with a value of 0x4 gives 0x5. As
        // with the colour, the font has to be there first.
        if (GuiFont* font = text->getFontObject())
            font->drawingOptions |= node.value().u[0];
    }
}

void GuiIfcLoader::onQFlags(XmlNode& node)
{
    if (GuiQuad* quad = enclosingQuad(node))
        quad->setQuadFlags(node.value().u[0]);
}

// The option word of the classes that have one: a list box's display flags, a light's
// options, a 2D layer's (cleared and laid out, then the value and laid out again), a
// spinner's or a line strip's attributes.
void GuiIfcLoader::onAttr(XmlNode& node)
{
    GuiObject* const object = enclosingObject(node);
    if (!object)
        return;
    const uint32_t value = node.value().u[0];
    // The layer is matched exactly, so classes derived from it are not taken by this branch. The
    // branches below use isType and accept subclasses.
    if (object->getType() == GuiObject::k2D) {
        auto* const layer = static_cast<Gui2D*>(object);
        layer->setOptions(0);
        layer->layout();
        layer->setOptions(value);
        layer->layout();
    } else if (auto* list = enclosingAs<GuiListBoxControl>(node, GuiObject::kListBox)) {
        // Clearing every bit first makes the value the whole word: a default bit that the file
        // does not repeat is lost. Spinners and line strips are treated the same way below.
        list->clearAttributes(~0u);
        list->setAttributes(value);
    } else if (auto* light = enclosingAs<GuiLight>(node, GuiObject::kLight)) {
        light->setOptions(value);
    } else if (auto* spinner = enclosingAs<GuiSpinner>(node, GuiObject::kSpinner)) {
        spinner->clearAttributes(~0u);
        spinner->setAttributes(value);
    } else if (auto* strip = enclosingAs<GuiLineStrip>(node, GuiObject::kLineStrip)) {
        strip->clearAttributes(~0u);
        strip->setAttributes(value);
    }
}

// ORed into an interface's attributes or a polygon's.
void GuiIfcLoader::onAttributes(XmlNode& node)
{
    // The old word is read back and ORed in, so bits the interface starts with survive and several
    // "attributes" elements add up.
    if (auto* ui = enclosingAs<GuiInterface>(node, GuiObject::kInterface))
        ui->setAttributes(ui->getAttributes() | node.value().u[0]);
    else if (auto* polygon = enclosingAs<GuiPolygon>(node, GuiObject::kPolygon))
        polygon->setAttributes(node.value().u[0]);
}

// Without "type" the kind is 0: the name's extension decides.
void GuiIfcLoader::onBundle(XmlNode& node)
{
    GuiObject* const object = enclosingObject(node);
    if (!object || !object->isType(GuiObject::kInterface))
        return;
    const char* const type = node.getAttribute("type");
    // Base 0 makes "2" and "0x2" the same kind. Text without a number gives 0, as if the attribute
    // were missing.
    const auto kind = type ? static_cast<uint32_t>(std::strtoul(type, nullptr, 0)) : 0u;
    char buffer[GuiAssetProvider::kNameBufferSize];
    static_cast<GuiInterface*>(object)->addContent(resolved(node.text().c_str(), buffer), kind);
}

void GuiIfcLoader::onScript(XmlNode& node)
{
    GuiObject* const object = enclosingObject(node);
    if (!object || !object->isType(GuiObject::kInterface))
        return;
    auto* const ui = static_cast<GuiInterface*>(object);
    char buffer[GuiAssetProvider::kNameBufferSize];
    // The script has to be set before getScript is asked for it below. Position in the file
    // matters as well: "function" elements handled before this one find no script of this file and
    // stay pending. Making it current lasts until parse puts the previous script back.
    ui->setScript(resolved(node.text().c_str(), buffer));
    // Later "function" elements bind in it.
    if (gGuiMgr)
        gGuiMgr->setCurrentScript(ui->getScript());
}

void GuiIfcLoader::onSFlags(XmlNode& node)
{
    GuiObject* const object = enclosingObject(node);
    if (object && object->getType() == GuiObject::kSizer)
        static_cast<GuiSizer*>(object)->setOptions(node.value().u[0]);
}

void GuiIfcLoader::onStretch(XmlNode& node)
{
    GuiObject* const object = enclosingObject(node);
    if (object && object->getType() == GuiObject::kSizer)
        static_cast<GuiSizer*>(object)->setSize(node.value().f[0]);
}

// ---- List boxes ----------------------------------------------------------------------

void GuiIfcLoader::onGrowth(XmlNode& node)
{
    auto* const list = enclosingAs<GuiListBoxControl>(node, GuiObject::kListBox);
    // With fewer than three numbers the growth stays as it was; it is not set in part.
    if (!list || !hasCount(node, 3))
        return;
    const float* v = node.arrayFloats();
    list->setGrowth(v[0], v[1], v[2]);
}

// The slot by the name of the first attribute: none 0, then "select", "scroll",
// "iselect" and "iscroll".
void GuiIfcLoader::onSound(XmlNode& node)
{
    auto* const list = enclosingAs<GuiListBoxControl>(node, GuiObject::kListBox);
    if (!list)
        return;
    // Slot 0 is for an element without attributes. Otherwise the slot is the index in the list
    // plus one, so "scroll" at index 1 gives slot 2. Attributes after the first are not looked at,
    // and a name outside the list drops the element instead of falling back to slot 0.
    int slot = 0;
    if (node.attributeCount() > 0) {
        static const char* const kSlots[] = {"select", "scroll", "iselect", "iscroll"};
        const char* const first = node.attribute(0).name.c_str();
        slot = -1;
        for (int k = 0; k < 4; ++k)
            if (std::strcmp(first, kSlots[k]) == 0)
                slot = k + 1;
        if (slot < 0)
            return;
    }
    // The sound's name goes over as written, without passing through resolved as texture names do.
    list->setSound(slot, node.text().c_str());
}

void GuiIfcLoader::onSpacing(XmlNode& node)
{
    if (auto* list = enclosingAs<GuiListBoxControl>(node, GuiObject::kListBox))
        list->setExtraSpacing(node.value().f[0]);
}

// ---- Rectangles ----------------------------------------------------------------------

void GuiIfcLoader::onBBias(XmlNode& node)
{
    if (auto* rect = enclosingAs<GuiRect>(node, GuiObject::kRect))
        rect->setBkgdExtension(node.value().f[0]);
}

void GuiIfcLoader::onBkgdColor(XmlNode& node)
{
    if (auto* rect = enclosingAs<GuiRect>(node, GuiObject::kRect))
        rect->setBkgdColor(node.value().u[0]);
}

// "bkgdBMP" and "bkgdTexture": the background of a rectangle or a slider.
void GuiIfcLoader::onBkgdTexture(XmlNode& node)
{
    // One handler serves two element names, so a later "bkgdBMP" replaces what an earlier
    // "bkgdTexture" set, and the other way round.
    char buffer[GuiAssetProvider::kNameBufferSize];
    if (auto* rect = enclosingAs<GuiRect>(node, GuiObject::kRect))
        rect->setBkgdTexture(resolved(node.text().c_str(), buffer), false);
    else if (auto* slider = enclosingAs<GuiSlider>(node, GuiObject::kSlider))
        slider->setBackgroundTexture(resolved(node.text().c_str(), buffer));
}

void GuiIfcLoader::onBorder(XmlNode& node)
{
    if (auto* polygon = enclosingAs<GuiPolygon>(node, GuiObject::kPolygon))
        polygon->setOutlineWidth(node.value().f[0]);
    else if (auto* rect = enclosingAs<GuiRect>(node, GuiObject::kRect))
        rect->setBorderWidth(node.value().f[0]);
}

void GuiIfcLoader::onBorderColor(XmlNode& node)
{
    if (auto* polygon = enclosingAs<GuiPolygon>(node, GuiObject::kPolygon))
        polygon->setOutlineColor(node.value().u[0]);
    else if (auto* rect = enclosingAs<GuiRect>(node, GuiObject::kRect))
        rect->setBorderColor(node.value().u[0]);
}

// A scrolled rectangle's eight scroll settings; a text's text box and clip box (x, y,
// width, height and edge opacity each).
void GuiIfcLoader::onBoxFade(XmlNode& node)
{
    auto* const rect = enclosingAs<GuiScrolledRect>(node, GuiObject::kScrolledRect);
    // setScrollSettings gets a pointer without a length, so the count is checked against the
    // number of settings first. Surplus numbers are left unread.
    if (rect && hasCount(node, GuiScrolledRect::kScrollSettings)) {
        rect->setScrollSettings(node.arrayFloats());
        return;
    }
    // Reached by everything that is not a scrolled rectangle with enough numbers. From here on
    // just a plain text that already has a font goes further.
    GuiText* const text = enclosingText(node);
    GuiFont* const font = text ? text->getFontObject() : nullptr;
    if (!font || !hasCount(node, 10))
        return;
    const float* v = node.arrayFloats();
    // v[0] to v[4] describe the text box and v[5] to v[9] the clip box, in the same order. That is
    // why ten numbers are required: with fewer, neither box is changed.
    font->setTextArea({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]});
}

void GuiIfcLoader::onCornerTexture(XmlNode& node)
{
    if (auto* rect = enclosingAs<GuiRect>(node, GuiObject::kRect)) {
        char buffer[GuiAssetProvider::kNameBufferSize];
        rect->setCornerTexture(resolved(node.text().c_str(), buffer));
    }
}

void GuiIfcLoader::onMargin(XmlNode& node)
{
    if (auto* rect = enclosingAs<GuiRect>(node, GuiObject::kRect))
        rect->setTextMargin(node.value().f[0]);
}

// The word becomes the value; a pending scroll-range computation stays pending.
void GuiIfcLoader::onRFlags(XmlNode& node)
{
    if (auto* rect = enclosingAs<GuiRect>(node, GuiObject::kRect)) {
        // The mask is the complement of the dirty bit, so the other bits are cleared and that one
        // is left. Clearing it too would lose a computation that is still owed.
        rect->clearRectFlags(~GuiRect::kScrollRangeDirty);
        rect->setRectFlags(node.value().u[0]);
    }
}

void GuiIfcLoader::onSideTexture(XmlNode& node)
{
    if (auto* rect = enclosingAs<GuiRect>(node, GuiObject::kRect)) {
        char buffer[GuiAssetProvider::kNameBufferSize];
        rect->setSideTexture(resolved(node.text().c_str(), buffer));
    }
}

void GuiIfcLoader::onTextVertBias(XmlNode& node)
{
    if (auto* rect = enclosingAs<GuiRect>(node, GuiObject::kRect))
        rect->setTextVertBias(node.value().f[0]);
}

// ---- Spinners ------------------------------------------------------------------------

// The localized text of a text or a rectangle; a spinner's next identifier.
void GuiIfcLoader::onLocId(XmlNode& node)
{
    // The same order of tests as in onValue, for the same reason. For a spinner the two elements
    // are not interchangeable: this one fills its identifiers, "value" its strings.
    if (GuiText* text = enclosingText(node))
        text->localizeString(node.text().c_str());
    else if (auto* rect = enclosingAs<GuiRect>(node, GuiObject::kRect))
        rect->localizeString(node.text().c_str());
    else if (auto* spinner = enclosingAs<GuiSpinner>(node, GuiObject::kSpinner))
        spinner->addIdentifier(node.text().c_str());
}

// The minimum width, then the separation.
void GuiIfcLoader::onSeperate(XmlNode& node)
{
    auto* const spinner = enclosingAs<GuiSpinner>(node, GuiObject::kSpinner);
    // Both numbers are needed; one alone sets neither. They are whole numbers in the file and
    // become floats for the spinner.
    if (!spinner || !hasCount(node, 2))
        return;
    spinner->setMinimumWidth(static_cast<float>(node.arrayInts()[0]));
    spinner->setAddedSeperation(static_cast<float>(node.arrayInts()[1]));
}

// ---- Sliders -------------------------------------------------------------------------

namespace {

// Gives null for an object that is not a slider, which is how the slider elements below come to do
// nothing in other objects.
GuiSlider* enclosingSlider(const XmlNode& node)
{
    return enclosingAs<GuiSlider>(node, GuiObject::kSlider);
}

} // namespace

void GuiIfcLoader::onBarBMP(XmlNode& node)
{
    if (GuiSlider* slider = enclosingSlider(node)) {
        char buffer[GuiAssetProvider::kNameBufferSize];
        slider->setBarTextureSized(resolved(node.text().c_str(), buffer));
    }
}

void GuiIfcLoader::onBarColor(XmlNode& node)
{
    if (GuiSlider* slider = enclosingSlider(node))
        slider->setBarColor(node.value().u[0]);
}

void GuiIfcLoader::onBgColor(XmlNode& node)
{
    if (GuiSlider* slider = enclosingSlider(node))
        slider->setBackgroundColor(node.value().u[0]);
}

void GuiIfcLoader::onBkgdHeight(XmlNode& node)
{
    if (GuiSlider* slider = enclosingSlider(node))
        slider->setBackgroundHeight(node.value().f[0]);
}

void GuiIfcLoader::onBkgdWidth(XmlNode& node)
{
    if (GuiSlider* slider = enclosingSlider(node))
        slider->setBackgroundWidth(node.value().f[0]);
}

// Whatever the text says.
void GuiIfcLoader::onHasMaskBar(XmlNode& node)
{
    if (GuiSlider* slider = enclosingSlider(node))
        slider->setMaskBar(true);
}

void GuiIfcLoader::onHFlags(XmlNode& node)
{
    // Hands the slider the whole word from the file, whereas "isVertical" and "slidersBehBkgd"
    // each raise a single named bit.
    if (GuiSlider* slider = enclosingSlider(node))
        slider->setSliderFlags(node.value().u[0]);
}

void GuiIfcLoader::onIsVertical(XmlNode& node)
{
    // The presence of the element is what counts. Its text is not read, so even "false" raises the
    // bit.
    if (GuiSlider* slider = enclosingSlider(node))
        slider->raiseSliderFlags(GuiSlider::kVertical);
}

void GuiIfcLoader::onMaskColor(XmlNode& node)
{
    if (GuiSlider* slider = enclosingSlider(node))
        slider->setMaskColor(node.value().u[0]);
}

void GuiIfcLoader::onRange(XmlNode& node)
{
    // The row has the same kind as "position", but two numbers are used here and the third is
    // ignored.
    if (GuiSlider* slider = enclosingSlider(node))
        slider->setRange(node.value().f[0], node.value().f[1]);
}

void GuiIfcLoader::onSlidersBehBkgd(XmlNode& node)
{
    // As with "isVertical", the element's text is not read.
    if (GuiSlider* slider = enclosingSlider(node))
        slider->raiseSliderFlags(GuiSlider::kBehindBackground);
}

void GuiIfcLoader::onThumbBMP(XmlNode& node)
{
    if (GuiSlider* slider = enclosingSlider(node)) {
        char buffer[GuiAssetProvider::kNameBufferSize];
        slider->setThumbTexture(resolved(node.text().c_str(), buffer));
    }
}

void GuiIfcLoader::onThumbColor(XmlNode& node)
{
    if (GuiSlider* slider = enclosingSlider(node))
        slider->setThumbColor(node.value().u[0]);
}

void GuiIfcLoader::onThumbHeight(XmlNode& node)
{
    if (GuiSlider* slider = enclosingSlider(node))
        slider->setThumbHeight(node.value().f[0]);
}

void GuiIfcLoader::onThumbOverscan(XmlNode& node)
{
    if (GuiSlider* slider = enclosingSlider(node))
        slider->setThumbOverscan(node.value().f[0]);
}

void GuiIfcLoader::onThumbWidth(XmlNode& node)
{
    if (GuiSlider* slider = enclosingSlider(node))
        slider->setThumbWidth(node.value().f[0]);
}

void GuiIfcLoader::onVal(XmlNode& node)
{
    if (GuiSlider* slider = enclosingSlider(node))
        slider->setValue(node.value().f[0]);
}

// ---- Regions, line strips, polygons and lines ----------------------------------------

void GuiIfcLoader::onEndCap(XmlNode& node)
{
    // Lines and line strips are separate classes to isType, so each needs its own branch; the same
    // holds for "segment" and "width".
    char buffer[GuiAssetProvider::kNameBufferSize];
    if (auto* line = enclosingAs<GuiLine>(node, GuiObject::kLine))
        line->setEndCap(resolved(node.text().c_str(), buffer));
    else if (auto* strip = enclosingAs<GuiLineStrip>(node, GuiObject::kLineStrip))
        strip->setEndCap(resolved(node.text().c_str(), buffer));
}

// The first point starts the line, the second ends it.
void GuiIfcLoader::onEndPoints(XmlNode& node)
{
    auto* const line = enclosingAs<GuiLine>(node, GuiObject::kLine);
    if (!line || !hasCount(node, 2))
        return;
    // The two points are found by the element size of the node's kind, and three floats are used
    // of each. If the value holds a single point, the count test above has already returned and
    // the line keeps both its old ends.
    const float* a = elementFloats(node, 0);
    const float* b = elementFloats(node, 1);
    line->setStartPoint(Point3(a[0], a[1], a[2]));
    line->setEndPoint(Point3(b[0], b[1], b[2]));
}

void GuiIfcLoader::onSegment(XmlNode& node)
{
    char buffer[GuiAssetProvider::kNameBufferSize];
    if (auto* line = enclosingAs<GuiLine>(node, GuiObject::kLine))
        line->setSegment(resolved(node.text().c_str(), buffer));
    else if (auto* strip = enclosingAs<GuiLineStrip>(node, GuiObject::kLineStrip))
        strip->setSegment(resolved(node.text().c_str(), buffer));
}

namespace {

// The counted pairs of the node as points.
std::vector<Point2> pairsOf(const XmlNode& node)
{
    // Sized from the count up front, so a count of 0 gives an empty vector and the loop does not
    // run. elementFloats steps by the element size of the node's kind, so a kind with more than
    // two floats would still be read at the right places.
    std::vector<Point2> points(static_cast<size_t>(node.count()));
    for (int e = 0; e < node.count(); ++e) {
        const float* p = elementFloats(node, e);
        points[static_cast<size_t>(e)] = Point2(p[0], p[1]);
    }
    return points;
}

} // namespace

// For as many points as both the list and the polygon have.
void GuiIfcLoader::onTexCoords(XmlNode& node)
{
    if (auto* polygon = enclosingAs<GuiPolygon>(node, GuiObject::kPolygon)) {
        // The vector lives to the end of this block, so the pointer passed on is good for the
        // length of the call and no longer.
        const std::vector<Point2> coords = pairsOf(node);
        polygon->setTexCoords(coords.data(), node.count());
    }
}

void GuiIfcLoader::onVertColors(XmlNode& node)
{
    // No conversion is needed here: the packed words are passed straight from the node's array
    // together with their count.
    if (auto* polygon = enclosingAs<GuiPolygon>(node, GuiObject::kPolygon))
        polygon->setVertexColors(node.arrayUints(), node.count());
}

// A value that does not convert has no pairs: the points go.
void GuiIfcLoader::onVerts(XmlNode& node)
{
    if (auto* region = enclosingAs<GuiRegion>(node, GuiObject::kRegion)) {
        // There is no count test, unlike in onEndPoints. An empty list is passed on as well, and
        // adding such a test would leave the region's old points standing.
        const std::vector<Point2> points = pairsOf(node);
        region->setPoints(points.data(), node.count());
    }
}

void GuiIfcLoader::onWidth(XmlNode& node)
{
    if (auto* line = enclosingAs<GuiLine>(node, GuiObject::kLine))
        line->setWidth(node.value().f[0]);
    else if (auto* strip = enclosingAs<GuiLineStrip>(node, GuiObject::kLineStrip))
        strip->setWidth(node.value().f[0]);
}

// ---- Lights, effects and shapes ------------------------------------------------------

void GuiIfcLoader::onAmbient(XmlNode& node)
{
    // A light takes its colours in converted form, so the packed word goes through argbToColor, as
    // its diffuse colour does.
    if (auto* light = enclosingAs<GuiLight>(node, GuiObject::kLight))
        light->setAmbient(argbToColor(node.value().u[0]));
}

// The name as written.
void GuiIfcLoader::onEdf(XmlNode& node)
{
    if (auto* effect = enclosingAs<GuiEffect>(node, GuiObject::kEffect))
        effect->setEffect(node.text().c_str());
}

// Bit 0 (started by hand) cancels the start setEffect asked for.
void GuiIfcLoader::onEFlags(XmlNode& node)
{
    if (auto* effect = enclosingAs<GuiEffect>(node, GuiObject::kEffect)) {
        effect->setEffectFlags(node.value().u[0]);
        // The bit is tested in the value from the file. A value without it leaves a start that was
        // asked for earlier in force.
        if (node.value().u[0] & GuiEffect::kManualStart)
            effect->stopEffect();
    }
}

void GuiIfcLoader::onLRange(XmlNode& node)
{
    if (auto* light = enclosingAs<GuiLight>(node, GuiObject::kLight))
        light->setRange(node.value().f[0]);
}

// Counted {loop count, next index, hold, transition frames (optional)}; attributes by
// their first letter: a the animation or camera definition (required), c a camera (the
// GUI camera's sequence, whatever encloses the element), n the sequence's name.
void GuiIfcLoader::onSequence(XmlNode& node)
{
    // The first three numbers are required, and without them no sequence is made. The fourth may
    // be missing.
    if (!hasCount(node, 3))
        return;
    const char* animationName = nullptr;
    const char* cameraName = nullptr;
    const char* sequenceName = nullptr;
    // When two attributes share a first letter, the later one stands. Letters are matched in lower
    // case here, unlike those of "font" and "sizeritem".
    for (int k = 0; k < node.attributeCount(); ++k) {
        const XmlAttribute& a = node.attribute(k);
        switch (a.name.c_str()[0]) {
        case 'a': animationName = a.value.c_str(); break;
        case 'c': cameraName = a.value.c_str(); break;
        case 'n': sequenceName = a.value.c_str(); break;
        default: break;
        }
    }
    if (!animationName)
        return;
    // A count of 0 or 1 does not loop; any other does, negative ones included. For {3, 2, 0, 10},
    // loop is on with a limit of 3, the next index is 2, hold is off and the transition lasts 10
    // times kFrameStep. With {1, 2, 0} there is no looping and the transition time is 0.
    const int32_t* v = node.arrayInts();
    const bool loop = v[0] != 0 && v[0] != 1;
    const bool hold = v[2] != 0;
    const float transition = node.count() > 3 ? static_cast<float>(v[3]) * AnimSequence::kFrameStep : 0.0f;
    char buffer[GuiAssetProvider::kNameBufferSize];
    const char* const name = resolved(animationName, buffer);

    GuiSequence* sequence = nullptr;
    // A camera name sends the sequence to the GUI camera even when the element stands inside a
    // shape. Without one a shape must enclose it, directly or through a "sequencer", which passes
    // its own enclosing object on.
    if (cameraName) {
        GuiCamController* const controller = gGuiMgr ? gGuiMgr->getCamController() : nullptr;
        sequence = controller ? controller->getCamera().addCameraSequence(name, cameraName) : nullptr;
    } else {
        auto* const shape = enclosingAs<GuiShape>(node, GuiObject::kShape);
        sequence = shape ? shape->addAnimation(name, loop) : nullptr;
    }
    // Everything below writes to the sequence or its animation, so both have to exist. If either
    // is missing, the name, next index and limit are not applied.
    if (!sequence || !sequence->getAnim())
        return;
    // A shape was already given loop through addAnimation, but a camera sequence gets it just
    // here.
    sequence->getAnim()->loop = loop;
    sequence->getAnim()->hold = hold;
    sequence->setNext(v[1]);
    sequence->loopLimit = v[0];
    if (sequenceName)
        sequence->setName(sequenceName);
    sequence->setTransitionTime(transition);
}

void GuiIfcLoader::onSpotAngle(XmlNode& node)
{
    if (auto* light = enclosingAs<GuiLight>(node, GuiObject::kLight))
        light->setSpotAngles(node.value().f[0], node.value().f[1]);
}

void GuiIfcLoader::onType(XmlNode& node)
{
    if (auto* light = enclosingAs<GuiLight>(node, GuiObject::kLight))
        light->setLightType(node.value().i[0]);
}

// ---- Cross-references and buttons ----------------------------------------------------

// A property of an object below the button's interface's child of the "state" index:
// "color", "dim" and "bitmap" of a quad; "color", "locid", "text" and "font" of a text.
void GuiIfcLoader::onPropChange(XmlNode& node)
{
    auto* const button = enclosingAs<GuiButton>(node, GuiObject::kButton);
    const char* const state = node.getAttribute("state");
    const char* const name = node.getAttribute("name");
    const char* const prop = node.getAttribute("prop");
    // getReference is null until the button has an interface, so the "xfile" element has to stand
    // before the property changes; those handled earlier are dropped.
    if (!button || !state || !name || !prop || !button->getReference())
        return;
    // The first character alone picks the child, so "1" means child 1 and "12" does too. The
    // search for the name starts at that child, which lets several states use the same name for
    // their own objects.
    GuiObject* const group = button->getReference()->getChild(state[0] - '0');
    GuiObject* const target = group ? group->findObject(name) : nullptr;
    if (!target)
        return;
    char buffer[GuiAssetProvider::kNameBufferSize];
    if (target->getType() == GuiObject::kQuad && target->isType(GuiObject::kQuad)) {
        // The element's name fixes how its value was converted, so it has to fit "prop": "color"
        // goes with propchangeC32, "dim" with propchangeP3 and "bitmap" with propchangeS. A bitmap
        // passes false where onBitmap passes true, so the quad does not take the texture's size
        // and keeps its place in the layout.
        auto* const quad = static_cast<GuiQuad*>(target);
        if (std::strcmp(prop, "color") == 0)
            quad->setColor(node.value().u[0], 0);
        else if (std::strcmp(prop, "dim") == 0)
            quad->setDimensions(node.value().f[0], node.value().f[1]);
        else if (std::strcmp(prop, "bitmap") == 0)
            quad->setTexture(resolved(node.text().c_str(), buffer), false);
    } else if (target->getType() == GuiObject::kText && target->isType(GuiObject::kText)) {
        auto* const text = static_cast<GuiText*>(target);
        if (std::strcmp(prop, "color") == 0) {
            text->setTextColor(node.value().u[0]);
        } else if (std::strcmp(prop, "locid") == 0) {
            text->localizeString(node.text().c_str());
        } else if (std::strcmp(prop, "text") == 0) {
            text->setText(node.text().c_str());
        } else if (std::strcmp(prop, "font") == 0) {
            // The text already has a layout from the referenced interface. Setting the font alone,
            // as onFont does, would not carry over its justification, wrap width, scale and
            // colour.
            changeFontKeepingLayout(*text, resolved(node.text().c_str(), buffer));
        }
    }
}

// The first attribute's value starts with the state's digit, 0 to 2.
void GuiIfcLoader::onStateFunction(XmlNode& node)
{
    auto* const button = enclosingAs<GuiButton>(node, GuiObject::kButton);
    if (!button || node.attributeCount() == 0)
        return;
    // The attribute's name is not looked at. An empty value gives the terminating zero, which the
    // range test turns away like any other character outside 0 to 2.
    const char digit = node.attribute(0).value.c_str()[0];
    if (digit >= '0' && digit <= '2')
        button->setStateFunction(digit - '0', node.text().c_str());
}

// The active screen loads the file (without one, the GUI manager does) and the
// cross-reference or button shows it.
void GuiIfcLoader::onXFile(XmlNode& node)
{
    auto* const xref = enclosingAs<GuiXref>(node, GuiObject::kXref);
    if (!xref || !gGuiMgr)
        return;
    char buffer[GuiAssetProvider::kNameBufferSize];
    const char* const name = resolved(node.text().c_str(), buffer);
    // This is where loads nest: the call can start another parse before the current one has
    // finished, which is why parse keeps a list of names and saves the current script. A null
    // result leaves the cross-reference as it was.
    GuiScreen* const screen = gGuiMgr->getActiveScreen();
    GuiInterface* const loaded = screen ? screen->loadInterface(name) : gGuiMgr->loadInterface(name, -1);
    // A fresh tree never holds the cross-reference, but a refusal must not leak it.
    if (loaded && !xref->setInterface(loaded))
        loaded->deleteObject();
}

// ---- The GUI camera controller's -----------------------------------------------------

void GuiIfcLoader::onCamFlags(XmlNode& node)
{
    // Acts on the GUI manager's camera controller whatever object encloses the element. Without a
    // manager or a controller nothing happens.
    if (GuiCamController* controller = gGuiMgr ? gGuiMgr->getCamController() : nullptr)
        controller->setFlags(node.value().u[0]);
}

// Near, far, and a field of view when the third number is above 0.
void GuiIfcLoader::onProjection(XmlNode& node)
{
    GuiCamController* const controller = gGuiMgr ? gGuiMgr->getCamController() : nullptr;
    if (!controller)
        return;
    // Taken by reference, so the setters change the controller's own camera; a copy would lose the
    // changes at the end of the method.
    GuiCamera& camera = controller->getCamera();
    const float* v = node.value().f;
    // {1, 1000, 0} sets the two planes and leaves the field of view alone, while {1, 1000, 45}
    // also sets it to 45.
    camera.setNearPlane(v[0]);
    camera.setFarPlane(v[1]);
    if (v[2] > 0.0f)
        camera.setFov(v[2]);
}
