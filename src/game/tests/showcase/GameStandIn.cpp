#include "game/tests/showcase/GameStandIn.h"

#include "AI/manager/AI_Manager.h"
#include "Client/hud/Hud.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "Platform/window/Window.h"
#include "RenderSystem/RenderServer.h"
#include "TerrainWorld/TerrainWorld.h"
#include "UI/UIServer.h"
#include "game/tests/showcase/DemoAI.h"
#include "game/tests/showcase/DemoActors.h"
#include "game/tests/showcase/DemoAttention.h"
#include "game/tests/showcase/DemoRisk.h"
#include "game/tests/showcase/DemoTactics.h"
#include "game/tests/showcase/DemoConferences.h"
#include "game/tests/showcase/DemoCloth.h"
#include "game/tests/showcase/DemoConsole.h"
#include "game/tests/showcase/DemoEffects.h"
#include "game/tests/showcase/DemoFrame.h"
#include "game/tests/showcase/DemoCombat.h"
#include "game/tests/showcase/DemoGuardWalk.h"
#include "game/tests/showcase/DemoGuardPatrol.h"
#include "game/tests/showcase/DemoIdleGuards.h"
// The civilian who surrenders.
#include "game/tests/showcase/DemoSurrender.h"
// The companion who follows the player.
#include "game/tests/showcase/DemoFollowPlayer.h"
// The guard at the restricted zone shows the player to stop.
#include "game/tests/showcase/DemoShowStop.h"
// The civilian who panics.
#include "game/tests/showcase/DemoPanic.h"
// The searching guard fights the armed player.
#include "game/tests/showcase/DemoSmartFight.h"
// Guard09's round through his anchors, then his animation.
#include "game/tests/showcase/DemoAnchorTask.h"
#include "game/tests/showcase/DemoSearch.h"
// The noise behind guard10: he looks around and investigates.
#include "game/tests/showcase/DemoInvestigate.h"
// guard11 investigates the knocked-out guard's body and calls the alarm.
#include "game/tests/showcase/DemoBodyFound.h"
// The squad of three that investigates the fight in the store.
#include "game/tests/showcase/DemoSquad.h"
#include "game/tests/showcase/DemoScriptJob.h"
#include "game/tests/showcase/DemoInput.h"
#include "game/tests/showcase/DemoKnockOut.h"
#include "game/tests/showcase/DemoMenus.h"
#include "game/tests/showcase/DemoPeek.h"
#include "game/tests/showcase/DemoPlayerWalk.h"
#include "game/tests/showcase/DemoControl.h"
#include "game/tests/showcase/DemoCover.h"
#include "game/tests/showcase/DemoTakedown.h"
#include "game/tests/showcase/DemoUse.h"
#include "game/tests/showcase/DemoMiniGames.h"
#include "game/tests/showcase/DemoDisguise.h"
#include "game/tests/showcase/DemoZoneWalk.h"
#include "game/tests/showcase/DemoNearMiss.h"
#include "game/tests/showcase/DemoHands.h"
#include "game/tests/showcase/DemoLandscape.h"
#include "game/tests/showcase/DemoPhysics.h"
#include "game/tests/showcase/DemoResources.h"
#include "game/tests/showcase/DemoDoors.h"
#include "game/tests/showcase/DemoNavigation.h"
#include "game/tests/showcase/DemoVisibility.h"
// The hedge hides the player; the guards hear his footsteps and his shot.
#include "game/tests/showcase/DemoHearing.h"
#include "game/tests/showcase/DemoNPCAnim.h"
#include "game/tests/showcase/DemoSaveGame.h"
#include "game/tests/showcase/DemoSound.h"
#include "game/tests/showcase/DemoNodeOverlay.h"
#include "game/tests/showcase/DemoStdWalk.h"
#include "game/tests/showcase/DemoThrow.h"
#include "game/tests/showcase/DemoFrameShots.h"
#include "game/tests/showcase/DemoTerrainWorld.h"
#include "game/tests/showcase/DemoTraceRay.h"
#include "game/tests/showcase/DemoUI.h"
#include "game/tests/showcase/DemoWorld.h"
#include "game/tests/showcase/DemoWorldState.h"
#include "game/tests/showcase/EffectDemo.h"
#include "game/tests/showcase/ModelDemo.h"
#include "game/tests/showcase/QueueDemo.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace Vesk::kavrel
{

namespace
{

// The terrain world of the level the application has loaded (null: no level, or a world of
// another kind).
TerrainWorld* LevelTerrainWorld()
{
    kavrel::Level* level = ::GetActiveLevel();
    return level != nullptr ? dynamic_cast<TerrainWorld*>(level->GetWorld()) : nullptr;
}

class GameStandIn final : public IFrameStandIn
{
public:
    GameStandIn(MainProcess& process, RenderServer& server)
        : m_Headless(!window::HasRealWindows()), m_Input(m_Headless), m_Models(), m_Demo(server, 0, &m_Input),
          m_UI(m_Headless, ui::g_sgUI),
          m_Console(m_Headless, m_World.Ready() ? m_World.GetCamera() : nullptr, process.GetConsole())
    {
        m_Models.BindMaterial();
        m_Demo.SetModels(&m_Models);
        m_Demo.SetEffect(&m_Effect);
        m_Effects.AttachPlume(&m_World.Figure());
        if (m_Ground.Ready() || m_Ground.HasSky())
            m_Demo.SetBackdrop([this](float dt) { m_Ground.Frame(dt); });
        m_Demo.SetFootsteps([this](bool left) { m_Ground.Footstep(left); });
        m_Demo.SetQueue(&m_Queue);
        if (m_World.Ready() || m_Level.Loaded())
            m_Demo.SetScene([this](float dt) { DrawWorlds(dt); });
        if (m_Headless && process.GetUserFolder() != nullptr && process.GetUserFolder()[0] != 0)
        {
            for (uint32_t frame : kLevelShotFrames)
                m_Shots.Ask(frame, std::string(process.GetUserFolder()) + "/" + kLevelShotPrefix +
                                       std::to_string(frame) + ".bmp");
            m_Shots.ViewFrom(kLevelShotCameraFile, kLevelShotLeadFrames); // the yard, then the store room
        }
        if (m_Headless)
            m_Level.SetFixedStep(kHeadlessLevelStep); // the shot shows the same moment on every machine
        m_UserFolder = process.GetUserFolder() != nullptr ? process.GetUserFolder() : "";
        m_State = MakeDemoWorldState(m_Level.Loaded() ? m_Level.World() : nullptr, m_UserFolder.c_str());
        m_State->KeepFigure([this] { return m_Level.Ragdoll(); }); // into the exit's save
        // Without a level, a stand-in level's AI frames, as a level would run them (a loaded
        // level has its own AI manager, given the world's AI data by its load).
        // The level's conference logic templates.
        if (::GetActiveLevel() != nullptr)
            ReportDemoConferences(ai::IManager::Of(::GetActiveLevel()->GetAI()));
        if (::GetActiveLevel() == nullptr)
            RunDemoAILevel();
        std::printf(m_Headless ? "No display: running %u frames headless.\n"
                               : "Running the frame loop; Escape ends the game.\n",
                    kHeadlessFrames);
    }

    ~GameStandIn() override
    {
        std::printf("Frame loop stopped after %u frames.\n", m_Demo.Frames());
        LogPrintf("Frames drawn: %u", m_Demo.Frames());
        LogPrintf("UI: %u button click(s)", m_UI.Clicks());
        LogPrintf("Effects: %u burst(s) played, %d effect(s) live", m_Effects.Bursts(),
                  m_Effects.LiveEffects());
        m_Models.ReleaseMaterial();
    }

    void BeforeInput(float) override { m_Input.Feed(); }

    static bool AIAwaitsLoadedState(Level* level)
    {
        const auto* ai = level != nullptr ? dynamic_cast<const ai::Manager*>(level->GetAI()) : nullptr;
        return ai != nullptr && (ai->GetFlags() & ai::Manager::F_LOAD_STATE) != 0;
    }

    void Scene(float, float dt) override
    {
        m_Input.Read(dt);
        m_Demo.DrawScene(dt);
        // The level updates and draws this frame after the scene.
        m_Shots.BeforeLevel(::GetActiveLevel(), m_Demo.Frames());
        m_Walk.Frame(dt);
        if (!m_Doors.HoldsGuard() && !m_Combat.HoldsGuard())
            m_Guard.Frame(dt);
        m_NodeOverlay.Frame(); // the walking figure's controller through its overlay
        // The visual effects and the debug overlay over the picture, before the UI.
        m_Effects.Frame(dt);
        m_Console.Frame(dt);
        m_Sound.Frame(dt);
        m_Rays.Frame(dt, m_Level.Loaded() ? m_Level.World() : nullptr,
                     m_World.Ready() ? m_World.GetCamera() : nullptr);
        // The doors' and the lift's states that the saved game is to keep are set before it is written.
        m_Doors.BeforeSave();
        m_SaveGame.Frame();
        // The level a saved game brought back has a world of its own: the demo's scenes go on there.
        // The falling figure the exit's save kept comes back on it, and its exit saves it again.
        if (m_Level.Borrowed() && !m_Level.Loaded() && m_Level.BorrowNext(LevelTerrainWorld(), &m_KeptFigure))
        {
            m_KeptFigure.clear();
            m_State = MakeDemoWorldState(m_Level.World(), m_UserFolder.c_str(), true);
            m_State->KeepFigure([this] { return m_Level.Ragdoll(); });
        }
        // A saved game's AI holds its loaded timers until its next frame starts them on the level's
        // clock: until then nothing may drive its actors, so the steps wait a frame. While a menu
        // window is over the game (the in-game menu and its save and load screens) they wait too:
        // the game is paused under it, and their keys and mouse would reach the menu.
        if (!AIAwaitsLoadedState(::GetActiveLevel()) && hud::GetTopWindow() == nullptr)
            Steps(dt);
    }

    // The demo steps that drive the level, its characters and its AI, in their order.
    void Steps(float dt)
    {
        m_Throw.Frame(::GetActiveLevel(), !m_Headless || m_SaveGame.Done());
        m_Doors.Frame(dt, m_Combat.Done());
        m_Navigation.Frame();
        m_Visibility.Frame();
        m_NPCAnim.Frame();
        m_Combat.Frame(::GetActiveLevel(), dt);
        // The guard is knocked out once his shots, reload and holster, the player's knife throw
        // and his walk through the swinging door are over.
        m_KnockOut.Frame(m_SaveGame.Done() && m_Combat.Done() && m_Doors.WalkOver());
        // After the knock-out: guard11 finds the body, investigates it and calls the alarm.
        m_BodyFound.Frame(::GetActiveLevel(), m_KnockOut.Done());
        m_Actors.Frame(::GetActiveLevel());
        // The level's camera may watch the patrol guard's meeting until the player's routines,
        // from the knock-out on, need the view.
        m_Patrol.Frame(::GetActiveLevel(), m_Actors.GetGuardActor(), dt, !m_KnockOut.Done());
        // The demo guards idle at their posts and talk.
        m_IdleGuards.Frame(::GetActiveLevel(), m_Actors.GetGuardActor());
        // The civilian surrenders when the player aims at him and gives up when he lowers it.
        m_Surrender.Frame(::GetActiveLevel(), dt);
        // The companion follows the player with the follow-player task.
        m_FollowPlayer.Frame(::GetActiveLevel(), dt);
        // The second civilian panics at a shot beside him, runs away and surrenders when aimed at.
        m_Panic.Frame(::GetActiveLevel(), dt);
        // Guard09 goes through his anchors with the anchor task, then waves with the animation task.
        m_AnchorTask.Frame(::GetActiveLevel());
        // The noise behind guard10: he looks around, then investigates a second noise.
        m_Investigate.Frame(::GetActiveLevel());
        // The squad in the hall hears the fight in the store: they gather at its door and storm it.
        m_Squad.Frame(::GetActiveLevel(), dt);
        // Guard08 runs the demo script job, then steps aside from the player in his way.
        m_ScriptJob.Frame(::GetActiveLevel(), dt);
        // The guard's attention: a wound raises his alarm, which falls back level by level.
        m_Attention.Frame(::GetActiveLevel(), m_Actors.GetGuardActor());
        // Each second: the player's risk level, the guard's spot's safety and his grenade.
        m_Risk.Frame(::GetActiveLevel(), m_Actors.GetGuardActor(), dt);
        // Every few seconds: the tactical service's point round the player for the guard.
        m_Tactics.Frame(::GetActiveLevel(), m_Actors.GetGuardActor(), dt);
        m_PlayerWalk.Frame(::GetActiveLevel(), m_KnockOut.Done(), dt);
        // When the player has run off after his walk, a guard searches for him.
        m_Search.Frame(::GetActiveLevel(), m_PlayerWalk.Done());
        // Once his search has begun and the player was seen armed, the guard fights him.
        m_SmartFight.Frame(::GetActiveLevel(), m_Search.Started(), dt);
        m_Cameras.Frame(::GetActiveLevel(), m_PlayerWalk.Done(), dt);
        m_Hands.Frame(::GetActiveLevel(), m_Cameras.Done(), dt);
        m_Takedown.Frame(::GetActiveLevel(), m_Hands.Done());
        // The use actions, after the takedown; then the keyhole and the task; then cover, the
        // vault, the ladder and the ledge.
        m_Use.Frame(::GetActiveLevel(), m_Takedown.Done());
        m_Peek.Frame(::GetActiveLevel(), m_Use.Done());
        m_Cover.Frame(::GetActiveLevel(), m_Peek.Done());
        // The walk into the guarded zone in a guard's clothes, after the cover routine; then the
        // disguise: the guard sees through the player's clothes.
        m_ZoneWalk.Frame(::GetActiveLevel(), m_Cover.Done());
        m_Disguise.Frame(::GetActiveLevel(), m_ZoneWalk.Done());
        // The near miss beside the demo guard.
        m_NearMiss.Frame(::GetActiveLevel(), m_Actors.GetGuardActor());
        // The mini-games: a lock picked, a safe cracked, a circuit solved.
        m_MiniGames.Frame(::GetActiveLevel(), m_Disguise.Done());
        // After the mini-games: a sight line across the hedge, and the player's shot heard.
        m_Hearing.Frame(::GetActiveLevel(), m_Actors, m_MiniGames.Done());
        // Last: the lift carries the player up and down again.
        m_Doors.RideFrame(::GetActiveLevel(), m_Hearing.Done());
        // After the saved game: the guard at the restricted zone shows the player to stop and
        // walks up to him when he goes on.
        m_ShowStop.Frame(::GetActiveLevel(), m_SaveGame.Done(), dt);
    }

    // The pictures' view is the level's only while it draws: its update, the sound listener's
    // place among it, follows the game's own camera.
    void BeforeLevelRender() override { m_Shots.BeforeLevelRender(); }
    void AfterLevelRender() override { m_Shots.AfterLevelRender(); }

    void Overlay(float uiDt) override
    {
        // The frame's worlds are drawn (the level's after the scene) and the UI's windows with
        // them; the HUD, the stand-in's overlay and the console are yet to come.
        m_Shots.Frame(m_Demo.Frames());
        m_UI.Overlay(uiDt);
    }

    // The level whose world the demo borrowed is about to be deleted: the walk's figure leaves
    // it, its state is saved and read back now, and nothing keeps a pointer to it.
    void LevelClosing() override
    {
        m_Patrol.Release();
        m_IdleGuards.Release();
        // The civilian who surrendered.
        m_Surrender.Release();
        // The companion who followed the player.
        m_FollowPlayer.Release();
        // The guard at the restricted zone.
        m_ShowStop.Release();
        // The civilian who panicked.
        m_Panic.Release();
        // Guard09's round: his actor given back.
        m_AnchorTask.Release();
        // The searching guard's actor is given back.
        // The fight of the searching guard (his actor is the search's).
        m_SmartFight.Release();
        m_Search.Release();
        // guard10's actor, made by the noise step.
        m_Investigate.Release();
        // The squad's actors.
        m_Squad.Release();
        // guard11's actor goes with the level.
        m_BodyFound.Release();
        // The script job's guard.
        m_ScriptJob.Release();
        m_Attention.Release();
        m_Risk.Release();
        m_Tactics.Release();
        m_Actors.Stop();
        m_Takedown.Release();
        m_Use.Release();
        m_Peek.Release();
        m_Cover.Release();
        m_ZoneWalk.Release();
        m_Disguise.Release();
        m_NearMiss.Release();
        m_MiniGames.Release();
        // The hedge and the shot.
        m_Hearing.Release();
        m_Guard.Release();
        m_Combat.Release();
        if (!m_Level.Borrowed())
            return;
        m_Walk.Release();
        // The falling figure the exit's save kept, for the next level's world.
        if (m_State != nullptr && m_State->SaveAtExit())
            m_KeptFigure = m_State->KeptRecord();
        m_State.reset();
        m_Level.Release();
    }

    static constexpr uint32_t kHeadlessFrames = 800; // the cover routine's climbs end by about frame 380 in the sanitizer build, later in the faster release build

private:
    // The small world, then the demo level's terrain world by the world frame.
    void DrawWorlds(float dt)
    {
        if (m_World.Ready())
            m_World.Frame(dt);
        m_Level.Frame(dt);
    }

    bool m_Headless;
    DemoInput m_Input;
    ModelDemo m_Models;               // skeletons, the cube's animation, the material
    DemoSound m_Sound{*g_sgSoundMgr}; // the application's manager (start-up step 18)
    DemoWorld m_World;                // after the render server: its models need the server's buffers
    // The demo level's world, loaded through the default creator; while the application has a
    // level loaded, that level's world, borrowed (the level draws it and deletes it). Declared
    // before the pieces acting on it, so they let go of it first.
    DemoTerrainWorld m_Level{::GetActiveLevel() == nullptr ? kDemoWorldFile : nullptr, LevelTerrainWorld()};
    std::unique_ptr<DemoWorldState> m_State; // the level's marks and saved state (saved at exit)
    std::vector<uint8_t> m_KeptFigure;       // the falling figure's record from the exit's save
    std::string m_UserFolder;                // where the exits' saves go
    DemoFrameShots m_Shots{"Game"};          // the headless run's pictures, whichever level is loaded
    // Its figure through the swinging door (a level runs the borrowed world's passes).
    DemoStdWalk m_Walk{m_Level.Loaded() ? m_Level.World() : nullptr, m_Level.Borrowed()};
    DemoGuardWalk m_Guard; // the level's guard on his square
    DemoActors m_Actors;    // the guard's actor, made through the level's AI manager
    DemoAttention m_Attention; // the wounded guard's alarm and its fall
    DemoRisk m_Risk;           // the risk level, the guard's spot's safety and his grenade
    DemoTactics m_Tactics;     // the tactical service's point round the player for the guard
    DemoGuardPatrol m_Patrol; // the patrol guard and his follower on their patrol task
    DemoIdleGuards m_IdleGuards; // the demo guards idle at their posts and talk
    DemoSurrender m_Surrender;   // the civilian surrenders to the player's aimed weapon
    DemoFollowPlayer m_FollowPlayer; // the companion follows the player
    DemoShowStop m_ShowStop;     // the guard at the restricted zone shows the player to stop
    DemoPanic m_Panic;           // the second civilian panics, runs away and surrenders
    DemoAnchorTask m_AnchorTask; // guard09's round through his anchors, then his wave
    // A guard searches for the player who ran off.
    DemoSearch m_Search;
    // The searching guard fights the armed player with the smart fight.
    DemoSmartFight m_SmartFight;
    // The noise behind guard10: he looks around and investigates.
    DemoInvestigate m_Investigate;
    // The squad of three investigates the fight in the store.
    DemoSquad m_Squad;
    // guard11 investigates the knocked-out guard's body, then calls the alarm.
    DemoBodyFound m_BodyFound;
    DemoScriptJob m_ScriptJob;   // guard08's script job and his stepping aside from the player
    DemoNodeOverlay m_NodeOverlay;
    DemoProcess m_Demo;
    EffectCube m_Effect; // the effect of the alias "Cube"
    DemoEffects m_Effects;
    DemoLandscape m_Ground; // the level's ground and sky behind the demo frame
    DemoUI m_UI;
    DemoConsole m_Console;
    QueueDemo m_Queue;   // the figure and the crates through the main render manager
    DemoTraceRay m_Rays; // a ray from the camera into the level's world each second
    DemoSaveGame m_SaveGame{*g_sgProcess, m_Headless}; // the headless run's slot 0 round trip
    DemoThrow m_Throw;                           // the level's bottle thrown once the saved game is back
    DemoDoors m_Doors{*g_sgProcess, m_Headless}; // the level's doors and lift
    DemoNavigation m_Navigation{*g_sgProcess, m_Headless}; // paths from the guard to the player
    DemoVisibility m_Visibility{*g_sgProcess, m_Headless}; // how well the AI sees the player
    DemoCombat m_Combat; // the guard's pistol and the player's knife
    DemoKnockOut m_KnockOut{*g_sgProcess, m_Headless}; // the guard knocked out, carried and hidden
    DemoNPCAnim m_NPCAnim{*g_sgProcess, m_Headless};   // the guard's chair and his chair sit queued
    DemoControl m_Cameras{m_Headless}; // the target camera on the guard for a while
    DemoTakedown m_Takedown{m_Headless}; // guards taken down with the knife, one after a block fight; punches
    DemoUse m_Use{m_Headless};           // the use actions: a door, the guard's body, the level's action
    DemoCover m_Cover{m_Headless};       // cover at a wall, the vault, the ladder and the ledge
    DemoPlayerWalk m_PlayerWalk{m_Headless};            // the player steered by scripted keys
    DemoHands m_Hands{m_Headless}; // weapons and gadgets in the player's hands
    DemoPeek m_Peek{m_Headless};   // a look through a keyhole and the task from the script
    DemoZoneWalk m_ZoneWalk{m_Headless}; // the player walks into the guarded zone in a guard's clothes
    DemoDisguise m_Disguise{m_Headless}; // a guard sees through the player's disguise
    DemoNearMiss m_NearMiss{m_Headless}; // a shot beside the demo guard
    DemoMiniGames m_MiniGames{m_Headless}; // the lock, the safe and the circuit played by script
    DemoHearing m_Hearing{m_Headless}; // the hedge across a sight line; the player's shot heard
};

// After step 14: the demo's shader and texture root paths beside the shader cache.
void DemoRootPaths(MainProcess& process)
{
    SetRenderRootPaths(process.GetUserFolder());
}

// After step 16: the textures of the demo's list; the physics configuration and its props.
void DemoTextures(MainProcess& process)
{
    if (RenderServer* server = process.GetRenderer(); server != nullptr && server->GetDevice() != nullptr)
        LogPrintf("Textures of the list loaded: %d", LoadListedTextures(*server));
    RunDemoPhysics(); // reads the physics configuration for its props (the world creator reads it too)
    PreloadDemoCloths();
}

} // namespace

std::unique_ptr<IFrameStandIn> MakeGameStandIn(MainProcess& process)
{
    RenderServer* server = process.GetRenderer();
    if (server == nullptr || server->GetDevice() == nullptr)
        return nullptr;
    // The game's menus come first: the start menu over the menu level, and the demo's scenes
    // once the demo level runs; headless, scripted menus open and close the run.
    const bool headless = !window::HasRealWindows();
    if (headless)
        process.SetFrameLimit(GameStandIn::kHeadlessFrames + DemoMenus::kMenuFrames);
    return std::make_unique<DemoMenus>(
        process, headless, [&process, server] { return std::make_unique<GameStandIn>(process, *server); },
        GameStandIn::kHeadlessFrames);
}

void RegisterGameStandIn()
{
    MainProcess::SetStepHook(14, &DemoRootPaths);
    MainProcess::SetStepHook(16, &DemoTextures);
    MainProcess::SetStandInFactory([](MainProcess& process) { return MakeGameStandIn(process); });
}

} // namespace Vesk::kavrel
