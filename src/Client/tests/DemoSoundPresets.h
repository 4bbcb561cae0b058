// The demo's sound effects loaded into a sound manager of the headless audio layer, for the
// readers that look sounds up by name.
#pragma once

#include "Audio/tests/AudioTestSupport.h"
#include "Client/app/SoundEffect.h"
#include "Client/app/SoundManager.h"

#include "SoundWriters.h"

#include <gtest/gtest.h>

namespace Vesk::test
{

struct DemoSoundPresets
{
    // Writes the demo's sounds and preset file into the files' folder and loads the preset.
    explicit DemoSoundPresets(const AudioFiles& files)
    {
        for (const databuilder::DemoFile& f : databuilder::DemoSoundFiles())
            files.Write(f.path, f.bytes);
        for (const databuilder::DemoFile& f : databuilder::DemoSoundEffectFiles())
            files.Write(f.path, f.bytes);
        EXPECT_TRUE(manager.Initialize(nullptr, -1, 0));
        EXPECT_EQ(manager.LoadSoundFXPreset("Sounds/basesoundsfx.veskvs", S_GameSoundChannel), 0);
    }
    // An effect's id by name on any channel.
    SoundEffectId Find(const char* name) const { return manager.FindEffect(name, uint32_t(-1), uint32_t(-1)); }

    SteppedAudio stepped;
    SoundManager manager;
};

} // namespace Vesk::test
