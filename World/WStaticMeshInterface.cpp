/*
 * Lets scripts change a static mesh's shape and collision primitive through a bound value. A call
 * goes from callMethod through the body table to onMesh, which finds the bound mesh and hands it
 * to a body. The bodies read integer arguments, load a resource by its id and pass the render
 * content to the mesh. The method table and the body table are matched by position.
 */
#include "World/WStaticMeshInterface.h"

#include "Framework/ResourceManager.h"
#include "World/WStaticMesh.h"
#include "graphics/RenderContent.h"
#include "parser/PInt.h"

#include <iterator>

namespace {

using namespace PMethodTable;
using M = WStaticMeshInterface;

constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntInt[] = {&gTypePInt, &gTypePInt, &gTypeInvalid};

constexpr PMethodEntry kMethods[] = {
    {"setShape", method(M::kSetShape, kNone, kInt, kOne)},
    {"setCollisionPrimitive", method(M::kSetCollisionPrimitive, kNone, kIntInt, kTwo)},
};
// A row added without its enum value, or out of enum order, stops the build here.
static_assert(pvRowsRunInOrder(kMethods, M::kSetShape) && std::size(kMethods) == M::kMethodEnd - M::kSetShape);

// The render content of the id's resource, held by `held`; null when it does not load or
// is of another kind.
RenderContent* loadContent(int32_t id, ResourceRef& held)
{
    if (!gResourceManager.getResource(static_cast<ResourceId>(id), held))
        return nullptr;
    return asRenderContent(held);
}

template <void (*Body)(WStaticMesh&, const PVMCallBlock&)>
void onMesh(M& self, const PVMCallBlock& call)
{
    // A value that holds no static mesh makes the call do nothing.
    if (WStaticMesh* mesh = self.getStaticMesh())
        Body(*mesh, call);
}

void setShape(WStaticMesh& mesh, const PVMCallBlock& call)
{
    const int32_t* id = call.argInt(0);
    ResourceRef held;
    if (RenderContent* content = id ? loadContent(*id, held) : nullptr)
        mesh.setShape(content);
}

void setCollisionPrimitive(WStaticMesh& mesh, const PVMCallBlock& call)
{
    const int32_t* kind = call.argInt(0);
    const int32_t* id = call.argInt(1);
    // A missing argument ends the call; an id that does not load still goes on, as null content.
    if (!kind || !id)
        return;
    ResourceRef held;
    // No content: the mesh's own shape.
    mesh.setCollisionPrimitive(*kind, loadContent(*id, held));
}

// Same order as kMethods; the size check below cannot catch two swapped entries.
constexpr WorldMethod<M> kBodies[] = {onMesh<setShape>, onMesh<setCollisionPrimitive>};
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeWStaticMeshInterface gTypeWStaticMeshInterface{"StaticMeshInterface", &gTypeWorldObjectInterface,
                                                             kMethods, 12};

ParserType* WStaticMeshInterface::getScriptType() const
{
    return &gTypeWStaticMeshInterface;
}

void WStaticMeshInterface::copyFrom(const PVariable& other)
{
    setObject(copiedObjectAs<WStaticMesh>(other));
}

void WStaticMeshInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kBodies, kSetShape, index, context))
        WorldObjectInterface::callMethod(index, context);
}

WStaticMesh* WStaticMeshInterface::getStaticMesh() const
{
    return dynamic_cast<WStaticMesh*>(getObject());
}
