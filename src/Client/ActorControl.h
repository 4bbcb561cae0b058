// A player control: the camera object through which the player steers one character.
//
// Not yet: the control keeps its camera and its character and steers nothing.
#pragma once

#include <cstdint>

#include "Client/CameraObject.h"

namespace Vesk::kavrel
{

class Level;
class BaseActor;

class ActorControl : public CameraObject
{
public:
    uint32_t GetCameraType() const override { return 0x41435452u; } // 'ACTR'

    // Binds the control to its level.
    void Initialize(Level* level) { m_Level = level; }
    void Update(float dt) { (void)dt; }
    void SetActor(BaseActor* actor) { m_Actor = actor; }
    BaseActor* GetActor() const { return m_Actor; }
    Level* GetLevel() const { return m_Level; }

private:
    Level* m_Level = nullptr;
    BaseActor* m_Actor = nullptr;
};

} // namespace Vesk::kavrel
