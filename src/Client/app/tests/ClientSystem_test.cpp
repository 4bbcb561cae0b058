/*
 * Builds configuration files out of script blocks, saves them in a folder per test and checks what
 * reading them does to the returned structure, the root paths, the loaded archives, the console
 * variables and the log. The fixture gives a test an empty folder and a new RootServer, and the
 * file system functions are then used against that server. Console variables, the wanted device
 * and the write hook belong to the whole process, so a test that changes them puts them back
 * before it ends. Several of the files built here are also copied out as fuzz seeds.
 */
#include "Client/app/ClientSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "Platform/gpu/DeviceChoice.h"
#include "UI/ConVar.h"
#include "resvault/AtomicFile.h"
#include "resvault/resvault.h"
#include "UI/ConCommand.h"
#include "UI/ParseArgs.h"
#include "app/AppWriters.h"
#include "support/LogLines.h"

namespace Vesk::kavrel
{
namespace
{

namespace fs = std::filesystem;
using VScriptSave::Block;
using VScriptSave::Key;

// Reads in binary mode, so the comparison of two file states in the failed write test is byte for
// byte.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const fs::path& path, const std::string& text)
{
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk when the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Copies a finished file to the seed folder of the given target. An existing seed is overwritten,
// so a second run does not fail here; the source must exist, or copy_file throws.
void Seed(const char* target, const char* name, const fs::path& file)
{
    const fs::path dir = fs::path(VESK_FUZZ_SEED_DIR) / target;
    fs::create_directories(dir);
    fs::copy_file(file, dir / name, fs::copy_options::overwrite_existing);
}

// An archive with one file "probe.txt" holding the text.
void MakeArchive(const fs::path& archive, const std::string& probe)
{
    // The text is staged beside the archive under a name of its own: "probe.vfsr" gives
    // "probe.vfsr.probe". It therefore can't be taken for a "probe.txt" on the disk, which
    // FirstSearchChoosesArchivesOrDisk puts in the same folder.
    const fs::path staged = archive.parent_path() / (archive.filename().string() + ".probe");
    WriteText(staged, probe);
    IResourceFile file;
    // A failing ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(file.CreateResource(archive.c_str()));
    // The first path is where the bytes come from, the second the name inside the archive, which
    // is the one Probe() opens.
    ASSERT_TRUE(file.AddFile(staged.c_str(), "probe.txt", 0));
    ASSERT_TRUE(file.CloseResource());
}

// Gives a test its own folder and its own file system root. The files are left behind after the
// test and removed when the same test runs again.
class ClientConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test's name becomes the folder's name, so tests of this fixture don't see each
        // other's files.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Dir = fs::path(VESK_TEST_TMP_DIR) / "client_config" / info->name();
        // Clears what an earlier run left; an old archive or settings file could otherwise satisfy
        // a check that the test itself should have earned.
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        m_Root = std::make_unique<RootServer>();
    }
    void TearDown() override { m_Root.reset(); }

    // Reads the probe through the file system: from the archive or from the disk.
    std::string Probe()
    {
        // A probe found nowhere gives an empty text, which equals none of the texts the tests
        // store.
        IFileStream* file = VFS_OpenFile("probe.txt", VFS_OPEN_EXISTING);
        if (file == nullptr)
            return "";
        std::string text(file->GetSize(), '\0');
        // An empty file skips the read. A read that does not return 1 clears the buffer, so a
        // failure shows as "" and not as a row of zero bytes.
        if (!text.empty() && file->Read(text.data(), uint32_t(text.size())) != 1)
            text.clear();
        VFS_CloseFile(file);
        return text;
    }

    fs::path m_Dir;
    // Held by pointer so that a test can destroy the server and start another in mid-test, as the
    // search order test does for each case.
    std::unique_ptr<RootServer> m_Root;
};

// One file mixes good entries with entries of the wrong shape. The read as a whole must succeed,
// apply the good ones and skip the rest, with a warning where the log is checked.
TEST_F(ClientConfigTest, EngineConfigSetsLocationsStringsArchivesAndVariables)
{
    // Both archives hold a "probe.txt" with different texts, so the text read at the end tells
    // which archive answered.
    MakeArchive(m_Dir / "a.vfsr", "archive a");
    MakeArchive(m_Dir / "b.vfsr", "archive b");
    Block root{Block::Root{}};
    Block* locations = root.NewBlock("locations");
    Key* game = locations->NewKey("location");
    game->AddString("game");
    game->AddString((m_Dir / "game").c_str());
    locations->NewKey("location")->AddString("lonely"); // one value: skipped
    Key* longId = locations->NewKey("location"); // an id a root path cannot have: skipped
    longId->AddString(std::string(70, 'x').c_str());
    longId->AddString("x\\");
    // A location needs two strings, the id and the path; here the second value is an integer, so
    // no root path "number" may appear.
    Key* wrong = locations->NewKey("location");
    wrong->AddString("number");
    wrong->AddInt(3);
    root.NewKey("LocalStrings")->AddString("ui\\strings.veskvs");
    root.NewKey("UseShaderArena")->AddBool(false);
    Block* resources = root.NewBlock("Resources");
    Key* a = resources->NewKey("resource");
    a->AddString((m_Dir / "a.vfsr").c_str());
    // The second value is the archive's id, compared below as a four character code. The next
    // archive has none and must get 0.
    a->AddString("GAME");
    resources->NewKey("resource")->AddString((m_Dir / "b.vfsr").c_str());
    resources->NewKey("resource")->AddInt(7); // not a name: never read as one
    // The name is good and the file exists, but the second value is an integer. If the key were
    // accepted, a third archive would be counted below.
    Key* mixed = resources->NewKey("resource");
    mixed->AddString((m_Dir / "a.vfsr").c_str());
    mixed->AddInt(1);
    // Well formed, but the file is absent: that costs a warning and the read goes on.
    resources->NewKey("resource")->AddString("missing.vfsr");
    Block* vars = root.NewBlock("Vars");
    // Written in capitals while the test looks up "cl_viewdist": variable names are matched
    // without regard to case.
    vars->NewKey("CL_VIEWDIST")->AddFloat(2500.0f);
    vars->NewKey("g_maxblood")->AddInt(9);
    vars->NewKey("d_fps")->AddBool(true);
    vars->NewKey("g_levelsdir")->AddString("Other\\"); // texts set no variable
    vars->NewKey("cl_superman")->AddInt(1);            // another type: skipped
    vars->NewKey("no_such_variable")->AddFloat(1.0f);
    vars->NewKey("pdmg");                               // no value
    const fs::path file = m_Dir / "engine.veskvs";
    ASSERT_TRUE(root.Save(file.c_str()));
    Seed("engine_config", "sample", file);

    ConVar* viewdist = ConVar::Find("cl_viewdist");
    ConVar* maxblood = ConVar::Find("g_maxblood");
    ASSERT_NE(nullptr, viewdist);
    ASSERT_NE(nullptr, maxblood);
    // Checks the state before the read, so that the values seen afterwards can be credited to the
    // file or to its being ignored.
    EXPECT_STREQ("Levels\\", g_levelsdir.GetString());
    EXPECT_FALSE(d_fps.GetBool());

    EngineConfig config;
    // Created before the read so that it is there to collect the warnings the read logs.
    test::LogLines log;
    ASSERT_TRUE(ReadEngineConfig(file.c_str(), config));
    EXPECT_STREQ((m_Dir / "game").c_str(), m_Root->GetRootPath("game"));
    EXPECT_EQ(nullptr, m_Root->GetRootPath("lonely"));
    EXPECT_EQ(nullptr, m_Root->GetRootPath("number"));
    EXPECT_STREQ("ui\\strings.veskvs", config.localStringsFile.Get());
    EXPECT_FALSE(config.useShaderArena);
    // Of the five "resource" keys, two give an archive: the integer, the mixed key and the missing
    // file drop out.
    ASSERT_EQ(2u, VFS_GetNumResourceFiles());
    // Archives keep the order of the file: index 0 is a.vfsr with its id, index 1 is b.vfsr
    // without one.
    EXPECT_EQ(StringToFourCC("GAME"), VFS_GetResourceFile(0)->GetUnqiueId());
    EXPECT_EQ(0u, VFS_GetResourceFile(1)->GetUnqiueId());
    EXPECT_TRUE(log.Contains("WARNING: Failed to load resource file <missing.vfsr>"));
    EXPECT_TRUE(log.Contains("WARNING: Key <resource> skipped"));
    EXPECT_TRUE(log.Contains("WARNING: Variable <cl_superman> not set"));
    EXPECT_FLOAT_EQ(2500.0f, viewdist->GetFloat());
    EXPECT_EQ(9, maxblood->GetInt());
    EXPECT_TRUE(d_fps.GetBool());
    // The file said "Other\\", yet the old text stands, since a string in "Vars" is not applied.
    EXPECT_STREQ("Levels\\", g_levelsdir.GetString());
    EXPECT_FALSE(cl_superman.GetBool());
    BuildArchiveSearchTables();
    // Both archives have the file; the one named first in the configuration wins.
    EXPECT_EQ("archive a", Probe());

    // These variables outlive the test, so the changed ones are set back for the tests that
    // follow.
    viewdist->SetFloat(0.0f);
    maxblood->SetInt(4);
    d_fps.SetBool(false);
    // A file that does not exist makes the read return false.
    EXPECT_FALSE(ReadEngineConfig((m_Dir / "none.veskvs").c_str(), config));
}

// Archives before or after the disk: a probe file in both places says which is read.
TEST_F(ClientConfigTest, FirstSearchChoosesArchivesOrDisk)
{
    MakeArchive(m_Dir / "probe.vfsr", "archive");
    WriteText(m_Dir / "probe.txt", "disk");
    struct Case
    {
        const char* name;
        // Three states in one int: -1 leaves the key out, 0 writes false and 1 writes true.
        // Leaving it out must act like true.
        int firstSearch; // -1 no key
        const char* read;
    };
    for (const Case& c : {Case{"no key", -1, "archive"}, Case{"true", 1, "archive"}, Case{"false", 0, "disk"}})
    {
        // The old server is destroyed before the next is built. Assigning the new one directly
        // would have both alive for a moment, and the archive and root path of the previous case
        // belong to the old one.
        m_Root.reset();
        m_Root = std::make_unique<RootServer>();
        // Makes the folder with the disk copy of the probe a root path, so that both copies can be
        // found and the order decides.
        ASSERT_TRUE(VFS_AddRootPath(m_Dir.c_str()));
        Block root{Block::Root{}};
        Block* resources = root.NewBlock("Resources");
        if (c.firstSearch >= 0)
            resources->NewKey("firstSearch")->AddBool(c.firstSearch == 1);
        resources->NewKey("resource")->AddString((m_Dir / "probe.vfsr").c_str());
        const fs::path file = m_Dir / "engine.veskvs";
        ASSERT_TRUE(root.Save(file.c_str()));
        EngineConfig config;
        ASSERT_TRUE(ReadEngineConfig(file.c_str(), config));
        EXPECT_EQ(c.read, Probe()) << c.name;
    }
}

// The user file as the options menu writes it, and as a user may have edited it.
TEST_F(ClientConfigTest, UserSettingsReadIntoTheApplication)
{
    Block root{Block::Root{}};
    Block* video = root.NewBlock("Video");
    video->NewKey("Adapter")->AddInt(1);
    video->NewKey("ModeWidth")->AddInt(1280);
    video->NewKey("ModeHeight")->AddInt(720);
    video->NewKey("ModeBpp")->AddString("32"); // another type: the member stays
    video->NewKey("VSync")->AddBool(true);
    // The key is spelled this way in the files; the reader and WriteUserSettings share the
    // spelling, so changing it in one place would lose the setting.
    video->NewKey("TrippleBuffering")->AddBool(true);
    video->NewKey("ModeWindowed")->AddBool(true);
    video->NewKey("Brightness")->AddFloat(0.25f);
    Block* sound = root.NewBlock("Sound");
    // The value is shifted when read: 1 in the file becomes 2 in the structure, as checked below.
    // The table in SyncFlagsAndSoundQualityCases has the other values.
    sound->NewKey("SndQuality")->AddInt(1);
    sound->NewKey("SndDevice")->AddInt(2);
    Block* engine = root.NewBlock("Engine");
    // Goes to the variable r_shadowmapsize and not to the structure; the filter in the next line
    // likewise ends in r_tex_filter.
    engine->NewKey("ShadowQuality")->AddInt(1);
    engine->NewKey("TextureFilter")->AddInt(3);
    engine->NewKey("TextureQuality")->AddInt(1);
    const fs::path file = m_Dir / "kavrel.veskvs";
    ASSERT_TRUE(root.Save(file.c_str()));
    Seed("user_settings", "edited", file);

    ConVar* shadow = ConVar::Find("r_shadowmapsize");
    ConVar* filter = ConVar::Find("r_tex_filter");
    ASSERT_NE(nullptr, shadow);
    ASSERT_NE(nullptr, filter);
    UserSettings s;
    ASSERT_TRUE(ReadUserSettings(file.c_str(), s));
    EXPECT_EQ(1, s.adapter);
    EXPECT_EQ(1280, s.modeWidth);
    EXPECT_EQ(720, s.modeHeight);
    EXPECT_EQ(32, s.modeBpp);
    // Worked through: the flags start as 0x810, clearing 0x10 gives 0x800 and setting 0x200 gives
    // 0xA00.
    EXPECT_EQ(0x800u | 0x200u, s.videoFlags); // sync on clears 0x10, triple buffering sets 0x200
    EXPECT_TRUE(s.windowed);
    EXPECT_FLOAT_EQ(0.25f, s.brightness);
    EXPECT_EQ(2, s.sndQuality);
    EXPECT_EQ(2, s.sndDevice);
    EXPECT_EQ(512, shadow->GetInt()); // ShadowQuality 1 is level 2
    EXPECT_EQ(3, filter->GetInt());
    EXPECT_EQ(1, s.textureQuality);
    // SyncFlagsAndSoundQualityCases expects to find 1024 here, so the variable must not keep the
    // 512 this test read in.
    shadow->SetInt(1024);
    filter->SetInt(1);

    // A fresh structure, because the first one has been filled: after the failed read the width
    // must still be its initial -1.
    UserSettings untouched;
    EXPECT_FALSE(ReadUserSettings((m_Dir / "none.veskvs").c_str(), untouched));
    EXPECT_EQ(-1, untouched.modeWidth);
}

// A developer's variables in the user file: its "Vars" block sets them at every start, and the
// options' save of the video settings keeps the block.
TEST_F(ClientConfigTest, TheUserFilesVarsBlockSetsVariablesAndOutlivesTheOptionsSave)
{
    Block root{Block::Root{}};
    Block* vars = root.NewBlock("Vars");
    // An integer for an integer variable: the entry that must take effect on both passes.
    vars->NewKey("cl_traceplayer")->AddInt(3);
    vars->NewKey("d_fps")->AddFloat(1.0f); // another type: skipped with a warning
    const fs::path file = m_Dir / "kavrel.veskvs";
    ASSERT_TRUE(root.Save(file.c_str()));

    ConVar* trace = ConVar::Find("cl_traceplayer");
    ASSERT_NE(nullptr, trace);
    ASSERT_EQ(0, trace->GetInt()) << "the trace is off by default";
    // The first pass reads the file as built above, the second reads it after WriteUserSettings
    // has rewritten it. If the save dropped the "Vars" block, the second pass would find 0.
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE(start == 0 ? "as written" : "after the options' save");
        test::LogLines log;
        UserSettings s;
        ASSERT_TRUE(ReadUserSettings(file.c_str(), s));
        EXPECT_EQ(3, trace->GetInt());
        EXPECT_TRUE(log.Contains("WARNING: Variable <d_fps> not set"));
        // Back to 0 before the next pass, so that a 3 seen there must have come from the file
        // again.
        trace->SetInt(0);
        ASSERT_TRUE(WriteUserSettings(file.c_str(), 0, 1280, 720, 2, true, false, 1));
    }
    d_fps.SetBool(false);
}

// The video setting "Device" as the file has it, then the switch beating it; a setting of no
// device is a warning and the default stands.
TEST_F(ClientConfigTest, TheDeviceSettingAndTheSwitch)
{
    using Gpu::DeviceKind;
    // Reading checks the type and not the name: strings and tokens are passed on as written, even
    // "Vulkan", while an integer gives a warning and an empty setting.
    const struct
    {
        int kind; // 0 string, 1 token, 2 integer, -1 no key
        const char* written;
        const char* setting; // as read
        bool readWarning;
    } reads[] = {
        {0, "soft", "soft", false}, {1, "gl", "gl", false}, {0, "Vulkan", "Vulkan", false},
        {2, "1", "", true},         {-1, "", "", false},
    };
    for (const auto& r : reads)
    {
        SCOPED_TRACE(r.written);
        Block root{Block::Root{}};
        Block* video = root.NewBlock("Video");
        // A kind of -1 matches no branch, so the "Video" block is saved without the key.
        if (r.kind == 0)
            video->NewKey("Device")->AddString(r.written);
        else if (r.kind == 1)
            video->NewKey("Device")->AddToken(r.written);
        else if (r.kind == 2)
            video->NewKey("Device")->AddInt(1);
        const fs::path file = m_Dir / "kavrel.veskvs";
        ASSERT_TRUE(root.Save(file.c_str()));
        test::LogLines log;
        UserSettings s;
        ASSERT_TRUE(ReadUserSettings(file.c_str(), s));
        EXPECT_EQ(s.device, r.setting);
        // Compares in both directions: a missing warning fails, and so does one that was not
        // expected.
        EXPECT_EQ(log.Contains("WARNING: Key <Device>"), r.readWarning);
    }

    // Each row gives the switch, the setting and the expected device with the text saying where it
    // came from. An explicit "auto" yields the same device as no setting but names the setting as
    // its source; "GL" shows that case does not matter and that the text is quoted as written.
    const struct
    {
        const char* deviceSwitch;
        const char* setting;
        DeviceKind kind;
        const char* source;
        bool warning;
    } choices[] = {
        {"", "", DeviceKind::Automatic, "the default", false},
        {"", "soft", DeviceKind::Software, "the video setting Device soft", false},
        {"", "GL", DeviceKind::Gl, "the video setting Device GL", false},
        {"", "auto", DeviceKind::Automatic, "the video setting Device auto", false},
        {"gl", "soft", DeviceKind::Gl, "the switch -device gl", false},
        {"soft", "gl", DeviceKind::Software, "the switch -device soft", false},
        {"", "Vulkan", DeviceKind::Automatic, "the default", true},
    };
    for (const auto& c : choices)
    {
        SCOPED_TRACE(std::string(c.deviceSwitch) + " / " + c.setting);
        // Plants a device and a source that no row expects together, so a call that changed
        // nothing would be noticed.
        Gpu::SetWantedDevice(DeviceKind::Software, "before");
        test::LogLines log;
        ChooseWantedDevice(c.deviceSwitch, c.setting);
        EXPECT_EQ(Gpu::WantedDevice(), c.kind);
        EXPECT_EQ(Gpu::WantedDeviceSource(), c.source);
        EXPECT_EQ(log.Contains("WARNING: the video setting Device <Vulkan> is none of auto, gl and soft"), c.warning);
    }
    // The wanted device is shared by the process; the default is put back for later tests.
    Gpu::SetWantedDevice(DeviceKind::Automatic, "the default");
}

// Checks the flag arithmetic and the sound quality mapping. The flags start as 0x810; sync on
// removes 0x10, giving 0x800, and triple buffering adds 0x200, giving 0xA10 when sync stays off.
TEST_F(ClientConfigTest, SyncFlagsAndSoundQualityCases)
{
    struct Case
    {
        const char* name;
        int vsync, triple; // -1 no key
        // -1 is a value the file can hold and is kept as -1, so -2 has to stand for the absent
        // key. In the file 0 stays 0, while 2 is read as 3.
        int quality;       // -2 no key
        uint32_t flags;
        int32_t sndQuality;
    };
    for (const Case& c : {Case{"defaults", -1, -1, -2, 0x810, 0},
                          Case{"sync off keeps it off", 0, 0, 0, 0x810, 0},
                          Case{"sync on", 1, -1, 2, 0x800, 3},
                          Case{"no sound", -1, 1, -1, 0xA10, -1}})
    {
        Block root{Block::Root{}};
        Block* video = root.NewBlock("Video");
        if (c.vsync >= 0)
            video->NewKey("VSync")->AddBool(c.vsync == 1);
        if (c.triple >= 0)
            video->NewKey("TrippleBuffering")->AddBool(c.triple == 1);
        Block* sound = root.NewBlock("Sound");
        if (c.quality != -2)
            sound->NewKey("SndQuality")->AddInt(c.quality);
        // Keys of another type leave the values and the variables alone.
        Block* engine = root.NewBlock("Engine");
        engine->NewKey("ShadowQuality")->AddFloat(1.0f);
        engine->NewKey("TextureQuality")->AddString("1");
        const fs::path file = m_Dir / "kavrel.veskvs";
        ASSERT_TRUE(root.Save(file.c_str()));
        UserSettings s;
        // Starts from a value no case expects, so the 0 of the first case must have been written
        // by the read.
        s.sndQuality = 5; // a missing key gives 0
        ASSERT_TRUE(ReadUserSettings(file.c_str(), s));
        EXPECT_EQ(c.flags, s.videoFlags) << c.name;
        EXPECT_EQ(c.sndQuality, s.sndQuality) << c.name;
        // The file has the text "1", not an integer, so the member keeps its 2. The shadow size
        // below stays at 1024 for the same reason, its key being a float.
        EXPECT_EQ(2, s.textureQuality) << c.name;
        EXPECT_EQ(1024, ConVar::Find("r_shadowmapsize")->GetInt()) << c.name;
    }
}

// Whether the user file chooses the antialiasing level: only an integer "Antialiasing" of its
// "Video" block does; a first start (no file), a file the menu never wrote it into, or a value of
// another type leave the choice to the application's default.
TEST_F(ClientConfigTest, OnlyAnIntegerAntialiasingOfTheVideoBlockIsTheUsersChoice)
{
    struct Case
    {
        const char* name;
        // The block the keys are put into; the last case uses "Engine" to show that the same
        // integer elsewhere does not count.
        const char* block;
        int kind; // 0 no key, 1 integer, 2 text
        bool chosen;
    };
    const fs::path file = m_Dir / "kavrel.veskvs";
    fs::remove(file);
    EXPECT_FALSE(UserSettingsChooseAntialiasing(file.c_str())) << "no file";
    // A null path is answered like a missing file.
    EXPECT_FALSE(UserSettingsChooseAntialiasing(nullptr));
    for (const Case& c : {Case{"integer", "Video", 1, true}, Case{"no key", "Video", 0, false},
                          Case{"text", "Video", 2, false}, Case{"another block", "Engine", 1, false}})
    {
        Block root{Block::Root{}};
        Block* block = root.NewBlock(c.block);
        // Written in all cases, so that even "no key" has a block with something in it.
        block->NewKey("ModeWidth")->AddInt(1280);
        // The integer is 0 on purpose: choosing no antialiasing is still a choice, so the presence
        // of the key decides and not its value.
        if (c.kind == 1)
            block->NewKey("Antialiasing")->AddInt(0);
        else if (c.kind == 2)
            block->NewKey("Antialiasing")->AddString("4");
        ASSERT_TRUE(root.Save(file.c_str()));
        EXPECT_EQ(c.chosen, UserSettingsChooseAntialiasing(file.c_str())) << c.name;
    }
}

// The menu's write: defaults for a new file, the old contents kept otherwise; and the mode it
// wrote beats the command line's "-res" at the next start.
TEST_F(ClientConfigTest, WrittenUserFileKeepsTheRestAndBeatsTheCommandLine)
{
    const fs::path file = m_Dir / "kavrel.veskvs";
    // The arguments are adapter, width, height, antialiasing, sync, triple buffering and texture
    // quality, in the order the checks below read them back.
    ASSERT_TRUE(WriteUserSettings(file.c_str(), 0, 1280, 720, 2, true, false, 1));
    {
        VScript script;
        ASSERT_TRUE(script.Load(file.c_str()));
        const VScriptBlock* r = script.GetRootBlock();
        // A new file gets three blocks in a fixed order, with defaults such as 32 bits and volume
        // 100 that the caller did not pass.
        ASSERT_EQ(3u, r->GetNumBlocks());
        EXPECT_STREQ("Video", r->GetBlock(0)->GetName());
        EXPECT_STREQ("Sound", r->GetBlock(1)->GetName());
        EXPECT_STREQ("Engine", r->GetBlock(2)->GetName());
        EXPECT_STREQ("ModeWidth", r->GetBlock(0)->GetKey(1)->GetName());
        EXPECT_EQ(1280, r->GetBlock(0)->GetKey(1)->GetInt(0));
        EXPECT_EQ(32, r->GetBlock(0)->GetKey("ModeBpp")->GetInt(0));
        // No brightness was passed, and none is made up for a new file.
        EXPECT_EQ(nullptr, r->GetBlock(0)->GetKey("Brightness"));
        EXPECT_EQ(100, r->GetBlock(1)->GetKey("SndVolume")->GetInt(0));
        EXPECT_TRUE(r->GetBlock(1)->GetKey("MusicEnabled")->GetBool(0));
        EXPECT_EQ(4, r->GetBlock(2)->GetKey("GrassViewDist")->GetInt(0));
    }
    Seed("user_settings", "written", file);

    // "-res 1024x768" on the command line, then the user file.
    UserSettings s;
    // Stands for the command line: the structure already holds a mode when the file is read, and
    // the file's mode must replace it.
    s.modeWidth = 1024;
    s.modeHeight = 768;
    ASSERT_TRUE(ReadUserSettings(file.c_str(), s));
    EXPECT_EQ(1280, s.modeWidth);
    EXPECT_EQ(720, s.modeHeight);
    EXPECT_EQ(2, s.antialiasing);
    EXPECT_EQ(1, s.textureQuality);
    // Sync is on and triple buffering off, so 0x810 loses just its 0x10.
    EXPECT_EQ(0x800u, s.videoFlags);

    // A file the user edited: its own keys and blocks stay, a key of another type is replaced.
    Block root{Block::Root{}};
    Block* video = root.NewBlock("Video");
    video->NewKey("ModeWidth")->AddString("wide");
    video->NewKey("ModeHeight"); // no value: replaced too
    video->NewKey("Brightness")->AddFloat(0.5f);
    // A block the writer knows nothing about, to see it survive the save.
    root.NewBlock("Mine")->NewKey("Note")->AddString("kept");
    ASSERT_TRUE(root.Save(file.c_str()));
    ASSERT_TRUE(WriteUserSettings(file.c_str(), 1, 1600, 900, 4, false, true, 2));
    VScript script;
    ASSERT_TRUE(script.Load(file.c_str()));
    const VScriptBlock* r = script.GetRootBlock();
    // "Video" and "Mine", as before the save: the writer adds keys to a block that is there but
    // creates no block in an existing file.
    ASSERT_EQ(2u, r->GetNumBlocks());
    const VScriptBlock* v = r->GetChildBlock("Video");
    ASSERT_NE(nullptr, v);
    // The type is checked before the value, because the old key held the text "wide" and the new
    // one must be an integer.
    EXPECT_TRUE(v->GetKey("ModeWidth")->CheckArgs("i"));
    EXPECT_EQ(1600, v->GetKey("ModeWidth")->GetInt(0));
    EXPECT_TRUE(v->GetKey("ModeHeight")->CheckArgs("i"));
    EXPECT_EQ(900, v->GetKey("ModeHeight")->GetInt(0));
    EXPECT_FLOAT_EQ(0.5f, v->GetKey("Brightness")->GetFloat(0));
    // This key was absent from the edited file, so the save must have added it to the existing
    // block.
    EXPECT_EQ(1, v->GetKey("Adapter")->GetInt(0));
    EXPECT_TRUE(v->GetKey("TrippleBuffering")->GetBool(0));
    EXPECT_STREQ("kept", r->GetChildBlock("Mine")->GetKey("Note")->GetString(0));
    EXPECT_EQ(nullptr, r->GetChildBlock("Engine")); // not made when the file has none
}

// Hook for the atomic file writer: answers 0 at the write stage, which makes the save fail, and 1
// at the other stages to let them pass.
int FailWrites(int stage, const char*, uint64_t)
{
    return stage == VFS_ATOMIC_STAGE_WRITE ? 0 : 1;
}

// A save that breaks off must report failure and leave the previous file as it was, byte for byte.
TEST_F(ClientConfigTest, FailedUserFileWriteKeepsTheOldFile)
{
    const fs::path file = m_Dir / "kavrel.veskvs";
    ASSERT_TRUE(WriteUserSettings(file.c_str(), 0, 1280, 720, 2, true, false, 1));
    const std::string old = ReadText(file);
    VFS_SetAtomicHook(&FailWrites);
    test::LogLines log;
    EXPECT_FALSE(WriteUserSettings(file.c_str(), 0, 640, 480, 2, true, false, 1));
    // The hook is global, so it is removed directly after the one call that should fail; later
    // saves would fail too.
    VFS_SetAtomicHook(nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Can't write user settings <"));
    EXPECT_EQ(old, ReadText(file));
}

// The demo's files as the data builder writes them: the configuration names the data root's
// locations and both archives with their ids, and the start-up script's lines run.
TEST_F(ClientConfigTest, DemoConfigurationAndStartupScript)
{
    ASSERT_TRUE(appwriters::WriteAppDemoData(m_Dir));
    // The probe archive takes the place of the demo's resource file, since the configuration names
    // it and both archives must load.
    MakeArchive(m_Dir / "demo.vfsr", "demo");
    Seed("engine_config", "demo", m_Dir / "engine.veskvs");
    ASSERT_TRUE(VFS_AddRootPath(m_Dir.c_str()));
    // The archives' names are relative to the data folder, which the application makes current.
    const fs::path cwd = fs::current_path();
    fs::current_path(m_Dir);
    EngineConfig config;
    // The result is kept and asserted after the old folder is current again; an ASSERT that failed
    // here would leave the process in the test's folder.
    const bool read = ReadEngineConfig("engine.veskvs", config);
    fs::current_path(cwd);
    ASSERT_TRUE(read);
    EXPECT_NE(nullptr, m_Root->GetRootPath("game"));
    EXPECT_STREQ("Shaders\\", m_Root->GetRootPath("vs"));
    EXPECT_STREQ("Shaders\\", m_Root->GetRootPath("ps"));
    EXPECT_STREQ("UI\\strings.veskvs", config.localStringsFile.Get());
    ASSERT_EQ(2u, VFS_GetNumResourceFiles());
    EXPECT_EQ(StringToFourCC("DEMO"), VFS_GetResourceFile(0)->GetUnqiueId());
    IResourceFile* scripts = VFS_GetResourceFile(1);
    EXPECT_EQ(StringToFourCC("SCRP"), scripts->GetUnqiueId());
    // Looks the file up inside the archive by its full name with backslashes.
    EXPECT_NE(nullptr, scripts->GetFile("Scripts\\Effects\\Plume.vef"));

    ParseArgs args(ConCommand::kMaxArgs, ConCommand::kLineBufferSize);
    // Installs a local parser for the console and remembers the one before. It must be put back
    // before this function returns, or the console would hold a pointer to a dead object.
    ParseArgs* previous = ConCommand::SetParseArgs(&args);
    ConVar* viewdist = ConVar::Find("cl_viewdist");
    ASSERT_NE(nullptr, viewdist);
    test::LogLines out;
    EXPECT_NE(0, ConCommand::ExecuteFile("scripts\\startup.vesk", &out));
    ConCommand::SetParseArgs(previous);
    EXPECT_FLOAT_EQ(1000.0f, viewdist->GetFloat());
    // A text variable is printed in quotes and a boolean as a word, so these lines show that the
    // script's commands ran and printed.
    EXPECT_TRUE(out.Contains("g_levelsdir = \"Levels\\\""));
    EXPECT_TRUE(out.Contains("cl_camplayer = true"));
    viewdist->SetFloat(0.0f);
}

} // namespace
} // namespace Vesk::kavrel
