// Resources that are their loaded buffer as it stands: IfcDef, an interface file that the
// interface loader parses, and BinaryResource, an opaque blob. Each owns the buffer and
// frees it with itself.
#pragma once

#include "Framework/ResourceBase.h"
#include "Framework/ResourceImage.h"

#include <cstdint>

class IfcDef : public ResourceBase {
public:
    explicit IfcDef(ResourceImage data) : data_(std::move(data)) {}
    ResourceType* getType() const override;

    const uint8_t* getData() const { return data_.data(); }
    uint32_t getSize() const { return data_.size(); }

private:
    ResourceImage data_;
};

class BinaryResource : public ResourceBase {
public:
    explicit BinaryResource(ResourceImage data) : data_(std::move(data)) {}
    ResourceType* getType() const override;

    const uint8_t* getData() const { return data_.data(); }
    uint32_t getSize() const { return data_.size(); }

private:
    ResourceImage data_;
};
