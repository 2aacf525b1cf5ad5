// Feeds arbitrary bytes to the game's camera manager as its camera book: each named set
// configures its mode, then every mode of the table is activated on a controller with a
// view and updated ten times with a hero at port 0 whose right stick is held; the target
// stops at once when a frame is not finite.
#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "game/QVCameraMgr.h"
#include "graphics/GrView.h"
#include "Framework/PEventManager.h"
#include "fuzz/FuzzBook.h"
#include "fuzz/FuzzReach.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// The least object that can stand at a port: it ignores its properties and adds only the class
// record the pool needs to allocate it.
class FuzzHero : public WorldObject {
public:
    void init(const PropertySet*) override {}
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

TypedObjectClass FuzzHero::sClass(int32_t(sizeof(FuzzHero)), &constructTypedObject<FuzzHero>, "FuzzCamHero",
                                  "WorldObject");

// Derives from the world to reach its step fields. The step of 1/30 s equals the one passed to
// each mode's update, and the near distance and field of view equal those of the view in Setup.
class FuzzWorld final : public WorldBase {
public:
    FuzzWorld()
    {
        stepTime_ = 1.0f / 30.0f;
        stepInput_.viewCount = 1;
        stepInput_.views[0].nearZ = 0.1f;
        stepInput_.views[0].fieldOfView = 0.7853982f;
    }
};

// The members are constructed before the constructor body runs, so the body can use the view and
// controller, and the initial false of ready cannot overwrite the pool's result.
struct Setup {
    Setup()
    {
        ready = gTypedObjectPool.init(nullptr);
        startWorldCameraModes();
        view.setPerspective(0.7853982f, 0.1f, 4000.0f, 0.75f);
        XForm3 camera;
        camera.setIdentity();
        camera.row[3].set(0.0f, 5.0f, 2.0f);
        camera.swapRowsYZ();
        view.setCameraMatrix(camera);
        controller.setView(&view);
        // Sent once, for all inputs: nothing in this target sends a later event to centre the
        // stick.
        gEventManager->mirror().handleEvent(PEvent::padAnalog(0, 2, 0.5f));
        gEventManager->mirror().handleEvent(PEvent::padAnalog(0, 3, -0.7f));
    }

    bool ready = false;
    FuzzWorld world;
    GrView view;
    QVCamController controller;
};

// Built on the first call and never deleted, so the world, view and controller last until the
// process ends and their destructors do not run at exit.
Setup& setup()
{
    static Setup* s = new Setup();
    return *s;
}

// Rejects NaN and both infinities in each transform row, the position included, and in the field
// of view.
bool finite(const CamFrame& frame)
{
    for (const Point3& row : frame.transform.row)
        if (!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.z))
            return false;
    return std::isfinite(frame.fieldOfView);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Setup& s = setup();
    if (!s.ready)
        return 0;
    fuzzReached();
    // Declared before the book, so it is destroyed after it and the bytes outlast the book.
    std::vector<uint8_t> image(data, data + size);
    std::unique_ptr<PropertyBook> book = fuzzBook(image);
    // The modes are global and outlive one input. Setting the defaults before applying the book
    // keeps one input's settings from carrying over into the next.
    QVCameraMgr::configureDefaults();
    QVCameraMgr::configureFromBook(book.get());

    auto* hero = static_cast<FuzzHero*>(gTypedObjectPool.allocate(&FuzzHero::sClass));
    if (!hero)
        std::abort();
    XForm3 at;
    at.setIdentity();
    hero->setTransform(at);
    // The hero is at its port before the first mode is activated, so activation can already find
    // it.
    s.world.setPortObject(0, hero);
    for (int row = 0; row < kCameraModeCount; ++row) {
        CamControllerMode* mode = gCameraModeTable[row].mode;
        // A row of the table may have no mode.
        if (!mode)
            continue;
        mode->activate(&s.controller);
        for (int i = 0; i < 10; ++i) {
            CamFrame out;
            // Each step starts from a default frame, so a bad value cannot be left over from the
            // step before.
            out.setDefault();
            mode->update(1.0f / 30.0f, &s.controller, &s.view, out);
            if (!finite(out))
                std::abort();
        }
        // The modes share one controller, so each is deactivated before the next is activated.
        mode->deactivate();
    }
    // The port is emptied before the hero is killed, so the world, which is kept for the next
    // input, does not hold on to a dead object.
    s.world.setPortObject(0, nullptr);
    hero->kill();
    return 0;
}
