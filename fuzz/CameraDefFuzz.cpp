// Feeds arbitrary bytes to the "CameraDef" creator as a loaded entry's one part, then
// samples the curve of the camera it made at ordinary and odd phases and plays it on a
// track camera for four updates, whose phase must stay finite. A bundle with a node tree
// and a 2 s animation of it (id 0x7002, the id the seeds name) is mounted once, so an
// input naming that id gets a playable track.
#include "World/WTrackCam.h"
#include "graphics/CameraDef.h"
#include "graphics/GrResourceTypes.h"
#include "fuzz/FuzzReach.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/RomBundle.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

volatile float gSink;

constexpr uint32_t kTreeId = 0x7001;
constexpr uint32_t kAnimId = 0x7002;

testsupport::Bytes fixtureBundle()
{
    testsupport::NodeTreeWriter tree;
    const int root = tree.addNode("Root", -1);
    const int arm = tree.addNode("Arm", root, Quat(), Point3(0.0f, 1.0f, 0.0f));
    tree.addNode("Camera", arm, Quat(), Point3(0.0f, 0.0f, 2.0f));
    testsupport::RawAnimWriter anim;
    anim.treeId = kTreeId;
    anim.length = 2.0f;
    testsupport::RawAnimWriter::Channel move;
    move.node = 2;
    move.positions.push_back({Point3(0.0f, 0.0f, 0.0f), Point3(0.0f, 10.0f, 0.0f)});
    anim.channels.push_back(move);
    testsupport::BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addType("NodeTreeAnim", 4100);
    bundle.addResource(kTreeId, "NodeTree", tree.build());
    bundle.addResource(kAnimId, "NodeTreeAnim", anim.build());
    return bundle.build();
}

struct Mounted {
    testsupport::ResourceTestScope scope;
    std::unique_ptr<testsupport::RomBundle> rom;

    Mounted()
    {
        provideGraphicsResourceTypes();
        rom = std::make_unique<testsupport::RomBundle>(fixtureBundle());
        if (!*rom)
            std::abort();
    }
};

void play(CameraDef* camera)
{
    WTrackCam track;
    track.setTrack(camera, false, 7, 0.5f, true, 0.2f, true);
    track.activate(nullptr);
    CamFrame frame;
    for (int i = 0; i < 4; ++i) {
        frame.clear();
        track.update(1.0f / 60.0f, nullptr, nullptr, frame);
        if (!std::isfinite(track.getPhase()))
            std::abort();
        gSink = gSink + frame.transform.row[3].x + frame.fieldOfView;
    }
    track.skipToEnd();
    track.reset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Mounted mounted;
    if (size > (1u << 20))
        return 0;
    BundleDirEntry record;
    record.sizeAndType = uint32_t(size);
    uint8_t* parts[kPartSlots] = {};
    gRTCameraDef.allocLoadBuffer(&record, parts, 1);
    if (!parts[0])
        return 0;
    fuzzReached();
    if (size)
        std::memcpy(parts[0], data, size);
    ResourceBase* made = gRTCameraDef.createInstance(&record, parts, 1, nullptr, 0);
    gRTCameraDef.freeLoadBuffer(&record, parts, 1);
    if (auto* camera = static_cast<CameraDef*>(made)) {
        const float phases[] = {0.0f, 0.0005f, 0.25f, 0.5f, 0.9989f, 0.999f, 1.0f, -1.0f, 2.0f,
                                std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
        for (float t : phases)
            gSink = gSink + camera->sampleCurve(t);
        gSink = gSink + camera->getSample(camera->getSampleCount()) + float(camera->getNode());
        play(camera);
        gRTCameraDef.destroyInstance(made);
    }
    return 0;
}
