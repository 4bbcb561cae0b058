// Cut-scenes: the timeline, notifies, effects on bones, subtitles, the stream and the skip.
#include "Client/app/CutScene.h"

#include <algorithm>
#include <cstring>

#include "Animation/Skeleton.h"
#include "Audio/AudioServer.h"
#include "Client/app/Level.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/LevelHud.h"
#include "Client/app/SoundManager.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Core/SimpleParser.h"
#include "Core/Timer.h"
#include "EffectSystem/EffectManager.h"
#include "EffectSystem/IEffect.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "MeshSystem/VmfModelContext.h"
#include "Client/app/LevelScriptFamilies.h"
#include "Script/ScriptBinding.h"
#include "Script/ScriptManager.h"
#include "Visibility/CinematicCamera.h"

namespace Vesk::kavrel
{

namespace
{

// Runs a cut-scene as a camera whose timeline is counted in frames. Once the level has made it
// active, Update advances the current frame by the frame time or by a playing stream's clock,
// calls the script for a due notify and for the end, and then has Evaluate set the view, the
// effects and the subtitle for that frame. Input takes a separate path: ProcessInput gathers the
// buttons and keys, HandleInput decides on a skip, and Finish reports it to the script. The
// methods share the current frame and the index of the next notify, so code that jumps the frame
// must call FindNextNotify afterwards. The object owns its effects, its stream and the key arrays
// of its animated objects, and gives them up in the destructor.
constexpr uint16_t kPadBack = 0x0020;
constexpr uint16_t kPadB = 0x2000;
constexpr uint16_t kKeySpace = 57;
constexpr uint16_t kKeyEscape = 1;
// The HUD gets a very long show time because the timeline takes the text down itself, through
// ShowSubTitle(-1).
constexpr float kSubTitleShowTime = 10000.0f;

float DefaultNow()
{
    return GlobalTimer::GetTime();
}

// Calls a function of the "Level" table and asks for no results. The lock covers both the table
// switch and the call, and the current table is cleared again so that later script work does not
// land in "Level".
void CallLevel(const char* function, const ScriptValue* args, int32_t count)
{
    if (g_ScriptMgr == nullptr)
        return;
    ScriptLock lock;
    g_ScriptMgr->SetCurrentTable("Level");
    g_ScriptMgr->CallFunction(function, args, count, nullptr, 0);
    g_ScriptMgr->SetCurrentTable(nullptr);
}

// The bone's index in the model's first skeleton; 0 for an empty name or none found.
int32_t BoneIndexOf(VmfModelContext* model, const char* bone)
{
    if (model == nullptr || bone == nullptr || bone[0] == '\0' || model->GetNumSkelContexts() < 1)
        return 0;
    const Skeleton* skeleton = model->GetSkelContext(0).m_Skeleton;
    // A missing skeleton and a bone that is not found both give -1 here, which the return turns
    // into bone 0.
    const int32_t index = skeleton != nullptr ? skeleton->FindBone(bone) : -1;
    return index > 0 ? index : 0;
}

// The "CutScene" table, registered once when the script host starts; it is not bound to a level.
class CutsceneScript : public IScriptRegistrator
{
public:
    const char* GetName() override { return "CutScene"; }
    void Register(ScriptManager* manager) override
    {
        manager->SetCurrentTable("CutScene");
        manager->RegisterFunction(levelscript::CutSceneFunctions());
        manager->SetCurrentTable(nullptr);
    }
    void Unregister(ScriptManager* manager) override
    {
        manager->SetCurrentTable("CutScene");
        manager->UnregisterFunctions(levelscript::CutSceneFunctions());
        manager->SetCurrentTable(nullptr);
    }
};
CutsceneScript g_CutsceneScript;

} // namespace

void RegisterCutSceneScript()
{
    if (g_ScriptMgr != nullptr)
        g_CutsceneScript.Register(g_ScriptMgr);
}

float (*CutScene::s_Now)() = DefaultNow;

// The timeline opens on its start frame and stays idle until m_Playing becomes 1. The length is
// bounded before the name is copied, so a name of 30 characters keeps its first 23.
CutScene::CutScene(Level* level, const char* name, float startFrame, float endFrame)
    : m_Level(level), m_StartFrame(startFrame), m_EndFrame(endFrame), m_CurrentFrame(startFrame)
{
    // Names are kept to 23 characters.
    m_Name.Assign(name != nullptr ? name : "",
                  name != nullptr ? uint32_t(std::min<size_t>(std::strlen(name), 23)) : 0);
}

CutScene::~CutScene()
{
    // The records hold plain pointers and are copied by value into the array, so the key arrays
    // have to be freed by hand, here or in RemoveAnimatedObject.
    for (int32_t i = 0; i < m_Animated.Size(); ++i)
        delete[] m_Animated[i].keys;
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    for (int32_t i = 0; i < m_Effects.Size(); ++i)
    {
        IEffect* effect = m_Effects[i].effect;
        if (effect == nullptr)
            continue;
        // A running effect is still in the world's hands, so it is taken out before it is deleted.
        // One in state 0 was either not added yet or already removed by Evaluate.
        if (m_Effects[i].state == 1 && world != nullptr)
            world->RemoveEffect(effect);
        // The held mark set in AddEffect is lifted before the effect is told to delete itself.
        effect->m_Flags &= ~uint32_t(EFFECT_FLAG_HELD);
        effect->DeleteThis();
    }
    if (m_Audio != nullptr)
    {
        m_Audio->Stop();
        m_Audio->Release();
        m_Audio = nullptr;
    }
    // The level must not keep a pointer to a camera that is going away.
    if (m_Level != nullptr && m_Level->GetActiveCamera() == this)
        m_Level->SetActiveCamera(nullptr);
}

// A control without a character counts as 0 health. If a character with 100 saved points
// disappears during the cut-scene, HandleInput therefore sees a loss of 100 and reports a skip.
int32_t CutScene::ControlHealth(int32_t i) const
{
    const BaseActor* actor = CharacterOf(m_Level->m_PlayerControls[i].GetActor());
    return actor != nullptr ? Characters().HealthOf(*actor) : 0;
}

// Takes the view and records the health that HandleInput later compares with. It does not start
// the timeline; that waits for m_Playing, which the script's Play sets.
void CutScene::Activate()
{
    if (m_Level == nullptr)
        return;
    m_Level->SetActiveCamera(this);
    // Clears whatever subtitle is on the HUD, and the index with it, so that Evaluate starts from
    // "none shown".
    levelhud::SetSubtitle(nullptr, true, 0.0f);
    m_CurrentSubTitle = -1;
    const int32_t players = std::min(m_Level->m_NumPlayers, Level::MAX_PLAYERS);
    for (int32_t i = 0; i < players; ++i)
        m_SavedHealth[i] = uint8_t(ControlHealth(i));
    // The steered player's slot is written again from the level's own player, which replaces the
    // value the loop took from the control.
    const int32_t current = m_Level->m_CurrentControl;
    if (current >= 0 && current < Level::MAX_PLAYERS && m_Level->GetPlayer() != nullptr)
        m_SavedHealth[current] = uint8_t(Characters().HealthOf(*CharacterOf(m_Level->GetPlayer())));
}

// Tells the level script that the cut-scene ended or was skipped: it passes the cut-scene, the
// skip flag and the name. Nothing is stopped here, so after a skip the timeline runs on until the
// script acts.
void CutScene::Finish(bool escaped)
{
    const ScriptValue args[3] = {ScriptValue::UserData(this), ScriptValue::Bool(escaped),
                                 ScriptValue::String(m_Name.Get())};
    CallLevel("OnFinishCutScene", args, 3);
}

// The order matters: the frame advances first, then the notify and the end are handled, and the
// picture is evaluated last, so it shows any jump the script made in its notify handler.
void CutScene::Update(float dt)
{
    // An idle cut-scene keeps its frame.
    if (m_Playing != 1)
        return;
    // The stream starts with the first real frame; that frame does not advance the timeline.
    if (m_Audio != nullptr && !m_AudioPlaying && !m_PreCaching && dt > 0.0f)
    {
        StartAudio();
        dt = 0.0f;
    }
    // A synchronised stream paces the timeline (which never goes back); otherwise the frame time.
    if (m_AudioSync && m_Audio != nullptr && m_AudioPlaying)
    {
        // The frame follows from the seconds since the stream began. With 30 frames a second, a
        // start frame of 100, no drift and 2 seconds played, t is 30 * 2 + 100 = 160. A smaller t
        // than the current frame is ignored and the timeline waits for the clock to catch up.
        const float t = m_FrameRate * (s_Now() - m_AudioStartTime) + m_StartFrame + m_AudioDrift;
        if (t >= m_CurrentFrame)
            m_CurrentFrame = t;
    }
    else
        m_CurrentFrame += m_FrameRate * (m_DeltaLimit ? std::min(dt, kMaxFrameStep) : dt);
    // Notifies added since the last frame are put in frame order first.
    if (m_NotifiesDirty)
    {
        std::stable_sort(&m_Notifies[0], &m_Notifies[0] + m_Notifies.Size(),
                         [](const Notify& a, const Notify& b) { return a.frame < b.frame; });
        FindNextNotify();
        m_NotifiesDirty = false;
    }
    // One notify a frame; one that hands the view to another camera ends this frame here.
    if (m_NextNotify >= 0 && m_NextNotify < m_Notifies.Size() &&
        m_CurrentFrame >= m_Notifies[m_NextNotify].frame)
    {
        // The notify is copied and the index moved on before the script runs. The handler may add
        // notifies or jump to another frame, and its new index must not be overwritten afterwards.
        const Notify notify = m_Notifies[m_NextNotify];
        m_NextNotify = m_NextNotify + 1 < m_Notifies.Size() ? m_NextNotify + 1 : -1;
        const ScriptValue args[3] = {ScriptValue::UserData(this), ScriptValue::Int(notify.Id),
                                     ScriptValue::Float(notify.frame)};
        CallLevel(m_NotifyFunction.Empty() ? kDefaultNotify : m_NotifyFunction.Get(), args, 3);
        // The new camera is updated at once with this frame's time, so the frame is not drawn from
        // a camera that has not been updated yet. This cut-scene's effects and subtitles are left
        // alone for the frame.
        if (m_Level != nullptr && m_Level->GetActiveCamera() != this)
        {
            if (CameraObject* other = m_Level->GetActiveCamera())
                other->Update(dt);
            return;
        }
    }
    // The end: the script is told; a looped timeline goes round, another stops at its end.
    if (m_CurrentFrame >= m_EndFrame)
    {
        Finish(false);
        // Subtracting the length keeps the overshoot: from 0 to 300, frame 310 becomes 10 and not
        // 0. A timeline that does not loop is set exactly on its end and evaluated there one last
        // time, which also switches off effects ending on that frame.
        if (m_Looped)
            m_CurrentFrame -= m_EndFrame - m_StartFrame;
        else
        {
            m_Playing = 0;
            m_CurrentFrame = m_EndFrame;
        }
    }
    Evaluate(m_CurrentFrame, dt);
}

// Brings the picture in line with a frame without moving the timeline or calling notifies.
// SetFrame uses it with a dt of 0 to show a frame at once.
void CutScene::Evaluate(float frame, float dt)
{
    // The view follows the cinematic camera; animated objects are left as they are.
    if (m_CinematicCamera != nullptr)
    {
        m_CinematicCamera->Update(m_Camera, frame, m_CameraCursors, dt);
        if (m_CameraCallback != nullptr)
            m_CameraCallback(m_CameraCallbackData, &m_Camera, frame);
    }
    // Effects switch with the timeline and follow their object's bone.
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    for (int32_t i = 0; i < m_Effects.Size(); ++i)
    {
        Effect& e = m_Effects[i];
        if (e.effect == nullptr)
            continue;
        if (e.state == 0)
        {
            // Both bounds are exclusive for starting: an effect from 10 to 20 is still off at
            // frame 10, on at 10.5 and off again from 20. It is added to the world before it is
            // restarted.
            if (e.start < m_CurrentFrame && m_CurrentFrame < e.end)
            {
                if (world != nullptr)
                    world->AddEffect(e.effect, 0);
                e.effect->Restart();
                e.state = 1;
            }
            continue;
        }
        if (m_CurrentFrame >= e.end)
        {
            if (world != nullptr)
                world->RemoveEffect(e.effect);
            e.effect->Stop();
            e.state = 0;
            continue;
        }
        // The object's model is asked for on each evaluation, so the effect keeps up with the
        // animated bone. Without a model or a bone matrix it keeps its last transform.
        if (VmfModelContext* model = world != nullptr ? world->GetObjectModel(e.object) : nullptr)
        {
            Matrix4 m;
            if (model->GetBoneMatrix(0, e.bone, m))
                e.effect->SetTransform(&m);
        }
    }
    // Subtitles, by the timeline's time in seconds.
    if (m_SubTitles.Size() == 0 || (m_Level != nullptr && m_Level->m_MissionEnded))
        return;
    // Subtitle times are seconds counted from frame 0, not from the start frame: frame 90 at 30
    // frames a second is 3 seconds. A rate of 0 gives -1, which lies before any subtitle that
    // starts at 0 or later.
    const float time = m_FrameRate > 0.0f ? frame / m_FrameRate : -1.0f;
    auto inside = [&](int32_t i) { return m_SubTitles[i].start <= time && time < m_SubTitles[i].end; };
    const int32_t shown = m_CurrentSubTitle;
    // The shown subtitle stays while its time lasts, unless the following one has started too.
    // With 1 to 5 and 4 to 8, the second takes over at 4.
    if (shown >= 0 && shown < m_SubTitles.Size() && inside(shown) &&
        !(shown + 1 < m_SubTitles.Size() && m_SubTitles[shown + 1].start <= time))
        return;
    int32_t next = -1;
    // The following subtitle is tried first, as the usual case. Otherwise the search runs from the
    // back, so the latest start wins among overlapping ones: with 1 to 10 and 4 to 5, the first
    // comes back at 5. After a jump it finds the right one from anywhere, and -1 means none.
    if (shown + 1 < m_SubTitles.Size() && inside(shown + 1))
        next = shown + 1;
    else
        for (int32_t i = m_SubTitles.Size() - 1; i >= 0 && next < 0; --i)
            if (inside(i))
                next = i;
    // The HUD and the log are touched on a change alone, not on each frame.
    if (next != shown)
        ShowSubTitle(next);
}

void CutScene::ShowSubTitle(int32_t index)
{
    m_CurrentSubTitle = index;
    if (index >= 0)
        LogPrintf("Cut-scene <%s>: subtitle \"%s\"", m_Name.Get(), m_SubTitles[index].text.Get());
    levelhud::SetSubtitle(index >= 0 ? m_SubTitles[index].text.Get() : nullptr, true, kSubTitleShowTime);
}

const char* CutScene::GetShownSubTitle() const
{
    return m_CurrentSubTitle >= 0 && m_CurrentSubTitle < m_SubTitles.Size()
               ? m_SubTitles[m_CurrentSubTitle].text.Get()
               : nullptr;
}

// The script hears of a skip inside HandleInput; the two buttons are cleared afterwards so that
// the same release does not act again elsewhere. With escaping turned off they are left for other
// readers.
void CutScene::ProcessInput(InputServer* input, float dt)
{
    (void)dt;
    // With the player's pad plugged in, its Back and B releases skip (and are used up there);
    // without it, the keyboard's last key of the frame.
    InputXPad* pad = GetPlayerPad();
    const bool hasPad = pad != nullptr && pad->IsConnected();
    const uint16_t released = hasPad ? pad->m_Released : 0;
    // No key gives 0, which matches neither skip key.
    const uint16_t lastKey =
        input != nullptr && input->m_nNumKeys > 0 ? input->GetKey(input->m_nNumKeys - 1) : 0;
    HandleInput(hasPad, released, lastKey);
    if (hasPad && m_EscapeEnabled && (released & (kPadBack | kPadB)) != 0)
        pad->ClearReleased(kPadBack | kPadB);
}

// Takes plain values instead of devices. While a pad is connected the keyboard is not looked at,
// but the health check follows in both cases.
void CutScene::HandleInput(bool hasPad, uint16_t padReleased, uint16_t lastKey)
{
    if (!m_EscapeEnabled || m_Level == nullptr)
        return;
    // One skip a frame: a skip by a button or a key is not told a second time for lost health.
    if (hasPad)
    {
        if ((padReleased & (kPadBack | kPadB)) != 0)
        {
            Finish(true);
            return;
        }
    }
    else if (lastKey == kKeySpace || lastKey == kKeyEscape)
    {
        Finish(true);
        return;
    }
    const int32_t players = std::min(m_Level->m_NumPlayers, Level::MAX_PLAYERS);
    for (int32_t i = 0; i < players; ++i)
    {
        // The loss must be greater than 20: from 100 saved points, 80 does not skip and 79 does.
        // Gained health gives a negative loss and has no effect.
        if (int32_t(m_SavedHealth[i]) - ControlHealth(i) > kEscapeHealthLoss)
        {
            Finish(true);
            return;
        }
    }
}

void CutScene::SetFrame(float frame)
{
    // The bounds are ordered first because std::clamp requires the low one not to exceed the high
    // one. Notifies that are jumped over are not called, since the next index is looked up from
    // the new frame.
    m_CurrentFrame =
        std::clamp(frame, std::min(m_StartFrame, m_EndFrame), std::max(m_StartFrame, m_EndFrame));
    FindNextNotify();
    Evaluate(m_CurrentFrame, 0.0f);
}

// Finds the first notify strictly after the current frame; the array must be sorted. With notifies
// at 10, 20 and 30 and the timeline at 20, the backward search stops at index 1 and the next is 2.
// A notify exactly on the current frame counts as passed, and -1 means none is left.
void CutScene::FindNextNotify()
{
    m_NextNotify = -1;
    const int32_t n = m_Notifies.Size();
    for (int32_t i = n - 1; i >= 0; --i)
    {
        if (m_Notifies[i].frame <= m_CurrentFrame)
        {
            m_NextNotify = i + 1 < n ? i + 1 : -1;
            return;
        }
    }
    if (n > 0 && m_Notifies[0].frame > m_CurrentFrame)
        m_NextNotify = 0;
}

// An unknown name leaves the present camera in place. The world's parameters are changed only
// while this cut-scene holds the view, so preparing an inactive one does not disturb the picture.
bool CutScene::SetCamera(const char* name)
{
    CinematicCamera* camera = m_Level != nullptr ? m_Level->FindCinematicCamera(name) : nullptr;
    if (camera == nullptr)
        return false;
    m_CinematicCamera = camera;
    camera->ApplyTo(m_Camera, m_CameraCursors);
    if (m_Level->GetActiveCamera() == this)
        ApplyWorldParameters();
    return true;
}

void CutScene::ApplyWorldParameters()
{
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    if (m_CinematicCamera == nullptr || world == nullptr)
        return;
    float mode;
    // The four bytes of the field are read as a float; copying them avoids reading the field
    // through a pointer of another type.
    std::memcpy(&mode, &m_CinematicCamera->m_DofMode, sizeof(mode));
    // Written as a negated comparison so that NaN is refused along with negative values.
    if (!(mode >= 0.0f))
        return;
    // The cap keeps the value within the range of the integer conversion, which drops the
    // fraction: 2.7 is passed as 2.
    world->SetParam(6, float(int32_t(std::min(mode, 1.0e6f))));
    // The focus distances and strength; the world eases its distances toward them.
    world->SetParamPointer(7, m_CinematicCamera->m_DofValues);
}

// The old stream is released first, so it is gone even when the new one cannot be made. A null
// name means no stream and counts as success. The new stream is silent until Update starts it on a
// playing frame with a dt above 0.
bool CutScene::SetAudio(const char* name, bool sync, bool loop)
{
    if (m_Audio != nullptr)
    {
        m_Audio->Stop();
        m_Audio->Release();
        m_Audio = nullptr;
    }
    m_AudioPlaying = false;
    if (name == nullptr)
        return true;
    if (g_sgSoundMgr == nullptr || g_sgSoundMgr->GetAudioServer() == nullptr)
        return false;
    IAudioStream* stream = g_sgSoundMgr->CreateStream(name);
    if (stream == nullptr)
        return false;
    m_Audio = stream;
    m_AudioSync = sync;
    m_AudioLooped = loop;
    return true;
}

void CutScene::StartAudio()
{
    if (m_Audio == nullptr)
        return;
    // The stream repeats only if both the timeline and the stream are set to loop.
    m_Audio->Play(m_Looped && m_AudioLooped, 0.0f);
    if (g_sgSoundMgr != nullptr)
    {
        const float ambience = g_sgSoundMgr->GetAmbienceVolume();
        m_Audio->SetVolume(ambience > 0.0f ? ambience : g_sgSoundMgr->GetEffectsVolume(), false);
    }
    m_AudioPlaying = true;
    // This is the zero point of the stream's clock, from which Update works out the frame.
    m_AudioStartTime = s_Now();
}

// Keeps the current frame and the stream object, so the cut-scene can be played again later.
void CutScene::StopPlaying()
{
    m_Playing = 0;
    if (m_Audio != nullptr && m_AudioPlaying)
    {
        m_Audio->Stop();
        m_AudioPlaying = false;
    }
}

void CutScene::AddNotify(int32_t id, float frame)
{
    m_Notifies.Add(Notify{id, frame});
    m_NotifiesDirty = true;
}

void CutScene::AddAnimatedObject(uint32_t code, bool flag)
{
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    const WorldObject object = world != nullptr ? world->FindObjectByID(code) : 0;
    // A missing world gives 0 as well, so it takes the same path as an unknown object and no
    // record is made.
    if (object == 0 || object == VESK_INVALID)
    {
        char text[8];
        LogWarning("WARNING: CutScene::AddAnimatedObject (%s) not found..",
                   FourCCToString(code, text, sizeof(text)));
        return;
    }
    if (flag)
    {
        LogWarning("WARNING: CutScene::AddAnimatedObject does not support its flag (!flag)");
        return;
    }
    Animated record;
    record.object = object;
    record.Id = code;
    if (VmfModelContext* model = world->GetObjectModel(object))
    {
        const int32_t tracks = model->CountAnimationTracks();
        if (tracks > 0)
        {
            // One 16-bit slot per track, then two 32-bit slots.
            record.numKeys = tracks + 4;
            record.keys = new int16_t[size_t(record.numKeys)];
            std::fill(record.keys, record.keys + record.numKeys, int16_t(-1));
        }
    }
    m_Animated.Add(record);
}

void CutScene::RemoveAnimatedObject(uint32_t code)
{
    // Only the first record with the code is removed, so an object added twice needs two calls.
    for (int32_t i = 0; i < m_Animated.Size(); ++i)
    {
        if (m_Animated[i].Id != code)
            continue;
        delete[] m_Animated[i].keys;
        m_Animated.RemoveFast(i);
        return;
    }
}

void CutScene::AddAnimInterval(uint32_t code, float start, float end)
{
    for (int32_t i = 0; i < m_Animated.Size(); ++i)
    {
        if (m_Animated[i].Id != code)
            continue;
        m_Animated[i].interval = true;
        m_Animated[i].start = start;
        m_Animated[i].end = end;
        return;
    }
}

bool CutScene::AddEffect(const char* effectName, uint32_t id, uint32_t objectCode, const char* boneName,
                         float start, float end)
{
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    if (g_sgEffectMgr == nullptr || world == nullptr || effectName == nullptr)
        return false;
    const WorldObject object = world->FindObjectByID(objectCode);
    if (object == 0 || object == VESK_INVALID)
        return false;
    Matrix4 transform = Matrix4::IDENTITY;
    int32_t bone = 0;
    VmfModelContext* model = world->GetObjectModel(object);
    if (model != nullptr)
    {
        bone = BoneIndexOf(model, boneName);
        // An effect without a usable bone matrix is placed at the object itself.
        if (!model->GetBoneMatrix(0, bone, transform))
            world->GetObjectMatrix(object, transform);
    }
    else
        world->GetObjectMatrix(object, transform);
    BufString<128, 0> path;
    ResolvePathTo(effectName, path);
    IEffect* effect = g_sgEffectMgr->CreateEffectByName(path.Get(), &transform, nullptr);
    if (effect == nullptr)
        return false;
    // The cut-scene keeps this pointer until its destructor, and the mark says that the effect is
    // held. The record starts in state 0, so the effect enters the world only when Evaluate finds
    // the timeline between its frames.
    effect->m_Flags |= EFFECT_FLAG_HELD;
    Effect record;
    record.effect = effect;
    record.Id = id;
    record.object = object;
    record.start = start;
    record.end = end;
    record.bone = bone;
    m_Effects.Add(record);
    return true;
}

void CutScene::AddSubTitle(const char* text, float start, float end)
{
    SubTitle record;
    record.start = start;
    record.end = end;
    record.text = text != nullptr ? text : "";
    int32_t at = 0;
    // Keeps the list sorted by start, which Evaluate relies on. An equal start goes after the
    // existing ones: adding 3 to 1, 3, 3, 5 inserts at index 3.
    while (at < m_SubTitles.Size() && m_SubTitles[at].start <= start)
        ++at;
    if (at == m_SubTitles.Size())
        m_SubTitles.Add(record);
    else
        m_SubTitles.Insert(at, record);
}

bool CutScene::LoadSubTitles(const char* fileName)
{
    SimpleParser parser;
    if (fileName == nullptr || !parser.StartParseFile(fileName))
        return false;
    // The old subtitles go only after the file has opened. The shown index is reset with them
    // because it pointed into the old list.
    m_SubTitles.Clear();
    m_CurrentSubTitle = -1;
    char text[kMaxSubTitle + 1];
    for (uint32_t i = 0; i < parser.GetNumLines(); ++i)
    {
        parser.SetLine(i);
        // A line without exactly three arguments, such as a blank one, is skipped and the rest is
        // still read.
        if (parser.GetNumArgs() != 3)
            continue;
        const float start = parser.GetFloat(0);
        const float end = parser.GetFloat(1);
        if (parser.GetString(2, text, sizeof(text)) == nullptr)
            continue;
        AddSubTitle(text, start, end);
    }
    return true;
}

} // namespace Vesk::kavrel
