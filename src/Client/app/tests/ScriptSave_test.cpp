// The "Stream" table: typed items in a save stream, read back in order, with the warnings and
// defaults of missing or mismatched items and no stream outside a save or load.
#include "Client/app/ScriptSave.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/LoadBuffer.h"
#include "Script/tests/ScriptHostFixture.h"
#include "tests/support/FuzzSeeds.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

constexpr uint32_t kChunk = 0x53435054u; // 'SCPT'

class StreamTable : public test::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        if (!LoadBuffer::IsInitialized())
        {
            LoadBuffer::Initialize(LoadBuffer::kDefaultSize);
            m_OwnBuffer = true;
        }
        ScriptSave::Register(&Mgr());
        m_Path = (std::filesystem::temp_directory_path() /
                  ("vesk-stream-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin"))
                     .string();
    }
    void TearDown() override
    {
        ScriptSave::ClearStreams();
        std::filesystem::remove(m_Path);
        if (m_OwnBuffer)
            LoadBuffer::Dispose();
        ScriptHostTest::TearDown();
    }

    // The script text run while the save stream writes one chunk; the chunk's body.
    std::vector<uint8_t> Write(const char* script)
    {
        ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, m_Path.c_str());
        EXPECT_NE(save, nullptr);
        save->BeginChunk(kChunk);
        ScriptSave::SetSaveStream(save);
        Mgr().RunString(script, false);
        ScriptSave::ClearStreams();
        save->EndChunk();
        EXPECT_TRUE(save->Close());
        save->Release();
        std::ifstream in(m_Path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_GE(bytes.size(), 8u);
        std::vector<uint8_t> body(bytes.begin() + 8, bytes.end());
        // Each body seeds the fuzz target that reads items back; its first byte picks the readers.
        std::vector<uint8_t> seed{uint8_t(m_Seeds)};
        seed.insert(seed.end(), body.begin(), body.end());
        test::WriteFuzzSeed("stream_items",
                            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                "_" + std::to_string(m_Seeds++),
                            seed);
        return body;
    }
    // The script text run while the load stream reads the chunk written last.
    void Read(const char* script)
    {
        ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, m_Path.c_str());
        ASSERT_NE(load, nullptr);
        ASSERT_TRUE(load->BeginChunk());
        ScriptSave::SetLoadStream(load);
        Mgr().RunString(script, false);
        ScriptSave::ClearStreams();
        load->EndChunk();
        load->Release();
    }

    bool m_OwnBuffer = false;
    std::string m_Path;
    int32_t m_Seeds = 0;
};

TEST_F(StreamTable, ItemsHaveTheirTagAndLayout)
{
    struct Case
    {
        const char* script;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        // 's', the count 4, the stream string's length 4, "abc" and its zero: 11 bytes.
        {"Stream.WriteString('abc')", {'s', 4, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0}},
        {"Stream.WriteInt(-2)", {'i', 0xFE, 0xFF, 0xFF, 0xFF}},
        {"Stream.WriteBool(true) Stream.WriteBool(false)", {'b', 1, 'b', 0}},
        {"Stream.WriteFloat(0.5)", {'f', 0, 0, 0, 0x3F}},
        // Write picks by type: a whole number is an int, a fraction a float; a table is nothing.
        {"Stream.Write(7) Stream.Write(0.5) Stream.Write({}) Stream.Write(true)",
         {'i', 7, 0, 0, 0, 'f', 0, 0, 0, 0x3F, 'b', 1}},
        {"Stream.Write('')", {'s', 1, 0, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Write(c.script), c.bytes) << c.script;
}

TEST_F(StreamTable, ValuesComeBackInTheOrderWritten)
{
    const std::string text(600, 'x');
    Write(("Stream.WriteInt(42) Stream.WriteBool(true) Stream.WriteFloat(2.25) Stream.WriteString('hello') "
           "Stream.Write('" + text + "') Stream.Write(-9) Stream.Write(1.5)")
              .c_str());
    Read("a = Stream.ReadInt() b = Stream.ReadBool() c = Stream.ReadFloat() d = Stream.ReadString() "
         "e = Stream.Read() f = Stream.Read() h = Stream.Read() g = tostring(a)..','..tostring(b)..','..c..','..d");
    EXPECT_EQ(RunAndGet(""), "42,true,2.25,hello");
    EXPECT_EQ(RunAndGet("", "e"), text); // longer than the fixed buffer: read whole
    EXPECT_EQ(RunAndGet("", "f"), "-9");
    EXPECT_EQ(RunAndGet("", "h"), "1.5");
}

TEST_F(StreamTable, MismatchesAndTheEndGiveDefaultsWithWarnings)
{
    test::LogLines log;
    // ReadInt on a 'b' item consumes the tag only; the next read takes the value byte (1) as
    // its tag.
    Write("Stream.WriteBool(true) Stream.WriteFloat(3)");
    Read("a = Stream.ReadInt() b = Stream.Read() g = tostring(a)..','..tostring(b)");
    EXPECT_EQ(RunAndGet(""), "0,nil");
    EXPECT_TRUE(log.Contains("WARNING: Script wants to read int, but stream value is <b>"));
    EXPECT_TRUE(log.Contains("WARNING: Unknown script value"));

    struct Case
    {
        const char* read;
        const char* expected;
        const char* warning;
    };
    const Case atEnd[] = {
        {"g = tostring(Stream.ReadInt())", "0", "WARNING: Script failed to read int"},
        {"g = tostring(Stream.ReadBool())", "false", "WARNING: Script failed to read bool"},
        {"g = tostring(Stream.ReadFloat())", "1", "WARNING: Script failed to read float"},
        {"g = '<'..Stream.ReadString()..'>'", "<>", "WARNING: Script failed to read string"},
        {"g = tostring(Stream.Read())", "nil", "WARNING: Failed to read script value"},
    };
    Write("");
    for (const Case& c : atEnd)
    {
        Read(c.read);
        EXPECT_EQ(RunAndGet(""), c.expected) << c.read;
        EXPECT_TRUE(log.Contains(c.warning)) << c.read;
    }
    // An item cut short: its tag is there, its value is not.
    Write("Stream.WriteInt(5)");
    {
        std::ofstream out(m_Path, std::ios::binary | std::ios::trunc);
        const uint8_t bytes[] = {'T', 'P', 'C', 'S', 3, 0, 0, 0, 'i', 5, 0};
        out.write(reinterpret_cast<const char*>(bytes), sizeof(bytes));
    }
    Read("g = tostring(Stream.ReadInt())");
    EXPECT_EQ(RunAndGet(""), "0");
}

TEST_F(StreamTable, WithoutAStreamNothingIsWrittenOrRead)
{
    test::LogLines log;
    EXPECT_EQ(RunAndGet("Stream.WriteInt(1) g = tostring(Stream.ReadInt())"), "nil");
    EXPECT_TRUE(log.Contains("WARNING: Stream: no save stream outside \"OnSave\""));
    EXPECT_TRUE(log.Contains("WARNING: Stream: no load stream outside \"OnLoad\""));
    // Arguments are checked by signature; WriteString reports under WriteInt's name. A reported
    // call still writes its item, of what the read gives, so the items after it stay in step.
    Write("Stream.WriteInt('x') Stream.WriteString({}) Stream.WriteFloat(true) Stream.WriteInt(7)");
    EXPECT_TRUE(m_Out.Has("Function <Stream.WriteInt> has inproper arguments, expected <n>"));
    EXPECT_TRUE(m_Out.Has("Function <Stream.WriteInt> has inproper arguments, expected <s>"));
    EXPECT_TRUE(m_Out.Has("Function <Stream.WriteFloat> has inproper arguments"));
    Read("g = Stream.ReadInt() .. '|' .. Stream.ReadString() .. '|' .. Stream.ReadFloat() .. '|' .. "
         "Stream.ReadInt()");
    EXPECT_EQ(RunAndGet("g = g"), "0||0|7");
}

} // namespace
} // namespace Vesk::kavrel
