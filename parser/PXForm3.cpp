/*
 * Holds a heap-allocated matrix behind a script value, with a type object that builds and orders
 * such values. Each value keeps the matrix made in its constructor; copies and property loads
 * write into it and never replace it.
 */
#include "parser/PXForm3.h"

#include "parser/PBaseTypes.h"
#include "parser/PPropertyReader.h"
#include "parser/PString.h"
#include "parser/PVMCallBlock.h"

#include <cstring>

constinit TypePXForm3 gTypePXForm3;

namespace {

static_assert(sizeof(XForm3) == 64);

const PXForm3* xformOf(const PVariable* value)
{
    return value && value->getScriptType() == &gTypePXForm3 ? static_cast<const PXForm3*>(value) : nullptr;
}

} // namespace

// PXForm3

PXForm3::PXForm3() : matrix_(std::make_unique<XForm3>())
{
    matrix_->setIdentity();
    // Set explicitly, so the last entry is 1 whatever setIdentity leaves there.
    matrix_->row[3].w = 1.0f;
}

ParserType* PXForm3::getScriptType() const
{
    return &gTypePXForm3;
}

void PXForm3::copyFrom(const PVariable& other)
{
    // The inherited byte copy would duplicate the unique_ptr, and both values would then free one
    // matrix, so the contents are copied instead.
    if (const PXForm3* from = xformOf(&other))
        set(from->matrix());
}

void PXForm3::callMethod(int, PVMContext& context)
{
    // The block still has to be popped, or the caller's stack would stay unbalanced.
    PVMCallBlock(context).finish();
}

void PXForm3::convertTo(ParserType*, PVariable&)
{
}

int PXForm3::toString(char* buffer, int size)
{
    if (buffer && size > 0)
        buffer[0] = 0;
    return 0;
}

void PXForm3::setFromProperty(const PropertyEntry* entry, PVMContext&)
{
    const PPropertyReader* reader = pvPropertyReader();
    float values[16];
    // The floats land in a local array first, so a failed read leaves the matrix as it was.
    if (!entry || !reader || reader->type(*entry) != PPropertyReader::kMatrix || !reader->pointValues(*entry, values))
        return;
    for (int i = 0; i < 4; ++i) {
        Point3& row = matrix_->row[i];
        // For i = 3, values 12 to 14 become the translation and value 15 its w.
        row.set(values[4 * i], values[4 * i + 1], values[4 * i + 2]);
        row.w = values[4 * i + 3];
    }
}

// TypePXForm3

ParserType* TypePXForm3::getBaseType() const
{
    return &gTypePVariable;
}

const char* TypePXForm3::getName() const
{
    return "XForm3";
}

int TypePXForm3::getInstanceSize() const
{
    return static_cast<int>(sizeof(PXForm3));
}

PVariable* TypePXForm3::construct(void* memory) const
{
    return pvConstruct<PXForm3>(memory);
}

const PMethodDescriptor* TypePXForm3::findMethod(const char*) const
{
    return nullptr;
}

const PMethodDescriptor* TypePXForm3::findMethodByIndex(int) const
{
    return nullptr;
}

bool TypePXForm3::canConvertTo(const ParserType* type, bool) const
{
    return pvIsType(type, gTypePString, "string");
}

int TypePXForm3::compare(const PVariable* left, const PVariable* right) const
{
    const PXForm3* a = xformOf(left);
    const PXForm3* b = xformOf(right);
    if (!a || !b)
        return 0;
    // Byte order is not numeric order: on a little-endian machine 1.0f (00 00 80 3F) sorts after
    // 2.0f (00 00 00 40).
    const int order = std::memcmp(&a->matrix(), &b->matrix(), sizeof(XForm3));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}
