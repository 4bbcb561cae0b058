// One AI frame of the camouflage analyzer with 100 guards round one player: every guard sees
// him, and the player shows every reason his state can (a body on his shoulder, changing
// clothes, a decamouflage action, a drawn pistol, a crouch, a takedown, a silent weapon, a fist
// fight), so each guard evaluates each possible reason and runs its timer. The tactical level's
// frame (component 0) runs in the same pass. "ms" is one frame in milliseconds; "ratio" is that
// frame over its budget of 0.3 ms of one core (goal at most 1); "plain" is the frame over a plain
// pass that reads each guard's record and distance and runs one timer per reason. The run checks
// that every guard's state was evaluated and recognised the player; "reasons" counts the reasons
// possible for the player (the zone reasons need a configured zone, the firing reason the last
// shot's moment, which the AI player does not keep yet, and the knife excludes the pistol).
#include "../BenchTiming.h"
#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/manager/AI_AttributesCamouflage.h"
#include "AI/perception/AI_CamouflageAnalyzer.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/perception/AI_DecamouflageReasons.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/GlobalObject.h"
#include "Core/RootServer.h"
#include "World/INode.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

namespace
{

constexpr int kGuards = 100;
constexpr double kBudgetSeconds = 0.0003;

struct ActorRecords : Actor
{
    static EnemyInformation*& Info(Actor* actor) { return (actor->*(&ActorRecords::m_EnemyInfos))[0]; }
    static const ActorProperties*& Properties(Actor* actor) { return actor->*(&ActorRecords::m_Properties); }
};
struct InfoFlags : EnemyInformation
{
    static uint32_t& Of(EnemyInformation* info) { return info->*(&InfoFlags::m_dwFlags); }
};
struct PlayerState : Player
{
    static uint8_t& Stance(Player* p) { return p->*(&PlayerState::m_Stance); }
    static int32_t& Weapon(Player* p) { return p->*(&PlayerState::m_WeaponClass); }
    static BaseEntity*& Carried(Player* p) { return p->*(&PlayerState::m_Child); }
};
struct Placer : Object
{
    static void Place(Object* object, const Vector3& at)
    {
        object->*(&Placer::m_Position) = at;
        object->*(&Placer::m_Box) = Box3{at, at + Vector3(0.0f, 18.0f, 0.0f)};
    }
};

struct Level
{
    Level()
    {
        SetAITime(10.0f);
        manager.GetComponent<ConditionsSystem>()->Initialize();
        manager.GetComponent<TaskSystemManager>()->Initialize();
        actors = manager.GetComponent<ActorManager>();
        analyzer = dynamic_cast<CamouflageAnalyzer*>(manager.GetComponentSlot(CamouflageAnalyzer::CLASS_ID));
        tactical = manager.GetComponentSlot(0);
        space = dynamic_cast<ai::Space*>(manager.GetComponentSlot(COMPONENT_SPACE));
        if (space != nullptr)
            space->SetBounds(Box3{{-1000.0f, -1000.0f, -1000.0f}, {1000.0f, 1000.0f, 1000.0f}});
        playerNode.m_LocalMatrix.SetTranslationPart(Vector3(0.0f, 0.0f, 0.0f));
        playerCharacter.m_Node = &playerNode;
        manager.AddPlayer(&playerCharacter, nullptr, false, false);
        player = manager.GetPlayer(0);
        if (player != nullptr)
        {
            player->SetFlags(player->GetFlags() | decamouflage::PLAYER_CHANGING_CLOTH | decamouflage::PLAYER_ARMED |
                             decamouflage::PLAYER_TAKEDOWN | decamouflage::PLAYER_SILENT_WEAPON |
                             decamouflage::PLAYER_FIST_FIGHT);
            Placer::Place(player, Vector3(0.0f, 0.0f, 0.0f));
            PlayerState::Stance(player) = 3;
            PlayerState::Weapon(player) = 1;
            PlayerState::Carried(player) = &carried;
            DC_Info action;
            action.dwId = 7;
            action.fMinRadius = 10.0f;
            action.fMaxRadius = 200.0f;
            player->AddAction(action);
        }
        // Every reason takes 2 to 8 s by distance: the timers run and the progress climbs.
        for (uint32_t k = 1; k <= 16; ++k)
        {
            settings.Methods[k].CriticRadius = 10.0f;
            settings.Methods[k].PotentialRadius = 150.0f;
            settings.Methods[k].MinReactionTime = 2.0f;
            settings.Methods[k].MaxReactionTime = 8.0f;
            settings.Methods[k].ThreatGroup = int32_t(k % 3);
        }
        settings.ThreatGroupCount = 3;
        decamouflage::OverrideSettings(&settings);
        properties.m_DecamouflageMask = 0xFFFFFFFFu;
        clients.resize(kGuards);
        nodes.resize(kGuards);
        for (int i = 0; i < kGuards; ++i)
        {
            const Vector3 at(float(i % 10) * 12.0f - 54.0f, 0.0f, float(i / 10) * 12.0f - 54.0f);
            nodes[size_t(i)] = std::make_unique<INode>();
            nodes[size_t(i)]->m_LocalMatrix.SetTranslationPart(at);
            clients[size_t(i)] = std::make_unique<BaseCombatActor>();
            clients[size_t(i)]->m_Node = nodes[size_t(i)].get();
            if (Actor* a = actors->CreateActor(clients[size_t(i)].get(), nullptr))
            {
                clients[size_t(i)]->m_AIActor = a;
                a->Enable();
                Placer::Place(a, at);
                if (space != nullptr)
                    space->InsertNpc(a);
                ActorRecords::Properties(a) = &properties;
                ActorRecords::Info(a) = new EnemyInformation(a, player);
                InfoFlags::Of(ActorRecords::Info(a)) = EnemyInformation::F_SEE | EnemyInformation::F_SEE_NOW;
                guards.push_back(a);
            }
        }
        actors->UpdateEnabling();
    }
    ~Level()
    {
        decamouflage::OverrideSettings(nullptr);
        for (Actor* a : guards)
        {
            delete ActorRecords::Info(a);
            ActorRecords::Info(a) = nullptr;
        }
        while (actors->NumActors() > 0)
            actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        if (player != nullptr)
            PlayerState::Carried(player) = nullptr;
        manager.RemovePlayer(&playerCharacter);
        playerCharacter.m_Node = nullptr;
        for (auto& c : clients)
            c->m_Node = nullptr;
    }
    // One frame: the analyzer and the tactical level.
    void Frame()
    {
        time += 1.0f / 30.0f;
        SetAITime(time);
        analyzer->UpdateAsync();
        if (tactical != nullptr)
            tactical->UpdateAsync();
    }
    // The plain pass: each guard's record and distance, and one timer read per reason.
    float Plain()
    {
        float sum = 0.0f;
        for (Actor* a : guards)
        {
            const EnemyInformation* info = a->GetEnemyInfo(0);
            const float d = decamouflage::Distance(a->GetPositionRef(), player->GetPositionRef());
            for (uint32_t k = 1; k <= 16; ++k)
            {
                utility::BidirectTimer& t = plainTimers[size_t(k)];
                if (!t.IsActive())
                    t.Start();
                sum += info->HasFlag(EnemyInformation::F_SEE_NOW) ? t.GetValue() / (2.0f + d * 0.04f) : 0.0f;
            }
        }
        return sum;
    }
    bool AllEvaluated() const
    {
        if (analyzer->NumPotentialStates() != uint32_t(kGuards))
            return false;
        for (Actor* a : guards)
        {
            const CamouflageAnalyzer::PlayerState* s = a->GetDecamouflageState(player);
            if (s == nullptr || !s->bDecamouflaged)
                return false;
        }
        return true;
    }

    std::unique_ptr<RootServer> root = std::make_unique<RootServer>();
    Manager manager;
    ActorManager* actors = nullptr;
    CamouflageAnalyzer* analyzer = nullptr;
    IComponent* tactical = nullptr;
    ai::Space* space = nullptr;
    Player* player = nullptr;
    CamouflageAttributes settings;
    ActorProperties properties;
    INode playerNode;
    BaseCombatActor playerCharacter;
    BaseEntity carried;
    std::vector<std::unique_ptr<INode>> nodes;
    std::vector<std::unique_ptr<BaseCombatActor>> clients;
    std::vector<Actor*> guards;
    utility::BidirectTimer plainTimers[17];
    float time = 10.0f;
};

void CamouflageFrame(benchmark::State& state)
{
    Level level;
    if (level.analyzer == nullptr || level.player == nullptr || level.guards.size() != size_t(kGuards))
    {
        state.SkipWithError("the guards or the player were not made");
        return;
    }
    const uint32_t mask = decamouflage::PossibleReasons(level.player);
    // Nine seconds of frames: every reason has run past its longest time.
    for (int i = 0; i < 270; ++i)
        level.Frame();
    if (!level.AllEvaluated())
    {
        state.SkipWithError("a guard's state was not evaluated or did not recognise the player");
        return;
    }
    for (auto _ : state)
        level.Frame();
    double timed = 0.0;
    int frames = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300))
    {
        const auto t0 = std::chrono::steady_clock::now();
        level.Frame();
        timed += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++frames;
    }
    const double perFrame = timed / frames;
    state.counters["ms"] = perFrame * 1000.0;
    vbench::ReportGoal(state, "ratio", perFrame / kBudgetSeconds, vbench::Goal::AtMost, 1.0);
    state.counters["plain"] = vbench::RatioOfPasses([&] { level.Frame(); },
                                                    [&] { benchmark::DoNotOptimize(level.Plain()); });
    state.counters["reasons"] = double(__builtin_popcount(mask));
    state.SetItemsProcessed(state.iterations() * kGuards);
}

} // namespace

BENCHMARK(CamouflageFrame)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GlobalObjectManager::Build();
    Vesk::kavrel::ai::RegisterLevelAI();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GlobalObjectManager::Destroy();
    return 0;
}
