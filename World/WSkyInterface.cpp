/*
 * Connects the script methods of "Sky" to a WSky. callMethod offers the index to kBodies, counted
 * from kSetShape; onBound finds the sky, and the body checks its argument before it forwards the
 * value. An index the table does not take goes on to the base class. The enum, kMethods and
 * kBodies have to keep one common order.
 */
#include "World/WSkyInterface.h"

#include "Framework/ResourceManager.h"
#include "World/WSky.h"
#include "graphics/NodeTreeAnim.h"
#include "graphics/RenderContent.h"
#include "parser/PColor.h"
#include "parser/PInt.h"

#include <iterator>

namespace {

using namespace PMethodTable;
using B = WSkyInterface;

constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
// Each parameter list ends with gTypeInvalid.
constexpr ParserType* const kColor[] = {&gTypePColor, &gTypeInvalid};

constexpr PMethodEntry kMethods[] = {
    {"setShape", method(B::kSetShape, kNone, kInt, kOne)},
    {"setAnim", method(B::kSetAnim, kNone, kInt, kOne)},
    {"setColorAdd", method(B::kSetColorAdd, kNone, kColor, kOne)},
    {"setColorMultiply", method(B::kSetColorMultiply, kNone, kColor, kOne)},
};
// Four rows must fill kSetShape up to kMethodEnd; an enum entry without its row stops the build
// here.
static_assert(pvRowsRunInOrder(kMethods, B::kSetShape) && std::size(kMethods) == B::kMethodEnd - B::kSetShape);

// The body is a template argument, so each instance is a plain function that fits in kBodies. A
// value with no sky bound makes the call do nothing.
template <void (*Body)(WSky&, const PVMCallBlock&)>
void onBound(B& self, const PVMCallBlock& call)
{
    if (WSky* bound = self.getSky())
        Body(*bound, call);
}

void setShape(WSky& sky, const PVMCallBlock& call)
{
    const int32_t* id = call.argInt(0);
    ResourceRef held;
    // The id is tested before it is read, and held keeps the resource referenced until setShape
    // returns.
    if (!id || !gResourceManager.getResource(static_cast<ResourceId>(*id), held))
        return;
    if (RenderContent* content = asRenderContent(held))
        sky.setShape(content);
}

void setAnim(WSky& sky, const PVMCallBlock& call)
{
    const int32_t* id = call.argInt(0);
    ResourceRef held;
    // The node flag comes before the lookup, so a sky that cannot animate asks for no resource.
    if (!id || !sky.hasFlags(WOF_HAS_NODES) || !gResourceManager.getResource(static_cast<ResourceId>(*id), held))
        return;
    if (asNodeTreeAnim(held))
        sky.setAnim(held.get());
}

void setColorAdd(WSky& sky, const PVMCallBlock& call)
{
    if (const auto* colour = call.argAs<PColor>(0))
        sky.renderObject().setColorAdd(colour->get());
}

void setColorMultiply(WSky& sky, const PVMCallBlock& call)
{
    if (const auto* colour = call.argAs<PColor>(0))
        sky.renderObject().setColorMultiply(colour->get());
}

constexpr WorldMethod<B> kBodies[] = {
    onBound<setShape>, onBound<setAnim>, onBound<setColorAdd>, onBound<setColorMultiply>,
};
// This compares only the counts; two bodies in the wrong order would still build.
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeWSkyInterface gTypeWSkyInterface{"Sky", &gTypeWorldObjectInterface, kMethods, 12};

ParserType* WSkyInterface::getScriptType() const
{
    return &gTypeWSkyInterface;
}

void WSkyInterface::copyFrom(const PVariable& other)
{
    setObject(copiedObjectAs<WSky>(other));
}

void WSkyInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kBodies, kSetShape, index, context))
        WorldObjectInterface::callMethod(index, context);
}

WSky* WSkyInterface::getSky() const
{
    return dynamic_cast<WSky*>(getObject());
}
