/*
 * Checks the game's settings object: its key table, key names, listeners, render switches and the
 * settings file it saves and loads. The file tests change the settings with one helper, save them
 * in an emptied folder, then read them into a second object and compare field by field.
 * Constructing a settings object makes it the one g_Config points to, so a test that needs two at
 * once clears that pointer before building the second and restores it once the second is gone.
 * Failed and killed saves are provoked through hooks in the atomic file writer, and settings files
 * are also stored as fuzz seeds.
 */
#include "Client/app/GameConfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "Core/RootServer.h"
#include "UI/ConVar.h"
#include "World/IWorld.h"
#include "resvault/AtomicFile.h"
#include "support/ChildProcess.h"
#include "support/FatalTrap.h"
#include "support/LogLines.h"

namespace Vesk::kavrel
{
namespace
{

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Emptying the folder first matters to the tests that count its entries: a file left by an earlier
// run would look like a temporary file that a save forgot.
fs::path Scratch(const char* name)
{
    const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "game_config" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Stream buffer iterators take the bytes raw, without skipping whitespace. A file that can't be
// opened gives an empty vector, which the size checks in the callers then catch.
Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Overwrites four bytes in place, lowest byte first: 273 is 0x111 and becomes 11 01 00 00. The
// vector isn't grown, so at + 3 must already lie inside it.
void PutU32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// The folder is created but not emptied, unlike a scratch folder, because several tests add seeds
// to it. A seed of the same name is replaced.
void WriteSeed(const char* name, const Bytes& bytes)
{
    const fs::path dir = fs::path(VESK_FUZZ_SEED_DIR) / "settings_file";
    fs::create_directories(dir);
    WriteAll(dir / name, bytes);
}

// Every field of the file, for comparing two settings objects.
void ExpectSameSettings(const Config& a, const Config& b)
{
    // The key codes are compared as one block of memory, so a difference in any of them fails here
    // without saying which key it was.
    EXPECT_EQ(0, std::memcmp(&a.m_KeysConfig, &b.m_KeysConfig, sizeof(a.m_KeysConfig)));
    // The floats are compared exactly, here and below: the file has to give back the very value
    // that was saved, not a rounded one.
    EXPECT_EQ(a.m_MouseSensitivity, b.m_MouseSensitivity);
    EXPECT_EQ(a.m_InvertMouse, b.m_InvertMouse);
    EXPECT_EQ(a.m_PadEnabled, b.m_PadEnabled);
    EXPECT_EQ(a.m_Gamma, b.m_Gamma);
    EXPECT_EQ(a.m_AspectMode, b.m_AspectMode);
    EXPECT_EQ(a.m_WorldOption0, b.m_WorldOption0);
    EXPECT_EQ(a.m_WorldOption1, b.m_WorldOption1);
    EXPECT_EQ(a.m_WorldOption2, b.m_WorldOption2);
    EXPECT_EQ(a.m_MusicEnabled, b.m_MusicEnabled);
    EXPECT_EQ(a.m_MasterVolume, b.m_MasterVolume);
    EXPECT_EQ(a.m_AmbienceVolume, b.m_AmbienceVolume);
    EXPECT_EQ(a.m_EffectsVolume, b.m_EffectsVolume);
    EXPECT_EQ(a.m_VoiceVolume, b.m_VoiceVolume);
}

// Changes every field away from its default.
void ChangeAll(Config& c)
{
    // These three include the first and the last key of the block, so a shifted or shortened key
    // block shows. 258 doesn't fit in one byte and so also checks that codes keep their high byte.
    c.m_KeysConfig.MoveForward = 200;
    c.m_KeysConfig.DropItem = 211;
    c.m_KeysConfig.Fire = 258;
    c.m_MouseSensitivity = 1.75f;
    c.m_InvertMouse = 1;
    c.m_PadEnabled = 1;
    c.m_Gamma = 1.3f;
    c.m_AspectMode = 2;
    c.m_WorldOption1 = 0;
    c.m_WorldOption0 = 2;
    c.m_WorldOption2 = 3;
    c.m_MusicEnabled = 0;
    // The four volumes differ from each other, so two that were swapped in the file would not
    // compare equal.
    c.m_MasterVolume = 0.25f;
    c.m_AmbienceVolume = 0.5f;
    c.m_EffectsVolume = 0.75f;
    c.m_VoiceVolume = 0.125f;
}

// Records what a notification carries. The value starts at 99 so that a delivered 0 can be told
// from no delivery at all.
struct Listener : IMessageListener
{
    void OnMessage(uint32_t message, void* sender, uint32_t value) override
    {
        messages.push_back(message);
        lastSender = sender;
        lastValue = value;
    }
    std::vector<uint32_t> messages;
    void* lastSender = nullptr;
    uint32_t lastValue = 99;
};

TEST(GameConfig, DefaultsAndTheRegisteredKeys)
{
    Config config;
    // The constructor alone registers the object globally, while the key table stays empty until
    // InitKeys is called.
    EXPECT_EQ(&config, g_Config);
    EXPECT_EQ(0, config.GetNumKeys());
    config.InitKeys();
    ASSERT_EQ(26, config.GetNumKeys());
    struct Case
    {
        int index;
        const char* id;
        uint16_t code;
    };
    // Every key in registration order with its default code.
    const Case keys[] = {{0, "KFRD", 17},  {1, "KBRD", 31},  {2, "KLEF", 30},  {3, "KRIT", 32},  {4, "KACT", 18},
                         {5, "KPIK", 33},  {6, "KUSE", 57},  {7, "KCRH", 46},  {8, "KSPY", 15},  {9, "KFIR", 257},
                         {10, "KSFR", 258}, {11, "KRUN", 42}, {12, "KKNF", 2},  {13, "KCHR", 3},  {14, "KFIB", 4},
                         {15, "KPIS", 5},  {16, "KMGN", 6},  {17, "KATT", 35}, {18, "KWEP", 16}, {19, "KRLD", 19},
                         {20, "KWSL", 20}, {21, "KPLR", 34}, {22, "KMAP", 50}, {23, "KTSK", 59}, {24, "KOBJ", 24},
                         {25, "KDRP", 14}};
    for (const Case& c : keys)
    {
        // An entry holds the default code and a pointer to the live code in the key settings.
        // Right after InitKeys both must agree.
        const Config::KeyMapEntry& e = config.GetKeyEntry(c.index);
        EXPECT_EQ(StringToFourCC(c.id), e.id) << c.id;
        EXPECT_EQ(c.code, e.value) << c.id;
        EXPECT_EQ(c.code, *e.key) << c.id;
    }
    EXPECT_EQ(&config.m_KeysConfig.MoveForward, config.GetKeyEntry(0).key);
    EXPECT_EQ(&config.m_KeysConfig.DropItem, config.GetKeyEntry(25).key);
    EXPECT_FLOAT_EQ(0.5f, config.m_MasterVolume);
    EXPECT_FLOAT_EQ(0.8f, config.m_VoiceVolume);
    EXPECT_EQ(1u, config.m_MusicEnabled);
}

TEST(GameConfig, ScanCodeAndKeyNames)
{
    struct Case
    {
        uint32_t code;
        const char* name;
    };
    // Besides ordinary names the table takes codes without one: 0, the gap at 84, the top of the
    // byte range, and 257, which is a valid default key code but no scan code.
    for (const Case& c : {Case{0, "?"}, Case{1, "ESC"}, Case{11, "0"}, Case{16, "Q"}, Case{35, "H"}, Case{43, "\\"},
                          Case{57, "SPC"}, Case{63, "F5"}, Case{79, "NM1"}, Case{88, "F12"}, Case{200, "UP"},
                          Case{84, "?"}, Case{87, "F11"}, Case{156, "NMR"}, Case{211, "DEL"}, Case{254, "?"},
                          Case{255, "?"}, Case{257, "?"}})
        EXPECT_STREQ(c.name, Config::GetScanCodeName(c.code)) << c.code;

    Config config;
    config.InitKeys();
    // An id of zero gives three question marks, while an unknown id and a known key with code 0
    // give one.
    EXPECT_STREQ("???", config.GetKeyName(0));
    EXPECT_STREQ("?", config.GetKeyNameById(StringToFourCC("NONE")));
    config.m_KeysConfig.Use = 0;
    EXPECT_STREQ("?", config.GetKeyNameById(StringToFourCC("KUSE")));
    // Without an input server the short names stand in; the buffer follows the code asked for.
    EXPECT_STREQ("W", config.GetKeyNameById(StringToFourCC("KFRD")));
    EXPECT_STREQ("S", config.GetKeyNameById(StringToFourCC("KBRD")));
    // 31 is the default code of KBRD, the key asked for last; the 17 of KFRD has been replaced.
    EXPECT_EQ(31u, config.m_KeyNameCode);
}

TEST(GameConfig, SetKeysTellsTheListenersOnlyOfAChange)
{
    Config config;
    config.InitKeys();
    Listener listener;
    config.AddListener(&listener);

    Array<Config::KeyMap> keys;
    config.GetKeys(keys);
    ASSERT_EQ(26, keys.Size());
    EXPECT_EQ(17u, keys[0].value);
    // Handing back the codes just read changes nothing, so the call returns false and sends no
    // message.
    EXPECT_FALSE(config.SetKeys(keys));
    EXPECT_TRUE(listener.messages.empty());

    // Entry 3 is KRIT, which goes from 32 to 205. One changed key is enough for a single message
    // about the whole set.
    keys[3].value = 205;
    EXPECT_TRUE(config.SetKeys(keys));
    EXPECT_EQ(205, config.m_KeysConfig.MoveRight);
    ASSERT_EQ(1u, listener.messages.size());
    EXPECT_EQ(StringToFourCC("CFGK"), listener.messages[0]);
    EXPECT_EQ(&config, listener.lastSender);
    EXPECT_EQ(0u, listener.lastValue);

    // Resetting writes the defaults into the array, not into the keys.
    config.ResetKeys(keys);
    EXPECT_EQ(32u, keys[3].value);
    EXPECT_EQ(205, config.m_KeysConfig.MoveRight);
}

TEST(GameConfig, ListenersAreKeptOnceAndAtMostSix)
{
    Config config;
    Listener l[7];
    config.AddListener(&l[0]);
    config.AddListener(&l[0]);
    EXPECT_EQ(1, config.GetNumListeners());
    for (int i = 1; i < 6; ++i)
        config.AddListener(&l[i]);
    // The seventh distinct listener trips the fatal check. The trap lets the test go on and
    // confirm that the six already registered are still there.
    EXPECT_FATAL(config.AddListener(&l[6]), "m_Size < sz");
    EXPECT_EQ(6, config.GetNumListeners());

    config.RemoveListener(&l[1]); // the last moves into its place
    EXPECT_EQ(&l[5], config.m_Listeners[1]);
    config.Notify(StringToFourCC("TEST"));
    EXPECT_TRUE(l[1].messages.empty());
    // Exactly one message shows that the moved listener was not also left in its old place.
    EXPECT_EQ(1u, l[5].messages.size());
}

TEST(GameConfig, ShadowQualitySetsTheShadowMapSize)
{
    ConVar* size = ConVar::Find("r_shadowmapsize");
    ASSERT_NE(nullptr, size);
    // The variable is shared by the whole process, so its value is put back at the end for the
    // tests that follow.
    const int32_t before = size->GetInt();
    // Levels 0 and 1 both give a size of 1 and level 2 gives 512. Level 3 and the values outside
    // the range, 7 and -1, give 1024.
    for (auto [level, expected] : {std::pair{0, 1}, {1, 1}, {2, 512}, {3, 1024}, {7, 1024}, {-1, 1024}})
    {
        Config::SetShadowQuality(level);
        EXPECT_EQ(expected, size->GetInt()) << level;
    }
    size->SetInt(before);
}

TEST(GameConfig, WorldOptionsReachTheCreatorsRenderSwitches)
{
    // The settings keep the options as bytes 1, 0, 2 of switches 0, 1, 2.
    struct Creator : WorldCreator
    {
        IWorld* Create() override { return nullptr; }
        void SetRenderSwitch(int32_t kind, int32_t flag) override { switches.push_back({kind, flag}); }
        std::vector<std::pair<int32_t, int32_t>> switches;
    } creator;
    WorldCreator* before = g_DefaultWorldCreator;
    g_DefaultWorldCreator = &creator;
    // With bytes 0, 1, 0, switch 0 takes byte 1 and gets 1, switch 1 takes byte 0 and gets 0, and
    // switch 2 takes byte 2 and gets 0.
    const uint8_t options[3] = {0, 1, 0};
    ApplyWorldOptions(options);
    ApplyWorldOptions(nullptr); // nothing to apply
    // Restored before the local creator goes out of scope; otherwise the global would point at a
    // dead object.
    g_DefaultWorldCreator = before;
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 1}, {1, 0}, {2, 0}};
    EXPECT_EQ(expected, creator.switches);
}

TEST(GameConfig, SavedFileHasTheLayoutAndReadsBack)
{
    const fs::path dir = Scratch("layout");
    const fs::path file = dir / "settings.vcg";
    {
        Config config;
        config.InitKeys();
        ChangeAll(config);
        ASSERT_TRUE(config.Save(file.c_str()));
    }
    const Bytes bytes = ReadAll(file);
    ASSERT_EQ(101u, bytes.size());
    // The version follows the four magic bytes, lowest byte first: 12 01 00 00 is 0x112, or 274.
    EXPECT_EQ(0, std::memcmp(bytes.data(), "3KSV\x12\x01\0\0", 8));
    EXPECT_EQ(1, bytes[12]);                                  // inverted mouse
    // The size of the key block in bytes: 26 keys of two bytes each. Key i therefore starts at 17
    // + 2 * i, which puts the last one, key 25, at 67.
    EXPECT_EQ(0, std::memcmp(bytes.data() + 13, "\x34\0\0\0", 4)); // 52
    EXPECT_EQ(200, bytes[17] | bytes[18] << 8);               // the first key
    EXPECT_EQ(211, bytes[67] | bytes[68] << 8);               // the last key
    EXPECT_EQ(0, bytes[89]);                                  // option 1 before option 0
    EXPECT_EQ(2, bytes[90]);
    EXPECT_EQ(2, bytes[96]);                                  // aspect mode
    EXPECT_EQ(1, bytes[100]);                                 // the pad
    // The settings file is the only entry, so the save left no temporary file beside it.
    EXPECT_EQ(1u, std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
    WriteSeed("changed", bytes);

    Config expected;
    expected.InitKeys();
    ChangeAll(expected);
    Config* keep = g_Config;
    g_Config = nullptr; // a second object, as a second run has
    {
        Config read;
        read.InitKeys();
        ASSERT_TRUE(read.Load(file.c_str()));
        ExpectSameSettings(expected, read);
    }
    g_Config = keep;
}

// Files that are refused: the warning, and every setting keeps its default.
TEST(GameConfig, RefusedFilesKeepTheDefaults)
{
    const fs::path dir = Scratch("refused");
    const fs::path good = dir / "good.vcg";
    {
        Config config;
        config.InitKeys();
        ChangeAll(config);
        ASSERT_TRUE(config.Save(good.c_str()));
    }
    const Bytes bytes = ReadAll(good);
    ASSERT_EQ(101u, bytes.size());
    struct Case
    {
        const char* name;
        Bytes file;
    };
    std::vector<Case> cases;
    Bytes v273 = bytes;
    // 273 is one below the version that Save writes; the rest of the file stays valid, so only the
    // version can cause the refusal.
    PutU32(v273, 4, 273);
    cases.push_back({"version 273", v273});
    Bytes magic = bytes;
    magic[0] = 'X';
    cases.push_back({"another magic", magic});
    // One key too few and one too many, then no keys, then the largest size, which would overflow
    // careless arithmetic on it.
    for (uint32_t keys : {50u, 54u, 0u, 0xFFFFFFFFu})
    {
        Bytes b = bytes;
        PutU32(b, 13, keys);
        cases.push_back({"key block size", b});
    }
    // Every field but the end of the last is present here, so a loader that applied fields as it
    // read them would fail the comparison with the defaults.
    cases.push_back({"one byte short", Bytes(bytes.begin(), bytes.end() - 1)});
    cases.push_back({"header only", Bytes(bytes.begin(), bytes.begin() + 8)});
    cases.push_back({"empty", {}});

    int seed = 0;
    for (const Case& c : cases)
    {
        // A name of its own for each: the log folds a warning repeated word for word.
        const fs::path file = dir / ("case" + std::to_string(seed) + ".vcg");
        WriteAll(file, c.file);
        WriteSeed(("refused" + std::to_string(seed++)).c_str(), c.file);
        Config defaults;
        defaults.InitKeys();
        Config* keep = g_Config;
        g_Config = nullptr;
        {
            Config config;
            config.InitKeys();
            test::LogLines log;
            EXPECT_FALSE(config.Load(file.c_str())) << c.name;
            EXPECT_TRUE(log.Contains("WARNING: Invalid configuration file <")) << c.name;
            // A refusal must leave nothing half applied, whichever part of the file was wrong.
            ExpectSameSettings(defaults, config);
            // The next save writes this version.
            ASSERT_TRUE(config.Save(file.c_str()));
            const Bytes saved = ReadAll(file);
            ASSERT_EQ(101u, saved.size());
            EXPECT_EQ(274, saved[4] | saved[5] << 8) << c.name;
        }
        g_Config = keep;
    }
    Config config;
    EXPECT_FALSE(config.Load((dir / "missing.vcg").c_str()));
}

TEST(GameConfig, LongerFileReadsItsFields)
{
    const fs::path dir = Scratch("longer");
    const fs::path file = dir / "settings.vcg";
    Config config;
    config.InitKeys();
    ChangeAll(config);
    ASSERT_TRUE(config.Save(file.c_str()));
    Bytes bytes = ReadAll(file);
    // One byte past the 101 that are read. Extra data at the end is no reason to refuse a file,
    // whereas a missing byte is.
    bytes.push_back(0xAB);
    WriteAll(file, bytes);
    Config* keep = g_Config;
    g_Config = nullptr;
    {
        Config read;
        read.InitKeys();
        EXPECT_TRUE(read.Load(file.c_str()));
        ExpectSameSettings(config, read);
    }
    g_Config = keep;
}

// Returns 0, which makes the save fail, at the write stage once the count reaches 69: the 13 bytes
// before the key block, plus its 4 byte size and 52 bytes of keys. Other stages go on.
int FailThirdWrite(int stage, const char*, uint64_t written)
{
    return stage == VFS_ATOMIC_STAGE_WRITE && written > 13 + 56 - 1 ? 0 : 1;
}

TEST(GameConfig, FailedOrKilledSaveLeavesTheOldFile)
{
    const fs::path dir = Scratch("atomic");
    const fs::path file = dir / "settings.vcg";
    Config config;
    config.InitKeys();
    ASSERT_TRUE(config.Save(file.c_str()));
    const Bytes old = ReadAll(file);

    ChangeAll(config);
    VFS_SetAtomicHook(&FailThirdWrite);
    {
        test::LogLines log;
        EXPECT_FALSE(config.Save(file.c_str()));
        EXPECT_TRUE(log.Contains("WARNING: Can't write settings file <"));
    }
    // The hook is global and must be removed before the saves below, or they would fail too.
    VFS_SetAtomicHook(nullptr);
    EXPECT_EQ(old, ReadAll(file));
    EXPECT_EQ(1u, std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));

    // A child killed halfway through its write, and one killed after the sync before the rename.
    for (uint64_t at : {uint64_t(20), UINT64_MAX})
    {
        // The save runs in a child process because the kill ends the whole process. Exit codes 0
        // and 3 would both mean that the child outlived its save, and the signal check fails on
        // either.
        const vtest::ChildResult child = vtest::RunInChild([&] {
            vtest::KillInsideWrite("settings.vcg", at);
            return config.Save(file.c_str()) ? 0 : 3;
        });
        EXPECT_EQ(SIGKILL, child.signal) << at;
        EXPECT_EQ(old, ReadAll(file));
        Config* keep = g_Config;
        g_Config = nullptr;
        {
            Config read;
            read.InitKeys();
            EXPECT_TRUE(read.Load(file.c_str()));
            // The object being saved holds 200 here, so reading 17 proves that the file is still
            // the old one.
            EXPECT_EQ(17, read.m_KeysConfig.MoveForward);
        }
        g_Config = keep;
    }
    // The next writer clears what the killed ones left, and writes.
    EXPECT_TRUE(config.Save(file.c_str()));
    EXPECT_EQ(1u, std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
}

// A first run changes the settings and saves them in the user folder; a second run reads them.
TEST(GameConfig, SettingsSurviveARestart)
{
    const fs::path dir = Scratch("restart");
    const std::string file = (dir / "settings.vcg").string();
    // The child stands for the first run. Its settings object lives in another process, so the
    // second one below can be built without touching g_Config.
    const vtest::ChildResult first = vtest::RunInChild([&] {
        Config config;
        config.InitKeys();
        if (config.Load(file.c_str()))
            return 2; // nothing there yet
        Array<Config::KeyMap> keys;
        config.GetKeys(keys);
        keys[0].value = 200;
        config.SetKeys(keys);
        config.SetVideoSettings({1.4f, 1}, false);
        config.SetSoundSettings({0, 0.3f, 0.6f, 0.9f, 0.2f});
        config.SetMouseSensitivity(2.0f, false);
        return config.Save(file.c_str()) ? 0 : 1;
    });
    // Checked before the exit code, which means something only if the child ended by itself.
    ASSERT_TRUE(first.exited);
    ASSERT_EQ(0, first.code);

    Config second;
    second.InitKeys();
    ASSERT_TRUE(second.Load(file.c_str()));
    EXPECT_EQ(200, second.m_KeysConfig.MoveForward);
    EXPECT_FLOAT_EQ(1.4f, second.m_Gamma);
    EXPECT_EQ(1, second.m_AspectMode);
    EXPECT_EQ(0u, second.m_MusicEnabled);
    EXPECT_FLOAT_EQ(0.9f, second.m_EffectsVolume);
    EXPECT_FLOAT_EQ(2.0f, second.m_MouseSensitivity);
}

} // namespace
} // namespace Vesk::kavrel
