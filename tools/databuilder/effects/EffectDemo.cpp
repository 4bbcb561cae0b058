// The demo effects, built from the particle system and effect writers.
#include "effects/EffectDemo.h"

#include "effects/ParticleWriters.h"
#include "game/DemoScale.h"

namespace Vesk::effectwriters
{

namespace
{

// System flags the demo uses.
constexpr uint32_t kWorldSpace = 0x200;
constexpr uint32_t kRandomStartFrame = 0x400;
constexpr uint32_t kAttraction = 0x40000;
constexpr uint32_t kJitter = 0x80000;
constexpr uint32_t kBurst = 0x2000000;
// Key flags.
constexpr uint32_t kRandom = 0x1;
constexpr uint32_t kRandomTwo = 0x2;
// Blend types.
constexpr uint32_t kAlphaBlend = 1;
constexpr uint32_t kAdditive = 2;

// Keys whose range, when given, varies per particle.
TrackKey Scalar(float time, float value, float range = 0.0f)
{
    return ScalarKey(time, value, range, range != 0.0f ? kRandom : 0);
}

// A key of a length (a particle's size), given in units of the demo's scale.
TrackKey Length(float time, float value, float range = 0.0f)
{
    return Scalar(time, value * kDemoScale, range * kDemoScale);
}

TrackKey Colour(float time, uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint8_t spread = 0)
{
    const uint8_t range[4] = {spread, spread, spread, 0};
    return ColorKey(time, r, g, b, a, range, spread != 0 ? kRandom : 0);
}

// A key of a velocity or a force, given in units of the demo's scale.
TrackKey Vector(float time, float x, float y, float z, float rx = 0, float ry = 0, float rz = 0)
{
    const float u = kDemoScale;
    return VectorKey(time, x * u, y * u, z * u, rx * u, ry * u, rz * u,
                     (rx != 0 || ry != 0 || rz != 0) ? kRandomTwo : 0);
}

ParticleMaterialDesc Material(const char* texture, uint32_t blend)
{
    ParticleMaterialDesc m;
    m.blendType = blend;
    m.name = texture;
    m.folder = kParticleTextureFolder;
    return m;
}

// Grey smoke rising and spreading, fading in and out, in world space so it trails behind.
ParticleSystemDesc Smoke()
{
    ParticleSystemDesc d;
    d.name = "smoke";
    d.numParticles = 80;
    d.flags = kWorldSpace;
    d.emitRate = 0.5f;
    d.lifeBase = 50.0f;
    d.lifeRange = 20.0f;
    d.sizeBase = 0.2f * kDemoScale;
    d.sizeRange = 0.1f * kDemoScale;
    d.shape = 2; // a disc
    d.shapeA = 0.15f * kDemoScale;
    d.spawnOffset[1] = 0.9f * kDemoScale;
    d.material = Material(kSmokeTexture, kAlphaBlend);
    d.colour = ParticleTrack{{Colour(0.0f, 170, 170, 180, 0, 40), Colour(0.15f, 180, 180, 190, 150, 30),
                              Colour(1.0f, 120, 120, 130, 0)}};
    d.size = ParticleTrack{{Length(0.0f, 0.2f, 0.1f), Length(1.0f, 0.9f, 0.4f)}};
    d.velocity = ParticleTrack{{Vector(0.0f, 0.0f, 0.035f, 0.0f, 0.02f, 0.01f, 0.02f),
                                Vector(1.0f, 0.01f, 0.015f, 0.0f, 0.01f, 0.0f, 0.01f)},
                               true};
    return d;
}

// A flickering flame from a 2 x 2 flip-book, its emission breathing with the effect's clock.
ParticleSystemDesc Flame()
{
    ParticleSystemDesc d;
    d.name = "flame";
    d.numParticles = 40;
    d.flags = kWorldSpace | kRandomStartFrame;
    d.emitRate = 0.4f;
    d.lifeBase = 18.0f;
    d.lifeRange = 8.0f;
    d.sizeBase = 0.18f * kDemoScale;
    d.sizeRange = 0.06f * kDemoScale;
    d.spawnOffset[1] = 0.8f * kDemoScale;
    d.material = Material(kFlipbookTexture, kAdditive);
    d.material.frames = FrameGrid(2, 2);
    d.material.frameRate = 0.25f;
    d.material.loop = true;
    d.emit = ParticleTrack{{Scalar(0.0f, 0.2f), Scalar(45.0f, 0.6f), Scalar(90.0f, 0.2f)}};
    d.colour = ParticleTrack{{Colour(0.0f, 255, 210, 120, 255), Colour(1.0f, 255, 80, 20, 0)}};
    d.velocity = ParticleTrack{{Vector(0.0f, 0.0f, 0.03f, 0.0f, 0.01f, 0.01f, 0.01f)}};
    return d;
}

// Sparks born on a ring at once, pushed outward, lifted and pulled down again.
ParticleSystemDesc SparkRing()
{
    ParticleSystemDesc d;
    d.name = "ring";
    d.numParticles = 24;
    d.flags = kWorldSpace | kBurst | kAttraction;
    d.lifeBase = 30.0f;
    d.lifeRange = 10.0f;
    d.sizeBase = 0.08f * kDemoScale;
    d.sizeRange = 0.04f * kDemoScale;
    d.shape = 6; // a ring, filled in order
    d.shapeA = 0.3f * kDemoScale;
    d.spawnOffset[1] = 0.5f * kDemoScale;
    d.attractorStrength[0] = d.attractorStrength[2] = -0.06f;
    d.material = Material(kSparkTexture, kAdditive);
    d.colour = ParticleTrack{{Colour(0.0f, 255, 240, 200, 255), Colour(1.0f, 255, 120, 40, 0)}};
    d.velocity = ParticleTrack{{Vector(0.0f, 0.0f, 0.04f, 0.0f)}};
    d.force = ParticleTrack{{Vector(0.0f, 0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, -0.06f, 0.0f)}};
    return d;
}

// A fountain of sparks with jitter.
ParticleSystemDesc Fountain()
{
    ParticleSystemDesc d = SparkRing();
    d.name = "fountain";
    d.numParticles = 60;
    d.flags = kWorldSpace | kJitter;
    d.emitRate = 1.0f;
    d.shape = 0;
    d.jitter[0] = d.jitter[2] = 0.02f * kDemoScale;
    d.velocity = ParticleTrack{{Vector(0.0f, 0.0f, 0.08f, 0.0f, 0.04f, 0.02f, 0.04f)}};
    return d;
}

// One soft light that does not move.
ParticleSystemDesc Glow()
{
    ParticleSystemDesc d;
    d.name = "glow";
    d.numParticles = 1;
    d.flags = kWorldSpace;
    d.emitRate = 1.0f;
    d.lifeBase = 60.0f;
    d.sizeBase = 0.6f * kDemoScale;
    d.color[0] = 255;
    d.color[1] = 200;
    d.color[2] = 120;
    d.color[3] = 160;
    d.material = Material(kSmokeTexture, kAdditive);
    return d;
}

StdEffectDesc Effect(int32_t duration, bool loop, std::vector<ParticleSystemDesc> systems)
{
    StdEffectDesc e;
    e.duration = duration;
    e.loop = loop;
    e.box[0] = e.box[2] = -1.5f * kDemoScale;
    e.box[1] = 0.0f;
    e.box[3] = e.box[5] = 1.5f * kDemoScale;
    e.box[4] = 3.0f * kDemoScale;
    e.fileFlags = 0x1 | 0x2; // cull by box and by distance
    e.cullDistance = 10.0f * kDemoScale;
    for (const ParticleSystemDesc& s : systems)
        e.systems.push_back(ParticleSystemChunkOf(s));
    return e;
}

} // namespace

Bytes DemoPlumeEffect()
{
    return StdEffectFile(EffectID(kDemoPlumeID), Effect(90, true, {Smoke(), Flame()}));
}

Bytes DemoBurstEffect()
{
    return StdEffectFile(EffectID(kDemoBurstID), Effect(45, false, {SparkRing()}));
}

Bytes DemoEffectLibrary()
{
    return EffectLibrary({{"Sparks", StdEffectFile(EffectID(kDemoSparksID), Effect(60, true, {Fountain()}))},
                          {"Glow", StdEffectFile(EffectID(kDemoGlowID), Effect(30, true, {Glow()}))}});
}

std::vector<EffectDemoFile> EffectDemoFiles()
{
    return {{"Scripts\\Effects\\Plume.vef", DemoPlumeEffect()},
            {"Scripts\\Effects\\Burst.vef", DemoBurstEffect()},
            {kDemoLibraryPath, DemoEffectLibrary()}};
}

} // namespace Vesk::effectwriters
