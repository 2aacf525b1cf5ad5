// The render groups "Opaque" (2, the default opaque group) and the given others, read from
// a book into a graphics configuration that stands as gGrConfig until restored.
#pragma once

#include "Framework/PropertyBook.h"
#include "graphics/GrConfig.h"
#include "tests/support/BundleWriter.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace worldtest {

class RenderGroupsConfig {
public:
    struct Group {
        const char* name;
        int32_t value;
    };

    RenderGroupsConfig() = default;
    RenderGroupsConfig(const RenderGroupsConfig&) = delete;
    RenderGroupsConfig& operator=(const RenderGroupsConfig&) = delete;
    ~RenderGroupsConfig() { restore(); }

    void install(std::initializer_list<Group> others);
    void restore();

private:
    GrConfig config_;
    GrConfig* previous_ = nullptr;
    bool installed_ = false;
    testsupport::Bytes bytes_;
    std::unique_ptr<PropertyBook> book_;
};

} // namespace worldtest
