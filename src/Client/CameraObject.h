// Camera objects: the game objects that own a view and may render the level and take the input
// (the player controls, the level's free camera, the target camera, cut scenes).
//
// Not yet: the free camera and the target camera hold their view and do not move; they take no
// input and follow nobody.
#pragma once

#include <cstdint>

#include "Client/ObjectClass.h"
#include "Visibility/Camera.h"

namespace Vesk
{
class InputServer;
} // namespace Vesk

namespace Vesk::kavrel
{

class BaseActor;

class CameraObject : public ObjectClass
{
public:
    CameraObject() = default;
    ~CameraObject() override = default;

    Camera* GetCamera() { return &m_Camera; }
    const Camera* GetCamera() const { return &m_Camera; }

    // Ends what the camera is doing when the level goes away while it is active.
    virtual void Stop() {}
    // The input of the frame, with the frame step.
    virtual void InputStep(InputServer* input, float dt)
    {
        (void)input;
        (void)dt;
    }
    virtual void UpdateStep(float dt) { (void)dt; }
    virtual bool GetPosition(Vector3& out) const
    {
        out = m_Camera.GetPosition();
        return true;
    }
    virtual bool IsActive() const { return true; }
    // The four-character code of the kind of camera.
    virtual uint32_t GetCameraType() const = 0;

protected:
    Camera m_Camera;
};

// The level's free camera (debug and free look).
class CameraFirstPerson : public CameraObject
{
public:
    uint32_t GetCameraType() const override { return 0x4643414Du; } // 'FCAM'
};

// The camera that follows an actor for a while.
class CameraTargetActor : public CameraObject
{
public:
    uint32_t GetCameraType() const override { return 0x43544152u; } // 'CTAR'

    BaseActor* m_Target = nullptr;
    float m_TimeLeft = 0.0f;
    float m_Distance = 0.0f;
    float m_Yaw = 0.0f;
    float m_Pitch = 0.0f;
};

} // namespace Vesk::kavrel
