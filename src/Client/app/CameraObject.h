// Camera objects: the game objects through which the level shows the world. Each carries a view
// camera and answers the operations the level calls on its active camera: the frame's input, the
// frame's placement, where the sound listener stands, closing and saving. The player's control,
// the door-peeking view, the cut scenes, the level's free camera and the target camera are all
// camera objects. The level holds its free and target cameras and its cut-scenes are camera
// objects, so the classes and their code sit here beside the level; the target camera asks its
// character through the level's characters (Client/app/LevelCharacters.h).
#pragma once

#include <cstdint>

#include "Client/app/ObjectClass.h"
#include "Visibility/Camera.h"

namespace Vesk
{
class InputServer;
class InputXPad;
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel
{

class BaseActor;
class Level;

// Player 0's game pad while one is connected (the application sets it), else null.
InputXPad* GetPlayerPad();
void SetPlayerPad(InputXPad* pad);

inline constexpr uint32_t kCameraIdControl = 0x41435452u;     // 'ACTR'
inline constexpr uint32_t kCameraIdLookDoor = 0x4C444F52u;    // 'LDOR'
inline constexpr uint32_t kCameraIdTargetActor = 0x43544152u; // 'CTAR'

class CameraObject : public ObjectClass
{
public:
    // The camera with its defaults (a quarter turn of view, perspective, far 100000, near 100,
    // aspect 0.75); the object's class is 'CM' with sub-class 0.
    CameraObject();
    ~CameraObject() override = default;

    Camera* GetCamera() { return &m_Camera; }
    const Camera* GetCamera() const { return &m_Camera; }

    // The class header, then the view: field of view, target distance, orientation mode,
    // projection mode, position, direction, target point, angles, the angles at the last view
    // update, up and side axes, far, near and aspect. False only when the header fails.
    bool SaveState(ISave* save) override;
    // The class header (without the class identifier, which the caller has read), then the view
    // in the same order; the camera is brought up to date. False only when the header fails.
    bool LoadState(ILoad* load) override;

    virtual void MarkSaveReferences() {}
    virtual void Initialize() {}
    virtual void Close() {}
    // The frame's input, with the frame step.
    virtual void ProcessInput(InputServer* input, float dt)
    {
        (void)input;
        (void)dt;
    }
    // The frame's placement of the view.
    virtual void Update(float dt) { (void)dt; }
    // Where the level puts the sound listener: the camera's position unless the kind says
    // otherwise. Never null: a camera object without a point would leave the level's listener
    // where the last camera had it.
    virtual const Vector3* GetListenerPosition() const { return &m_Camera.m_Position; }
    // True when the listener's room is chosen from the listener position rather than from the
    // level's player character.
    virtual bool IsListenerAtCamera() const { return false; }
    // The four-character code of the kind ('ACTR', 'LDOR', 'CTAR', ...); 0 for the plain kinds.
    virtual uint32_t GetClassId() const { return 0; }

    // The view's position (for the callers that want the eye, not the listener).
    bool GetPosition(Vector3& out) const
    {
        out = m_Camera.GetPosition();
        return true;
    }

protected:
    Camera m_Camera;
};

// The level's free camera: flown with the mouse buttons, turned with the mouse, rolled with two
// keys. The console variable "cl_dcamoff" freezes it.
class CameraFirstPerson : public CameraObject
{
public:
    static constexpr float kMoveSpeed = 50.0f;    // units a second
    static constexpr float kRollSpeed = 2.0f;     // radians a second
    static constexpr float kMouseTurn = 400.0f;   // mouse counts a radian
    static constexpr uint16_t kKeyRollLeft = 20;  // T
    static constexpr uint16_t kKeyRollRight = 19; // R

    void ProcessInput(InputServer* input, float dt) override;
    const Vector3* GetListenerPosition() const override { return &m_Camera.m_Position; }
    bool IsListenerAtCamera() const override { return true; }
};

// The camera a script points at a character for a while; it closes itself when its time runs
// out or on the player's cancel.
class CameraTargetActor : public CameraObject
{
public:
    static constexpr uint32_t kVersion = 0x100;
    static constexpr float kSphereRadius = 1.0f;
    static constexpr uint32_t kTraceFlags = 0x5003;
    // The focus when the character has no head bone: its node raised by this.
    static constexpr float kFocusRaise = 18.0f;

    // The camera looks at its target point.
    CameraTargetActor();

    void SetTargetActor(BaseActor* actor) { m_TargetActor = actor; }
    void SetDistance(float distance) { m_Distance = distance; }
    void SetAngles(float yawOffset, float pitch)
    {
        m_YawOffset = yawOffset;
        m_Pitch = pitch;
    }
    void SetTime(float seconds) { m_TimeLeft = seconds; }
    BaseActor* GetTargetActor() const { return m_TargetActor; }
    float GetTimeLeft() const { return m_TimeLeft; }

    // The camera object's view, then version, the target's saved id, yaw offset, pitch,
    // distance and time left. True when the writer reports no error.
    bool SaveState(ISave* save) override;
    // Reads and skips the class identifier itself. False on a failed view, a wrong version or
    // a read error; a target that cannot be found is left out with a warning.
    bool LoadState(ILoad* load) override;
    void Initialize() override;
    void Close() override;
    void ProcessInput(InputServer* input, float dt) override;
    void Update(float dt) override;
    const Vector3* GetListenerPosition() const override { return &m_Camera.m_Position; }
    bool IsListenerAtCamera() const override { return true; }
    uint32_t GetClassId() const override { return kCameraIdTargetActor; }
    // Gives the view back without the fade: the view the level's external camera replaced, else
    // the current player's control.
    void CloseView();

    Level* m_Level = nullptr; // the level that owns the camera
    BaseActor* m_TargetActor = nullptr;
    float m_YawOffset = 0.0f;  // radians added to the heading behind the target
    float m_Pitch = 0.0f;      // elevation above the focus, radians
    float m_Distance = 30.0f;  // from the focus
    float m_TimeLeft = 10000.0f;
    bool m_MouseArmed = false; // the right button went down while this camera was active
};

} // namespace Vesk::kavrel
