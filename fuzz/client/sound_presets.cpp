// Any bytes as a sound preset file: refused, or loaded into descriptors that each have audio
// files, a volume curve of the server's, a volume of 0..1 and a range of at least 0.01, and
// whose every order of choice gives one of its files.
#include "Client/app/SoundEffect.h"
#include "Client/app/SoundManager.h"
#include "Platform/audio/AudioOutput.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"
#include "../pixkit/MemoryFile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    if (size > (1u << 20))
        return 0;
    static Vesk::SoundManager* manager = [] {
        Vesk::audio::SetForceHeadlessAudio(true);
        Vesk::audio::SetHeadlessClock(Vesk::audio::HeadlessClock::Stepped);
        auto* m = new Vesk::SoundManager();
        if (!m->Initialize(nullptr, -1, 0))
            __builtin_trap();
        return m;
    }();
    if (!pixfuzz::AddInput("fuzz.veskvs", data, size))
        return 0;
    const int32_t preset = manager->LoadSoundFXPreset("fuzz.veskvs", Vesk::S_GameSoundChannel);
    if (preset > 0)
        __builtin_trap(); // every input starts afresh
    for (uint32_t channel = 0; preset == 0 && channel < uint32_t(Vesk::SoundManager::CHANNEL_NUM); ++channel)
        for (uint32_t index = 0;; ++index)
        {
            Vesk::SoundPlayHistory* history = nullptr;
            const Vesk::SM_SoundEffectDesc* d = manager->GetDescriptor((channel << 16) | index, &history);
            if (d == nullptr)
                break;
            if (d->NumAudioFiles < 1 || d->VolumeCurve < 0 || d->VolumeCurve >= Vesk::SoundManager::NUM_VOLUME_CURVE ||
                !(d->Volume >= 0.0f && d->Volume <= 1.0f) || !(d->Range >= 0.01f) || history != &d->History)
                __builtin_trap();
            for (int i = 0; i < 8; ++i)
            {
                Vesk::SoundEffect e;
                e.Desc = d;
                e.History = i % 2 == 0 ? history : nullptr;
                if (manager->MarkVariantPlayed(&e) && (e.CurrentSound < 0 || e.CurrentSound >= d->NumAudioFiles))
                    __builtin_trap();
            }
        }
    Vesk::S_DeleteSoundPresets();
    pixfuzz::RemoveInput("fuzz.veskvs");
    return 0;
}
