/*
 * Lets scripts read and edit a navigation graph and its nodes through two value types. Each type
 * has a table of method signatures and a parallel table of bodies; callMethod() turns a method
 * index into a body, and indexes outside the type's own range go to the base class. A graph value
 * hands out node values, which carry the graph along with the node because the graph owns the
 * node's memory. Bodies run only on a bound value, and most of them leave the result alone when an
 * argument is missing or nothing matches.
 */
#include "World/WNavGraphInterface.h"

#include "Framework/String.h"
#include "World/WNavGraph.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"

#include <cstring>
#include <iterator>

namespace {

using namespace PMethodTable;
using G = WNavGraphInterface;
using N = NavNodeInterface;

// gTypeInvalid does two jobs here: as a result type it stands for no result, and in the argument
// lists below it marks the end.
constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* kNode = &gTypeNavNodeInterface;
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntInt[] = {&gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
constexpr ParserType* const kTextInt[] = {&gTypePString, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kPoint[] = {&gTypePPoint3, &gTypeInvalid};

constexpr PMethodEntry kGraphMethods[] = {
    {"temporaryVariable", method(G::kTemporaryVariable, kNone, kInt, kOne)},
    {"getNumNodes", method(G::kGetNumNodes, &gTypePInt)},
    {"getNavNodeByName", method(G::kGetNavNodeByName, kNode, kText, kOne)},
    {"getNavNodeByIndex", method(G::kGetNavNodeByIndex, kNode, kInt, kOne)},
};
// A row's position has to match its enum value, because calls arrive as indexes. A method added to
// the enum or to the table alone stops the build here.
static_assert(pvRowsRunInOrder(kGraphMethods, G::kTemporaryVariable) &&
              std::size(kGraphMethods) == G::kMethodEnd - G::kTemporaryVariable);

constexpr PMethodEntry kNodeMethods[] = {
    {"isValid", method(N::kIsValid, &gTypePInt)},
    {"getName", method(N::kGetName, &gTypePString)},
    {"getFlags", method(N::kGetFlags, &gTypePInt)},
    {"setFlags", method(N::kSetFlags, kNone, kInt, kOne)},
    {"setPosition", method(N::kSetPosition, kNone, kPoint, kOne)},
    {"getPosition", method(N::kGetPosition, &gTypePPoint3)},
    {"getLinkedNodeByName", method(N::kGetLinkedNodeByName, kNode, kText, kOne)},
    {"getLinkedNodeByIndex", method(N::kGetLinkedNodeByIndex, kNode, kInt, kOne)},
    {"getLinkFlagsByName", method(N::kGetLinkFlagsByName, &gTypePInt, kText, kOne)},
    {"getLinkFlagsByIndex", method(N::kGetLinkFlagsByIndex, &gTypePInt, kInt, kOne)},
    {"setLinkFlagsByName", method(N::kSetLinkFlagsByName, kNone, kTextInt, kTwo)},
    {"setLinkFlagsByIndex", method(N::kSetLinkFlagsByIndex, kNone, kIntInt, kTwo)},
};
static_assert(pvRowsRunInOrder(kNodeMethods, N::kIsValid) && std::size(kNodeMethods) == N::kMethodEnd - N::kIsValid);

// A node result pointed at a node of the graph (unbound for null).
void bindNodeResult(const PVMCallBlock& call, WNavGraph* graph, WNavNode* node)
{
    // A result that is not a node value gives null here, and the call then binds nothing.
    if (auto* result = call.resultAs<NavNodeInterface>())
        result->bind(graph, node);
}

// ---- "NavGraphInterface" -----------------------------------------------------

template <void (*Body)(WNavGraph&, const PVMCallBlock&)>
void onGraph(G& self, const PVMCallBlock& call)
{
    // Body is a template argument, so each method gets a plain function with the null test built
    // in. On a value without a graph the call does nothing and sets no result.
    if (WNavGraph* graph = self.getNavGraph())
        Body(*graph, call);
}

void temporaryVariable(WNavGraph& graph, const PVMCallBlock& call)
{
    if (const int32_t* value = call.argInt(0))
        graph.setTemporaryVariable(*value);
}

void getNumNodes(WNavGraph& graph, const PVMCallBlock& call)
{
    call.setResultInt(graph.getNavNodeCount());
}

void getNavNodeByName(WNavGraph& graph, const PVMCallBlock& call)
{
    const char* name = call.argText(0);
    // An unknown name leaves the result as it was; only a match binds it.
    if (WNavNode* node = name ? findNavNodeByScriptName(graph, name) : nullptr)
        bindNodeResult(call, &graph, node);
}

void getNavNodeByIndex(WNavGraph& graph, const PVMCallBlock& call)
{
    const int32_t* index = call.argInt(0);
    // The range is tested before the node is fetched: in a graph of 3 nodes, 0 to 2 bind a node,
    // while -1 and 3 leave the result alone.
    if (index && *index >= 0 && *index < graph.getNavNodeCount())
        bindNodeResult(call, &graph, graph.getNavNode(*index));
}

// Same order as kGraphMethods, since one index serves both tables. The assertion below compares
// only the lengths, so two swapped rows would still build and run the wrong body.
constexpr WorldMethod<G> kGraphBodies[] = {
    onGraph<temporaryVariable>,
    onGraph<getNumNodes>,
    onGraph<getNavNodeByName>,
    onGraph<getNavNodeByIndex>,
};
static_assert(std::size(kGraphBodies) == std::size(kGraphMethods));

// ---- "NavNodeInterface" ------------------------------------------------------

using NodeMethod = void (*)(WNavGraph&, WNavNode&, const PVMCallBlock&);

// The link's node when it has one with exactly that name; nameless nodes match nothing.
bool linkNamed(const WNavNode::Link& link, const char* name)
{
    // The name compared is that of the node reached, not the target text stored in the link, so an
    // unresolved link matches nothing. Case counts here, unlike in findNavNodeByScriptName, and a
    // graph prefix is not removed.
    return link.node && !link.node->name.empty() && std::strcmp(link.node->name.c_str(), name) == 0;
}

// The last link of the node to a node of that name, or null.
WNavNode::Link* lastLinkNamed(WNavNode& node, const char* name)
{
    WNavNode::Link* found = nullptr;
    // The loop runs on after a match, so a later link to the same name replaces an earlier one.
    for (int i = 0; i < node.linkCount; ++i) {
        if (linkNamed(node.links[i], name))
            found = &node.links[i];
    }
    return found;
}

WNavNode::Link* linkAt(WNavNode& node, const int32_t* index)
{
    // A missing argument arrives as a null index and is handled like one out of range. The bound
    // is linkCount, not the array size, so unused slots are out of reach.
    return index && *index >= 0 && *index < node.linkCount ? &node.links[*index] : nullptr;
}

void getName(WNavGraph&, WNavNode& node, const PVMCallBlock& call)
{
    call.setResultText(node.name.c_str());
}

void getFlags(WNavGraph&, WNavNode& node, const PVMCallBlock& call)
{
    // Scripts have only signed integers, so the top bit shows as a negative number: 0x80000000
    // reads as -2147483648. The cast in setFlags turns it back into the same bits.
    call.setResultInt(static_cast<int32_t>(node.flags));
}

void setFlags(WNavGraph&, WNavNode& node, const PVMCallBlock& call)
{
    // The whole word is replaced. To change one flag, a script has to read the flags, change that
    // bit and write them back, or it clears the others.
    if (const int32_t* flags = call.argInt(0))
        node.flags = static_cast<uint32_t>(*flags);
}

// A point that is not finite is refused: it would poison the path costs.
void setPosition(WNavGraph&, WNavNode& node, const PVMCallBlock& call)
{
    Point3 position;
    if (finitePointArg(call, 0, position))
        node.position = position;
}

void getPosition(WNavGraph&, WNavNode& node, const PVMCallBlock& call)
{
    if (auto* result = call.resultAs<PPoint3>())
        result->set(node.position);
}

void getLinkedNodeByName(WNavGraph& graph, WNavNode& node, const PVMCallBlock& call)
{
    const char* name = call.argText(0);
    // A link found by name has a node, as linkNamed demands one, so this never unbinds the result.
    if (const WNavNode::Link* link = name ? lastLinkNamed(node, name) : nullptr)
        bindNodeResult(call, &graph, link->node);
}

// A link to no node unbinds the result.
void getLinkedNodeByIndex(WNavGraph& graph, WNavNode& node, const PVMCallBlock& call)
{
    if (const WNavNode::Link* link = linkAt(node, call.argInt(0)))
        bindNodeResult(call, &graph, link->node);
}

void getLinkFlagsByName(WNavGraph&, WNavNode& node, const PVMCallBlock& call)
{
    const char* name = call.argText(0);
    // Where two links lead to nodes of the same name, this reads the flags of the last one.
    if (const WNavNode::Link* link = name ? lastLinkNamed(node, name) : nullptr)
        call.setResultInt(static_cast<int32_t>(link->flags));
}

void getLinkFlagsByIndex(WNavGraph&, WNavNode& node, const PVMCallBlock& call)
{
    if (const WNavNode::Link* link = linkAt(node, call.argInt(0)))
        call.setResultInt(static_cast<int32_t>(link->flags));
}

void setLinkFlagsByName(WNavGraph&, WNavNode& node, const PVMCallBlock& call)
{
    const char* name = call.argText(0);
    const int32_t* flags = call.argInt(1);
    if (!name || !flags)
        return;
    // Every matching link is written, while the getter reads just the last: with links 0 and 2
    // both leading to "A", both get the new flags and getLinkFlagsByName answers from link 2. No
    // match changes nothing.
    for (int i = 0; i < node.linkCount; ++i) {
        if (linkNamed(node.links[i], name))
            node.links[i].flags = static_cast<uint32_t>(*flags);
    }
}

void setLinkFlagsByIndex(WNavGraph&, WNavNode& node, const PVMCallBlock& call)
{
    WNavNode::Link* link = linkAt(node, call.argInt(0));
    const int32_t* flags = call.argInt(1);
    if (link && flags)
        link->flags = static_cast<uint32_t>(*flags);
}

// The rows of kNodeMethods without the first: "isValid" has no body here because it must also
// answer when there is no node to pass. The assertion below allows for that one row.
constexpr NodeMethod kNodeBodies[] = {
    getName,
    getFlags,
    setFlags,
    setPosition,
    getPosition,
    getLinkedNodeByName,
    getLinkedNodeByIndex,
    getLinkFlagsByName,
    getLinkFlagsByIndex,
    setLinkFlagsByName,
    setLinkFlagsByIndex,
};
static_assert(std::size(kNodeBodies) + 1 == std::size(kNodeMethods));

} // namespace

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeWNavGraphInterface gTypeWNavGraphInterface{"NavGraphInterface", &gTypeWorldObjectInterface,
                                                         kGraphMethods, 12};
// {table pointer, record pointer}: 8 bytes in 32-bit code.
constinit TypeNavNodeInterface gTypeNavNodeInterface{"NavNodeInterface", &gTypePVariable, kNodeMethods, 8};

WNavNode* findNavNodeByScriptName(const WNavGraph& graph, const char* name)
{
    // "GraphA.Node3" and "node3" both find a node named "Node3". The name must not be null, as
    // strrchr reads it at once; getNavNodeByName tests it before the call. Where names differ only
    // in case, the first node in array order is returned.
    const char* dot = std::strrchr(name, '.');
    const char* wanted = dot ? dot + 1 : name;
    for (int i = 0; i < graph.getNavNodeCount(); ++i) {
        WNavNode* node = graph.getNavNode(i);
        // compareNoCase needs two texts: a nameless node matches nothing.
        if (node && !node->name.empty() && compareNoCase(node->name.c_str(), wanted) == 0)
            return node;
    }
    return nullptr;
}

ParserType* WNavGraphInterface::getScriptType() const
{
    return &gTypeWNavGraphInterface;
}

void WNavGraphInterface::copyFrom(const PVariable& other)
{
    setObject(copiedObjectAs<WNavGraph>(other));
}

void WNavGraphInterface::callMethod(int index, PVMContext& context)
{
    // Own methods are tried first; an index that runWorldMethod does not take belongs to the base
    // type and is passed on with the same context.
    if (!runWorldMethod(*this, kGraphBodies, kTemporaryVariable, index, context))
        WorldObjectInterface::callMethod(index, context);
}

WNavGraph* WNavGraphInterface::getNavGraph() const
{
    // The cast is made at each use, so an object that is not a graph counts as no graph.
    return dynamic_cast<WNavGraph*>(getObject());
}

ParserType* NavNodeInterface::getScriptType() const
{
    return &gTypeNavNodeInterface;
}

void NavNodeInterface::copyFrom(const PVariable& other)
{
    // A value of another type, or a node value that is no longer valid, unbinds this one, so a
    // dead node pointer is not passed on by copying.
    const auto* source = dynamic_cast<const NavNodeInterface*>(&other);
    if (source && source->isValid())
        bind(source->getGraph(), source->node_);
    else
        bind(nullptr, nullptr);
}

void NavNodeInterface::bind(WNavGraph* graph, WNavNode* node)
{
    // Node and graph are set or cleared together. A node without its graph could not be checked
    // for life, since the node pointer itself carries no id.
    if (!graph || !node) {
        node_ = nullptr;
        graph_.set(nullptr);
        return;
    }
    node_ = node;
    graph_.set(graph);
}

WNavGraph* NavNodeInterface::getGraph() const
{
    // The static_cast holds because bind() accepts only a WNavGraph.
    return node_ ? static_cast<WNavGraph*>(graph_.get()) : nullptr;
}

void NavNodeInterface::callMethod(int index, PVMContext& context)
{
    // An index below kIsValid wraps round to a huge unsigned number, so this one comparison
    // catches both ends of the range. The base then gets the context before a call block has been
    // made on it.
    const auto at = static_cast<uint32_t>(index - kIsValid);
    if (at >= std::size(kNodeMethods)) {
        PVariable::callMethod(index, context);
        return;
    }
    PVMCallBlock call(context);
    // "isValid" answers on an unbound value too.
    if (index == kIsValid) {
        call.setResultInt(isValid() ? 1 : 0);
    } else if (WNavNode* node = getNode()) {
        // Body 0 is "getName", which is method 1, hence at - 1; "isValid" at 0 never gets here.
        // The graph is dereferenced without a test, so getNode() has to be null whenever
        // getGraph() is.
        kNodeBodies[at - 1](*getGraph(), *node, call);
    }
    // Reached on an unbound value too, so the call is completed even when no body ran.
    call.finish();
}

int TypeNavNodeInterface::compare(const PVariable* left, const PVariable* right) const
{
    const auto* a = dynamic_cast<const NavNodeInterface*>(left);
    const auto* b = dynamic_cast<const NavNodeInterface*>(right);
    // A value of another type counts as an unbound node, so it equals an unbound one.
    const WNavNode* leftNode = a ? a->getNode() : nullptr;
    const WNavNode* rightNode = b ? b->getNode() : nullptr;
    if (leftNode == rightNode)
        return 0;
    if (leftNode && !rightNode)
        return -1;
    // Reached for two different nodes as well as for a node only on the right. Two different nodes
    // give 1 whichever comes first, so the result tells equality and is no order to sort by.
    return 1;
}
