// Any bytes as the configuration file of the guards' voices: every template its "sounds" block
// names is read through the sound system against a preset of four effects; each loaded sample's
// id must name it again, and every sample's channel must be one its voice can choose.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_SoundSystem.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "Client/app/SoundEffect.h"
#include "Client/app/SoundManager.h"
#include "Core/GlobalObject.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "Platform/audio/AudioOutput.h"

#include "../QuietLog.h"

using namespace Vesk;
using namespace Vesk::kavrel::ai;

namespace
{
// Runs once per process and returns a sound manager that already holds the preset, which is
// written to a temporary file because it is loaded by path.
SoundManager* StartSounds()
{
    GlobalObjectManager::Build();
    Vesk::kavrel::ai::RegisterLevelAI();
    new RootServer();
    // Forced before the sound manager initializes, so that no audio device is needed.
    audio::SetForceHeadlessAudio(true);
    // The process id keeps fuzzers running side by side from overwriting each other's preset.
    const std::string preset = "/tmp/vesk_fuzz_voice_fx_" + std::to_string(getpid()) + ".veskvs";
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* voice = root.NewBlock("channel", "voice");
    for (const char* name : {"Talk", "Long", "Six", "GuardTalk"})
        voice->NewBlock("effect", name)->NewKey("audio")->AddString("a.wav");
    root.Save(preset.c_str());
    auto* sounds = new SoundManager();
    sounds->Initialize(nullptr, -1, 0);
    sounds->LoadSoundFXPreset(preset.c_str(), S_GameSoundChannel);
    // The file can go only after the load above has read it.
    std::remove(preset.c_str());
    return sounds;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    static SoundManager* sounds = StartSounds();
    static Manager* manager = new Manager();
    static const std::string path = "/tmp/vesk_fuzz_voices_" + std::to_string(getpid()) + ".veskvs";
    if (size > (1u << 20))
        return 0;
    // The file's magic, then the image.
    const bool magic = size >= 4 && std::memcmp(data, "VDVS", 4) == 0;
    // With the magic, parsing starts at byte 4. The file written below still gets the whole input,
    // magic included.
    VScript script;
    const VScriptBlock* root =
        magic ? script.Load(data + 4, uint32_t(size - 4), "voices") : script.Load(data, uint32_t(size), "voices");
    const VScriptBlock* block = root != nullptr ? root->GetChildBlock("sounds") : nullptr;
    // Leaving here spares a file write for inputs that name no templates.
    if (block == nullptr)
        return 0;
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (fp == nullptr)
        return 0;
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);

    // A new system for each input keeps templates of an earlier one from answering; the sound
    // manager and AI manager are shared.
    sound::SoundSystem system(manager);
    system.SetSoundManager(sounds);
    system.SetConfigFile(path.c_str());
    VScriptIterator it;
    uint32_t asked = 0;
    // Templates that come back null count towards the 64 too, which bounds the work for one input.
    // The ids come from the parsed script, so it must outlive this loop.
    for (const VScriptBlock* t = block->FindFirstBlock("Template", it); t != nullptr && asked < 64;
         t = block->FindNextBlock(it), ++asked)
    {
        VoiceTemplate* templ = system.GetTemplate(t->GetId());
        if (templ == nullptr)
            continue;
        for (uint32_t id = 0; id < sound::VID_LAST; ++id)
        {
            const Voice* voice = templ->GetVoice(id);
            if (voice == nullptr)
                continue;
            // Checked before the loop below uses the count to index the samples.
            if (voice->m_NumSamples > sound::MAX_SAMPLES)
                std::abort();
            for (uint32_t i = 0; i < voice->m_NumSamples; ++i)
            {
                const VoiceSample& sample = voice->m_Samples[i];
                // Addresses are compared, so an id that leads to a different sample with equal
                // contents still aborts.
                if (templ->GetSampleById(uint32_t(templ->FindSampleId(&sample))) != &sample)
                    std::abort();
                // With two channels, 0 and 1 pass and 2 aborts; NONE passes whatever the count.
                if (sample.m_Channel != VoiceSample::NONE && sample.m_Channel >= voice->m_NumChannels)
                    std::abort(); // a channel no guard's selector could pick
            }
        }
    }
    system.FindVoiceId("Recognize");
    return 0;
}
