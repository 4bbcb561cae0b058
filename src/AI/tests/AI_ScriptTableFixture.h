// A level manager on the AI's demo configuration with the script table "AI" registered, for tests
// that drive the table from Lua: characters to make players and actors of, a chunk runner that
// gives back what the chunk wrote into the global "out", and the log captured meanwhile.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/actors/AI_KavrelMemory.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AITestData.h"
#include "Client/characters/BaseCombatActor.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel::ai::testkit
{

// The level: its player characters are the ones the test names.
class ScriptLevel : public ILevel
{
public:
    float GetLevelTime() const override { return 0.0f; }
    const char* GetMissionName() const override { return nullptr; }
    uint32_t GetNumPlayerEntities() const override { return uint32_t(players.size()); }
    BaseEntity* GetPlayerEntity(uint32_t index) const override
    {
        return index < players.size() ? players[index] : nullptr;
    }
    // The links to AI players that the game's level keeps for its characters' control; the
    // manager's word that a player goes drops the character's link, read once more first.
    void OnPlayerRemoved(BaseEntity* character) override
    {
        for (size_t i = links.size(); i-- > 0;)
            if (links[i].first == character)
            {
                removedFollowModes.push_back(links[i].second->GetFollowMode());
                links.erase(links.begin() + std::ptrdiff_t(i));
            }
        removed.push_back(character);
    }
    std::vector<BaseEntity*> players;
    std::vector<std::pair<BaseEntity*, IPlayer*>> links;
    std::vector<BaseEntity*> removed;
    std::vector<uint32_t> removedFollowModes;
};

class ScriptTableTest : public AIDataTest
{
protected:
    void SetUp() override
    {
        AIDataTest::SetUp();
        m_Script = std::make_unique<ScriptManager>();
        manager = std::make_unique<Manager>();
        EXPECT_TRUE(manager->GetComponent<ConditionsSystem>()->Initialize());
        manager->GetComponent<TaskSystemManager>()->Initialize();
        ASSERT_TRUE(manager->GetComponent<ActorPropertiesManager>()->Initialize());
        manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        ASSERT_TRUE(manager->Initialize(&level));
        // The clock as a level's first frame has it, whatever a test before left.
        SetAITime(10.0f);
        SetAITimeStep(0.0f);
        m_Script->RunString(
            "function who(h) if h == nil then return 'nil' elseif h == A then return 'A' "
            "elseif h == B then return 'B' elseif h == P then return 'P' else return type(h) end end\n"
            "function put(...) for i = 1, arg.n do out = out .. tostring(arg[i]) .. ' ' end end\n",
            false);
    }
    void TearDown() override
    {
        manager->Shutdown();
        if (ActorManager* actors = manager->GetComponent<ActorManager>())
            while (actors->NumActors() > 0)
                actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        manager.reset();
        m_Script.reset();
        SetAITime(0.0f);
        AIDataTest::TearDown();
    }

    // An actor for the character, its unique id the four characters.
    Actor* MakeActor(BaseCombatActor& client, uint32_t uniqueId)
    {
        client.m_UniqueID = uniqueId;
        IActor* made = manager->CreateActor(&client, nullptr);
        client.m_AIActor = made;
        return dynamic_cast<Actor*>(made);
    }
    Player* MakePlayer(BaseCombatActor& client)
    {
        manager->AddPlayer(&client, nullptr, false, false);
        return manager->FindPlayer(&client);
    }
    // Sets a global of the script state to a light userdata.
    void SetGlobal(const char* name, void* pointer)
    {
        ScriptLock lock;
        m_Script->SetUserData(name, pointer);
    }
    // Runs the chunk after "out = ''" and answers what it left in out.
    std::string Run(const std::string& chunk)
    {
        ScriptLock lock;
        m_Script->RunString(("out = ''\n" + chunk).c_str(), false);
        ScriptValue r = ScriptValue::OfType(SVT_STRING);
        m_Script->RunString("function getout() return out end", false);
        m_Script->CallFunction("getout", nullptr, 0, &r, 1);
        return r.s != nullptr ? r.s : "";
    }

    // The captured log, for failure messages.
    std::string LogText() const
    {
        std::string text;
        for (const std::string& line : m_Log->lines)
            text += line + "\n";
        return text;
    }

    std::unique_ptr<ScriptManager> m_Script;
    std::unique_ptr<Manager> manager;
    ScriptLevel level;
    BaseCombatActor clients[4];
};

} // namespace Vesk::kavrel::ai::testkit
