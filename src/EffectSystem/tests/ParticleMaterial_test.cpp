// Particle materials: frame tables and grids, the texture name from the data with its mip option,
// and names that do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EffectSystem/ParticleMaterial.h"
#include "effects/ParticleWriters.h"
#include "support/LogLines.h"

using namespace Vesk;
namespace ew = Vesk::effectwriters;

namespace
{

// The material part of a particle system's data: what lies between the 24-byte header of a
// system without a name and the 112 bytes of a system without tracks that follow it (the two
// track words and the parameters).
ew::Bytes MaterialData(const ew::ParticleMaterialDesc& m)
{
    ew::ParticleSystemDesc d;
    d.name = "";
    d.material = m;
    const ew::Bytes all = ew::ParticleSystemData(d);
    return ew::Bytes(all.begin() + 24, all.end() - 112);
}

const uint8_t* LoadInto(ParticleMaterial& m, const ew::Bytes& data)
{
    return m.Load(data.data(), data.data() + data.size());
}

} // namespace

TEST(ParticleMaterial, FramesGridCountsColumnsFirst)
{
    ParticleMaterial m;
    m.SetFramesGrid(0.25f, 0.5f);
    ASSERT_EQ(m.GetNumFrames(), 8);
    // Frame 5: column 1, row 1.
    const ParticleFrame& f = m.GetFrame(5);
    EXPECT_FLOAT_EQ(f.uv[0][0], 0.25f);
    EXPECT_FLOAT_EQ(f.uv[0][1], 0.5f);
    EXPECT_FLOAT_EQ(f.uv[1][0], 0.5f);
    EXPECT_FLOAT_EQ(f.uv[1][1], 0.5f);
    EXPECT_FLOAT_EQ(f.uv[2][0], 0.5f);
    EXPECT_FLOAT_EQ(f.uv[2][1], 1.0f);
    EXPECT_FLOAT_EQ(f.uv[3][0], 0.25f);
    EXPECT_FLOAT_EQ(f.uv[3][1], 1.0f);
    // A frame index past the table is held at the last frame, one below 0 at the first.
    EXPECT_EQ(&m.GetFrame(8), &m.GetFrame(7));
    EXPECT_EQ(&m.GetFrame(-3), &m.GetFrame(0));

    // Cell sizes that are no exact binary fractions: 1 / 0.1f and 1 / 0.2f count 10 and 5.
    m.SetFramesGrid(0.1f, 0.2f);
    EXPECT_EQ(m.GetNumFrames(), 50);
    m.SetFramesGrid(0.25f, 0.5f);
    // Cells of no size (or less) change nothing.
    for (auto [w, h] : {std::pair{0.0f, 0.5f}, std::pair{0.5f, 0.0f}, std::pair{-1.0f, 0.5f}})
    {
        m.SetFramesGrid(w, h);
        EXPECT_EQ(m.GetNumFrames(), 8) << w << " " << h;
    }
    // One frame lives inline, none gives the default frame.
    m.SetNumFrames(1);
    EXPECT_EQ(m.GetFrames(), &m.GetFrame(0));
    m.SetNumFrames(0);
    EXPECT_EQ(m.GetFrames(), nullptr);
    // A negative count or one past 65536 frames is refused and leaves no frames.
    for (int32_t n : {-1, 65537})
    {
        EXPECT_FALSE(m.SetNumFrames(n)) << n;
        EXPECT_EQ(m.GetNumFrames(), 0) << n;
    }
    EXPECT_TRUE(m.SetNumFrames(65536));
    EXPECT_EQ(m.GetNumFrames(), 65536);
    m.SetNumFrames(0);
    EXPECT_FLOAT_EQ(m.GetFrame(4).uv[2][0], 1.0f);
}

TEST(ParticleMaterial, DataNameGetsTheFolderAndTheMipOption)
{
    struct Case
    {
        uint32_t mips;
        const char* name;
    };
    for (const Case& c : {Case{0, "textures:smoke.tga<mips=none>"}, Case{3, "textures:smoke.tga<mips=3>"},
                          Case{255, "textures:smoke.tga"}})
    {
        ew::ParticleMaterialDesc d;
        d.name = "smoke.tga";
        d.folder = "textures:";
        d.mips = c.mips;
        const ew::Bytes data = MaterialData(d);
        ParticleMaterial m;
        EXPECT_EQ(LoadInto(m, data), data.data() + data.size());
        EXPECT_STREQ(m.GetFileName(), c.name);
        EXPECT_TRUE(m.NeedsReload());
        // No frames in the data: the default frame, not flipped.
        ASSERT_EQ(m.GetNumFrames(), 1);
        EXPECT_FLOAT_EQ(m.GetFrame(0).uv[1][0], 1.0f);
        EXPECT_FLOAT_EQ(m.GetFrame(0).uv[1][1], 0.0f);
    }

    // An empty name in the data keeps the name there was.
    ParticleMaterial m;
    ASSERT_TRUE(m.SetFileName("textures:old.tga", false));
    ew::ParticleMaterialDesc d;
    d.folder = "textures:";
    const ew::Bytes data = MaterialData(d);
    EXPECT_NE(LoadInto(m, data), nullptr);
    EXPECT_STREQ(m.GetFileName(), "textures:old.tga");
}

TEST(ParticleMaterial, NamesThatWouldNotFitAreRefusedWithAWarning)
{
    ParticleMaterial m;
    ASSERT_TRUE(m.SetFileName(std::string(46, 'a').c_str(), false));
    EXPECT_EQ(std::string(m.GetFileName()), std::string(46, 'a'));
    {
        Vesk::test::LogLines log;
        EXPECT_FALSE(m.SetFileName(std::string(47, 'b').c_str(), false));
        EXPECT_TRUE(log.Contains("WARNING: Particle texture name"));
    }
    EXPECT_EQ(std::string(m.GetFileName()), std::string(46, 'a'));

    // Folder, name and option together one past the field: the data load goes on without it.
    ew::ParticleMaterialDesc d;
    d.folder = "textures:particles\\";            // 19
    d.name = std::string(17, 'n') + ".tga";       // 21
    d.mips = 0;                                   // 11: 51 in all
    d.blendType = 2;
    const ew::Bytes data = MaterialData(d);
    Vesk::test::LogLines log;
    EXPECT_EQ(LoadInto(m, data), data.data() + data.size());
    EXPECT_TRUE(log.Contains("WARNING: Particle texture name"));
    EXPECT_EQ(std::string(m.GetFileName()), std::string(46, 'a'));
    EXPECT_EQ(m.GetBlendType(), 2u);
}

TEST(ParticleMaterial, NamesPastTheDataAreRefused)
{
    ew::ParticleMaterialDesc d;
    d.name = "smoke.tga";
    d.folder = "textures:";
    ew::Bytes data = MaterialData(d);
    // The name's length word sits after four words; make it reach past the data.
    const uint32_t huge = 0x7FFFFFF0u;
    std::memcpy(data.data() + 16, &huge, 4);
    Vesk::test::LogLines log;
    ParticleMaterial m;
    EXPECT_EQ(LoadInto(m, data), nullptr);
    EXPECT_TRUE(log.Contains("WARNING: "));
}

TEST(ParticleMaterial, TextureWaitsWithoutARenderServer)
{
    ParticleMaterial m;
    EXPECT_TRUE(m.LoadTexture()); // nothing to reload
    m.SetFileName("textures:smoke.tga", false);
    EXPECT_FALSE(m.LoadTexture());
    EXPECT_TRUE(m.NeedsReload());
    EXPECT_EQ(m.ReleaseTexture(), 0);
    m.SetFileName("", false);
    EXPECT_TRUE(m.LoadTexture());
}
