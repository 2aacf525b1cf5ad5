// Drawing an emitter's particles: camera-facing quads, oriented quads and strips through
// the particle batch (graphics/ParticleBatch.h), meshes one transform each.
#include "Framework/XForm3.h"
#include "graphics/EffectDef.h"
#include "graphics/EmitterInst.h"
#include "graphics/GrView.h"
#include "graphics/Mesh.h"
#include "graphics/Particle.h"
#include "graphics/ParticleBatch.h"
#include "graphics/dx9/DX9Device.h"

#include <cmath>

namespace {

constexpr uint32_t kTwoQuads = 0x40000;      // spaceFlags
constexpr uint32_t kUByDistance = 0x4000;    // motionFlags
constexpr uint32_t kMeshTransformFlags = 7;
constexpr float kSmallestMeshWidth = 0.001f;

float radians(uint16_t angle)
{
    return float(angle) * EffectSpinBlock::kRadiansPerUnit;
}

// v turned +90 degrees (right-handed) about the axis; unturned about a zero-length axis.
Point3 quarterTurn(const Point3& v, const Point3& axis)
{
    const float len = axis.length();
    if (!(len > 0.0f))
        return v;
    const Point3 n = axis * (1.0f / len);
    // Rodrigues' rotation at 90 degrees: the cosine term vanishes, leaving the cross product and
    // the part along the axis, so the length of v is kept.
    return cross(n, v) + n * dotVectors(n, v);
}

const XForm3& cameraAxes()
{
    static XForm3 identity = [] {
        XForm3 m;
        m.setIdentity();
        return m;
    }();
    const GrView* view = gDX9Device.currentView();
    // Without a current view the world axes stand in, so callers need no test of their own.
    return view ? view->cameraMatrix() : identity;
}

void drawCameraQuads(EmitterInst& e)
{
    ParticleBatch& batch = gParticleBatch;
    if (!batch.begin(e, e.def().material))
        return;
    const XForm3& camera = cameraAxes();
    const Point3 X = camera.row[0], Y = camera.row[1];
    for (Particle* p = e.particles; p; p = p->next) {
        // A failed reserve ends the loop and not the function, so finish still runs for the quads
        // already added.
        if (!batch.reserve(1))
            break;
        p->alignToVelocity();
        const float theta = radians(p->angle[2]);
        const float s = std::sin(theta), c = std::cos(theta);
        // At angle 0 the width runs along -Y and the height along X; at 90 degrees they run along
        // X and Y.
        const Point3 A = X * s - Y * c;
        const Point3 B = X * c + Y * s;
        float w, h;
        p->getSizes(e.stateC, w, h);
        w *= batch.scaleX;
        h *= batch.scaleZ;
        batch.addQuad(e.toWorld(p->position), A * (w * 0.5f), B * (h * 0.5f), p->getColour());
    }
    batch.finish();
}

void drawOrientedQuads(EmitterInst& e)
{
    ParticleBatch& batch = gParticleBatch;
    if (!batch.begin(e, e.def().material))
        return;
    const bool crossed = e.stateD & kTwoQuads;
    for (Particle* p = e.particles; p; p = p->next) {
        if (!batch.reserve(crossed ? 2 : 1))
            break;
        p->alignToVelocity();
        // The edges are rows 0 and 1 of Z, then X, then Y turns and the emitter's axes.
        XForm3 m;
        m.setIdentity();
        XForm3 turn;
        if (p->angle[2] != 0) {
            turn.setRotationZ(radians(p->angle[2]));
            mulXForm3Rotation(m, turn, m);
        }
        if (p->angle[0] != 0) {
            turn.setRotationX(radians(p->angle[0]));
            mulXForm3Rotation(m, turn, m);
        }
        if (p->angle[1] != 0) {
            turn.setRotationY(radians(p->angle[1]));
            mulXForm3Rotation(m, turn, m);
        }
        // The emitter's axes come last, so the particle's angles are relative to the emitter, even
        // for particles kept in world space.
        mulXForm3Rotation(m, e.matrix, m);
        const Point3 e1 = m.row[0], e2 = m.row[1];
        float w, h;
        p->getSizes(e.stateC, w, h);
        const Point3 W = e.toWorld(p->position);
        const uint32_t colour = p->getColour();
        const Point3 a = e1 * (w * 0.5f), b = e2 * (h * 0.5f);
        batch.addQuad(W, a, b, colour);
        if (!crossed)
            continue;
        // The second quad shares the longer edge and is turned a quarter about it: at width 4 and
        // height 1 both quads cross along the edge of 4.
        if (h < w)
            batch.addQuad(W, a, quarterTurn(e2, e1) * (h * 0.5f), colour);
        else
            batch.addQuad(W, quarterTurn(e1, e2) * (w * 0.5f), b, colour);
    }
    batch.finish();
}

// Without a fixed strip length: heights become distances from the strip's head and
// stripPosition the index in the strip; the emitter's height the total length.
void measureStrips(EmitterInst& e)
{
    float total = 0.0f, distance = 0.0f;
    uint16_t index = 0;
    const Particle* prev = nullptr;
    for (Particle* p = e.particles; p; prev = p, p = p->next) {
        // The list runs from the newest particle, so distances grow with age: particles at 0, 3
        // and 7 along a line get 0, 3 and 7. A new strip number restarts distance and index, while
        // total adds up over all strips.
        if (prev && prev->stripNumber == p->stripNumber) {
            const float step = p->position.distFrom(prev->position);
            distance += step;
            total += step;
            ++index;
        } else {
            distance = 0.0f;
            index = 0;
        }
        p->height = distance;
        p->stripPosition = index;
    }
    e.height = total;
}

void drawStrips(EmitterInst& e)
{
    const EffectDefData& d = e.def().data;
    // Must come before the texture coordinates are computed, which read the heights and positions
    // written here.
    if (d.params.stripLength == 0)
        measureStrips(e);
    ParticleBatch& batch = gParticleBatch;
    if (!batch.begin(e, e.def().material))
        return;
    const bool crossed = e.stateD & kTwoQuads;
    const bool byDistance = e.stateB & kUByDistance;
    const float span = float(d.stripTextureSpan);
    const int32_t n = d.params.stripLength != 0 ? d.params.stripLength : e.particleCount;
    // In float: the default span 1 over many particles must not become 0.
    const float k = n > 1 ? span / float(n - 1) : 0.0f;
    const float uStart = batch.uStart, uRange = batch.uEnd - batch.uStart;
    const auto u = [&](const Particle& p) {
        float t;
        // Here the span is the length that one pass of the texture covers, so t may exceed 1:
        // height 3 over span 2 gives 1.5.
        if (byDistance)
            t = span != 0.0f ? p.height / span : 0.0f;
        else
            t = float(p.stripPosition) * k;
        return uStart + t * uRange;
    };
    for (Particle* p = e.particles; p && p->next; p = p->next) {
        Particle* next = p->next;
        // Leaves a gap between neighbouring strips and goes on, as the next strip follows in the
        // same list.
        if (next->stripNumber != p->stripNumber)
            continue;
        if (!batch.reserve(crossed ? 2 : 1))
            break;
        p->alignToVelocity();
        // The segment needs the sides of both ends now, so next cannot wait for its own turn in
        // the loop.
        next->alignToVelocity();
        const Point3 sp = p->getStripSide(), sn = next->getStripSide();
        const Point3 wp = e.toWorld(p->position), wn = e.toWorld(next->position);
        const uint32_t cp = p->getColour(), cn = next->getColour();
        const float up = u(*p), un = u(*next);
        batch.addSegment(wp, sp, cp, up, wn, sn, cn, un);
        if (crossed) {
            const Point3 axis = wn - wp;
            // Both sides turn about the line between the two particles. If these coincide, the
            // axis has no length and the second segment lies on the first.
            batch.addSegment(wp, quarterTurn(sp, axis), cp, up, wn, quarterTurn(sn, axis), cn, un);
        }
    }
    batch.finish();
}

void drawMeshes(EmitterInst& e)
{
    const EffectDef& def = e.def();
    // A definition whose mesh did not load has nothing to draw with.
    Mesh* mesh = def.mesh ? def.mesh.as<Mesh>() : nullptr;
    if (!mesh)
        return;
    for (Particle* p = e.particles; p; p = p->next) {
        p->alignToVelocity();
        float w, h;
        p->getSizes(e.stateC, w, h);
        // The negated test skips NaN widths too, and spares the draw of a mesh scaled to almost
        // nothing.
        if (!(w > kSmallestMeshWidth))
            continue;
        XForm3 m, turn;
        // The order and axes differ from the oriented quads: angle 1 turns about Z and angle 2
        // about Y here, so the two sequences cannot be merged.
        m.setRotationX(radians(p->angle[0]));
        turn.setRotationZ(radians(p->angle[1]));
        mulXForm3Rotation(m, turn, m);
        turn.setRotationY(radians(p->angle[2]));
        mulXForm3Rotation(m, turn, m);
        // Done before the emitter's axes come in, so it only removes rounding from the three turns
        // and keeps any scale in those axes.
        m.orthonormalize();
        mulXForm3Rotation(m, e.matrix, m);
        m.scale(w);
        // Set last, so that the position is neither turned nor scaled with the rows.
        m.row[3] = e.toWorld(p->position);
        // The scale factor is the width, so the mesh's culling sphere grows with the rows.
        gDX9Device.pushTransform(m, kMeshTransformFlags, w);
        mesh->draw(nullptr);
        gDX9Device.popTransform();
    }
}

}  // namespace

void EmitterInst::draw()
{
    // Spares an empty emitter the opening of a batch. A draw kind without a case below shows
    // nothing.
    if (!particles)
        return;
    switch (drawKind) {
    case 0: drawCameraQuads(*this); break;
    case 1: drawOrientedQuads(*this); break;
    case 2: drawStrips(*this); break;
    case 4: drawMeshes(*this); break;
    default: break;
    }
}
