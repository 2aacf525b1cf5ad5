// Camera controllers: a current mode and, during a timed switch, the outgoing one blended
// out over the switch time; mungers (shakes) change the result and limiters constrain
// it; the frame goes to a render view once per update.
//
// Frames use the world's axes: row X right, row Y the viewing direction, row Z up, row 3
// the position. The view takes Y up and Z forward, so the view's matrices swap the Y and
// Z rows. Modes, mungers, limiters and the view are never owned. Main thread only; an
// update allocates nothing.
#pragma once

#include "Framework/Bounds3.h"
#include "Framework/PEvent.h"
#include "Framework/String.h"
#include "Framework/XForm3.h"

class GrView;
class CamController;

struct CamFrame {
    XForm3 transform;          // camera to world
    float fieldOfView;         // vertical, radians
    float projectionOffsetX;   // the off-centre shift GrView::setProjectionOffset takes
    float projectionOffsetY;

    // Identity at the origin, pi/4, no offsets.
    void setDefault();
    // Every float 0.
    void clear();
};

// The interface of camera modes. Parts of the frame a mode's update leaves alone keep
// what the caller handed in.
class CamControllerMode {
public:
    // The mask bits: what comes live from the outgoing mode during a blend (the rest from
    // the snapshot taken at the switch). 15 makes a switch immediate.
    static constexpr int kBlendPosition = 1;
    static constexpr int kBlendRotation = 2;
    static constexpr int kBlendOffsets = 4;
    static constexpr int kBlendFieldOfView = 8;
    static constexpr int kBlendAll = 15;

    CamControllerMode() = default;
    CamControllerMode(const CamControllerMode&) = delete;
    CamControllerMode& operator=(const CamControllerMode&) = delete;

    // 1. The controller re-read its view.
    virtual void onViewChanged(CamController* controller, GrView* view);
    // 2. Becomes current (or a view was attached).
    virtual void activate(CamController* controller) = 0;
    // 3. Stops being used.
    virtual void deactivate();
    // 4. Writes a whole frame.
    virtual void update(float dt, CamController* controller, GrView* view, CamFrame& out) = 0;
    // 5. True accepts the event.
    virtual bool handleEvent(const PEvent& event);
    // 6.
    virtual int getBlendMask();
    // 7. The transition curve over the fraction still to run.
    virtual float remapBlend(float fraction);
    // 8. Deactivates.
    virtual void onRemoved();

protected:
    ~CamControllerMode() = default;
};

class CamLimitter : public IListNode<CamLimitter> {
public:
    CamLimitter() = default;
    CamLimitter(const CamLimitter&) = delete;
    CamLimitter& operator=(const CamLimitter&) = delete;
    virtual void apply(CamFrame& frame) = 0;

protected:
    ~CamLimitter() = default;
};

class CamMunger : public IListNode<CamMunger> {
public:
    CamMunger() = default;
    CamMunger(const CamMunger&) = delete;
    CamMunger& operator=(const CamMunger&) = delete;
    virtual void apply(CamFrame& frame) = 0;

protected:
    ~CamMunger() = default;
};

// Field of view between the limits, offsets 0, position inside the box.
class BoxCamLimitter : public CamLimitter {
public:
    BoxCamLimitter();
    void apply(CamFrame& frame) override;

    float maxFieldOfView = 2.8559933f;
    float minFieldOfView = 0.0174533f;
    Bounds3 box;
};

// Takes the roll out of a frame whose X axis leaves the horizontal plane.
class NoRollCamLimitter : public CamLimitter {
public:
    void apply(CamFrame& frame) override;
};

class CamController : public PEventHandler {
public:
    // A switch this short or shorter is immediate.
    static constexpr float kInstantTime = 0.001f;

    CamController();
    // Deactivates both modes and takes the mungers and limiters still listed off their
    // lists (they may outlive the controller).
    ~CamController() override;
    CamController(const CamController&) = delete;
    CamController& operator=(const CamController&) = delete;

    // 1. Asks the current, then the outgoing mode; true only when every present mode accepts.
    bool handleEvent(const PEvent& event) override;
    // 2. Blends the modes, applies mungers and limiters, pushes the frame to the view.
    // Without a view nothing happens.
    virtual void update(float dt);
    // 3. Switches to the mode over the time in seconds. The current mode and null change
    // nothing.
    virtual void setMode(CamControllerMode* mode, float time);

    // Attaches the view (null detaches) and reads the camera frame from it, then activates
    // the modes.
    void setView(GrView* view);
    // Reads the camera frame from the attached view again and tells the modes.
    void refreshView();

    // Append at the tail; removal unlinks and clears the node's links. A node must be on
    // no list when added; removing one that is not on this list does nothing.
    void addLimiter(CamLimitter* limiter);
    void removeLimiter(CamLimitter* limiter);
    void addMunger(CamMunger* munger);
    void removeMunger(CamMunger* munger);
    bool hasLimiter(const CamLimitter* limiter) const;
    bool hasMunger(const CamMunger* munger) const;
    const IList<CamLimitter>& limiters() const { return limiters_; }
    const IList<CamMunger>& mungers() const { return mungers_; }

    CamControllerMode* getCurrentMode() const { return current_; }
    CamControllerMode* getOutgoingMode() const { return outgoing_; }
    bool isBlending() const { return outgoing_ != nullptr; }
    float getBlendTimeLeft() const { return timeLeft_; }
    float getBlendRate() const { return rate_; }
    int getBlendMask() const { return mask_; }
    // What the view shows and every reader takes as the camera.
    const CamFrame& getCameraFrame() const { return camera_; }
    // The modes' result after blending and mungers, before the limiters.
    const CamFrame& getOutputFrame() const { return output_; }
    GrView* getView() const { return view_; }

protected:
    // Deactivates and forgets both modes: a controller that owns a mode calls this in its
    // destructor, before the mode goes.
    void dropModes();

private:
    void readView();
    void blend(float dt, CamFrame& out);
    void pushToView();

    CamControllerMode* current_ = nullptr;
    CamControllerMode* outgoing_ = nullptr;
    float timeLeft_ = 0.0f;
    float rate_ = 0.0f;
    int mask_ = 0;
    CamFrame snapshot_;
    IList<CamMunger> mungers_;
    IList<CamLimitter> limiters_;
    CamFrame output_;
    CamFrame camera_;
    GrView* view_ = nullptr;
};
