/*
 * Builds a graph of named nodes from a template and keeps it ready for searching. Loading takes
 * two passes: loadNodes() makes the node records with their links as target names, and
 * resolveLinks() then turns the names into node pointers, since a link may name a node that comes
 * later. The graph owns the records, so the link pointers are good only as long as the graph
 * lives. The bounds come last, because updateBounds() does nothing until the graph is in the
 * world.
 */
#include "World/WNavGraph.h"

#include "Framework/PropertyBook.h"
#include "Framework/Sphere.h"
#include "World/WorldBase.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

TypedObjectClass WNavGraph::sClass(static_cast<int32_t>(sizeof(WNavGraph)), &constructTypedObject<WNavGraph>,
                                   "WNavGraph", "WorldObject");

namespace {

// The part of a dotted target name after its last '.', so that a graph prefix before the
// node's name makes no difference.
const char* lastComponent(const char* name)
{
    // "GraphA.Node3" gives "Node3"; a name without a dot is returned whole, and one ending in a
    // dot gives an empty text.
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : name;
}

bool isNodeEntry(const PropertyEntry& entry)
{
    const char* name = entry.getName();
    return entry.getSet() && name && compareNoCase(name, "NavNodeHelper") == 0;
}

// The links of a node's "mLinks" set, at most eight; a link to the node's own name is
// skipped.
void loadLinks(const PropertySet& linkSets, WNavNode& node)
{
    for (int i = 0; i < linkSets.getNumEntries() && node.linkCount < WNavNode::kMaxLinks; ++i) {
        const PropertySet* link = linkSets.getEntry(i)->getSet();
        if (!link)
            continue;
        const char* written = PropertySet::stringOf(link->findPropertyLinear("mLink"), nullptr);
        // A link without "mLink" gets an empty target but still takes a slot, so it counts as a
        // link although it will never lead to a node.
        const char* target = written ? lastComponent(written) : "";
        if (!node.name.empty() && std::strcmp(target, node.name.c_str()) == 0)
            continue;
        WNavNode::Link& slot = node.links[node.linkCount++];
        slot.target = target;
        slot.flags = static_cast<uint32_t>(PropertySet::intOf(link->findPropertyLinear("mFlags"), 0));
    }
}

} // namespace

WNavGraph::~WNavGraph()
{
    // The array holds plain pointers, so the records are deleted before its storage is released.
    for (int i = nodes_.count - 1; i >= 0; --i)
        delete nodes_.at<WNavNode>(i);
    nodes_.release();
}

void WNavGraph::init(const PropertySet* templateSet)
{
    initFromTemplate(templateSet);
    loadNodes(templateSet);
    if (gWorld) {
        gWorld->addObject(this);
        // A graph is never processed.
        gWorld->removeFromActiveList(this);
    }
    updateBounds();
}

void WNavGraph::loadNodes(const PropertySet* templateSet)
{
    if (!templateSet)
        return;
    // One slot for each template entry is the upper limit, as an entry makes at most one node.
    reservePointers(nodes_, templateSet->getNumEntries());
    for (int i = 0; i < templateSet->getNumEntries(); ++i) {
        const PropertyEntry* entry = templateSet->getEntry(i);
        if (!isNodeEntry(*entry))
            continue;
        const PropertySet& helper = *entry->getSet();
        auto* node = new WNavNode;
        if (const char* name = PropertySet::stringOf(helper.findPropertyLinear("sName"), nullptr))
            node->name = name;
        node->position = PropertySet::point3Of(helper.findPropertyLinear("ptPosition"), Point3(0.0f, 0.0f, 0.0f));
        node->flags = static_cast<uint32_t>(PropertySet::intOf(helper.findPropertyLinear("nFlags"), 0));
        const PropertyEntry* links = helper.findPropertyLinear("mLinks");
        if (links && links->getSet())
            loadLinks(*links->getSet(), *node);
        // The count is tested before names are resolved, so a node whose links match nothing
        // stays. A node dropped here cannot be a target either: links that name it end up null.
        if (node->linkCount == 0) {
            delete node;
            continue;
        }
        node->index = nodes_.count;
        pushPointer(nodes_, node);
    }
    resolveLinks();
}

void WNavGraph::resolveLinks()
{
    // The first node of each name wins.
    std::unordered_map<std::string_view, WNavNode*> byName;
    // The keys borrow the characters of the node names, which stay unchanged while this local map
    // exists. emplace leaves an existing key alone, which is how the first node of a name wins.
    byName.reserve(static_cast<size_t>(nodes_.count));
    for (int i = 0; i < nodes_.count; ++i) {
        WNavNode* node = getNavNode(i);
        if (!node->name.empty())
            byName.emplace(node->name.c_str(), node);
    }
    for (int i = 0; i < nodes_.count; ++i) {
        WNavNode* node = getNavNode(i);
        for (int l = 0; l < node->linkCount; ++l) {
            WNavNode::Link& link = node->links[l];
            const auto found = link.target.empty() ? byName.end() : byName.find(link.target.c_str());
            link.node = found == byName.end() ? nullptr : found->second;
        }
    }
}

void WNavGraph::updateBounds()
{
    if (!hasFlags(WOF_IN_WORLD) || nodes_.count == 0)
        return;
    BoundSphere sphere;
    for (int i = 0; i < nodes_.count; ++i)
        sphere.addPoint(getNavNode(i)->position);
    Point3 local;
    // Node positions are in world space, so the sphere's centre is taken back through the graph's
    // transform before it is stored.
    transform_.mulInversePoint(sphere.getCentre(), local);
    setBounds(local, sphere.radius);
    onTransformChanged(nullptr);
}

int WNavGraph::indexOfNode(const WNavNode* node) const
{
    // The slot is compared as well as the range: a node of another graph with index 3 passes the
    // range test but is not the node in slot 3 here.
    if (!node || node->index < 0 || node->index >= nodes_.count || getNavNode(node->index) != node)
        return -1;
    return node->index;
}

WNavNode* WNavGraph::findNavNode(const char* name) const
{
    // The name tests sit in the loop condition, so a null or empty name ends in null and can never
    // match a nameless node.
    for (int i = 0; name && name[0] && i < nodes_.count; ++i)
        if (std::strcmp(getNavNode(i)->name.c_str(), name) == 0)
            return getNavNode(i);
    return nullptr;
}
