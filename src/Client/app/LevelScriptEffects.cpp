// The "Level" script functions of the world's effects, particle clip boxes, lights, projectors and
// the colour-table filter; and the handles of effects and scene nodes that scripts hold.
//
// An effect handed to a script is watched: the world tells its listeners when it retires the
// effect, and the handle dies with it, so a script that keeps a handle past its effect's end gets
// "none" instead of a freed object. A scene node is taken from a script only when it is the node
// of one of the level's entities, or one the library handed out for a world object that the world
// still places at that node.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Client/app/Level.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/LevelItems.h"
#include "Client/app/LevelScriptArgs.h"
#include "Client/app/LevelScriptFamilies.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "EffectSystem/EffectManager.h"
#include "EffectSystem/IEffect.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "Script/lua/lua.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/INode.h"
#include "World/IWorld.h"

namespace Vesk::kavrel::levelscript
{

namespace
{

// ---- Effect and node handles ----

class EffectWatch final : public IEffectListener
{
public:
    // The constructor only stores the pair. PushEffect puts the watch on the effect's listener
    // list, and a watch must not be destroyed while it is still on that list.
    EffectWatch(IWorld* world, IEffect* effect) : m_World(world), m_Effect(effect) {}
    void OnEffectNotify(IEffect* effect, int32_t code) override;

    // Kept so that a handle is honoured only in the world it came from, and so that
    // ForgetScriptHandles can drop the watches of one world.
    IWorld* m_World;
    // Not owned. It may be followed only while the watch is in s_Effects, because the watch leaves
    // that list when the effect sends its notification.
    IEffect* m_Effect;
};

// The world may retire effects from its own passes, so the list is locked; the lock is held
// while a script function uses an effect, so the effect cannot go in the middle of it.
std::recursive_mutex s_EffectLock;
// Effects hold raw pointers to their watches, so each watch is allocated on its own: the vector
// may grow and move its elements without changing a watch's address. PushEffect keeps one watch
// per effect.
std::vector<std::unique_ptr<EffectWatch>> s_Effects;

// Ties a node that was handed to a script to the world object it stood for, so that SceneNodeArg
// can check later that the two still belong together.
struct NodeNote
{
    IWorld* world;
    INode* node;
    // Checked through the world on each use of the node; the node pointer alone could not show
    // that the object is still there.
    WorldObject object;
};
std::vector<NodeNote> s_Nodes; // main thread only

// Whatever the code, a notification ends the watch, and from then on the script's handle finds
// nothing.
void EffectWatch::OnEffectNotify(IEffect* effect, int32_t code)
{
    (void)code;
    // The mutex is recursive so that a notification raised on a thread already inside a locked
    // script function, such as SetEffectParameter, does not block on itself. It is a global and
    // not a member, so the guard can still release it after this watch has been deleted.
    std::lock_guard<std::recursive_mutex> lock(s_EffectLock);
    // The watch leaves the listener list first, while it still exists; erasing it below frees it.
    effect->m_Listeners.Remove(this);
    const auto it = std::find_if(s_Effects.begin(), s_Effects.end(),
                                 [this](const std::unique_ptr<EffectWatch>& w) { return w.get() == this; });
    if (it != s_Effects.end())
        s_Effects.erase(it); // deletes this watch: nothing of it is touched after
}

// The live effect of a handle, or null.
IEffect* EffectArg(lua_State* L, int index, const Level* level)
{
    // The caller must already hold s_EffectLock and keep it for as long as it uses the returned
    // effect, because this function takes no lock itself.
    if (lua_type(L, index) != LUA_TLIGHTUSERDATA || level == nullptr || level->GetWorld() == nullptr)
        return nullptr;
    // The script's pointer is only compared, never followed. A stale or foreign address therefore
    // matches no watch and gives null.
    const void* p = lua_touserdata(L, index);
    for (const auto& w : s_Effects)
        if (w->m_Effect == p && w->m_World == level->GetWorld())
            return w->m_Effect;
    return nullptr;
}

// Pushes the effect's handle (a null handle for none) and watches it.
int PushEffect(lua_State* L, IWorld* world, IEffect* effect)
{
    // No lock is taken here: the caller holds s_EffectLock while the list is searched and
    // extended.
    if (effect == nullptr)
        return PushHandle(L, nullptr);
    // An effect can be pushed many times, for example by repeated FindEffect calls. A second watch
    // would put two listeners on it and leave one behind when the other is dropped.
    const bool known =
        std::any_of(s_Effects.begin(), s_Effects.end(),
                    [effect](const std::unique_ptr<EffectWatch>& w) { return w->m_Effect == effect; });
    if (!known)
    {
        s_Effects.push_back(std::make_unique<EffectWatch>(world, effect));
        effect->m_Listeners.AddTail(s_Effects.back().get());
    }
    // The handle is the effect's own address, so two lookups of the same effect give scripts equal
    // handles.
    lua_pushlightuserdata(L, effect);
    return 1;
}

IWorld* WorldOf(const Level* level)
{
    return level != nullptr ? level->GetWorld() : nullptr;
}

// Takes three arguments in a row starting at index, so it has to run before the stack is cleared.
Vector3 ArgPoint(lua_State* L, int index)
{
    return Vector3(ArgFloat(L, index), ArgFloat(L, index + 1), ArgFloat(L, index + 2));
}

// ---- Effects ----

constexpr uint32_t kCreateEffectMode = 2;

int CreateEffect(lua_State* L)
{
    Level* level = LevelOf(L);
    // Four or more arguments mean a name and a position; fewer mean a name and a scene node. Only
    // one of transform and node is passed to the world as set, the other as null.
    const bool placed = lua_gettop(L) >= 4;
    CheckArgs(L, "Level.CreateEffect", placed ? "sfff" : "su");
    BufString<64, 0> name;
    // Copied because the name is used after the stack, which keeps the script's string alive, has
    // been cleared.
    name = ArgString(L, 1) != nullptr ? ArgString(L, 1) : "";
    Matrix4 transform = Matrix4::IDENTITY;
    INode* node = nullptr;
    if (placed)
        transform.SetTranslationPart(ArgPoint(L, 2));
    else
        node = SceneNodeArg(L, 2, level);
    lua_settop(L, 0);
    IWorld* world = WorldOf(level);
    if (world == nullptr)
        return 0;
    // A bad node gives the script a null handle, while a missing world gives no result at all.
    if (!placed && node == nullptr)
    {
        LogWarning("WARNING: Level.CreateEffect: effect <%s> needs a scene node of the level", name.Get());
        return PushHandle(L, nullptr);
    }
    // Made and retired on this thread: the world is asked outside the lock, the handle noted in it.
    IEffect* effect =
        world->CreateEffect(name.Get(), placed ? &transform : nullptr, node, kCreateEffectMode, nullptr);
    std::lock_guard<std::recursive_mutex> lock(s_EffectLock);
    return PushEffect(L, world, effect);
}

int StopEffect(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.StopEffect", "u");
    // Locked before the lookup and held until the flag is set, so the effect cannot be retired
    // between the two.
    std::lock_guard<std::recursive_mutex> lock(s_EffectLock);
    IEffect* effect = EffectArg(L, 1, level);
    lua_settop(L, 0);
    // The effect ends and its owner removes it.
    if (effect != nullptr)
        effect->m_Flags |= EFFECT_FLAG_FINISHED;
    return 0;
}

// There is no CheckArgs here, since the number and types of the values depend on the effect's
// handler. The lock stays held through that handler.
int SetEffectParameter(lua_State* L)
{
    Level* level = LevelOf(L);
    std::lock_guard<std::recursive_mutex> lock(s_EffectLock);
    IEffect* effect = EffectArg(L, 1, level);
    const char* text = lua_gettop(L) >= 2 ? ArgString(L, 2) : nullptr;
    if (effect == nullptr || text == nullptr)
        return lua_settop(L, 0), 0;
    // The effect's handler gets the stack as the script passed it (the effect, the name, then the
    // values from position 3 on), reads the values, clears the stack and pushes its results.
    BufString<64, 0> name;
    // The name is copied because the handler clears the stack that holds the original.
    name = text;
    return effect->SetParameter(name.Get(), L);
}

int FindEffect(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.FindEffect", "s");
    const uint32_t id = ArgFourCC(L, 1);
    lua_settop(L, 0);
    IWorld* world = WorldOf(level);
    if (world == nullptr || id == kNone)
        return PushNil(L);
    IEffect* effect = world->FindEffect(id);
    std::lock_guard<std::recursive_mutex> lock(s_EffectLock);
    // An effect that is not found gives nil here, not the null handle that CreateEffect returns on
    // failure.
    return effect != nullptr ? PushEffect(L, world, effect) : PushNil(L);
}

// The turn of three angles about x, then y, then z (a zero angle adds none).
Quaternion TurnXYZ(float x, float y, float z)
{
    return ComposeTurns(
        {{x, Vector3(1.0f, 0.0f, 0.0f)}, {y, Vector3(0.0f, 1.0f, 0.0f)}, {z, Vector3(0.0f, 0.0f, 1.0f)}});
}

int PlayEffect(lua_State* L)
{
    Level* level = LevelOf(L);
    // Seven arguments are the file, the position and three angles; with fewer, the effect is
    // placed without a turn.
    const bool turned = lua_gettop(L) >= 7;
    CheckArgs(L, "Level.PlayEffect", turned ? "sffffff" : "sfff");
    const char* file = ArgString(L, 1);
    BufString<260, 0> path;
    ResolvePathTo(file != nullptr ? file : "", path);
    const Vector3 position = ArgPoint(L, 2);
    Matrix4 transform = Matrix4::IDENTITY;
    if (turned)
        TurnXYZ(ArgAngle(L, 5), ArgAngle(L, 6), ArgAngle(L, 7)).ToMatrix(transform);
    // The position is written after the turn, so nothing ToMatrix puts into the matrix can replace
    // it.
    transform.SetTranslationPart(position);
    lua_settop(L, 0);
    IWorld* world = WorldOf(level);
    if (g_sgEffectMgr == nullptr)
    {
        LogWarning("WARNING: Level.PlayEffect: no effect manager (g_sgEffectMgr)");
        return 0;
    }
    if (world == nullptr || file == nullptr)
        return 0;
    IEffect* effect = g_sgEffectMgr->CreateEffectByName(path.Get(), &transform, nullptr);
    if (effect == nullptr)
        return 0;
    // The manager makes the effect and the world then takes it in. No watch is created, so the
    // script gets true and not a handle; each failure above returns no result.
    world->AddEffect(effect, 0);
    return PushBool(L, true);
}

int EnableEffect(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.EnableEffect", "sb");
    const uint32_t id = ArgFourCC(L, 1);
    const bool on = ArgBool(L, 2);
    lua_settop(L, 0);
    IWorld* world = WorldOf(level);
    IEffect* effect = world != nullptr && id != kNone ? world->FindEffect(id) : nullptr;
    // Only the disabled bit changes, and its sense is inverted: on clears it, off sets it. Other
    // flags, such as the finished bit set by StopEffect, are kept.
    if (effect != nullptr)
        effect->m_Flags =
            on ? effect->m_Flags & ~uint32_t(EFFECT_FLAG_DISABLED) : effect->m_Flags | EFFECT_FLAG_DISABLED;
    return 0;
}

// ---- Particle clip boxes ----

int AddParticleClip(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.AddParticleClip", "sffffff");
    const uint32_t id = ArgFourCC(L, 1);
    // Arguments 2 to 4 are the low corner and 5 to 7 the high one. They are passed on as given,
    // without being put in order.
    const float min[3] = {ArgFloat(L, 2), ArgFloat(L, 3), ArgFloat(L, 4)};
    const float max[3] = {ArgFloat(L, 5), ArgFloat(L, 6), ArgFloat(L, 7)};
    lua_settop(L, 0);
    // A missing manager is logged, a missing level is passed over silently. Clips are filed under
    // the level and the identifier together, and RemoveParticleClip passes the same pair.
    if (g_sgEffectMgr == nullptr)
        LogWarning("WARNING: Level.AddParticleClip: no effect manager (g_sgEffectMgr)");
    else if (level != nullptr)
        g_sgEffectMgr->AddParticleClip(level, id, min, max);
    return 0;
}

int RemoveParticleClip(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.RemoveParticleClip", "s");
    const uint32_t id = ArgFourCC(L, 1);
    lua_settop(L, 0);
    if (g_sgEffectMgr == nullptr)
        LogWarning("WARNING: Level.RemoveParticleClip: no effect manager (g_sgEffectMgr)");
    else if (level != nullptr)
        g_sgEffectMgr->RemoveParticleClip(level, id);
    return 0;
}

// ---- Lights and projectors ----

// A light of the identifier (lights are found by identifier, projectors by name).
WorldHandle FindWorldLight(IWorld* world, const char* name)
{
    if (world == nullptr || name == nullptr)
        return VESK_INVALID;
    const WorldHandle light = world->FindLight(StringToFourCC(name));
    // The world answers 0 for "not found"; it is turned into VESK_INVALID so that callers have one
    // value to test.
    return light == 0 ? VESK_INVALID : light;
}

WorldHandle FindWorldProjector(IWorld* world, const char* name)
{
    if (world == nullptr || name == nullptr)
        return VESK_INVALID;
    const WorldHandle projector = world->FindProjector(name);
    return projector == 0 ? VESK_INVALID : projector;
}

constexpr uint32_t kLightOn = 3, kLightOff = 2;

int EnableLight(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.EnableLight", "sb");
    BufString<64, 0> name;
    name = ArgString(L, 1) != nullptr ? ArgString(L, 1) : "";
    const bool on = ArgBool(L, 2);
    lua_settop(L, 0);
    IWorld* world = WorldOf(level);
    // Lights are tried first, so a projector is reached only when no light answers to the name.
    if (const WorldHandle light = FindWorldLight(world, name.Get()); light != VESK_INVALID)
    {
        WorldLightParams p;
        p.Flags = WorldLightParams::LIR_ONOFF;
        p.On = on ? kLightOn : kLightOff;
        world->UpdateLight(light, &p);
    }
    else if (const WorldHandle projector = FindWorldProjector(world, name.Get()); projector != VESK_INVALID)
    {
        WorldProjectorParams p;
        // For a projector the mask bit itself carries the state, whereas a light needs a flag plus
        // a value in On.
        p.Mask = on ? WorldProjectorParams::PRJ_ON : WorldProjectorParams::PRJ_OFF;
        world->SetProjectorParams(projector, &p);
    }
    return 0;
}

int SetLightParam(lua_State* L)
{
    Level* level = LevelOf(L);
    const int n = lua_gettop(L);
    // The parameter name is read before CheckArgs because the expected signature depends on it:
    // "color" takes three floats, "blink" four, "enabled" and "video.play" a boolean, "video.pos"
    // one float. Any other name is checked as two strings.
    const char* param = n >= 2 ? ArgString(L, 2) : nullptr;
    const bool colour = param != nullptr && std::strcmp(param, "color") == 0;
    const bool blink = param != nullptr && std::strcmp(param, "blink") == 0;
    const bool flag =
        param != nullptr && (std::strcmp(param, "enabled") == 0 || std::strcmp(param, "video.play") == 0);
    const bool pos = param != nullptr && std::strcmp(param, "video.pos") == 0;
    CheckArgs(L, "Level.SetLightParam",
              colour  ? "ssfff"
              : blink ? "ssffff"
              : flag  ? "ssb"
              : pos   ? "ssf"
                      : "ss");
    BufString<64, 0> name, what;
    name = ArgString(L, 1) != nullptr ? ArgString(L, 1) : "";
    what = param != nullptr ? param : "";
    // All values are read here, before the stack is cleared, whatever the parameter is. Argument 3
    // is read both as a number and as a flag, and each branch below uses the reading that suits
    // it.
    const float v[4] = {ArgFloat(L, 3), ArgFloat(L, 4), ArgFloat(L, 5), ArgFloat(L, 6)};
    const bool on = ArgBool(L, 3);
    lua_settop(L, 0);
    IWorld* world = WorldOf(level);
    const char* p = what.Get();
    if (const WorldHandle light = FindWorldLight(world, name.Get()); light != VESK_INVALID)
    {
        WorldLightInfo info;
        // The present values are needed because a script gives only three colour components.
        // Setting 1, 0, 0 on a light whose fourth component is 0.5 sends 1, 0, 0, 0.5.
        world->GetLightInfo(light, &info);
        WorldLightParams change;
        if (std::strcmp(p, "color") == 0)
        {
            change.Flags = WorldLightParams::LIR_DIFFUSE;
            change.Diffuse = TWorldFloat4{v[0], v[1], v[2], info.Diffuse.w};
        }
        else if (std::strcmp(p, "blink") == 0)
        {
            change.Flags = WorldLightParams::LIR_BLINK;
            // For a light the four blink values travel in the Specular field; for a projector,
            // further down, they travel in Color.
            change.Specular = TWorldFloat4{v[0], v[1], v[2], v[3]};
        }
        else if (std::strcmp(p, "enabled") == 0)
        {
            change.Flags = WorldLightParams::LIR_ONOFF;
            change.On = on ? kLightOn : kLightOff;
        }
        // Flags is still 0 when the name matched no branch, as with the video commands, and then
        // the light is left alone.
        if (change.Flags != 0)
            world->UpdateLight(light, &change);
        return 0;
    }
    const WorldHandle projector = FindWorldProjector(world, name.Get());
    if (projector == VESK_INVALID)
        return 0;
    WorldProjectorParams change;
    if (std::strcmp(p, "color") == 0)
    {
        WorldProjectorParams now;
        // The mask says which parameters to fetch, so it must be set before the call. The fetched
        // fourth component is then carried over, as for lights.
        now.Mask = WorldProjectorParams::PRJ_COLOR;
        world->GetProjectorParams(projector, &now);
        change.Mask = WorldProjectorParams::PRJ_COLOR;
        change.Color = TWorldFloat4{v[0], v[1], v[2], now.Color.w};
    }
    else if (std::strcmp(p, "blink") == 0)
    {
        change.Mask = WorldProjectorParams::PRJ_BLINK;
        change.Color = TWorldFloat4{v[0], v[1], v[2], v[3]};
    }
    else
    {
        // The boolean of "video.play" chooses between looping and playing; it does not stop the
        // video, which is the job of "video.stop".
        const struct
        {
            const char* name;
            int32_t command;
        } videos[] = {
            {"video.play", on ? WorldProjectorParams::VIDEO_LOOP : WorldProjectorParams::VIDEO_PLAY},
            {"video.stop", WorldProjectorParams::VIDEO_STOP},
            {"video.rewind", WorldProjectorParams::VIDEO_REWIND},
            {"video.pos", WorldProjectorParams::VIDEO_SEEK}};
        for (const auto& video : videos)
            if (std::strcmp(p, video.name) == 0)
            {
                change.Mask = WorldProjectorParams::PRJ_VIDEO;
                change.VideoCommand = video.command;
                change.VideoTime = v[0];
            }
    }
    // The mask stays 0 for a name that is not in the table, and nothing is sent. That includes
    // "enabled", which acts only on lights here; EnableLight is the function that switches
    // projectors.
    if (change.Mask != 0)
        world->SetProjectorParams(projector, &change);
    return 0;
}

int GetLightParam(lua_State* L)
{
    Level* level = LevelOf(L);
    BufString<64, 0> name, what;
    // The argument count is tested first, so a call with too few arguments goes on with empty
    // names and raises no error here.
    name = lua_gettop(L) >= 1 && ArgString(L, 1) != nullptr ? ArgString(L, 1) : "";
    what = lua_gettop(L) >= 2 && ArgString(L, 2) != nullptr ? ArgString(L, 2) : "";
    lua_settop(L, 0);
    IWorld* world = WorldOf(level);
    // Projectors only: a light of the identifier answers nothing.
    if (FindWorldLight(world, name.Get()) != VESK_INVALID)
        return 0;
    const WorldHandle projector = FindWorldProjector(world, name.Get());
    if (projector == VESK_INVALID)
        return 0;
    const char* p = what.Get();
    WorldProjectorParams q;
    if (std::strcmp(p, "color") == 0)
    {
        q.Mask = WorldProjectorParams::PRJ_COLOR;
        world->GetProjectorParams(projector, &q);
        // Three results are pushed in the order x, y, z; the fourth component is not reported.
        PushFloat(L, q.Color.x);
        PushFloat(L, q.Color.y);
        PushFloat(L, q.Color.z);
        return 3;
    }
    // The video queries share this mask, and VideoCommand selects the question. The answer comes
    // back in a different field each time: Video, VideoCommand or VideoTime.
    q.Mask = WorldProjectorParams::PRJ_VIDEO;
    if (std::strcmp(p, "video.bind") == 0)
    {
        q.VideoCommand = WorldProjectorParams::VIDEO_BIND;
        world->GetProjectorParams(projector, &q);
        return PushBool(L, q.Video != nullptr);
    }
    if (std::strcmp(p, "video.play") == 0)
    {
        q.VideoCommand = WorldProjectorParams::VIDEO_PLAY;
        world->GetProjectorParams(projector, &q);
        // VideoCommand is both question and answer: it goes in as VIDEO_PLAY, and the value the
        // projector leaves there is tested, so it must be set again before another query.
        return PushBool(L, q.VideoCommand != 0);
    }
    if (std::strcmp(p, "video.pos") == 0)
    {
        q.VideoCommand = WorldProjectorParams::VIDEO_SEEK;
        world->GetProjectorParams(projector, &q);
        return PushFloat(L, q.VideoTime);
    }
    return 0;
}

// ---- The colour-table filter ----

int SetTablePostFilter(lua_State* L)
{
    Level* level = LevelOf(L);
    const int n = lua_gettop(L);
    CheckArgs(L, "Level.SetTablePostFilter", n >= 4 ? "fffs" : (n >= 3 ? "fff" : "f"));
    // The second and third values are read only when at least three arguments came; otherwise they
    // are 0, as the fourth always is. Two arguments therefore count as one.
    const float values[4] = {ArgFloat(L, 1), n >= 3 ? ArgFloat(L, 2) : 0.0f, n >= 3 ? ArgFloat(L, 3) : 0.0f,
                             0.0f};
    const char* texture = n >= 4 ? ArgString(L, 4) : nullptr;
    BufString<260, 0> name;
    if (texture != nullptr)
        name = texture;
    lua_settop(L, 0);
    IWorld* world = WorldOf(level);
    if (world == nullptr)
        return 0;
    if (n >= 4)
    {
        // No name: the table goes, and nothing else changes.
        if (name.Get()[0] == 0)
        {
            world->SetParamPointer(4, nullptr);
            return 0;
        }
        // The options are added only after the test for an empty name, which would never succeed
        // with the suffix in place.
        name.Append("<volume=true,mips=none>");
        Texture* table = g_pRenderSg != nullptr ? g_pRenderSg->CreateTexture(name.Get()) : nullptr;
        // Only a volume texture can serve as the table. One of another type is released again, and
        // the early return leaves the old table and the filter values as they were.
        if (table == nullptr || table->GetTextureType() != TEXTURE_VOLUME)
        {
            if (table != nullptr)
                table->Release();
            LogWarning("WARNING: Failed to find filter texture: %s", texture);
            return 0;
        }
        world->SetParamPointer(4, table);
        // Gives back the reference obtained from CreateTexture, once the world has been handed the
        // table.
        table->Release();
    }
    // A first value above 0 also sets parameter 3 to 1. At 0 or below that parameter is not
    // touched, so this function never lowers it.
    if (values[0] > 0.0f)
        world->SetParam(3, 1.0f);
    // values is a local array, so this pointer is good only until the function returns.
    world->SetParamPointer(5, values);
    return 0;
}

// The null pair marks the end for whoever walks the list, so new functions go above it.
const ScriptFunctionList kEffectFunctions[] = {
    {"CreateEffect", CreateEffect},
    {"StopEffect", StopEffect},
    {"SetEffectParameter", SetEffectParameter},
    {"FindEffect", FindEffect},
    {"PlayEffect", PlayEffect},
    {"EnableEffect", EnableEffect},
    {"AddParticleClip", AddParticleClip},
    {"RemoveParticleClip", RemoveParticleClip},
    {"EnableLight", EnableLight},
    {"SetLightParam", SetLightParam},
    {"GetLightParam", GetLightParam},
    {"SetTablePostFilter", SetTablePostFilter},
    {nullptr, nullptr},
};

} // namespace

const ScriptFunctionList* EffectFunctions()
{
    return kEffectFunctions;
}

void NoteSceneNode(IWorld* world, INode* node, uintptr_t object)
{
    if (world == nullptr || node == nullptr)
        return;
    // There is at most one note for each world and node. Noting the node again replaces its
    // object, so an address reused for a new object does not keep the old one.
    for (NodeNote& n : s_Nodes)
        if (n.world == world && n.node == node)
        {
            n.object = object;
            return;
        }
    s_Nodes.push_back({world, node, object});
}

INode* EntityNodeArg(lua_State* L, int index, const Level* level)
{
    // The handle is tried as an actor first and as an item second. Null means that it is neither,
    // or that the entity has no node.
    if (BaseActor* actor = ActorArg(L, index, level))
        return Characters().NodeOf(*actor);
    const ILevelItems* items = GetLevelItems();
    if (BaseItem* item = items != nullptr ? items->ItemOf(ItemArg(L, index, level)) : nullptr)
        return items->NodeOf(*item);
    return nullptr;
}

INode* SceneNodeArg(lua_State* L, int index, const Level* level)
{
    // Entities are tried first because their handles are not node pointers and would match no note
    // below.
    if (INode* node = EntityNodeArg(L, index, level))
        return node;
    IWorld* world = WorldOf(level);
    if (world == nullptr || lua_type(L, index) != LUA_TLIGHTUSERDATA)
        return nullptr;
    // As with effects, the address is only compared with the noted nodes and never followed.
    const void* p = lua_touserdata(L, index);
    for (const NodeNote& n : s_Nodes)
    {
        if (n.world != world || n.node != p)
            continue;
        // Still that object's node: the object is alive under its identifier and placed there.
        const uint32_t id = world->GetObjectID(n.object);
        // The object must have a real identifier, that identifier must lead back to the same
        // object, and the object must still sit at this node. If any test fails, the loop finds no
        // other note for the pair and null is returned.
        if (id != 0 && id != kNone && world->FindObjectByID(id) == n.object &&
            world->ObjectToNode(n.object) == n.node)
            return n.node;
    }
    return nullptr;
}

// A null world drops everything, a given world only its own handles. It must run while the watched
// effects still exist, because each one is reached to take its listener off.
void ForgetScriptHandles(IWorld* world)
{
    {
        std::lock_guard<std::recursive_mutex> lock(s_EffectLock);
        for (auto it = s_Effects.begin(); it != s_Effects.end();)
        {
            // Watches of other worlds are stepped over. The iterator moves on here or through the
            // result of erase, never both, so no entry is skipped.
            if (world != nullptr && (*it)->m_World != world)
            {
                ++it;
                continue;
            }
            (*it)->m_Effect->m_Listeners.Remove(it->get());
            // The watch was taken off its effect just before this; erasing it first would leave
            // the effect with a pointer to a freed listener.
            it = s_Effects.erase(it);
        }
    }
    // Done outside the lock, which guards only the effect list; the notes belong to the main
    // thread.
    s_Nodes.erase(std::remove_if(s_Nodes.begin(), s_Nodes.end(),
                                 [world](const NodeNote& n) { return world == nullptr || n.world == world; }),
                  s_Nodes.end());
}

} // namespace Vesk::kavrel::levelscript
