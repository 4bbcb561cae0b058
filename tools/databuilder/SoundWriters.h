// The demo data's sound writers, shared with the tests: an Ogg Vorbis encoder over libvorbisenc
// and the demo's synthesised signals. WAVE images are built with Platform/audio/WaveWriter.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vesk::databuilder
{

// Encodes interleaved 16-bit samples as an Ogg Vorbis stream with variable bit rate at the
// quality (-0.1 .. 1.0). False when the encoder refuses the settings.
bool EncodeOggVorbis(const int16_t* samples, uint32_t frames, uint32_t channels, uint32_t rate, float quality,
                     std::vector<uint8_t>& out);

// A tone of the frequency with a short fade in and out, frames x channels samples (the same on
// every channel) at the peak level 0..1.
std::vector<int16_t> MakeTone(uint32_t frames, uint32_t channels, uint32_t rate, float hertz, float peak);

// The demo music: a few seconds of a slow chord progression in stereo.
std::vector<int16_t> MakeDemoMusic(uint32_t rate, uint32_t seconds);

struct DemoFile
{
    std::string path; // under the data folder, '/' between folders
    std::vector<uint8_t> bytes;
};

// The loose sound files of the demo data (under "Sounds"): 16-bit mono and stereo, 8-bit, and
// one with a "LIST" chunk before its samples.
std::vector<DemoFile> DemoSoundFiles();
// The sound effects of the demo: their WAV files under "Sounds" and the preset file
// "Sounds/basesoundsfx.veskvs" with the seven channels of the game's mapping, effects that use
// every key and flag, and a "presets" block of reverbs.
std::vector<DemoFile> DemoSoundEffectFiles();
// The demo music for the archive ("Music\\demo.ogg"), 8 seconds of Ogg Vorbis.
DemoFile DemoMusic();

} // namespace Vesk::databuilder
