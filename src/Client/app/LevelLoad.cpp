// Building a level from its world file: the load sequence, the dispatch of the game's chunks, the
// custom objects the world announces, the loading stages and the loader frames, and the tear-down
// of everything the load built.
#include <cstdio>
#include <cstring>
#include <vector>

#include "Client/app/LevelBodyHides.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/LevelCloth.h"
#include "Client/app/LevelKeyhole.h"
#include "Client/app/LevelTagPoints.h"
#include "Client/app/ClientSystem.h"
#include "Client/app/Level.h"
#include "Client/app/BaseEntity.h"
#include "Client/app/LevelActorNodes.h"
#include "Client/app/LevelScriptPhysics.h"
#include "Client/app/SoundManager.h"
#include "Client/app/SurfaceMaterial.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "EffectSystem/EffectManager.h"
#include "Script/ScriptManager.h"
#include "UI/ConVar.h"
#include "UI/UISprite.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t Tag(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// The level script's callbacks a new level starts without.
const char* const kClearedCallbacks[] = {
    "OnDynamiteFused",     "OnFailedMissionHandle", "OnHitSurfaceKnife",      "OnInitCallAlert",
    "OnSetupDynamite",     "OnAlert",               "OnFinishAlert",          "OnStopMove",
    "CheckNeedStop",       "OnExplodeBrush",        "OnActorNumKilled",       "OnNotifyVisitedBody",
    "OnActorKilled",       "OnHitItemBullet",       "OnHitSurfaceBullet",     "OnSeeCustomActor",
    "OnStartLookDoor",     "OnFinishLookDoor",      "OnCheckDoorPickLock",    "OnFinishElectroMiniGame",
    "OnTipButtonSignal",   "OnTutorialNotifyAction",
};

struct LoadStage
{
    uint32_t tag;
    int32_t start;
    int32_t span;
};
const LoadStage kLoadStages[] = {
    {Tag("PROP"), 0, 20},  {Tag("LTPS"), 20, 10}, {Tag("VISA"), 30, 5}, {Tag("ENVS"), 35, 5},
    {Tag("BRSH"), 40, 35}, {Tag("ENTY"), 75, 10}, {Tag("SNDS"), 85, 1}, {Tag("PTCL"), 86, 2},
    {Tag("FLAR"), 88, 2},  {Tag("PATH"), 90, 3},  {Tag("WAYP"), 93, 7},
};

} // namespace

std::string Level::LevelFilePath(const char* name, const char* file)
{
    std::string path = g_levelsdir.GetString();
    path += name;
    path += '\\';
    path += file;
    return path;
}

bool Level::Load(const char* name, bool showLoader)
{
    if (!IsValidLevelName(name))
    {
        LogWarning("WARNING: Invalid level name <%s>", name != nullptr ? name : "");
        return false;
    }
    // "<levels><name>\<name>.vwd".
    const std::string worldPath = LevelFilePath(name, (std::string(name) + ".vwd").c_str());

    // A level whose world file cannot be opened needs no world made first.
    if (IFileStream* file = VFS_OpenFile(worldPath.c_str(), VFS_OPEN_EXISTING))
        VFS_CloseFile(file);
    else
    {
        LogWarning("WARNING: Failed to load world <%s>", worldPath.c_str());
        return false;
    }

    // The world.
    VESK_ASSERT_TEXT(m_World == nullptr, "m_World==NULL");
    if (m_World != nullptr)
        return false;
    m_World = CreateWorld();
    if (m_World == nullptr)
        return false;

    // The world knows the level.
    m_Name = name;
    m_World->Initialize();
    m_World->SetMessageListener(this);
    m_World->m_LevelData[2] = static_cast<ICollisionNotify*>(this);
    m_World->m_LevelData[0] = static_cast<ICustomRender*>(this);
    m_World->SetDefaultMask(0x5707F);
    // The world hands the level's physics listener to its objects' scripted-motion controllers.
    if (m_PhysicsNotification == nullptr)
        m_PhysicsNotification = new ScriptPhysicsNotification(this);
    m_World->SetLevelData(static_cast<IPhysicsNotification*>(m_PhysicsNotification));
    m_World->SetSurfaceTable(SurfaceDesc::GetSurfaces(), SurfaceDesc::GetNumSurfaces());
    // The loading screen shows from the load's first frame: the AI's set-up and its zones come
    // before the world file's stages, and would leave the window black meanwhile.
    if (showLoader)
    {
        InitLoaderBack();
        m_LoadPercent = 0;
        m_LoadStageSpan = 0;
        DrawLoadingScreen(0);
    }
    // The surface descriptions' physics materials are looked up by name when the terrain world
    // loads its file (below); a description keeps the first material it was given, so this
    // happens once per process.

    // The sound manager plays in this world.
    if (g_sgSoundMgr != nullptr)
        g_sgSoundMgr->SetWorld(m_World);

    // The AI manager.
    if (m_AI != nullptr)
    {
        UnlinkPlayersFromAI();
        ai::ILevelAI::Destroy(m_AI);
    }
    m_AI = ai::ILevelAI::Create();
    if (m_AI == nullptr || !m_AI->Initialize(&m_AILevel))
    {
        LogWarning("WARNING: Can't initialize ai");
        ai::ILevelAI::Destroy(m_AI);
        m_AI = nullptr;
    }
    else
    {
        if (g_ScriptMgr != nullptr)
        {
            ScriptLock lock;
            g_ScriptMgr->SetRunSynchro(m_AI);
        }
        char zones[256];
        std::snprintf(zones, sizeof(zones), "%s%s\\zones.veskvs", g_levelsdir.GetString(), name);
        if (!m_AI->LoadZones(zones))
            LogWarning("WARNING: Can't load ai zones: %s", zones);
        else
            LogPrintf("AI zones: %s", zones);
        // The grass vision map beside the world, when the level has one.
        char grass[256];
        std::snprintf(grass, sizeof(grass), "%s%s\\grass.lvgs", g_levelsdir.GetString(), name);
        if (m_AI->LoadVegetationVisionMap(grass))
            LogPrintf("AI grass vision map: %s", grass);
    }

    // The loading screen's background.
    if (showLoader)
        InitLoaderBack();

    // The world file; the world hands the level what it does not read itself.
    m_LoadPercent = 0;
    m_LoadStageSpan = 0;
    if (!m_World->Load(worldPath.c_str(), this))
    {
        LogWarning("WARNING: Failed to load world <%s>", worldPath.c_str());
        return false;
    }

    // The characters' jobs (a saved game brings the AI's own state instead); a terrain world
    // has no post-load step of its own.
    if (!m_Restoring)
        AssignLoadJobs();

    // The body hiding places of the world objects marked as such.
    ILevelBodyHides* hides = GetLevelBodyHides();
    if (m_NumBodyHideObjects > 0 && m_BodyHideLoadParams != nullptr && hides == nullptr)
    {
        LogWarning("WARNING: No body hiding places registered: %d marked objects are none", m_NumBodyHideObjects);
        m_NumBodyHideObjects = 0;
    }
    if (m_NumBodyHideObjects > 0 && m_BodyHideLoadParams != nullptr)
    {
        m_BodyHideObjects = new BaseBodyHide*[MAX_BODYHIDE_NODES]();
        int32_t made = 0;
        auto* terrain = dynamic_cast<TerrainWorld*>(m_World);
        for (int32_t i = 0; i < m_NumBodyHideObjects; ++i)
        {
            // The world file's reader named the brush itself; the world's operations take its handle.
            WorldObject object = m_BodyHideLoadParams[i].object;
            if (terrain != nullptr)
                object = terrain->GetObjectHandle(reinterpret_cast<TWorldModel*>(object));
            if (BaseBodyHide* place = hides->Make(this, object, m_BodyHideLoadParams[i].value))
                m_BodyHideObjects[made++] = place;
        }
        m_NumBodyHideObjects = made;
        LogPrintf("Level: %d body hiding places", made);
    }

    // The level script, without the callbacks of the last level.
    if (g_ScriptMgr != nullptr)
    {
        ScriptLock lock;
        // Without a "Level" table there are no callbacks of an earlier level to clear.
        lua_State* L = g_ScriptMgr->GetState();
        bool hasTable = false;
        if (L != nullptr)
        {
            lua_pushstring(L, "Level");
            lua_gettable(L, LUA_GLOBALSINDEX);
            hasTable = lua_istable(L, -1);
            lua_pop(L, 1);
        }
        if (hasTable)
        {
            g_ScriptMgr->SetCurrentTable("Level");
            for (const char* callback : kClearedCallbacks)
                g_ScriptMgr->ClearVariable(callback);
            g_ScriptMgr->SetCurrentTable(nullptr);
        }
        char script[512];
        std::snprintf(script, sizeof(script), "%s%s\\%s.lua", g_levelsdir.GetString(), name, GetScriptName());
        // A level may have no script; one that is there but does not compile or run is reported
        // (the host has printed the script's error), and the level goes on without it.
        if (!g_ScriptMgr->RunFile(script, false))
        {
            if (IFileStream* file = VFS_OpenFile(script, VFS_OPEN_EXISTING))
            {
                VFS_CloseFile(file);
                LogWarning("WARNING: Can't run level script <%s>", script);
            }
        }
    }

    // Doors, lifts and geometry helpers.
    InitWorldObjects();

    // The level map; a level without one (or with a broken one) runs without.
    LoadLevelMap(name);

    // The views start at the level's first tag point, at eye height (the players' cameras follow
    // their characters once they are spawned).
    const ILevelTagPoints* points = GetLevelTagPoints();
    if (!m_TagPoints.IsEmpty() && points != nullptr)
    {
        const Vector3 eye =
            points->PositionOf(*points->PointOf(static_cast<ObjectClass*>(m_TagPoints.BeginIt))) +
            Vector3(0.0f, 1.7f, 0.0f);
        for (int32_t i = 0; i < MAX_PLAYERS; ++i)
        {
            LevelControl& control = m_PlayerControls[i];
            control.GetCamera()->SetPosition(eye);
            control.GetCamera()->SetTarget(eye + Vector3(0.0f, 0.0f, 1.0f));
        }
        m_FreeCamera.GetCamera()->SetPosition(eye);
        m_FreeCamera.GetCamera()->SetTarget(eye + Vector3(0.0f, 0.0f, 1.0f));
    }

    // The loading screen goes, unless a saved game is still being restored.
    if (!m_Restoring)
        ReleaseLoaderBack();
    // The world's load parameters back to their defaults.
    m_World->SetParam(10, 0.0f);
    delete[] m_BodyHideLoadParams;
    m_BodyHideLoadParams = nullptr;
    return true;
}

void Level::AssignLoadJobs()
{
    for (ListStruct* l = m_Actors.BeginIt; l != nullptr; l = l->NextIt)
    {
        BaseActor* actor = CharacterOfObject(static_cast<ObjectClass*>(l));
        if (actor == nullptr || m_AI == nullptr)
            continue;
        // The job's ex-parameters as the AI's parameter table.
        std::vector<ai::utility::ExParameterView> views;
        const char* job = Characters().LoadJobOf(*actor, views);
        if (job == nullptr)
            continue;
        const ai::utility::ExParameterList keys{views.data(), uint32_t(views.size())};
        m_AI->AssignJobFromKeys(EntityOfCharacter(actor), job, &keys, nullptr);
        Characters().ReleaseLoadJob(*actor);
    }
}

bool Level::Load(IFileStream* stream, uint32_t tag, uint32_t size)
{
    switch (tag)
    {
    case Tag("ENTY"):
        if (m_Restoring)
            return true;
        BeginLoadStage(tag);
        LoadGameChunk(stream, tag, size);
        EndLoadStage();
        return true;
    case Tag("FLAR"):
    case Tag("SNDS"):
        BeginLoadStage(tag);
        LoadGameChunk(stream, tag, size);
        EndLoadStage();
        return true;
    case Tag("ACLS"):
    case Tag("EQMP"):
    case Tag("GHLP"):
    case Tag("SWAL"):
    case Tag("TRGR"):
        LoadGameChunk(stream, tag, size);
        return true;
    case Tag("TAGP"):
        if (!m_TagPoints.IsEmpty())
        {
            // A second list would leave the first one's points unreachable.
            LogWarning("WARNING: A second tag-point chunk is skipped");
            return true;
        }
        LoadGameChunk(stream, tag, size);
        return true;
    case Tag("MISS"):
        if (size > 4)
        {
            stream->GetDword();
            const uint16_t length = stream->GetWord();
            char text[512] = {};
            const uint32_t keep = length < sizeof(text) ? length : uint32_t(sizeof(text) - 1);
            if (keep > 0)
                stream->Read(text, keep);
            text[sizeof(text) - 1] = 0;
            if (length > keep)
                stream->Seek(int32_t(length - keep), 1);
            m_ScriptName = text;
        }
        return true;
    case Tag("AI  "):
    case Tag("AIAN"):
    case Tag("ODGL"):
        return LoadAIChunk(stream, tag, size);
    case Tag("PATH"):
    case Tag("WAYP"):
    {
        BeginLoadStage(tag);
        bool result = true;
        if (m_AI == nullptr)
            // The paths and waypoints belong to an AI this level does not have.
            LogWarning("WARNING: AI chunk without an AI manager is skipped");
        else
            result = LoadAIChunk(stream, tag, size);
        EndLoadStage();
        return result;
    }
    default:
        return false;
    }
}

bool Level::LoadCustomParams(IFileStream* stream, TWorldModel* brush, uint32_t kind)
{
    const WorldObject object = reinterpret_cast<WorldObject>(brush);
    switch (kind)
    {
    case Tag("ACTM"):
    {
        const uint32_t type = stream->GetDword();
        const uint32_t value = stream->GetDword();
        if (type != 0)
        {
            LogWarning("WARNING: Body-hide place of type %u is refused", type);
            return false;
        }
        if (m_BodyHideLoadParams == nullptr)
        {
            m_BodyHideLoadParams = new BodyHideParam[MAX_BODYHIDE_NODES];
        }
        if (m_NumBodyHideObjects >= MAX_BODYHIDE_NODES)
        {
            LogWarning("WARNING: More than %d body-hide places: the rest are refused", MAX_BODYHIDE_NODES);
            return false;
        }
        m_BodyHideLoadParams[m_NumBodyHideObjects].object = object;
        m_BodyHideLoadParams[m_NumBodyHideObjects].value = value;
        ++m_NumBodyHideObjects;
        return true;
    }
    case Tag("DOOR"):
    case Tag("LIFT"):
        return LoadWorldObjectParams(stream, brush, kind);
    case Tag("WIRE"):
        // A removed kind of object.
        LogWarning("WARNING: Wire objects are no longer supported");
        return false;
    default:
        return false;
    }
}

void Level::BeginLoadStage(uint32_t tag)
{
    m_LoadStageSpan = 0;
    for (const LoadStage& stage : kLoadStages)
        if (stage.tag == tag)
        {
            m_LoadPercent = stage.start;
            m_LoadStageSpan = stage.span;
            break;
        }
    DrawLoadingScreen(m_LoadPercent);
}

void Level::SetLoadStageProgress(float fraction)
{
    int32_t percent = int32_t(float(m_LoadPercent) + float(m_LoadStageSpan) * fraction);
    if (percent > 100)
        percent = 100;
    DrawLoadingScreen(percent);
}

void Level::EndLoadStage()
{
    m_LoadPercent += m_LoadStageSpan;
    if (m_LoadPercent > 100)
        m_LoadPercent = 100;
    DrawLoadingScreen(m_LoadPercent);
}

void Level::InitLoaderBack()
{
    if (m_LoaderFrames[0] != nullptr || m_Name.Empty())
        return;
    for (int32_t i = 0; i < NUM_LOADER_FRAMES; ++i)
    {
        char path[512];
        std::snprintf(path, sizeof(path), "%s%s\\loader_frame_0%d.dds<mips=none>", g_levelsdir.GetString(),
                      m_Name.Get(), i + 1);
        auto* sprite = new ui::Sprite();
        sprite->BeginSprite(path, 374, 570, 1);
        m_LoaderFrames[i] = sprite;
        if (sprite->m_pTexture == nullptr)
        {
            // The three pictures are shown all or none.
            ReleaseLoaderBack();
            return;
        }
        // The whole picture over the sprite's whole size: a sprite begun without its part drew
        // nothing.
        sprite->SetSubSprite(0, nullptr, nullptr);
    }
}

void Level::ReleaseLoaderBack()
{
    for (ui::Sprite*& sprite : m_LoaderFrames)
    {
        if (sprite != nullptr)
            sprite->Release();
        sprite = nullptr;
    }
}

Level::~Level()
{
    // A camera other than the player's own closes.
    if (m_ActiveCamera != nullptr && m_ActiveCamera != &m_PlayerControls[m_CurrentControl])
        m_ActiveCamera->Close();
    // The program's keyhole view forgets this level and its doors.
    if (ILevelKeyhole* keyhole = GetLevelKeyhole())
        keyhole->Forget(this, m_Doors.GetNumElements() != 0 ? &m_Doors[0] : nullptr, m_Doors.GetNumElements());
    // The loading screen's background goes.
    ReleaseLoaderBack();
    // The AI manager goes.
    if (m_AI != nullptr)
    {
        // The players' AI controllers are the manager's players: they go with it.
        UnlinkPlayersFromAI();
        m_AI->Shutdown();
        ai::ILevelAI::Destroy(m_AI);
        m_AI = nullptr;
        if (g_ScriptMgr != nullptr)
        {
            ScriptLock lock;
            g_ScriptMgr->SetRunSynchro(nullptr);
        }
    }
    // The sounds, the music and the custom sounds stop and go.
    StopSounds(true);
    ReleaseMusic();
    ReleaseCustomSounds();
    // Actors before items, everything with scene nodes before the world; the characters' model
    // nodes leave the world first.
    for (ListStruct* l = m_Actors.BeginIt; l != nullptr; l = l->NextIt)
        if (BaseActor* actor = CharacterOfObject(static_cast<ObjectClass*>(l)))
            TakeActorFromWorld(Characters().ModelNodeOf(*actor));
    for (ListStructContainer* list : {&m_Actors, &m_WeaponItems, &m_GeneralItems, &m_ReleasedItems, &m_TagPoints})
        while (ListStruct* item = list->BeginIt)
        {
            list->Remove(item);
            auto* object = static_cast<ObjectClass*>(item);
            if (list != &m_TagPoints)
                if (auto* entity = dynamic_cast<BaseEntity*>(object))
                    entity->Deinitialize();
            object->DeleteThis();
        }
    m_UpdateEntitys.Resize(0);
    m_NumPostRenderUpdate = 0;
    ReleaseDoorsAndLifts();
    delete m_ClothSystem; // its characters have let their cloth go
    m_ClothSystem = nullptr;
    ReleaseSoundEffectsFx();
    if (m_BodyHideObjects != nullptr)
    {
        // Only the registered places make them.
        for (int32_t i = 0; i < m_NumBodyHideObjects; ++i)
            GetLevelBodyHides()->Release(m_BodyHideObjects[i]);
        delete[] m_BodyHideObjects;
        m_BodyHideObjects = nullptr;
    }
    m_NumBodyHideObjects = 0;
    ReleaseGameChunks();
    // The cut-scenes give their effects back to the world before it goes.
    ReleaseCutScenes();
    // The particle clip boxes the level's script set would clip the next level's particles, and
    // keep this level's address as their owner after it is gone.
    if (g_sgEffectMgr != nullptr)
        g_sgEffectMgr->RemoveParticleClips(this);
    ReleaseLevelMap();
    // The world goes last.
    if (m_World != nullptr)
    {
        if (g_sgSoundMgr != nullptr && g_sgSoundMgr->GetWorld() == m_World)
            g_sgSoundMgr->SetWorld(nullptr);
        m_World->Shutdown();
        delete m_World;
        m_World = nullptr;
    }
    delete[] m_BodyHideLoadParams;
    for (int32_t i = 0; i < 2; ++i)
    {
        delete[] m_PlayerBones[i];
        delete[] m_PlayerHelpers[i];
        delete[] m_BotBones[i];
        delete[] m_BotHelpers[i];
        delete[] m_BotChildren[i];
    }
    delete m_PhysicsNotification;
}

} // namespace Vesk::kavrel
