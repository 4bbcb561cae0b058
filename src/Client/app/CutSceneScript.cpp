// The script table "CutScene": the level script's controls of the cut-scenes it made through
// "Level.NewCutScene". Every function takes the cut-scene first; a handle that is not one of the
// level's live cut-scenes does nothing (only "Activate" takes nil, to give the view back).
#include <cstring>

#include "Audio/AudioServer.h"
#include "Client/app/CutScene.h"
#include "Client/app/Level.h"
#include "Client/app/LevelScriptArgs.h"
#include "Client/app/LevelScriptFamilies.h"
#include "Core/Log.h"
#include "Core/Timer.h"
#include "EffectSystem/IEffect.h"
#include "Script/ScriptManager.h"
#include "Script/lua/lua.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Visibility/CinematicCamera.h"

namespace Vesk::kavrel
{

namespace
{

using namespace levelscript;

// The level whose script drives the cut-scenes.
Level* g_CutSceneLevel = nullptr;

// Turns the first argument into a cut-scene. The pointer is only compared with the level's list
// before it is used, so a handle kept by the script after its cut-scene is gone gives null without
// being followed.
CutScene* CutSceneArg(lua_State* L)
{
    void* p = lua_type(L, 1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, 1) : nullptr;
    if (p == nullptr || g_CutSceneLevel == nullptr || !g_CutSceneLevel->HasCutScene(p))
        return nullptr;
    return static_cast<CutScene*>(p);
}

// The common head: the check, the cut-scene; the stack is left for the reads.
CutScene* Head(lua_State* L, const char* name, const char* signature)
{
    // The signature has one letter for each argument, in stack order: u for the cut-scene, s for
    // text, f for a number, i for an integer and b for a switch. A failed check does not end the
    // call here, so callers still test the returned pointer.
    CheckArgs(L, name, signature);
    return CutSceneArg(L);
}

// Empties the stack and reports no results, the common ending of functions that give the script
// nothing back.
int Done(lua_State* L)
{
    lua_settop(L, 0);
    return 0;
}

// The script gets true on success and no value at all on failure. The name is used before the
// stack is emptied, because its text belongs to the stack.
int SetCamera(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.SetCamera", "us");
    const char* name = ArgString(L, 2);
    const bool ok = c != nullptr && name != nullptr && c->SetCamera(name);
    lua_settop(L, 0);
    return ok ? PushBool(L, true) : 0;
}

// Jumps and shows the new frame at once, even while the cut-scene is idle. SetCurrentFrame moves
// the timeline too, but leaves the picture to the next Update and adjusts the stream's drift.
int SetFrame(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.SetFrame", "uf");
    const float frame = ArgFloat(L, 2);
    if (c != nullptr)
        c->SetFrame(frame);
    return Done(L);
}

int Activate(lua_State* L)
{
    // The count is taken first, since it selects the signature: the second argument is optional
    // and counts as false when left out.
    const int n = lua_gettop(L);
    CheckArgs(L, "CutScene.Activate", n >= 2 ? "ub" : "u");
    // An explicit nil is needed here. A call without arguments is not nil to Lua, so it goes on to
    // CutSceneArg and ends without effect.
    if (lua_isnil(L, 1))
    {
        // The level takes its own camera back: the current player's control (no camera at all
        // would leave the level without a view and without input). Before any player is
        // steered there is no control to go back to.
        if (Level* level = g_CutSceneLevel)
        {
            const int32_t current = level->m_CurrentControl;
            level->SetActiveCamera(current >= 0 && current < Level::MAX_PLAYERS ? &level->m_PlayerControls[current]
                                                                                 : nullptr);
        }
        return Done(L);
    }
    CutScene* c = CutSceneArg(L);
    const bool autoDeactivate = n >= 2 && ArgBool(L, 2);
    if (c != nullptr)
    {
        c->Activate();
        // Written on each activation, so it replaces a value set earlier through
        // SetAutoDeactivate.
        c->m_AutoDeactivate = autoDeactivate;
    }
    return Done(L);
}

int Reset(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.Reset", "u");
    if (c != nullptr)
    {
        // Goes to the lower of the two frames, so a cut-scene whose end lies before its start
        // still lands inside its range. The next notify is looked up before the frame is shown,
        // and whether the cut-scene is playing does not change.
        c->m_CurrentFrame = std::min(c->m_StartFrame, c->m_EndFrame);
        c->FindNextNotify();
        c->Evaluate(c->m_CurrentFrame, 0.0f);
        c->m_AudioDrift = 0.0f;
    }
    return Done(L);
}

int Stop(lua_State* L)
{
    if (CutScene* c = Head(L, "CutScene.Stop", "u"))
        c->StopPlaying();
    return Done(L);
}

// Starts or continues from the current frame; it does not rewind. The rate is in frames a second
// and also converts frames to subtitle time: frame 90 is 3 seconds at a rate of 30 but 1.5 seconds
// at 60.
int Play(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.Play", "uf");
    const float rate = ArgFloat(L, 2);
    if (c != nullptr)
    {
        c->m_Playing = 1;
        c->m_FrameRate = rate;
    }
    return Done(L);
}

int AddAnimatedObject(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.AddAnimatedObject", "usb");
    const uint32_t code = ArgFourCC(L, 2);
    const bool flag = ArgBool(L, 3);
    if (c != nullptr)
        c->AddAnimatedObject(code, flag);
    return Done(L);
}

int AddNotify(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.AddNotify", "uif");
    const int32_t id = ArgInt(L, 2);
    const float frame = ArgFloat(L, 3);
    if (c != nullptr)
        c->AddNotify(id, frame);
    return Done(L);
}

// Moves the timeline and, with a synchronised stream, the offset between the two. Without that
// offset, Update would work out the frame from the stream's clock alone and the jump would not
// hold against it.
int SetCurrentFrame(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.SetCurrentFrame", "uf");
    const float frame = ArgFloat(L, 2);
    if (c != nullptr)
    {
        const float previous = c->m_CurrentFrame;
        // Limits the frame to the cut-scene's range: from 0 to 300, a request for 400 gives 300.
        c->m_CurrentFrame =
            frame < c->m_StartFrame ? c->m_StartFrame : (frame > c->m_EndFrame ? c->m_EndFrame : frame);
        // This is the frame the stream's clock stands for with no drift added. When no
        // synchronised stream is playing, the frame before the jump serves as the base instead.
        const float streamFrame =
            c->m_AudioSync && c->m_Audio != nullptr && c->m_AudioPlaying
                ? c->m_FrameRate * (CutScene::s_Now() - c->m_AudioStartTime) + c->m_StartFrame
                : previous;
        // With a rate of 30, a start of 0 and 2 seconds played, the stream stands at 60. A jump to
        // 100 makes the drift 40, so the next Update gets 30 * 2 + 40 = 100 and goes on from
        // there. The drift grows here but is not lowered; Reset and EnableAudioSync set it back to
        // 0.
        if (c->m_CurrentFrame - streamFrame > c->m_AudioDrift)
            c->m_AudioDrift = c->m_CurrentFrame - streamFrame;
        // Notifies between the old and the new frame are passed over without a call.
        c->FindNextNotify();
    }
    return Done(L);
}

int AddAnimInterval(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.AddAnimInterval", "usff");
    const uint32_t code = ArgFourCC(L, 2);
    const float start = ArgFloat(L, 3), end = ArgFloat(L, 4);
    if (c != nullptr)
        c->AddAnimInterval(code, start, end);
    return Done(L);
}

// Start and end are frames, unlike the seconds of AddSubTitle. The script gets true or false once
// the effect has been tried, and no value when the cut-scene or the effect name is missing.
int AddEffect(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.AddEffect", "ussssff");
    const char* effect = ArgString(L, 2);
    const uint32_t id = ArgFourCC(L, 3);
    const uint32_t object = ArgFourCC(L, 4);
    const char* bone = ArgString(L, 5);
    const float start = ArgFloat(L, 6), end = ArgFloat(L, 7);
    if (c == nullptr || effect == nullptr)
        return Done(L);
    // The texts live on the stack until the effect is made.
    const bool ok = c->AddEffect(effect, id, object, bone, start, end);
    lua_settop(L, 0);
    return PushBool(L, ok);
}

// Gives an effect a new range of frames. The search ends at the first record with the code, so a
// second effect under the same code keeps its range. One that is not running needs just the new
// numbers, as Evaluate compares them on its next pass.
int SetEffect(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.SetEffect", "usff");
    const uint32_t id = ArgFourCC(L, 2);
    const float start = ArgFloat(L, 3), end = ArgFloat(L, 4);
    for (int32_t i = 0; c != nullptr && i < c->m_Effects.Size(); ++i)
    {
        CutScene::Effect& e = c->m_Effects[i];
        if (e.Id != id)
            continue;
        e.start = start;
        e.end = end;
        // A running effect starts over while the world holds it; one the world has let go is
        // stopped, so that the timeline adds it again inside its new frames.
        if (e.state == 1 && e.effect != nullptr)
        {
            if (e.effect->m_WorldData != nullptr)
                e.effect->Restart();
            else
                e.state = 0;
        }
        break;
    }
    return Done(L);
}

int RemoveAnimatedObject(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.RemoveAnimatedObject", "us");
    const uint32_t code = ArgFourCC(L, 2);
    if (c != nullptr)
        c->RemoveAnimatedObject(code);
    return Done(L);
}

int EnableShadows(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.EnableShadows", "usb");
    const uint32_t code = ArgFourCC(L, 2);
    IWorld* world = c != nullptr && g_CutSceneLevel != nullptr ? g_CutSceneLevel->GetWorld() : nullptr;
    const WorldObject object = world != nullptr ? world->FindObjectByID(code) : 0;
    // The world's shadow switch of an object changes nothing: objects keep the shadows their
    // flags give them.
    (void)object;
    return Done(L);
}

int SetLooped(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.SetLooped", "ub");
    const bool on = ArgBool(L, 2);
    if (c != nullptr)
        c->m_Looped = on;
    return Done(L);
}

int SetNotifyFunction(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.SetNotifyFunction", "us");
    const char* name = ArgString(L, 2);
    // An empty name makes Update fall back to the default function, "OnCutSceneNotify".
    if (c != nullptr)
        c->m_NotifyFunction = name != nullptr ? name : "";
    return Done(L);
}

// Has two forms. With three arguments the number is a new height and the flare keeps its x and z;
// with five the numbers are the whole position.
int MoveFlare(lua_State* L)
{
    const int n = lua_gettop(L);
    CutScene* c = Head(L, "CutScene.MoveFlare", n == 3 ? "usf" : "usfff");
    const uint32_t code = ArgFourCC(L, 2);
    IWorld* world = c != nullptr && g_CutSceneLevel != nullptr ? g_CutSceneLevel->GetWorld() : nullptr;
    const WorldHandle flare = world != nullptr ? g_CutSceneLevel->FindFlare(code) : 0;
    // Both 0 and VESK_INVALID mean that there is no such flare.
    if (flare != 0 && flare != VESK_INVALID)
    {
        Vector3 p(ArgFloat(L, 3), ArgFloat(L, 4), ArgFloat(L, 5));
        // In the short form the vector's last two reads had no arguments behind them, so it is
        // filled from the flare's present position before y is replaced. A flare at 4, 1, 7 moved
        // to 3 ends at 4, 3, 7.
        if (n == 3)
        {
            world->GetFlarePosition(flare, p);
            p.y = ArgFloat(L, 3);
        }
        world->SetFlarePosition(flare, p);
    }
    return Done(L);
}

// Stores the frame that the level's pre-render pass shows for a cut-scene that is already playing.
// The value -1 means none; an idle cut-scene is drawn at its present frame and does not use this
// number.
int PreCache(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.PreCache", "ui");
    const int32_t frame = ArgInt(L, 2);
    if (c != nullptr)
        c->m_PreCacheFrame = frame;
    return Done(L);
}

int SetLightColor(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.SetLightColor", "usfff");
    const uint32_t code = ArgFourCC(L, 2);
    IWorld* world = c != nullptr && g_CutSceneLevel != nullptr ? g_CutSceneLevel->GetWorld() : nullptr;
    const WorldHandle light = world != nullptr ? world->FindLight(code) : 0;
    if (light != 0 && light != VESK_INVALID)
    {
        WorldLightParams change;
        // The flag names the diffuse colour as the part of the light to change, and the fourth
        // component is fixed at 1.
        change.Flags = WorldLightParams::LIR_DIFFUSE;
        change.Diffuse = TWorldFloat4{ArgFloat(L, 3), ArgFloat(L, 4), ArgFloat(L, 5), 1.0f};
        world->UpdateLight(light, &change);
    }
    return Done(L);
}

// With fewer than four arguments both switches are on, so a third argument given alone is not
// read. Looping also needs SetLooped, because the stream repeats only when the timeline does.
int SetAudio(lua_State* L)
{
    const int n = lua_gettop(L);
    CutScene* c = Head(L, "CutScene.SetAudio", n >= 4 ? "usbb" : "us");
    const char* name = ArgString(L, 2);
    const bool sync = n >= 4 ? ArgBool(L, 3) : true;
    const bool loop = n >= 4 ? ArgBool(L, 4) : true;
    if (c == nullptr)
        return Done(L);
    // The sound does not begin here: a playing cut-scene starts it in its next Update with a dt
    // above 0. The result is true for a null name as well, which just removes the stream.
    const bool ok = c->SetAudio(name, sync, loop);
    lua_settop(L, 0);
    return PushBool(L, ok);
}

// Moves the stream to the time of the current frame, counted from the start frame: frame 190 with
// a start of 100 at 30 frames a second is (190 - 100) / 30 = 3 seconds. The rate is checked
// because it is the divisor.
int CorrectAudioPos(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.CorrectAudioPos", "u");
    if (c != nullptr && c->m_Audio != nullptr && c->m_FrameRate > 0.0f)
        c->m_Audio->SetPlayPosition((c->m_CurrentFrame - c->m_StartFrame) / c->m_FrameRate);
    return Done(L);
}

int StopAudio(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.StopAudio", "u");
    if (c != nullptr && c->m_Audio != nullptr)
    {
        c->m_Audio->Stop();
        c->m_AudioPlaying = false;
    }
    return Done(L);
}

int EnableAudioSync(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.EnableAudioSync", "ub");
    const bool on = ArgBool(L, 2);
    if (c != nullptr)
    {
        c->m_AudioSync = on;
        // A drift measured before the switch would shift the timeline under the new pacing, so it
        // starts again from 0.
        c->m_AudioDrift = 0.0f;
    }
    return Done(L);
}

int SetBlurEffect(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.SetBlurEffect", "uf");
    const float amount = ArgFloat(L, 2);
    if (c != nullptr)
        c->m_BlurEffect = amount;
    return Done(L);
}

// The script gets no result, even when the file cannot be opened; in that case the present
// subtitles stay.
int LoadSubTitles(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.LoadSubTitles", "us");
    const char* name = ArgString(L, 2);
    if (c != nullptr && name != nullptr)
        c->LoadSubTitles(name);
    return Done(L);
}

// Activate writes this switch too, so a call made before it is overwritten.
int SetAutoDeactivate(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.SetAutoDeactivate", "ub");
    const bool on = ArgBool(L, 2);
    if (c != nullptr)
        c->m_AutoDeactivate = on;
    return Done(L);
}

// Start and end are seconds of timeline time. Subtitles may be added in any order, since the
// cut-scene sorts them in by their start.
int AddSubTitle(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.AddSubTitle", "usff");
    const char* text = ArgString(L, 2);
    const float start = ArgFloat(L, 3), end = ArgFloat(L, 4);
    if (c != nullptr && text != nullptr)
        c->AddSubTitle(text, start, end);
    return Done(L);
}

// The limit applies to a timeline paced by the frame time; one that follows its stream's clock is
// not held back by it.
int EnableDeltaLimit(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.EnableDeltaLimit", "ub");
    const bool on = ArgBool(L, 2);
    if (c != nullptr)
        c->m_DeltaLimit = on;
    return Done(L);
}

// Changes one of the level's cinematic cameras, found by name; it need not be the one this
// cut-scene is using. The number of arguments selects the form: nine for a blend, six for a key
// with a point, and anything else for a key with a switch.
int SetCameraParam(lua_State* L)
{
    const int n = lua_gettop(L);
    const char* signature = n == 6 ? "ussfff" : (n == 9 ? "usfffffff" : "ussb");
    CutScene* c = Head(L, "CutScene.SetCameraParam", signature);
    // A missing name finds no camera, so it ends the call in the same way as an unknown one.
    CinematicCamera* camera = c != nullptr && g_CutSceneLevel != nullptr
                                  ? g_CutSceneLevel->FindCinematicCamera(ArgString(L, 2))
                                  : nullptr;
    if (camera == nullptr)
        return Done(L);
    // This form has no key: its third argument is already the first number of the blend, so it
    // must be handled before argument 3 is read as text.
    if (n == 9)
    {
        camera->BlendTo(ArgFloat(L, 3), Vector3(ArgFloat(L, 4), ArgFloat(L, 5), ArgFloat(L, 6)),
                        Vector3(ArgFloat(L, 7), ArgFloat(L, 8), ArgFloat(L, 9)));
        return Done(L);
    }
    const char* key = ArgString(L, 3);
    if (key == nullptr)
        return Done(L);
    if (n == 6)
    {
        const Vector3 p(ArgFloat(L, 4), ArgFloat(L, 5), ArgFloat(L, 6));
        // Fixes the camera's position or its target to the point; any other key is ignored.
        if (std::strcmp(key, "pos") == 0)
            camera->SetFixedPosition(&p);
        else if (std::strcmp(key, "lookat") == 0)
            camera->SetFixedTarget(&p);
        return Done(L);
    }
    // For "pos" and "lookat" the switch can only undo: false drops the fixed point, while true
    // changes nothing because there is no point to set. "islookat" takes both values.
    const bool on = ArgBool(L, 4);
    if (std::strcmp(key, "islookat") == 0)
        camera->SetLookAt(on);
    else if (std::strcmp(key, "pos") == 0 && !on)
        camera->SetFixedPosition(nullptr);
    else if (std::strcmp(key, "lookat") == 0 && !on)
        camera->SetFixedTarget(nullptr);
    return Done(L);
}

// Turning this off disables the skip for lost health as well as the one by button or key, since
// HandleInput returns before all of its checks.
int EnableEscape(lua_State* L)
{
    CutScene* c = Head(L, "CutScene.EnableEscape", "ub");
    const bool on = ArgBool(L, 2);
    if (c != nullptr)
        c->m_EscapeEnabled = on;
    return Done(L);
}

// These are the names the script sees. The same list is used to register and to unregister the
// table, and the null pair marks its end, so new entries go before it.
const ScriptFunctionList kCutSceneTable[] = {
    {"SetCamera", SetCamera},
    {"SetFrame", SetFrame},
    {"Activate", Activate},
    {"Reset", Reset},
    {"Stop", Stop},
    {"Play", Play},
    {"AddAnimatedObject", AddAnimatedObject},
    {"AddNotify", AddNotify},
    {"SetCurrentFrame", SetCurrentFrame},
    {"AddAnimInterval", AddAnimInterval},
    {"AddEffect", AddEffect},
    {"SetEffect", SetEffect},
    {"RemoveAnimatedObject", RemoveAnimatedObject},
    {"EnableShadows", EnableShadows},
    {"SetLooped", SetLooped},
    {"SetNotifyFunction", SetNotifyFunction},
    {"MoveFlare", MoveFlare},
    {"PreCache", PreCache},
    {"SetLightColor", SetLightColor},
    {"SetAudio", SetAudio},
    {"CorrectAudioPos", CorrectAudioPos},
    {"StopAudio", StopAudio},
    {"EnableAudioSync", EnableAudioSync},
    {"SetBlurEffect", SetBlurEffect},
    {"LoadSubTitles", LoadSubTitles},
    {"SetAutoDeactivate", SetAutoDeactivate},
    {"AddSubTitle", AddSubTitle},
    {"EnableDeltaLimit", EnableDeltaLimit},
    {"SetCameraParam", SetCameraParam},
    {"EnableEscape", EnableEscape},
    {nullptr, nullptr},
};

} // namespace

namespace levelscript
{

const ScriptFunctionList* CutSceneFunctions()
{
    return kCutSceneTable;
}

// Names the level whose cut-scenes the table accepts, without owning it. With null, CutSceneArg
// turns every handle away and Activate with nil has no level to act on, so the level must be set
// before its script uses the table.
void SetCutSceneLevel(Level* level)
{
    g_CutSceneLevel = level;
}

Level* GetCutSceneLevel()
{
    return g_CutSceneLevel;
}

} // namespace levelscript
} // namespace Vesk::kavrel
