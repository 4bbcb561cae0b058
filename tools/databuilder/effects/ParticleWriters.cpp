// Particle-system data and the demo's particle textures.
#include "effects/ParticleWriters.h"

#include <algorithm>
#include <cmath>

#include "ImageWriter.h"

namespace Vesk::effectwriters
{

namespace
{

// A length and then the text with its zero, which the length counts: "smoke" gives 6 and six
// bytes. Empty text is the length 0 alone, without a terminator.
void PutName(Bytes& out, const std::string& text)
{
    if (text.empty())
    {
        PutU32(out, 0);
        return;
    }
    PutU32(out, uint32_t(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

void PutVector(Bytes& out, const float v[3])
{
    for (int i = 0; i < 3; ++i)
        PutF32(out, v[i]);
}

// Tests whether the track is set, not whether it has keys. PutTrack makes the same test, so the
// mask bit and the written data agree; a set track without keys still has its bit and writes a key
// count of 0 and its smooth flag.
uint32_t Present(const std::optional<ParticleTrack>& track, uint32_t bit)
{
    return track.has_value() ? bit : 0;
}

void PutTrack(Bytes& out, const std::optional<ParticleTrack>& track, TrackKind kind)
{
    if (track.has_value())
        AppendTrack(out, kind, track->keys, track->smooth);
}

} // namespace

// Frames run along each row before the next row starts, and the corners go from (u, v) along u,
// then along v, then back. FrameGrid(2, 2) has cells of 0.5, so frame 1 covers u 0.5 to 1 and v 0
// to 0.5, which is the cell the flip-book texture below paints as its frame 1.
std::vector<ParticleFrameDesc> FrameGrid(int columns, int rows)
{
    std::vector<ParticleFrameDesc> frames;
    const float w = 1.0f / float(columns), h = 1.0f / float(rows);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i)
        {
            const float u = float(i) * w, v = float(j) * h;
            frames.push_back({u, v, u + w, v, u + w, v + h, u, v + h});
        }
    return frames;
}

// The fields carry no tags or offsets: where each one lies follows from the sizes of those before
// it. Adding, dropping or moving a write therefore shifts everything after it, and the reader has
// to change in step. The two groups of tracks each follow a mask that tells which of them are
// there.
Bytes ParticleSystemData(const ParticleSystemDesc& d)
{
    Bytes out;
    PutI32(out, d.numParticles);
    PutU32(out, d.flags);
    PutName(out, d.name);
    PutF32(out, d.power);
    PutF32(out, d.emitRate);
    PutU32(out, d.reserved);

    const ParticleMaterialDesc& m = d.material;
    PutU32(out, m.loop ? 1 : 0);
    PutF32(out, m.frameRate);
    PutU32(out, m.blendType);
    PutI32(out, int32_t(m.frames.size()));
    for (const ParticleFrameDesc& f : m.frames)
        for (int c = 0; c < 4; ++c)
        {
            // Corner c sits at f[2c] and f[2c + 1], so corner 2 is the pair f[4], f[5]. A v of
            // 0.25 is stored as 0.75.
            PutF32(out, f[size_t(c) * 2]);
            PutF32(out, 1.0f - f[size_t(c) * 2 + 1]);
        }
    PutName(out, m.name);
    PutName(out, m.folder);
    PutU32(out, m.mips);

    // The mask announces the tracks written right after it, in rising bit order; the lowest bit in
    // use is 0x2. With just scale and emit set it is 0x4 | 0x20 = 0x24, and two tracks follow.
    PutU32(out, Present(d.rotation, 0x2) | Present(d.scale, 0x4) | Present(d.position, 0x8) |
                    Present(d.strength, 0x10) | Present(d.emit, 0x20));
    PutTrack(out, d.rotation, TRACK_VECTOR);
    PutTrack(out, d.scale, TRACK_VECTOR);
    PutTrack(out, d.position, TRACK_VECTOR);
    PutTrack(out, d.strength, TRACK_SCALAR);
    PutTrack(out, d.emit, TRACK_SCALAR);

    PutF32(out, d.lifeBase);
    PutF32(out, d.lifeRange);
    PutVector(out, d.attractorPos);
    PutVector(out, d.attractorStrength);
    PutF32(out, d.sizeBase);
    PutF32(out, d.sizeRange);
    // Four raw bytes in array order, not a packed number, so no byte order applies.
    out.insert(out.end(), d.color, d.color + 4);
    PutVector(out, d.jitter);
    PutI32(out, d.shape);
    PutI32(out, d.seed);
    PutI32(out, d.seedStep);
    PutF32(out, d.shapeA);
    PutF32(out, d.shapeB);
    PutF32(out, d.shapeC);
    PutVector(out, d.lineVector);
    PutVector(out, d.spawnOffset);

    // The second mask numbers its tracks afresh: 0x2 is life here but rotation in the first one.
    // Colour and size alone give 0x30. The bit 0x200 stands for the emit array, which comes after
    // all tracks.
    PutU32(out, Present(d.life, 0x2) | Present(d.attractorFactor, 0x4) | Present(d.attractorPoint, 0x8) |
                    Present(d.colour, 0x10) | Present(d.size, 0x20) | Present(d.velocity, 0x40) |
                    Present(d.force, 0x80) | Present(d.emitterPos, 0x100) | (d.emitArray.has_value() ? 0x200u : 0u));
    PutTrack(out, d.life, TRACK_SCALAR);
    PutTrack(out, d.attractorFactor, TRACK_VECTOR);
    PutTrack(out, d.attractorPoint, TRACK_VECTOR);
    PutTrack(out, d.colour, TRACK_COLOR);
    PutTrack(out, d.size, TRACK_SCALAR);
    PutTrack(out, d.velocity, TRACK_VECTOR);
    PutTrack(out, d.force, TRACK_VECTOR);
    PutTrack(out, d.emitterPos, TRACK_VECTOR);
    // A set but empty array writes its bit above and a count of 0; an unset one writes neither.
    if (d.emitArray.has_value())
    {
        PutU32(out, uint32_t(d.emitArray->size()));
        for (const auto& p : *d.emitArray)
            PutVector(out, p.data());
    }
    return out;
}

// Holds the bare data; StdEffectClassData puts the class identifier, the tag and the size in front
// of it.
ParticleSystemChunk ParticleSystemChunkOf(const ParticleSystemDesc& desc)
{
    ParticleSystemChunk chunk;
    chunk.classID = 1;
    chunk.data = ParticleSystemData(desc);
    return chunk;
}

// Each picture is a function from a texel's position to its colour, packed with alpha in the top
// byte, then red, green and blue. Adding 0.5 samples the texel's centre, which keeps the shapes
// symmetric: in a width of 32, x = 0 maps to -0.96875 and x = 31 to 0.96875.
std::vector<ParticleTextureFile> ParticleTextures()
{
    std::vector<ParticleTextureFile> files;
    const std::string folder = "textures\\particles\\";
    // A soft puff: white, alpha falling off smoothly from the centre.
    files.push_back({folder + kSmokeTexture,
                     imagewriter::Tga(32, 32,
                                      [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                      {
                                          const float dx = (float(x) + 0.5f) / 16.0f - 1.0f;
                                          const float dy = (float(y) + 0.5f) / 16.0f - 1.0f;
                                          // The limit of 1 matters because the falloff is squared:
                                          // in the corners r would reach 1.37, and (1 - 1.37)
                                          // squared would bring back an alpha of about 34.
                                          const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
                                          const float a = (1.0f - r) * (1.0f - r);
                                          return (uint32_t(a * 255.0f) << 24) | 0x00FFFFFFu;
                                      })});
    // A star: a hot core and four rays.
    files.push_back({folder + kSparkTexture,
                     imagewriter::Tga(32, 32,
                                      [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                      {
                                          const float dx = std::fabs((float(x) + 0.5f) / 16.0f - 1.0f);
                                          const float dy = std::fabs((float(y) + 0.5f) / 16.0f - 1.0f);
                                          // The core reaches zero at half the radius.
                                          const float core = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) * 2.0f);
                                          // The first factor keeps the rays within 1/12 of an
                                          // axis, the second fades them towards the edge. Texel
                                          // centres lie 0.03125 and then 0.09375 from the axis, so
                                          // a ray is two texels wide.
                                          const float ray = std::max(0.0f, 1.0f - std::min(dx, dy) * 12.0f) *
                                                            std::max(0.0f, 1.0f - std::max(dx, dy));
                                          const float i = std::min(1.0f, core + ray);
                                          const uint32_t c = uint32_t(i * 255.0f);
                                          // Red stays full while green and blue follow the
                                          // strength, so the star goes from orange at its faint
                                          // parts to pale yellow at the core: c = 255 gives green
                                          // 120 + 127 = 247 and blue 127.
                                          return (c << 24) | (255u << 16) | (std::min(255u, 120 + c / 2) << 8) | (c / 2);
                                      })});
    // Four frames in a 2 x 2 grid (columns first): a ring that grows and fades.
    files.push_back({folder + kFlipbookTexture,
                     imagewriter::Tga(64, 64,
                                      [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                      {
                                          // The texel (40, 10) is in frame 1 and (10, 40) in frame
                                          // 2. The remainders below restart the coordinates in
                                          // each cell.
                                          const uint32_t frame = (x / 32) + (y / 32) * 2;
                                          const float dx = (float(x % 32) + 0.5f) / 16.0f - 1.0f;
                                          const float dy = (float(y % 32) + 0.5f) / 16.0f - 1.0f;
                                          const float r = std::sqrt(dx * dx + dy * dy);
                                          // The radii are 0.25, 0.45, 0.65 and 0.85. A ring fades
                                          // out 0.125 from its radius, so the largest ends at
                                          // 0.975, inside its cell, and does not spill into a
                                          // neighbouring frame.
                                          const float ringRadius = 0.25f + 0.2f * float(frame);
                                          const float ring = std::max(0.0f, 1.0f - std::fabs(r - ringRadius) * 8.0f);
                                          const float a = ring * (1.0f - 0.2f * float(frame));
                                          return (uint32_t(a * 255.0f) << 24) | 0x00FFD080u;
                                      })});

    // The rain's. The streak's quad is square: the streak is a band down the middle of its picture,
    // a fifth of its width, brightest at its core and fading out towards both ends.
    const auto dds = [](uint32_t width, uint32_t height, const imagewriter::Texel& texel)
    {
        return imagewriter::Dds(
            imagewriter::MakeDds(imagewriter::DdsKind::Texture, imagewriter::DdsFormat::A8R8G8B8, width, height, 1, 1),
            texel);
    };
    // Callers pass values outside 0 to 1, such as the ring's negative ones away from its radius,
    // and converting a negative float to unsigned is undefined, hence the clamp. Adding 0.5 rounds
    // to nearest: 0.5 gives 128.
    const auto white = [](float a) { return (uint32_t(std::clamp(a, 0.0f, 1.0f) * 255.0f + 0.5f) << 24) | 0x00FFFFFFu; };
    const std::string weather = kWeatherTextureFolder;
    files.push_back({weather + kRainStreakTexture, dds(16, 64,
                                                    [&](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                    {
                                                        const float across = std::fabs((float(x) + 0.5f) / 8.0f - 1.0f);
                                                        const float along = (float(y) + 0.5f) / 64.0f;
                                                        // Zero from a fifth of the half width outwards. With
                                                        // 16 columns the centres lie at 0.0625, 0.1875 and
                                                        // 0.3125 from the middle, giving 0.6875, 0.0625 and
                                                        // 0, so four columns show and the peak alpha is
                                                        // about 175.
                                                        const float core = std::max(0.0f, 1.0f - across * 5.0f);
                                                        const float ends = std::sin(3.14159265f * along);
                                                        return white(core * ends);
                                                    })});
    files.push_back({weather + kRainRingTexture, dds(32, 32,
                                                  [&](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                  {
                                                      const float dx = (float(x) + 0.5f) / 16.0f - 1.0f;
                                                      const float dy = (float(y) + 0.5f) / 16.0f - 1.0f;
                                                      const float r = std::sqrt(dx * dx + dy * dy);
                                                      // Full at radius 0.7 and zero a sixth to either
                                                      // side, so the ring spans about 0.53 to 0.87 and
                                                      // clears the picture's edge.
                                                      return white(1.0f - std::fabs(r - 0.7f) * 6.0f);
                                                  })});
    files.push_back({weather + kRainDropTexture, dds(16, 16,
                                                  [&](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                  {
                                                      const float dx = (float(x) + 0.5f) / 8.0f - 1.0f;
                                                      const float dy = (float(y) + 0.5f) / 8.0f - 1.0f;
                                                      const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
                                                      // The product is above 1 up to a radius of about
                                                      // 0.22, where white() clamps it: the drop has a
                                                      // solid middle and a soft rim.
                                                      return white((1.0f - r) * (1.5f - r));
                                                  })});
    // The snow's flake, a small soft dot, and its mist: a 4 x 4 grid of puffs, each a little
    // larger than the one before (the mist draws the first).
    files.push_back({weather + kSnowFlakeTexture, imagewriter::Tga(16, 16,
                                                               [&](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                               {
                                                                   const float dx = (float(x) + 0.5f) / 8.0f - 1.0f;
                                                                   const float dy = (float(y) + 0.5f) / 8.0f - 1.0f;
                                                                   const float r = std::sqrt(dx * dx + dy * dy);
                                                                   // Negative beyond radius 1, which white() turns into
                                                                   // a clear corner.
                                                                   return white(1.0f - r);
                                                               })});
    files.push_back({weather + kSnowMistTexture, dds(64, 64,
                                                  [&](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                  {
                                                      // Cells count along x first: the texel (20, 5) is in
                                                      // cell 1, (5, 20) in cell 4.
                                                      const uint32_t cell = (x / 16) + (y / 16) * 4;
                                                      const float dx = (float(x % 16) + 0.5f) / 8.0f - 1.0f;
                                                      const float dy = (float(y % 16) + 0.5f) / 8.0f - 1.0f;
                                                      // Dividing by the cell's own radius, 0.55 for the
                                                      // first and 1.0 for the last, makes the puffs grow
                                                      // while the largest still ends at its cell's edge.
                                                      const float r = std::sqrt(dx * dx + dy * dy) /
                                                                      (0.55f + 0.03f * float(cell));
                                                      // Cut at zero before squaring, or the corners would
                                                      // turn opaque again. The factor 0.6 keeps alpha at
                                                      // 153 or below.
                                                      const float a = std::max(0.0f, 1.0f - r);
                                                      return white(0.6f * a * a);
                                                  })});
    return files;
}

} // namespace Vesk::effectwriters
