// The Ogg Vorbis encoder and the synthesised signals of the demo sounds.
#include "SoundWriters.h"
#include "Core/VScriptSave.h"
#include "Platform/audio/WaveWriter.h"
#include "game/DemoScale.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Vesk::databuilder
{

namespace
{

// Copies the two parts one after the other, since libogg hands out header and body as separate
// memory. That memory belongs to the stream and holds good only until the next call on it, so each
// page is appended before another one is asked for.
void Append(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

} // namespace

// Runs libvorbisenc in three stages: settings, the three header packets, then the samples block by
// block until the page marked as the last has been appended. The samples array must hold frames x
// channels values. The output is cleared first, so it is empty when the result is false.
bool EncodeOggVorbis(const int16_t* samples, uint32_t frames, uint32_t channels, uint32_t rate, float quality,
                     std::vector<uint8_t>& out)
{
    out.clear();
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Nothing but the info structure exists at this point, so a refusal has only that to release.
    if (vorbis_encode_init_vbr(&vi, long(channels), long(rate), quality) != 0)
    {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "ENCODER", "vesk_databuilder");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x5645534B); // a fixed serial number: the same input gives the same file
    ogg_packet header, comments, codebooks;
    // A decoder needs these three packets, in this order, before it can read any audio.
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    // A flush forces out pages that are not yet full, where ogg_stream_pageout would hold them
    // back. Vorbis requires the audio to begin on a fresh page after the headers.
    while (ogg_stream_flush(&os, &page) != 0)
        Append(out, page);

    const uint32_t chunk = 1024;
    uint32_t done = 0;
    bool eos = false;
    while (!eos)
    {
        // The count of frames done never passes the total, so the subtraction can't wrap. An input
        // of 2500 frames is fed as 1024, 1024 and 452, and the next pass gets 0.
        const uint32_t n = frames - done < chunk ? frames - done : chunk;
        if (n == 0)
        {
            // A count of zero tells the library that the input has ended. It then closes the
            // stream, which is what puts the end mark on the last page and lets the outer loop
            // finish.
            vorbis_analysis_wrote(&vd, 0);
        }
        else
        {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            // The library wants one float array per channel, so the interleaved samples are pulled
            // apart here. Dividing by 32768 maps -32768 to -1.0 and 32767 to just under 1.0.
            for (uint32_t i = 0; i < n; ++i)
                for (uint32_t c = 0; c < channels; ++c)
                    buffer[c][i] = float(samples[size_t(done + i) * channels + c]) / 32768.0f;
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        }
        // The blocks don't line up with the chunks fed in: one chunk may complete no block or
        // several, so they are drained until none is ready.
        while (vorbis_analysis_blockout(&vd, &vb) == 1)
        {
            // No packet is taken here because the block goes through the bitrate manager, which
            // gives the finished packets back in the loop below.
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) == 1)
            {
                ogg_stream_packetin(&os, &packet);
                // A page comes out when enough packets have gathered or the stream has ended, so a
                // packet often yields none. The end flag is tested first, so no page is asked for
                // after the last one.
                while (!eos && ogg_stream_pageout(&os, &page) != 0)
                {
                    Append(out, page);
                    eos = ogg_page_eos(&page) != 0;
                }
            }
        }
    }
    // The order matters: the block and the analysis state refer to the info structure, so that one
    // is cleared last. Pages and packets point into memory of the library and are not freed here.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

// Builds a sine and shapes it with a linear ramp at either end. The peak must not pass 1, or the
// scaled value no longer fits 16 bits.
std::vector<int16_t> MakeTone(uint32_t frames, uint32_t channels, uint32_t rate, float hertz, float peak)
{
    std::vector<int16_t> out(size_t(frames) * channels);
    const uint32_t fade = rate / 100; // 10 ms in and out, so that the tone starts and stops cleanly
    for (uint32_t i = 0; i < frames; ++i)
    {
        // Both ramps reach zero: frame 0 has a gain of 0, and so does the last frame, where frames
        // - 1 - i is 0. At 44100 Hz the fade is 441 frames, so the way out begins at 440/441 of
        // the peak. In a tone shorter than two fades the ramps overlap and multiply. A rate below
        // 100 gives a fade of 0 and neither branch runs, so nothing is divided by zero.
        double gain = peak;
        if (i < fade)
            gain *= double(i) / fade;
        if (frames - i <= fade)
            gain *= double(frames - 1 - i) / fade;
        const double v = gain * std::sin(2.0 * 3.14159265358979 * hertz * double(i) / rate);
        const int16_t s = int16_t(std::lround(v * 32767.0));
        for (uint32_t c = 0; c < channels; ++c)
            out[size_t(i) * channels + c] = s;
    }
    return out;
}

// Each channel sums two sines: the left has the chord's first note, the right its third, and both
// share the middle note at half strength.
std::vector<int16_t> MakeDemoMusic(uint32_t rate, uint32_t seconds)
{
    // Four chords of a second each, repeated; the left and right channels hold different voices.
    const double chords[4][3] = {{220.0, 277.18, 329.63}, {196.0, 246.94, 293.66},
                                 {174.61, 220.0, 261.63}, {196.0, 246.94, 329.63}};
    const uint32_t frames = rate * seconds;
    std::vector<int16_t> out(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i)
    {
        const double t = double(i) / rate;
        // Integer division gives the second the frame lies in, and the remainder wraps the
        // progression: at 44100 Hz, frame 220500 is in second 5 and plays chord 1.
        const uint32_t chord = (i / rate) % 4;
        const double inChord = t - std::floor(t);
        // Each chord rises from silence over its first twentieth of a second while decaying from
        // full level toward 0.6; by the end of its second it is at about 0.62.
        const double envelope = std::min(1.0, inChord * 20.0) * (0.6 + 0.4 * std::exp(-3.0 * inChord));
        const double* f = chords[chord];
        const double left = std::sin(2 * 3.14159265358979 * f[0] * t) + 0.5 * std::sin(2 * 3.14159265358979 * f[1] * t);
        const double right =
            std::sin(2 * 3.14159265358979 * f[2] * t) + 0.5 * std::sin(2 * 3.14159265358979 * f[1] * t);
        // The two sines reach 1.5 together at most, and 0.3 brings that to 0.45, about 14745 of
        // 32767, so the sum can't overflow.
        out[size_t(i) * 2] = int16_t(std::lround(0.3 * envelope * left * 32767.0));
        out[size_t(i) * 2 + 1] = int16_t(std::lround(0.3 * envelope * right * 32767.0));
    }
    return out;
}

namespace
{

// Wave files store the low byte first, and writing byte by byte gives that on any host. The cast
// keeps the bit pattern: -2 becomes 0xFFFE and is stored as FE FF.
std::vector<uint8_t> Le16(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> b(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        audio::WriteLE16(b.data() + 2 * i, uint16_t(samples[i]));
    return b;
}

} // namespace

std::vector<DemoFile> DemoSoundFiles()
{
    std::vector<DemoFile> files;
    const std::vector<uint8_t> mono = Le16(MakeTone(44100, 1, 44100, 440.0f, 0.5f));
    files.push_back({"Sounds/demo_mono16.wav", audio::MakePcmWave(audio::MakePcmFormat(1, 44100, 16), mono.data(),
                                                                  mono.size())});
    // The tone is first written to both channels, then every second sample is replaced with the
    // higher one. Both signals must have the same number of frames for the index to stay in range.
    std::vector<int16_t> stereo = MakeTone(22050, 2, 44100, 660.0f, 0.4f);
    const std::vector<int16_t> right = MakeTone(22050, 1, 44100, 880.0f, 0.4f);
    for (size_t i = 0; i < right.size(); ++i)
        stereo[2 * i + 1] = right[i];
    const std::vector<uint8_t> stereoBytes = Le16(stereo);
    files.push_back({"Sounds/demo_stereo16.wav", audio::MakePcmWave(audio::MakePcmFormat(2, 44100, 16),
                                                                    stereoBytes.data(), stereoBytes.size())});
    const std::vector<int16_t> low = MakeTone(11025, 1, 22050, 330.0f, 0.6f);
    // 8-bit wave samples are unsigned with silence at 128, so the high byte is kept and shifted
    // up: -32768 gives 0, 0 gives 128 and 32767 gives 255.
    std::vector<uint8_t> eight(low.size());
    for (size_t i = 0; i < low.size(); ++i)
        eight[i] = uint8_t((low[i] >> 8) + 128);
    files.push_back({"Sounds/demo_8bit.wav", audio::MakePcmWave(audio::MakePcmFormat(1, 22050, 8), eight.data(),
                                                                eight.size())});
    // An even-sized chunk: the readers walk chunks without pad bytes.
    const char info[] = "INFOISFT\x10\0\0\0vesk_databuilder";
    const std::vector<uint8_t> listed = Le16(MakeTone(22050, 1, 44100, 523.25f, 0.5f));
    // The size leaves out the literal's closing zero: 4 + 4 + 4 bytes of names and length and 16
    // of text make 28.
    files.push_back({"Sounds/demo_list.wav", audio::RiffWriter()
                                                 .AddFormat(audio::MakePcmFormat(1, 44100, 16))
                                                 .AddChunk("LIST", info, sizeof(info) - 1)
                                                 .AddChunk("data", listed.data(), listed.size())
                                                 .Finish()});
    return files;
}

namespace
{

// The format is fixed, so the signal must be mono made for 44100 Hz; one made for another rate
// would play at the wrong speed and pitch.
DemoFile Wave(const std::string& path, const std::vector<int16_t>& mono)
{
    const std::vector<uint8_t> bytes = Le16(mono);
    return {path, audio::MakePcmWave(audio::MakePcmFormat(1, 44100, 16), bytes.data(), bytes.size())};
}

// A tone that loops without a click: a whole number of periods and no fade.
std::vector<int16_t> LoopTone(uint32_t frames, float hertz, float peak)
{
    std::vector<int16_t> s(frames);
    // Rounding to whole periods shifts the pitch slightly: 440 Hz over 1000 frames is 9.98
    // periods, becomes 10 and sounds at 441 Hz. The frame after the last would then equal frame 0.
    // A length under half a period rounds to 0 and gives silence.
    const float periods = std::round(hertz * float(frames) / 44100.0f);
    for (uint32_t i = 0; i < frames; ++i)
        s[i] = int16_t(std::lround(peak * 32767.0f * std::sin(6.2831853f * periods * float(i) / float(frames))));
    return s;
}

// Writes one "audio" key per list entry, in the order given. Entries such as "$1" are stored as
// plain strings like the paths. The returned block lets the caller add the effect's other keys.
VScriptSave::Block* Effect(VScriptSave::Block* channel, const char* name, std::initializer_list<const char*> audio)
{
    VScriptSave::Block* e = channel->NewBlock("effect", name);
    for (const char* a : audio)
        e->NewKey("audio")->AddString(a);
    return e;
}

// Flags are only ever written as true; an effect without a flag simply lacks the key.
void Bool(VScriptSave::Block* e, const char* key)
{
    e->NewKey(key)->AddBool(true);
}

} // namespace

// Makes the wave files first, then the tree of effects that refers to them, and appends the tree's
// file last. If that file can't be produced, the list comes back without it.
std::vector<DemoFile> DemoSoundEffectFiles()
{
    std::vector<DemoFile> files;
    files.push_back(Wave("Sounds/fx_click.wav", MakeTone(2205, 1, 44100, 1200.0f, 0.5f)));
    files.push_back(Wave("Sounds/fx_shot.wav", MakeTone(8820, 1, 44100, 180.0f, 0.8f)));
    files.push_back(Wave("Sounds/fx_step_a.wav", MakeTone(3300, 1, 44100, 140.0f, 0.5f)));
    files.push_back(Wave("Sounds/fx_step_b.wav", MakeTone(3300, 1, 44100, 160.0f, 0.5f)));
    // The three voices differ in pitch, 360, 420 and 480 Hz, so that it can be heard which one was
    // picked.
    for (int i = 1; i <= 3; ++i)
        files.push_back(Wave("Sounds/fx_voice_" + std::to_string(i) + ".wav",
                             MakeTone(22050, 1, 44100, 300.0f + 60.0f * float(i), 0.5f)));
    files.push_back(Wave("Sounds/fx_orbit.wav", LoopTone(44100, 330.0f, 0.6f)));
    files.push_back(Wave("Sounds/fx_ambience.wav", LoopTone(88200, 110.0f, 0.25f)));
    files.push_back(Wave("Sounds/fx_door.wav", MakeTone(13230, 1, 44100, 90.0f, 0.6f)));
    files.push_back(Wave("Sounds/fx_instinct.wav", MakeTone(17640, 1, 44100, 70.0f, 0.5f)));
    files.push_back(Wave("Sounds/fx_whistle.wav", MakeTone(13230, 1, 44100, 1800.0f, 0.4f)));
    files.push_back(Wave("Sounds/fx_breath.wav", LoopTone(88200, 60.0f, 0.2f)));
    // The HUD's window sounds: opening, hiding, focusing (the click is the menus' click).
    files.push_back(Wave("Sounds/fx_ui_open.wav", MakeTone(4410, 1, 44100, 660.0f, 0.4f)));
    files.push_back(Wave("Sounds/fx_ui_hide.wav", MakeTone(4410, 1, 44100, 440.0f, 0.4f)));
    files.push_back(Wave("Sounds/fx_ui_focus.wav", MakeTone(1764, 1, 44100, 990.0f, 0.3f)));

    // The tree names the waves made above with backslashes, as in "Sounds\\fx_click.wav" for
    // "Sounds/fx_click.wav". Renaming a wave means changing both places.
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* presets = root.NewBlock("presets");
    VScriptSave::Block* hall = presets->NewBlock("reverb");
    hall->NewKey("DecayTime")->AddFloat(2.5f);
    hall->NewKey("Room")->AddInt(-800);
    hall->NewKey("Diffusion")->AddFloat(90.0f);
    VScriptSave::Block* cell = presets->NewBlock("reverb");
    cell->NewKey("DecayTime")->AddFloat(0.6f);
    cell->NewKey("Reflections")->AddInt(-300);

    VScriptSave::Block* menu = root.NewBlock("channel", "menu");
    VScriptSave::Block* click = Effect(menu, "MenuClick", {"Sounds\\fx_click.wav"});
    click->NewKey("cacheLifetime")->AddInt(-1);
    Bool(click, "ForceCache");
    Bool(click, "AmbienceCtrl");
    // The player's instinct mode starting.
    Effect(menu, "instinct", {"Sounds\\fx_instinct.wav"});
    // The HUD's four window sounds.
    Effect(menu, "ui_openwin", {"Sounds\\fx_ui_open.wav"});
    Effect(menu, "ui_hidewin", {"Sounds\\fx_ui_hide.wav"});
    Effect(menu, "ui_focuswin", {"Sounds\\fx_ui_focus.wav"});
    Effect(menu, "ui_click", {"Sounds\\fx_click.wav"});

    // The positional effects' distances and regions are in units of the demo's scale.
    VScriptSave::Block* weapon = root.NewBlock("channel", "weapon");
    VScriptSave::Block* shot = Effect(weapon, "Shot", {"Sounds\\fx_shot.wav"});
    shot->NewKey("minDistance")->AddFloat(2.0f * kDemoScale);
    shot->NewKey("maxDistance")->AddFloat(80.0f * kDemoScale);
    shot->NewKey("VolumeCurve")->AddInt(1);
    shot->NewKey("ReverbLevel")->AddFloat(0.7f);
    shot->NewKey("HdraPower")->AddFloat(2.0f);
    Bool(shot, "Reverb");
    Bool(shot, "CtrlFreq");
    // One key holds all three values, so the order of the calls is the order in the file.
    VScriptSave::Key* region = shot->NewKey("useRegion");
    region->AddFloat(0.5f * kDemoScale);
    region->AddFloat(0.0f);
    region->AddFloat(0.5f * kDemoScale);

    VScriptSave::Block* voice = root.NewBlock("channel", "voice");
    VScriptSave::Block* guard =
        Effect(voice, "GuardTalk", {"Sounds\\fx_voice_1.wav", "Sounds\\fx_voice_2.wav", "Sounds\\fx_voice_3.wav"});
    Bool(guard, "IsVoice");
    Bool(guard, "RandomQueue");
    Bool(guard, "UseId");
    // The idle guards' conversation phrases (the conference templates' question and answer).
    for (const char* phrase : {"ConfQuestion", "ConfAnswer"})
    {
        VScriptSave::Block* line = Effect(voice, phrase, {"Sounds\\fx_voice_2.wav", "Sounds\\fx_voice_3.wav"});
        Bool(line, "IsVoice");
        Bool(line, "UseId");
    }

    VScriptSave::Block* item = root.NewBlock("channel", "item");
    VScriptSave::Block* pickup =
        Effect(item, "Pickup", {"Sounds\\fx_voice_1.wav", "Sounds\\fx_voice_2.wav", "Sounds\\fx_voice_3.wav"});
    Bool(pickup, "Order");
    pickup->NewKey("volume")->AddFloat(50.0f);

    VScriptSave::Block* body = root.NewBlock("channel", "body");
    VScriptSave::Block* steps = Effect(body, "Steps", {"Sounds\\fx_step_a.wav", "$1", "Sounds\\fx_step_b.wav", "$2"});
    Bool(steps, "RandomDontRepeat");
    steps->NewKey("maxDistance")->AddFloat(30.0f * kDemoScale);
    // A hurt character's cry, heard where he stands.
    VScriptSave::Block* hurt = Effect(body, "Hurt", {"Sounds\\fx_voice_1.wav"});
    hurt->NewKey("maxDistance")->AddFloat(40.0f * kDemoScale);
    // The player's whistle and his breath behind the scope.
    VScriptSave::Block* whistle = Effect(body, "Whistle", {"Sounds\\fx_whistle.wav"});
    whistle->NewKey("maxDistance")->AddFloat(150.0f * kDemoScale);
    VScriptSave::Block* breath = Effect(body, "breath", {"Sounds\\fx_breath.wav"});
    Bool(breath, "Looped");

    VScriptSave::Block* vehicle = root.NewBlock("channel", "vehicle");
    VScriptSave::Block* orbit = Effect(vehicle, "Orbit", {"Sounds\\fx_orbit.wav"});
    Bool(orbit, "Looped");
    Bool(orbit, "Obstacles");
    orbit->NewKey("minDistance")->AddFloat(1.0f * kDemoScale);
    orbit->NewKey("maxDistance")->AddFloat(60.0f * kDemoScale);
    orbit->NewKey("volume")->AddFloat(100.0f);

    VScriptSave::Block* door = root.NewBlock("channel", "door");
    VScriptSave::Block* opening = Effect(door, "DoorOpen", {"Sounds\\fx_door.wav"});
    Bool(opening, "UseRoom");
    opening->NewKey("cacheLifetime")->AddInt(10);
    // The demo world's doors and lift, by the names their records give.
    for (const char* name : {"door_open", "door_close", "lift_start", "lift_stop"})
        Effect(door, name, {"Sounds\\fx_door.wav"})->NewKey("maxDistance")->AddFloat(40.0f * kDemoScale);
    // Kept out of the loop above because it uses the looping tone and also needs the "Looped"
    // flag.
    VScriptSave::Block* travel = Effect(door, "lift_move", {"Sounds\\fx_orbit.wav"});
    Bool(travel, "Looped");
    travel->NewKey("maxDistance")->AddFloat(40.0f * kDemoScale);

    VScriptSave::Block* other = root.NewBlock("channel", "ambient");
    VScriptSave::Block* ambience = Effect(other, "Ambience", {"Sounds\\fx_ambience.wav"});
    Bool(ambience, "Ambient");
    Bool(ambience, "AmbienceCtrl");
    Bool(ambience, "Looped");
    ambience->NewKey("volume")->AddFloat(30.0f);
    VScriptSave::Block* wind =
        Effect(other, "Wind", {"Sounds\\fx_ambience.wav", "$2", "Sounds\\fx_door.wav"});
    Bool(wind, "Ambient");
    Bool(wind, "mixSounds");
    Bool(wind, "Order");
    wind->NewKey("mixDuration")->AddFloat(0.5f);

    // The tree writes itself to a C stream, so it goes through a temporary file and is read back
    // into memory.
    std::FILE* fp = std::tmpfile();
    if (fp != nullptr)
    {
        const char magic[4] = {'V', 'D', 'V', 'S'};
        std::vector<uint8_t> bytes;
        if (std::fwrite(magic, 1, 4, fp) == 4 && root.Write(fp))
        {
            // After the write the position is the length of the whole file, the four magic bytes
            // included.
            bytes.resize(size_t(std::ftell(fp)));
            // Besides going back to the start, this is the repositioning C demands between writing
            // and reading the same stream.
            std::rewind(fp);
            if (std::fread(bytes.data(), 1, bytes.size(), fp) != bytes.size())
                bytes.clear();
        }
        // Closing also deletes the temporary file.
        std::fclose(fp);
        if (!bytes.empty())
            files.push_back({"Sounds/basesoundsfx.veskvs", std::move(bytes)});
    }
    return files;
}

// Eight seconds of one-second chords play the progression of four exactly twice. The bytes stay
// empty if the encoder refuses the settings.
DemoFile DemoMusic()
{
    const uint32_t rate = 44100, seconds = 8;
    const std::vector<int16_t> music = MakeDemoMusic(rate, seconds);
    DemoFile file{"Music/demo.ogg", {}};
    EncodeOggVorbis(music.data(), rate * seconds, 2, rate, 0.4f, file.bytes);
    return file;
}

} // namespace Vesk::databuilder
