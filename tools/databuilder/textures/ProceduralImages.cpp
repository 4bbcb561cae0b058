/*
 * Computes surface pictures from hashed noise, with no stored state, so the same arguments give
 * the same texels. The painters other than Leaves hand Paint a function of (u, v), and Paint calls
 * it once per texel and clamps the colour. Fractal sums layers of ValueNoise, which blends Hash
 * values on a lattice that wraps, so the noise meets itself at opposite edges. Some painters also
 * record a height picture while they colour, and NormalMap and SpecularMap can turn such heights
 * into further maps.
 */
#include "textures/ProceduralImages.h"

#include <algorithm>
#include <cmath>

namespace Vesk::textures
{

namespace
{

// Eases t, which must lie in 0..1: the ends and the middle stay put and the slope is zero at both
// ends, so neighbouring noise cells join without a crease. For example 0.25 becomes about 0.156.
float Smooth(float t)
{
    return t * t * (3.0f - 2.0f * t);
}

float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

Rgba Mix(const Rgba& a, const Rgba& b, float t)
{
    return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t), Lerp(a.a, b.a, t)};
}

// Alpha is left alone, so shading does not change opacity. A factor above 1 may push a colour past
// 1; Paint's clamp catches that.
Rgba Scale(const Rgba& c, float s)
{
    return {c.r * s, c.g * s, c.b * s, c.a};
}

Rgba Clamped(Rgba c)
{
    c.r = std::clamp(c.r, 0.0f, 1.0f);
    c.g = std::clamp(c.g, 0.0f, 1.0f);
    c.b = std::clamp(c.b, 0.0f, 1.0f);
    c.a = std::clamp(c.a, 0.0f, 1.0f);
    return c;
}

// The % operator keeps the sign of i, so a negative remainder is moved up by n: -1 in a lattice of
// 8 gives 7. n must be positive.
int32_t Wrap(int32_t i, int32_t n)
{
    const int32_t m = i % n;
    return m < 0 ? m + n : m;
}

// Texel (x, y) of a picture of `size` as the 0..1 coordinates of its centre.
float Coord(uint32_t i, uint32_t size)
{
    // Taking centres keeps the result strictly between 0 and 1 and symmetric: a size of 4 gives
    // 0.125, 0.375, 0.625 and 0.875. Multiplying back by the size gives i + 0.5, which is how the
    // painters find their texel again.
    return (float(i) + 0.5f) / float(size);
}

// Fills a picture from a function of (u, v), clamping the colours.
template <class F>
Image Paint(uint32_t width, uint32_t height, F&& f)
{
    Image image(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            image.At(x, y) = Clamped(f(Coord(x, width), Coord(y, height)));
    return image;
}

// Takes over the heights when the caller asked for them; with a null pointer they are simply
// dropped. The painters compute them either way.
void Keep(Image* height, Image&& h)
{
    if (height != nullptr)
        *height = std::move(h);
}

// Running bond rows: the cell (column, row) a point falls in, and where in it (0..1 both ways).
struct Cell
{
    // Column and row are wrapped and serve as hash input; fu and fv are measured before wrapping.
    int32_t column, row;
    float fu, fv;
};

// With 4 columns and an offset of 0.5, u = 0.9 in row 1 gives 4.1: column 4 wraps to 0 and fu is
// 0.1. A brick cut by the right edge thus continues on the left with the same hash. The number of
// rows should be even, or the offset breaks between the last row and the first.
Cell BondCell(float u, float v, uint32_t columns, uint32_t rows, float offset)
{
    Cell c;
    const float rv = v * float(rows);
    c.row = int32_t(std::floor(rv));
    c.fv = rv - float(c.row);
    const float ru = u * float(columns) + (c.row % 2 != 0 ? offset : 0.0f);
    c.column = int32_t(std::floor(ru));
    c.fu = ru - float(c.column);
    c.column = Wrap(c.column, int32_t(columns));
    c.row = Wrap(c.row, int32_t(rows));
    return c;
}

// How far inside a cell's mortar joint a point is: 0 on the joint, 1 clear of it.
float Joint(const Cell& c, float widthU, float widthV)
{
    // Widths are fractions of a cell, measured from each side. With fu = 0.02 and widthU = 0.05
    // the result is 0.4, provided the other direction is further from its joint.
    const float du = std::min(c.fu, 1.0f - c.fu) / widthU, dv = std::min(c.fv, 1.0f - c.fv) / widthV;
    return std::clamp(std::min(du, dv), 0.0f, 1.0f);
}

} // namespace

// Mixes a lattice point and a seed into a repeatable number from 0 to 1, both included. The
// arithmetic is unsigned, so overflow wraps as defined, and negative coordinates are valid.
float Hash(int32_t x, int32_t y, uint32_t seed)
{
    uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    // Keeps 24 bits, as many as a float holds exactly.
    return float(h & 0xFFFFFFu) / float(0xFFFFFF);
}

float ValueNoise(float u, float v, uint32_t period, uint32_t seed)
{
    return ValueNoise(u, v, period, period, seed);
}

// Finds the lattice cell of the point, hashes its four corners and blends them with eased weights.
// The periods are cells per picture in each direction; a period of 1 makes the noise constant that
// way, because both corners wrap to the same point.
float ValueNoise(float u, float v, uint32_t periodU, uint32_t periodV, uint32_t seed)
{
    // At least one cell, since Wrap would otherwise divide by zero.
    const int32_t nu = int32_t(std::max(1u, periodU)), nv = int32_t(std::max(1u, periodV));
    const float x = u * float(nu), y = v * float(nv);
    const float fx = std::floor(x), fy = std::floor(y);
    const int32_t x0 = Wrap(int32_t(fx), nu), y0 = Wrap(int32_t(fy), nv);
    // The neighbour wraps too, and this closes the picture. With a period of 4, u = 0.95 gives x =
    // 3.8, so the blend runs from column 3 to column 0 with a weight of 0.896.
    const int32_t x1 = Wrap(x0 + 1, nu), y1 = Wrap(y0 + 1, nv);
    const float tx = Smooth(x - fx), ty = Smooth(y - fy);
    const float a = Lerp(Hash(x0, y0, seed), Hash(x1, y0, seed), tx);
    const float b = Lerp(Hash(x0, y1, seed), Hash(x1, y1, seed), tx);
    return Lerp(a, b, ty);
}

// Each octave doubles the lattice, halves the weight and takes another seed, so the layers do not
// line up. Dividing by the total keeps the sum in 0..1: three octaves from period 4 use 4, 8 and
// 16 cells and a total of 1.75. No octaves give 0.
float Fractal(float u, float v, uint32_t period, uint32_t octaves, uint32_t seed)
{
    float sum = 0.0f, weight = 1.0f, total = 0.0f;
    for (uint32_t o = 0; o < octaves; ++o)
    {
        sum += ValueNoise(u, v, period << o, seed + o * 101u) * weight;
        total += weight;
        weight *= 0.5f;
    }
    return total > 0.0f ? sum / total : 0.0f;
}

Image Plaster(uint32_t size, Image* height)
{
    // Filled as a side effect of the colour function below, so colour and height come from the
    // same noise at each texel.
    Image h(size, size);
    const Image image = Paint(size, size,
                              [&](float u, float v)
                              {
                                  const float n = Fractal(u, v, 8, 5, 11);
                                  const float speck = Hash(int32_t(u * float(size)), int32_t(v * float(size)), 12);
                                  // The noise is centred on 0.5 first, so the brightness stays
                                  // around 0.86, between 0.755 and 0.965.
                                  const float value = 0.86f + 0.16f * (n - 0.5f) + 0.05f * (speck - 0.5f);
                                  h.At(std::min(size - 1, uint32_t(u * float(size))),
                                       std::min(size - 1, uint32_t(v * float(size)))) = {n, n, n, 1.0f};
                                  return Rgba{value, value * 0.97f, value * 0.92f, 1.0f};
                              });
    Keep(height, std::move(h));
    return image;
}

Image Brick(uint32_t size, Image* height)
{
    Image h(size, size);
    const Rgba mortar{0.62f, 0.60f, 0.56f, 1.0f};
    const Image image = Paint(size, size,
                              [&](float u, float v)
                              {
                                  // Four bricks across and eight rows, every second row shifted by
                                  // half a brick.
                                  const Cell c = BondCell(u, v, 4, 8, 0.5f);
                                  // One value per brick, taken from its wrapped cell, so a brick
                                  // has a single tone even across the picture's edge.
                                  const float tone = Hash(c.column, c.row, 21);
                                  const Rgba brick{0.55f + 0.15f * tone, 0.25f + 0.08f * tone, 0.18f + 0.05f * tone,
                                                   1.0f};
                                  const float grain = Fractal(u, v, 16, 4, 22);
                                  // The widths differ because the cells are twice as wide as high:
                                  // 0.05 of a quarter and 0.09 of an eighth are both close to
                                  // 0.012 of the picture, so the joints look equally thick.
                                  const float j = Joint(c, 0.05f, 0.09f);
                                  const float edge = Smooth(j);
                                  h.At(std::min(size - 1, uint32_t(u * float(size))),
                                       std::min(size - 1, uint32_t(v * float(size)))) =
                                      Rgba{edge * (0.8f + 0.2f * grain), 0, 0, 1};
                                  return Mix(Scale(mortar, 0.9f + 0.2f * grain), Scale(brick, 0.8f + 0.4f * grain),
                                             edge);
                              });
    Keep(height, std::move(h));
    return image;
}

Image Concrete(uint32_t size, Image* height)
{
    Image h(size, size);
    const Image image = Paint(size, size,
                              [&](float u, float v)
                              {
                                  const float n = Fractal(u, v, 4, 6, 31);
                                  // One value per texel; the test against 0.97 below darkens about
                                  // three texels in a hundred.
                                  const float pores = Hash(int32_t(u * float(size)), int32_t(v * float(size)), 32);
                                  // Slab joints every half picture.
                                  const float ju = std::min(std::fmod(u * 2.0f, 1.0f), 1.0f - std::fmod(u * 2.0f, 1.0f));
                                  const float jv = std::min(std::fmod(v * 2.0f, 1.0f), 1.0f - std::fmod(v * 2.0f, 1.0f));
                                  // At size 256 the texel next to a joint has ju of about 0.0039,
                                  // so joint is 0.49 and the brightness falls to about 0.8; the
                                  // second texel is already clear of it.
                                  const float joint = std::clamp(std::min(ju, jv) / 0.008f, 0.0f, 1.0f);
                                  float value = 0.55f + 0.25f * (n - 0.5f) - (pores > 0.97f ? 0.12f : 0.0f);
                                  value *= 0.6f + 0.4f * joint;
                                  h.At(std::min(size - 1, uint32_t(u * float(size))),
                                       std::min(size - 1, uint32_t(v * float(size)))) =
                                      Rgba{n * joint, 0, 0, 1};
                                  return Rgba{value, value * 0.98f, value * 0.95f, 1.0f};
                              });
    Keep(height, std::move(h));
    return image;
}

Image WoodPlanks(uint32_t size, Image* height)
{
    Image h(size, size);
    const Image image = Paint(size, size,
                              [&](float u, float v)
                              {
                                  // Planks along u, four across the picture, their ends staggered.
                                  const float rv = v * 4.0f;
                                  const int32_t plank = int32_t(std::floor(rv));
                                  const float fv = rv - float(plank);
                                  const float shift = Hash(plank, 0, 41);
                                  // Shifts each plank by its own amount and wraps, so its end
                                  // seam, where pu passes from 1 to 0, falls at a different u. The
                                  // noise has whole periods and runs on across the wrap.
                                  const float pu = std::fmod(u + shift, 1.0f);
                                  const float tone = Hash(plank, 1, 42);
                                  // Rings: stretched noise along the plank.
                                  const float ring = ValueNoise(pu, fv * 0.25f + float(plank) * 0.25f, 4, 43) * 12.0f;
                                  // The noise was stretched to 0..12, so the sine goes through up
                                  // to twelve light and dark rounds, which read as rings.
                                  const float rings = 0.5f + 0.5f * std::sin(ring * 6.2831853f);
                                  const float grain = ValueNoise(pu, v, 64, 44);
                                  // The side seams are 0.03 of a plank's width and the end seams
                                  // 0.01 of the picture's length. The product is 0 on either seam
                                  // and 1 clear of both.
                                  const float seam = std::clamp(std::min(fv, 1.0f - fv) / 0.03f, 0.0f, 1.0f) *
                                                     std::clamp(std::min(pu, 1.0f - pu) / 0.01f, 0.0f, 1.0f);
                                  const Rgba light{0.66f + 0.1f * tone, 0.47f + 0.06f * tone, 0.28f, 1.0f};
                                  const Rgba dark{0.42f, 0.27f, 0.14f, 1.0f};
                                  // The weights add up to 0.75 at most, so the dark colour never
                                  // replaces the light one fully.
                                  Rgba c = Mix(light, dark, 0.55f * rings + 0.2f * grain);
                                  c = Scale(c, 0.45f + 0.55f * Smooth(seam));
                                  h.At(std::min(size - 1, uint32_t(u * float(size))),
                                       std::min(size - 1, uint32_t(v * float(size)))) =
                                      Rgba{seam * (0.9f + 0.1f * rings), 0, 0, 1};
                                  return c;
                              });
    Keep(height, std::move(h));
    return image;
}

Image Metal(uint32_t size, Image* height)
{
    Image h(size, size);
    const Image image = Paint(size, size,
                              [&](float u, float v)
                              {
                                  // Brushed along u, with a few darker stains.
                                  const float brushed = ValueNoise(u, v + Hash(int32_t(v * float(size)), 0, 51) * 0.01f,
                                                                   4, 1, 52) *
                                                            0.3f +
                                                        Hash(0, int32_t(v * float(size)), 53) * 0.1f;
                                  const float stain = Fractal(u, v, 4, 4, 54);
                                  // Only stain above 0.55 counts, and it takes away 0.27 at the
                                  // most.
                                  const float value = 0.5f + brushed - 0.15f * std::max(0.0f, stain - 0.55f) * 4.0f;
                                  // Rivets along the top and bottom edge.
                                  const float ru = std::fmod(u * 8.0f, 1.0f) - 0.5f, rv = std::fmod(v * 8.0f, 1.0f) - 0.5f;
                                  // An eighth of the picture is exactly one rivet cell, so this
                                  // selects the first and last of the eight rows.
                                  const bool rivetRow = v < 0.125f || v > 0.875f;
                                  // A dome that falls to 0 at 0.2 of a cell from the centre, about
                                  // 3 texels at size 128.
                                  const float rivet = rivetRow ? std::clamp(1.0f - (ru * ru + rv * rv) / 0.04f, 0.0f, 1.0f) : 0.0f;
                                  h.At(std::min(size - 1, uint32_t(u * float(size))),
                                       std::min(size - 1, uint32_t(v * float(size)))) =
                                      Rgba{0.5f + 0.5f * rivet + 0.1f * brushed, 0, 0, 1};
                                  const float m = value + 0.2f * rivet;
                                  return Rgba{m * 0.92f, m * 0.95f, m, 1.0f};
                              });
    Keep(height, std::move(h));
    return image;
}

Image Cloth(uint32_t size, const Rgba& colour)
{
    return Paint(size, size,
                 [&](float u, float v)
                 {
                     // A plain weave: alternate threads over and under.
                     const uint32_t tx = uint32_t(u * float(size)) / 2, ty = uint32_t(v * float(size)) / 2;
                     // Threads are two texels wide, so this is a checkerboard of two by two
                     // squares. The size should be a multiple of 4 for the weave to continue
                     // across the edges.
                     const float weave = (tx + ty) % 2 == 0 ? 1.0f : 0.86f;
                     const float fold = Fractal(u, v, 4, 3, 61);
                     return Scale(colour, weave * (0.8f + 0.4f * fold));
                 });
}

Image Glass(uint32_t size)
{
    return Paint(size, size,
                 [&](float u, float v)
                 {
                     const float edge = std::min(std::min(u, 1.0f - u), std::min(v, 1.0f - v));
                     const float d = u - v;
                     // Measuring to the nearest whole number lets the diagonal streak tile: u =
                     // 0.98 and v = 0.01 give d = 0.97, which is 0.03 from 1 and still in the
                     // streak.
                     const float streak = std::fabs(d - std::round(d)) < 0.06f ? 0.12f : 0.0f;
                     const float smudge = Fractal(u, v, 4, 3, 71);
                     // The rim, 0.04 of the picture wide, is nearly opaque. Inside it alpha runs
                     // from 0.36 to 0.60, depending on smudge and streak.
                     const float alpha = edge < 0.04f ? 0.88f : 0.36f + 0.12f * smudge + streak;
                     return Rgba{0.64f + streak, 0.82f + streak, 0.80f + streak, alpha};
                 });
}

Image Grass(uint32_t size)
{
    return Paint(size, size,
                 [&](float u, float v)
                 {
                     const float patches = Fractal(u, v, 4, 4, 81);
                     // Four times as many cells along u as along v, which makes narrow marks drawn
                     // out along v.
                     const float blades = ValueNoise(u, v, 64, 16, 82);
                     // Patches stay green up to 0.55 and are wholly dry from about 0.88.
                     const float dry = std::clamp((patches - 0.55f) * 3.0f, 0.0f, 1.0f);
                     const Rgba green{0.22f, 0.42f, 0.12f, 1.0f}, yellow{0.50f, 0.48f, 0.22f, 1.0f};
                     return Scale(Mix(green, yellow, dry), 0.7f + 0.5f * blades);
                 });
}

Image Soil(uint32_t size)
{
    return Paint(size, size,
                 [&](float u, float v)
                 {
                     const float n = Fractal(u, v, 8, 5, 91);
                     // Hashes blocks of four by four texels, so a stone is a small square and not
                     // a single texel. At size 256 there are 4096 blocks, and the limit of 0.985
                     // leaves around 60 stones.
                     const float stone = Hash(int32_t(u * float(size) / 4.0f), int32_t(v * float(size) / 4.0f), 92);
                     Rgba c{0.36f, 0.27f, 0.18f, 1.0f};
                     c = Scale(c, 0.7f + 0.6f * n);
                     if (stone > 0.985f)
                         c = {0.5f, 0.48f, 0.44f, 1.0f};
                     return c;
                 });
}

Image Rock(uint32_t size)
{
    return Paint(size, size,
                 [&](float u, float v)
                 {
                     const float n = Fractal(u, v, 4, 6, 95);
                     // Cracks where a second noise crosses its middle.
                     const float c = std::fabs(Fractal(u, v, 4, 3, 96) - 0.5f);
                     // Zero in the middle of a crack and 1 once the noise is 0.02 away from 0.5;
                     // the line below darkens the crack to 0.55 of the rock's value.
                     const float crack = std::clamp(c / 0.02f, 0.0f, 1.0f);
                     const float value = (0.42f + 0.3f * n) * (0.55f + 0.45f * crack);
                     return Rgba{value, value * 0.98f, value * 0.93f, 1.0f};
                 });
}

Image Bark(uint32_t size, Image* height)
{
    Image h(size, size);
    const Image image = Paint(size, size,
                              [&](float u, float v)
                              {
                                  // Furrows running along v.
                                  const float furrow = ValueNoise(u, v, 16, 2, 101);
                                  const float detail = Fractal(u, v, 16, 3, 102);
                                  // Zero where the noise crosses 0.5 and 1 at its extremes. The
                                  // power lifts middle values, 0.5 to about 0.66, which narrows
                                  // the furrows; fabs keeps its base from going negative.
                                  const float ridge = std::pow(std::fabs(furrow * 2.0f - 1.0f), 0.6f);
                                  h.At(std::min(size - 1, uint32_t(u * float(size))),
                                       std::min(size - 1, uint32_t(v * float(size)))) = Rgba{ridge, 0, 0, 1};
                                  const Rgba c{0.30f, 0.22f, 0.15f, 1.0f};
                                  return Scale(c, 0.5f + 0.6f * ridge + 0.2f * detail);
                              });
    Keep(height, std::move(h));
    return image;
}

// Works in units of cells and looks for leaves in the three by three cells round each texel. A
// leaf's centre is within 0.25 of its cell's centre and its long half axis is 0.6, so it reaches
// at most 0.35 past its own cell and no further ring is needed.
Image Leaves(uint32_t size)
{
    Image image(size, size);
    const int32_t cells = 8;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
        {
            const float u = Coord(x, size) * float(cells), v = Coord(y, size) * float(cells);
            // Alpha 0 remains where no leaf covers the texel, which TreePicture relies on to find
            // the gaps.
            Rgba best{0.0f, 0.0f, 0.0f, 0.0f};
            // A leaf round a jittered point of each cell: an ellipse turned by the cell's angle.
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx)
                {
                    const int32_t cx = int32_t(std::floor(u)) + dx, cy = int32_t(std::floor(v)) + dy;
                    // The position uses the unwrapped cell and the hashes the wrapped one. At the
                    // left edge, cell -1 borrows the numbers of cell 7 but lies at about -0.5, so
                    // a leaf cut by one edge is completed at the other.
                    const int32_t wx = Wrap(cx, cells), wy = Wrap(cy, cells);
                    const float px = float(cx) + 0.5f + 0.5f * (Hash(wx, wy, 111) - 0.5f);
                    const float py = float(cy) + 0.5f + 0.5f * (Hash(wx, wy, 112) - 0.5f);
                    // Half a turn covers every direction, since an ellipse looks the same turned
                    // by 180 degrees.
                    const float angle = Hash(wx, wy, 113) * 3.14159f;
                    const float ox = u - px, oy = v - py;
                    // The texel's offset turned into the leaf's own axes: a along its length, b
                    // across it.
                    const float a = ox * std::cos(angle) + oy * std::sin(angle);
                    const float b = -ox * std::sin(angle) + oy * std::cos(angle);
                    // Below 1 inside an ellipse with half axes of 0.6 and 0.3 cells.
                    const float r = (a * a) / 0.36f + (b * b) / 0.09f;
                    if (r < 1.0f)
                    {
                        const float tone = Hash(wx, wy, 114);
                        const float vein = std::fabs(b) < 0.02f ? 0.75f : 1.0f;
                        // A later cell overwrites an earlier one. The order is the same for every
                        // texel, so overlapping leaves cover each other consistently. Paint is not
                        // used here, hence the direct clamp.
                        best = Clamped({(0.20f + 0.15f * tone) * vein, (0.42f + 0.18f * tone) * vein,
                                        (0.10f + 0.05f * tone) * vein, 1.0f});
                    }
                }
            image.At(x, y) = best;
        }
    return image;
}

Image Sky(uint32_t width, uint32_t height)
{
    return Paint(width, height,
                 [&](float u, float v)
                 {
                     const float up = 1.0f - v; // 0 at the horizon, 1 at the zenith
                     const Rgba horizon{0.78f, 0.84f, 0.90f, 1.0f}, zenith{0.30f, 0.48f, 0.78f, 1.0f};
                     // The root makes the colour leave the horizon quickly: a quarter of the way
                     // up, the mix is already half zenith.
                     const Rgba sky = Mix(horizon, zenith, std::sqrt(up));
                     const float cloud = Fractal(u, v, 4, 5, 121);
                     // Clouds begin where the noise passes 0.5 and are thinned to 0.3 of their
                     // cover at the horizon. The colour gradient runs along v, so the picture
                     // tiles across but not from top to bottom.
                     const float cover = std::clamp((cloud - 0.5f) * 3.0f, 0.0f, 1.0f) * (0.3f + 0.7f * up);
                     return Mix(sky, Rgba{0.96f, 0.96f, 0.97f, 1.0f}, cover);
                 });
}

// The zenith colour repeats the one in Sky, and the two must change together for their clear parts
// to match. The seed differs, so the clouds do not continue from one picture to the other.
Image SkyZenith(uint32_t size)
{
    return Paint(size, size,
                 [&](float u, float v)
                 {
                     const Rgba zenith{0.30f, 0.48f, 0.78f, 1.0f};
                     const float cloud = Fractal(u, v, 4, 5, 122);
                     const float cover = std::clamp((cloud - 0.5f) * 3.0f, 0.0f, 1.0f);
                     return Mix(zenith, Rgba{0.96f, 0.96f, 0.97f, 1.0f}, cover);
                 });
}

// Splits the picture into vertical strips for skin, upper clothes, lower clothes and shoes; the
// dress selects colours and the details of the upper strip.
Image FigureAtlas(uint32_t size, FigureDress dress)
{
    const bool uniform = dress == FigureDress::Uniform;
    const Rgba skin{0.86f, 0.66f, 0.52f, 1.0f};
    const Rgba upper = uniform ? Rgba{0.34f, 0.38f, 0.28f, 1.0f} : Rgba{0.62f, 0.24f, 0.20f, 1.0f};
    const Rgba lower = uniform ? Rgba{0.22f, 0.23f, 0.20f, 1.0f} : Rgba{0.22f, 0.30f, 0.48f, 1.0f};
    const Rgba shoes = uniform ? Rgba{0.08f, 0.08f, 0.08f, 1.0f} : Rgba{0.36f, 0.22f, 0.12f, 1.0f};
    // Woven in white, so its red channel is a pure brightness factor that can be laid over any
    // colour; it is already clamped to 1.
    const Image weave = Cloth(size, {1.0f, 1.0f, 1.0f, 1.0f});
    return Paint(size, size,
                 [&](float u, float v)
                 {
                     const uint32_t column = std::min(kFigureAtlasColumns - 1, uint32_t(u * float(kFigureAtlasColumns)));
                     // Position across the strip, 0..1, so the details below do not depend on how
                     // many strips there are.
                     const float fu = u * float(kFigureAtlasColumns) - float(column);
                     const Rgba& w = weave.At(std::min(size - 1, uint32_t(u * float(size))),
                                              std::min(size - 1, uint32_t(v * float(size))));
                     switch (column)
                     {
                     case 0:
                     {
                         const float blotch = Fractal(u, v, 8, 3, 131);
                         return Scale(skin, 0.92f + 0.16f * blotch);
                     }
                     case 1:
                     {
                         // The order of the tests matters. Buttons repeat every sixth of v, and
                         // the one at 5/6, about 0.833, falls inside the belt's 0.82 to 0.9, where
                         // the belt wins. The collar likewise goes before the checks.
                         Rgba c = Scale(upper, w.r);
                         // A uniform's belt low on the tunic and its buttons down the middle; a
                         // shirt's collar line near the top.
                         if (uniform && v > 0.82f && v < 0.9f)
                             c = {0.16f, 0.12f, 0.08f, 1.0f};
                         else if (uniform && std::fabs(fu - 0.5f) < 0.04f && std::fmod(v * 6.0f, 1.0f) < 0.12f)
                             c = {0.70f, 0.62f, 0.30f, 1.0f};
                         else if (!uniform && v < 0.06f)
                             c = Scale(c, 0.8f);
                         else if (!uniform && (uint32_t(fu * 8.0f) + uint32_t(v * 16.0f)) % 2 == 0)
                             c = Scale(c, 0.8f); // the shirt's checks
                         return c;
                     }
                     case 2:
                     {
                         Rgba c = Scale(lower, w.r);
                         if (std::fabs(fu - 0.5f) < 0.02f)
                             c = Scale(c, 0.75f); // the seam
                         return c;
                     }
                     // Brightest at the top of the strip; at the bottom the weave's share fades
                     // out and 0.85 remains.
                     default: return Scale(shoes, 0.85f + 0.3f * (1.0f - v) * w.r);
                     }
                 });
}

// Takes slopes from the red channel of the neighbours on both sides, wrapping at the edges so that
// a tiling height picture gives a tiling map. Flat ground becomes (0.5, 0.5, 1).
Image NormalMap(const Image& height, float strength)
{
    Image n(height.width, height.height);
    const int32_t w = int32_t(height.width), hgt = int32_t(height.height);
    for (int32_t y = 0; y < hgt; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            const float l = height.At(uint32_t(Wrap(x - 1, w)), uint32_t(y)).r;
            const float r = height.At(uint32_t(Wrap(x + 1, w)), uint32_t(y)).r;
            const float t = height.At(uint32_t(x), uint32_t(Wrap(y - 1, hgt))).r;
            const float b = height.At(uint32_t(x), uint32_t(Wrap(y + 1, hgt))).r;
            // The normal leans away from rising ground. With l = 0.4, r = 0.6, a strength of 2 and
            // no slope along y, nx is -0.4 and is stored as about 0.31 after normalising. As nz
            // starts at 1 the length is at least 1, so the division cannot fail.
            float nx = (l - r) * strength, ny = (t - b) * strength, nz = 1.0f;
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= len;
            ny /= len;
            nz /= len;
            n.At(uint32_t(x), uint32_t(y)) = {nx * 0.5f + 0.5f, ny * 0.5f + 0.5f, nz * 0.5f + 0.5f, 1.0f};
        }
    return n;
}

// Grey from base plus byHeight times the height's red: 0.2 and 0.5 at a height of 0.6 give 0.5. A
// negative byHeight makes the low parts shine more. Both pictures have the same size, so one index
// serves both.
Image SpecularMap(const Image& height, float base, float byHeight)
{
    Image s(height.width, height.height);
    for (size_t i = 0; i < s.texels.size(); ++i)
    {
        const float g = std::clamp(base + byHeight * height.texels[i].r, 0.0f, 1.0f);
        s.texels[i] = {g, g, g, 1.0f};
    }
    return s;
}

} // namespace Vesk::textures
