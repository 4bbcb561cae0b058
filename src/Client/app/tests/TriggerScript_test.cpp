// The "Trigger" script table: what a script reads of a trigger and how it switches it.
#include <cstring>
#include <string>

#include "Client/app/LevelChunksReader.h"
#include "Client/app/BaseTrigger.h"
#include "Script/ScriptManager.h"
#include "World/INode.h"
#include "support/ByteStream.h"
#include "support/GameChunkWriter.h"

#include <gtest/gtest.h>

namespace Vesk::kavrel
{
namespace
{

TEST(TriggerScript, ScriptsReadTheTriggerAndSwitchIt)
{
    ScriptManager scripts;
    TriggerScript::Register();
    // A trigger without a script of its own: at (1, 2, 3), its box from (0, 0, 0) to (10, 10, 10),
    // the second of the level's parameter strings, and the id "GATE".
    const char* table[] = {"first", "second"};
    gamechunks::TriggerRecord record;
    record.position = {1.0f, 2.0f, 3.0f};
    record.a = {0.0f, 0.0f, 0.0f};
    record.b = {10.0f, 10.0f, 10.0f};
    record.name = "Gate";
    record.stringIndex = 1;
    record.value = 1;
    record.uniqueId = 0x47415445u; // 'GATE'
    gamechunks::Bytes body = gamechunks::Triggers({record}, 258);
    body.erase(body.begin(), body.begin() + 16); // count, version and the empty string table
    test::ByteStream s(body);
    ChunkReader in(&s);
    BaseTrigger trigger;
    ASSERT_TRUE(trigger.LoadParams(in, 258, table, 2));

    // A node whose box only touches the trigger's box, and one clear of it.
    INode touching, away;
    touching.m_WorldBox = Box3{Vector3(10.0f, 10.0f, 10.0f), Vector3(12.0f, 12.0f, 12.0f)};
    away.m_WorldBox = Box3{Vector3(10.5f, 0.0f, 0.0f), Vector3(12.0f, 2.0f, 2.0f)};
    {
        ScriptLock lock;
        scripts.SetCurrentTable(nullptr);
        scripts.SetUserData("T", &trigger);
        scripts.SetUserData("Touching", &touching);
        scripts.SetUserData("Away", &away);
    }
    const std::string reads = R"(
        -- The vectors come as single-precision numbers: compared by their difference.
        function near(a, b) return a - b < 0.0001 and b - a < 0.0001 end
        local p = Trigger.GetPosition(T)
        assert(near(p.x, 1) and near(p.y, 2) and near(p.z, 3))
        local n = Trigger.GetNormal(T)
        assert(near(n.x, 0) and near(n.y, 0) and near(n.z, 1))
        assert(Trigger.GetUniqueId(T) == "GATE")
        assert(Trigger.GetScriptCmd(T, 0) == "second")
        assert(Trigger.GetScriptCmd(T, 1) == nil)
        assert(Trigger.GetScriptCmd(T, -1) == nil)
        assert(Trigger.IsIntersectNode(T, Touching) == true)
        assert(Trigger.IsIntersectNode(T, Away) == false)
        assert(Trigger.GetUniqueId(Away) == nil)
        Trigger.Enable(T, false)
    )";
    EXPECT_TRUE(scripts.RunBuffer(reads.data(), reads.size(), "trigger reads"));
    EXPECT_FALSE(trigger.IsEnabled());
    const std::string enable = "Trigger.Enable(T, true)";
    EXPECT_TRUE(scripts.RunBuffer(enable.data(), enable.size(), "trigger enable"));
    EXPECT_TRUE(trigger.IsEnabled());
    TriggerScript::Unregister();
}

} // namespace
} // namespace Vesk::kavrel
