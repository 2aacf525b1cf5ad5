// A content of the graphics tests: optional bounds, a group pair, an optional light part
// and children drawn under its own draw with the same cursor, as a composite's are. Its
// draws are logged with what the device showed while it drew.
#pragma once

#include "Framework/ResourceType.h"
#include "graphics/LightStateSet.h"
#include "graphics/RenderContent.h"
#include "graphics/dx9/DX9Device.h"

#include <string>
#include <vector>

namespace contenttest {

class TestContent;

struct DrawEntry {
    const TestContent* content;
    GrCullState top;          // the top cull state while it drew
    const LightState* light;  // the current light state while it drew
};

class TestContent : public CullableContent {
public:
    explicit TestContent(std::vector<DrawEntry>* log = nullptr) : log_(log) {}

    ResourceType* getType() const override
    {
        static ResourceType kind("TestContent", 1);
        return &kind;
    }
    void prepare() override {}
    void draw(ContentDrawCursor* cursor) override
    {
        ContentCullContext context;
        if (!cullForDraw(context, groups, cursor))
            return;
        if (log_)
            log_->push_back({this, gDX9Device.topCullState(), gDX9Device.currentLightState()});
        for (TestContent* child : children)
            child->draw(cursor);
    }
    void drawOverride(ContentDrawCursor* cursor) override { draw(cursor); }
    ContentGroupMasks& getRenderGroups(ContentGroupMasks& out) override
    {
        out = groups;
        return out;
    }
    void createInstance(uint32_t request, ResourceRef& out) override
    {
        lastRequest = request;
        if (request & kOwnMaterial)
            out.set(new TestContent(log_));
        else
            out.set(this);
    }
    // Its record first, filled by index once the children have appended theirs.
    int32_t collectLightParts(LightStateSet& set, int32_t parentIndex) override
    {
        const int32_t index = set.appendRecord(this, parentIndex);
        if (lightPartIndex >= 0) {
            set.addLightPart(lightPartIndex, lightPart);
            set.record(index).lightState = set.getLightState(lightPartIndex);
        }
        int32_t span = 1;
        for (TestContent* child : children)
            span += child->collectLightParts(set, index);
        set.record(index).span = span;
        return span;
    }

    void setBounds(const Point3& centre, float radius)
    {
        boundSphere.set(centre.x, centre.y, centre.z, radius);
        setContentFlags(kBoundsValid, 0);
    }
    void setFlags(uint32_t set, uint32_t clear) { setContentFlags(set, clear); }

    ContentGroupMasks groups;
    std::vector<TestContent*> children;
    int32_t lightPartIndex = -1;
    LightPart lightPart;
    uint32_t lastRequest = 0;

private:
    std::vector<DrawEntry>* log_;
};

} // namespace contenttest
