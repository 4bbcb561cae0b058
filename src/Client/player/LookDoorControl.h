// The keyhole view: a camera object placed just beyond a closed door, looking into the room behind
// it through a full-screen keyhole picture. The player may turn the view a little and leaves it
// with any move or action key. One instance serves the program.
#pragma once

#include <cstdint>

#include "Client/app/CameraObject.h"

namespace Vesk::kavrel
{

class Level;
class BaseDoor;

class LookDoorControl : public CameraObject
{
public:
    static constexpr uint32_t kVersion = 0x100;
    static constexpr uint32_t LOOK_LISTENATCAMERA = 0x1;
    static constexpr uint32_t LOOK_LEFTBUTTON = 0x2;
    static constexpr uint32_t LOOK_RIGHTBUTTON = 0x4;
    static constexpr float kMaxYaw = 0.34906584f;   // 20 degrees
    static constexpr float kMaxPitch = 0.2617994f;  // 15 degrees
    static constexpr float kEyeDistance = 5.0f;     // beyond the door's centre

    // Starts the view at the door (or resumes a loaded one without a door).
    void Start(Level* level, BaseDoor* door, bool listenAtCamera);
    void Close() override;
    void ProcessInput(InputServer* input, float dt) override;
    // The view's state after the camera object's: version, angles, the door's saved id, flags,
    // elapsed time and notify countdown. True when the writer reports no error.
    bool SaveState(ISave* save) override;
    // Reads and skips the class identifier itself; the door goes to m_PendingDoor for the next
    // Start without a door.
    bool LoadState(ILoad* load) override;
    void MarkSaveReferences() override;
    // The program's one view.
    static LookDoorControl& Instance();
    // The camera with LOOK_LISTENATCAMERA, else the current player control's listener.
    const Vector3* GetListenerPosition() const override;
    bool IsListenerAtCamera() const override { return (m_LookFlags & LOOK_LISTENATCAMERA) != 0; }
    uint32_t GetClassId() const override { return kCameraIdLookDoor; }

    Level* m_Level = nullptr;
    float m_LookYaw = 0.0f;
    float m_LookPitch = 0.0f;
    BaseDoor* m_Door = nullptr;
    BaseDoor* m_PendingDoor = nullptr;
    uint32_t m_LookFlags = 0;
    float m_LookTime = 0.0f;
    float m_NotifyTime = 0.0f;
};

// Registers the program's view as the level's keyhole (Client/app/LevelKeyhole.h); the player's
// control does it when it is made.
void RegisterLevelKeyhole();

} // namespace Vesk::kavrel
