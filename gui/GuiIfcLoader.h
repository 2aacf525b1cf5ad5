// The interface-file loader: the XML reader with the GUI's table of element handlers.
// Object elements make GUI objects under the object of their enclosing element;
// "sequencer" hands its children the enclosing object; property elements set a property
// of the enclosing element's object and do nothing outside one or on a class they do not
// name. "camflags" and "projection" act on the GUI camera controller wherever they stand.
//
// A parse starts with no current script, so that "function" elements bind only in the
// script of their own interface, and gives the caller's current script back at its end.
//
// "xfile" loads another file inside a parse: a file already being loaded (its name in
// any case) or one nested 16 loads deep loads nothing, so that files naming each other
// end.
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
    void onListBox(XmlNode& node);
    void onRect(XmlNode& node);
    void onSlider(XmlNode& node);
    void onSpinner(XmlNode& node);
    void onShape(XmlNode& node);
    void onEffect(XmlNode& node);
    void onLight(XmlNode& node);
    void onLightSet(XmlNode& node);
    void onLine(XmlNode& node);
    void onLineStrip(XmlNode& node);
    void onPolygon(XmlNode& node);
    void onRegion(XmlNode& node);
    void onButton(XmlNode& node);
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
    void onJustify(XmlNode& node);
    void onMaxWidth(XmlNode& node);
    void onShadow(XmlNode& node);
    void onValue(XmlNode& node);
    void onMFlags(XmlNode& node);
    void onQFlags(XmlNode& node);
    void onVideo(XmlNode& node);
    void onAttr(XmlNode& node);
    void onAttributes(XmlNode& node);
    void onBundle(XmlNode& node);
    void onScript(XmlNode& node);
    void onSFlags(XmlNode& node);
    void onStretch(XmlNode& node);
    // List boxes.
    void onGrowth(XmlNode& node);
    void onSound(XmlNode& node);
    void onSpacing(XmlNode& node);
    // Rectangles.
    void onBBias(XmlNode& node);
    void onBkgdColor(XmlNode& node);
    void onBkgdTexture(XmlNode& node);
    void onBorder(XmlNode& node);
    void onBorderColor(XmlNode& node);
    void onBoxFade(XmlNode& node);
    void onCornerTexture(XmlNode& node);
    void onMargin(XmlNode& node);
    void onRFlags(XmlNode& node);
    void onSideTexture(XmlNode& node);
    void onTextVertBias(XmlNode& node);
    // Spinners.
    void onLocId(XmlNode& node);
    void onSeperate(XmlNode& node);
    // Sliders.
    void onBarBMP(XmlNode& node);
    void onBarColor(XmlNode& node);
    void onBgColor(XmlNode& node);
    void onBkgdHeight(XmlNode& node);
    void onBkgdWidth(XmlNode& node);
    void onHasMaskBar(XmlNode& node);
    void onHFlags(XmlNode& node);
    void onIsVertical(XmlNode& node);
    void onMaskColor(XmlNode& node);
    void onRange(XmlNode& node);
    void onSlidersBehBkgd(XmlNode& node);
    void onThumbBMP(XmlNode& node);
    void onThumbColor(XmlNode& node);
    void onThumbHeight(XmlNode& node);
    void onThumbOverscan(XmlNode& node);
    void onThumbWidth(XmlNode& node);
    void onVal(XmlNode& node);
    // Regions, line strips, polygons and lines.
    void onEndCap(XmlNode& node);
    void onEndPoints(XmlNode& node);
    void onSegment(XmlNode& node);
    void onTexCoords(XmlNode& node);
    void onVertColors(XmlNode& node);
    void onVerts(XmlNode& node);
    void onWidth(XmlNode& node);
    // Lights, effects and shapes.
    void onAmbient(XmlNode& node);
    void onEdf(XmlNode& node);
    void onEFlags(XmlNode& node);
    void onLRange(XmlNode& node);
    void onSequence(XmlNode& node);
    void onSpotAngle(XmlNode& node);
    void onType(XmlNode& node);
    // Cross-references and buttons.
    void onPropChange(XmlNode& node);
    void onStateFunction(XmlNode& node);
    void onXFile(XmlNode& node);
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
