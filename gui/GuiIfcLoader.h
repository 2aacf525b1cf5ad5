// The interface-file loader: the XML reader with the GUI's table of element handlers.
// Object elements make GUI objects under the object of their enclosing element;
// "sequencer" hands its children the enclosing object; property elements set a property
// of the enclosing element's object and do nothing outside one or on a class they do not
// name. "camflags" and "projection" act on the GUI camera controller wherever they stand.
//
// A parse starts with no current script, so that "function" elements bind only in the
// script of their own interface, and gives the caller's current script back at its end.
//
// The loader owns what a parse makes until the root is taken: the objects of a parse that
// fails, and those outside the last "interface" element, go with the loader. One loader
// serves one load (GuiAssetProvider::loadInterface).
#pragma once

#include "Framework/XmlParser.h"

#include <vector>

class GuiAssetProvider;
class GuiInterface;
class GuiObject;

class GuiIfcLoader : public XmlParser {
public:
    // Null: the GUI manager's asset provider.
    explicit GuiIfcLoader(GuiAssetProvider* provider);
    // Deletes every object of the parse that was not taken.
    ~GuiIfcLoader() override;

    XmlNodeHandlerTable& getNodeHandlers() override;
    bool parse(const void* text, size_t length, const char* name) override;
    // Expat's errors, aborts and failed conversions go to stderr; warnings stay silent.
    void onError(const char* message) override;

    // The object of the last "interface" element processed, or null.
    GuiInterface* getRoot() const { return root_; }
    // The root, out of the tree it was made in and no longer the loader's; null when none.
    GuiInterface* takeRoot();

    // Object elements.
    void onInterface(XmlNode& node);
    void onObject(XmlNode& node);
    void on2D(XmlNode& node);
    void onSizer(XmlNode& node);
    void onSequencer(XmlNode& node);
    void onQuad(XmlNode& node);
    void onXref(XmlNode& node);
    void onText(XmlNode& node);
    // Property elements of any object.
    void onAttach(XmlNode& node);
    void onCull(XmlNode& node);
    void onFade(XmlNode& node);
    void onFlags(XmlNode& node);
    void onFunction(XmlNode& node);
    void onName(XmlNode& node);
    void onPosition(XmlNode& node);
    void onPropBook(XmlNode& node);
    void onPropSet(XmlNode& node);
    void onScale(XmlNode& node);
    void onSizerItem(XmlNode& node);
    void onXForm(XmlNode& node);
    // Property elements of the classes they name.
    void onAlphaKill(XmlNode& node);
    void onAlphaMap(XmlNode& node);
    void onBitmap(XmlNode& node);
    void onColor(XmlNode& node);
    void onCrop(XmlNode& node);
    void onDiffuse(XmlNode& node);
    void onDimension(XmlNode& node);
    void onFont(XmlNode& node);
    void onValue(XmlNode& node);
    void onMFlags(XmlNode& node);
    void onQFlags(XmlNode& node);
    void onAttr(XmlNode& node);
    void onAttributes(XmlNode& node);
    void onBundle(XmlNode& node);
    void onScript(XmlNode& node);
    void onSFlags(XmlNode& node);
    void onStretch(XmlNode& node);
    // The GUI camera controller's.
    void onCamFlags(XmlNode& node);
    void onProjection(XmlNode& node);

private:
    GuiAssetProvider* provider() const;
    // The common creation steps: the "name" attribute, the enclosing object as parent
    // (or the loader as owner), the object as the element's.
    void create(XmlNode& node, GuiObject* object);
    // The text through the provider's resolveName into `buffer`, else the text itself.
    const char* resolved(const char* text, char* buffer) const;

    GuiAssetProvider* provider_;
    GuiInterface* root_ = nullptr;
    std::vector<GuiObject*> tops_;  // parentless objects of the parse, owned
};

// The object of the element that encloses the node, or null.
GuiObject* enclosingObject(const XmlNode& node);
