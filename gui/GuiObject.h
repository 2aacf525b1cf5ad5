// The GUI object: one node of a GUI tree with a local transform, a name, a type
// code, a flag word, a fade and an optional script function receiving GUI events.
// A node owns its children, its texts and its sizer item. Every widget derives
// from it. The three walks the GUI runs each frame (update, draw, event delivery)
// live here; nodes deleted while any walk runs leave every walk and lookup at
// once and are freed when the outermost walk returns.
#pragma once

#include "Framework/Bounds3.h"
#include "Framework/Plane.h"
#include "Framework/XForm3.h"
#include "gui/GuiHandle.h"
#include "gui/GuiScriptRef.h"

#include <cstddef>
#include <cstdint>
#include <string>

class GuiScript;
class LightMgr;
class PFuncSymbol;
class PropertySet;
class String;
struct GuiPropertyBinding;
struct Quat;
struct ListItemRecord;

// Layout data of a node inside a sizer: margins before and after it, an option word,
// a growth weight and the box the last layout measured. The box starts empty, and a
// copied item starts empty again.
struct GuiSizerItem {
    static constexpr uint16_t kWithChildren = 0x2;   // measure the node with its children

    GuiSizerItem() { setEmptyBounds(box); }
    GuiSizerItem(const GuiSizerItem& other)
        : before(other.before), after(other.after), options(other.options), growth(other.growth)
    {
        setEmptyBounds(box);
    }
    GuiSizerItem& operator=(const GuiSizerItem& other)
    {
        before = other.before;
        after = other.after;
        options = other.options;
        growth = other.growth;
        setEmptyBounds(box);
        return *this;
    }

    int16_t before = 0;
    int16_t after = 0;
    uint16_t options = 0;
    uint8_t growth = 0;
    Bounds3 box;
};

// The GUI's allocator: while gGuiAllocatorHook is null the standard heap serves.
struct GuiAllocatorHook {
    virtual ~GuiAllocatorHook() = default;
    virtual void* allocate(size_t size) = 0;
    virtual void free(void* pointer) = 0;
};
extern GuiAllocatorHook* gGuiAllocatorHook;

class GuiObject {
public:
    // Type codes of the GUI classes.
    enum Type : uint16_t {
        kObject = 0, kInterface = 1, kQuad = 2, kShape = 3, kEffect = 4, kText = 5, kListBox = 6, kXref = 7,
        kLine = 8, kLightSet = 9, kLight = 10, k2D = 11, kCamera = 12, kRect = 13, kSlider = 14, kSpinner = 15,
        kScrolledRect = 16, kSizer = 17, kRegion = 18, kLineStrip = 19, kPolygon = 20, kButton = 21,
    };
    // Flag bits.
    static constexpr uint32_t kHidden = 0x1;
    static constexpr uint32_t kNotPickable = 0x4;
    static constexpr uint32_t kClickable = 0x8;
    static constexpr uint32_t kRunTime = 0x10;
    static constexpr uint32_t kNoDraw = 0x40;
    static constexpr uint32_t kAlwaysUpdate = 0x80;
    static constexpr uint32_t kPostUpdate = 0x100;
    static constexpr uint32_t kContainerHidden = 0x200;
    static constexpr uint32_t kPulse = 0x400;
    static constexpr uint32_t kOwnFade = 0x800;
    static constexpr uint32_t kPickEmpty = 0x1000;
    static constexpr uint32_t kSkipUpdate = 0x2000;
    static constexpr uint32_t kHasLightSet = 0x4000;
    static constexpr uint32_t kGeometryDirty = 0x8000;

    // GUI event ids used by the walks.
    static constexpr int kEventNone = 1;
    static constexpr int kEventUpdate = 0x4000;

    GuiObject();
    GuiObject(const GuiObject&) = delete;
    GuiObject& operator=(const GuiObject&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* pointer);

    // ---- Virtual operations, in slot order -------------------------------------
    virtual ~GuiObject();
    virtual bool isType(int code) const { return code == kObject; }
    virtual void draw(float alpha);
    virtual void initHook() {}
    virtual void update(float dt);
    virtual bool getBounds(Bounds3& box, bool includeChildren);
    virtual int hitTest(const Point3& point);
    virtual int pick(const Ray& ray, float& distance);
    virtual bool getNodeXForm(int index, XForm3& out);
    virtual bool findNodeXForm(const char* name, XForm3& out);
    virtual XForm3* getXForm() { return &xform_; }
    virtual void getLocalXForm(XForm3& out);
    virtual uint32_t getClassFlags() const { return kNoDraw; }
    virtual float getScale() const { return xform_.row[0].length(); }
    virtual void setParent(GuiObject* newParent);
    virtual void removeChild(GuiObject* child);
    virtual void insertChild(GuiObject* child, GuiObject* reference, bool before);
    virtual void onReparent(GuiObject* oldParent, GuiObject* newParent);
    virtual LightMgr* getOwnLightSet() { return nullptr; }
    virtual LightMgr* getLightSet(bool skipIdle);
    virtual void setDisplayOption(int value);
    virtual int getDisplayOption() const { return 0; }
    virtual GuiObject* clone(GuiObject* target);
    virtual void onDisplayChange(int value);
    virtual void setFlags(uint32_t bits) { flags_ |= bits; }
    virtual void clearFlags(uint32_t bits) { flags_ &= ~bits; }
    virtual bool auxQuery(int a, int b);
    virtual void getTreeXForm(XForm3& out);
    virtual int getAttachmentCount() const { return 0; }
    virtual const char* getAttachmentName(int index) const;
    virtual void setPosition(const Point3& point, bool defer);
    virtual void setRotation(const Quat& rotation, bool defer);
    virtual void setColor(uint32_t colour, int which);
    virtual void setFade(float value, bool defer);
    virtual void setScale(float value, bool defer);
    virtual void auxHookTwoArgs(int a, int b);
    virtual void setValueFrom(GuiObject* source, float value);
    virtual bool getSize(int index, float out[4]);
    virtual void moveBy(int index, const Point3& newPoint, const Point3& oldPoint);
    virtual int auxIndexQuery() const { return -1; }
    virtual bool getResourceName(char* buffer, size_t size, int which);

    // ---- Tree and identity -----------------------------------------------------
    void setName(const char* text);
    const char* getName() const { return name_.empty() && !named_ ? nullptr : name_.c_str(); }
    // First descendant (never this node) of that exact name, pre-order.
    GuiObject* findObject(const char* name) const;
    // The same walk starting at this node.
    GuiObject* findInSubtree(const char* name);
    int findChildIndex(const GuiObject* child) const;
    GuiObject* getChild(int index) const;
    int getChildCount() const;
    GuiObject* getParent() const { return parent_; }
    GuiObject* getFirstChild() const { return firstChild_; }
    GuiObject* getLastChild() const { return lastChild_; }
    GuiObject* getNextSibling() const { return parent_ ? next_ : nullptr; }
    GuiObject* getPrevSibling() const { return parent_ ? prev_ : nullptr; }
    // The script form of insertChild: a reference that is not a child counts as none.
    void addChild(GuiObject* child, GuiObject* reference, bool before);
    uint16_t getType() const { return type_; }
    GuiObject* findAncestorOfType(int code) const;
    bool isInside2DLayer() const;
    GuiObject* findByFlags(uint32_t mask, bool any);
    void deleteFlaggedDescendants(uint32_t mask);
    // True when node is this node or one of its ancestors.
    bool isSelfOrAncestor(const GuiObject* node) const;

    // ---- Visibility, fade and flags --------------------------------------------
    void setVisible(bool visible) { visible ? clearFlags(kHidden) : setFlags(kHidden); }
    void showObject() { clearFlags(kHidden); }
    void hideObject() { setFlags(kHidden); }
    bool isVisible() const { return (flags_ & kHidden) == 0; }
    void hideChildren(bool recursive);
    void showChildren(bool recursive);
    bool setAlwaysUpdate(bool on);
    void setPulse(bool on) { on ? setFlags(kPulse) : clearFlags(kPulse); }
    // The script form: clamped to [0, 1].
    void setFade(float value);
    float getFade() const { return fade_; }
    uint32_t getFlags() const { return flags_; }
    void setTreeColor(uint32_t argb);

    // ---- Transform -------------------------------------------------------------
    const XForm3& localXForm() const { return xform_; }
    Point3 getPosition() const { return xform_.row[3]; }
    void setPositionXYZ(float x, float y, float z);
    // The script form: rows 0 to 2 become s times identity.
    void setScale(float s);
    void scaleBy(float s) { setScale(s, false); }
    void scale(float s) { xform_.scale(s); }
    void scaleX(float s) { xform_.row[0].scale(s); }
    void setScaleX(float s) { xform_.row[0].set(s, 0.0f, 0.0f); }
    void rotateX(float a);
    void rotateY(float a);
    void rotateZ(float a);
    void yaw(float a);
    void pitch(float a);
    void roll(float a);
    void rotateAxis(const Point3& axis, float a);
    // Rows outside 0 to 3 read (0, 0, 0) and write nothing.
    Point3 getRow(int i) const;
    void setRow(int i, const Point3& value);
    Point3 getXFormRow(int i);
    void setIdentity();
    Point3 mulVec(const Point3& v);
    Point3 mulPoint(const Point3& p);
    Point3 mulInverseVec(const Point3& v);
    Point3 mulInversePoint(const Point3& p);
    void getLookAt(float& yaw, float& pitch, float& roll) const { xform_.getYawPitchRoll(yaw, pitch, roll); }
    void setLookAt(float yaw, float pitch, float roll) { xform_.setYawPitchRoll(yaw, pitch, roll); }
    void setAttachment(const char* name);
    int getAttachmentIndex() const { return attachment_; }
    void setAttachmentIndex(int index) { attachment_ = static_cast<int16_t>(index); }

    // ---- Measures --------------------------------------------------------------
    float calculateWidth(bool includeChildren);
    float calculateHeight(bool includeChildren);
    Point3 calculateSize();

    // ---- Cull radius -----------------------------------------------------------
    float getCullRadius() const { return cullRadius_; }
    void setCullRadius(float radius) { cullRadius_ = radius; }

    // ---- Walks -----------------------------------------------------------------
    void updateTree(float dt) { updateTree(dt, true); }
    void updateTree(float dt, bool active);
    void drawTree(float parentAlpha);
    void sendEventToTree(bool intoXrefs, int eventId);

    // ---- Script function -------------------------------------------------------
    // The bound function; null when unbound or when the script holding it is gone (the
    // node then counts as unbound, its function name pending).
    const PFuncSymbol* getFunction() const;
    // The script holding the bound function, or null (also for a binding made without one).
    GuiScript* getFunctionScript() const { return functionScript_.get(); }
    // Through the GUI manager's lookup; a name nothing knows leaves the node unbound and
    // without a name.
    void setFunction(const char* name);
    // In one script only; not found (or no script), the name stays pending.
    void setFunctionFromScript(const char* name, GuiScript* script);
    // Binds the function held by `owner` (weakly); a null owner binds without one, for
    // native callers that keep the function alive themselves.
    void bindFunction(const PFuncSymbol* function, const char* name, GuiScript* owner = nullptr);
    // Drops the function and keeps its name.
    void clearFunction();
    const char* getFunctionName() const;

    // ---- Property set ----------------------------------------------------------
    // Loads the book through the asset provider; a failed load or an empty name drops
    // the binding. A path stored while no book was loaded is resolved in the new one.
    void setPropertyBook(const char* name);
    // With a binding: binds the nested set of that path, keeps an unresolved path as
    // text, clears the set for an empty path.
    void setPropertyPath(const char* path);
    // The loaded book's resource name; empty without a binding.
    void getPropertyBookName(String& out) const;
    // The bound set's path in its book, or the stored path; empty without a binding.
    void getPropertyPath(String& out) const;
    GuiPropertyBinding* getPropertyBinding() const { return binding_; }
    // Entries of the bound set by name (a dotted path too) or position; an entry of
    // another kind, a missing one or no set gives the default ("" for strings).
    int32_t getIntProp(const char* name, int32_t fallback) const;
    float getFloatProp(const char* name, float fallback) const;
    const char* getStringProp(const char* name) const;
    int32_t getIntPropByIndex(int index, int32_t fallback) const;
    float getFloatPropByIndex(int index, float fallback) const;
    const char* getStringPropByIndex(int index) const;
    const PropertySet* getPropertySet() const;
    // The nested set of that name in the bound set; an empty name gives the bound set.
    const PropertySet* findPropertySet(const char* name) const;
    const PropertySet* findPropertySetByIndex(int index) const;

    // ---- Copies and deletion ---------------------------------------------------
    GuiObject* copyObject();
    GuiObject* copyTree();
    // Deletes the node and its subtree; during a walk it leaves the tree at once
    // and is freed when the outermost walk returns. Either way script values holding the
    // node or one below it read empty from here on.
    void deleteObject();
    // The handle script values keep for the node (a slot taken at the first ask); none
    // once the node is deleted.
    GuiHandle getHandle();
    bool isDeleted() const { return deleted_; }

    // ---- Sizer item and list item slot -----------------------------------------
    GuiSizerItem* getSizerItem() const { return sizerItem_; }
    GuiSizerItem* makeSizerItem();
    ListItemRecord* listItem = nullptr;

protected:
    GuiObject(uint16_t type, uint32_t flags);
    // The base part of every clone: target is never null here.
    void copyBaseInto(GuiObject& target) const;
    // A node whose destructor runs code that may reach it again (a script handler)
    // counts as deleted from then on: deleting it again does nothing.
    void markGoing() { deleted_ = true; }

private:
    friend class GuiWalk;
    // Whether the node is of the class of that code (a copy keeps its code, so the class
    // itself answers too): the code is compared first, which spares the walks a call.
    bool isClass(int code) const { return type_ == code && isType(code); }
    // A cross-reference or a button, which is one too.
    bool isCrossReference() const { return (type_ == kXref || type_ == kButton) && isType(kXref); }
    void unlinkFromParent();
    // Empties every focus slot of the interfaces above that holds this node or a node
    // below it: a focus slot never outlives its object.
    void leaveFocus();
    void markDeleted();
    GuiObject* copyTreeWalk();
    bool isCulled(float alpha);
    void updateWalk(float dt, bool active);
    void drawWalk(float parentAlpha);
    void eventWalk(bool intoXrefs, int eventId);
    GuiObject* nextInWalk(const GuiObject* child) const;

    GuiObject* next_ = nullptr;
    GuiObject* prev_ = nullptr;
    XForm3 xform_;
    std::string name_;
    bool named_ = false;
    GuiObject* firstChild_ = nullptr;
    GuiObject* lastChild_ = nullptr;
    GuiObject* parent_ = nullptr;
    const PFuncSymbol* function_ = nullptr;
    GuiScriptRef functionScript_;
    std::string functionName_;
    GuiSizerItem* sizerItem_ = nullptr;
    uint32_t handleSlot_ = 0;
    GuiPropertyBinding* binding_ = nullptr;
    int16_t attachment_ = -1;
    uint16_t type_ = kObject;
    uint32_t flags_ = kNoDraw;
    float fade_ = 1.0f;
    float cullRadius_ = 0.0f;
    // Where a walk over the old parent's children goes on after this node left it.
    GuiObject* resumeNext_ = nullptr;
    GuiObject* nextDeleted_ = nullptr;
    bool deleted_ = false;
};

// Scope of one GUI walk or delivery: nodes deleted inside are freed when the
// outermost scope ends.
class GuiWalk {
public:
    GuiWalk();
    ~GuiWalk();
    GuiWalk(const GuiWalk&) = delete;
    GuiWalk& operator=(const GuiWalk&) = delete;
    static bool active();
    static void defer(GuiObject* node);
};

// The factor pulsing nodes draw with: 1 - (sin(phase) + 1) x 0.2.
struct GuiPulse {
    float factor = 1.0f;
    float phase = 0.0f;
    void advance(float dt);
};
extern GuiPulse guiPulse;

// The ray meets z = 0: false when it runs parallel.
bool intersectZPlane(const Ray& ray, float& distance, Point3& point);
// The uniform scale of a transform's rotation rows, keeping cached while the
// squares differ by less than 0.001.
float uniformScaleOf(const XForm3& transform, float cached);
