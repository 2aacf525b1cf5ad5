// View set-up, the view-projection cache, projection to the screen and pick rays, on
// views that are not current (nothing reaches a device).
#include "graphics/GrView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Half of this field of view is 45 degrees, whose tangent is 1. That makes the vertical scale 1
// and lets the tests read expected values straight off the viewport's proportions.
constexpr float kRightAngle = static_cast<float>(M_PI / 2);

// The tolerance grows with the expected entry b: up to a size of 1 it is 1e-5, while an entry of
// 200 may be off by 0.002. Pass the reference matrix second.
void expectMatrixNear(const Matrix44& a, const Matrix44& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-5f * std::fmax(1.0f, std::fabs(b.m[i][j]))) << i << ", " << j;
}

// view (column 3 as 0, 0, 0, 1) x projection, worked out here element by element.
Matrix44 expectedViewProjection(const GrView& view)
{
    // Working from the view's separate matrices keeps this result independent of the cached
    // product, so a stale cache cannot agree with it by accident.
    Matrix44 v{};
    for (int i = 0; i < 4; ++i) {
        v.m[i][0] = view.viewMatrix().row[i].x;
        v.m[i][1] = view.viewMatrix().row[i].y;
        v.m[i][2] = view.viewMatrix().row[i].z;
    }
    v.m[3][3] = 1.0f;
    Matrix44 r{};
    const Matrix44& p = view.projection();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += v.m[i][k] * p.m[k][j];
    return r;
}

// Distance from a point to the ray.
float distanceToRay(const Point3& p, const Point3& origin, const Point3& direction)
{
    const Point3 d = p - origin;
    // Dividing by the length lets the direction have any length but zero. With d = (3, 4, 0) and
    // direction (2, 0, 0), along is 6 / 2 = 3 and the distance is sqrt(25 - 9) = 4. A point behind
    // the origin is measured against the extended line.
    const float along = dotVectors(d, direction) / direction.length();
    // For a point on the ray, rounding can push the difference slightly below zero, and the square
    // root would then be NaN.
    return std::sqrt(std::fmax(d.length2() - along * along, 0.0f));
}

} // namespace

TEST(GrView, PerspectiveScalesFromTheViewport)
{
    GrView view;
    view.setViewport(GrViewport{0, 0, 640, 480, 0.0f, 1.0f});
    view.setPerspective(kRightAngle, 1.0f, 1000.0f, 0.0f); // pixel aspect 1 without a device
    EXPECT_NEAR(view.yScale(), 1.0f, 1e-6f);
    // The aspect here is height over width, 480 / 640 = 0.75, and the horizontal scale is the
    // vertical one times that.
    EXPECT_NEAR(view.xScale(), 0.75f, 1e-6f);
    EXPECT_NEAR(view.aspect(), 0.75f, 1e-6f);
    // This is the height of one pixel at depth 1: with a vertical scale of 1 the view is 2 units
    // high there, and 2 / 480 = 1 / 240.
    EXPECT_NEAR(view.pixelSizeFactor(), 1.0f / 240.0f, 1e-7f);
    EXPECT_FALSE(view.isOrthographic());
    EXPECT_NEAR(view.projection().m[0][0], 0.75f, 1e-6f);
    EXPECT_NEAR(view.projection().m[1][1], 1.0f, 1e-6f);
    // The 1 in this place copies the view-space depth into w, which the later division by w needs.
    EXPECT_EQ(view.projection().m[2][3], 1.0f);
    EXPECT_EQ(view.nearZ(), 1.0f);
    EXPECT_EQ(view.farZ(), 1000.0f);

    // A given aspect is taken as it is; a viewport without width counts as square.
    view.setPerspective(kRightAngle, 1.0f, 1000.0f, 2.0f);
    // The vertical scale of 1 times the given aspect of 2; the 640 x 480 viewport has no say.
    EXPECT_NEAR(view.xScale(), 2.0f, 1e-6f);
    view.setViewport(GrViewport{0, 0, 0, 480, 0.0f, 1.0f});
    view.setPerspective(kRightAngle, 1.0f, 1000.0f, 0.0f);
    EXPECT_NEAR(view.aspect(), 1.0f, 1e-6f);
    // Height over a width of 0 would be infinite and spoil the matrix, hence the fallback to an
    // aspect of 1.
    EXPECT_TRUE(std::isfinite(view.projection().m[0][0]));
}

TEST(GrView, TheOffsetRebuildsThePerspectiveFromTheStoredScales)
{
    GrView view;
    view.setViewport(GrViewport{0, 0, 640, 480, 0.0f, 1.0f});
    view.setPerspective(kRightAngle, 2.0f, 50.0f, 0.0f);
    const Matrix44 before = view.projection();
    view.setProjectionOffset(0.25f, -0.5f);
    EXPECT_EQ(view.projection().m[2][0], 0.25f);
    EXPECT_EQ(view.projection().m[2][1], -0.5f);
    // The scale and depth entries are compared exactly, since rebuilding from stored scales must
    // give the same bits, not merely close ones.
    EXPECT_EQ(view.projection().m[0][0], before.m[0][0]);
    EXPECT_EQ(view.projection().m[3][2], before.m[3][2]);
    // A later perspective keeps the offset.
    view.setPerspective(1.0f, 2.0f, 50.0f, 0.0f);
    EXPECT_EQ(view.projection().m[2][0], 0.25f);
}

TEST(GrView, CameraAndViewAreEachOthersInverse)
{
    GrView view;
    XForm3 camera;
    camera.setIdentity();
    // Rotation and translation are both present on purpose: the inverse then has to turn the
    // translation as well, and negating row 3 alone would not pass.
    camera.setRotationZ(0.7f);
    camera.row[3].set(3, -4, 5);
    view.setCameraMatrix(camera);
    XForm3 product;
    mulXForm3(view.cameraMatrix(), view.viewMatrix(), product);
    EXPECT_TRUE(product.isIdentity());
    EXPECT_NEAR(product.row[3].length(), 0.0f, 1e-5f);

    // The eye is 10 units from the target along y at equal height, so forward is exactly +y and
    // the up vector needs no straightening.
    view.lookAt(Point3(0, -10, 2), Point3(0, 0, 2), Point3(0, 0, 1));
    EXPECT_NEAR(view.cameraMatrix().row[3].y, -10.0f, 1e-5f); // the eye
    EXPECT_NEAR(view.cameraMatrix().row[2].y, 1.0f, 1e-5f);   // forward
    EXPECT_NEAR(view.cameraMatrix().row[1].z, 1.0f, 1e-5f);   // up
}

TEST(GrView, TheViewProjectionFollowsEveryChange)
{
    GrView view;
    view.setViewport(GrViewport{0, 0, 640, 480, 0.0f, 1.0f});
    struct Change {
        const char* what;
        void (*apply)(GrView&);
    };
    // The changes pile up on one view, so each starts from the state the ones before it left. The
    // offset, for example, meets a perspective projection, and the last two run after the switch
    // to an orthographic one. Mind this when reordering or inserting entries.
    const Change changes[] = {
        {"perspective", [](GrView& v) { v.setPerspective(1.2f, 0.5f, 200.0f, 0.0f); }},
        {"look-at", [](GrView& v) { v.lookAt(Point3(1, 2, 3), Point3(4, 8, 3), Point3(0, 0, 1)); }},
        {"offset", [](GrView& v) { v.setProjectionOffset(0.1f, 0.2f); }},
        {"camera", [](GrView& v) {
             XForm3 c;
             c.setIdentity();
             c.row[3].set(-7, 0, 1);
             v.setCameraMatrix(c);
         }},
        {"orthographic rectangle", [](GrView& v) { v.setOrthoRect(Point2(-5, 5), Point2(5, -5), 1.0f, 9.0f); }},
        {"view", [](GrView& v) {
             XForm3 m;
             m.setIdentity();
             m.setRotationX(0.3f);
             m.row[3].set(0, 0, 4);
             v.setViewMatrix(m);
         }},
        {"screen rectangle", [](GrView& v) {
             const GrViewport port{0, 0, 320, 200, 0.0f, 1.0f};
             v.setOrtho2D(Point2(0, 0), Point2(320, 200), &port);
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // Asking for the product first fills the cache. Without this call a setter that forgot to
        // mark the product as out of date could go unnoticed.
        view.getViewProjection();
        c.apply(view);
        const Matrix44 expected = expectedViewProjection(view);
        expectMatrixNear(view.getViewProjection(), expected);
        Matrix44 transposed;
        transposed.setTranspose(expected);
        // The transposed form has to follow the same changes, so it is checked against the same
        // independent product.
        expectMatrixNear(view.getViewProjectionTranspose(), transposed);
    }
}

TEST(GrView, ProjectionToTheScreenCountsRowsFromTheTop)
{
    GrView view;
    // A viewport that starts at (100, 50) shows whether its corner is added to the result.
    view.setViewport(GrViewport{100, 50, 640, 480, 0.0f, 1.0f});
    view.setPerspective(kRightAngle, 1.0f, 1000.0f, 0.0f);
    view.lookAt(Point3(0, 0, 0), Point3(0, 10, 0), Point3(0, 0, 1)); // along +y, z up

    float x = -1, y = -1;
    ASSERT_TRUE(view.projectToScreen(Point3(0, 10, 0), x, y));
    // A point straight ahead lands in the middle: 100 + 640 / 2 = 420 across and 50 + 480 / 2 =
    // 290 down.
    EXPECT_NEAR(x, 100.0f + 320.0f, 1e-3f);
    EXPECT_NEAR(y, 50.0f + 240.0f, 1e-3f);
    // Up in the world is up on the screen: a smaller row. At depth 10 the top edge is at z 10.
    ASSERT_TRUE(view.projectToScreen(Point3(0, 10, 10), x, y));
    EXPECT_NEAR(y, 50.0f, 1e-3f);
    // At depth 10 the view reaches 10 units up and down and 10 / 0.75 = 40 / 3 sideways, so this
    // point is the bottom right corner.
    ASSERT_TRUE(view.projectToScreen(Point3(40.0f / 3.0f, 10, -10), x, y));
    EXPECT_NEAR(x, 100.0f + 640.0f, 1e-3f);
    EXPECT_NEAR(y, 50.0f + 480.0f, 1e-3f);

    // On the eye plane and behind it nothing is projected, and x, y stay as they were.
    x = y = -1;
    // The camera looks along +y from the origin, so this point has depth 0, where the division has
    // no result; the next one has depth -3.
    EXPECT_FALSE(view.projectToScreen(Point3(5, 0, 1), x, y));
    EXPECT_FALSE(view.projectToScreen(Point3(0, -3, 0), x, y));
    EXPECT_EQ(x, -1.0f);
    EXPECT_EQ(y, -1.0f);
}

// A pick ray through the pixel a point projects to passes within a pixel of the point.
TEST(GrView, PickRaysInvertProjection)
{
    GrView perspective;
    perspective.setViewport(GrViewport{20, 10, 640, 480, 0.0f, 1.0f});
    perspective.setPerspective(1.1f, 1.0f, 1000.0f, 0.0f);
    perspective.lookAt(Point3(3, -20, 4), Point3(0, 0, 0), Point3(0, 0, 1));

    GrView screen;
    const GrViewport port{0, 0, 640, 480, 0.0f, 1.0f};
    screen.setOrtho2D(Point2(0, 0), Point2(640, 480), &port);

    struct Case {
        const char* what;
        GrView* view;
        Point3 point;
    };
    // Both kinds of view run through the same check, with points near, aside and far, because an
    // error in the ray's direction grows with depth.
    const Case cases[] = {
        {"perspective, near the centre", &perspective, {0, 0, 0}},
        {"perspective, off to the side", &perspective, {6, 10, -3}},
        {"perspective, far", &perspective, {-40, 150, 30}},
        {"screen view, a pixel", &screen, {100, 200, 5}},
        {"screen view, near a corner", &screen, {600, 30, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float px = 0, py = 0;
        ASSERT_TRUE(c.view->projectToScreen(c.point, px, py));
        Point3 origin, direction;
        c.view->pickRay(px, py, origin, direction);
        float pixel = 1.0f; // the screen view: one world unit a pixel
        if (!c.view->isOrthographic()) {
            const Point3 d = c.point - c.view->cameraMatrix().row[3];
            // The world size of a pixel grows with the depth along the camera's forward row, not
            // with the straight distance to the eye, so the allowed error is worked out from the
            // projection of d on that row.
            pixel = c.view->pixelSizeFactor() * dotVectors(d, c.view->cameraMatrix().row[2]);
            EXPECT_NEAR(direction.length(), 1.0f, 1e-4f);
        }
        EXPECT_LT(distanceToRay(c.point, origin, direction), pixel);
    }
    // The screen view's rays start on the pixel and run into the screen.
    Point3 origin, direction;
    screen.pickRay(100, 200, origin, direction);
    // The tolerance is half a pixel, as one world unit is one pixel in this view.
    EXPECT_NEAR(origin.x, 100.0f, 0.5f);
    EXPECT_NEAR(origin.y, 200.0f, 0.5f);
    EXPECT_NEAR(direction.z, -1.0f, 1e-6f);
}

// With a single pixel there is no span between the first and the last one to interpolate over. The
// centre of the view is expected instead, with finite numbers.
TEST(GrView, PickRaysOnAViewportOnePixelWideOrHigh)
{
    GrView view;
    view.setViewport(GrViewport{0, 0, 1, 1, 0.0f, 1.0f});
    view.setPerspective(kRightAngle, 1.0f, 100.0f, 1.0f);
    view.lookAt(Point3(0, 0, 0), Point3(0, 10, 0), Point3(0, 0, 1));
    Point3 origin, direction;
    view.pickRay(0, 0, origin, direction);
    EXPECT_NEAR(direction.x, 0.0f, 1e-6f);
    // The lone pixel stands for the middle of the view, so its ray is the forward direction, +y.
    EXPECT_NEAR(direction.y, 1.0f, 1e-6f);
    EXPECT_NEAR(direction.z, 0.0f, 1e-6f);

    const GrViewport line{0, 0, 1, 100, 0.0f, 1.0f};
    GrView flat;
    flat.setOrtho2D(Point2(0, 0), Point2(1, 100), &line);
    flat.pickRay(0, 0, origin, direction);
    EXPECT_TRUE(std::isfinite(origin.x));
    EXPECT_NEAR(origin.x, 0.5f, 1e-5f); // the centre line
    // The viewport is 100 pixels high, so row 0 still maps to the edge at y = 0; the centring
    // concerns just the direction that has one pixel.
    EXPECT_NEAR(origin.y, 0.0f, 1e-4f);
}

TEST(GrView, ACopyTakesEverythingButTheCurrentFlag)
{
    GrView source;
    // The depth range and corner are unusual values, so that fields left at a default would not
    // match.
    source.setViewport(GrViewport{4, 8, 200, 100, 0.25f, 0.75f});
    source.setPerspective(0.9f, 0.5f, 300.0f, 0.0f);
    source.setProjectionOffset(0.1f, 0.0f);
    source.lookAt(Point3(1, 1, 1), Point3(5, 9, 1), Point3(0, 0, 1));
    GrView copy;
    copy.copyFrom(source);
    EXPECT_FALSE(copy.isCurrent());
    EXPECT_EQ(copy.viewport().x, 4u);
    EXPECT_EQ(copy.viewport().maxZ, 0.75f);
    EXPECT_EQ(copy.fieldOfView(), 0.9f);
    EXPECT_EQ(copy.xOffset(), 0.1f);
    // A derived factor is compared with the source rather than a literal: what matters is that
    // copying brings over results as well as the inputs.
    EXPECT_EQ(copy.pixelSizeFactor(), source.pixelSizeFactor());
    EXPECT_EQ(copy.farZ(), 300.0f);
    expectMatrixNear(copy.getViewProjection(), source.getViewProjection());
    EXPECT_EQ(copy.cameraMatrix().row[3].x, source.cameraMatrix().row[3].x);
}
