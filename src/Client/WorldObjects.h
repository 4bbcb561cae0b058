// The world objects the level reads from its world file beside the entities: area triggers,
// wall-snap helpers and geometry (climb) helpers, doors and lifts.
//
// Not yet: doors, lifts and triggers do not work. A trigger reads its record (so the records
// after it are read from the right place) and then refuses to set up; doors and lifts are not
// made. The helpers read their records and keep them; nothing snaps to a wall or climbs yet.
#pragma once

#include <cstdint>

#include "Client/BaseEntity.h"
#include "Math/Vector3.h"
#include "Math/Vector4.h"

namespace Vesk::kavrel
{

class ChunkReader;
class Level;
class BaseCombatWeapon;

class BaseTrigger
{
public:
    // Reads one trigger record of the version, with the chunk's string table (empty before
    // version 258). Not yet: the record is read and the trigger refuses to set up (false).
    bool LoadFromStream(ChunkReader& in, int32_t version, const char* const* strings, int32_t numStrings);
    void SetLevel(Level* level) { m_Level = level; }
    virtual ~BaseTrigger() = default;
    // One of the trigger's two commands (0 or 1) that it queued on the level, run at the level's
    // next update. Not yet: the area trigger's own commands.
    virtual void ExecuteCommand(int32_t command, int32_t argument)
    {
        (void)command;
        (void)argument;
    }

    uint32_t m_Flags = 0;
    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    Quaternion m_Rotation{0.0f, 0.0f, 0.0f, 1.0f};
    char m_Name[32] = {};
    const char* m_String = nullptr; // the string-table entry of a version-258 record, or null
    Level* m_Level = nullptr;
};

// The fields every helper record starts with.
struct HelperRecord
{
    Vector3 position{0.0f, 0.0f, 0.0f};
    Quaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 size{0.0f, 0.0f, 0.0f};
    uint16_t kind = 0;
    uint16_t flags = 0;
    uint32_t id = 0;
};

// A place a character can stand against a wall (48-byte record).
class WallSnapHelper
{
public:
    static constexpr uint32_t kRecordSize = 48;
    bool Load(ChunkReader& in);
    uint32_t GetID() const { return m_Record.id; }
    HelperRecord m_Record;
};

// A climbable object (52-byte record: the helper fields and a value).
class GeomHelper
{
public:
    static constexpr uint32_t kRecordSize = 52;
    bool Load(ChunkReader& in);
    uint32_t GetID() const { return m_Record.id; }
    HelperRecord m_Record;
    uint32_t m_Value = 0;
};

// Not yet: doors are not made from the world file; the level's door lists stay empty.
class BaseDoor : public BaseEntity
{
public:
    uint32_t m_WorldObjectID = 0xFFFFFFFFu;
    uint32_t m_WorldObjectHandle = 0xFFFFFFFFu;
    // A grenade fitted as a trap, lit at the trap position when the door opens.
    BaseCombatWeapon* m_Trap = nullptr;
    Vector3 m_TrapPosition{0.0f, 0.0f, 0.0f};
};

// Not yet: lifts are not made from the world file.
class BaseLift : public BaseEntity
{
};

} // namespace Vesk::kavrel
