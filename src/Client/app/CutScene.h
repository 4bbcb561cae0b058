// Scripted cut-scenes of the level. A cut-scene is a camera object: while the level has it as its
// active camera, the level's frame gives it the input and the frame time, and it runs a timeline
// counted in frames. Along the timeline it moves the view along one of the level's cinematic
// cameras, switches world effects on and off (keeping them on an object's bone), shows subtitles,
// plays a sound stream that may pace the timeline, and calls the "Level" script table at notify
// frames, at its end and when the player skips it (Escape, the pad's Back or B, or losing more than
// 20 health points while it runs).
#pragma once

#include <cstdint>

#include "Client/app/CameraObject.h"
#include "Core/Array.h"
#include "Core/BufString.h"
#include "World/IWorld.h"

namespace Vesk
{
class IAudioStream;
class IEffect;
class CinematicCamera;
class InputServer;
} // namespace Vesk

namespace Vesk::kavrel
{

class Level;

// Registers the "CutScene" table now (the script host registers it itself at start-up).
void RegisterCutSceneScript();

class CutScene : public CameraObject
{
public:
    static constexpr uint32_t kCameraType = 0x43555453u; // 'CUTS'
    static constexpr float kMaxFrameStep = 0.33f;        // seconds, with the delta limit on
    static constexpr int32_t kEscapeHealthLoss = 20;
    static constexpr int32_t kMaxSubTitle = 1023;
    static constexpr const char* kDefaultNotify = "OnCutSceneNotify";

    struct Animated
    {
        WorldObject object = 0;
        uint32_t Id = 0;
        int16_t* keys = nullptr; // one slot per track of the object's model, then two 32-bit slots
        int32_t numKeys = 0;
        bool interval = false;
        float start = 0.0f;
        float end = 0.0f;
    };
    struct Notify
    {
        int32_t Id = 0;
        float frame = 0.0f;
    };
    struct Effect
    {
        IEffect* effect = nullptr;
        uint32_t Id = 0;
        WorldObject object = 0;
        float start = 0.0f;
        float end = 0.0f;
        int32_t state = 0; // 0 off, 1 running
        int32_t bone = 0;
    };
    struct SubTitle
    {
        float start = 0.0f;
        float end = 0.0f;
        BufString<32, 0> text;
    };
    // Called after each camera evaluation with the data, the camera and the frame.
    using CameraCallback = void (*)(void* data, Camera* camera, float frame);

    // Made by the level only (Level::NewCutScene).
    CutScene(Level* level, const char* name, float startFrame, float endFrame);
    ~CutScene() override;

    uint32_t GetClassId() const override { return kCameraType; }
    void ProcessInput(InputServer* input, float dt) override;

    const char* GetName() const { return m_Name.Get(); }
    void Activate();
    void Finish(bool escaped);
    void Update(float dt) override;
    // The frame's skip checks: a released Back or B on the pad, else Space or Escape pressed
    // this frame, then the health of each player's character.
    void HandleInput(bool hasPad, uint16_t padReleased, uint16_t lastKey);
    void Evaluate(float frame, float dt);
    void SetFrame(float frame);
    void FindNextNotify();
    bool SetCamera(const char* name);
    void ApplyWorldParameters();
    bool SetAudio(const char* name, bool sync, bool loop);
    void StartAudio();
    void StopPlaying();
    void AddNotify(int32_t id, float frame);
    void AddAnimatedObject(uint32_t code, bool flag);
    void RemoveAnimatedObject(uint32_t code);
    void AddAnimInterval(uint32_t code, float start, float end);
    bool AddEffect(const char* effectName, uint32_t id, uint32_t objectCode, const char* boneName,
                   float start, float end);
    void AddSubTitle(const char* text, float start, float end);
    // Replaces the subtitles with the file's lines "start end "text""; false (nothing changed)
    // when it cannot be opened.
    bool LoadSubTitles(const char* fileName);
    // The subtitle shown now, or null.
    const char* GetShownSubTitle() const;
    // The global time the stream pacing reads; replaceable by tests.
    static float (*s_Now)();

    // ---- members, in declaration order ----
    BufString<32, 0> m_Name;
    Level* m_Level = nullptr;
    float m_StartFrame = 0.0f;
    float m_EndFrame = 0.0f;
    float m_CurrentFrame = 0.0f;
    float m_FrameRate = 30.0f;
    int32_t m_PreCacheFrame = -1;
    bool m_NotifiesDirty = false;
    int32_t m_NextNotify = -1;
    bool m_Looped = false;
    BufString<32, 0> m_NotifyFunction;
    int32_t m_Playing = 0;
    int32_t m_CameraCursors[5] = {-1, -1, -1, -1, -1};
    CinematicCamera* m_CinematicCamera = nullptr;
    Array<Animated> m_Animated{8};
    Array<Notify> m_Notifies{8};
    Array<Effect> m_Effects{8};
    IAudioStream* m_Audio = nullptr;
    bool m_AudioPlaying = false;
    bool m_AudioLooped = true;
    bool m_PreCaching = false;
    float m_AudioStartTime = 0.0f;
    bool m_AudioSync = false;
    float m_AudioDrift = 0.0f;
    bool m_AutoDeactivate = false;
    bool m_EscapeEnabled = true;
    CameraCallback m_CameraCallback = nullptr;
    void* m_CameraCallbackData = nullptr;
    float m_BlurEffect = 0.0f;
    int32_t m_CurrentSubTitle = -1;
    Array<SubTitle> m_SubTitles{8};
    bool m_DeltaLimit = true;
    uint8_t m_SavedHealth[3] = {};

private:
    // The health 0..255 of player control i's character (0 without one).
    int32_t ControlHealth(int32_t i) const;
    void ShowSubTitle(int32_t index);
};

} // namespace Vesk::kavrel
