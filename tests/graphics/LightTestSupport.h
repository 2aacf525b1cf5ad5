// Shared pieces of the light tests: a property book made by the test writer and kept for
// the life of the object, and light descriptions built in one line.
#pragma once

#include "Framework/PropertyBook.h"
#include "graphics/ManagedLight.h"
#include "tests/support/PropertyBookWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace lighttest {

using testsupport::PropertyBookWriter;

class Book {
public:
    explicit Book(const std::function<void(PropertyBookWriter&)>& fill)
    {
        PropertyBookWriter writer;
        fill(writer);
        image_ = writer.build();
        PropertyBookTables tables;
        EXPECT_TRUE(PropertyBook::locateTables(image_.data(), static_cast<uint32_t>(image_.size()), tables));
        book_.reset(PropertyBook::constructInPlace(image_.data(), static_cast<uint32_t>(image_.size()), 0, tables));
        EXPECT_NE(book_, nullptr);
        if (book_)
            book_->unlinkDynamic();
    }
    const PropertySet* set(const char* name) const { return book_ ? book_->findSet(name) : nullptr; }

private:
    testsupport::Bytes image_;
    std::unique_ptr<PropertyBook> book_;
};

inline LightDesc pointLight(const Point3& at, float grey, float range = 0.0f)
{
    LightDesc d = LightDesc::defaults(LightDesc::kPoint);
    d.position = at;
    d.diffuse = Color(grey, grey, grey, 1.0f);
    if (range > 0.0f)
        d.setLinearFalloff(0.0f, range, 0);
    return d;
}

inline LightDesc directionalLight(const Point3& direction, float grey)
{
    LightDesc d = LightDesc::defaults(LightDesc::kDirectional);
    d.setDirection(direction);
    d.diffuse = Color(grey, grey, grey, 1.0f);
    return d;
}

} // namespace lighttest
