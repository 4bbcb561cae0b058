// VScript images: written by the block builder, loaded, copied and written again; lookups by name
// and path; old layouts converted; damaged images refused.
#include "Core/VScript.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/LoadBuffer.h"
#include "Core/OutputDevice.h"
#include "Core/VScriptSave.h"
#include "resvault/resvault.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FatalTrap.h"

namespace Vesk
{
namespace
{

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class WarningLines : public OutputDevice
{
public:
    WarningLines() : m_Previous(GetLogOutputDevice()) { SetLogOutputDevice(this); }
    ~WarningLines() override { SetLogOutputDevice(m_Previous); }
    void Write(const char* text) override { lines.emplace_back(text); }
    bool Contains(const std::string& text) const
    {
        for (const std::string& line : lines)
        {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    std::vector<std::string> lines;

private:
    OutputDevice* m_Previous;
};

// The file system library started for the tests that read files.
struct VfsScope
{
    bool started = false;
    VfsScope() { started = VFS_IsInit() == 0 && VFS_Init() != 0; }
    ~VfsScope()
    {
        if (started)
            VFS_Shutdown();
    }
};

fs::path ScratchDir(const char* name)
{
    fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "vscript" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The image a tree writes (the version word and the tree, without the magic).
Bytes ImageOf(const VScriptSave::Block& root)
{
    char* data = nullptr;
    size_t size = 0;
    std::FILE* fp = open_memstream(&data, &size);
    EXPECT_TRUE(root.Write(fp));
    std::fclose(fp);
    Bytes bytes(data, data + size);
    std::free(data);
    return bytes;
}

// A settings tree with every value type, repeated names and ids.
void BuildSample(VScriptSave::Block& root)
{
    VScriptSave::Block* video = root.NewBlock("video");
    video->NewKey("width")->AddInt(1024);
    video->NewKey("gamma")->AddFloat(1.25f);
    video->NewKey("windowed")->AddBool(true);
    VScriptSave::Key* mode = video->NewKey("mode");
    mode->AddString("fullscreen");
    mode->AddToken("fast");
    VScriptSave::Key* range = video->NewKey("range");
    range->AddFloat(0.5f);
    range->AddFloat(2.0f);
    video->NewKey("Speed")->AddInt(1);
    video->NewKey("speed")->AddInt(2);
    VScriptSave::Block* fonts = root.NewBlock("fonts");
    fonts->NewBlock("font", "a")->NewKey("file")->AddString("a.ttf");
    fonts->NewBlock("other");
    fonts->NewBlock("FONT", "b")->NewKey("file")->AddString("b.ttf");
    fonts->NewBlock("font", "c");
    root.NewBlock("weapon", "pistol")->NewBlock("sound")->NewKey("file")->AddString("lower.wav");
    root.NewBlock("Weapon", "Pistol")->NewBlock("sound")->NewKey("file")->AddString("upper.wav");
    root.NewBlock("")->NewKey("hidden")->AddInt(5);
    root.NewKey("version")->AddInt(3);
}

// Tree equality: names, ids, keys and values in order.
void ExpectSameTree(const VScriptBlock* a, const VScriptBlock* b)
{
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_STREQ(a->GetName(), b->GetName());
    EXPECT_STREQ(a->GetId(), b->GetId());
    ASSERT_EQ(a->GetNumKeys(), b->GetNumKeys());
    ASSERT_EQ(a->GetNumBlocks(), b->GetNumBlocks());
    for (uint32_t k = 0; k < a->GetNumKeys(); ++k)
    {
        const VScriptKey* ka = a->GetKey(int32_t(k));
        const VScriptKey* kb = b->GetKey(int32_t(k));
        EXPECT_STREQ(ka->GetName(), kb->GetName());
        ASSERT_EQ(ka->GetNumValues(), kb->GetNumValues());
        for (uint32_t v = 0; v < ka->GetNumValues(); ++v)
        {
            const VScriptValue* va = ka->GetValues()[v];
            const VScriptValue* vb = kb->GetValues()[v];
            ASSERT_EQ(va->Type, vb->Type);
            if (va->Type == VScriptKey::T_STRING || va->Type == VScriptKey::T_TOKEN)
                EXPECT_STREQ(va->Text, vb->Text);
            else
                EXPECT_EQ(va->Int, vb->Int);
        }
    }
    for (uint32_t i = 0; i < a->GetNumBlocks(); ++i)
        ExpectSameTree(a->GetBlock(int32_t(i)), b->GetBlock(int32_t(i)));
}

void WriteSeed(const char* name, const Bytes& bytes)
{
    fs::path dir = fs::path(VESK_FUZZ_SEED_DIR) / "vscript_image";
    fs::create_directories(dir);
    WriteFile(dir / name, bytes);
}

// --- Writing, loading and copying ---------------------------------------------------------------

TEST(VScriptTest, WrittenSavedLoadedCopiedAndSavedAgainIsByteIdentical)
{
    VfsScope vfs;
    fs::path dir = ScratchDir("roundtrip");
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    BuildSample(root);
    ASSERT_TRUE(root.Save((dir / "a.veskvs").c_str()));
    Bytes first = ReadFile(dir / "a.veskvs");
    ASSERT_GE(first.size(), 8u);
    EXPECT_EQ(0, std::memcmp(first.data(), "VDVS\0\x02\0\0", 8));
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir), fs::directory_iterator{})); // nothing beside it
    WriteSeed("sample", Bytes(first.begin() + 4, first.end()));

    VScript script;
    ASSERT_TRUE(script.Load((dir / "a.veskvs").c_str()));
    EXPECT_EQ(2u, script.GetStorageKind());
    const VScriptBlock* loaded = script.GetRootBlock();
    EXPECT_STREQ("root", loaded->GetName());
    EXPECT_EQ(1u, loaded->GetNumKeys());
    EXPECT_EQ(5u, loaded->GetNumBlocks());

    VScriptSave::Block copy;
    copy.CopyFrom(loaded);
    // A copied block holds its child blocks before its keys; the file is the same.
    ASSERT_TRUE(copy.Save((dir / "b.veskvs").c_str()));
    EXPECT_EQ(first, ReadFile(dir / "b.veskvs"));

    // Bit 0 of the flags: the image comes from the load buffer.
    LoadBuffer::Initialize(1 << 20);
    {
        VScript again;
        ASSERT_TRUE(again.Load((dir / "b.veskvs").c_str(), 1));
        EXPECT_EQ(1u, again.GetStorageKind());
        ExpectSameTree(loaded, again.GetRootBlock());
    }
    LoadBuffer::Dispose();
}

TEST(VScriptTest, StringFieldsArePaddedToTheNextMultipleOfFour)
{
    VScriptSave::Block root;
    root.SetName("abc"); // 3 characters: a 4-byte field
    root.NewKey("abcd")->AddString("");
    Bytes image = ImageOf(root);
    // version, 6 header words, 1 key slot, then the name field.
    const uint8_t nameField[] = {4, 0, 0, 0, 'a', 'b', 'c', 0};
    ASSERT_GE(image.size(), 4u + 28u + 8u + 8u);
    EXPECT_EQ(0, std::memcmp(image.data() + 32, nameField, 8));
    // The empty id: size 4 and four zero bytes.
    const uint8_t idField[] = {4, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(image.data() + 40, idField, 8));
    // The key: name slot, count 1, value-array slot, 1 value slot, then "abcd" in an 8-byte field.
    const uint8_t keyName[] = {8, 0, 0, 0, 'a', 'b', 'c', 'd', 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(image.data() + 48 + 16, keyName, 12));
    WriteSeed("small", image);

    VScript script;
    ASSERT_NE(nullptr, script.Load(image.data(), uint32_t(image.size()), "small"));
    EXPECT_EQ(0u, script.GetStorageKind()); // the caller's image
    EXPECT_STREQ("", script.GetRootBlock()->GetKey("ABCD")->GetString(0));
}

TEST(VScriptTest, SaveFailureKeepsTheOldFile)
{
    fs::path dir = ScratchDir("savefail");
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("a")->AddInt(1);
    fs::path target = dir / "settings.veskvs";
    ASSERT_TRUE(root.Save(target.c_str()));
    Bytes before = ReadFile(target);
    // A write that fails (as on a full disk): the save fails and the old file stays.
    VFS_SetAtomicHook([](int stage, const char*, uint64_t) { return stage == VFS_ATOMIC_STAGE_WRITE ? 0 : 1; });
    root.NewKey("b")->AddInt(2);
    EXPECT_FALSE(root.Save(target.c_str()));
    VFS_SetAtomicHook(nullptr);
    EXPECT_EQ(before, ReadFile(target));
    EXPECT_FALSE(root.Save((dir / "missing" / "x.veskvs").c_str()));
    // Killed just before the new file would replace the old one: the old one stays, and the next
    // save removes what the killed one left.
    vtest::ChildResult killed = vtest::RunInChild(
        [&]
        {
            vtest::KillInsideWrite("settings.veskvs", UINT64_MAX);
            return root.Save(target.c_str()) ? 1 : 2;
        });
    EXPECT_EQ(SIGKILL, killed.signal);
    EXPECT_EQ(before, ReadFile(target));
    ASSERT_TRUE(root.Save(target.c_str()));
    EXPECT_NE(before, ReadFile(target));
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
    // A device that refuses writes: the failed write is reported.
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full != nullptr)
    {
        std::setvbuf(full, nullptr, _IONBF, 0);
        EXPECT_FALSE(root.Write(full));
        std::fclose(full);
    }
}

TEST(VScriptTest, KeyValueEditing)
{
    VScriptSave::Block root;
    VScriptSave::Key* key = root.NewKey("K");
    key->AddInt(1);
    key->SetInt(0, 9);
    key->AddFloat(1.0f);
    key->SetInt(1, 7); // the integer bits, the type stays float
    key->AddBool(false);
    key->SetBool(2, true);
    EXPECT_EQ(uint32_t(VScriptKey::T_INT), key->GetValue(0).Type);
    EXPECT_EQ(9u, key->GetValue(0).Number);
    EXPECT_EQ(uint32_t(VScriptKey::T_FLOAT), key->GetValue(1).Type);
    EXPECT_EQ(7u, key->GetValue(1).Number);
    EXPECT_EQ(1u, key->GetValue(2).Number);
    EXPECT_FATAL(key->SetInt(3, 1), "index>=0&&index<m_Values.Size()");
    EXPECT_EQ(key, root.FindKey("k"));
    EXPECT_EQ(nullptr, VScriptSave::Block().FindKey("k"));
    VScriptSave::Block* child = root.NewBlock("Child");
    EXPECT_EQ(child, root.FindBlock("CHILD"));
    root.ClearAll();
    EXPECT_EQ(0, root.GetNumKeys());
    EXPECT_EQ(0, root.GetNumBlocks());
}

// --- Lookups ------------------------------------------------------------------------------------

class VScriptLookupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        BuildSample(root);
        m_Image = ImageOf(root);
        ASSERT_NE(nullptr, m_Script.Load(m_Image.data(), uint32_t(m_Image.size()), "sample"));
    }
    Bytes m_Image;
    VScript m_Script;
};

TEST_F(VScriptLookupTest, TypedGetters)
{
    const VScriptBlock* video = m_Script.GetBlock("video");
    ASSERT_NE(nullptr, video);
    int32_t width = 0;
    EXPECT_TRUE(video->GetInt("WIDTH", width));
    EXPECT_EQ(1024, width);
    int32_t unchanged = 77;
    EXPECT_FALSE(video->GetInt("gamma", unchanged)); // a float
    EXPECT_EQ(77, unchanged);
    float gamma = 0;
    EXPECT_TRUE(video->GetFloat("gamma", gamma));
    EXPECT_EQ(1.25f, gamma);
    bool windowed = false;
    EXPECT_TRUE(video->GetBool("windowed", windowed));
    EXPECT_TRUE(windowed);
    float one = -1;
    EXPECT_FALSE(video->GetFloat("range", one)); // two values
    float two[2] = {0, 0};
    EXPECT_TRUE(video->GetFloats("range", two, 2));
    EXPECT_EQ(0.5f, two[0]);
    EXPECT_EQ(2.0f, two[1]);
    EXPECT_FATAL(video->GetFloats("range", two, 3), "a<m_NumValues");
    EXPECT_EQ(nullptr, video->GetString("mode")); // two values
    BufString<32, 0> text("keep");
    EXPECT_FALSE(video->GetBufString("missing", text));
    EXPECT_STREQ("keep", text.Get());
    char c = 0;
    EXPECT_TRUE(video->GetChar("width", c)); // 1024: low byte 0
    EXPECT_EQ(0, c);

    const VScriptKey* mode = video->GetKey("mode");
    EXPECT_TRUE(mode->CheckArgs("st"));
    EXPECT_FALSE(mode->CheckArgs("ss"));
    EXPECT_FALSE(mode->CheckArgs("s"));
    EXPECT_STREQ("fast", mode->GetText(1));
    EXPECT_STREQ("fullscreen", mode->GetString(0));
    EXPECT_FATAL(mode->GetString(1), "m_Values[a]->Type==T_STRING");
    EXPECT_FATAL(mode->GetInt(2), "arg<m_NumValues");
    EXPECT_FALSE(m_Script.GetBlock("fonts/font")->GetKey("file")->CheckArgs("ss"));

    // Two keys Speed and speed: the first wins.
    EXPECT_EQ(1, video->GetKey("SPEED")->GetInt(0));
    EXPECT_EQ(2u, video->CountKeys("speed"));
}

TEST_F(VScriptLookupTest, PathsAndIterators)
{
    EXPECT_EQ(3u, m_Script.CountBlocks("fonts/font"));
    EXPECT_EQ(0u, m_Script.CountBlocks("nothing/font"));
    VScriptIterator it;
    std::vector<std::string> ids;
    for (const VScriptBlock* b = m_Script.FindFirstBlock("fonts/font", it); b != nullptr;
         b = m_Script.FindNextBlock(it))
        ids.emplace_back(b->GetId());
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), ids);
    EXPECT_EQ(nullptr, m_Script.FindNextBlock(it));

    const VScriptKey* file = m_Script.GetKeyByPath("fonts/font/file");
    ASSERT_NE(nullptr, file);
    EXPECT_STREQ("a.ttf", file->GetString(0));
    EXPECT_EQ(nullptr, m_Script.GetKeyByPath("fonts/none/file"));
    EXPECT_EQ(nullptr, m_Script.GetBlock("fonts/none"));
    // An empty segment looks for a child with an empty name.
    const VScriptBlock* root = m_Script.GetRootBlock();
    EXPECT_EQ(nullptr, root->GetBlockByPath("fonts//font"));
    ASSERT_NE(nullptr, root->GetKeyByPath("/hidden"));
    EXPECT_EQ(nullptr, root->GetChildBlock("font", "B"));
    EXPECT_NE(nullptr, root->GetChildBlock("weapon", "PISTOL"));
    EXPECT_FATAL(root->GetBlockByPath((std::string(300, 'a') + "/" + std::string(300, 'b')).c_str()),
                 "strlen(name)<512");

    VScriptIterator keys;
    EXPECT_NE(nullptr, m_Script.FindFirstKey("video/speed", keys));
    EXPECT_EQ(2, m_Script.FindNextKey(keys)->GetInt(0));
    EXPECT_EQ(nullptr, m_Script.FindNextKey(keys));

    VScriptPathCache cache(root);
    int32_t width = 0;
    EXPECT_TRUE(cache.GetInt("video/width", width));
    EXPECT_EQ(1024, width);
    float gamma = 0;
    EXPECT_TRUE(cache.GetFloat("video/gamma", gamma));
    int32_t version = 0;
    EXPECT_TRUE(cache.GetInt("version", version));
    EXPECT_EQ(3, version);
    bool flag = true;
    EXPECT_FALSE(cache.GetBool("nothing/here/windowed", flag));
    EXPECT_TRUE(flag);
    VScriptPathCache::Result r = cache.Resolve("fonts/font/file");
    EXPECT_EQ(root->GetBlockByPath("fonts/font"), r.Block);
    EXPECT_STREQ("file", r.Name);
}

TEST_F(VScriptLookupTest, FindBlockWithIdsAndSplitAt)
{
    const VScriptBlock* root = m_Script.GetRootBlock();
    const VScriptBlock* sound = VScriptEx::FindBlock(root, "WEAPON@Pistol/sound");
    ASSERT_NE(nullptr, sound);
    EXPECT_STREQ("upper.wav", sound->GetString("file"));
    EXPECT_STREQ("lower.wav", VScriptEx::FindBlock(root, "weapon@pistol/sound")->GetString("file"));
    EXPECT_EQ(nullptr, VScriptEx::FindBlock(root, "weapon@PISTOL"));
    EXPECT_EQ(root, VScriptEx::FindBlock(root, ""));
    EXPECT_EQ(nullptr, VScriptEx::FindBlock(root, "/video"));
    EXPECT_EQ(root->GetChildBlock("video"), VScriptEx::FindBlock(root, "video"));

    char a[8], b[8];
    VScriptEx::SplitAt("a#b#c", '#', a, sizeof(a), b, sizeof(b));
    EXPECT_STREQ("a", a);
    EXPECT_STREQ("b#c", b);
    VScriptEx::SplitAt("nosep", '#', a, sizeof(a), b, sizeof(b));
    EXPECT_STREQ("nosep", a);
    EXPECT_STREQ("", b);
    // A part that fills its buffer exactly is complete and fine.
    VScriptEx::SplitAt("1234567#x", '#', a, sizeof(a), b, sizeof(b));
    EXPECT_STREQ("1234567", a);
    EXPECT_FATAL(VScriptEx::SplitAt("12345678#x", '#', a, sizeof(a), b, sizeof(b)), "NULL");
}

// Equal ignoring the case of 'a' to 'z' only, as the names compare.
bool SameNameIgnoringCase(const char* a, const char* b)
{
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    for (;; ++a, ++b)
    {
        if (fold(*a) != fold(*b))
            return false;
        if (*a == '\0')
            return true;
    }
}

// Lookups by name against a plain walk of the loaded tree: names that differ only in case, names
// that are prefixes of others, repeated names (the first in file order wins, and the first of the
// type asked for), names about eight characters long that differ before, at and after the eighth,
// characters beside 'a' and 'z' that do not fold, bytes above 127, two pairs of names of one hash
// (one pair alike in their first eight characters, one in the rest), several hundred children, and
// names that are not there.
TEST(VScriptTest, LookupsByNameFindWhatAWalkOfTheChildrenFinds)
{
    const char* const names[] = {"a", "A", "ab", "Ab", "abc", "b", "B", "block", "BLOCK", "Block7", "", "x/y",
                                 "abcdefg", "ABCDEFGH", "abcdefgh", "abcdefghi", "abcdefgHI", "abcdefgxi",
                                 "abcdefghiJ", "abcdefghijklmnop", "ABCDEFGHIJKLMNOq", "abcdefghijklmnopq",
                                 "abcdefghijklmnoq", "x`", "x@", "x{", "x[", "\xe9t\xe9", "\xc9T\xc9",
                                 "Setting_2831882", "setting_7525330", "00667870tail", "00730508TAIL"};
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    int serial = 0;
    for (const char* blockName : names)
    {
        if (std::strchr(blockName, '/') != nullptr)
            continue;
        VScriptSave::Block* block = root.NewBlock(blockName);
        for (const char* keyName : names)
        {
            if (serial % 3 == 0)
                block->NewKey(keyName)->AddFloat(float(serial++));
            else
                block->NewKey(keyName)->AddInt(serial++);
        }
        for (int i = 0; i < 300; ++i)
            block->NewKey(("k" + std::to_string(i)).c_str())->AddInt(serial++);
        block->NewBlock("inner")->NewKey("deep")->AddInt(serial++);
    }
    for (int i = 0; i < 300; ++i)
        root.NewBlock(("n" + std::to_string(i)).c_str())->NewKey("v")->AddInt(serial++);
    const Bytes image = ImageOf(root);
    VScript script;
    ASSERT_NE(nullptr, script.Load(image.data(), uint32_t(image.size()), "names"));
    const VScriptBlock* top = script.GetRootBlock();

    auto firstBlock = [](const VScriptBlock* b, const std::string& name) -> const VScriptBlock*
    {
        for (uint32_t i = 0; i < b->GetNumBlocks(); ++i)
            if (SameNameIgnoringCase(b->GetBlock(int32_t(i))->GetName(), name.c_str()))
                return b->GetBlock(int32_t(i));
        return nullptr;
    };
    // The first key of the name, of one value of the type when one is given.
    auto firstKey = [](const VScriptBlock* b, const std::string& name, int type = -1) -> const VScriptKey*
    {
        for (uint32_t i = 0; i < b->GetNumKeys(); ++i)
        {
            const VScriptKey* key = b->GetKey(int32_t(i));
            if (SameNameIgnoringCase(key->GetName(), name.c_str()) &&
                (type < 0 || (key->GetNumValues() == 1 && key->GetValues()[0]->Type == uint32_t(type))))
                return key;
        }
        return nullptr;
    };
    std::vector<std::string> queries = {"n0", "N299", "n300", "k299", "K0", "missing", "inner", "INNER", "deep"};
    for (const char* n : names)
    {
        queries.push_back(n);
        std::string upper = n;
        for (char& c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        queries.push_back(upper);
    }
    for (const std::string& q : queries)
    {
        SCOPED_TRACE(q);
        const VScriptBlock* block = firstBlock(top, q);
        EXPECT_EQ(block, top->GetChildBlock(q.c_str()));
        if (q.find('/') == std::string::npos)
        {
            EXPECT_EQ(block, top->GetBlockByPath(q.c_str()));
        }
        EXPECT_EQ(firstKey(top, q), top->GetKey(q.c_str()));
        for (const std::string& inner : queries)
        {
            if (block == nullptr || inner.find('/') != std::string::npos)
                continue;
            const VScriptKey* key = firstKey(block, inner);
            EXPECT_EQ(key, top->GetKeyByPath((q + "/" + inner).c_str())) << inner;
            EXPECT_EQ(key, block->GetKey(inner.c_str())) << inner;
            const VScriptKey* asInt = firstKey(block, inner, VScriptKey::T_INT);
            int32_t i = -1;
            EXPECT_EQ(asInt != nullptr, block->GetInt(inner.c_str(), i)) << inner;
            EXPECT_EQ(asInt != nullptr ? asInt->GetInt(0) : -1, i) << inner;
            const VScriptKey* asFloat = firstKey(block, inner, VScriptKey::T_FLOAT);
            float f = -1;
            EXPECT_EQ(asFloat != nullptr, block->GetFloat(inner.c_str(), f)) << inner;
            EXPECT_EQ(asFloat != nullptr ? asFloat->GetFloat(0) : -1.0f, f) << inner;
            const VScriptBlock* innerBlock = firstBlock(block, "inner");
            if (innerBlock != nullptr && inner == "deep")
            {
                EXPECT_EQ(firstKey(innerBlock, "deep"), top->GetKeyByPath((q + "/INNER/" + inner).c_str()));
                EXPECT_EQ(innerBlock, top->GetBlockByPath((q + "/inner").c_str()));
            }
        }
    }
}

// An image whose last name ends on the last byte of a page that the next one, unreadable, follows,
// and paths that end there too: loading and looking up read no byte past them and find what the
// same lookups find in ordinary memory.
TEST(VScriptTest, NamesAndPathsEndingBeforeAnUnreadablePage)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    const char* const names[] = {"k", "key1234", "key12345", "key123456", "a_rather_longer_key"};
    for (const char* blockName : {"dir", "directory_name"})
    {
        VScriptSave::Block* block = root.NewBlock(blockName);
        int value = 0;
        for (const char* name : names)
            block->NewKey(name)->AddInt(++value);
    }
    VScriptSave::Block* last = root.NewBlock("last");
    for (const char* name : names)
        last->NewKey(name); // no values: the image ends with a name
    const Bytes image = ImageOf(root);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    ASSERT_LT(image.size() + 64, page);
    char* pages = static_cast<char*>(mmap(nullptr, page * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(MAP_FAILED, static_cast<void*>(pages));
    ASSERT_EQ(0, mprotect(pages + page, page, PROT_NONE));
    // The writer pads the last name to four bytes: the image ends at the page's end, its last name
    // within the page's last eight bytes.
    uint8_t* edgeImage = reinterpret_cast<uint8_t*>(pages + page - image.size());
    std::memcpy(edgeImage, image.data(), image.size());
    VScript edge;
    VScript plain;
    ASSERT_NE(nullptr, edge.Load(edgeImage, uint32_t(image.size()), "edge"));
    ASSERT_NE(nullptr, plain.Load(image.data(), uint32_t(image.size()), "plain"));
    for (const char* blockName : {"dir", "DIRECTORY_NAME", "last", "none"})
    {
        for (const char* name : names)
        {
            const std::string path = std::string(blockName) + "/" + name;
            char* edgePath = pages + page - (path.size() + 1);
            std::memcpy(edgePath, path.c_str(), path.size() + 1);
            const VScriptKey* found = edge.GetKeyByPath(edgePath);
            const VScriptKey* expected = plain.GetKeyByPath(path.c_str());
            ASSERT_EQ(expected != nullptr, found != nullptr) << path;
            if (found == nullptr)
                continue;
            EXPECT_STREQ(expected->GetName(), found->GetName()) << path;
            EXPECT_EQ(expected->GetNumValues(), found->GetNumValues()) << path;
            const VScriptBlock* block = edge.GetBlock(blockName);
            char* edgeName = pages + page - (std::strlen(name) + 1);
            std::memcpy(edgeName, name, std::strlen(name) + 1);
            EXPECT_EQ(found, block->GetKey(edgeName)) << path;
        }
    }
    EXPECT_EQ(0, munmap(pages, page * 2));
}

TEST(VScriptTest, LoadBlockByFileAndBlockName)
{
    VfsScope vfs;
    fs::path dir = ScratchDir("loadblock");
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewBlock("logic")->NewKey("depth")->AddInt(4);
    ASSERT_TRUE(root.Save((dir / "ai.veskvs").c_str()));
    VScript script;
    std::string name = (dir / "ai.veskvs").string() + "#logic";
    const VScriptBlock* logic = VScriptEx::LoadBlock(name.c_str(), script);
    ASSERT_NE(nullptr, logic);
    EXPECT_STREQ("logic", logic->GetName());
    EXPECT_EQ(nullptr, VScriptEx::LoadBlock((dir / "none.veskvs").c_str(), script));
}

// --- Old layouts --------------------------------------------------------------------------------

void PutU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutOldString(Bytes& out, const std::string& s)
{
    PutU32(out, uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// The old layout of the tree: root{ key "speed" = 1.5f, "name" = "abc" token "tk" bool 1;
//   block "child"@"x" { key "n" = 7 } }
Bytes OldImage(uint32_t version)
{
    Bytes out;
    PutU32(out, version);
    if (version == 0x101)
    {
        PutU32(out, 11);
        PutU32(out, 22);
        PutU32(out, 33);
    }
    PutOldString(out, "root");
    PutOldString(out, "");
    PutU32(out, 1); // child blocks
    PutU32(out, 2); // keys
    PutOldString(out, "speed");
    PutU32(out, 1);
    PutU32(out, VScriptKey::T_FLOAT);
    float f = 1.5f;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutU32(out, bits);
    PutOldString(out, "name");
    PutU32(out, 3);
    PutU32(out, VScriptKey::T_STRING);
    PutOldString(out, "abc");
    PutU32(out, VScriptKey::T_TOKEN);
    PutOldString(out, "tk");
    PutU32(out, VScriptKey::T_BOOL);
    PutU32(out, 1);
    PutOldString(out, "child");
    PutOldString(out, "x");
    PutU32(out, 0);
    PutU32(out, 1);
    PutOldString(out, "n");
    PutU32(out, 1);
    PutU32(out, VScriptKey::T_INT);
    PutU32(out, 7);
    return out;
}

TEST(VScriptTest, OldVersionsConvertToTheSameTree)
{
    WarningLines log;
    Bytes v100 = OldImage(0x100);
    Bytes v101 = OldImage(0x101);
    WriteSeed("old100", v100);
    WriteSeed("old101", v101);
    VScript a, b;
    ASSERT_NE(nullptr, a.Load(v100.data(), uint32_t(v100.size()), "old-a"));
    ASSERT_NE(nullptr, b.Load(v101.data(), uint32_t(v101.size()), "old-b"));
    EXPECT_TRUE(
        log.Contains("WARNING: Deprecated vscript version 0x100 loading (performance issue) (old-a).."));
    EXPECT_TRUE(
        log.Contains("WARNING: Deprecated vscript version 0x101 loading (performance issue) (old-b).."));
    EXPECT_EQ(2u, a.GetStorageKind());
    ExpectSameTree(a.GetRootBlock(), b.GetRootBlock());
    const VScriptBlock* root = a.GetRootBlock();
    float speed = 0;
    EXPECT_TRUE(root->GetFloat("speed", speed));
    EXPECT_EQ(1.5f, speed);
    EXPECT_TRUE(root->GetKey("name")->CheckArgs("stb"));
    EXPECT_STREQ("tk", root->GetKey("name")->GetText(1));
    EXPECT_STREQ("x", root->GetChildBlock("child")->GetId());
    int32_t n = 0;
    EXPECT_TRUE(a.GetBlock("child")->GetInt("n", n));
    EXPECT_EQ(7, n);

    // Converted and written again: the writer's current layout of the same tree.
    VScriptSave::Block copy;
    copy.CopyFrom(root);
    Bytes image = ImageOf(copy);
    VScript c;
    ASSERT_NE(nullptr, c.Load(image.data(), uint32_t(image.size()), "current"));
    ExpectSameTree(root, c.GetRootBlock());
}

// --- Refused images -----------------------------------------------------------------------------

// An image made by hand: a chain of the given number of nested blocks named "d", no keys.
Bytes ChainImage(uint32_t blocks)
{
    Bytes out;
    PutU32(out, VScript::kVersion);
    for (uint32_t i = 0; i < blocks; ++i)
    {
        const uint32_t children = i + 1 < blocks ? 1 : 0;
        for (uint32_t word : {0u, 0u, 0u, children, 0u, 0u})
            PutU32(out, word);
        if (children != 0)
            PutU32(out, 0);
        PutU32(out, 4);
        out.insert(out.end(), {'d', 0, 0, 0});
        PutU32(out, 4);
        PutU32(out, 0);
    }
    return out;
}

// A chain of nested blocks below the root; returns the innermost one.
VScriptSave::Block* NestBlocks(VScriptSave::Block& root, uint32_t levels)
{
    VScriptSave::Block* b = &root;
    for (uint32_t i = 0; i < levels; ++i)
        b = b->NewBlock("d");
    return b;
}

// What Write gives, or nothing when it refuses.
bool TryImageOf(const VScriptSave::Block& root, Bytes& bytes)
{
    char* data = nullptr;
    size_t size = 0;
    std::FILE* fp = open_memstream(&data, &size);
    bool ok = root.Write(fp);
    std::fclose(fp);
    bytes.assign(data, data + size);
    std::free(data);
    return ok;
}

TEST(VScriptTest, WriterAndLoaderAgreeOnTheDeepestTree)
{
    for (uint32_t levels : {VScript::kMaxDepth, VScript::kMaxDepth + 1})
    {
        SCOPED_TRACE(levels);
        const bool readable = levels <= VScript::kMaxDepth;
        WarningLines log;
        VScriptSave::Block root;
        root.SetName("d");
        NestBlocks(root, levels)->NewKey("leaf")->AddInt(7);
        Bytes written;
        EXPECT_EQ(readable, TryImageOf(root, written));
        EXPECT_EQ(!readable,
                  log.Contains("WARNING: Vscript tree nested deeper than 256 blocks is not written"));

        // The loader takes or refuses the same depth, whoever made the image.
        Bytes chain = ChainImage(levels + 1);
        VScript script;
        EXPECT_EQ(readable, script.Load(chain.data(), uint32_t(chain.size()), "chain") != nullptr);
        if (!readable)
        {
            EXPECT_TRUE(written.empty()); // nothing of a refused tree is written
            continue;
        }
        VScript loaded;
        ASSERT_NE(nullptr, loaded.Load(written.data(), uint32_t(written.size()), "deepest"));
        const VScriptBlock* b = loaded.GetRootBlock();
        for (uint32_t i = 0; i < levels; ++i)
            b = b->GetBlock(0);
        EXPECT_EQ(7, b->GetKey("leaf")->GetInt(0));
        // A copy of the deepest tree writes the same image.
        VScriptSave::Block copy;
        copy.CopyFrom(loaded.GetRootBlock());
        Bytes again;
        EXPECT_TRUE(TryImageOf(copy, again));
        EXPECT_EQ(written, again);
    }
}

TEST(VScriptTest, ATreeFarTooDeepIsRefusedAndFreedWithoutRecursion)
{
    fs::path dir = ScratchDir("deep");
    WarningLines log;
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        NestBlocks(root, 200000);
        EXPECT_FALSE(root.Save((dir / "deep.veskvs").c_str()));
        EXPECT_TRUE(log.Contains("WARNING: Vscript tree nested deeper than 256 blocks is not written"));
        EXPECT_FALSE(fs::exists(dir / "deep.veskvs"));
        root.ClearAll();
        EXPECT_EQ(0, root.GetNumBlocks());
        NestBlocks(root, 200000);
    } // the destructor frees the second chain
}

TEST(VScriptTest, AValueOfUnknownTypeIsNotWritten)
{
    WarningLines log;
    VScriptSave::Block root;
    root.NewBlock("a")->NewKey("odd")->AddInt(1).Type = 9;
    Bytes bytes;
    EXPECT_FALSE(TryImageOf(root, bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(
        log.Contains("WARNING: Vscript key <odd> holds a value of unknown type 9 and is not written"));
}

TEST(VScriptTest, CorruptImagesAreRefusedWithAWarning)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    BuildSample(root);
    Bytes good = ImageOf(root);
    Bytes old = OldImage(0x101);

    struct Case
    {
        const char* what;
        Bytes image;
    };
    std::vector<Case> cases;
    auto patched = [](Bytes image, size_t offset, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            image[offset + size_t(i)] = uint8_t(value >> (8 * i));
        return image;
    };
    cases.push_back({"key count beyond the image", patched(good, 4 + 8, 0x40000000)});
    cases.push_back({"block count wraps the slot size", patched(good, 4 + 12, 0xC0000000)});
    // The root has 1 key and 5 child blocks: its name field follows 24 header bytes and 6 slots.
    const size_t rootName = 4 + 24 + 6 * 4;
    cases.push_back({"name size beyond the end", patched(good, rootName, 0xFFFFFFFF)});
    cases.push_back({"name size zero", patched(good, rootName, 0)});
    Bytes noNul = good;
    for (size_t i = 0; i < 8; ++i) // "root", its NUL and padding: no NUL left in the field
        noNul[rootName + 4 + i] = 'x';
    cases.push_back({"text without NUL", noNul});
    {
        VScriptSave::Block bad;
        bad.NewKey("k")->AddInt(1);
        Bytes image = ImageOf(bad);
        // version 4, block header 24 + 1 slot, empty name and id fields of 8 bytes each: the key
        // starts at 48; its count at 52, its name field at 64 and its value's type at 72.
        cases.push_back({"unknown value type", patched(image, 72, 9)});
        cases.push_back({"value count beyond the image", patched(image, 52, 0x3FFFFFFF)});
    }
    cases.push_back({"too deep", ChainImage(VScript::kMaxDepth + 2)});
    cases.push_back({"far too deep", ChainImage(200000)});
    cases.push_back({"old name length beyond the end", patched(old, 16, 0xFFFFFFF0)});
    cases.push_back({"old key count huge", patched(old, 16 + 8 + 4 + 4, 0x7FFFFFFF)});
    cases.push_back({"old value type unknown", patched(old, 16 + 8 + 4 + 8 + 9 + 4, 5)});
    cases.push_back({"0x101 header cut", Bytes{0x01, 0x01, 0, 0, 1, 0, 0, 0}});
    for (size_t cut : {size_t(0), size_t(3), size_t(4), size_t(20), good.size() / 2, good.size() - 1})
        cases.push_back({"truncated current image", Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut))});
    for (size_t cut : {size_t(16), old.size() / 2, old.size() - 1})
        cases.push_back({"truncated old image", Bytes(old.begin(), old.begin() + std::ptrdiff_t(cut))});

    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WarningLines log;
        VScript script;
        std::string name = "corrupt" + std::to_string(index++);
        Bytes copy = c.image; // exactly the bytes, so the sanitizers see any read past the end
        EXPECT_EQ(nullptr, script.Load(copy.data(), uint32_t(copy.size()), name.c_str()));
        EXPECT_TRUE(log.Contains("WARNING: Corrupt vscript image refused (" + name + ")") ||
                    (copy.size() >= 4 && log.Contains("Unsupported")))
            << (log.lines.empty() ? "" : log.lines.back());
        EXPECT_EQ(0u, script.GetStorageKind());
    }
    // Every truncation of a valid image is refused without reading past its end.
    for (size_t cut = 4; cut < good.size(); cut += 7)
    {
        Bytes part(good.begin(), good.begin() + std::ptrdiff_t(cut));
        VScript script;
        EXPECT_EQ(nullptr, script.Load(part.data(), uint32_t(part.size()), "cut"));
    }
}

TEST(VScriptTest, FilesWithWrongMagicOrVersion)
{
    VfsScope vfs;
    fs::path dir = ScratchDir("files");
    WarningLines log;
    WriteFile(dir / "text.veskvs", Bytes{'h', 'e', 'l', 'l', 'o'});
    VScript script;
    EXPECT_FALSE(script.Load((dir / "text.veskvs").c_str()));
    EXPECT_TRUE(log.Contains("WARNING: Not a vscript file <" + (dir / "text.veskvs").string() + ">"));
    EXPECT_FALSE(script.Load((dir / "absent.veskvs").c_str()));

    Bytes v3 = {'V', 'D', 'V', 'S', 0x00, 0x03, 0, 0};
    WriteFile(dir / "v3.veskvs", v3);
    EXPECT_FALSE(script.Load((dir / "v3.veskvs").c_str()));
    EXPECT_TRUE(log.Contains("WARNING: Unsupported vscript version 0x300"));
    EXPECT_EQ(0u, script.GetStorageKind());

    // A good load, then a file with the wrong magic: the loaded tree stays.
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("x")->AddInt(1);
    ASSERT_TRUE(root.Save((dir / "good.veskvs").c_str()));
    ASSERT_TRUE(script.Load((dir / "good.veskvs").c_str()));
    EXPECT_FALSE(script.Load((dir / "text.veskvs").c_str()));
    ASSERT_NE(nullptr, script.GetRootBlock()->GetKey("x"));
    script.ClearAll();
    EXPECT_EQ(0u, script.GetStorageKind());
}

} // namespace
} // namespace Vesk
