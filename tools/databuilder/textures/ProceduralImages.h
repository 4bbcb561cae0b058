// Procedural pictures of the demo data's surfaces: tileable value noise and its octave sums, and
// generators of plaster, brick, concrete, wood planks, metal, cloth, glass, grass, soil, bark,
// leaves and sky, of the figures' skin, uniform and civilian clothes, and of the normal and
// specular maps read from a height. Every picture repeats seamlessly across its edges and is the
// same on every run (no clock, no global random state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vesk::textures
{

// Linear colour channels in 0..1.
struct Rgba
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
};

// A picture of width x height texels, rows top first.
struct Image
{
    uint32_t width = 0, height = 0;
    std::vector<Rgba> texels;

    Image() = default;
    Image(uint32_t w, uint32_t h) : width(w), height(h), texels(size_t(w) * h) {}
    Rgba& At(uint32_t x, uint32_t y) { return texels[size_t(y) * width + x]; }
    const Rgba& At(uint32_t x, uint32_t y) const { return texels[size_t(y) * width + x]; }
};

// Tileable value noise: a lattice of `period` x `period` cells over 0..1 (wrapping), smoothly
// interpolated; in 0..1.
float ValueNoise(float u, float v, uint32_t period, uint32_t seed);
// The same with lattices of their own along u and v (stretched noise that still wraps).
float ValueNoise(float u, float v, uint32_t periodU, uint32_t periodV, uint32_t seed);
// Octaves of value noise (each twice the lattice of the one before, half its weight), in 0..1.
float Fractal(float u, float v, uint32_t period, uint32_t octaves, uint32_t seed);
// A hash of lattice coordinates in 0..1.
float Hash(int32_t x, int32_t y, uint32_t seed);

// The surfaces. Each takes its size (powers of two) and gives the picture; where a surface has
// relief, `height` (when not null) receives its height field in 0..1, of the same size.
Image Plaster(uint32_t size, Image* height = nullptr);
Image Brick(uint32_t size, Image* height = nullptr);
Image Concrete(uint32_t size, Image* height = nullptr);
Image WoodPlanks(uint32_t size, Image* height = nullptr);
Image Metal(uint32_t size, Image* height = nullptr);
Image Cloth(uint32_t size, const Rgba& colour);
// Pale green-blue glass: alpha lower in the middle, a frame of higher alpha and a bright streak.
Image Glass(uint32_t size);
Image Grass(uint32_t size);
Image Soil(uint32_t size);
// Grey weathered rock with darker cracks.
Image Rock(uint32_t size);
Image Bark(uint32_t size, Image* height = nullptr);
// Leaves on a clear background (alpha 0 between them).
Image Leaves(uint32_t size);
// A sky from the horizon (bottom row) to the zenith (top row) with soft clouds.
Image Sky(uint32_t width, uint32_t height);
// The sky overhead: the zenith's blue with clouds across it.
Image SkyZenith(uint32_t size);

// The figures' pictures: an atlas of four columns the figure's model maps its parts into (see
// FigureAtlasColumn): skin, upper clothes, lower clothes, shoes.
enum class FigureDress
{
    Civilian, // a red checked shirt, blue trousers, brown shoes
    Uniform,  // a grey-green tunic with a belt and buttons, dark trousers, black boots
};
Image FigureAtlas(uint32_t size, FigureDress dress);
// The atlas's columns: 0 skin, 1 upper clothes, 2 lower clothes, 3 shoes.
inline constexpr uint32_t kFigureAtlasColumns = 4;

// A tangent-space normal map of a height field (tileable), `strength` the slope's scale; the
// normal's x, y, z in red, green and blue mapped from -1..1 to 0..1.
Image NormalMap(const Image& height, float strength);
// A specular map: the gloss in every channel, from `base` plus `byHeight` x the height.
Image SpecularMap(const Image& height, float base, float byHeight);

} // namespace Vesk::textures
