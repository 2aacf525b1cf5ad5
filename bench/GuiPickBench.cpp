// Times GUI picking and the sizer's layout against plain references, side by side in one
// run (bench/BenchCompare.h: interleaved repetitions, medians and the ratio's range;
// below 1 the project is faster).
//
// pickInTree with mask 0x8 in its nearest form over a tree of 1000 nodes (three children
// a node, every third node clickable, each facing the GUI camera with a pick plane)
// against a plain recursive walk of the same nodes that brings the ray into each node's
// space and picks every clickable one, keeping the nearest. A row sizer of 64 children
// stretched to its size, updated with updateTree, against updateTree of the same 64
// children under a plain node (the walk without the layout). Every run checks its
// answer. Before timing, each case's project side runs 1000 times under an allocation
// counter: any heap allocation fails the program.
#include "Framework/Plane.h"
#include "gui/GuiCamController.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiPick.h"
#include "gui/GuiScript.h"
#include "gui/GuiSizer.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kNodes = 1000;
constexpr int kChildren = 3;
constexpr int kSizerChildren = 64;

// Faces the camera (its local z turned to the GUI's -y); picks its plane within a
// half size of 4.
class PlaneNode : public GuiObject {
public:
    explicit PlaneNode(bool clickable, float y)
    {
        clearFlags(kNoDraw);
        if (clickable)
            setFlags(kClickable);
        XForm3& x = *getXForm();
        x.row[1].set(0.0f, 0.0f, 1.0f);
        x.row[2].set(0.0f, -1.0f, 0.0f);
        x.row[3] = Point3(0.0f, y, 0.0f);
    }
    int pick(const Ray& ray, float& distance) override
    {
        if (std::fabs(ray.direction.z) < 1e-9f)
            return 0;
        const float t = -ray.origin.z / ray.direction.z;
        const Point3 at = ray.origin + ray.direction * t;
        if (t < 0.0f || std::fabs(at.x) > 4.0f || std::fabs(at.y) > 4.0f)
            return 0;
        distance = t;
        return 1;
    }
};

class BoxNode : public GuiObject {
public:
    bool getBounds(Bounds3& box, bool) override
    {
        box.min = Point3();
        box.max = Point3(10.0f, 10.0f, 0.0f);
        return true;
    }
};

int buildTree(GuiObject& root)
{
    std::vector<GuiObject*> level{&root};
    int count = 1;
    for (size_t at = 0; at < level.size() && count < kNodes; ++at) {
        for (int c = 0; c < kChildren && count < kNodes; ++c, ++count) {
            // Small steps along the ray keep every plane in front of the camera.
            GuiObject* child = new PlaneNode(count % 3 == 0, 0.001f);
            level[at]->addChild(child, nullptr, false);
            level.push_back(child);
        }
    }
    return count;
}

struct Nearest {
    GuiObject* node = nullptr;
    float distance = 1e20f;
};

// The reference: every node's inverse transform on the ray, every clickable node picked.
void plainPick(GuiObject* node, Ray ray, float toCamera, Nearest& best)
{
    XForm3 local, inverse;
    node->getLocalXForm(local);
    inverse.setInverse(local);
    Point3 origin, direction;
    inverse.mulVec(ray.origin - local.row[3], origin);
    inverse.mulVec(ray.direction, direction);
    const float length = direction.length();
    ray.origin = origin;
    ray.direction = direction * (1.0f / length);
    toCamera /= length;
    float distance = 0.0f;
    if ((node->getFlags() & GuiObject::kClickable) && node->pick(ray, distance) && distance * toCamera <= best.distance) {
        best.node = node;
        best.distance = distance * toCamera;
    }
    for (GuiObject* c = node->getLastChild(); c; c = c->getPrevSibling())
        plainPick(c, ray, toCamera, best);
}

// A display of 640 x 480 for the camera's view.
class BenchManager : public GuiManager {
protected:
    void getBackBufferSize(int& width, int& height) const override
    {
        width = 640;
        height = 480;
    }
    void getClientSize(int& width, int& height) const override { getBackBufferSize(width, height); }
};

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    int status = 0;
    GuiManager* const saved = gGuiMgr;
    {
        BenchManager manager;
        gGuiMgr = &manager;
        manager.init();

        GuiInterface root;
        const int nodes = buildTree(root);
        Point3 origin, direction;
        manager.getCamController()->getView().pickRay(320.0f, 240.0f, origin, direction);
        const Ray cameraRay{origin, direction};
        // The nearest clickable node, as the reference finds it.
        Nearest expected;
        plainPick(&root, cameraRay, 1.0f, expected);
        if (!expected.node) {
            std::fprintf(stderr, "the reference picks nothing\n");
            return 1;
        }

        GuiSizer sizer;
        sizer.setOptions(GuiSizer::kRow | GuiSizer::kStretchToSize);
        sizer.setSize(1280.0f);
        GuiObject plain;
        plain.setFlags(GuiObject::kPostUpdate);
        for (int i = 0; i < kSizerChildren; ++i) {
            sizer.insertChild(new BoxNode(), nullptr, false);
            plain.insertChild(new BoxNode(), nullptr, false);
        }
        const float lastX = 1270.0f;

        const std::vector<benchcompare::Case> cases = {
            {"pickInTree 0x8, 1000 nodes",
             [&] {
                 Point3 point;
                 return pickInTree(&root, 320.0f, 240.0f, GuiObject::kClickable, nullptr, &point) == expected.node;
             },
             [&] {
                 Nearest best;
                 plainPick(&root, cameraRay, 1.0f, best);
                 return best.node == expected.node;
             }},
            {"sizer of 64, updateTree",
             [&] {
                 sizer.updateTree(0.016f);
                 return std::fabs(sizer.getLastChild()->getPosition().x - lastX) < 1e-2f;
             },
             [&] {
                 plain.updateTree(0.016f);
                 return plain.getChildCount() == kSizerChildren;
             }},
        };
        std::printf("%d nodes in the pick tree\n", nodes);
        status |= benchcompare::printAllocations(cases, 1000);
        status |= benchcompare::run("GUI picking and sizers against plain walks", "plain", cases, options);
        manager.shutdown();
    }
    gGuiMgr = saved;
    return status;
}
