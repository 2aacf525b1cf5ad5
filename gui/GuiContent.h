// The resources an interface file names ("bundle" elements), held by the interface for
// its whole life: a bitmap stays loaded, a string table stays pushed.
#pragma once

#include "Framework/ResourceBase.h"
#include "Framework/String.h"
#include "gui/GuiAssetProvider.h"

#include <cstdint>
#include <memory>

class GuiContent {
public:
    // Kinds of the asset provider's table a content is made for, and the plain kind.
    static constexpr uint32_t kImage = 1;
    static constexpr uint32_t kFlipBook = 2;
    static constexpr uint32_t kLocalization = 64;
    static constexpr uint32_t kPlain = 0x20001;

    GuiContent() : GuiContent(kPlain) {}
    GuiContent(const GuiContent&) = delete;
    GuiContent& operator=(const GuiContent&) = delete;
    virtual ~GuiContent() = default;
    // Stores the name; the records of resources fetch theirs by it too.
    virtual void load(const char* name) { name_.assignText(name ? name : ""); }

    uint32_t getKind() const { return kind_; }
    const char* getName() const { return name_.c_str(); }

    // The kind a record made for `kind` stores: images and flip books are bitmaps.
    static uint32_t storedKind(uint32_t kind);
    // The record of that kind, not loaded yet.
    static std::unique_ptr<GuiContent> make(uint32_t kind);

protected:
    explicit GuiContent(uint32_t kind) : kind_(kind) {}

private:
    uint32_t kind_;
    String name_;
};

// A texture or flip book kept loaded; empty when the name finds neither.
class GuiBitmapContent : public GuiContent {
public:
    GuiBitmapContent() : GuiContent(kImage) {}
    // Given back through the asset provider.
    ~GuiBitmapContent() override;
    void load(const char* name) override;
    ResourceBase* getResource() const { return ref_.get(); }

private:
    ResourceRef ref_;
};

// A string table pushed on the localization manager while the record lives; nothing is
// pushed when the name is no string table.
class GuiLocalizationContent : public GuiContent {
public:
    GuiLocalizationContent() : GuiContent(kLocalization) {}
    void load(const char* name) override;
    bool isPushed() const { return holder_ != nullptr; }

private:
    std::unique_ptr<GuiLocalizerHolder> holder_;
};
