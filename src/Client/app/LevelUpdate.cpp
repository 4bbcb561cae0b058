// One frame of the level's game logic, in its fixed order: the AI handshake around the scripts'
// turn, the released items, the screen tint, the cameras and controls, the actors, the update list,
// the world's two passes, the listener, the sound start and the music.
#include "Client/app/ClientSystem.h"
#include "Client/app/Level.h"
#include "Client/app/BaseEntity.h"
#include "World/VmfNode.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/LevelHud.h"
#include "Client/app/LevelScriptPhysics.h"

#include "Client/app/LevelCloth.h"
#include "Client/app/SoundManager.h"
#include "Input/InputServer.h"
#include "UI/ConVar.h"

namespace Vesk::kavrel
{

extern ConVar cl_freectrl;

void Level::Update(float time, float dt)
{
    // The budget of the characters' sounds near the camera starts afresh.
    if (const ILevelCharacters* characters = GetLevelCharacters())
        characters->StartFrame();
    // Until its first frame the level's clock stands at 0 (a level restored from a save starts
    // it at once): what was lit before it counts from this frame.
    if (m_Time == 0.0f)
        StartFuseClock(time);
    m_Time = time;
    m_FrameTime = dt;
    m_TotalTime += dt;

    // A switch of the controlled character that could not be made when it was asked for.
    if (m_PendingControlId != -1 && SetControlledPlayer(uint32_t(m_PendingControlId)))
        m_PendingControlId = -1;

    // Without an input server (a level run without a window) the cameras take no input.
    InputServer* input = g_sgInputServer;

    // The scripts' turn, while the AI thread is idle.
    if (m_Player != nullptr)
    {
        // Without an AI manager there is no AI thread to wait for and no AI frame to start.
        if (m_AI != nullptr)
        {
            m_AI->WaitFrame();
            ApplyRiskTable();
        }
        ExecuteTriggerCommands();
        if (m_PhysicsNotification != nullptr)
            m_PhysicsNotification->Deliver();
        if (m_HandlerNotifys.GetNumElements() != 0)
            DispatchHandlerNotifys();
        UpdateTimers();
        if (m_AI != nullptr)
            m_AI->BeginFrame(dt);
        // The combat music: 30 s of action after the last fight.
        // Some living character other than the players, whose AI is in a fight.
        const bool fighting = m_Actors.BeginIt != nullptr && Characters().AnyoneFighting(m_Actors.BeginIt);
        int32_t state = m_CombatMusicState;
        if (fighting)
        {
            m_CombatMusicTimer = 30.0f;
            state = 2;
        }
        else if (state == 2)
        {
            m_CombatMusicTimer -= dt;
            if (m_CombatMusicTimer <= 0.0f)
                state = 0;
        }
        else
            state = 0;
        if (state != m_CombatMusicState)
        {
            m_CombatMusicState = state;
            UpdateMoodMusic();
        }
    }

    // Items released during the last frame.
    while (ListStruct* item = m_ReleasedItems.BeginIt)
    {
        m_ReleasedItems.Remove(item);
        static_cast<ObjectClass*>(item)->DeleteThis();
    }

    // The screen tint.
    if ((m_Flags & FLAG_TINT_SHOWN) != 0)
    {
        const BaseActor* player = CharacterOf(m_Player);
        if (player != nullptr && Characters().IsDisabled(*player))
        {
            m_ScreenTint[3] = 0.7f;
            m_ScreenTintTime = 1.4f;
            m_Flags |= FLAG_TINT_HELD_DEAD;
        }
        else if ((m_Flags & FLAG_TINT_FADES) != 0)
        {
            m_ScreenTintTime -= dt;
            if (m_ScreenTintTime <= 0.0f)
            {
                m_ScreenTintTime = 0.0f;
                m_Flags &= ~FLAG_TINT_SHOWN;
            }
            m_ScreenTint[3] = m_ScreenTintTime * 0.5f;
        }
        // The world's post-process takes the tint, the HUD its alpha (the map screen shows it).
        if (m_World != nullptr)
            m_World->SetParamPointer(16, m_ScreenTint);
        levelhud::SetRedTint((m_Flags & FLAG_TINT_SHOWN) != 0 ? m_ScreenTint[3] : 0.0f);
    }
    else
        levelhud::SetRedTint(0.0f);

    // The cameras take the input.
    if (input != nullptr && cl_camplayer.GetBool())
    {
        if (m_ActiveCamera != nullptr)
            m_ActiveCamera->ProcessInput(input, dt);
    }
    else if (input != nullptr)
    {
        if (cl_freectrl.GetBool() && m_ActiveCamera != nullptr)
            m_ActiveCamera->ProcessInput(input, dt);
        m_FreeCamera.ProcessInput(input, dt);
    }

    // The player controls.
    for (int32_t i = 0; i < m_NumPlayers; ++i)
        if (i == m_CurrentControl)
            m_PlayerControls[i].UpdateControl(dt);
    // A pushed AI command ends once the character's AI controller attends another actor.
    for (int32_t i = 0; i < m_NumPlayers; ++i)
        m_PlayerControls[i].RestorePushedAICommand();

    // Every actor, in list order.
    for (ListStruct* item = m_Actors.BeginIt; item != nullptr;)
    {
        ListStruct* next = item->NextIt;
        static_cast<BaseEntity*>(static_cast<ObjectClass*>(item))->Update(dt);
        item = next;
    }

    // The update list from its last entry to its first: an entity may remove itself (the
    // last entry takes its place, already updated) and entities added now wait for the next frame.
    for (int32_t i = m_UpdateEntitys.Size() - 1; i >= 0; --i)
    {
        if (i >= m_UpdateEntitys.Size())
            continue;
        m_UpdateEntitys[i]->Update(dt);
    }

    // Lit explosives and armed mines.
    UpdateExplosives();

    // The world's first pass.
    if (m_World != nullptr)
        m_World->Update(time, dt, 1);

    // The scripted push of the player.
    if (m_PushPlayer && m_Player != nullptr)
    {
        // His node moves as a whole: its matrix follows and the world places it again (its box
        // and its record for the traces), so what looks for him finds him where he now is; the
        // nodes hung on it follow it.
        VmfNode& node = Characters().ModelNodeOf(*CharacterOf(m_Player));
        node.m_Position += m_PushVector;
        node.UpdateLocalTransformParts(4);
        node.m_INodeFlags |= INode::TRANSFORM_CHANGED;
        node.TransformChanged(3);
        // Placed at once (its own update spent the mark the world's placement looks for).
        if (m_World != nullptr)
        {
            node.m_INodeFlags |= INode::TRANSFORM_CHANGED | INode::MOVED;
            m_World->NodeChanged(&node, 2);
        }
        if (m_PushClearAfterUse)
        {
            m_PushVector = Vector3(0.0f, 0.0f, 0.0f);
            m_PushPlayer = false;
        }
    }

    // The active camera.
    if (m_ActiveCamera != nullptr)
        m_ActiveCamera->Update(dt);

    // A camera under water is lifted above its surface.
    if (m_WaterZones.Size() > 0 && m_ActiveCamera != nullptr)
        KeepCameraAboveWater(*m_ActiveCamera);

    // The world's second pass.
    if (m_World != nullptr)
        m_World->Update(time, dt, 6);

    // The characters' cloth, after the world has placed their nodes.
    if (m_ClothSystem != nullptr)
        m_ClothSystem->Update(dt);
    // The sound listener and the sound filters.
    UpdateListener(dt);
    UpdateSoundFilters();

    // The water zones.
    if (m_WaterZones.Size() > 0)
    {
        m_WaterTimer += dt;
        if (m_WaterTimer > 0.25f)
        {
            UpdateWaterZones();
            m_WaterTimer = 0.0f;
        }
    }

    // The level's sounds start on the second frame.
    if (m_SoundStartCountdown != -1)
    {
        ++m_SoundStartCountdown;
        if (m_SoundStartCountdown == 2)
        {
            StartLevelSounds();
            if (g_sgSoundMgr != nullptr)
            {
                g_sgSoundMgr->ClearActiveAreas();
                g_sgSoundMgr->SetActiveArea(-1);
            }
        }
    }

    // The music.
    UpdateMusic(dt);
}

} // namespace Vesk::kavrel
