// A GUI line: a textured band of some width from a start point to an end point, with
// end caps. Every setter raises the geometry flag, so the band is built again before it
// is next drawn.
#pragma once

#include "Framework/ResourceBase.h"
#include "graphics/GrQuad.h"
#include "gui/GuiObject.h"

class Texture;

class GuiLine : public GuiObject {
public:
    GuiLine();
    bool isType(int code) const override { return code == kLine || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return 0; }
    // Both points, the textures, the width and the colour.
    GuiObject* clone(GuiObject* target) override;
    // Which 0 is the line colour.
    void setColor(uint32_t colour, int which) override;
    uint32_t getColor() const { return colour_; }

    void setStartPoint(const Point3& point);
    void setEndPoint(const Point3& point);
    const Point3& getStartPoint() const { return start_; }
    const Point3& getEndPoint() const { return end_; }
    // The caps' texture (both ends) and the segment's, by name or as a texture.
    void setEndCap(const char* name);
    void setSegment(const char* name);
    void setEndCapTexture(Texture* texture);
    void setSegmentTexture(Texture* texture);
    Texture* getEndCapTexture() const;
    Texture* getSegmentTexture() const;
    // Answers the previous width.
    float setWidth(float width);
    float getWidth() const { return width_; }

private:
    Point3 start_;
    Point3 end_;
    GrQuad startCap_;
    GrQuad endCap_;
    GrQuad segment_;
    ResourceRef capRef_;
    ResourceRef segmentRef_;
    uint32_t colour_ = 0xFFFFFFFF;
    float width_ = 3.0f;
};
