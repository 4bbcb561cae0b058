// The XAudio2-shaped server: engine, mastering voice, reverb submixes and presets, the voices'
// callbacks, flush events, buffer records, the frame update and the sound-file queue.
#include "Audio/AudioServer2.h"
#include "Audio/AudioStatics.h"
#include "Audio/AudioStream2.h"
#include "Audio/Sound2.h"
#include "Core/AssertText.h"
#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/VScript.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace Vesk
{

using namespace audio;

namespace
{

struct SpeakerConfig
{
    int32_t channels;
    uint32_t mask;
};

SpeakerConfig SpeakerConfigOf(int32_t config)
{
    switch (config)
    {
    case 1:
        return {1, 0x4};
    case 2:
        return {2, 0x3};
    case 3:
        return {3, 0xB};
    case 4:
        return {4, 0x33};
    case 5:
        return {2, 0x3};
    case 6:
        return {4, 0x107};
    case 7:
        return {6, 0x3F};
    case 8:
        return {8, 0xFF};
    default:
        return {6, 0x3F};
    }
}

// The program-wide list of released buffer records, emptied after each frame's commit.
volatile int32_t g_PendingFreeLock = 0;
XAudio2Buffer* g_PendingFreeHead = nullptr;
XAudio2Buffer* g_PendingFreeTail = nullptr;

template <class T> T Lerp(T to, T from, float g)
{
    const float v = (1.0f - g) * float(to) + g * float(from);
    return T(v); // integer and byte fields truncate toward zero
}

XAUDIO2FX_REVERB_PARAMETERS Mix(const XAUDIO2FX_REVERB_PARAMETERS& to,
                                const XAUDIO2FX_REVERB_PARAMETERS& from, float g)
{
    XAUDIO2FX_REVERB_PARAMETERS r;
    r.WetDryMix = (1.0f - g) * to.WetDryMix + g * from.WetDryMix;
    r.ReflectionsDelay = Lerp(to.ReflectionsDelay, from.ReflectionsDelay, g);
    r.ReverbDelay = Lerp(to.ReverbDelay, from.ReverbDelay, g);
    r.RearDelay = Lerp(to.RearDelay, from.RearDelay, g);
    r.PositionLeft = Lerp(to.PositionLeft, from.PositionLeft, g);
    r.PositionRight = Lerp(to.PositionRight, from.PositionRight, g);
    r.PositionMatrixLeft = Lerp(to.PositionMatrixLeft, from.PositionMatrixLeft, g);
    r.PositionMatrixRight = Lerp(to.PositionMatrixRight, from.PositionMatrixRight, g);
    r.EarlyDiffusion = Lerp(to.EarlyDiffusion, from.EarlyDiffusion, g);
    r.LateDiffusion = Lerp(to.LateDiffusion, from.LateDiffusion, g);
    r.LowEQGain = Lerp(to.LowEQGain, from.LowEQGain, g);
    r.LowEQCutoff = Lerp(to.LowEQCutoff, from.LowEQCutoff, g);
    r.HighEQGain = Lerp(to.HighEQGain, from.HighEQGain, g);
    r.HighEQCutoff = Lerp(to.HighEQCutoff, from.HighEQCutoff, g);
    r.RoomFilterFreq = (1.0f - g) * to.RoomFilterFreq + g * from.RoomFilterFreq;
    r.RoomFilterMain = (1.0f - g) * to.RoomFilterMain + g * from.RoomFilterMain;
    r.RoomFilterHF = (1.0f - g) * to.RoomFilterHF + g * from.RoomFilterHF;
    r.ReflectionsGain = (1.0f - g) * to.ReflectionsGain + g * from.ReflectionsGain;
    r.ReverbGain = (1.0f - g) * to.ReverbGain + g * from.ReverbGain;
    r.DecayTime = (1.0f - g) * to.DecayTime + g * from.DecayTime;
    r.Density = (1.0f - g) * to.Density + g * from.Density;
    r.RoomSize = (1.0f - g) * to.RoomSize + g * from.RoomSize;
    return r;
}

// A preset value outside its range is reported and clamped, so that the preset converts into a
// record the reverb takes.
template <class T> void CheckRange(T& value, T low, T high, const char* rule)
{
    if (value >= low && value <= high)
        return;
    LogPrintf("WARNING: Reverb preset value out of range (%s), clamped", rule);
    value = (value >= low) ? high : low; // a value that is not a number goes to the low end
}

} // namespace

// --- Buffer records ---------------------------------------------------------------------------

uint8_t* S_Allocate2048(uint32_t size)
{
    VESK_MARK_ALLOCATION_SITE("Vesk::S_Allocate2048");
    return new (std::nothrow) uint8_t[size > 0 ? size : 1];
}

void S_Dispose2048(uint8_t* block)
{
    if (block != nullptr)
        VESK_DELETE_ARRAY("Vesk::S_Dispose2048", block);
}

XAudio2Buffer::~XAudio2Buffer()
{
    if (!NotOwned)
        S_Dispose2048(const_cast<uint8_t*>(Buffer.pAudioData));
    Buffer.pAudioData = nullptr;
    if (SeekTable != nullptr)
        VESK_DELETE_ARRAY("Vesk::XAudio2Buffer::~XAudio2Buffer", SeekTable);
    SeekTable = nullptr;
}

void XAudio2Buffer::DeleteThis()
{
    ScopedSpinLock lock(&g_PendingFreeLock);
    m_NextPendingFree = nullptr;
    if (g_PendingFreeTail != nullptr)
        g_PendingFreeTail->m_NextPendingFree = this;
    else
        g_PendingFreeHead = this;
    g_PendingFreeTail = this;
}

void AudioServer2::FreePendingBuffers()
{
    XAudio2Buffer* list = nullptr;
    {
        ScopedSpinLock lock(&g_PendingFreeLock);
        list = g_PendingFreeHead;
        g_PendingFreeHead = g_PendingFreeTail = nullptr;
    }
    SoundBufferPool* pool = g_SoundBufferPool.Get();
    while (list != nullptr)
    {
        XAudio2Buffer* next = list->m_NextPendingFree;
        if (pool != nullptr)
            pool->Delete(list);
        list = next;
    }
}

uint32_t AudioServer2::GetNumPendingBuffers()
{
    ScopedSpinLock lock(&g_PendingFreeLock);
    uint32_t n = 0;
    for (XAudio2Buffer* b = g_PendingFreeHead; b != nullptr; b = b->m_NextPendingFree)
        ++n;
    return n;
}

XAudio2Buffer* AudioServer2::NewBuffer()
{
    SoundBufferPool* pool = g_SoundBufferPool.Get();
    return pool != nullptr ? pool->New() : nullptr;
}

void AudioServer2::FreeBuffer(XAudio2Buffer* buffer)
{
    VESK_ASSERT(buffer != NULL);
    if (SoundBufferPool* pool = g_SoundBufferPool.Get(); buffer != nullptr && pool != nullptr)
        pool->Delete(buffer);
}

X3DAUDIO_CONE* AudioServer2::NewCone()
{
    SoundConePool* pool = g_SoundConePool.Get();
    return pool != nullptr ? pool->New() : nullptr;
}

void AudioServer2::FreeCone(X3DAUDIO_CONE* cone)
{
    if (SoundConePool* pool = g_SoundConePool.Get(); cone != nullptr && pool != nullptr)
        pool->Delete(cone);
}

// --- Construction -----------------------------------------------------------------------------

AudioServer2::AudioServer2()
{
    for (XAUDIO2FX_REVERB_PARAMETERS& p : m_ReverbPresets)
        p = ReverbDefaultParameters();
    m_DSPSettings.pMatrixCoefficients = m_MatrixCoefficients;
    m_LFECurve.pPoints = m_LFECurvePoints;
    m_ReverbCurve.pPoints = m_ReverbCurvePoints;
    m_VolumeCurve.pPoints = m_VolumeCurvePoints;
    for (uint32_t i = 0; i < MAX_SOUND_EVENTS; ++i)
    {
        m_FlushBufferEvents[i] = os::CreateEvent(false, true);
        m_FreeFlushEvents[i] = m_FlushBufferEvents[i];
    }
}

AudioServer2::~AudioServer2()
{
    Shutdown();
    FreePendingBuffers();
    while (m_SoundFiles != nullptr)
    {
        SoundFile* next = m_SoundFiles->m_Next;
        VESK_DELETE("Vesk::AudioServer2::~AudioServer2", m_SoundFiles);
        m_SoundFiles = next;
    }
    VESK_ASSERT(m_FlushBufferEventsIndex == 0);
    for (os::HANDLE& e : m_FlushBufferEvents)
    {
        if (e != nullptr)
            os::CloseHandle(e);
        e = nullptr;
    }
}

// --- Init and shutdown ------------------------------------------------------------------------

bool AudioServer2::Init(window::HWND window, int32_t sampleRate, int32_t speakerConfig, int32_t deviceIndex,
                        uint32_t flags)
{
    (void)window;
    (void)flags;
    if (m_pXAudio2 != nullptr)
        Shutdown();
    if (!InitEngine(sampleRate, speakerConfig, deviceIndex))
        return false;
    if (!InitReverb())
    {
        m_pXAudio2MasteringVoice->DestroyVoice();
        m_pXAudio2MasteringVoice = nullptr;
        ReleaseEngine();
        return false;
    }
    m_ChannelMask = SpeakerConfigOf(speakerConfig).mask;
    VESK_ASSERT(GetDistanceFactor() > 0.01f);
    X3DAudioInitialize(m_ChannelMask, 343.5f / GetDistanceFactor(), m_X3DAudioHandle);
    return true;
}

void AudioServer2::ReleaseEngine()
{
    if (m_pXAudio2 != nullptr)
        m_pXAudio2->Release();
    m_pXAudio2 = nullptr;
}

bool AudioServer2::InitEngine(int32_t sampleRate, int32_t speakerConfig, int32_t deviceIndex)
{
    if (FAILED(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                                reinterpret_cast<void**>(&m_pXAudio2))) ||
        m_pXAudio2 == nullptr || FAILED(m_pXAudio2->Initialize(0, XAUDIO2_ANY_PROCESSOR)))
    {
        LogPrintf("Error: Can't create xaudio2 engine");
        ReleaseEngine();
        return false;
    }
    const SpeakerConfig config = SpeakerConfigOf(speakerConfig);
    m_NumOutputChannels = config.channels;
    m_SampleRate = sampleRate == -1 ? 44100 : 48000;
    uint32_t device = uint32_t(deviceIndex);
    if (deviceIndex == -1)
    {
        uint32_t count = 0;
        if (FAILED(m_pXAudio2->GetDeviceCount(&count)))
        {
            LogPrintf("Error: Can't detect device count");
            ReleaseEngine();
            return false;
        }
        device = 0xFFFFFFFFu; // no device with more than one channel: left to the engine
        for (uint32_t i = 0; i < count; ++i)
        {
            if (FAILED(m_pXAudio2->GetDeviceDetails(i, &m_DeviceDetails)))
            {
                LogPrintf("Error: Can't get device details");
                ReleaseEngine();
                return false;
            }
            if (m_DeviceDetails.OutputFormat.Format.nChannels > 1)
            {
                device = i;
                break;
            }
        }
    }
    else
    {
        if (FAILED(m_pXAudio2->GetDeviceDetails(device, &m_DeviceDetails)))
        {
            LogPrintf("Error: Can't get device %d", deviceIndex);
            ReleaseEngine();
            return false;
        }
        if (int32_t(m_DeviceDetails.OutputFormat.Format.nChannels) < config.channels)
        {
            LogPrintf("Error: Device <%d> is not compatibility with speakerconfig <%d>", deviceIndex,
                      speakerConfig);
            ReleaseEngine();
            return false;
        }
    }
    if (FAILED(m_pXAudio2->CreateMasteringVoice(&m_pXAudio2MasteringVoice, uint32_t(config.channels),
                                                uint32_t(m_SampleRate), 0, device, nullptr)))
    {
        LogPrintf("Error: Can't create xaudio2 mastering voice");
        m_pXAudio2MasteringVoice = nullptr;
        ReleaseEngine();
        return false;
    }
    return true;
}

bool AudioServer2::InitReverb()
{
    const char* const failures[NUM_SUBMIX_VOICE] = {"Warning: Can't create reverb effect",
                                                    "Warning: Can't create stereo reverb effect"};
    auto releaseEffects = [this]
    {
        for (IUnknown*& e : m_pReverbEffect)
        {
            if (e != nullptr)
                e->Release();
            e = nullptr;
        }
    };
    for (uint32_t i = 0; i < NUM_SUBMIX_VOICE; ++i)
    {
        if (FAILED(CoCreateInstance(CLSID_AudioReverb, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                    reinterpret_cast<void**>(&m_pReverbEffect[i]))))
        {
            LogPrintf("%s", failures[i]);
            m_pReverbEffect[i] = nullptr;
            releaseEffects();
            return false;
        }
    }
    const uint32_t inputChannels[NUM_SUBMIX_VOICE] = {1, 2};
    for (uint32_t i = 0; i < NUM_SUBMIX_VOICE; ++i)
    {
        VESK_ASSERT(inputChannels[i] != 0);
        const XAUDIO2_EFFECT_DESCRIPTOR effect{m_pReverbEffect[i], true,
                                               i == 0 ? 1u : uint32_t(m_NumOutputChannels)};
        const XAUDIO2_EFFECT_CHAIN chain{1, &effect};
        const HRESULT hr = m_pXAudio2->CreateSubmixVoice(&m_pSubmixVoice[i], inputChannels[i],
                                                         uint32_t(m_SampleRate), 0, 0, nullptr, &chain);
        if (FAILED(hr))
        {
            LogPrintf("Error: Can't create submix voice <%d,0x%X>", int32_t(i), uint32_t(hr));
            m_pSubmixVoice[i] = nullptr;
            for (IXAudio2SubmixVoice*& v : m_pSubmixVoice)
            {
                if (v != nullptr)
                    v->DestroyVoice();
                v = nullptr;
            }
            releaseEffects();
            return false;
        }
    }
    for (uint32_t i = 0; i < NUM_BUILTIN_PRESETS; ++i)
        ReverbConvertI3DL2ToNative(&g_I3DL2Presets[i], &m_ReverbPresets[i]);
    for (uint32_t i = NUM_BUILTIN_PRESETS; i < NUM_REVERB_PRESET; ++i)
        m_ReverbPresets[i] = m_ReverbPresets[0];
    SetReverbPreset(0, 0.0f);
    const X3DAUDIO_DISTANCE_CURVE_POINT lfe[NUM_LFE_CURVE_POINTS] = {
        {0.0f, 1.0f}, {0.25f, 0.0f}, {1.0f, 0.0f}};
    const X3DAUDIO_DISTANCE_CURVE_POINT reverb[NUM_REVERB_CURVE_POINTS] = {
        {0.0f, 0.5f}, {0.4f, 1.0f}, {0.65f, 0.4f}, {0.8f, 0.1f}, {1.0f, 0.0f}};
    std::copy(lfe, lfe + NUM_LFE_CURVE_POINTS, m_LFECurvePoints);
    std::copy(reverb, reverb + NUM_REVERB_CURVE_POINTS, m_ReverbCurvePoints);
    m_LFECurve.PointCount = NUM_LFE_CURVE_POINTS;
    m_ReverbCurve.PointCount = NUM_REVERB_CURVE_POINTS;
    return true;
}

void AudioServer2::Shutdown()
{
    IAudioServer::Shutdown();
    if (m_pXAudio2 == nullptr)
        return;
    VESK_ASSERT(m_lSounds == NULL);
    VESK_ASSERT(m_lStreams == NULL);
    m_pXAudio2->StopEngine();
    for (IXAudio2SubmixVoice*& v : m_pSubmixVoice)
    {
        if (v != nullptr)
            v->DestroyVoice();
        v = nullptr;
    }
    for (IUnknown*& e : m_pReverbEffect)
    {
        if (e != nullptr)
            e->Release();
        e = nullptr;
    }
    if (m_pXAudio2MasteringVoice != nullptr)
        m_pXAudio2MasteringVoice->DestroyVoice();
    m_pXAudio2MasteringVoice = nullptr;
    ReleaseEngine();
    FreePendingBuffers();
}

// --- Reverb presets ---------------------------------------------------------------------------

bool AudioServer2::LoadReverbPresets(const VScriptBlock* block)
{
    VESK_ASSERT(block != NULL);
    if (block == nullptr)
        return true;
    const VScriptBlock* presets = block->GetChildBlock("presets");
    if (presets == nullptr)
        return true;
    uint32_t slot = NUM_BUILTIN_PRESETS;
    uint32_t index = 0;
    VScriptIterator it;
    for (const VScriptBlock* reverb = presets->FindFirstBlock("reverb", it); reverb != nullptr;
         reverb = presets->FindNextBlock(it), ++index)
    {
        if (reverb->GetNumKeys() == 0)
            continue;
        if (slot >= NUM_REVERB_PRESET)
        {
            LogPrintf("WARNING: Reverb preset %u does not fit the %u preset slots, dropped", index,
                      NUM_REVERB_PRESET);
            continue;
        }
        XAUDIO2FX_REVERB_I3DL2_PARAMETERS params{100.0f, -10000, 0,     0.0f,   1.0f,   0.5f,   -10000,
                                                 0.02f,  -10000, 0.04f, 100.0f, 100.0f, 5000.0f};
        reverb->GetFloat("WetDryMix", params.WetDryMix);
        reverb->GetInt("Room", params.Room);
        reverb->GetInt("RoomHF", params.RoomHF);
        reverb->GetFloat("RoomRolloffFactor", params.RoomRolloffFactor);
        reverb->GetFloat("DecayTime", params.DecayTime);
        reverb->GetFloat("DecayHFRatio", params.DecayHFRatio);
        reverb->GetInt("Reflections", params.Reflections);
        reverb->GetFloat("ReflectionsDelay", params.ReflectionsDelay);
        reverb->GetInt("Reverb", params.Reverb);
        reverb->GetFloat("ReverbDelay", params.ReverbDelay);
        reverb->GetFloat("Diffusion", params.Diffusion);
        reverb->GetFloat("Density", params.Density);
        reverb->GetFloat("HFReference", params.HFReference);
        CheckRange(params.WetDryMix, 0.0f, 100.0f, "params.WetDryMix>=0 && params.WetDryMix<=100.0f");
        CheckRange(params.Room, -10000, 0, "params.Room>=-10000 && params.Room<=0");
        CheckRange(params.RoomHF, -10000, 0, "params.RoomHF>=-10000 && params.RoomHF<=0");
        CheckRange(params.RoomRolloffFactor, 0.0f, 10.0f,
                   "params.RoomRolloffFactor>=0.0f && params.RoomRolloffFactor<=10.0f");
        CheckRange(params.DecayTime, 0.1f, 20.0f, "params.DecayTime>=0.1f && params.DecayTime<=20.0f");
        CheckRange(params.DecayHFRatio, 0.1f, 2.0f, "params.DecayHFRatio>=0.1f && params.DecayHFRatio<=2.0f");
        CheckRange(params.Reflections, -10000, 1000,
                   "params.Reflections>=-10000 && params.Reflections<=1000");
        CheckRange(params.ReflectionsDelay, 0.0f, 0.3f,
                   "params.ReflectionsDelay>=0.0f && params.ReflectionsDelay<=0.3f");
        CheckRange(params.Reverb, -10000, 2000, "params.Reverb>=-10000 && params.Reverb<=2000");
        CheckRange(params.ReverbDelay, 0.0f, 0.1f, "params.ReverbDelay>=0.0f && params.ReverbDelay<=0.1f");
        CheckRange(params.Diffusion, 0.0f, 100.0f, "params.Diffusion>=0.0f && params.Diffusion<=100.0f");
        CheckRange(params.Density, 0.0f, 100.0f, "params.Density>=0.0f && params.Density<=100.0f");
        CheckRange(params.HFReference, 20.0f, 20000.0f,
                   "params.HFReference>=20.0f && params.HFReference<=20000.0f");
        ReverbConvertI3DL2ToNative(&params, &m_ReverbPresets[slot++]);
    }
    return true;
}

void AudioServer2::SetReverbPreset(uint32_t preset, float fadeTime)
{
    VESK_ASSERT(preset < NUM_REVERB_PRESET);
    if (m_pSubmixVoice[0] == nullptr || preset >= NUM_REVERB_PRESET)
        return;
    if (fadeTime <= 0.000001f)
    {
        m_ReverbCurrent = m_ReverbPresets[preset];
        ApplyReverb(m_ReverbCurrent);
        m_ReverbFadeTime = 0.0f;
    }
    else
    {
        m_ReverbFrom = m_ReverbCurrent;
        m_ReverbTo = m_ReverbPresets[preset];
        m_ReverbFadeTime = fadeTime;
        m_ReverbFadeElapsed = 0.0f;
    }
    IAudioServer::SetReverbPreset(preset, fadeTime);
}

void AudioServer2::ApplyReverb(const XAUDIO2FX_REVERB_PARAMETERS& parameters)
{
    const uint32_t set = GetOperationSet();
    for (IXAudio2SubmixVoice* v : m_pSubmixVoice)
        if (v != nullptr)
            v->SetEffectParameters(0, &parameters, sizeof(parameters), set);
}

void AudioServer2::AdvanceReverbFade(float timeStep)
{
    if (m_ReverbFadeTime <= 0.0f)
        return;
    m_ReverbFadeElapsed += timeStep;
    if (m_ReverbFadeElapsed > m_ReverbFadeTime)
    {
        m_ReverbFadeTime = 0.0f;
        m_ReverbFadeElapsed = 0.0f;
        m_ReverbCurrent = m_ReverbTo;
    }
    else
    {
        const float g = (m_ReverbFadeTime - m_ReverbFadeElapsed) / m_ReverbFadeTime;
        m_ReverbCurrent = Mix(m_ReverbTo, m_ReverbFrom, g);
    }
    ApplyReverb(m_ReverbCurrent);
}

// --- Listener, sounds, streams ----------------------------------------------------------------

IAudioListener* AudioServer2::NewListener()
{
    return ::new (static_cast<void*>(m_ListenerStorage)) AudioListener2();
}

void AudioServer2::DestroyListener(IAudioListener* listener)
{
    if (listener != nullptr)
        listener->~IAudioListener();
}

ISound* AudioServer2::New_Sound()
{
    return VESK_NEW("Vesk::AudioServer2::New_Sound")(std::nothrow) Sound2(this);
}

IAudioStream* AudioServer2::New_AudioStream()
{
    return VESK_NEW("Vesk::AudioServer2::New_AudioStream")(std::nothrow) AudioStream2(this);
}

void AudioServer2::DebugDraw(RenderServer* rs, DebugOutputDevice* device)
{
    (void)rs;
    (void)device;
}

uint32_t AudioServer2::GetOperationSet()
{
    if (!m_OperationSetOpen)
    {
        ++m_OperationSet;
        m_OperationSetOpen = true;
    }
    return m_OperationSet;
}

HRESULT AudioServer2::CreateSoundVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format,
                                       uint32_t voiceFlags, int32_t submixTarget)
{
    VESK_ASSERT(submixTarget < int32_t(NUM_SUBMIX_VOICE));
    VESK_ASSERT(m_pXAudio2MasteringVoice != NULL);
    VESK_ASSERT(m_pXAudio2 != NULL);
    if (m_pXAudio2 == nullptr || m_pXAudio2MasteringVoice == nullptr)
        return E_FAIL;
    XAUDIO2_SEND_DESCRIPTOR sends[2] = {{0, m_pXAudio2MasteringVoice}, {0, nullptr}};
    XAUDIO2_VOICE_SENDS list{1, sends};
    if (submixTarget >= 0 && submixTarget < int32_t(NUM_SUBMIX_VOICE) &&
        m_pSubmixVoice[submixTarget] != nullptr)
    {
        sends[1].pOutputVoice = m_pSubmixVoice[submixTarget];
        list.SendCount = 2;
    }
    return m_pXAudio2->CreateSourceVoice(voice, format, voiceFlags, 4.0f, this, &list, nullptr);
}

HRESULT AudioServer2::CreateStreamVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format,
                                        IXAudio2VoiceCallback* callback)
{
    VESK_ASSERT(voice != NULL);
    VESK_ASSERT(format != NULL);
    VESK_ASSERT(format->nChannels == 1 || format->nChannels == 2);
    VESK_ASSERT(m_pXAudio2 != NULL);
    VESK_ASSERT(m_pXAudio2MasteringVoice != NULL);
    if (m_pXAudio2 == nullptr || m_pXAudio2MasteringVoice == nullptr)
        return E_FAIL;
    const XAUDIO2_SEND_DESCRIPTOR send{0, m_pXAudio2MasteringVoice};
    const XAUDIO2_VOICE_SENDS list{1, &send};
    return m_pXAudio2->CreateSourceVoice(voice, format, XAUDIO2_VOICE_NOPITCH | XAUDIO2_VOICE_MUSIC, 4.0f,
                                         callback, &list, nullptr);
}

void AudioServer2::DestroyVoice(IXAudio2Voice* voice)
{
    VESK_ASSERT(voice != NULL);
    if (voice != nullptr)
        voice->DestroyVoice();
}

os::HANDLE AudioServer2::AcquireFlushEvent()
{
    if (m_FlushBufferEventsIndex >= int32_t(MAX_SOUND_EVENTS))
    {
        VESK_ASSERT_TEXT(false, "FALSE");
        return nullptr;
    }
    os::HANDLE fbEvent = m_FreeFlushEvents[m_FlushBufferEventsIndex++];
    VESK_ASSERT(fbEvent != NULL);
    os::SetEvent(fbEvent);
    return fbEvent;
}

void AudioServer2::ReturnFlushEvent(os::HANDLE handle)
{
    VESK_ASSERT(m_FlushBufferEventsIndex > 0);
    VESK_ASSERT_TEXT(std::find(m_FlushBufferEvents, m_FlushBufferEvents + MAX_SOUND_EVENTS, handle) !=
                         (m_FlushBufferEvents + MAX_SOUND_EVENTS),
                     "std::find(m_FlushBufferEvents, m_FlushBufferEvents + MAX_SOUND_EVENTS, handle) != "
                     "(m_FlushBufferEvents + MAX_SOUND_EVENTS)");
    if (m_FlushBufferEventsIndex <= 0)
        return;
    m_FreeFlushEvents[--m_FlushBufferEventsIndex] = handle;
}

bool AudioServer2::AddStartedSound(Sound2* sound)
{
    CriticalSectionGuard guard(m_Lock);
    if (m_NumStartedSounds >= MAX_STARTED_SOUNDS)
        return false;
    m_StartedSounds[m_NumStartedSounds++] = sound;
    return true;
}

void AudioServer2::ForgetSound(Sound2* sound)
{
    CriticalSectionGuard guard(m_Lock);
    for (uint32_t i = 0; i < m_NumStartedSounds;)
    {
        if (m_StartedSounds[i] == sound)
            m_StartedSounds[i] = m_StartedSounds[--m_NumStartedSounds];
        else
            ++i;
    }
}

// --- Voice callbacks --------------------------------------------------------------------------

void AudioServer2::OnVoiceProcessingPassStart(uint32_t) {}
void AudioServer2::OnVoiceProcessingPassEnd() {}
void AudioServer2::OnStreamEnd() {}
void AudioServer2::OnLoopEnd(void*) {}

void AudioServer2::OnBufferStart(void* pBufferContext)
{
    VESK_ASSERT_TEXT(pBufferContext != kNoBufferContext,
                     "reinterpret_cast<DWORD>(pBufferContext) != VESK_INVALID");
    Sound2* snd = static_cast<Sound2*>(pBufferContext);
    VESK_ASSERT(snd != NULL);
    if (snd == nullptr || pBufferContext == kNoBufferContext)
        return;
    snd->m_BufferStarted = true;
    if (snd->m_FlushBufferEvent != nullptr)
        os::ResetEvent(snd->m_FlushBufferEvent);
    AddToPlayList(snd);
}

void AudioServer2::OnBufferEnd(void* pBufferContext)
{
    VESK_ASSERT_TEXT(pBufferContext != kNoBufferContext,
                     "reinterpret_cast<DWORD>(pBufferContext) != VESK_INVALID");
    Sound2* snd = static_cast<Sound2*>(pBufferContext);
    VESK_ASSERT(snd != NULL);
    if (snd == nullptr || pBufferContext == kNoBufferContext)
        return;
    snd->m_BufferStarted = false;
    RemoveFromPlayList(snd);
    if (snd->m_FlushBufferEvent != nullptr)
        os::SetEvent(snd->m_FlushBufferEvent);
}

void AudioServer2::OnVoiceError(void*, HRESULT)
{
    VESK_ASSERT_TEXT(false, "FALSE && \"Unhandled void error\"");
}

// --- Frame update -----------------------------------------------------------------------------

bool AudioServer2::BuildVolumeCurve(int32_t kind, float minimum, float maximum)
{
    if (!(minimum < maximum))
        return false;
    const float a = minimum / maximum;
    X3DAUDIO_DISTANCE_CURVE_POINT* p = m_VolumeCurvePoints;
    switch (kind)
    {
    case 0:
        p[0] = {0.0f, 1.0f}, p[1] = {1.0f, 1.0f};
        m_VolumeCurve.PointCount = 2;
        break;
    case 1:
        p[0] = {0.0f, 1.0f}, p[1] = {a, 1.0f}, p[2] = {1.0f, 0.0f};
        m_VolumeCurve.PointCount = 3;
        break;
    case 2:
        p[0] = {0.0f, 1.0f}, p[1] = {a, 1.0f}, p[2] = {a + 0.25f * (1.0f - a), 0.5f};
        p[3] = {a + 0.5f * (1.0f - a), 0.2f}, p[4] = {a + 0.75f * (1.0f - a), 0.1f}, p[5] = {1.0f, 0.0f};
        m_VolumeCurve.PointCount = 6;
        break;
    case 3:
        p[0] = {0.0f, 1.0f}, p[1] = {1.0f, 0.0f};
        m_VolumeCurve.PointCount = 2;
        break;
    case 4:
        p[0] = {0.0f, 1.0f}, p[1] = {0.25f, 0.5f}, p[2] = {0.5f, 0.2f}, p[3] = {0.75f, 0.1f},
        p[4] = {1.0f, 0.0f};
        m_VolumeCurve.PointCount = 5;
        break;
    default:
        break; // other kinds keep the points of the previous build
    }
    return m_VolumeCurve.PointCount >= 2;
}

float AudioServer2::EvaluateCurve(const X3DAUDIO_DISTANCE_CURVE* curve, float x)
{
    return X3DAudioEvaluateCurve(curve, x);
}

bool AudioServer2::ShiftCurveForPath(X3DAUDIO_DISTANCE_CURVE* curve, float pathLength, float scaler,
                                     float directDistance, float pathPointDistance, uint32_t maxPoints)
{
    if (curve == nullptr || curve->PointCount == 0 || !(scaler > 0.0f))
        return true;
    const float p = pathLength + pathPointDistance;
    if (directDistance > p)
        return true;
    X3DAUDIO_DISTANCE_CURVE_POINT* pt = curve->pPoints;
    const float lastY = pt[curve->PointCount - 1].DSPSetting;
    const float shift = (p - directDistance) / scaler;
    for (uint32_t i = 0; i < curve->PointCount; ++i)
        pt[i].Distance -= shift;
    const float y0 = EvaluateCurve(curve, 0.0f);
    uint32_t atZero = 0;
    while (atZero < curve->PointCount && pt[atZero].Distance <= 0.0f)
        ++atZero;
    if (atZero > 0)
    {
        // One point remains at 0 for all those at or before it.
        pt[0] = {0.0f, y0};
        const uint32_t removed = atZero - 1;
        for (uint32_t i = 1; i + removed < curve->PointCount; ++i)
            pt[i] = pt[i + removed];
        curve->PointCount -= removed;
    }
    if (curve->PointCount == 1 || pt[curve->PointCount - 1].Distance != 1.0f)
    {
        VESK_ASSERT_TEXT(curve->PointCount < maxPoints, "curve->PointCount < maxPoints");
        if (curve->PointCount >= maxPoints)
            return false;
        pt[curve->PointCount++] = {1.0f, lastY};
    }
    VESK_ASSERT_TEXT(curve->PointCount >= 2, "curve->PointCount >= 2");
    return true;
}

void AudioServer2::CalculateSound(Sound2* snd, bool listenerChanged, const X3DAUDIO_LISTENER& x3dListener,
                                  const X3DAUDIO_CONE* cone, float doppler, const Vector3& listenerPosition)
{
    snd->m_UpdateFlags = 0;
    if (snd->m_3DChanged != 0 && snd->m_VolumeChanged != 0)
    {
        snd->SetVolume(snd->m_Volume * snd->m_OwnerFactor * snd->m_DistanceAttenuation);
        snd->m_VolumeChanged = 0;
    }
    if (!listenerChanged && snd->m_3DChanged == 0)
        return;
    const uint32_t flags = snd->m_Flags;
    if ((flags & SOUND_3D) == 0)
    {
        if (snd->m_3DChanged != 0 && (flags & SOUND_REVERB) != 0 && snd->m_pXAudio2SourceVoice != nullptr)
        {
            snd->m_ReverbSendLevel = snd->m_ReverbLevel2D;
            snd->m_UpdateFlags |= Sound2::UPDATE_REVERB;
        }
        return;
    }
    if (snd->m_Buffer == nullptr)
        return;
    uint32_t calc = X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_DOPPLER;
    if ((flags & SOUND_FILTER) != 0)
        calc |= X3DAUDIO_CALCULATE_LPF_DIRECT | X3DAUDIO_CALCULATE_LPF_REVERB;
    if ((flags & SOUND_REVERB) != 0)
        calc |= X3DAUDIO_CALCULATE_REVERB;
    if ((m_ChannelMask & SPEAKER_LOW_FREQUENCY) != 0)
        calc |= X3DAUDIO_CALCULATE_REDIRECT_TO_LFE;

    m_DSPSettings = X3DAUDIO_DSP_SETTINGS{};
    std::fill(m_MatrixCoefficients, m_MatrixCoefficients + MATRIX_SIZE, 0.0f);
    m_DSPSettings.pMatrixCoefficients = m_MatrixCoefficients;
    m_DSPSettings.SrcChannelCount = snd->m_Buffer->Format.wfx.nChannels;
    m_DSPSettings.DstChannelCount = uint32_t(m_NumOutputChannels);

    constexpr uint32_t kLocalReverbPoints = 8;
    X3DAUDIO_DISTANCE_CURVE_POINT reverbPoints[kLocalReverbPoints];
    X3DAUDIO_DISTANCE_CURVE reverbCurve{reverbPoints, m_ReverbCurve.PointCount};
    VESK_ASSERT_TEXT(m_ReverbCurve.PointCount <= kLocalReverbPoints, "baseCurve.PointCount <= numPoints");
    VESK_ASSERT_TEXT(m_ReverbCurve.PointCount == NUM_REVERB_CURVE_POINTS,
                     "reverb_Curve.PointCount == NUM_REVERB_CURVE_POINTS");
    std::copy(m_ReverbCurvePoints,
              m_ReverbCurvePoints + std::min(m_ReverbCurve.PointCount, kLocalReverbPoints), reverbPoints);

    X3DAUDIO_EMITTER emitter = snd->m_Emitter;
    const float minimum = emitter.InnerRadius, maximum = emitter.CurveDistanceScaler;
    const bool hasCurve = BuildVolumeCurve(snd->m_VolumeCurve, minimum, maximum);
    emitter.pVolumeCurve = hasCurve ? &m_VolumeCurve : nullptr;
    emitter.pLFECurve = &m_LFECurve;
    emitter.pReverbCurve = &reverbCurve;
    emitter.DopplerScaler = doppler;

    float pathDistance = -1.0f;
    if (snd->m_PathFlag != 0)
    {
        const Vector3 e(emitter.Position.x, emitter.Position.y, emitter.Position.z);
        const Vector3 point(snd->m_PathPoint[0], snd->m_PathPoint[1], snd->m_PathPoint[2]);
        const float direct = (listenerPosition - e).GetLength();
        const float toPoint = (listenerPosition - point).GetLength();
        pathDistance = snd->m_PathLength + toPoint;
        if (hasCurve)
            ShiftCurveForPath(&m_VolumeCurve, snd->m_PathLength, maximum, direct, toPoint,
                              MAX_VOLUME_CURVE_POINTS);
        if ((flags & SOUND_REVERB) != 0)
            ShiftCurveForPath(&reverbCurve, snd->m_PathLength, maximum, direct, toPoint, kLocalReverbPoints);
    }
    X3DAUDIO_LISTENER l = x3dListener;
    X3DAUDIO_CONE listenerCone{};
    if (cone != nullptr)
    {
        listenerCone = *cone;
        l.pCone = &listenerCone;
    }
    X3DAudioCalculate(m_X3DAudioHandle, &l, &emitter, calc, &m_DSPSettings);
    if (snd->m_pXAudio2SourceVoice == nullptr)
        return; // the 3D-changed flag stays set
    snd->m_FrequencyRatio = m_DSPSettings.DopplerFactor;
    VESK_ASSERT_TEXT(m_DSPSettings.SrcChannelCount * uint32_t(m_NumOutputChannels) <=
                         Sound2::OUTPUT_MATRIX_SIZE,
                     "snd->m_Buffer->Format.nChannels * m_NumOutputChannels <= Sound2::OUTPUT_MATRIX_SIZE");
    const uint32_t entries = std::min<uint32_t>(m_DSPSettings.SrcChannelCount * uint32_t(m_NumOutputChannels),
                                                Sound2::OUTPUT_MATRIX_SIZE);
    std::fill(snd->m_OutputMatrix, snd->m_OutputMatrix + Sound2::OUTPUT_MATRIX_SIZE, 0.0f);
    std::copy(m_MatrixCoefficients, m_MatrixCoefficients + entries, snd->m_OutputMatrix);
    snd->m_UpdateFlags |= Sound2::UPDATE_MATRIX | Sound2::UPDATE_FREQUENCY;

    // A sound heard around a corner: duller and with less reverb the longer its path.
    const float d = m_DSPSettings.EmitterToListenerDistance;
    const float p = pathDistance;
    const float ratio = (p > 15.0f && d > 15.0f && p > d) ? d / p : 1.0f;
    float lpeCoeff = 1.0f, reverCoeff = 1.0f;
    if (p > 0.0f && p > d)
    {
        lpeCoeff = std::min(std::pow(ratio, 1.5f), 1.0f);
        reverCoeff = std::min(std::pow(ratio, 4.0f), 1.0f);
    }
    VESK_ASSERT(reverCoeff >= 0.0f);
    VESK_ASSERT(reverCoeff <= 1.0f);
    VESK_ASSERT(lpeCoeff >= 0.0f && lpeCoeff <= 1.0f);
    if ((flags & SOUND_REVERB) != 0)
    {
        snd->m_ReverbSendLevel = m_DSPSettings.ReverbLevel * reverCoeff;
        snd->m_UpdateFlags |= Sound2::UPDATE_REVERB;
    }
    if ((flags & SOUND_FILTER) != 0)
    {
        snd->m_FilterFrequency =
            2.0f * std::sin(m_DSPSettings.LPFDirectCoefficient * (3.14159265f / 6.0f) * lpeCoeff);
        snd->m_UpdateFlags |= Sound2::UPDATE_FILTER;
    }
    snd->m_3DChanged = 0;
}

void AudioServer2::UpdateHdra(uint32_t count, float timeStep)
{
    float loudest = -std::numeric_limits<float>::infinity();
    for (uint32_t i = 0; i < count; ++i)
    {
        Sound2* snd = m_UpdateList[i];
        if ((snd->m_Flags & SOUND_HDRA) == 0)
            continue;
        float peak = 0.0f;
        if ((snd->m_UpdateFlags & Sound2::UPDATE_MATRIX) != 0)
            for (float c : snd->m_OutputMatrix)
                peak = std::max(peak, c);
        snd->m_HdraLoudness = peak * snd->m_HdrPower;
        snd->m_UpdateFlags |= Sound2::UPDATE_HDRA_VALID;
        loudest = std::max(loudest, snd->m_HdraLoudness);
    }
    if (count == 0)
        return;
    float t = loudest - m_HdraLevel;
    if (t > 1.0f)
        t = 1.0f;
    else if (t < 0.0f)
        t = -1.0f;
    m_HdraLevel += timeStep * t * s_hdra_velocity.GetFloat();
    if (t > 0.0f)
        m_HdraLevel = std::min(m_HdraLevel, loudest);
    else
        m_HdraLevel = std::max(m_HdraLevel, loudest);
    // Without loud sounds the window stops at 0, so the next one does not come in far above 1.
    m_HdraLevel = std::max(m_HdraLevel, 0.0f);
}

void AudioServer2::SendSound(Sound2* snd)
{
    if (snd->m_UpdateFlags == 0 || snd->m_pXAudio2SourceVoice == nullptr || snd->m_Buffer == nullptr)
        return;
    float gain = 1.0f;
    if (s_hdra.GetBool() && (snd->m_Flags & SOUND_HDRA) != 0 &&
        (snd->m_UpdateFlags & Sound2::UPDATE_HDRA_VALID) != 0)
        gain = std::max(0.0f, snd->m_HdraLoudness - (m_HdraLevel - 1.0f));
    IXAudio2SourceVoice* voice = snd->m_pXAudio2SourceVoice;
    const uint32_t set = m_OperationSet;
    const uint32_t channels = snd->m_Buffer->Format.wfx.nChannels;
    if ((snd->m_Flags & SOUND_3D) != 0)
    {
        if ((snd->m_UpdateFlags & Sound2::UPDATE_FREQUENCY) != 0)
            voice->SetFrequencyRatio(snd->m_FrequencyRatio, set);
        if ((snd->m_UpdateFlags & Sound2::UPDATE_REVERB) != 0 && m_pSubmixVoice[0] != nullptr)
        {
            const float level = std::min(gain * snd->m_ReverbSendLevel, 1.0f);
            const float levels[2] = {level, level};
            voice->SetOutputMatrix(m_pSubmixVoice[0], channels, 1, levels, set);
        }
        if ((snd->m_UpdateFlags & Sound2::UPDATE_MATRIX) != 0)
        {
            for (uint32_t i = 0; i < MATRIX_SIZE; ++i)
                m_MatrixCoefficients[i] = gain * snd->m_OutputMatrix[i];
            voice->SetOutputMatrix(m_pXAudio2MasteringVoice, channels, uint32_t(m_NumOutputChannels),
                                   m_MatrixCoefficients, set);
        }
        if ((snd->m_UpdateFlags & Sound2::UPDATE_FILTER) != 0)
        {
            const XAUDIO2_FILTER_PARAMETERS filter{LowPassFilter, std::min(snd->m_FilterFrequency, 1.0f),
                                                   1.0f};
            voice->SetFilterParameters(&filter, set);
        }
        return;
    }
    if ((snd->m_UpdateFlags & Sound2::UPDATE_REVERB) == 0)
        return;
    float levels[MATRIX_SIZE];
    std::fill(levels, levels + MATRIX_SIZE, gain * snd->m_ReverbSendLevel);
    if (channels == 2 && m_pSubmixVoice[1] != nullptr)
        voice->SetOutputMatrix(m_pSubmixVoice[1], 2, 2, levels, set);
    else if (m_pSubmixVoice[0] != nullptr)
        voice->SetOutputMatrix(m_pSubmixVoice[0], channels, 1, levels, set);
}

void AudioServer2::Update3D(float timeStep)
{
    IAudioListener* listener = GetListener();
    if (listener == nullptr || m_pXAudio2 == nullptr)
        return;
    // The play list, then the sounds started since the last frame that the device does not
    // play yet, so that their start and first mix go in one set.
    uint32_t count = 0;
    {
        CriticalSectionGuard guard(m_Lock);
        for (ISound* s = m_lPlaySounds; s != nullptr && count < MAX_UPDATE_SOUNDS; s = s->m_lPlayNext)
            m_UpdateList[count++] = static_cast<Sound2*>(s);
        for (uint32_t i = 0; i < m_NumStartedSounds; ++i)
            if (!m_StartedSounds[i]->IsDevicePlaying() && count < MAX_UPDATE_SOUNDS)
                m_UpdateList[count++] = m_StartedSounds[i];
        m_NumStartedSounds = 0;
    }
    // The listener's room preset, then the running cross-fade.
    if (listener->m_ReverbPreset != m_ReverbPreset)
        SetReverbPreset(uint32_t(listener->m_ReverbPreset), 0.5f);
    AdvanceReverbFade(timeStep);

    // The listener as it is now.
    X3DAUDIO_LISTENER x3dListener{};
    X3DAUDIO_CONE cone{};
    bool hasCone = false;
    float doppler = 1.0f;
    Vector3 position(0.0f, 0.0f, 0.0f);
    bool listenerChanged = false;
    {
        ScopedSpinLock busy(&listener->m_Busy);
        listener->GetPosition(&position.x, &position.y, &position.z);
        if (auto* l2 = dynamic_cast<AudioListener2*>(listener))
        {
            x3dListener = l2->GetX3DListener();
            if (x3dListener.pCone != nullptr)
            {
                cone = *x3dListener.pCone;
                hasCone = true;
            }
        }
        else
        {
            listener->GetOrientFront(&x3dListener.OrientFront.x, &x3dListener.OrientFront.y,
                                     &x3dListener.OrientFront.z);
            listener->GetOrientTop(&x3dListener.OrientTop.x, &x3dListener.OrientTop.y,
                                   &x3dListener.OrientTop.z);
            listener->GetVelocity(&x3dListener.Velocity.x, &x3dListener.Velocity.y, &x3dListener.Velocity.z);
            x3dListener.Position = {position.x, position.y, position.z};
        }
        x3dListener.pCone = nullptr;
        doppler = listener->GetDopplerFactor();
        listenerChanged = listener->m_Changed != 0;
        listener->m_Changed = 0;
    }
    GetOperationSet();
    for (uint32_t i = 0; i < count; ++i)
        CalculateSound(m_UpdateList[i], listenerChanged, x3dListener, hasCone ? &cone : nullptr, doppler,
                       position);
    UpdateHdra(count, timeStep);
    for (uint32_t i = 0; i < count; ++i)
        SendSound(m_UpdateList[i]);
    if (m_OperationSetOpen)
    {
        m_pXAudio2->CommitChanges(m_OperationSet);
        m_OperationSetOpen = false;
        // The counter never reaches 0 (which would apply a change at once): after the last set
        // it stands at 1, and the next set opened is 2.
        if (m_OperationSet == 0xFFFFFFFFu)
            m_OperationSet = 1;
    }
    for (uint32_t i = 0; i < count; ++i)
        m_UpdateList[i]->ApplySeek();
    FreePendingBuffers();
    if (!m_QueuedFiles.Empty())
    {
        BufString<32, 0> name;
        {
            CriticalSectionGuard guard(m_QueueLock);
            if (!m_QueuedFiles.Empty())
            {
                name = m_QueuedFiles.Back();
                m_QueuedFiles.PopBack();
            }
        }
        if (name.Length() > 0)
            GetSoundFile(name.Get());
    }
}

// --- Sound-file queue -------------------------------------------------------------------------

bool AudioServer2::QueueSoundFile(const char* fName, bool async)
{
    VESK_ASSERT(fName != NULL);
    if (fName == nullptr)
        return false;
    if (!async)
        return GetSoundFile(fName) != nullptr;
    CriticalSectionGuard guard(m_QueueLock);
    m_QueuedFiles.PushBack(BufString<32, 0>(fName));
    return true;
}

uint32_t AudioServer2::GetNumQueuedFiles()
{
    CriticalSectionGuard guard(m_QueueLock);
    return m_QueuedFiles.Size();
}

BufString<32, 0> AudioServer2::GetQueuedFileName(uint32_t i)
{
    CriticalSectionGuard guard(m_QueueLock);
    return i < m_QueuedFiles.Size() ? m_QueuedFiles[i] : BufString<32, 0>();
}

SoundFile* AudioServer2::FindSoundFile(const char* name)
{
    for (SoundFile* f = m_SoundFiles; f != nullptr; f = f->m_Next)
        if (faststricmp(f->GetName(), name))
            return f;
    return nullptr;
}

SoundFile* AudioServer2::GetSoundFile(const char* name)
{
    {
        CriticalSectionGuard guard(m_QueueLock);
        if (SoundFile* found = FindSoundFile(name))
            return found;
    }
    // The sound-file factory of this system makes no objects.
    SoundFile* made = nullptr;
    if (made == nullptr || !made->Load(name))
        return nullptr;
    CriticalSectionGuard guard(m_QueueLock);
    SoundFile** tail = &m_SoundFiles;
    while (*tail != nullptr)
        tail = &(*tail)->m_Next;
    *tail = made;
    return made;
}

} // namespace Vesk
