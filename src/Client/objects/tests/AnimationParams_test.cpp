// The animation parameter sets: "Animation" blocks with their models and sounds, exact look-ups,
// keys of the wrong form warned about and left out, and sounds that cannot play.
#include "Client/objects/AnimationParams.h"

#include "Client/app/SoundManager.h"
#include "World/VmfNode.h"

#include "Audio/tests/AudioTestSupport.h"
#include "Core/LoadBuffer.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "mesh/StateMachineWriters.h"
#include "support/LogLines.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace Vesk
{
namespace
{

// Fixes the seed target to "animation_params", so the tests below pass only a seed name and the
// bytes.
void WriteFuzzSeed(const std::string& name, const writers::Bytes& bytes)
{
    Vesk::test::WriteFuzzSeed("animation_params", name, bytes);
}

class AnimParams : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The running test's name goes into the name given to AudioFiles, which keeps the tests of
        // this fixture apart.
        m_Files = std::make_unique<test::AudioFiles>(std::string("animparams_") + info->name());
        // The load buffer is shared by the whole process. It is set up only if nobody did so
        // before, and the flag makes TearDown dispose of it only in that case.
        m_OwnsLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnsLoadBuffer)
            LoadBuffer::Initialize(1u << 20);
    }
    void TearDown() override
    {
        m_Params.ClearAll();
        if (m_OwnsLoadBuffer)
            LoadBuffer::Dispose();
        m_Files.reset();
    }
    // Writes the tree, keeps the same bytes as a fuzz seed, and passes on the result of LoadFile
    // so that a refusal can be tested too. The table is not cleared first: a second call in one
    // test meets the entries of the first.
    bool LoadTree(const VScriptSave::Block& root, const char* name)
    {
        const writers::Bytes bytes = writers::VScriptFile(root);
        WriteFuzzSeed(name, bytes);
        m_Files->Write(std::string(name) + ".veskvs", bytes);
        return m_Params.LoadFile((std::string(name) + ".veskvs").c_str());
    }

    std::unique_ptr<test::AudioFiles> m_Files;
    bool m_OwnsLoadBuffer = false;
    AnimationParams m_Params;
};

TEST_F(AnimParams, BlocksModelsAndSounds)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* light = root.NewBlock("Animation", "LightCigarette");
    // The full form of the key: a name, then three floats that fill SoundOffset in order, so index
    // 1 must read 1.6.
    VScriptSave::Key* s = light->NewKey("sound");
    s->AddString("Lighter");
    s->AddFloat(0.1f);
    s->AddFloat(1.6f);
    s->AddFloat(0.2f);
    // One model more than an entry holds. The first two are kept, the third is dropped and leaves
    // the limit's text in the log.
    for (const char* m : {"models\\lighter.vmf", "models\\cig.vmf", "models\\third.vmf"})
    {
        VScriptSave::Key* k = light->NewKey("model");
        k->AddString(m);
        k->AddString("hand");
    }
    // Two blocks of one name both take an entry, but a look-up by name reaches only the first.
    root.NewBlock("Animation", "Knock")->NewKey("sound")->AddString("Knock");
    root.NewBlock("Animation", "Knock")->NewKey("sound")->AddString("KnockAgain");
    // One float after the name fits neither accepted form, so the sound is left out while the
    // block still becomes an entry.
    VScriptSave::Key* odd = root.NewBlock("Animation", "Search")->NewKey("sound");
    odd->AddString("Rustle");
    odd->AddFloat(1.0f);
    root.NewBlock("Animation", "Silent");
    test::LogLines log;
    ASSERT_TRUE(LoadTree(root, "params"));
    // LightCigarette, Knock twice, Search and Silent: neither the bad key nor the empty block
    // costs an entry.
    ASSERT_EQ(m_Params.GetNumAnimations(), 5);

    const AnimationParams::Animation& a = m_Params.GetAnimation(m_Params.FindAnimation("LightCigarette"));
    EXPECT_STREQ(a.SoundName, "Lighter");
    EXPECT_FLOAT_EQ(a.SoundOffset[1], 1.6f);
    EXPECT_EQ(a.SoundId, -2); // looked up on the first play
    EXPECT_EQ(a.NumModels, 2);
    EXPECT_STREQ(a.Models[1].Name.Get(), "models\\cig.vmf");
    EXPECT_STREQ(a.Models[1].Second, "hand");
    EXPECT_TRUE(log.Contains("nbModels<=Animation::MAX_MODELS"));

    const int32_t knock = m_Params.FindAnimation("Knock");
    EXPECT_STREQ(m_Params.GetAnimation(knock).SoundName, "Knock"); // the first of two
    // A key with the name alone leaves the offset at zero.
    EXPECT_FLOAT_EQ(m_Params.GetAnimation(knock).SoundOffset[0], 0.0f);
    EXPECT_EQ(m_Params.FindAnimation("knock"), -1); // case counts
    // -1 stands for no sound to play, unlike the -2 above, which still waits for its look-up.
    EXPECT_EQ(m_Params.GetAnimation(m_Params.FindAnimation("Search")).SoundId, -1);
    EXPECT_TRUE(
        log.Contains("WARNING: Key \"sound\" of <Search> is not a string or a string and three floats"));
    EXPECT_EQ(m_Params.GetAnimation(m_Params.FindAnimation("Silent")).SoundId, -1);
    // -1 is what FindAnimation gives for an unknown name, so a failed look-up can be passed
    // straight on.
    EXPECT_EQ(m_Params.PlaySound(-1, nullptr, 0, 0.0f), -1);
    EXPECT_EQ(m_Params.PlaySound(m_Params.FindAnimation("Silent"), nullptr, 0, 0.0f), -1);

    // A second load into a filled table is refused; the table stays.
    EXPECT_FALSE(LoadTree(root, "again"));
    EXPECT_EQ(m_Params.GetNumAnimations(), 5);
    m_Params.ClearAll();
    EXPECT_EQ(m_Params.FindAnimation("Knock"), -1);
}

TEST_F(AnimParams, ASoundManagerThatIsNotRunningPlaysNothingAndLooksNothingUp)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewBlock("Animation", "Knock")->NewKey("sound")->AddString("Knock");
    ASSERT_TRUE(LoadTree(root, "notrunning"));
    const int32_t knock = m_Params.FindAnimation("Knock");
    VmfNode node;
    EXPECT_EQ(m_Params.PlaySound(knock, &node, 0, 0.0f), -1); // no sound manager at all
    {
        // The braces end this manager's life before the next one is made.
        SoundManager off;
        ASSERT_TRUE(off.Initialize(nullptr, -1, -1)); // sound off: no server
        EXPECT_EQ(m_Params.PlaySound(knock, &node, 0, 0.0f), -1);
    }
    {
        SoundManager never; // never initialised
        EXPECT_EQ(m_Params.PlaySound(knock, &node, 0, 0.0f), -1);
    }
    // Still to be looked up once sound runs: not given up as unknown.
    EXPECT_EQ(m_Params.GetAnimation(knock).SoundId, -2);

    // Running, but no preset knows the name: looked up once, warned about once, then given up.
    test::SteppedAudio stepped;
    SoundManager running;
    // With 0 in place of -1 as the last argument the manager does get an audio server, so the
    // look-up can take place.
    ASSERT_TRUE(running.Initialize(nullptr, -1, 0));
    ASSERT_NE(running.GetAudioServer(), nullptr);
    test::LogLines log;
    EXPECT_EQ(m_Params.PlaySound(knock, &node, 0, 0.0f), -1);
    EXPECT_EQ(m_Params.GetAnimation(knock).SoundId, -1);
    EXPECT_EQ(m_Params.PlaySound(knock, &node, 0, 0.0f), -1);
    // Matching lines are counted, as Contains() could not tell one warning from two. Each
    // comparison adds 0 or 1.
    int32_t warned = 0;
    for (const std::string& line : log.Lines())
        warned += line.find("WARNING: Sound <Knock> of animation <Knock> not found") != std::string::npos;
    EXPECT_EQ(warned, 1);
}

TEST_F(AnimParams, TheDemoFileAndAMissingOne)
{
    // Written with a forward slash and loaded with a backslash: LoadFile has to accept the
    // backslash form of the path.
    m_Files->Write("Scripts/AnimationParams.veskvs", writers::DemoAnimationParamsFile());
    WriteFuzzSeed("demo", writers::DemoAnimationParamsFile());
    ASSERT_TRUE(m_Params.LoadFile("Scripts\\AnimationParams.veskvs"));
    EXPECT_GE(m_Params.FindAnimation("wave"), 0);
    // Emptied first, since a filled table refuses any load and the missing file would then not be
    // what fails.
    m_Params.ClearAll();
    EXPECT_FALSE(m_Params.LoadFile("Scripts\\NoSuchFile.veskvs"));
    EXPECT_EQ(m_Params.GetNumAnimations(), 0);
}

} // namespace
} // namespace Vesk
