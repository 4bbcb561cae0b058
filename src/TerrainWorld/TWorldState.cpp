// The world's part of a saved game: the decals that survive a save ('DECL'), the lamps switched
// off ('LTSW'), the brushes whose animation runs or ran ('ANMC') and the brushes that changed
// ('OBJT', TWorldStateObject.cpp). Each chunk is written only when it has content; the reader
// acts on the chunks it knows and skips the rest. Brushes are found again by their save ids from
// the world file, so a save is read back into the same level loaded afresh.
#include <cstring>
#include <string>
#include <strings.h>

#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Core/Timer.h"
#include "Landscape/LandScape.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldDecals.h"
#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TWorldState.h"
#include "TerrainWorld/TerrainWorld.h"
#include "resvault/resvault.h"

namespace Vesk
{

namespace
{

constexpr uint32_t kTagDecals = TWorldTag("DECL");
constexpr uint32_t kTagLightSwitches = TWorldTag("LTSW");
constexpr uint32_t kTagAnimations = TWorldTag("ANMC");
constexpr uint32_t kTagObjects = TWorldTag("OBJT");
constexpr uint32_t kTagSkinnedDecals = TWorldTag("SKDL");

// An expired timed decal is saved with this much life left.
constexpr float kExpiredDecalLife = 3.0f;
// An animation time above this marks a brush without controller as animated after a load.
constexpr float kAnimatedTime = 0.01f;

bool IsLampOff(const TWorldModel& m)
{
    return m.m_LightSwitch != nullptr && m.m_LightSwitch->On == 0;
}

TWorldAnimationController* AnimationOf(const TWorldModel& m)
{
    INodeController* ctrl = m.GetController(1);
    if (ctrl == nullptr || ctrl->GetClassID() != int32_t(NODECTRL_CLASSID_WORLD_ANIMATION))
        return nullptr;
    return static_cast<TWorldAnimationController*>(ctrl);
}

// The brush's animation started as a saved one resumes: playing, looped, its range as the saved
// data sets it. The controller comes from the world's pool when the brush has none; null when
// the pool is empty.
TWorldAnimationController* StartSavedAnimation(TerrainWorld& world, TWorldModel& m)
{
    TWorldAnimationController* ctrl = AnimationOf(m);
    if (ctrl == nullptr)
    {
        ctrl = world.m_AnimControllerPool.New();
        if (ctrl == nullptr)
            return nullptr;
        world.m_AnimControllers.AddTail(ctrl);
        m.SetController(1, ctrl, false);
    }
    ctrl->m_Model = &m;
    ctrl->m_MessageListener = world.GetMessageListener();
    ctrl->m_Flags |= TWorldAnimationController::ANIM_LOOP;
    ctrl->m_Active = 1;
    m.m_TMState |= TMS_SAVE_ANIMATED;
    return ctrl;
}

// The brush shows its animation at the time, its meshes and place following.
void ApplyAnimationTime(TerrainWorld& world, TWorldModel& m, float time)
{
    m.m_AnimationTime = time;
    if (m.HasModel())
        world.SetObjectAnimFrame(world.GetObjectHandle(&m), time, nullptr, nullptr);
}

} // namespace

std::string SavedRootName(const char* name, const char* rootId)
{
    if (name == nullptr)
        return std::string();
    const char* root = GetRootPath(rootId);
    const size_t rootLength = root != nullptr ? std::strlen(root) : 0;
    if (rootLength > 0 && strncasecmp(name, root, rootLength) == 0)
        return std::string(rootId) + ":" + (name + rootLength);
    return std::string(name);
}

TWorldModel* TerrainWorld::FindBrushBySaveID(uint32_t saveId)
{
    const WorldObject object = FindBySaveID(int32_t(saveId));
    return object != VESK_INVALID ? GetObject(object) : nullptr;
}

// ---- Save ------------------------------------------------------------------------------------

bool TerrainWorld::SaveState(ISave* save)
{
    TWORLD_REPORT_UNLESS(save != nullptr, "save");
    if (save == nullptr)
        return false;
    const float now = GlobalTimer::GetTime();

    // Decals: the pieces whose life ran out go first; the records of the persistent ones are
    // what is saved.
    if (m_DecalState != nullptr)
    {
        TWorldDecals& decals = *m_DecalState;
        decals.FreeOldDecals(-1, 0, now);
        if (decals.GetNumPersistent() > 0)
        {
            save->BeginChunk(kTagDecals);
            save->WriteDword(uint32_t(decals.GetNumPersistent()));
            for (int32_t i = 0; i < decals.GetNumPersistent(); ++i)
            {
                const TWorldPersistentDecal& d = decals.GetPersistent(i);
                float life = d.Lifetime;
                if (d.Flags & DECAL_FLAG_EXPIRES)
                {
                    life = d.ExpiryTime - now;
                    if (life < 0.0f)
                        life = kExpiredDecalLife;
                    if (life > d.Lifetime)
                        life = d.Lifetime;
                }
                save->WriteVector3(d.Position);
                save->WriteVector3(d.Direction);
                save->WriteFloat(d.PlaneValue);
                save->WriteInt(int32_t(d.Flags));
                save->WriteFloat(life);
                save->WriteFloat(d.Width);
                save->WriteFloat(d.Height);
                save->WriteString(
                    SavedRootName(d.DecalTexture != nullptr ? d.DecalTexture->GetName() : nullptr, "textures")
                        .c_str());
            }
            save->EndChunk();
        }
    }

    // Lamps switched off.
    uint32_t numOff = 0;
    for (int32_t i = 0; i < m_NumBrushes; ++i)
        numOff += IsLampOff(m_Brushes[i]) ? 1u : 0u;
    if (numOff > 0)
    {
        save->BeginChunk(kTagLightSwitches);
        save->WriteDword(numOff);
        for (int32_t i = 0; i < m_NumBrushes; ++i)
            if (IsLampOff(m_Brushes[i]))
            {
                save->WriteInt(int32_t(m_Brushes[i].m_SaveID));
                save->WriteInt(int32_t(m_Brushes[i].m_UserValue));
            }
        save->EndChunk();
    }

    // Animations: those with a controller save its data, the others their time.
    uint32_t withController = 0, withoutController = 0;
    for (int32_t i = 0; i < m_NumBrushes; ++i)
        if (m_Brushes[i].m_TMState & TMS_SAVE_ANIMATED)
            ++(AnimationOf(m_Brushes[i]) != nullptr ? withController : withoutController);
    if (withController + withoutController > 0)
    {
        save->BeginChunk(kTagAnimations);
        save->WriteDword(withController);
        for (int32_t i = 0; i < m_NumBrushes; ++i)
            if (TWorldAnimationController* ctrl = AnimationOf(m_Brushes[i]);
                ctrl != nullptr && (m_Brushes[i].m_TMState & TMS_SAVE_ANIMATED))
            {
                save->WriteInt(int32_t(m_Brushes[i].m_SaveID));
                ctrl->Save(*save);
            }
        save->WriteDword(withoutController);
        for (int32_t i = 0; i < m_NumBrushes; ++i)
            if ((m_Brushes[i].m_TMState & TMS_SAVE_ANIMATED) && AnimationOf(m_Brushes[i]) == nullptr)
            {
                save->WriteInt(int32_t(m_Brushes[i].m_SaveID));
                save->WriteFloat(m_Brushes[i].m_AnimationTime);
            }
        save->EndChunk();
    }

    // Changed brushes. Objects made while playing (dynamic brushes, the parts of broken ones)
    // have no record that brings them back: they are saved as none.
    uint32_t numObjects = 0;
    for (int32_t i = 0; i < m_NumBrushes; ++i)
        numObjects += (m_Brushes[i].m_TMState & TMS_SAVE_OBJECT) ? 1u : 0u;
    const int32_t numDynamic = m_WorldModels.Size();
    if (numObjects == 0 && numDynamic == 0)
        return !save->GetError(nullptr);
    save->BeginChunk(kTagObjects);
    save->WriteDword(numObjects);
    for (int32_t i = 0; i < m_NumBrushes; ++i)
        if (m_Brushes[i].m_TMState & TMS_SAVE_OBJECT)
            SaveObject(&m_Brushes[i], *save, false);
    save->WriteDword(uint32_t(numDynamic));
    for (int32_t i = 0; i < numDynamic; ++i)
        SaveObject(m_WorldModels[i], *save, true);
    save->EndChunk();
    return !save->GetError(nullptr);
}

// ---- Load ------------------------------------------------------------------------------------

namespace
{

// One decal record; false when it cannot be read.
bool LoadDecal(TerrainWorld& world, ILoad& load)
{
    bool ok = true;
    WorldDecalParams d;
    float* floats[] = {&d.Position.x,  &d.Position.y,  &d.Position.z, &d.Direction.x,
                       &d.Direction.y, &d.Direction.z, &d.PlaneValue};
    for (float* f : floats)
        if (ok)
            *f = load.GetFloat(&ok);
    if (ok)
        d.Flags = uint32_t(load.GetInt(&ok));
    if (ok)
        d.Lifetime = load.GetFloat(&ok);
    if (ok)
        d.Width = load.GetFloat(&ok);
    if (ok)
        d.Height = load.GetFloat(&ok);
    BufString<32, 0> name;
    if (!ok || !load.ReadString(name))
        return false;

    if (name.Get()[0] != '\0')
    {
        if (!VFS_IsSafeName(name.Get()))
        {
            LogPrintf("WARNING: TerrainWorld::LoadState - decal texture <%s> not found", name.Get());
            return true;
        }
        // A saved name is not data the game was shipped with: a broken option refuses the decal
        // here rather than stopping the loader.
        if (!TextureOptionsReadable(name.Get()))
        {
            LogPrintf(
                "WARNING: TerrainWorld::LoadState - decal texture <%s> has a broken option, decal skipped",
                name.Get());
            return true;
        }
        BufString<256, 0> resolved;
        ResolvePathTo(name.Get(), resolved);
        TWorldDecals& decals = world.GetDecalState();
        Texture* texture = decals.FindDecalTexture(resolved.Get());
        if (texture == nullptr)
        {
            texture = g_pRenderSg != nullptr ? g_pRenderSg->CreateTexture(name.Get()) : nullptr;
            if (texture == nullptr)
                return true; // the decal is skipped
            decals.AddDecalTexture(texture);
        }
        d.DecalTexture = texture;
    }
    if (!d.HasValidSize())
    {
        LogPrintf("WARNING: TerrainWorld::LoadState - decal of size %g x %g skipped", double(d.Width),
                  double(d.Height));
        return true;
    }
    d.Flags |= DECAL_FLAG_RESTORED;
    world.CreateDecal(&d, nullptr);
    return true;
}

bool LoadDecals(TerrainWorld& world, ILoad& load)
{
    bool ok = true;
    const uint32_t count = load.GetDword(&ok);
    for (uint32_t i = 0; ok && i < count; ++i)
        ok = LoadDecal(world, load);
    return ok;
}

bool LoadLightSwitches(TerrainWorld& world, ILoad& load)
{
    bool ok = true;
    const uint32_t count = load.GetDword(&ok);
    for (uint32_t i = 0; ok && i < count; ++i)
    {
        const int32_t saveId = load.GetInt(&ok);
        const int32_t userValue = ok ? load.GetInt(&ok) : 0;
        if (!ok)
            break;
        TWorldModel* m = world.FindBrushBySaveID(uint32_t(saveId));
        if (m == nullptr)
            continue;
        if (m->m_LightSwitch != nullptr)
            world.SetObjectOption(world.GetObjectHandle(m), 2, 0);
        m->m_UserValue = uint32_t(userValue);
    }
    return ok;
}

bool LoadAnimations(TerrainWorld& world, ILoad& load)
{
    bool ok = true;
    const uint32_t withController = load.GetDword(&ok);
    for (uint32_t i = 0; ok && i < withController; ++i)
    {
        const int32_t saveId = load.GetInt(&ok);
        if (!ok)
            break;
        TWorldModel* m = world.FindBrushBySaveID(uint32_t(saveId));
        TWorldAnimationController* ctrl = m != nullptr ? StartSavedAnimation(world, *m) : nullptr;
        if (ctrl == nullptr)
        {
            // No brush, or no controller left in the pool: the data is read and thrown away.
            if (m != nullptr)
                LogPrintf("WARNING: TerrainWorld::LoadState - no animation controller left for object %d",
                          saveId);
            TWorldAnimationController discarded;
            ok = discarded.Load(load);
            continue;
        }
        ok = ctrl->Load(load);
        if (ok && ctrl->m_Active)
            ApplyAnimationTime(world, *m, ctrl->m_Time);
    }
    const uint32_t withoutController = ok ? load.GetDword(&ok) : 0;
    for (uint32_t i = 0; ok && i < withoutController; ++i)
    {
        const int32_t saveId = load.GetInt(&ok);
        const float time = ok ? load.GetFloat(&ok) : 0.0f;
        if (!ok)
            break;
        TWorldModel* m = world.FindBrushBySaveID(uint32_t(saveId));
        if (m == nullptr)
            continue;
        ApplyAnimationTime(world, *m, time);
        if (time > kAnimatedTime)
            m->m_TMState |= TMS_SAVE_ANIMATED;
    }
    return ok;
}

bool LoadObjects(TerrainWorld& world, ILoad& load)
{
    bool ok = true;
    const uint32_t numObjects = load.GetDword(&ok);
    for (uint32_t i = 0; ok && i < numObjects; ++i)
    {
        const int32_t saveId = load.GetInt(&ok);
        if (!ok)
            return false;
        TWorldModel* m = world.FindBrushBySaveID(uint32_t(saveId));
        if (m == nullptr)
        {
            // A record without its brush cannot be read past (its controller data has the
            // controller's own layout): the rest of the chunk is skipped.
            LogPrintf("WARNING: TerrainWorld::LoadState - object %d is not in this world; the rest of its "
                      "chunk is skipped",
                      saveId);
            return true;
        }
        bool followable = true;
        if (!world.LoadObject(m, load, &followable))
            return false;
        if (!followable)
            return true; // the rest of the chunk is skipped
    }
    const uint32_t numDynamic = load.GetDword(&ok);
    if (!ok)
        return false;
    for (uint32_t i = 0; i < numDynamic; ++i)
    {
        // Each is made again beside the brush it came from; one whose layout cannot be followed
        // ends the chunk.
        const uint32_t parentId = uint32_t(load.GetInt(&ok));
        if (!ok)
            return false;
        bool followable = true;
        if (!world.LoadDynamicObject(parentId, load, &followable))
            return false;
        if (!followable)
            return true;
    }
    return true;
}

} // namespace

bool TerrainWorld::LoadState(ILoad* load)
{
    TWORLD_REPORT_UNLESS(load != nullptr, "load");
    if (load == nullptr)
        return false;
    if (m_DecalState != nullptr)
        m_DecalState->ClearPersistent();
    if (load->IsChunkEnd())
        return true;
    while (load->BeginChunk())
    {
        bool ok = true;
        switch (load->GetChunkTag())
        {
        case kTagAnimations:
            ok = LoadAnimations(*this, *load);
            break;
        case kTagDecals:
            ok = LoadDecals(*this, *load);
            break;
        case kTagLightSwitches:
            ok = LoadLightSwitches(*this, *load);
            break;
        case kTagObjects:
            ok = LoadObjects(*this, *load);
            break;
        case kTagSkinnedDecals:
            LogPrintf("WARNING: TerrainWorld::LoadState - skinned decals are not read from the world's "
                      "chunks; skipped");
            break;
        default:
            break;
        }
        load->EndChunk();
        if (!ok)
            return false;
        if (load->IsChunkEnd())
            break;
    }
    return !load->GetError(nullptr);
}

// ---- Statics kept from one world to the next -------------------------------------------------

namespace
{
struct CacheWorld
{
    LandScape* Terrain = nullptr;
    Vegetation* Vegetation_ = nullptr;
};
CacheWorld s_CacheWorld;
} // namespace

void TerrainWorld::KeepStatics()
{
    IWorld::KeepStatics();
    KeepVegetation();
    TWORLD_REPORT_UNLESS(s_CacheWorld.Terrain == nullptr, "s_CacheWorld.Terrain==NULL");
    if (s_CacheWorld.Terrain != nullptr || m_Terrain == nullptr)
        return;
    m_Terrain->AddRef();
    s_CacheWorld.Terrain = m_Terrain;
}

void TerrainWorld::DropStatics()
{
    IWorld::DropStatics();
    if (s_CacheWorld.Terrain != nullptr)
        s_CacheWorld.Terrain->Release();
    s_CacheWorld.Terrain = nullptr;
    if (s_CacheWorld.Vegetation_ != nullptr)
        s_CacheWorld.Vegetation_->Release();
    s_CacheWorld.Vegetation_ = nullptr;
}

void TerrainWorld::KeepVegetation()
{
    TWORLD_REPORT_UNLESS(s_CacheWorld.Vegetation_ == nullptr, "s_CacheWorld.Vegetation==NULL");
    if (s_CacheWorld.Vegetation_ != nullptr || m_Vegetation == nullptr)
        return;
    m_Vegetation->AddRef();
    s_CacheWorld.Vegetation_ = m_Vegetation;
}

Vegetation* TerrainWorld::CachedVegetation()
{
    return s_CacheWorld.Vegetation_;
}

} // namespace Vesk
