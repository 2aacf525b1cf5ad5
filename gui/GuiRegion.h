// Regions, line strips and polygons: a closed 2D point list in the object's plane (a
// hot area of any shape), the band a line strip draws along its points, and the
// polygon's per-point colours and texture coordinates beside its fill and outline
// settings.
#pragma once

#include "Framework/Point2.h"
#include "Framework/ResourceBase.h"
#include "graphics/GrQuad.h"
#include "gui/GuiObject.h"

#include <vector>

class GuiRegion : public GuiObject {
public:
    // The square (0, 0), (50, 0), (50, 50), (0, 50).
    GuiRegion();
    bool isType(int code) const override { return code == kRegion || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return kPickEmpty; }
    GuiObject* clone(GuiObject* target) override;

    // Resizes the list, then copies count points (a negative count counts as 0).
    void setPoints(const Point2* points, int count);
    // New points are (0, 0).
    virtual void setPointCount(int count);
    int getNumPoints() const { return static_cast<int>(points_.size()); }
    const Point2& getPoint(int index) const { return points_[static_cast<size_t>(index)]; }

protected:
    GuiRegion(uint16_t type, uint32_t flags);
    void copyRegionInto(GuiRegion& target) const;

private:
    std::vector<Point2> points_;
};

class GuiLineStrip : public GuiRegion {
public:
    // Strip attributes.
    static constexpr uint32_t kOpen = 0x1;

    GuiLineStrip();
    bool isType(int code) const override { return code == kLineStrip || GuiRegion::isType(code); }
    uint32_t getClassFlags() const override { return 0; }
    GuiObject* clone(GuiObject* target) override;
    // Which 0 is the strip colour.
    void setColor(uint32_t colour, int which) override;
    uint32_t getColor() const { return colour_; }

    // Answers the previous width.
    float setWidth(float width);
    float getWidth() const { return width_; }
    void setAttributes(uint32_t bits);
    void clearAttributes(uint32_t bits);
    uint32_t getAttributes() const { return attributes_; }
    void setEndCap(const char* name);
    void setSegment(const char* name);
    Texture* getEndCapTexture() const { return endCap_.material().getTexture(); }
    Texture* getSegmentTexture() const { return segment_.material().getTexture(); }

private:
    GrQuad endCap_;
    GrQuad segment_;
    ResourceRef endCapRef_;
    ResourceRef segmentRef_;
    uint32_t colour_ = 0xFFFFFFFF;
    uint32_t attributes_ = 0;
    float width_ = 3.0f;
};

class GuiPolygon : public GuiRegion {
public:
    // Polygon attributes.
    static constexpr uint32_t kOutline = 0x1, kFill = 0x2, kOutlineUsesFill = 0x8;

    GuiPolygon();
    bool isType(int code) const override { return code == kPolygon || GuiRegion::isType(code); }
    GuiObject* clone(GuiObject* target) override;
    // New points take the default colour and texture coordinate.
    void setPointCount(int count) override;

    void setAttributes(uint32_t bits) { attributes_ |= bits; }
    void clearAttributes(uint32_t bits) { attributes_ &= ~bits; }
    uint32_t getAttributes() const { return attributes_; }
    // A width of 0 turns the outline off, any other on; the same width changes nothing.
    void setOutlineWidth(float width);
    float getOutlineWidth() const { return outlineWidth_; }
    void setOutlineColor(uint32_t colour) { outlineColour_ = colour; }
    uint32_t getOutlineColor() const { return outlineColour_; }
    // For as many points as both the list and the polygon have.
    void setVertexColors(const uint32_t* colours, int count);
    void setTexCoords(const Point2* coords, int count);
    uint32_t getVtxColor(int index) const { return colours_[static_cast<size_t>(index)]; }
    const Point2& getTexCoord(int index) const { return texCoords_[static_cast<size_t>(index)]; }

private:
    std::vector<uint32_t> colours_;
    std::vector<Point2> texCoords_;
    float outlineWidth_ = 2.0f;
    uint32_t outlineColour_ = 0xFFFFFFFF;
    uint32_t defaultColour_ = 0xFFFFFFFF;
    Point2 defaultTexCoord_;
    uint32_t attributes_ = kFill;
};
