// Names that come from data files and the console stay inside the data roots: an absolute name,
// or one that climbs out with "..", opens nothing even when the file is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/FXParser.h"
#include "Core/FileCache.h"
#include "Core/OutputDevice.h"
#include "Core/RootServer.h"
#include "UI/ConCommand.h"
#include "resvault/resvault.h"

namespace Vesk
{
namespace
{

namespace fs = std::filesystem;

struct Capture : OutputDevice
{
    void Write(const char* t) override { text += t; }
    std::string text;
};

struct Reader : IFXParserReader
{
    void OnError(const char* message) override { errors.emplace_back(message); }
    void OnCommand(const char* name, const char* const*, int32_t) override { commands.emplace_back(name); }
    std::vector<std::string> errors, commands;
};

class SafeNames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One folder per test: ctest runs the cases of this fixture side by side.
        m_Dir = fs::path(VESK_TEST_TMP_DIR) / "safe_names" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir / "data");
        // Files the engine may open by their full path, but data may not name.
        Put("outside.cfg", "rec outside\r\n");
        Put("outside.fx", "secret;\r\n");
        m_Server.SetRootPath("data", (m_Dir / "data").string().append("/").c_str());
    }
    void Put(const char* name, const std::string& text) { std::ofstream(m_Dir / name, std::ios::binary) << text; }
    std::string Full(const char* name) const { return (m_Dir / name).string(); }

    RootServer m_Server; // starts the file system library
    fs::path m_Dir;
};

TEST_F(SafeNames, ConsoleCommandFilesInsideTheRootsOnly)
{
    // ExecuteFile gives 1 for a file it opened and ran, 0 for one it could not open.
    Capture out;
    EXPECT_EQ(ConCommand::ExecuteFile(Full("outside.cfg").c_str(), &out), 0);
    EXPECT_EQ(ConCommand::ExecuteFile("data:../outside.cfg", &out), 0);
    Put("data/inside.cfg", "rec inside\r\n");
    ASSERT_EQ(VFS_AddRootPath(m_Dir.string().c_str()), 1);
    EXPECT_EQ(ConCommand::ExecuteFile("data/inside.cfg", &out), 1);
}

TEST_F(SafeNames, EffectIncludesInsideTheRootsOnly)
{
    // The engine opens the main file by its full path; its includes come from the data.
    for (const std::string& include : {Full("outside.fx"), std::string("data:..\\outside.fx")})
    {
        Put("main.fx", "#include \"" + include + "\"\r\nint Main = 1;\r\n");
        Reader reader;
        FXParser parser;
        EXPECT_TRUE(parser.Parse(Full("main.fx").c_str(), &reader, nullptr));
        ASSERT_EQ(reader.errors.size(), 1u) << include;
        EXPECT_NE(reader.errors[0].find("FXParser failed to include file (" + Full("main.fx") + "," + include),
                  std::string::npos)
            << reader.errors[0];
    }
}

TEST_F(SafeNames, FileCacheLoadsInsideTheRootsOnly)
{
    Put("data/rules.txt", "rules");
    FileCache cache;
    Capture log;
    OutputDevice* saved = GetLogOutputDevice();
    SetLogOutputDevice(&log);
    EXPECT_EQ(cache.Load(Full("outside.cfg").c_str()).data, nullptr);
    EXPECT_EQ(cache.Load("data:../outside.cfg").data, nullptr);
    const FileCache::Result inside = cache.Load("data:rules.txt");
    SetLogOutputDevice(saved);
    ASSERT_NE(inside.data, nullptr);
    EXPECT_EQ(std::string(inside.data, inside.size), "rules");
    EXPECT_EQ(cache.GetNumEntries(), 1u);
    EXPECT_NE(log.text.find("WARNING: Can't load file <" + Full("outside.cfg") + ">"), std::string::npos) << log.text;
    EXPECT_NE(log.text.find("WARNING: Can't load file <data:../outside.cfg>"), std::string::npos);
}

} // namespace
} // namespace Vesk
