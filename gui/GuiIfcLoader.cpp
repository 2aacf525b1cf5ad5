#include "gui/GuiIfcLoader.h"

#include "gui/Gui2D.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiCamController.h"
#include "gui/GuiInterface.h"
#include "gui/GuiScript.h"
#include "gui/GuiManager.h"
#include "gui/GuiQuad.h"
#include "gui/GuiSizer.h"
#include "gui/GuiText.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>

namespace {

using L = GuiIfcLoader;

// Rows without a handler are accepted and change nothing.
XmlNodeHandler gRows[] = {
    {"DD", 0, xmlNodeCallback(&L::on2D)},
    {"alphakill", 7, xmlNodeCallback(&L::onAlphaKill)},
    {"alphamap", 2, xmlNodeCallback(&L::onAlphaMap)},
    {"attach", 2, xmlNodeCallback(&L::onAttach)},
    {"attr", 5, xmlNodeCallback(&L::onAttr)},
    {"attributes", 5, xmlNodeCallback(&L::onAttributes)},
    {"bitmap", 2, xmlNodeCallback(&L::onBitmap)},
    {"bundle", 2, xmlNodeCallback(&L::onBundle)},
    {"camflags", 5, xmlNodeCallback(&L::onCamFlags)},
    {"cloth", 2, nullptr},
    {"color", 43, xmlNodeCallback(&L::onColor)},
    {"compress", 2, nullptr},
    {"crop", 17, xmlNodeCallback(&L::onCrop)},
    {"cull", 3, xmlNodeCallback(&L::onCull)},
    {"diffuse", 43, xmlNodeCallback(&L::onDiffuse)},
    {"dimension", 13, xmlNodeCallback(&L::onDimension)},
    {"fade", 3, xmlNodeCallback(&L::onFade)},
    {"flags", 5, xmlNodeCallback(&L::onFlags)},
    {"font", 2, xmlNodeCallback(&L::onFont)},
    {"function", 2, xmlNodeCallback(&L::onFunction)},
    {"interface", 0, xmlNodeCallback(&L::onInterface)},
    {"mflags", 5, xmlNodeCallback(&L::onMFlags)},
    {"name", 2, xmlNodeCallback(&L::onName)},
    {"object", 0, xmlNodeCallback(&L::onObject)},
    {"position", 13, xmlNodeCallback(&L::onPosition)},
    {"projection", 13, xmlNodeCallback(&L::onProjection)},
    {"propbook", 2, xmlNodeCallback(&L::onPropBook)},
    {"propset", 2, xmlNodeCallback(&L::onPropSet)},
    {"qflags", 5, xmlNodeCallback(&L::onQFlags)},
    {"quad", 0, xmlNodeCallback(&L::onQuad)},
    {"scale", 3, xmlNodeCallback(&L::onScale)},
    {"script", 2, xmlNodeCallback(&L::onScript)},
    {"sequencer", 0, xmlNodeCallback(&L::onSequencer)},
    {"sflags", 5, xmlNodeCallback(&L::onSFlags)},
    {"sizer", 0, xmlNodeCallback(&L::onSizer)},
    {"sizeritem", 11, xmlNodeCallback(&L::onSizerItem)},
    {"specular", 43, nullptr},
    {"stretch", 3, xmlNodeCallback(&L::onStretch)},
    {"text", 0, xmlNodeCallback(&L::onText)},
    {"value", 2, xmlNodeCallback(&L::onValue)},
    {"wind", 4, nullptr},
    {"xform", 35, xmlNodeCallback(&L::onXForm)},
    {"xref", 0, xmlNodeCallback(&L::onXref)},
    {nullptr, 0, nullptr},
};
XmlNodeHandlerTable gTable(gRows);

} // namespace

GuiObject* enclosingObject(const XmlNode& node)
{
    return node.parent() ? static_cast<GuiObject*>(node.parent()->userObject()) : nullptr;
}

GuiIfcLoader::GuiIfcLoader(GuiAssetProvider* provider) : provider_(provider) {}

GuiIfcLoader::~GuiIfcLoader()
{
    for (GuiObject* object : tops_)
        delete object;
}

XmlNodeHandlerTable& GuiIfcLoader::getNodeHandlers()
{
    return gTable;
}

bool GuiIfcLoader::parse(const void* text, size_t length, const char* name)
{
    GuiScript* const saved = gGuiMgr ? gGuiMgr->getCurrentScript() : nullptr;
    if (gGuiMgr)
        gGuiMgr->setCurrentScript(nullptr);
    const bool parsed = XmlParser::parse(text, length, name);
    if (gGuiMgr)
        gGuiMgr->setCurrentScript(saved);
    return parsed;
}

void GuiIfcLoader::onError(const char* message)
{
    std::fputs(message, stderr);
}

GuiInterface* GuiIfcLoader::takeRoot()
{
    GuiInterface* const root = root_;
    if (!root)
        return nullptr;
    if (root->getParent())
        root->setParent(nullptr);
    else
        tops_.erase(std::find(tops_.begin(), tops_.end(), root));
    root_ = nullptr;
    return root;
}

GuiAssetProvider* GuiIfcLoader::provider() const
{
    if (provider_)
        return provider_;
    return gGuiMgr ? gGuiMgr->getAssetProvider() : nullptr;
}

void GuiIfcLoader::create(XmlNode& node, GuiObject* object)
{
    if (const char* name = node.getAttribute("name"))
        object->setName(name);
    if (GuiObject* parent = enclosingObject(node))
        object->setParent(parent);
    else
        tops_.push_back(object);
    node.setUserObject(object);
}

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

void GuiIfcLoader::onSequencer(XmlNode& node)
{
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
    item->before = static_cast<int16_t>(node.value().i[0]);
    item->after = static_cast<int16_t>(node.value().i[1]);
    for (int k = 0; k < node.attributeCount(); ++k) {
        const XmlAttribute& a = node.attribute(k);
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
        for (int r = 0; r < 4; ++r)
            object->setRow(r, Point3(v[4 * r], v[4 * r + 1], v[4 * r + 2]));
    }
}

// ---- Property elements of the classes they name --------------------------------------

namespace {

GuiQuad* enclosingQuad(const XmlNode& node)
{
    GuiObject* const object = enclosingObject(node);
    return object && object->getType() == GuiObject::kQuad ? static_cast<GuiQuad*>(object) : nullptr;
}

// A text element's text (type 5 exactly).
GuiText* enclosingText(const XmlNode& node)
{
    GuiObject* const object = enclosingObject(node);
    return object && object->getType() == GuiObject::kText ? static_cast<GuiText*>(object) : nullptr;
}

// The first of the colour attributes of list boxes and spinners the element has, or null.
const char* colourSlotAttribute(const XmlNode& node)
{
    for (int k = 0; k < node.attributeCount(); ++k) {
        const char* const name = node.attribute(k).name.c_str();
        for (const char* slot : {"normal", "disabled", "highlight", "selector"})
            if (std::strcmp(name, slot) == 0)
                return slot;
    }
    return nullptr;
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
void GuiIfcLoader::onBitmap(XmlNode& node)
{
    if (GuiQuad* quad = enclosingQuad(node)) {
        char buffer[GuiAssetProvider::kNameBufferSize];
        quad->setTexture(resolved(node.text().c_str(), buffer), true);
        const char* const center = node.getAttribute("center");
        if (center && std::strcmp(center, "true") == 0)
            quad->centreOnOrigin();
    }
}

// With a colour-slot attribute, a list box's or spinner's slot colour; for every other
// class, and without one, "diffuse".
void GuiIfcLoader::onColor(XmlNode& node)
{
    const GuiObject* const object = enclosingObject(node);
    if (object && colourSlotAttribute(node) &&
        (object->getType() == GuiObject::kListBox || object->getType() == GuiObject::kSpinner))
        return;  // their slot colours come with those classes
    onDiffuse(node);
}

void GuiIfcLoader::onCrop(XmlNode& node)
{
    if (GuiQuad* quad = enclosingQuad(node))
        quad->setSourceRect(node.value().f);
}

void GuiIfcLoader::onDiffuse(XmlNode& node)
{
    if (GuiQuad* quad = enclosingQuad(node)) {
        quad->setColor(node.value().u[0], 0);
    } else if (GuiText* text = enclosingText(node)) {
        if (GuiFont* font = text->getFontObject())
            font->textColor = node.value().u[0];
    }
}

// The font of the resolved name; its attributes are applied once text objects keep them.
void GuiIfcLoader::onFont(XmlNode& node)
{
    if (GuiText* text = enclosingText(node)) {
        char buffer[GuiAssetProvider::kNameBufferSize];
        text->setFont(resolved(node.text().c_str(), buffer));
        if (GuiFont* font = text->getFontObject())
            font->scaleMode = 1;
    }
}

void GuiIfcLoader::onValue(XmlNode& node)
{
    if (GuiText* text = enclosingText(node))
        text->setText(node.text().c_str());
}

void GuiIfcLoader::onDimension(XmlNode& node)
{
    if (GuiQuad* quad = enclosingQuad(node))
        quad->setDimensions(node.value().f[0], node.value().f[1]);
}

void GuiIfcLoader::onMFlags(XmlNode& node)
{
    if (GuiQuad* quad = enclosingQuad(node))
        quad->quad().material().enableOptions(node.value().u[0]);
}

void GuiIfcLoader::onQFlags(XmlNode& node)
{
    if (GuiQuad* quad = enclosingQuad(node))
        quad->setQuadFlags(node.value().u[0]);
}

// The 2D layer's option word: cleared and laid out, then the value and laid out again.
void GuiIfcLoader::onAttr(XmlNode& node)
{
    GuiObject* const object = enclosingObject(node);
    if (!object || object->getType() != GuiObject::k2D)
        return;
    auto* const layer = static_cast<Gui2D*>(object);
    layer->setOptions(0);
    layer->layout();
    layer->setOptions(node.value().u[0]);
    layer->layout();
}

void GuiIfcLoader::onAttributes(XmlNode& node)
{
    GuiObject* const object = enclosingObject(node);
    if (!object || !object->isType(GuiObject::kInterface))
        return;
    auto* const ui = static_cast<GuiInterface*>(object);
    ui->setAttributes(ui->getAttributes() | node.value().u[0]);
}

// Without "type" the kind is 0: the name's extension decides.
void GuiIfcLoader::onBundle(XmlNode& node)
{
    GuiObject* const object = enclosingObject(node);
    if (!object || !object->isType(GuiObject::kInterface))
        return;
    const char* const type = node.getAttribute("type");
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

// ---- The GUI camera controller's -----------------------------------------------------

void GuiIfcLoader::onCamFlags(XmlNode& node)
{
    if (GuiCamController* controller = gGuiMgr ? gGuiMgr->getCamController() : nullptr)
        controller->setFlags(node.value().u[0]);
}

// Near, far, and a field of view when the third number is above 0.
void GuiIfcLoader::onProjection(XmlNode& node)
{
    GuiCamController* const controller = gGuiMgr ? gGuiMgr->getCamController() : nullptr;
    if (!controller)
        return;
    GuiCamera& camera = controller->getCamera();
    const float* v = node.value().f;
    camera.setNearPlane(v[0]);
    camera.setFarPlane(v[1]);
    if (v[2] > 0.0f)
        camera.setFov(v[2]);
}
