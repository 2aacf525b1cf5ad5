// The junctions of the GUI object classes below "GuiObject": one junction class and one
// type singleton per script type, each with its base script type, the type code its
// getObjectType answers and the range of its own dispatch codes. A junction of a derived
// type acts with its own codes only on a node that is of its class (a node put into it
// by conversion from another class reads as empty there); its other codes go to its
// base. Codes of the own range whose methods are not built pop their call.
#pragma once

#include "gui/GuiObject.h"
#include "gui/GuiObjectJunction.h"
#include "parser/PVMCallBlock.h"

#include <cstdint>

// Self gives kObjectType (what getObjectType answers), kNodeType (the class its own
// methods need), kFirstCode and kEndCode (its own codes) and a static type().
template <class Self, class Base>
class GuiObjectJunctionOf : public Base {
public:
    using Base::Base;

    // Self is fixed at compile time, but the override is virtual. A GuiRectJunction holds this
    // template twice in its bases, once for GuiText and once for GuiRect, and the outermost one
    // answers, so a caller with a plain base pointer still gets GuiRect.
    ParserType* getScriptType() const override { return Self::type(); }
    // The answer comes from the junction's class and not from the node, so it is the same on an
    // empty junction.
    int getObjectType() const override { return Self::kObjectType; }
    void callMethod(int index, PVMContext& context) override
    {
        // The range is half open: kFirstCode belongs to it, kEndCode does not. On a GuiButton
        // junction 0x14d is its own code, 0x14b goes one level down to GuiXref, and 0x120 passes
        // through both and reaches the methods of GuiObjectJunction.
        if (index < Self::kFirstCode || index >= Self::kEndCode) {
            // The qualified name calls the base's version directly. A plain virtual call would
            // come back to this override and never end.
            Base::callMethod(index, context);
            return;
        }
        // A code of the own range has to be dealt with here. Passed down, 0x16a of GuiRect would
        // also miss GuiText's range, which ends at 0x16a, then find no row in GuiObjectJunction
        // and end up in PVariable.
        popUnbuiltCall(context);
    }
    // The node when it is of the junction's class, else null.
    GuiObject* target() const { return this->getObjectOfType(Self::kNodeType); }
};

// Adds nothing but the inherited constructors: what a type does comes from TypeGuiObjectBinding,
// and each junction class gets a distinct type class of its own.
template <class Junction>
class TypeGuiObjectFamily final : public TypeGuiObjectBinding<Junction> {
public:
    using TypeGuiObjectBinding<Junction>::TypeGuiObjectBinding;
};

// Each junction: {getObjectType's code, the class its own methods need, its own codes}.


// setFocus(int controller, GuiObject) notifying (-1: every controller), getFocus(int)
// (empty outside 0-3), setFloat(int, float) (other indexes ignored), getFloat(int) (other
// indexes leave the result), processEvent(GuiEvent) (the root's function, if any, with
// the interface and the event). Nothing on an empty junction.
class GuiInterfaceJunction : public GuiObjectJunctionOf<GuiInterfaceJunction, GuiObjectJunction> {
public:
    // Counts up from 0x14a, so kProcessEvent is 0x14e and kOwnMethodEnd is 0x14f. The two ends
    // must stay equal to kFirstCode and kEndCode below when a method is added.
    enum Method { kSetFocus = 0x14a, kGetFocus, kSetFloat, kGetFloat, kProcessEvent, kOwnMethodEnd };
    static constexpr int kObjectType = GuiObject::kInterface;
    static constexpr int kNodeType = GuiObject::kInterface;
    // First code after GuiObject's own, which end with 0x149. The types directly below GuiObject
    // all start here, so a code has a meaning only together with the type it is called on.
    static constexpr int kFirstCode = 0x14a;
    static constexpr int kEndCode = 0x14f;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
    // Replaces the template's version, which would pop the interface's own codes without acting.
    void callMethod(int index, PVMContext& context) override;
};

// Own codes 0x14a to 0x169, 32 of them. GuiRect and GuiSpinner continue from this end, so moving
// kEndCode means moving their ranges too, and GuiScrolledRect's after GuiRect's.
class GuiTextJunction : public GuiObjectJunctionOf<GuiTextJunction, GuiObjectJunction> {
public:
    static constexpr int kObjectType = GuiObject::kText;
    static constexpr int kNodeType = GuiObject::kText;
    static constexpr int kFirstCode = 0x14a;
    static constexpr int kEndCode = 0x16a;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

// 33 own codes, 0x14a to 0x16a. The last one is also GuiRect's first, which does no harm because
// neither class derives from the other.
class GuiQuadJunction : public GuiObjectJunctionOf<GuiQuadJunction, GuiObjectJunction> {
public:
    static constexpr int kObjectType = GuiObject::kQuad;
    static constexpr int kNodeType = GuiObject::kQuad;
    static constexpr int kFirstCode = 0x14a;
    static constexpr int kEndCode = 0x16b;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

class GuiShapeJunction : public GuiObjectJunctionOf<GuiShapeJunction, GuiObjectJunction> {
public:
    static constexpr int kObjectType = GuiObject::kShape;
    static constexpr int kNodeType = GuiObject::kShape;
    static constexpr int kFirstCode = 0x14a;
    static constexpr int kEndCode = 0x15c;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

// The class name has "Control" in it, while the script type is called "GuiListBox" and the node
// code is kListBox.
class GuiListBoxControlJunction : public GuiObjectJunctionOf<GuiListBoxControlJunction, GuiObjectJunction> {
public:
    static constexpr int kObjectType = GuiObject::kListBox;
    static constexpr int kNodeType = GuiObject::kListBox;
    static constexpr int kFirstCode = 0x14a;
    static constexpr int kEndCode = 0x161;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

class GuiSliderJunction : public GuiObjectJunctionOf<GuiSliderJunction, GuiObjectJunction> {
public:
    static constexpr int kObjectType = GuiObject::kSlider;
    static constexpr int kNodeType = GuiObject::kSlider;
    static constexpr int kFirstCode = 0x14a;
    static constexpr int kEndCode = 0x15b;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

// Derives from GuiTextJunction, so codes 0x14a to 0x169 go to GuiText's range and 0x16a to 0x17a
// are its own.
class GuiRectJunction : public GuiObjectJunctionOf<GuiRectJunction, GuiTextJunction> {
public:
    static constexpr int kObjectType = GuiObject::kRect;
    static constexpr int kNodeType = GuiObject::kRect;
    // Equal to GuiTextJunction::kEndCode. A lower value would take codes away from GuiText, since
    // the derived class tests its range first.
    static constexpr int kFirstCode = 0x16a;
    static constexpr int kEndCode = 0x17b;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

class GuiScrolledRectJunction : public GuiObjectJunctionOf<GuiScrolledRectJunction, GuiRectJunction> {
public:
    // Differs from kNodeType on purpose of the table: getObjectType answers kRect, as for a plain
    // GuiRect, so that answer does not tell the two apart.
    static constexpr int kObjectType = GuiObject::kRect;
    // target() asks for this class, so a plain rect held by this junction reads as null for the
    // own methods.
    static constexpr int kNodeType = GuiObject::kScrolledRect;
    // Continues at GuiRect's end. A code such as 0x170 falls to GuiRect, and 0x150 falls through
    // GuiRect to GuiText.
    static constexpr int kFirstCode = 0x17b;
    static constexpr int kEndCode = 0x182;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

// A sibling of GuiRect below GuiText. Both start at 0x16a, so 0x16a names one method on a spinner
// and another on a rect.
class GuiSpinnerJunction : public GuiObjectJunctionOf<GuiSpinnerJunction, GuiTextJunction> {
public:
    static constexpr int kObjectType = GuiObject::kSpinner;
    static constexpr int kNodeType = GuiObject::kSpinner;
    static constexpr int kFirstCode = 0x16a;
    static constexpr int kEndCode = 0x181;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

class GuiLineJunction : public GuiObjectJunctionOf<GuiLineJunction, GuiObjectJunction> {
public:
    static constexpr int kObjectType = GuiObject::kLine;
    static constexpr int kNodeType = GuiObject::kLine;
    static constexpr int kFirstCode = 0x14a;
    static constexpr int kEndCode = 0x155;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

class GuiLightJunction : public GuiObjectJunctionOf<GuiLightJunction, GuiObjectJunction> {
public:
    static constexpr int kObjectType = GuiObject::kLight;
    static constexpr int kNodeType = GuiObject::kLight;
    static constexpr int kFirstCode = 0x14a;
    static constexpr int kEndCode = 0x14e;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

class GuiLightSetJunction : public GuiObjectJunctionOf<GuiLightSetJunction, GuiObjectJunction> {
public:
    static constexpr int kObjectType = GuiObject::kLightSet;
    static constexpr int kNodeType = GuiObject::kLightSet;
    static constexpr int kFirstCode = 0x14a;
    static constexpr int kEndCode = 0x14e;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

class GuiEffectJunction : public GuiObjectJunctionOf<GuiEffectJunction, GuiObjectJunction> {
public:
    static constexpr int kObjectType = GuiObject::kEffect;
    static constexpr int kNodeType = GuiObject::kEffect;
    static constexpr int kFirstCode = 0x14a;
    static constexpr int kEndCode = 0x14d;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

class GuiCameraJunction : public GuiObjectJunctionOf<GuiCameraJunction, GuiObjectJunction> {
public:
    static constexpr int kObjectType = GuiObject::kCamera;
    static constexpr int kNodeType = GuiObject::kCamera;
    static constexpr int kFirstCode = 0x14a;
    static constexpr int kEndCode = 0x151;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

// Two own codes, 0x14a and 0x14b. GuiButton goes on at 0x14c.
class GuiXrefJunction : public GuiObjectJunctionOf<GuiXrefJunction, GuiObjectJunction> {
public:
    static constexpr int kObjectType = GuiObject::kXref;
    static constexpr int kNodeType = GuiObject::kXref;
    static constexpr int kFirstCode = 0x14a;
    static constexpr int kEndCode = 0x14c;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

// Four own codes, 0x14a to 0x14d, shared by the line strip and the polygon, which both derive from
// it.
class GuiRegionJunction : public GuiObjectJunctionOf<GuiRegionJunction, GuiObjectJunction> {
public:
    static constexpr int kObjectType = GuiObject::kRegion;
    static constexpr int kNodeType = GuiObject::kRegion;
    static constexpr int kFirstCode = 0x14a;
    static constexpr int kEndCode = 0x14e;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

// Adds a type and a node class but no codes of its own.
class GuiLineStripJunction : public GuiObjectJunctionOf<GuiLineStripJunction, GuiRegionJunction> {
public:
    static constexpr int kObjectType = GuiObject::kLineStrip;
    static constexpr int kNodeType = GuiObject::kLineStrip;
    static constexpr int kFirstCode = 0x14e;
    // Equal to kFirstCode, which makes the range empty: any index is either below 0x14e or not
    // below it, so each call goes on to GuiRegion.
    static constexpr int kEndCode = 0x14e;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

// Three own codes, 0x14e to 0x150, directly after GuiRegion's.
class GuiPolygonJunction : public GuiObjectJunctionOf<GuiPolygonJunction, GuiRegionJunction> {
public:
    static constexpr int kObjectType = GuiObject::kPolygon;
    static constexpr int kNodeType = GuiObject::kPolygon;
    static constexpr int kFirstCode = 0x14e;
    static constexpr int kEndCode = 0x151;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

// Three own codes, 0x14c to 0x14e, directly after those of GuiXref.
class GuiButtonJunction : public GuiObjectJunctionOf<GuiButtonJunction, GuiXrefJunction> {
public:
    static constexpr int kObjectType = GuiObject::kButton;
    static constexpr int kNodeType = GuiObject::kButton;
    static constexpr int kFirstCode = 0x14c;
    static constexpr int kEndCode = 0x14f;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

class Gui2DJunction : public GuiObjectJunctionOf<Gui2DJunction, GuiObjectJunction> {
public:
    static constexpr int kObjectType = GuiObject::k2D;
    static constexpr int kNodeType = GuiObject::k2D;
    static constexpr int kFirstCode = 0x14a;
    static constexpr int kEndCode = 0x14c;
    using GuiObjectJunctionOf::GuiObjectJunctionOf;
    static ParserType* type();
};

// The type singletons, named as the script types.
extern TypeGuiObjectFamily<GuiInterfaceJunction> gTypeGuiInterfaceJunction;
// Code that needs a type as a base or as a signature entry takes the address of these objects, so
// there must be exactly one definition of each.
extern TypeGuiObjectFamily<GuiTextJunction> gTypeGuiTextJunction;
extern TypeGuiObjectFamily<GuiQuadJunction> gTypeGuiQuadJunction;
extern TypeGuiObjectFamily<GuiShapeJunction> gTypeGuiShapeJunction;
extern TypeGuiObjectFamily<GuiListBoxControlJunction> gTypeGuiListBoxControlJunction;
extern TypeGuiObjectFamily<GuiSliderJunction> gTypeGuiSliderJunction;
extern TypeGuiObjectFamily<GuiRectJunction> gTypeGuiRectJunction;
extern TypeGuiObjectFamily<GuiScrolledRectJunction> gTypeGuiScrolledRectJunction;
extern TypeGuiObjectFamily<GuiSpinnerJunction> gTypeGuiSpinnerJunction;
extern TypeGuiObjectFamily<GuiLineJunction> gTypeGuiLineJunction;
extern TypeGuiObjectFamily<GuiLightJunction> gTypeGuiLightJunction;
extern TypeGuiObjectFamily<GuiLightSetJunction> gTypeGuiLightSetJunction;
extern TypeGuiObjectFamily<GuiEffectJunction> gTypeGuiEffectJunction;
extern TypeGuiObjectFamily<GuiCameraJunction> gTypeGuiCameraJunction;
extern TypeGuiObjectFamily<GuiXrefJunction> gTypeGuiXrefJunction;
extern TypeGuiObjectFamily<GuiRegionJunction> gTypeGuiRegionJunction;
extern TypeGuiObjectFamily<GuiLineStripJunction> gTypeGuiLineStripJunction;
extern TypeGuiObjectFamily<GuiPolygonJunction> gTypeGuiPolygonJunction;
extern TypeGuiObjectFamily<GuiButtonJunction> gTypeGuiButtonJunction;
extern TypeGuiObjectFamily<Gui2DJunction> gTypeGui2DJunction;
