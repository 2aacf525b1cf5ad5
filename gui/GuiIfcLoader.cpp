#include "gui/GuiIfcLoader.h"

#include "gui/Gui2D.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiInterface.h"
#include "gui/GuiScript.h"
#include "gui/GuiManager.h"
#include "gui/GuiSizer.h"

#include <algorithm>

namespace {

XmlNodeHandler gRows[] = {
    {"DD", 0, xmlNodeCallback(&GuiIfcLoader::on2D)},
    {"function", 2, xmlNodeCallback(&GuiIfcLoader::onFunction)},
    {"interface", 0, xmlNodeCallback(&GuiIfcLoader::onInterface)},
    {"name", 2, xmlNodeCallback(&GuiIfcLoader::onName)},
    {"object", 0, xmlNodeCallback(&GuiIfcLoader::onObject)},
    {"position", 13, xmlNodeCallback(&GuiIfcLoader::onPosition)},
    {"script", 2, xmlNodeCallback(&GuiIfcLoader::onScript)},
    {"sizer", 0, xmlNodeCallback(&GuiIfcLoader::onSizer)},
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

// ---- Property elements ---------------------------------------------------------------

void GuiIfcLoader::onName(XmlNode& node)
{
    if (GuiObject* object = enclosingObject(node))
        object->setName(node.text().c_str());
}

void GuiIfcLoader::onPosition(XmlNode& node)
{
    if (GuiObject* object = enclosingObject(node)) {
        const float* v = node.value().f;
        object->setRow(3, Point3(v[0], v[1], v[2]));
    }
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

void GuiIfcLoader::onFunction(XmlNode& node)
{
    GuiObject* const object = enclosingObject(node);
    if (object && gGuiMgr)
        object->setFunctionFromScript(node.text().c_str(), gGuiMgr->getCurrentScript());
}
