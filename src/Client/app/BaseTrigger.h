// An area trigger: a box of the level that tells scripts when something enters or leaves it.
// The world calls it back from its quad tree; the trigger only queues the call on the level, and
// the level carries the queue out in its update, where the trigger calls its script: a table of
// its own made from the script table, a table shared by several triggers, or the "Level"
// functions. Scripts reach triggers through the "Trigger" table. Nothing of a trigger is saved.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"
#include "Math/Vector4.h"
#include "Script/ScriptBinding.h"
#include "World/IAreaTrigger.h"

namespace Vesk
{
class INode;
}

namespace Vesk::kavrel
{

class ChunkReader;
class Level;

class BaseTrigger : public IAreaTrigger, public ILuaObject
{
public:
    enum Flag : uint32_t
    {
        F_SHAREDSCRIPT = 0x2,
        F_TRIGGERDISABLED = 0x20000000,
        F_NOSCRIPT = 0x40000000,
    };
    enum Command : int32_t
    {
        COMMAND_ENTER = 0,
        COMMAND_LEAVE = 1,
    };
    static constexpr uint32_t kNameBufferSize = 512;
    static constexpr uint32_t kTableBufferSize = 256;
    static constexpr uint32_t kFileBufferSize = 512;

    BaseTrigger() = default;
    ~BaseTrigger() override;

    // The world's calls: queued on the level.
    void OnEnter(INode* node) override;
    void OnLeave(INode* node) override;
    // Carries out a queued call: 0 enter, 1 leave.
    virtual void ExecuteCommand(int32_t command, INode* node);
    void EnterArea(INode* node);
    void LeaveArea(INode* node);

    // Reads one record of the version, with the level's parameter table (empty before version
    // 258), and sets up the trigger's script; false when the record is broken or its script
    // cannot be run.
    bool LoadParams(ChunkReader& in, int32_t version, const char* const* params, int32_t numParams);
    void SetLevel(Level* level) { m_Level = level; }
    // Parameter string n, or null when the trigger has none of that number.
    const char* GetParam(int32_t n) const;
    bool IsEnabled() const { return (m_Flags & F_TRIGGERDISABLED) == 0; }
    void Enable(bool on);
    bool Contains(const Vector3& p) const
    {
        return p.x >= m_BoxMin.x && p.x <= m_BoxMax.x && p.y >= m_BoxMin.y && p.y <= m_BoxMax.y &&
               p.z >= m_BoxMin.z && p.z <= m_BoxMax.z;
    }
    // The trigger's box overlaps the box (touching counts).
    bool Intersects(const Box3& box) const;

    // Whether a script path stays inside the data roots (no absolute path, drive or "..").
    static bool IsSafeScriptPath(const char* path);

    // ---- fields, in order ----
    uint32_t m_Flags = 0;
    char m_Name[32] = {};
    const char* const* m_Params = nullptr;
    uint32_t m_NumParams = 0;
    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    Vector3 m_Normal{0.0f, 0.0f, 1.0f};
    Quaternion m_Rotation{0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t m_UniqueId = 0;
    Level* m_Level = nullptr;
    // The box again, for the level's player actions (world space).
    Vector3 m_BoxMin{0.0f, 0.0f, 0.0f};
    Vector3 m_BoxMax{0.0f, 0.0f, 0.0f};
};

// The "Trigger" script table.
class TriggerScript
{
public:
    static const char* GetName() { return "Trigger"; }
    static void Register();
    static void RegisterGlobals() { Register(); }
    // Sets the table's names to nil.
    static void Unregister();
};

} // namespace Vesk::kavrel
