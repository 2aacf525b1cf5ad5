#include "gui/GuiPick.h"

#include "gui/Gui2D.h"
#include "gui/GuiCamController.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiScript.h"

#include <cmath>

namespace {

// One pick: the ray in the space of the node being searched, the factor from that
// space's distances to the camera ray's, and the answer so far.
struct PickSearch {
    uint32_t mask;
    bool nearest;
    Point3 pixel;
    GuiObject* answer = nullptr;
    int part = 0;
    float best = 1e20f;
    // The answer was hit-tested in a 2D layer (it has no distance on the ray).
    bool answerFlat = false;
};

// The ray into the space under a transform; false when the transform flattens it.
bool intoSpace(const XForm3& transform, Ray& ray, float& scale)
{
    // The inverse of the rotation rows; the position is taken off first.
    XForm3 inverse;
    inverse.setInverse(transform);
    Point3 origin, direction;
    inverse.mulVec(ray.origin - transform.row[3], origin);
    inverse.mulVec(ray.direction, direction);
    const float length = direction.length();
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    ray.origin = origin;
    ray.direction = direction * (1.0f / length);
    scale = 1.0f / length;
    return true;
}

bool isCandidate(const GuiObject& node, uint32_t mask)
{
    const uint32_t flags = node.getFlags();
    if (mask != 0 && !(flags & mask))
        return false;
    if (flags & GuiObject::kNotPickable)
        return false;
    return !(flags & GuiObject::kNoDraw) || (flags & GuiObject::kPickEmpty);
}

// True when the search may end (first-hit form with an answer).
bool searchNode(GuiObject& node, Ray ray, float toCamera, PickSearch& search)
{
    const uint32_t flags = node.getFlags();
    if (flags & (GuiObject::kHidden | GuiObject::kContainerHidden))
        return false;
    const uint32_t bits = gGuiMgr->getRenderContextBits();
    XForm3 local;
    node.getLocalXForm(local);
    float s = 1.0f;
    if (!intoSpace(local, ray, s))
        return false;
    toCamera *= s;
    if (node.getType() == GuiObject::k2D && node.isType(GuiObject::k2D) && static_cast<Gui2D&>(node).isMapped()) {
        gGuiMgr->setRenderContextBits(gGuiMgr->getRenderContextBits() | GuiManager::kViewPushed);
        // The pixel's design position, looking into the layer.
        ray.origin = static_cast<Gui2D&>(node).fromDevice(search.pixel);
        ray.direction = Point3(0.0f, 0.0f, 1.0f);
    }
    bool done = false;
    if (isCandidate(node, search.mask)) {
        if (gGuiMgr->getRenderContextBits() & GuiManager::kViewPushed) {
            const int part = node.hitTest(ray.origin);
            if (part != 0 && (!search.nearest || !search.answerFlat)) {
                search.answer = &node;
                search.part = part;
                search.answerFlat = true;
                done = !search.nearest;
            }
        } else {
            float distance = 0.0f;
            const int part = node.pick(ray, distance);
            if (part != 0) {
                if (!search.nearest) {
                    search.answer = &node;
                    search.part = part;
                    done = true;
                } else if (!search.answerFlat && distance * toCamera <= search.best) {
                    search.answer = &node;
                    search.part = part;
                    search.best = distance * toCamera;
                }
            }
        }
    }
    for (GuiObject* c = node.getLastChild(); c && !done; c = c->getPrevSibling())
        done = searchNode(*c, ray, toCamera, search);
    gGuiMgr->setRenderContextBits(bits);
    return done;
}

} // namespace

GuiObject* pickInTree(GuiObject* root, float x, float y, uint32_t mask, int* part, Point3* point)
{
    GuiCamController* const camera = gGuiMgr && root ? gGuiMgr->getCamController() : nullptr;
    if (!camera)
        return nullptr;
    const uint32_t bits = gGuiMgr->getRenderContextBits();
    // The whole pixel under the position.
    const float px = static_cast<float>(guiTruncate(x + 0.5f));
    const float py = static_cast<float>(guiTruncate(y + 0.5f));
    Ray cameraRay;
    camera->getView().pickRay(px, py, cameraRay.origin, cameraRay.direction);
    Ray ray = cameraRay;
    float toCamera = 1.0f;
    GuiObject* above = root->getParent();
    if (!above && root->getType() == GuiObject::kInterface && root->isType(GuiObject::kInterface)) {
        above = static_cast<GuiInterface*>(root)->getHost();
        if (above)
            gGuiMgr->setRenderContextBits(bits | GuiManager::kInInterface);
    }
    PickSearch search{mask, point != nullptr, Point3(px, py, 0.0f)};
    bool reachable = true;
    if (above) {
        XForm3 tree;
        above->getTreeXForm(tree);
        reachable = intoSpace(tree, ray, toCamera);
    }
    if (reachable)
        searchNode(*root, ray, toCamera, search);
    gGuiMgr->setRenderContextBits(bits);
    if (part)
        *part = search.part;
    if (point && search.answer && !search.answerFlat)
        *point = cameraRay.origin + cameraRay.direction * search.best;
    return search.answer;
}
