// A lift of the level: a cabin (a world object) that travels along a straight axis between up to
// five floors, with a door at each floor and an optional door on the cabin. It carries what
// stands in it, plays its start, travel and stop sounds and tells a "Level" script function when
// it starts and arrives.
#pragma once

#include <cstdint>

#include "Client/app/BaseEntity.h"
#include "Core/BufString.h"
#include "Math/Vector3.h"
#include "Math/Vector4.h"
#include "World/INode.h"
#include "World/IWorld.h"

class IFileStream;

namespace Vesk::kavrel
{

class Level;
class BaseDoor;

class BaseLift : public BaseEntity
{
public:
    static constexpr int32_t MAX_FLOORS = 6; // a lift has fewer floors than this
    static constexpr int32_t MAX_RIDERS = 32;
    static constexpr uint32_t kRiderMask = 0x4004E;
    static constexpr uint32_t kNodeMask = 0x10000;
    static constexpr uint16_t kStateVersion = 0x1000;
    static constexpr uint32_t kNameSize = 384;
    static constexpr uint8_t kNoFloor = 255;

    enum State : uint8_t
    {
        STATE_MOVING = 0,
        STATE_IDLE = 1,
        STATE_OPENING = 2,
        STATE_CLOSING = 3,
        STATE_WAITING = 4,
    };
    enum Flag : uint8_t
    {
        F_INUPDATE = 0x1,
        F_DOOR_ID_ACTUAL = 0x2, // doors still held as world object ids
        F_RIDERSMARKED = 0x4,
        F_CUSTOMBOX = 0x8,
        F_SOUNDVOLUME = 0x10,
        F_STOPSOUND = 0x20,
        F_LOADED = 0x40,
    };
    struct Floor
    {
        float height = 0.0f;
        uint32_t doorId = 0;
        BaseDoor* door = nullptr;
    };

    BaseLift();
    ~BaseLift() override;

    bool SaveState(ISave* save) override;
    bool LoadState(ILoad* load) override;
    void Update(float dt) override;
    bool NeedsPostRenderUpdate() const override { return true; }
    void PostRenderUpdate(float dt) override;

    // Reads the lift record of the world file; false (with a warning) for a broken record.
    bool LoadParams(Level* level, IFileStream* stream, WorldObject object);
    // Resolves the doors and the cabin after the world has loaded.
    void BindObjects();
    // False when the floor is not one of the lift's or the call changed nothing that is reported.
    bool Call(int32_t floor);
    bool CallDirect(int32_t floor);
    const char* GetStateName() const;
    void CollectRiders(bool mark);
    void MarkRiders(bool mark);
    void GetBox(Box3& out) const;
    float GetTravelTime() const;
    Vector3 GetVelocity(float dt);
    bool MoveStep(float dt);
    void SetState(uint8_t state);
    void CallScript(const char* event) const;
    bool AreDoorsOpen() const;
    bool AreDoorsClosed() const;
    bool CanCloseDoors() const;
    Vector3 FloorPosition(int32_t floor) const { return m_Base + m_Axis * m_Floors[floor].height; }
    uint8_t GetState() const { return m_State; }

    // ---- fields, in order ----
    Vector3 m_Axis{0.0f, 1.0f, 0.0f};
    Vector3 m_Base{0.0f, 0.0f, 0.0f};
    uint8_t m_NumFloors = 0;
    uint8_t m_CurrentFloor = 0;
    uint8_t m_TargetFloor = kNoFloor;
    uint8_t m_State = STATE_WAITING;
    uint8_t m_Calls = 0;
    uint8_t m_Flags = 0;
    Floor m_Floors[MAX_FLOORS];
    WorldObject m_Object = VESK_INVALID_PTR;
    Vector3 m_ObjectOffset{0.0f, 0.0f, 0.0f};
    int32_t m_NumRiders = 0;
    INode* m_Riders[MAX_RIDERS] = {};
    INode m_LiftNode;
    Vector3 m_Step{0.0f, 0.0f, 0.0f};
    Vector3 m_Velocity{0.0f, 0.0f, 0.0f};
    float m_WaitTimer = 0.0f;
    float m_MoveTime = 0.0f;
    uint32_t m_CabinDoorId = 0;
    BaseDoor* m_CabinDoor = nullptr;
    float m_Speed = 10.0f;
    float m_AccelTime = 1.0f;
    float m_Sway = 0.5f;
    float m_WaitTime = 10.0f;
    int32_t m_MoveSound = -1;
    int32_t m_MoveSoundHandle = -1;
    int32_t m_StartSound = -1;
    int32_t m_StopSound = -1;
    Vector3 m_BoxOffset{0.0f, 0.0f, 0.0f};
    Vector3 m_BoxSize{0.0f, 0.0f, 0.0f};
    Vector3 m_FrameStep{0.0f, 0.0f, 0.0f};
    BufString<64, 0> m_ScriptFunction;
    // The cabin's node while the world file is read; BindObjects turns it into m_Object.
    INode* m_CabinNode = nullptr;

private:
    bool ValidFloor(int32_t floor) const { return floor >= 0 && floor < int32_t(m_NumFloors); }
    void JoinUpdate();
    void LeaveUpdate();
    void FadeTravelSound();
    void CloseBothDoors();
    bool IsRider(const INode* node) const;
};

} // namespace Vesk::kavrel
