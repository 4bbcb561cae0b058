// The level's players: the characters spawned on tag points, the switch of control between
// them, the active and external cameras, whether the game may be saved, and the damage a hit
// does to a player character with the feedback of the hit: the HUD's health panel and hit flash
// values, the other characters' message strips, the pad's shake, the screen tint and the pain
// sound of the character's template.
#include "Client/app/Level.h"
#include "Client/app/LevelHud.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Client/app/ClientSystem.h"
#include "Client/app/ConsoleCommands.h"
#include "Client/app/LevelActorNodes.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/LevelTagPoints.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "UI/ConVar.h"
#include "World/INode.h"

namespace Vesk::kavrel
{

extern ConVar pdmg;

namespace
{

constexpr uint32_t kActorPlayer = 0x8000000u;
constexpr uint32_t kActorDead = 0x40u;
constexpr uint32_t kActorSteered = 0x4000u;
constexpr uint32_t kCameraDoorPeek = 0x4C444F52u; // 'LDOR'
constexpr uint32_t kCameraControl = 0x41435452u;  // 'ACTR'

constexpr uint32_t Code(const char (&t)[5])
{
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}

float RandomFraction()
{
    return float(Rand()) / float(VESK_RAND_MAX);
}

bool IsLocked(const BaseActor* actor)
{
    return Characters().IsSwitchLocked(*actor);
}

// The spawn placement from a tag point: its position and its rotation as angles, turned about.
void PlaceOnTagPoint(const ILevelTagPoints& points, const TagPoint* point, ItemInitParams& params)
{
    params.m_Position = points.PositionOf(*point);
    params.m_Rotation = points.RotationOf(*point);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    points.RotationOf(*point).GetEulerAngles(&x, &y, &z);
    params.m_Angles = Vector3(x, y + float(M_PI), z);
    params.m_UniqueID = 0xFFFFFFFFu;
}

// The physics templates belong to the world's physics manager: a character whose node is not in
// a world with one (not placed yet) keeps its own.
void SetPhysicsTemplateInWorld(BaseActor* actor, const char* name)
{
    INode* node = Characters().NodeOf(*actor);
    IWorld* world = node != nullptr ? node->GetWorld() : nullptr;
    if (world != nullptr && world->GetPhysicsManager() != nullptr)
        Characters().SetPhysicsTemplate(*actor, name);
}

} // namespace

void Level::LinkPlayerToAI(int32_t index, BaseActor* actor, const ai::ILevelAI::PlayerPair& links)
{
    // A character the AI had already (a restored game's second registration) keeps his link.
    if (index < 0 || index >= MAX_PLAYERS || actor == nullptr || links.player == nullptr)
        return;
    m_PlayerAILinks[index].Attach(actor, links.player);
}

void Level::UnlinkPlayersFromAI()
{
    for (AIPlayerLink& link : m_PlayerAILinks)
        link.Detach();
}

void Level::UnlinkPlayerFromAI(const BaseEntity* actor)
{
    if (actor == nullptr)
        return;
    for (AIPlayerLink& link : m_PlayerAILinks)
        if (EntityOfCharacter(link.GetActor()) == actor)
            link.Detach();
}

bool Level::SpawnPlayers(const char* tagPointName)
{
    const ILevelTagPoints* points = GetLevelTagPoints();
    if (points == nullptr)
        return false;
    TagPoint* spawns[MAX_PLAYERS] = {};
    int32_t numSpawns = 0;
    if (tagPointName != nullptr)
    {
        if (TagPoint* point = FindTagPoint(tagPointName))
            spawns[numSpawns++] = point;
    }
    else
        for (ListStruct* l = m_TagPoints.BeginIt; l != nullptr; l = l->NextIt)
        {
            TagPoint* point = points->PointOf(static_cast<ObjectClass*>(l));
            if (points->KindOf(*point) != TAGPOINT_PLAYER_SPAWN)
                continue;
            if (numSpawns == MAX_PLAYERS)
            {
                LogWarning("WARNING: More spawn tagpoints then players found..");
                break;
            }
            spawns[numSpawns++] = point;
        }
    if (numSpawns == 0 || m_NumPlayers >= MAX_PLAYERS)
        return false;

    int32_t first = -1, active = -1;
    for (int32_t i = 0; i < numSpawns && m_NumPlayers < MAX_PLAYERS; ++i)
    {
        const char* name = points->NameOf(*spawns[i]);
        const char* colon = std::strrchr(name, ':');
        const char* templateName = colon != nullptr ? colon + 1 : "Player";
        ItemInitParams params;
        PlaceOnTagPoint(*points, spawns[i], params);
        BaseActor* actor = CreateActorFromTemplate(templateName, &params);
        if (actor == nullptr)
        {
            LogWarning("WARNING: Failed to spawn player <%s>..", templateName);
            continue;
        }
        const int32_t index = m_NumPlayers++;
        m_PlayerControls[index].SetControlActor(actor);
        const ILevelCharacters& characters = Characters();
        characters.SetLevelMarks(*actor, characters.LevelMarksOf(*actor) | kActorPlayer);
        // The character's own word says so too: what it tells the level (its weapons, the bodies
        // it drops), how it is hurt and what aims at it ask it there.
        characters.MarkPlayer(*actor);
        // The model node stands at the spawn point, in the level's world, which draws it.
        PlaceActorInWorld(characters.ModelNodeOf(*actor), params, m_World);
        if (first < 0)
            first = index;
        if (active < 0 && std::strncmp(name, "Active", 6) == 0)
            active = index;
        if (m_AI != nullptr)
            LinkPlayerToAI(index, actor, m_AI->AddPlayer(EntityOfCharacter(actor), nullptr, false, false));
    }
    if (first < 0)
        return false;
    const int32_t steer = active >= 0 ? active : first;
    if (m_Player == nullptr)
    {
        m_CurrentControl = steer;
        LevelControl& control = m_PlayerControls[steer];
        SetPlayerActor(CharacterOf(control.GetActor()));
        SetActiveCamera(&control);
        control.RestoreControlState(true);
        control.ActivateInput(true);
        if (m_AI != nullptr)
            m_AI->SetActivePlayer(EntityOfCharacter(CharacterOf(control.GetActor())));
    }
    // The outfit the steered character starts in: the statistics tell kills in his own clothes
    // from kills in borrowed ones by it.
    if (m_Player != nullptr)
        m_PlayerInitialForm = Characters().WornFormOf(*CharacterOf(m_Player));
    return true;
}

void Level::SetPlayerActor(BaseActor* actor)
{
    if (actor == nullptr)
        return;
    const ILevelCharacters& characters = Characters();
    BaseCombatActor* player = characters.CombatActorOf(actor);
    if (player == nullptr || player == m_Player)
        return;
    if (BaseActor* former = CharacterOf(m_Player))
    {
        characters.SetLevelMarks(*former, characters.LevelMarksOf(*former) & ~kActorSteered);
        SetPhysicsTemplateInWorld(former, "Actor");
    }
    characters.SetLevelMarks(*actor, characters.LevelMarksOf(*actor) | kActorSteered);
    SetPhysicsTemplateInWorld(actor, "Player");
    // The steered character leads the actor list.
    m_Actors.Remove(ObjectOfCharacter(actor));
    m_Actors.AddHead(ObjectOfCharacter(actor));
    m_Player = player;
}

uint32_t Level::AILevel::GetNumPlayerEntities() const
{
    return uint32_t(std::max(m_Level.m_NumPlayers, 0));
}

BaseEntity* Level::AILevel::GetPlayerEntity(uint32_t index) const
{
    return index < GetNumPlayerEntities()
               ? EntityOfCharacter(CharacterOf(m_Level.m_PlayerControls[index].GetActor()))
               : nullptr;
}

void Level::AILevel::SetRiskValue(uint32_t playerIndex, float value)
{
    if (playerIndex >= uint32_t(MAX_PLAYERS))
        return;
    m_Level.m_RiskValues[playerIndex] = std::clamp(std::isfinite(value) ? value : 0.0f, 0.0f, 1.0f);
}

void Level::ApplyRiskTable()
{
    for (int32_t i = 0; i < MAX_PLAYERS; ++i)
        if (!std::isnan(m_RiskValues[i]))
        {
            levelhud::SetDangerLevel(i, m_RiskValues[i]);
            m_RiskValues[i] = kNoRisk;
        }
}

int32_t Level::GetPlayerIndex(const BaseActor* actor) const
{
    for (int32_t i = 0; i < m_NumPlayers; ++i)
        if (actor != nullptr && CharacterOf(m_PlayerControls[i].GetActor()) == actor)
            return i;
    return -1;
}

LevelControl* Level::GetActorControl(const BaseActor* actor)
{
    const int32_t i = GetPlayerIndex(actor);
    return i >= 0 ? &m_PlayerControls[i] : nullptr;
}

bool Level::SetControlledPlayer(uint32_t id)
{
    if (m_Player != nullptr && Characters().IdOf(*CharacterOf(m_Player)) == id)
        return true;
    if (m_MissionEnded)
        return false;
    int32_t next = -1;
    for (int32_t i = 0; i < m_NumPlayers && next < 0; ++i)
        if (const BaseActor* actor = CharacterOf(m_PlayerControls[i].GetActor());
            actor != nullptr && Characters().IdOf(*actor) == id)
            next = i;
    if (next < 0 || IsLocked(CharacterOf(m_PlayerControls[next].GetActor())))
        return false;
    BaseActor* former = CharacterOf(m_Player);
    const int32_t formerIndex = m_CurrentControl;
    if (former != nullptr)
    {
        LevelControl& old = m_PlayerControls[m_CurrentControl];
        if (!old.IsInterruptible() || !old.GiveUpActions())
            return false;
        if (m_ActiveCamera != nullptr && m_ActiveCamera->GetClassId() == kCameraDoorPeek)
            m_ActiveCamera->Close();
        old.ActivateInput(false);
    }
    LevelControl& control = m_PlayerControls[next];
    SetPlayerActor(CharacterOf(control.GetActor()));
    if (m_AI != nullptr)
        m_AI->SetActivePlayer(EntityOfCharacter(CharacterOf(control.GetActor())));
    control.RestoreControlState(false);
    control.ActivateInput(true);
    m_CurrentControl = next;
    if (m_ActiveCamera == nullptr || m_ActiveCamera->GetClassId() == kCameraControl)
    {
        m_ActiveCamera = &control;
        m_CameraChanged = true;
    }
    m_PrevPoseValid = false;
    // A short white flash marks the switch; the health panel of the former character goes, and
    // both characters' message strips start afresh. The new one keeps the danger level the AI
    // gave it, which the HUD shows as soon as it is the controlled one.
    levelhud::StartFadeIn(0x64FFFFFFu, nullptr, 0.25f);
    levelhud::SetDamagePanel(0.0f, 1.0f);
    if (former != nullptr && formerIndex >= 0)
        levelhud::ResetPlayerHud(formerIndex);
    const float danger = levelhud::GetDangerLevel(next);
    levelhud::ResetPlayerHud(next);
    levelhud::SetDangerLevel(next, danger);
    m_PrevPlayerId = former != nullptr ? int32_t(Characters().IdOf(*former)) : -1;
    if (former != nullptr)
        LogPrintf("Level: the player takes control of <%s>",
                  Characters().NameOf(*CharacterOf(control.GetActor())));
    return true;
}

int32_t Level::GetNextPlayableActorId() const
{
    if (m_NumPlayers < 2)
        return -1;
    auto playable = [this](int32_t i)
    {
        const BaseActor* a = CharacterOf(m_PlayerControls[i].GetActor());
        return a != nullptr && !IsLocked(a) && i != m_CurrentControl;
    };
    const auto idOf = [this](int32_t i)
    { return int32_t(Characters().IdOf(*CharacterOf(m_PlayerControls[i].GetActor()))); };
    for (int32_t i = 0; i < m_NumPlayers; ++i)
        if (playable(i) && idOf(i) == m_PrevPlayerId)
            return m_PrevPlayerId;
    for (int32_t i = m_CurrentControl + 1; i < m_NumPlayers; ++i)
        if (playable(i))
            return idOf(i);
    for (int32_t i = 0; i < m_CurrentControl; ++i)
        if (playable(i))
            return idOf(i);
    return -1;
}

void Level::SetActiveCamera(CameraObject* camera, bool behind)
{
    if (behind && m_ExternalCamera)
        m_ReturnCamera = camera != nullptr ? camera : &m_PlayerControls[m_CurrentControl];
    else
    {
        m_ActiveCamera = camera;
        m_CameraChanged = true;
    }
}

bool Level::SetExternalCamera(CameraObject* camera)
{
    const bool tintHeld = (m_Flags & FLAG_TINT_SHOWN) != 0 && (m_Flags & FLAG_TINT_HELD_DEAD) != 0;
    const bool freezeTint = (m_Flags & (1u << 6)) == 0 && !tintHeld;
    if (camera != nullptr)
    {
        if (!m_ExternalCamera)
        {
            if (m_ActiveCamera != nullptr && m_ActiveCamera->GetClassId() == kCameraDoorPeek)
                m_ActiveCamera->Close();
            else if (m_ActiveCamera != nullptr && m_ActiveCamera->GetClassId() == kCameraControl)
            {
                auto* control = static_cast<LevelControl*>(m_ActiveCamera);
                if (!control->IsInterruptible())
                    return false;
                control->StopActions();
                control->SetInstinctMode(false);
            }
            m_ReturnCamera = m_ActiveCamera;
        }
        m_ActiveCamera = camera;
        m_CameraChanged = true;
        if (freezeTint)
        {
            m_ScreenTintTime = 1.0f;
            m_Flags &= ~(FLAG_TINT_FADES | FLAG_TINT_HELD_DEAD);
            m_Flags |= FLAG_TINT_SHOWN;
        }
        m_ExternalCamera = true;
        // The HUD hides its panels and closes a full-screen mode (map, mini-game, choice).
        levelhud::SetExternalCameraActive(true);
        return true;
    }
    m_ActiveCamera = m_ReturnCamera != nullptr ? m_ReturnCamera : &m_PlayerControls[m_CurrentControl];
    m_CameraChanged = true;
    m_ReturnCamera = nullptr;
    m_ExternalCamera = false;
    if (freezeTint)
        m_Flags &= ~FLAG_TINT_SHOWN;
    levelhud::SetExternalCameraActive(false);
    return true;
}

bool Level::CanSaveGame() const
{
    // The lock picker's mini-game holds the HUD in its own state; a save then would lose it.
    if (m_MissionEnded || (m_Flags & FLAG_SAVING_DISABLED) != 0 || levelhud::InMiniGame())
        return false;
    for (int32_t i = 0; i < m_NumPlayers; ++i)
        if (!m_PlayerControls[i].CanSave())
            return false;
    return true;
}

namespace
{
// The HUD string a hit player character's message line shows.
constexpr uint32_t kHudStringPlayerHit = 44;
// Hits on body parts come in bursts: their pain sound plays at most this often.
constexpr float kPainSoundInterval = 0.2f;
} // namespace

int32_t Level::ComputePlayerDamage(BaseActor* actor, uint32_t hitCode, int32_t kind, float amount,
                                   const Vector3* point, const Vector3* direction)
{
    (void)point;
    (void)direction;
    const bool easy = GetGameDifficulty() == DIFFICULTY_EASY;
    int32_t damage = 0;
    switch (kind)
    {
    case 2:
    {
        float base = 32.0f, range = 16.0f;
        switch (hitCode)
        {
        case Code("LCLF"):
        case Code("RCLF"):
            base = 12.0f, range = 12.0f;
            break;
        case Code("LHIP"):
        case Code("RHIP"):
            base = 12.0f, range = 14.0f;
            break;
        case Code("LFAR"):
        case Code("RFAR"):
        case Code("LHND"):
        case Code("RHND"):
            base = 10.0f, range = 10.0f;
            break;
        case Code("LUAR"):
        case Code("RUAR"):
            base = 16.0f, range = 8.0f;
            break;
        default:
            break;
        }
        int32_t raw = int32_t(base + range * RandomFraction());
        if (easy)
            raw = int32_t(float(raw) * 0.85f);
        const int32_t scaled = int32_t(float(int32_t(float(raw) * amount)) * 0.5f);
        damage = int32_t(float(scaled) * pdmg.GetFloat());
        break;
    }
    case 3:
        if (amount < 0.5f)
        {
            damage = int32_t(200.0f + 256.0f * RandomFraction());
            if (easy)
                damage = int32_t(float(damage) * 0.85f);
        }
        else
            damage = 10000;
        break;
    case 5:
        if (amount >= 0.25f)
            damage = int32_t((amount < 0.65f ? amount * amount : amount) * 256.0f);
        break;
    case 7:
    case 9:
        damage = int32_t(amount * 256.0f);
        break;
    default:
        return 0;
    }
    const bool superman = cl_superman.GetBool();
    const int32_t index = GetPlayerIndex(actor);
    if (damage > 0 && !superman && index >= 0)
    {
        m_Flags |= FLAG_PLAYER_HIT;
        m_PlayerHits[index] = PlayerHitState{true, 4.0f, 0.0f};
        // A player character the player does not steer says on its message line that it is hit,
        // the strip flashing red the longer the harder the hit.
        if (actor != CharacterOf(m_Player))
        {
            levelhud::SetPlayerFlash(index, std::min(float(damage) / 32.0f + 0.1f, 0.8f));
            levelhud::SetPlayerMessage(index, levelhud::GetHudString(kHudStringPlayerHit), 5.0f, 128, false);
        }
    }
    // The pad shakes with the hit, the stronger the harder.
    if (damage > 0)
    {
        const int32_t control = index >= 0 ? index : m_CurrentControl;
        if (control >= 0 && control < m_NumPlayers)
            m_PlayerControls[control].Vibrate(std::min(float(damage) / 64.0f, 1.0f) * 0.5f, 1.0f, 0.25f);
    }
    if (actor != nullptr && actor == CharacterOf(m_Player))
    {
        // The health panel comes up for its full time.
        levelhud::SetDamagePanel(15.0f, 0.0f);
        m_Flags |= FLAG_TINT_FADES | FLAG_TINT_SHOWN | FLAG_TINT_HELD_DEAD;
        const float t = damage >= 32 ? 1.4f : 1.4f - float(damage) / 32.0f;
        m_ScreenTintTime = t < 1.4f ? t : 1.4f;
        // The character cries out unless the hit kills him.
        const ILevelCharacters& characters = Characters();
        if (characters.HasPainSound(*actor) && damage < characters.HealthOf(*actor) &&
            (kind != 2 || m_Time - m_PainSoundTime >= kPainSoundInterval))
        {
            characters.PlayPainSound(*actor);
            m_PainSoundTime = m_Time;
        }
    }
    return superman ? 0 : damage;
}

} // namespace Vesk::kavrel
