// The audio server the game uses, on the layer's XAudio2-shaped voice graph: one engine, one
// mastering voice, a mono and a stereo reverb submix, 64 reverb preset slots with timed
// cross-fades, the 3D instance and distance curves, the sounds' buffer records and flush events,
// and a queue of sound-file names. Every sound's source voice calls back into the server.
#pragma once

#include "Audio/AudioListener2.h"
#include "Audio/AudioServer.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/CriticalSection.h"
#include "Core/RefClass.h"
#include "Math/Vector3.h"
#include "Platform/audio/Reverb.h"
#include "Platform/audio/X3DAudio.h"
#include "Platform/audio/XAudio2.h"
#include "Platform/os/Os.h"

#include <cstdint>
#include <new>

namespace Vesk
{

class Sound2;

// The all-ones context of a buffer that belongs to no sound yet.
inline void* const kNoBufferContext = reinterpret_cast<void*>(~uintptr_t(0));

// A loaded sound file: the platform buffer record over the sample data, the format and the
// xWMA packet table. Shared by the sounds that play it; the last release hands it to the
// pending-free list, which the server empties after its frame's commit.
class XAudio2Buffer final : public RefClass
{
public:
    XAudio2Buffer() = default;
    ~XAudio2Buffer() override;
    void DeleteThis() override;

    audio::XAUDIO2_BUFFER Buffer{};
    // A plain format (the first 18 bytes, the rest zero) or the XMA2 block.
    audio::XMA2WAVEFORMATEX Format{};
    uint32_t NumSamples = 0;
    uint32_t* SeekTable = nullptr;
    uint32_t XwmaPacket = 0;
    bool NotOwned = false;
    XAudio2Buffer* m_NextPendingFree = nullptr;
};

// The allocation pair of sound data.
uint8_t* S_Allocate2048(uint32_t size);
void S_Dispose2048(uint8_t* block);

// A named sound-file object of the sound-file queue. This system makes none (the factory gives
// null); the list, the look-up and the queue stay.
class SoundFile
{
public:
    virtual ~SoundFile() = default;
    virtual bool Load(const char* name) = 0;
    const char* GetName() const { return m_Name.Get(); }

    BufString<32, 0> m_Name;
    SoundFile* m_Next = nullptr;
};

class AudioServer2 final : public IAudioServer, public audio::IXAudio2VoiceCallback
{
public:
    static constexpr uint32_t NUM_SUBMIX_VOICE = 2;
    static constexpr uint32_t NUM_REVERB_PRESET = 64;
    static constexpr uint32_t NUM_BUILTIN_PRESETS = audio::I3DL2_PRESET_COUNT;
    static constexpr uint32_t MAX_STARTED_SOUNDS = 128;
    static constexpr uint32_t MAX_UPDATE_SOUNDS = 512;
    static constexpr uint32_t MAX_SOUND_EVENTS = 512;
    static constexpr uint32_t NUM_REVERB_CURVE_POINTS = 5;
    static constexpr uint32_t NUM_LFE_CURVE_POINTS = 3;
    static constexpr uint32_t MAX_VOLUME_CURVE_POINTS = 16;
    static constexpr uint32_t MATRIX_SIZE = 18;

    AudioServer2();
    ~AudioServer2() override;

    // IAudioServer.
    bool Init(window::HWND window, int32_t sampleRate, int32_t speakerConfig, int32_t deviceIndex,
              uint32_t flags) override;
    bool LoadReverbPresets(const VScriptBlock* block) override;
    void Shutdown() override;
    IAudioListener* NewListener() override;
    void DestroyListener(IAudioListener* listener) override;
    bool Compact() override { return true; }
    void Update3D(float timeStep) override;
    void SetReverbPreset(uint32_t preset, float fadeTime) override;
    bool QueueSoundFile(const char* fileName, bool async) override;
    ISound* New_Sound() override;
    IAudioStream* New_AudioStream() override;
    void DebugDraw(RenderServer* rs, DebugOutputDevice* device) override;
    virtual SoundFile* GetSoundFile(const char* name);
    virtual SoundFile* FindSoundFile(const char* name);

    // Voice callbacks (every sound's voice; the context is the sound).
    void OnVoiceProcessingPassStart(uint32_t bytesRequired) override;
    void OnVoiceProcessingPassEnd() override;
    void OnStreamEnd() override;
    void OnBufferStart(void* bufferContext) override;
    void OnBufferEnd(void* bufferContext) override;
    void OnLoopEnd(void* bufferContext) override;
    void OnVoiceError(void* bufferContext, audio::HRESULT error) override;

    // Services of the sounds and streams.
    uint32_t GetOperationSet();
    audio::HRESULT CreateSoundVoice(audio::IXAudio2SourceVoice** voice, const audio::WAVEFORMATEX* format,
                                    uint32_t voiceFlags, int32_t submixTarget);
    audio::HRESULT CreateStreamVoice(audio::IXAudio2SourceVoice** voice, const audio::WAVEFORMATEX* format,
                                     audio::IXAudio2VoiceCallback* callback);
    void DestroyVoice(audio::IXAudio2Voice* voice);
    os::HANDLE AcquireFlushEvent();
    void ReturnFlushEvent(os::HANDLE event);
    XAudio2Buffer* NewBuffer();
    void FreeBuffer(XAudio2Buffer* buffer);
    audio::X3DAUDIO_CONE* NewCone();
    void FreeCone(audio::X3DAUDIO_CONE* cone);
    // Records a sound whose voice was started since the last frame (false when 128 are kept).
    bool AddStartedSound(Sound2* sound);
    // A sound that goes leaves the started sounds.
    void ForgetSound(Sound2* sound);

    // Distance curves of the frame update: the volume curve of a kind (0 to 4) for the minimum and
    // maximum distance into m_VolumeCurve, false when there is none (the minimum not below the
    // maximum); a curve read at x; a curve moved so that an emitter heard along a longer path is
    // attenuated as if it stood at the path's length (false when the curve would need more than
    // maxPoints points).
    bool BuildVolumeCurve(int32_t kind, float minimum, float maximum);
    const audio::X3DAUDIO_DISTANCE_CURVE& GetVolumeCurve() const { return m_VolumeCurve; }
    static float EvaluateCurve(const audio::X3DAUDIO_DISTANCE_CURVE* curve, float x);
    static bool ShiftCurveForPath(audio::X3DAUDIO_DISTANCE_CURVE* curve, float pathLength, float scaler,
                                  float directDistance, float pathPointDistance, uint32_t maxPoints);
    // The top of the HDR audio window.
    float GetHdraLevel() const { return m_HdraLevel; }
    void SetHdraLevel(float level) { m_HdraLevel = level; }

    // Destroys every record of the program-wide pending-free list.
    static void FreePendingBuffers();
    static uint32_t GetNumPendingBuffers();

    // Inspection.
    audio::IXAudio2* GetXAudio2() const { return m_pXAudio2; }
    audio::IXAudio2MasteringVoice* GetMasteringVoice() const { return m_pXAudio2MasteringVoice; }
    audio::IXAudio2SubmixVoice* GetSubmixVoice(uint32_t i) const { return m_pSubmixVoice[i]; }
    const audio::XAUDIO2FX_REVERB_PARAMETERS& GetPreset(uint32_t i) const { return m_ReverbPresets[i]; }
    const audio::XAUDIO2FX_REVERB_PARAMETERS& GetCurrentReverb() const { return m_ReverbCurrent; }
    float GetReverbFadeTime() const { return m_ReverbFadeTime; }
    int32_t GetNumOutputChannels() const { return m_NumOutputChannels; }
    int32_t GetSampleRate() const { return m_SampleRate; }
    uint32_t GetChannelMask() const { return m_ChannelMask; }
    uint32_t GetCurrentOperationSet() const { return m_OperationSet; }
    bool IsOperationSetOpen() const { return m_OperationSetOpen; }
    void SetOperationSetForTest(uint32_t set) { m_OperationSet = set; }
    uint32_t GetNumStartedSounds() const { return m_NumStartedSounds; }
    uint32_t GetNumFreeFlushEvents() const { return MAX_SOUND_EVENTS - uint32_t(m_FlushBufferEventsIndex); }
    uint32_t GetNumQueuedFiles();
    // Queued name i (0 is the oldest).
    BufString<32, 0> GetQueuedFileName(uint32_t i);
    const uint8_t* GetX3DAudioHandle() const { return m_X3DAudioHandle; }

private:
    bool InitEngine(int32_t sampleRate, int32_t speakerConfig, int32_t deviceIndex);
    bool InitReverb();
    void ApplyReverb(const audio::XAUDIO2FX_REVERB_PARAMETERS& parameters);
    void AdvanceReverbFade(float timeStep);
    void ReleaseEngine();
    // The 3D mix of one sound of the frame's list.
    void CalculateSound(Sound2* snd, bool listenerChanged, const audio::X3DAUDIO_LISTENER& x3dListener,
                        const audio::X3DAUDIO_CONE* cone, float doppler, const Vector3& listenerPosition);
    void UpdateHdra(uint32_t count, float timeStep);
    void SendSound(Sound2* snd);

    audio::IXAudio2* m_pXAudio2 = nullptr;
    audio::IXAudio2MasteringVoice* m_pXAudio2MasteringVoice = nullptr;
    audio::IXAudio2SubmixVoice* m_pSubmixVoice[NUM_SUBMIX_VOICE] = {};
    audio::IUnknown* m_pReverbEffect[NUM_SUBMIX_VOICE] = {};
    audio::X3DAUDIO_HANDLE m_X3DAudioHandle = {};
    audio::XAUDIO2FX_REVERB_PARAMETERS m_ReverbPresets[NUM_REVERB_PRESET];
    audio::XAUDIO2_DEVICE_DETAILS m_DeviceDetails{};
    audio::XAUDIO2FX_REVERB_PARAMETERS m_ReverbFrom{};
    audio::XAUDIO2FX_REVERB_PARAMETERS m_ReverbTo{};
    audio::XAUDIO2FX_REVERB_PARAMETERS m_ReverbCurrent{};
    float m_ReverbFadeTime = 0.0f;
    float m_ReverbFadeElapsed = 0.0f;
    int32_t m_NumOutputChannels = 6;
    int32_t m_SampleRate = 44100;
    uint32_t m_ChannelMask = 0;
    uint32_t m_OperationSet = 1;
    bool m_OperationSetOpen = false;
    Sound2* m_StartedSounds[MAX_STARTED_SOUNDS] = {};
    uint32_t m_NumStartedSounds = 0;
    SoundFile* m_SoundFiles = nullptr;
    audio::X3DAUDIO_DISTANCE_CURVE m_LFECurve{};
    audio::X3DAUDIO_DISTANCE_CURVE_POINT m_LFECurvePoints[NUM_LFE_CURVE_POINTS] = {};
    audio::X3DAUDIO_DISTANCE_CURVE m_ReverbCurve{};
    audio::X3DAUDIO_DISTANCE_CURVE_POINT m_ReverbCurvePoints[NUM_REVERB_CURVE_POINTS] = {};
    Sound2* m_UpdateList[MAX_UPDATE_SOUNDS] = {};
    audio::X3DAUDIO_DSP_SETTINGS m_DSPSettings{};
    float m_MatrixCoefficients[MATRIX_SIZE] = {};
    audio::X3DAUDIO_DISTANCE_CURVE m_VolumeCurve{};
    audio::X3DAUDIO_DISTANCE_CURVE_POINT m_VolumeCurvePoints[MAX_VOLUME_CURVE_POINTS] = {};
    alignas(AudioListener2) unsigned char m_ListenerStorage[sizeof(AudioListener2)];
    CriticalSection m_QueueLock;
    BufArray<BufString<32, 0>, 256> m_QueuedFiles;
    float m_HdraLevel = 1.0f;
    os::HANDLE m_FlushBufferEvents[MAX_SOUND_EVENTS] = {};
    os::HANDLE m_FreeFlushEvents[MAX_SOUND_EVENTS] = {};
    int32_t m_FlushBufferEventsIndex = 0;
};

} // namespace Vesk
