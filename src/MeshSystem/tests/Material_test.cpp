// Materials: the keys of a "material" block, operands and operation numbers of the animation
// program, every operation's arithmetic, the instruction pool's limit, texture frames and the
// effects and textures bound through the renderer.
#include "MeshSystem/Material.h"

#include "Animation/tests/MeshTestSupport.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "MeshSystem/MaterialBinding.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/tests/EffectTestSupport.h"
#include "Collision/Collision.h"
#include "mesh/MeshDemo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>

namespace Vesk
{
namespace
{

using test::Bytes;
using Fill = std::function<void(VScriptSave::Block&)>;

// A material loaded from a "material" block that fill writes.
struct Loaded
{
    // Runs fill on a "material" block, turns the written tree into a file image, and loads the
    // material from the tree read back, so a test goes through the real script reader. The
    // material is the last member and is therefore destroyed first, before the script it was
    // loaded from. A caller that passes file also gets the bytes of the whole script.
    explicit Loaded(const Fill& fill, Bytes* file = nullptr)
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        fill(*root.NewBlock("material", "test"));
        const VScriptBlock* tree = test::LoadTree(script, root, image);
        EXPECT_NE(tree, nullptr);
        if (tree != nullptr)
        {
            EXPECT_TRUE(material.Load(tree->GetChildBlock("material")));
        }
        if (file != nullptr)
            *file = writers::VScriptFile(root);
    }
    VScript script;
    Bytes image;
    Material material;
};

// Adds every word as a string value. Tests that need an integer, float, bool or token build the
// key themselves, because the loader tells the value types apart.
void Key(VScriptSave::Block& b, const char* name, std::initializer_list<const char*> words)
{
    VScriptSave::Key* key = b.NewKey(name);
    for (const char* w : words)
        key->AddString(w);
}

// Writes the form the loader accepts for a constant: an integer register index followed by exactly
// four floats.
void Constant(VScriptSave::Block& b, int index, float x, float y, float z, float w)
{
    VScriptSave::Key* key = b.NewKey("MatConstant");
    key->AddInt(index);
    for (float f : {x, y, z, w})
        key->AddFloat(f);
}

// Compares a material that was never loaded with one loaded from an empty block. Loading alone
// changes two values: the effect name goes from "" to "default", and the colour alpha from
// 0x00FFFFFF to 0.
TEST(Material, StartsFromItsDefaults)
{
    Material m;
    EXPECT_EQ(m.GetFlags(), MATERIAL_FLAG_RECEIVE_SHADOWS);
    EXPECT_STREQ(m.GetEffectName(), "");
    EXPECT_EQ(m.GetAlphaRef(), 128);
    EXPECT_EQ(m.GetSpecularGloss(), 10.0f);
    // The packed value holds the strength from bit 16 up and the gloss below it, so strength 0 and
    // gloss 10 give 10.
    EXPECT_EQ(m.GetSpecularPacked(), 10u);
    EXPECT_EQ(m.GetColorAlpha(), 0x00FFFFFFu);
    EXPECT_EQ(m.GetAnimateStamp(), 0xFFFFu);
    for (int c = 0; c < Material::MAX_NUM_CONSTANTS; ++c)
    {
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(m.GetConstant(c)[k], 0.0f); // registers no key sets start at zero
    }
    Loaded plain([](VScriptSave::Block&) {});
    EXPECT_STREQ(plain.material.GetEffectName(), "default");
    EXPECT_EQ(plain.material.GetColorAlpha(), 0u);
    EXPECT_EQ(plain.material.GetFlags(), MATERIAL_FLAG_RECEIVE_SHADOWS);
}

// Mixes accepted and refused keys in one block, which shows that a refused key does not stop the
// ones after it. Slots that were never filled must report a null name.
TEST(Material, ReadsTextureSlotsByNumberOrName)
{
    test::LogLines log;
    Loaded l(
        [](VScriptSave::Block& b)
        {
            Key(b, "texture", {"diffuse", "a.tga"});
            VScriptSave::Key* n = b.NewKey("Texture");
            n->AddInt(1);
            n->AddString("n.tga");
            // The slot name is given as a token instead of a string, and in capitals; it still has
            // to reach slot 2. The file name is added through the last key of the block, because
            // the pointer from NewKey was not kept.
            b.NewKey("texture")->AddToken("ENVMAP2D");
            b.GetKey(b.GetNumKeys() - 1).AddString("e.tga");
            VScriptSave::Key* seven = b.NewKey("texture");
            seven->AddInt(7);
            seven->AddString("s7.tga");
            VScriptSave::Key* eight = b.NewKey("texture");
            eight->AddInt(8);
            eight->AddString("x.tga");
            // "Specular" is not a slot name, so the lookup yields -1 and the warning below reports
            // that index.
            Key(b, "texture", {"Specular", "y.tga"});
            // Slot 0 is already taken by a.tga. The first file stays and the second is only warned
            // about.
            Key(b, "texture", {"Diffuse", "dup.tga"});
            // This key has one value too many, and the float slot below has the wrong type. These
            // two give the two "needs a slot and a file name" warnings counted at the end.
            Key(b, "texture", {"Normalmap", "n2.tga", "extra"});
            VScriptSave::Key* real = b.NewKey("texture");
            real->AddFloat(3.0f);
            real->AddString("f.tga");
        });
    const char* expected[8] = {"a.tga", "n.tga", "e.tga", nullptr, nullptr, nullptr, nullptr, "s7.tga"};
    for (int slot = 0; slot < 8; ++slot)
    {
        if (expected[slot] == nullptr)
            EXPECT_EQ(l.material.GetTextureName(slot), nullptr) << slot;
        else
            EXPECT_STREQ(l.material.GetTextureName(slot), expected[slot]) << slot;
    }
    EXPECT_TRUE(log.Contains("WARNING: Invalid texture index 8 for material () , texture (x.tga).."));
    EXPECT_TRUE(log.Contains("WARNING: Invalid texture index -1 for material () , texture (y.tga).."));
    EXPECT_TRUE(log.Contains("WARNING: Duplicate texture index 0 for material (), texture (dup.tga).."));
    EXPECT_EQ(test::Count(log, "needs a slot and a file name"), 2);
}

TEST(Material, ReadsConstantsBlendingShadowsAndSurfaces)
{
    {
        test::LogLines log;
        Loaded l(
            [](VScriptSave::Block& b)
            {
                Constant(b, 2, 1, 2, 3, 4);
                Constant(b, 4, 9, 9, 9, 9); // no such register
                // The index is valid but the four values are integers, so the whole key is refused
                // with a warning and register 1 stays at zero.
                VScriptSave::Key* ints = b.NewKey("MatConstant");
                for (int v : {1, 5, 6, 7, 8})
                    ints->AddInt(v); // not floats
                b.NewKey("SpecularStrength")->AddFloat(0.5f);
                b.NewKey("SpecularGloss")->AddFloat(20.7f);
                b.NewKey("AlphaRef")->AddInt(0x12345);
                b.NewKey("RenderId")->AddInt(7);
                Key(b, "ShaderFX", {"a_long_effect_alias_name"});
            });
        EXPECT_EQ(l.material.GetConstant(2)[0], 1.0f);
        EXPECT_EQ(l.material.GetConstant(2)[3], 4.0f);
        EXPECT_EQ(l.material.GetConstant(1)[0], 0.0f);
        EXPECT_TRUE(log.Contains("WARNING: Key <MatConstant>"));
        // The strength is scaled to a byte and cut, not rounded: 0.5 * 255 = 127.5 becomes 127.
        // The gloss 20.7 is cut to 20 in the same way.
        EXPECT_EQ(l.material.GetSpecularPacked(), (127u << 16) | 20u);
        // Only the low 16 bits are kept, so 0x12345 becomes 0x2345.
        EXPECT_EQ(l.material.GetAlphaRef(), 0x2345);
        EXPECT_EQ(l.material.GetRenderId(), 7);
        EXPECT_STREQ(l.material.GetEffectName(), "a_long_effect_a"); // 15 characters
    }
    {
        // Keys of the wrong type are warned about and leave the defaults.
        test::LogLines log;
        Loaded l(
            [](VScriptSave::Block& b)
            {
                b.NewKey("SpecularStrength")->AddInt(3);
                b.NewKey("SpecularGloss")->AddString("shiny");
                b.NewKey("AlphaRef")->AddFloat(3.0f);
                b.NewKey("RenderId")->AddString("7");
                b.NewKey("ShadowRecieve")->AddInt(0);
                b.NewKey("ShaderFX")->AddInt(1);
            });
        EXPECT_EQ(l.material.GetSpecularPacked(), 10u);
        EXPECT_EQ(l.material.GetAlphaRef(), 128);
        EXPECT_EQ(l.material.GetRenderId(), 0);
        EXPECT_TRUE(l.material.GetFlags() & MATERIAL_FLAG_RECEIVE_SHADOWS);
        EXPECT_STREQ(l.material.GetEffectName(), "default");
        // Six keys with a wrong type were written, and each must warn exactly once.
        EXPECT_EQ(test::Count(log, "WARNING: Key <"), 6);
    }
    // The rows cover how blend mode, shadows, diffuse colour and bloom interact. A known blend
    // mode turns shadow receiving off unless "ShadowRecieve" turns it on again; "Glass" is unknown
    // and leaves mode 0 with shadows on. The top byte of the colour alpha is the fourth diffuse
    // value (64 gives 0x40), or the bloom as a byte (0.5 gives 127). With neither, the blended
    // rows have 0xFF and the row without a blend mode has 0.
    const struct
    {
        const char* blend;
        int shadows; // -1 no key, else the value of "ShadowRecieve"
        bool diffuse, bloom;
        uint16_t mode;
        uint32_t flags, colorAlpha;
    } kCases[] = {
        {"AlphaBlend", -1, false, false, 2, 0, 0xFF000000u},
        {"AlphaBlend", 1, true, false, 2, MATERIAL_FLAG_RECEIVE_SHADOWS, 0x40000000u},
        {"additiveblend", -1, true, false, 3, 0, 0x40000000u},
        {"AdditiveBlur", -1, false, true, 4, 0, 0xFF000000u},
        {"alphatest", -1, false, true, 1, MATERIAL_FLAG_ALPHATEST, 127u << 24},
        {"Glass", -1, false, true, 0, MATERIAL_FLAG_RECEIVE_SHADOWS, 127u << 24},
        {nullptr, 0, false, false, 0, 0, 0},
    };
    for (const auto& c : kCases)
    {
        Loaded l(
            [&c](VScriptSave::Block& b)
            {
                if (c.blend != nullptr)
                    Key(b, "Blendmode", {c.blend});
                if (c.shadows >= 0)
                    b.NewKey("ShadowRecieve")->AddBool(c.shadows != 0);
                if (c.diffuse)
                {
                    VScriptSave::Key* d = b.NewKey("DiffuseColor");
                    for (int v : {10, 20, 30, 64})
                        d->AddInt(v);
                }
                if (c.bloom)
                    b.NewKey("Bloom")->AddFloat(0.5f);
            });
        const char* what = c.blend != nullptr ? c.blend : "none";
        EXPECT_EQ(l.material.GetBlendMode(), c.mode) << what;
        EXPECT_EQ(l.material.GetFlags(), c.flags) << what;
        EXPECT_EQ(l.material.GetColorAlpha(), c.colorAlpha) << what;
    }

    // Static, so that the lambda below can use its address without a capture. Only the address
    // matters, as the value the resolver hands out.
    static int metal = 0;
    const SurfaceMaterialResolver previous = GetSurfaceMaterialResolver();
    // faststricmp is non-zero on a match here, the reverse of strcmp. It ignores case, since
    // "Metal" in the script has to find "metal".
    SetSurfaceMaterialResolver([](const char* name) -> void* { return faststricmp(name, "metal") ? &metal : nullptr; });
    Loaded known([](VScriptSave::Block& b) { Key(b, "SurfaceType", {"Metal"}); });
    Loaded unknown([](VScriptSave::Block& b) { Key(b, "SurfaceType", {"cloud"}); });
    // The previous resolver is back before the surfaces are checked, so the pointers must have
    // been looked up during loading. Restoring it also keeps later tests from seeing this one.
    SetSurfaceMaterialResolver(previous);
    EXPECT_EQ(known.material.GetSurface(), &metal);
    EXPECT_EQ(unknown.material.GetSurface(), nullptr);
}

// A material whose "Animate" block holds the one instruction.
std::unique_ptr<Loaded> Program(const char* mnemonic, std::initializer_list<const char*> operands)
{
    return std::make_unique<Loaded>(
        [&](VScriptSave::Block& b)
        {
            // Registers 0 to 2 hold the inputs and register 3 is left at zero. RunsEveryOperation
            // therefore writes to c3, where a component that was not written still reads 0.
            Constant(b, 0, 1, 2, 3, 4);
            Constant(b, 1, 5, 6, 7, 8);
            Constant(b, 2, 0.5f, -2, 9, 0.25f);
            Key(*b.NewBlock("Animate"), mnemonic, operands);
        });
}

// Checks how text becomes an instruction: the operation number, the registers it refers to and the
// component order. For most mnemonics the number also encodes how many components are written:
// "sat" is 23 for one letter and 26 for four, "mov" 44 for two and 46 for four. dp3 and dp4 keep
// 17 and 18 whatever the width.
TEST(Material, CompilesOperandsIntoOperationNumbers)
{
    struct Case
    {
        const char* mnemonic;
        std::initializer_list<const char*> operands;
        int32_t operation; // 0: the key is left out
        // The kind is the register file: 0 for r, 1 for dt, 2 for c. The index is the register's
        // number in it, held to 3, so "r7" and "c9" both end as 3; a two-digit name such as "r12"
        // is refused instead.
        int destKind, destIndex, sourceKind, sourceIndex;
        // Component numbers, with x or r as 0 up to w or a as 3. Without a suffix they are 0, 1,
        // 2, 3. With a shorter suffix the remaining places are 0, and an unknown letter such as q
        // also gives 0.
        uint8_t dest[4], source[4];
    };
    const Case kCases[] = {
        {"mov", {"c0.xy", "r1"}, 44, 2, 0, 0, 1, {0, 1, 0, 0}, {0, 1, 2, 3}},
        {"mul", {"c1", "c0", "c2"}, 4, 2, 1, 2, 0, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {"sat", {"c0.x", "r0"}, 23, 2, 0, 0, 0, {0, 0, 0, 0}, {0, 1, 2, 3}},
        {"dp3", {"c1", "c0", "c2"}, 17, 2, 1, 2, 0, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {"dp4", {"c1.x", "c0", "c2"}, 18, 2, 1, 2, 0, {0, 0, 0, 0}, {0, 1, 2, 3}},
        {"mad", {"c3.rgba", "r0", "r1.wzyx", "r2"}, 22, 2, 3, 0, 0, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {"lrp", {"c0.zw", "r0.ba", "r1", "r2"}, 28, 2, 0, 0, 0, {2, 3, 0, 0}, {2, 3, 0, 0}},
        {"add", {"c0.q", "r0", "r1"}, 9, 2, 0, 0, 0, {0, 0, 0, 0}, {0, 1, 2, 3}},
        {"abs", {"r7", "c9.xyzwx"}, 42, 0, 3, 2, 3, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {"mov", {"r4", "c4"}, 46, 0, 3, 2, 3, {0, 1, 2, 3}, {0, 1, 2, 3}}, // digits past 3 name 3
        {"sat", {"c0.xyzwx", "dt"}, 26, 2, 0, 1, 0, {0, 1, 2, 3}, {0, 1, 2, 3}}, // four letters at most
        {"frm", {"dt.y", "dt", "c0"}, 35, 1, 0, 1, 0, {1, 0, 0, 0}, {0, 1, 2, 3}},
        {"sub2", {"r0.xyz", "r1", "r2"}, 15, 0, 0, 0, 1, {0, 1, 2, 0}, {0, 1, 2, 3}},
        {"mod", {"c0.w", "c1", "c2"}, 31, 2, 0, 2, 1, {3, 0, 0, 0}, {0, 1, 2, 3}},
        {"div", {"c0.xy", "c1", "c2"}, 6, 2, 0, 2, 1, {0, 1, 0, 0}, {0, 1, 2, 3}},
        // Left out: unknown operands, a mnemonic not spelled exactly, too few operands.
        {"mov", {"r", "c0"}, 0, 0, 0, 0, 0, {}, {}},
        {"mov", {"x0", "c0"}, 0, 0, 0, 0, 0, {}, {}},
        {"mov", {"c0.", "c1"}, 0, 0, 0, 0, 0, {}, {}},
        {"mov", {"r12", "c1"}, 0, 0, 0, 0, 0, {}, {}},
        {"mov", {"c1", "dtx"}, 0, 0, 0, 0, 0, {}, {}},
        {"mov", {"c1", "dx"}, 0, 0, 0, 0, 0, {}, {}},
        {"mov", {"c1", "xt"}, 0, 0, 0, 0, 0, {}, {}},
        {"Mov", {"c1", "c0"}, 0, 0, 0, 0, 0, {}, {}},
        {"add", {"c1", "c0"}, 0, 0, 0, 0, 0, {}, {}},
        {"xyz", {"c1", "c0"}, 0, 0, 0, 0, 0, {}, {}},
    };
    for (const Case& c : kCases)
    {
        const auto l = Program(c.mnemonic, c.operands);
        const std::string what = std::string(c.mnemonic) + " " + *c.operands.begin();
        // A key that was left out must also leave the animated flag clear, so a material without
        // instructions does not count as animated.
        if (c.operation == 0)
        {
            EXPECT_EQ(l->material.CountInstructions(), 0) << what;
            EXPECT_FALSE(l->material.GetFlags() & MATERIAL_FLAG_ANIMATED) << what;
            continue;
        }
        ASSERT_EQ(l->material.CountInstructions(), 1) << what;
        EXPECT_TRUE(l->material.GetFlags() & MATERIAL_FLAG_ANIMATED) << what;
        const MaterialAnimCmd* cmd = l->material.GetProgram();
        EXPECT_EQ(cmd->Operation, c.operation) << what;
        // An instruction refers directly to the registers, so its operands are compared with what
        // GetRegister returns for this same material. Only the first source is checked, also for
        // operations with two or three.
        EXPECT_EQ(cmd->Dest, l->material.GetRegister(c.destKind, c.destIndex)) << what;
        EXPECT_EQ(cmd->Source[0], l->material.GetRegister(c.sourceKind, c.sourceIndex)) << what;
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(cmd->DestComponents[k], c.dest[k]) << what << " dest " << k;
            EXPECT_EQ(cmd->SourceComponents[0][k], c.source[k]) << what << " source " << k;
        }
    }
    // Operands are strings: a number in their place leaves the key out.
    const Loaded number(
        [](VScriptSave::Block& b)
        {
            VScriptSave::Key* key = b.NewBlock("Animate")->NewKey("mov");
            key->AddString("c0");
            key->AddInt(1);
        });
    EXPECT_EQ(number.material.CountInstructions(), 0);
}

// Runs each program once and reads c3, with c0 = (1, 2, 3, 4), c1 = (5, 6, 7, 8) and c2 = (0.5,
// -2, 9, 0.25). In lrp the third source is the weight and is not clamped: 1 + (5 - 1) * 0.5 = 3,
// and 2 + (6 - 2) * -2 = -6. frm is the fraction of the quotient, so 7 / 3 leaves 1/3. A dot
// product puts its single result into every written component.
TEST(Material, RunsEveryOperation)
{
    const struct
    {
        const char* mnemonic;
        std::initializer_list<const char*> operands;
        float expected[4];
    } kCases[] = {
        {"mul", {"c3", "c0", "c1"}, {5, 12, 21, 32}},
        {"div", {"c3", "c1", "c0"}, {5, 3, 7.0f / 3.0f, 2}},
        {"add", {"c3", "c0", "c1"}, {6, 8, 10, 12}},
        {"sub", {"c3", "c1", "c0"}, {4, 4, 4, 4}},
        {"dp3", {"c3", "c0", "c1"}, {38, 38, 38, 38}},
        {"dp4", {"c3", "c0", "c1"}, {70, 70, 70, 70}},
        {"dp3", {"c3.x", "c0", "c1"}, {38, 0, 0, 0}},
        {"mad", {"c3", "c0", "c1", "c2"}, {5.5f, 10, 30, 32.25f}},
        {"sat", {"c3", "c2"}, {0.5f, 0, 1, 0.25f}},
        {"lrp", {"c3", "c0", "c1", "c2"}, {3, -6, 39, 5}},
        {"mod", {"c3", "c1", "c0"}, {0, 0, 1, 0}},
        {"frm", {"c3", "c1", "c0"}, {0, 0, 1.0f / 3.0f, 0}},
        {"abs", {"c3", "c2"}, {0.5f, 2, 9, 0.25f}},
        {"mov", {"c3.xy", "c0"}, {1, 2, 0, 0}},
        {"mov", {"c3.wzyx", "c0"}, {4, 3, 2, 1}},
        {"mov", {"c3", "c0.wzyx"}, {4, 3, 2, 1}},
        {"mul", {"c3", "dt", "c0"}, {2, 6, 21, 0}},
    };
    for (const auto& c : kCases)
    {
        const auto l = Program(c.mnemonic, c.operands);
        // With these arguments dt reads (2, 3, 7, 0), as the last row shows: multiplied by c0 it
        // gives (2, 6, 21, 0). The final argument is the stamp that the material reports
        // afterwards.
        l->material.Animate(2.0f, 3.0f, 5, 77);
        EXPECT_EQ(l->material.GetAnimateStamp(), 77u);
        const float* r = l->material.GetConstant(3);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(r[k], c.expected[k]) << c.mnemonic << " " << *c.operands.begin() << " [" << k << "]";
    }
    // Scratch registers are shared by all materials and keep their values between them.
    const auto writer = Program("mov", {"r2", "c1"});
    const auto reader = Program("mov", {"c3", "r2.zyx"});
    // The writer has to run first. It leaves (5, 6, 7, 8) in r2, so the reader's "zyx" order
    // yields (7, 6, 5, 5).
    writer->material.Animate(0, 0, 0, 1);
    reader->material.Animate(0, 0, 0, 1);
    EXPECT_EQ(reader->material.GetConstant(3)[0], 7.0f);
    EXPECT_EQ(reader->material.GetConstant(3)[3], 5.0f); // the missing fourth letter reads x
}

// The pool is shared by all materials, so this test fills it from one material, sees a second one
// refused, and then checks that destroying the first returns every instruction.
TEST(Material, TheInstructionPoolHoldsThirtyTwo)
{
    // Needs a full pool at the start: a material from another test that still held instructions
    // would make the counts below wrong.
    ASSERT_EQ(Material::GetNumFreeAnimCmds(), Material::MAX_ANIM_CMDS);
    // Kept on the heap so that reset can destroy it in the middle of the test.
    auto full = std::make_unique<Loaded>(
        [](VScriptSave::Block& b)
        {
            VScriptSave::Block* animate = b.NewBlock("Animate");
            for (int i = 0; i < Material::MAX_ANIM_CMDS; ++i)
                Key(*animate, "add", {"c0.x", "c0", "c1"});
        });
    EXPECT_EQ(full->material.CountInstructions(), 32);
    EXPECT_EQ(Material::GetNumFreeAnimCmds(), 0);
    {
        test::LogLines log;
        const auto refused = Program("mov", {"c0", "c1"});
        EXPECT_EQ(refused->material.CountInstructions(), 0);
        EXPECT_TRUE(log.Contains("WARNING: The material instruction pool of 32 is used up; instruction <mov> left out"));
    }
    full.reset();
    EXPECT_EQ(Material::GetNumFreeAnimCmds(), 32);
    // Loading succeeds again, which shows that the returned instructions are usable and not merely
    // counted.
    const auto later = Program("mov", {"c0", "c1"});
    EXPECT_EQ(later->material.CountInstructions(), 1);
}

// "textures" sets the animated flag along with its own, even without any instruction, while
// "perobject" sets only its own. A false value or an unknown key adds nothing.
TEST(Material, AnimationFlags)
{
    const struct
    {
        const char* key;
        bool value;
        uint32_t flags;
    } kCases[] = {
        {"textures", true, MATERIAL_FLAG_ANIMATE_TEXTURES | MATERIAL_FLAG_ANIMATED},
        {"TEXTURES", false, 0},
        {"perobject", true, MATERIAL_FLAG_ANIMATE_PER_OBJECT},
        {"other", true, 0},
    };
    for (const auto& c : kCases)
    {
        Loaded l([&c](VScriptSave::Block& b) { b.NewBlock("Animate")->NewKey(c.key)->AddBool(c.value); });
        // Shadow receiving is on by default and is masked out, leaving only the flags that the
        // "Animate" block adds.
        EXPECT_EQ(l.material.GetFlags() & ~MATERIAL_FLAG_RECEIVE_SHADOWS, c.flags) << c.key;
    }
}

// The frame is the position within the current period, scaled to the frame count and cut down. For
// z = 2.5 and period 2, the remainder 0.5 is a quarter of the period, and a quarter of 8 frames is
// frame 2. For 1.999 the result 7.996 is cut to 7, so the last frame is not passed. A period that
// is zero, negative or NaN, a z that is negative or NaN, and a frame count of 0 are refused.
TEST(Material, AnimatedTextureFrames)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float z, period;
        int32_t frames;
        bool ok;
        int32_t frame;
    } kCases[] = {
        {2.5f, 2.0f, 8, true, 2},   {0.0f, 2.0f, 8, true, 0},   {1.999f, 2.0f, 8, true, 7},
        {4.25f, 2.0f, 8, true, 1},  {3.0f, 0.0f, 8, false, 0},  {3.0f, -1.0f, 8, false, 0},
        {-0.5f, 2.0f, 8, false, 0}, {nan, 2.0f, 8, false, 0},   {1.0f, nan, 8, false, 0},
        {1.0f, 2.0f, 0, false, 0},
    };
    for (const auto& c : kCases)
    {
        int32_t frame = -1;
        EXPECT_EQ(Material::ComputeTextureFrame(c.z, c.period, c.frames, frame), c.ok) << c.z << " " << c.period;
        if (c.ok)
        {
            EXPECT_EQ(frame, c.frame) << c.z << " " << c.period;
        }
    }
}

// Effects and textures through the renderer: a render server over a data folder of the test's
// own (below the binary's root server), with a shader list of its own.
class BoundMaterial : public RenderTest::ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(StartServer());
        RenderTest::RegisterShaderConditions();
        // The load buffer outlives a single test, so only the first test that gets here sets it
        // up.
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        // Named after the running test, so that two tests cannot read each other's files. Removing
        // it first also drops what an earlier run left behind.
        m_Dir = std::string(VESK_TEST_TMP_DIR) + "/mesh_binding/" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::remove_all(m_Dir);
        std::filesystem::create_directories(m_Dir);
        VFS_AddRootPath(m_Dir.c_str());
        // Lets a name such as "textures:wall.tga" resolve to the Textures folder that the tests
        // write below m_Dir.
        GetRootServer()->SetRootPath("textures", "Textures\\");
    }
    void TearDown() override
    {
        // The shader list goes while the data folder and the server still exist; the base class
        // takes the server down last.
        Shader::ClearAll();
        VFS_RemoveRootPath(m_Dir.c_str());
        ServerTest::TearDown();
    }
    // A file below the data folder, named with '\' or '/'.
    void Write(std::string relative, const std::string& bytes)
    {
        // On systems with '/' paths a backslash is an ordinary character in a file name, so
        // "fx\\list.veskvs" would otherwise become one oddly named file instead of a file in fx.
        for (char& c : relative)
            if (c == '\\')
                c = '/';
        const std::filesystem::path path = std::filesystem::path(m_Dir) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    void List(const std::vector<std::pair<std::string, std::string>>& aliases)
    {
        Write("fx\\list.veskvs", demoeffects::ShaderListImage(aliases, nullptr));
        ASSERT_TRUE(Shader::Initialize("fx\\list.veskvs", "shaders"));
    }
    std::string m_Dir;
    static constexpr const char* kPlain = "renderstate Default = { pass P0 = { ZENABLE = TRUE; }; };\n";
};

TEST_F(BoundMaterial, AnAliasThenDefaultThenTheServersEffect)
{
    Write("fx\\Plain.vfx", kPlain);
    // The "lod" entry that names a second effect is what makes HasLods true for a material bound
    // to this file.
    Write("fx\\Lod.vfx", std::string("shader lod = \"fx\\Plain.vfx\";\n") + kPlain);
    // The three rows follow the fallback: the wanted alias exists; it is missing but "default" is
    // listed; neither is listed, and the server's own effect is used. In the last row the material
    // still ends with the name "default".
    const struct
    {
        std::vector<std::pair<std::string, std::string>> aliases;
        const char* wanted;
        const char* name; // the alias the material ends with
        bool lods;
    } kCases[] = {
        {{{"stone", "fx\\Lod.vfx"}, {"default", "fx\\Plain.vfx"}}, "stone", "stone", true},
        {{{"other", "fx\\Lod.vfx"}, {"default", "fx\\Plain.vfx"}}, "stone", "default", false},
        {{{"other", "fx\\Plain.vfx"}}, "stone", "default", false},
    };
    for (const auto& c : kCases)
    {
        List(c.aliases);
        Shader::Effect* expected = nullptr;
        for (const auto& [alias, file] : c.aliases)
            if (alias == c.name)
                expected = Shader::FindEffect(alias.c_str(), 8); // alpha-tested: key 8
        if (expected == nullptr)
        {
            expected = m_Server->GetDefaultEffect();
            // FindEffect hands out a reference and GetDefaultEffect is given one here, so the
            // single Release at the end of the loop balances both ways.
            expected->AddRef();
        }
        // Taken while the test holds its own reference, so the material must account for exactly
        // one more. The inner block then destroys the material before the count is compared again.
        const int32_t refs = expected->GetRefCount();
        {
            Loaded l(
                [&](VScriptSave::Block& b)
                {
                    Key(b, "ShaderFX", {c.wanted});
                    Key(b, "Blendmode", {"AlphaTest"});
                });
            l.material.BindEffect(0);
            EXPECT_STREQ(l.material.GetEffectName(), c.name);
            EXPECT_EQ(l.material.GetEffect(), expected) << c.name;
            EXPECT_EQ(expected->GetRefCount(), refs + 1);
            EXPECT_EQ(l.material.HasLods(), c.lods) << c.name;
        }
        EXPECT_EQ(expected->GetRefCount(), refs); // the material's reference goes with it
        expected->Release();
        // Empties the list so that the aliases of this row cannot satisfy the lookup in the next
        // one.
        Shader::ClearAll();
    }
}

TEST_F(BoundMaterial, TexturesComeFromTheCacheAndFramesAreSelected)
{
    const auto image = [](uint32_t shade)
    { return imagewriter::Tga(4, 4, [shade](uint32_t, uint32_t, uint32_t, uint32_t) { return 0xFF000000u | shade; }); };
    Write("Textures/wall.tga", image(0x40));
    // Four files, anim0 to anim3, each with its own shade. The name "anim%d.tga<frames=4>" below
    // gathers them into one animated texture.
    for (int i = 0; i < 4; ++i)
        Write("Textures/anim" + std::to_string(i) + ".tga", image(uint32_t(i) * 0x10));
    Loaded l(
        [](VScriptSave::Block& b)
        {
            Key(b, "texture", {"Diffuse", "textures:wall.tga"});
            for (const auto& [slot, name] : {std::pair{1, "textures:anim%d.tga<frames=4>"},
                                             std::pair{2, "textures:none.tga"}})
            {
                VScriptSave::Key* key = b.NewKey("texture");
                key->AddInt(slot);
                key->AddString(name);
            }
        });
    l.material.CreateTextures();
    Texture* wall = l.material.GetTexture(0);
    Texture* anim = l.material.GetTexture(1);
    ASSERT_NE(wall, nullptr);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(l.material.GetTexture(2), nullptr); // a file that is not there
    // A plain texture reports 0 frames, not 1, which is how callers tell it from an animated one.
    EXPECT_EQ(MaterialBinding::GetNumFrames(wall), 0);
    ASSERT_EQ(MaterialBinding::GetNumFrames(anim), 4);
    // The cast is valid only because the frame count above has shown that this is an animated
    // texture; the plain one must not be cast this way.
    const auto* frames = static_cast<TextureAnim*>(anim);
    MaterialBinding::SelectFrame(anim, 2);
    // Selecting a frame changes what the animated texture itself returns, so whoever holds it
    // needs no knowledge of the frames.
    EXPECT_EQ(anim->GetTexture(), frames->GetFrame(2)->GetTexture());
    MaterialBinding::SelectFrame(anim, 4); // no such frame: kept
    MaterialBinding::SelectFrame(anim, -1);
    EXPECT_EQ(frames->GetCurrentFrame(), 2u);
    // One cached texture per name: the material holds a reference of its own.
    Texture* again = m_Server->CreateTexture("textures:wall.tga");
    EXPECT_EQ(again, wall);
    again->Release();
    l.material.ReleaseTextures();
    EXPECT_EQ(l.material.GetTexture(0), nullptr);
}

TEST(Material, TheDemoMaterialPulsesItsColour)
{
    // Searches the demo files for the material and skips the others, then plays it over a stretch
    // of time to check the range of its colour.
    for (const writers::DemoFile& demo : writers::ModelDemoFiles())
    {
        if (demo.path != writers::kDemoMaterialPath)
            continue;
        test::MemoryFile file(demo.path, demo.data);
        VScript script;
        ASSERT_TRUE(script.Load(demo.path.c_str()));
        Material m;
        m.Load(script.GetRootBlock()->GetChildBlock("material"));
        EXPECT_EQ(m.CountInstructions(), 5);
        EXPECT_STREQ(m.GetTextureName(0), "textures\\demo.tga");
        // Both start outside the expected range on the wrong side, so the first sample replaces
        // them.
        float lowest = 2.0f, highest = -1.0f;
        // Takes 80 samples, from t = 0 to t = 237, over all three colour components. They must
        // stay within 0.5 to 1.0 and come within 0.05 of both ends, so a colour that stands still
        // would fail.
        for (float t = 0.0f; t < 240.0f; t += 3.0f)
        {
            m.Animate(t, 0.0f, 0, uint32_t(t));
            for (int c = 0; c < 3; ++c)
            {
                lowest = std::min(lowest, m.GetConstant(0)[c]);
                highest = std::max(highest, m.GetConstant(0)[c]);
            }
        }
        EXPECT_GE(lowest, 0.5f);
        EXPECT_LT(lowest, 0.55f);
        EXPECT_LE(highest, 1.0f);
        EXPECT_GT(highest, 0.95f);
        // The seed is one zero byte followed by the demo file's unchanged bytes.
        Bytes seed = {0};
        seed.insert(seed.end(), demo.data.begin(), demo.data.end());
        test::WriteSeed("mesh_config", "material", seed);
    }
}

} // namespace
} // namespace Vesk
