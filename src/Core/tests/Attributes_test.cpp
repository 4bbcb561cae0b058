/*
 * Checks how a set of named float attributes moves between its members and a script tree. For
 * loading, a tree is built in memory, written to a temporary file and read back as a script, whose
 * keys then fill the members registered by pointer. For saving, the set writes into a fresh tree
 * that the helpers search by path. One member is held in radians but stored in degrees, which
 * shows when the conversion hooks run.
 */
#include "Core/Attributes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "support/FatalTrap.h"

namespace Vesk
{
namespace
{

using attributes::IAttributes;

constexpr float kDegToRad = 3.14159265f / 180.0f;

// A set with an angle kept in degrees in the file and in radians in memory.
class ViewAttributes : public IAttributes
{
public:
    float fov = 0.0f;
    float range = 0.0f;
    float depth = 0.0f;
    int loadedCalls = 0;

    // The defaults are locals that die with the constructor, so a set that kept only their
    // addresses would read dead memory in a later SetDefault.
    ViewAttributes() : IAttributes("navigation", "default")
    {
        const float fovDefault = 90.0f, rangeDefault = 12.5f, depthDefault = 1.0f;
        Registrate("view/fov", &fov, &fovDefault);
        Registrate("range", &range, &rangeDefault);
        Registrate("a/b/depth", &depth, &depthDefault);
    }

protected:
    // Converts in place, so it must run once per fill: 60 degrees becomes about 1.047, and a
    // second run would shrink it again.
    bool OnLoaded() override
    {
        ++loadedCalls;
        fov *= kDegToRad;
        return true;
    }
    // Divides the member itself, so Save has to put the radians back afterwards.
    bool OnSave() override
    {
        fov /= kDegToRad;
        return true;
    }
};

// Writes the tree as an image and loads it back as a VScript.
struct LoadedTree
{
    // Declared before the script, so it is destroyed after it.
    std::vector<uint8_t> image;
    VScript script;
    const VScriptBlock* root = nullptr;

    explicit LoadedTree(const VScriptSave::Block& tree)
    {
        std::FILE* fp = std::tmpfile();
        EXPECT_NE(fp, nullptr);
        EXPECT_TRUE(tree.Write(fp));
        // The position left by the write is the image's size in bytes, so it must be taken before
        // the rewind.
        image.resize(size_t(std::ftell(fp)));
        std::rewind(fp);
        EXPECT_EQ(std::fread(image.data(), 1, image.size(), fp), image.size());
        std::fclose(fp);
        root = script.Load(image.data(), uint32_t(image.size()), "attributes test");
        EXPECT_NE(root, nullptr);
    }
};

// Each segment before a slash names a block and the last one the key: "a/b/depth" enters a, then
// b, and looks up depth there. Null when a block on the way is missing.
const VScriptSave::Key* FindSavedKey(VScriptSave::Block* block, const std::string& path)
{
    size_t start = 0;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start))
    {
        block = block->FindBlock(path.substr(start, slash - start).c_str());
        if (block == nullptr)
            return nullptr;
        start = slash + 1;
    }
    return block->FindKey(path.substr(start).c_str());
}

float SavedFloat(VScriptSave::Block* block, const std::string& path)
{
    const VScriptSave::Key* key = FindSavedKey(block, path);
    EXPECT_NE(key, nullptr) << path;
    // NAN equals nothing, so the caller's comparison fails as well.
    if (key == nullptr || key->GetNumValues() < 1)
        return NAN;
    EXPECT_EQ(key->GetValue(0).Type, VScriptKey::T_FLOAT);
    float value;
    // Number carries the float's bit pattern, not its value: 2.5 is stored as 0x40200000.
    const uint32_t bits = key->GetValue(0).Number;
    std::memcpy(&value, &bits, 4);
    return value;
}

TEST(Attributes, DefaultsAreCopiedAndSetDefaultConvertsThemOnce)
{
    ViewAttributes set;
    EXPECT_STREQ(set.GetAttributesName(), "navigation");
    EXPECT_STREQ(set.GetProfileName(), "default");
    EXPECT_EQ(set.GetNumValues(), 3u);
    EXPECT_EQ(set.fov, 90.0f);
    EXPECT_TRUE(set.SetDefault());
    EXPECT_FLOAT_EQ(set.fov, 90.0f * kDegToRad);
    EXPECT_EQ(set.range, 12.5f);
}

TEST(Attributes, LoadReadsPresentKeysAndKeepsTheOthers)
{
    VScriptSave::Block tree{VScriptSave::Block::Root{}};
    tree.NewBlock("View")->NewKey("FOV")->AddFloat(60.0f); // names compare without case
    tree.NewBlock("a")->NewKey("depth")->AddFloat(5.0f);   // a/depth, not a/b/depth
    LoadedTree loaded(tree);

    ViewAttributes set;
    // Both values differ from the defaults of 12.5 and 1, so a Load that reset missing keys to
    // their defaults would be noticed.
    set.range = 3.0f;
    set.depth = 7.0f;
    set.Load(loaded.root);
    EXPECT_EQ(set.loadedCalls, 1);
    EXPECT_FLOAT_EQ(set.fov, 60.0f * kDegToRad);
    EXPECT_EQ(set.range, 3.0f); // missing key
    EXPECT_EQ(set.depth, 7.0f); // block b is missing

    EXPECT_EQ(attributes::FindKeyForRead(loaded.root, "a/b/depth"), nullptr);
    EXPECT_NE(attributes::FindKeyForRead(loaded.root, "a/depth"), nullptr);
    EXPECT_EQ(attributes::FindKeyForRead(loaded.root, "missing/x"), nullptr);
}

TEST(Attributes, ThreeSegmentPathsReadAndCreateNestedBlocks)
{
    VScriptSave::Block tree{VScriptSave::Block::Root{}};
    tree.NewBlock("a")->NewBlock("b")->NewKey("depth")->AddFloat(2.5f);
    LoadedTree loaded(tree);
    ViewAttributes set;
    set.Load(loaded.root);
    EXPECT_EQ(set.depth, 2.5f);

    // Writing into a tree that has a but no b makes b inside a.
    VScriptSave::Block out{VScriptSave::Block::Root{}};
    out.NewBlock("a");
    EXPECT_TRUE(set.Save(&out));
    // The count shows that the existing a was reused; range adds no block, being a key directly in
    // the root.
    ASSERT_EQ(out.GetNumBlocks(), 2); // a and view
    VScriptSave::Block* a = out.FindBlock("a");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->FindBlock("b"), nullptr);
    EXPECT_EQ(SavedFloat(&out, "a/b/depth"), 2.5f);
}

TEST(Attributes, SaveConvertsACopyAndLeavesTheMembersBitIdentical)
{
    ViewAttributes set;
    set.SetDefault();
    set.fov = 1.2345679f; // radians that do not survive the round trip through degrees exactly
    const float before = set.fov;
    VScriptSave::Block out{VScriptSave::Block::Root{}};
    EXPECT_TRUE(set.Save(&out));
    // Compared by bytes, because dividing and multiplying back could change the last bits; the
    // saved value, about 70.74 degrees, is only compared approximately.
    EXPECT_EQ(std::memcmp(&set.fov, &before, sizeof(float)), 0);
    EXPECT_FLOAT_EQ(SavedFloat(&out, "view/fov"), 1.2345679f / kDegToRad);
    EXPECT_EQ(SavedFloat(&out, "range"), 12.5f);
}

TEST(Attributes, BrokenRulesAreAssertions)
{
    test::FatalTrap trap;
    VScriptSave::Block tree{VScriptSave::Block::Root{}};
    tree.NewKey("range")->AddInt(3); // not a float
    // 255 characters is the shortest segment the limit refuses; it is tried below both as a key
    // name and as a block name.
    const std::string longSegment(255, 's');
    tree.NewKey(longSegment.c_str())->AddFloat(1.0f);
    LoadedTree loaded(tree);

    ViewAttributes set;
    EXPECT_FATAL(set.Load(loaded.root), "VS_Traits<T>::Check(key)");
    EXPECT_FATAL(attributes::FindKeyForRead(loaded.root, longSegment.c_str()), "sz < 255");
    EXPECT_FATAL(attributes::FindKeyForRead(loaded.root, (longSegment + "/x").c_str()), "sz < 255");
    EXPECT_FATAL(attributes::FindOrCreateKeyForWrite(nullptr, "x"), "block != NULL");
}

} // namespace
} // namespace Vesk
