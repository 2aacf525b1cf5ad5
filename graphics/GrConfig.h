// The render-group configuration, `gGrConfig`: named group bits ("rg_Sky",
// "rg_Reflection", ...) and the default opaque, alpha, skinned and lit groups. The
// device makes it when it loads its shared resources, from "\GrConfig.prx.prd" when the
// device is open and the book reads, else from the built-in groups, and deletes it with
// its shared resources; gGrConfig is null in between.
#pragma once

#include "Framework/String.h"
#include "Framework/VirtualBase.h"

#include <cstdint>
#include <vector>

class PropertyBook;

struct GrRenderGroup {
    String name;
    uint32_t bits = 0;
};

class GrConfig : public VirtualBase {
public:
    static constexpr const char* kResourceName = "\\GrConfig.prx.prd";

    // The built-in groups "Opaque" 2, "Alpha" 4, "Skinned" 8 and "Lit" 16, each the
    // default of its kind.
    GrConfig();

    void setBuiltIns();
    // Resolves and loads the book synchronously and reads it; false (and the built-ins)
    // when the name resolves to no id, the resource is no property book or the book has
    // no "EnumList" set with a nested "RenderGroups".
    bool load();
    // "EnumList" / "RenderGroups": one group per nested set, its name the set's name and
    // its bits the integer "Value"; entries that are no nested set, or have no integer
    // "Value", are skipped. A group whose nested "properties" set holds a non-zero
    // "DefaultAlpha", "DefaultOpaque", "DefaultSkinned" or "DefaultLit" becomes that
    // default; defaults start at 1. False, changing nothing, without the two sets.
    bool readBook(const PropertyBook& book);

    // OR of the bits of the groups named in the text. Tokens start at an ASCII letter and
    // run over letters, digits and '_'; "//" skips to the end of the line; anything else
    // separates. A token names the first group, in table order, whose whole name equals
    // it ignoring case; unknown names add nothing.
    uint32_t groupMaskFromNames(const char* text) const;

    int groupCount() const { return static_cast<int>(groups_.size()); }
    const GrRenderGroup& group(int index) const { return groups_[static_cast<size_t>(index)]; }
    uint32_t defaultOpaque() const { return defaultOpaque_; }
    uint32_t defaultAlpha() const { return defaultAlpha_; }
    uint32_t defaultSkinned() const { return defaultSkinned_; }
    uint32_t defaultLit() const { return defaultLit_; }

private:
    std::vector<GrRenderGroup> groups_;
    uint32_t defaultOpaque_ = 2;
    uint32_t defaultAlpha_ = 4;
    uint32_t defaultSkinned_ = 8;
    uint32_t defaultLit_ = 16;
};

extern GrConfig* gGrConfig;
