// Extra parameters of entities: blocks of every value type, look-ups by name, and broken blocks
// (counts, sizes, offsets and terminators that do not fit the block) refused whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Audio/tests/AudioTestSupport.h"
#include "Client/app/ExParameters.h"
#include "Core/LoadBuffer.h"
#include "resvault/resvault.h"
#include "support/LogLines.h"

namespace Vesk::kavrel
{
namespace
{

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

void PutFloat(Bytes& b, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put(b, v);
}

// An extra-parameter block as the level file holds it.
struct BlockWriter
{
    std::string names;
    Bytes entries;
    uint32_t count = 0;

    uint32_t Name(const std::string& text)
    {
        const uint32_t offset = uint32_t(names.size());
        names += text;
        names += '\0';
        return offset;
    }
    // An entry: its three words, then its value bytes.
    void Entry(uint32_t type, uint32_t nameOffset, uint32_t third, const Bytes& value = {})
    {
        Put(entries, type);
        Put(entries, nameOffset);
        Put(entries, third);
        entries.insert(entries.end(), value.begin(), value.end());
        ++count;
    }
    Bytes Build() const { return Build(count, uint32_t(names.size())); }
    Bytes Build(uint32_t storedCount, uint32_t storedNameBytes) const
    {
        Bytes b;
        Put(b, storedCount);
        Put(b, storedNameBytes);
        b.insert(b.end(), names.begin(), names.end());
        b.insert(b.end(), entries.begin(), entries.end());
        return b;
    }
};

Bytes Floats(std::initializer_list<float> values)
{
    Bytes b;
    for (float f : values)
        PutFloat(b, f);
    return b;
}

Bytes Word(uint32_t v)
{
    Bytes b;
    Put(b, v);
    return b;
}

class ExParams : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        files = std::make_unique<test::AudioFiles>(std::string("exparams_") + info->name());
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
    }
    void TearDown() override { files.reset(); }

    // Loads the block from a file (also kept as a fuzz seed), behind some bytes of the entity's
    // record as in a level file; the block ends the file, so a cut block reads short.
    bool Load(ExParameters& params, const Bytes& block, const std::string& name)
    {
        test::WriteSeed("ex_parameters", name + ".bin", block);
        Bytes file = {0xAA, 0xBB};
        file.insert(file.end(), block.begin(), block.end());
        IFileStream* stream = VFS_OpenFile(files->Write(name + ".bin", file).c_str(), VFS_OPEN_EXISTING);
        EXPECT_NE(stream, nullptr);
        if (stream == nullptr)
            return false;
        stream->Seek(2, SEEK_SET);
        const bool ok = params.Load(stream);
        VFS_CloseFile(stream);
        return ok;
    }

    std::unique_ptr<test::AudioFiles> files;
};

TEST_F(ExParams, EveryValueType)
{
    BlockWriter w;
    const uint32_t speed = w.Name("Speed");
    const uint32_t label = w.Name("Label");
    w.Name("xxxxHello"); // the label's text lies five bytes after the label's name
    const uint32_t pos = w.Name("Position");
    const uint32_t color = w.Name("Color");
    const uint32_t mesh = w.Name("Helmet");
    const uint32_t count = w.Name("Count");
    const uint32_t flag = w.Name("Marker");
    const uint32_t odd = w.Name("Odd");
    w.Entry(1, speed, 0, Floats({2.5f}));
    w.Entry(4, label, 10); // "Hello": behind "Label\0" (6 bytes) and "xxxx"
    w.Entry(5, pos, 0, Floats({1.0f, 2.0f, 3.0f}));
    w.Entry(6, color, 0, Floats({0.1f, 0.2f, 0.3f, 0.4f}));
    w.Entry(11, mesh, 0, Word(1)); // a text and a number: the mesh name is the entry's own name
    w.Entry(2, count, 0, Word(uint32_t(-7)));
    w.Entry(12, flag, 0);
    w.Entry(99, odd, 0); // an unknown type stores nothing
    ExParameters params;
    ASSERT_TRUE(Load(params, w.Build(), "every_type"));
    ASSERT_EQ(params.GetNumParams(), 8u);

    EXPECT_EQ(params.GetEntry(0)->Float, 2.5f);
    EXPECT_STREQ(params.GetEntry(1)->String, "Hello");
    EXPECT_EQ(params.GetEntry(2)->Floats[2], 3.0f);
    EXPECT_EQ(params.GetEntry(3)->Floats[3], 0.4f);
    EXPECT_STREQ(params.GetEntry(4)->StringInt.Text, "Helmet");
    EXPECT_EQ(params.GetEntry(4)->StringInt.Number, 1);
    EXPECT_EQ(params.GetEntry(5)->Int, -7);
    EXPECT_EQ(params.GetEntry(7)->Type, 99u);

    struct Case
    {
        const char* name;
        int32_t index;
        const char* text; // FindString's answer: texts only
    };
    const Case cases[] = {
        {"label", 1, "Hello"}, {"HELMET", 4, "Helmet"}, {"Speed", 0, nullptr},
        {"Count", 5, nullptr}, {"Missing", -1, nullptr}, {"Odd", 7, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ExParameters::Entry* e = nullptr;
        EXPECT_EQ(params.Find(c.name, &e), c.index);
        if (c.index >= 0)
        {
            EXPECT_EQ(e, params.GetEntry(uint32_t(c.index)));
        }
        int32_t index = -2;
        const char* text = params.FindString(c.name, &index);
        if (c.text == nullptr)
        {
            EXPECT_EQ(text, nullptr);
        }
        else
        {
            EXPECT_STREQ(text, c.text);
        }
        EXPECT_EQ(index, c.index < 0 ? -2 : c.index);
    }
}

TEST_F(ExParams, FloatAndTextFromTheRecordExample)
{
    // Two entries, a float and a text whose third word is 5: the text starts five bytes after
    // the second entry's name.
    BlockWriter w;
    const uint32_t a = w.Name("Delay");
    const uint32_t b = w.Name("Open");
    w.Name("Door7");
    w.Entry(1, a, 0, Floats({0.75f}));
    w.Entry(4, b, 5);
    ExParameters params;
    ASSERT_TRUE(Load(params, w.Build(), "example"));
    EXPECT_EQ(params.GetEntry(0)->Float, 0.75f);
    EXPECT_STREQ(params.GetEntry(1)->String, "Door7");
}

TEST_F(ExParams, BrokenBlocksAreRefusedWhole)
{
    BlockWriter good;
    const uint32_t n = good.Name("Name");
    good.Name("Text");
    good.Entry(1, n, 0, Floats({1.0f}));
    good.Entry(4, n, 5);
    const uint32_t names = uint32_t(good.names.size());

    BlockWriter badName = good;
    badName.Entry(1, names, 0, Floats({1.0f})); // the name's offset is the area's end
    BlockWriter badText = good;
    badText.Entry(4, n, 100);
    BlockWriter wrapText = good;
    wrapText.Entry(4, 5, 0xFFFFFFFFu - 4); // offset + third wraps to 0 in 32 bits
    BlockWriter unterminated;
    unterminated.names = "NoEnd";
    unterminated.Entry(1, 0, 0, Floats({1.0f}));

    Bytes truncatedValue = good.Build();
    truncatedValue.resize(truncatedValue.size() - 2); // inside the last entry's third word
    Bytes truncatedNames = good.Build();
    truncatedNames.resize(8 + 3);

    struct Case
    {
        const char* what;
        Bytes block;
        const char* warning; // null: refused without a warning of its own
    };
    const Case cases[] = {
        {"empty_list", good.Build(0, names), nullptr},
        {"count_beyond_block", good.Build(0xFFFFFFFFu, names), "do not fit the block"},
        {"count_one_too_many", good.Build(3, names), "do not fit the block"},
        {"names_beyond_block", good.Build(2, 0xFFFFFFF0u), "do not fit the block"},
        {"name_past_area", badName.Build(), "name of entry 2 lies outside"},
        {"text_past_area", badText.Build(), "text of entry <Name> lies outside"},
        {"text_offset_wraps", wrapText.Build(), "lies outside"},
        {"unterminated_name", unterminated.Build(), "name of entry 0 lies outside"},
        {"short_value", truncatedValue, nullptr},
        {"short_names", truncatedNames, nullptr},
        {"header_only", Bytes{1, 0, 0}, nullptr},
    };
    ExParameters params;
    ASSERT_TRUE(Load(params, good.Build(), "good"));
    ASSERT_EQ(params.GetNumParams(), 2u);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::LogLines log;
        EXPECT_FALSE(Load(params, c.block, c.what));
        EXPECT_EQ(params.GetNumParams(), 0u); // nothing of a refused block is used
        EXPECT_EQ(params.Find("Name"), -1);
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Contains(std::string("WARNING: Entity parameters: ")));
            EXPECT_TRUE(log.Contains(c.warning));
        }
    }
    // The buffer stays for the next entity.
    ASSERT_TRUE(Load(params, good.Build(), "good_again"));
    EXPECT_EQ(params.GetNumParams(), 2u);
}

TEST_F(ExParams, BufferGrowsOnlyWhenNeeded)
{
    ExParameters params;
    EXPECT_FALSE(params.Reserve(0));
    EXPECT_FALSE(params.Reserve(-5));
    EXPECT_EQ(params.GetCapacity(), 0u);
    ASSERT_TRUE(params.Reserve(4096));
    EXPECT_EQ(params.GetCapacity(), 4096u);

    BlockWriter small;
    small.Entry(12, small.Name("A"), 0);
    ASSERT_TRUE(Load(params, small.Build(), "small"));
    EXPECT_EQ(params.GetCapacity(), 4096u);

    BlockWriter big;
    std::vector<uint32_t> offsets;
    for (int i = 0; i < 200; ++i)
        offsets.push_back(big.Name("Parameter" + std::to_string(i)));
    for (uint32_t o : offsets)
        big.Entry(5, o, 0, Floats({1, 2, 3}));
    ASSERT_TRUE(Load(params, big.Build(), "big"));
    EXPECT_GE(params.GetCapacity(), 200 * sizeof(ExParameters::Entry) + big.names.size());
    EXPECT_STREQ(params.GetEntry(199)->Name, "Parameter199");
    EXPECT_EQ(params.GetEntry(199)->Floats[1], 2.0f);

    params.Release();
    EXPECT_EQ(params.GetCapacity(), 0u);
    EXPECT_EQ(params.GetNumParams(), 0u);
}

} // namespace
} // namespace Vesk::kavrel
