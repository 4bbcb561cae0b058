// The stamp rasteriser, compiled once for each vector width with the block machine (included by
// WideShader.cpp inside the namespace of a width, after WideMachine.inl). A triangle is walked
// in 8x8 blocks: blocks its edges leave out, or that the depth ceilings show cannot pass, are
// skipped whole; the others are covered 8x2 pixels (a stamp) at a time, their edge functions and
// depths on vectors. Every pixel gets the coverage and depth the pixel-by-pixel path gives it.

using L8 = Vec<int64_t, 8>;
using F8 = Vec<float, 8>;
using I8 = Vec<int32_t, 8>;

constexpr int kStampW = 8, kStampH = 2;

inline F8 Splat8(float f)
{
    return F8::Splat(f);
}

// The lanes of a row of 8 pixels from x0 that lie in [lo, hi].
inline uint32_t SpanLanes(int32_t x0, int32_t lo, int32_t hi)
{
    int32_t a = std::max(lo - x0, 0), b = std::min(hi - x0, kStampW - 1);
    if (a > b)
        return 0;
    return ((2u << b) - 1) & ~((1u << a) - 1);
}

// The quantised depth of each lane, as the pixel path rounds it (depths below 2^31).
inline I8 Quantise8(F8 z, double depthMax)
{
    I8 q;
    for (int i = 0; i < 8; ++i)
        q[i] = int32_t(double(z[i]) * depthMax + 0.5);
    return q;
}

// The depth test on unsigned words (compared as signed ones with their top bits flipped).
inline I8 CompareDepth(uint32_t func, I8 q, I8 d)
{
    q ^= int32_t(0x80000000u);
    d ^= int32_t(0x80000000u);
    switch (func)
    {
    case D3DCMP_NEVER:
        return I8{};
    case D3DCMP_LESS:
        return q < d;
    case D3DCMP_EQUAL:
        return q == d;
    case D3DCMP_LESSEQUAL:
        return q <= d;
    case D3DCMP_GREATER:
        return q > d;
    case D3DCMP_NOTEQUAL:
        return q != d;
    case D3DCMP_GREATEREQUAL:
        return q >= d;
    default:
        return I8{} - 1;
    }
}

// Saturate on each lane, NaN to 0 as the pixel path has it.
inline F8 Sat8(F8 v)
{
    F8 r = Select(v < 1.0f, v, Splat8(1.0f));
    return Select(v > 0.0f, r, Splat8(0.0f));
}

// The smallest depth (biased, clamped and quantised) any pixel centre of [x0, x1] x [y0, y1]
// can get from the plane, or less: its real minimum over the corners, less a margin far wider
// than the rounding of the pixels' float arithmetic.
// The largest depth stored in the 8x8 block at (bx, by), within the surface.
uint32_t BlockMaximum(const StampDepth& d, int32_t bx, int32_t by)
{
    int n = int(std::min<int64_t>(kCeilingBlock, int64_t(d.width) - bx));
    int rows = int(std::min<int64_t>(kCeilingBlock, int64_t(d.height) - by));
    uint32_t high = 0;
    for (int r = 0; r < rows; ++r)
    {
        const uint32_t* row = d.buffer + size_t(by + r) * d.width + size_t(bx);
        for (int i = 0; i < n; ++i)
            high = std::max(high, row[i]);
    }
    return high;
}

uint32_t DepthFloor(const StampTriangle& t, const StampDepth& d, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    double ax = double(x0) - double(t.rx), bx = double(x1) - double(t.rx);
    double ay = double(y0) - double(t.ry), by = double(y1) - double(t.ry);
    double gx = double(t.dzdx), gy = double(t.dzdy);
    double low = double(t.z0) + std::min(gx * ax, gx * bx) + std::min(gy * ay, gy * by);
    double size = std::fabs(double(t.z0)) + std::max(std::fabs(gx * ax), std::fabs(gx * bx)) +
                  std::max(std::fabs(gy * ay), std::fabs(gy * by));
    low -= size * 1.0e-5 + 1.0e-30;
    float z = float(low);
    if (double(z) > low)
        z = std::nextafter(z, -INFINITY);
    if (d.biased)
        z += d.bias;
    z = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
    return uint32_t(double(z) * d.depthMax + 0.5);
}

inline I8 LaneMask(uint32_t bits)
{
    static const int32_t kBit[8] = {1, 2, 4, 8, 16, 32, 64, 128};
    return (I8::Load(kBit) & int32_t(bits)) != 0;
}

// Doubles of 8 lanes converted to 32-bit integers, the converted parts joined in registers (stored
// apart and loaded whole, they would wait for the stores).
using D8 = Vec<double, 8>;
using QuantisedPart = int32_t __attribute__((vector_size(4 * D8::kPartLanes)));
inline I8 ConvertQuantised(const D8& wide)
{
    I8 q;
#if VESK_NATIVE_BYTES >= 64
    q.p[0] = __builtin_convertvector(wide.p[0], QuantisedPart);
#else
    for (int part = 0; part < I8::kParts; ++part)
    {
        QuantisedPart lo = __builtin_convertvector(wide.p[2 * part], QuantisedPart),
                      hi = __builtin_convertvector(wide.p[2 * part + 1], QuantisedPart);
#if VESK_NATIVE_BYTES == 32
        q.p[part] = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
#else
        q.p[part] = __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
#endif
    }
#endif
    return q;
}

// The quantised depth of each lane, as the pixel path rounds it (depths below 2^31).
inline I8 QuantiseLanes(F8 z, double depthMax)
{
    D8 wide;
    // Each register of doubles from its half (or quarter) of a register of floats.
#if VESK_NATIVE_BYTES < 64
    using Half = float __attribute__((vector_size(4 * D8::kPartLanes)));
#endif
    for (int part = 0; part < D8::kParts; ++part)
    {
#if VESK_NATIVE_BYTES >= 64
        wide.p[part] = __builtin_convertvector(z.p[0], D8::Part);
#elif VESK_NATIVE_BYTES == 32
        Half h = part == 0 ? __builtin_shufflevector(z.p[0], z.p[0], 0, 1, 2, 3)
                           : __builtin_shufflevector(z.p[0], z.p[0], 4, 5, 6, 7);
        wide.p[part] = __builtin_convertvector(h, D8::Part);
#else
        const F8::Part& from = z.p[part / 2];
        Half h = part % 2 == 0 ? __builtin_shufflevector(from, from, 0, 1) : __builtin_shufflevector(from, from, 2, 3);
        wide.p[part] = __builtin_convertvector(h, D8::Part);
#endif
    }
    wide = wide * depthMax + 0.5;
    return ConvertQuantised(wide);
}

// The sign bits of 8 lanes, a bit each.
inline uint32_t SignBits(I8 v)
{
    return BitsOfI8(v >> 31);
}

inline uint32_t SignBits(const L8& v)
{
    uint32_t bits = 0;
#if VESK_NATIVE_BYTES >= 64
    __m512i all;
    std::memcpy(&all, &v.p[0], sizeof(all));
    bits = uint32_t(_mm512_movepi64_mask(all));
#elif VESK_NATIVE_BYTES == 32
    for (int part = 0; part < 2; ++part)
    {
        __m256d half;
        std::memcpy(&half, &v.p[part], sizeof(half));
        bits |= uint32_t(_mm256_movemask_pd(half)) << (4 * part);
    }
#elif defined(__SSE2__)
    for (int part = 0; part < 4; ++part)
    {
        __m128d quarter;
        std::memcpy(&quarter, &v.p[part], sizeof(quarter));
        bits |= uint32_t(_mm_movemask_pd(quarter)) << (2 * part);
    }
#else
    for (int i = 0; i < 8; ++i)
        bits |= uint32_t(v[i] < 0) << i;
#endif
    return bits;
}

// The edge functions of a triangle on lanes of T: 32-bit words for triangles small enough that no
// function value inside their bounds needs more, 64-bit ones for the others.
template <class T> struct StampEdges
{
    using V = Vec<T, 8>;
    int64_t e0[3], ex[3], ey[3];
    int32_t x0, y0;
    V stepX[3];

    StampEdges(const StampTriangle& t)
    {
        x0 = t.minX;
        y0 = t.minY;
        for (int k = 0; k < 3; ++k)
        {
            int i = (k + 1) % 3, j = (k + 2) % 3;
            int64_t px = int64_t(t.minX) * 256, py = int64_t(t.minY) * 256;
            // Edge k from vertex i to vertex j at pixel centre (px, py), in 1/256 units, with its
            // bias: covered where every one is not negative.
            e0[k] = (py - t.y[i]) * (t.x[j] - t.x[i]) - (px - t.x[i]) * (t.y[j] - t.y[i]) + (t.topLeft[k] ? 0 : -1);
            ex[k] = -(t.y[j] - t.y[i]) * 256;
            ey[k] = (t.x[j] - t.x[i]) * 256;
            T step = 0;
            for (int l = 0; l < 8; ++l, step = T(step + ex[k]))
                stepX[k][l] = step;
        }
    }
    int64_t At(int k, int32_t x, int32_t y) const { return e0[k] + ex[k] * (x - x0) + ey[k] * (y - y0); }
};

// The edge functions of a triangle on the 8 pixels of a row from (x, y), stepped down a row at a
// time: a pixel is covered where none of the three is negative.
template <class T> struct EdgeRow
{
    using V = Vec<T, 8>;
    V e[3];
    T down[3];

    // From the edges' values at (x0, y) of the row.
    EdgeRow(const StampEdges<T>& edges, const int64_t* atRow, int32_t x)
    {
        for (int k = 0; k < 3; ++k)
        {
            e[k] = edges.stepX[k] + T(atRow[k] + edges.ex[k] * (x - edges.x0));
            down[k] = T(edges.ey[k]);
        }
    }
    // The covered lanes of the row, a bit each.
    uint32_t Covered() const { return SignBits(e[0] | e[1] | e[2]) ^ 0xFFu; }
    void Next()
    {
        for (int k = 0; k < 3; ++k)
            e[k] += down[k];
    }
};

// Whether the test passes no depth greater than the one stored: what such a draw writes in a block
// leaves its ceiling a bound of what the block holds.
inline bool KeepsCeilings(const StampDepth& d)
{
    return d.test && (d.func == D3DCMP_NEVER || d.func == D3DCMP_LESS || d.func == D3DCMP_LESSEQUAL ||
                      d.func == D3DCMP_EQUAL);
}

// The greatest of 8 lanes (depths below 2^31).
inline uint32_t Greatest(I8 v)
{
    int32_t high = v[0];
    for (int i = 1; i < 8; ++i)
        high = std::max(high, v[i]);
    return uint32_t(high);
}

template <class T>
uint64_t RasterStampsWith(const StampTriangle& triangle, const StampDepth& depth, StampSink& sink)
{
    // Copies of their own, which no store through the surfaces' pointers can change.
    const StampTriangle t = triangle;
    const StampDepth d = depth;
    const StampEdges<T> edges(t);
    static const int32_t kLanes[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const I8 kIota = I8::Load(kLanes);
    bool onTest = d.early && d.test && d.depth;
    const bool keepCeilings = KeepsCeilings(d);
    // No block's smallest depth passes the far plane's by less: blocks whose ceiling is that far
    // are not weighed.
    const uint32_t farZ = uint32_t(d.depthMax + 0.5);
    // Blocks are sorted out by their corners only where that can save rows of stamps.
    bool small = int64_t(t.maxX - t.minX + 1) * (t.maxY - t.minY + 1) <= 64;
    // Per edge, which corner of a block gives its least value (the other its greatest).
    bool lowX[3], lowY[3];
    for (int k = 0; k < 3; ++k)
    {
        lowX[k] = edges.ex[k] >= 0;
        lowY[k] = edges.ey[k] >= 0;
    }
    uint64_t passed = 0;
    alignas(64) float zs[kBlockPixels];
    alignas(64) uint32_t qs[kBlockPixels];
    int32_t bx0 = t.minX & ~(kCeilingBlock - 1), by0 = t.minY & ~(kCeilingBlock - 1);
    for (int32_t by = by0; by <= t.maxY; by += kCeilingBlock)
    {
        int32_t ylo = std::max(by, t.minY), yhi = std::min(by + kCeilingBlock - 1, t.maxY);
        // The edges at x0 on the block row's first and last rows; a block's corners add their
        // steps along x.
        int64_t atTop[3], atBottom[3];
        for (int k = 0; k < 3; ++k)
        {
            atTop[k] = edges.At(k, edges.x0, ylo);
            atBottom[k] = edges.At(k, edges.x0, yhi);
        }
        for (int32_t bx = bx0; bx <= t.maxX; bx += kCeilingBlock)
        {
            int32_t xlo = std::max(bx, t.minX), xhi = std::min(bx + kCeilingBlock - 1, t.maxX);
            bool inside = false;
            if (!small)
            {
                // The edges at the corners of the block's part inside the bounds.
                bool outside = false;
                inside = true;
                for (int k = 0; k < 3 && !outside; ++k)
                {
                    const int64_t stepLo = edges.ex[k] * ((lowX[k] ? xlo : xhi) - edges.x0);
                    const int64_t stepHi = edges.ex[k] * ((lowX[k] ? xhi : xlo) - edges.x0);
                    int64_t lo = (lowY[k] ? atTop[k] : atBottom[k]) + stepLo;
                    int64_t hi = (lowY[k] ? atBottom[k] : atTop[k]) + stepHi;
                    outside = hi < 0;
                    inside &= lo >= 0;
                }
                if (outside)
                    continue;
            }
            if (d.pending)
                d.pending->Touch(bx, by);
            uint32_t* ceiling = d.ceiling ? d.ceiling + size_t(by / kCeilingBlock) * d.ceilingStride +
                                                 size_t(bx / kCeilingBlock)
                                           : nullptr;
            // Blocks are weighed against their ceilings where that can save more than it costs.
            if (ceiling && d.skipBlocks && (*ceiling < farZ || *ceiling == kUnknownCeiling) &&
                (xhi - xlo + 1) * (yhi - ylo + 1) >= 32)
            {
                if (*ceiling == kUnknownCeiling)
                    *ceiling = BlockMaximum(d, bx, by);
                uint32_t floorZ = DepthFloor(t, d, xlo, ylo, xhi, yhi);
                if (d.func == D3DCMP_LESS ? floorZ >= *ceiling : floorZ > *ceiling)
                    continue;
            }
            uint32_t span = SpanLanes(bx, xlo, xhi);
            if (d.texels)
            {
                // Pixels that need no shading: each row of the block is tested and written in
                // place, colour and depth.
                const ConstantTexels& tx = *d.texels;
                const F8 dx = Convert<F8>(kIota + bx) - Splat8(t.rx);
                const I8 texel = I8::Splat(int32_t(tx.texel));
                // Lanes past the surface's last column are neither read nor written.
                const int n = d.depth ? int(std::min<int64_t>(kStampW, int64_t(d.width) - bx)) : kStampW;
                // A block whose every row is read and written whole gets its ceiling from them.
                const bool whole = ceiling && d.depth && d.write && n == kStampW && ylo == by &&
                                   yhi == by + kCeilingBlock - 1 && int64_t(by) + kCeilingBlock <= int64_t(d.height);
                I8 high = I8{};
                bool wrote = false;
                EdgeRow<T> edge(edges, atTop, bx);
                for (int32_t y = ylo; y <= yhi; ++y, edge.Next())
                {
                    uint32_t row = inside ? span : span & edge.Covered();
                    if (!row && !whole)
                        continue;
                    uint32_t ok = row;
                    if (d.depth)
                    {
                        int32_t* at = reinterpret_cast<int32_t*>(d.depth + size_t(y) * d.width + size_t(bx));
                        alignas(32) int32_t stored[kStampW];
                        int32_t* row8 = n == kStampW ? at : stored;
                        if (n != kStampW)
                        {
                            std::fill_n(stored, kStampW, 0);
                            std::memcpy(stored, at, size_t(n) * 4);
                        }
                        I8 s = I8::Load(row8);
                        if (row)
                        {
                            float dy = float(y) - t.ry;
                            F8 z = Splat8(t.z0) + Splat8(t.dzdx) * dx + Splat8(t.dzdy) * dy;
                            if (d.biased)
                                z += d.bias;
                            I8 q = QuantiseLanes(Sat8(z), d.depthMax);
                            ok = d.test ? BitsOfI8(CompareDepth(d.func, q, s)) & row : row;
                            if (d.write && ok)
                            {
                                s = Select(LaneMask(ok), q, s);
                                s.Store(row8);
                                if (n != kStampW)
                                    std::memcpy(at, stored, size_t(n) * 4);
                                wrote = true;
                            }
                        }
                        if (whole)
                            high = Select(s > high, s, high);
                    }
                    if (!ok)
                        continue;
                    passed += uint64_t(std::popcount(ok));
                    if (!tx.bits)
                        continue;
                    int32_t* colour = reinterpret_cast<int32_t*>(tx.bits + ptrdiff_t(y) * tx.pitch) + bx;
                    if (ok == 0xFFu)
                        texel.Store(colour);
                    else if (int64_t(bx) + kStampW <= int64_t(tx.width))
                        Select(LaneMask(ok), texel, I8::Load(colour)).Store(colour);
                    else
                        for (uint32_t m = ok; m; m &= m - 1)
                            colour[std::countr_zero(m)] = int32_t(tx.texel);
                }
                if (ceiling && wrote)
                    *ceiling = whole ? Greatest(high) : keepCeilings ? *ceiling : kUnknownCeiling;
                continue;
            }
            EdgeRow<T> edge(edges, atTop, bx);
            for (int32_t sy = by + ((ylo - by) & ~(kStampH - 1)); sy <= yhi; sy += kStampH)
            {
                uint32_t lanes = 0;
                for (int r = 0; r < kStampH; ++r)
                {
                    int32_t y = sy + r;
                    if (y < ylo || y > yhi)
                        continue;
                    uint32_t row = inside ? span : span & edge.Covered();
                    edge.Next();
                    lanes |= row << (kStampW * r);
                }
                if (!lanes)
                    continue;
                F8 px = Convert<F8>(kIota + bx);
                F8 dx = px - Splat8(t.rx);
                for (int r = 0; r < kStampH; ++r)
                {
                    float dy = float(sy + r) - t.ry;
                    F8 z = Splat8(t.z0) + Splat8(t.dzdx) * dx + Splat8(t.dzdy) * dy;
                    if (d.early)
                    {
                        if (d.biased)
                            z += d.bias;
                        z = Sat8(z);
                    }
                    z.Store(zs + kStampW * r);
                }
                if (d.early && d.depth)
                {
                    uint32_t pass = 0;
                    bool wrote = false;
                    for (int r = 0; r < kStampH; ++r)
                    {
                        uint32_t row = (lanes >> (kStampW * r)) & 0xFF;
                        if (!row)
                            continue;
                        I8 q = QuantiseLanes(F8::Load(zs + kStampW * r), d.depthMax);
                        q.Store(reinterpret_cast<int32_t*>(qs + kStampW * r));
                        uint32_t* at = d.depth + size_t(sy + r) * d.width + size_t(bx);
                        // Lanes past the surface's last column are neither read nor written; a
                        // whole row is read and written in place.
                        int n = int(std::min<int64_t>(kStampW, int64_t(d.width) - bx));
                        alignas(32) int32_t stored[kStampW];
                        int32_t* row8 = n == kStampW ? reinterpret_cast<int32_t*>(at) : stored;
                        if (n != kStampW)
                        {
                            std::fill_n(stored, kStampW, 0);
                            std::memcpy(stored, at, size_t(n) * 4);
                        }
                        I8 s = I8::Load(row8);
                        uint32_t ok = onTest ? BitsOfI8(CompareDepth(d.func, q, s)) & row : row;
                        if (d.write && ok)
                        {
                            Select(LaneMask(ok), q, s).Store(row8);
                            if (n != kStampW)
                                std::memcpy(at, stored, size_t(n) * 4);
                            wrote = true;
                        }
                        pass |= ok << (kStampW * r);
                    }
                    if (ceiling && wrote && !keepCeilings)
                        *ceiling = kUnknownCeiling;
                    lanes = pass;
                    if (!lanes)
                        continue;
                }
                else if (d.early)
                    std::memset(qs, 0, sizeof(qs));
                sink.Stamp(bx, sy, lanes, zs, qs);
            }
        }
    }
    return passed;
}

uint64_t RasterStamps(const StampTriangle& t, const StampDepth& d, StampSink& sink)
{
    // Every edge function inside the bounds of a triangle less than 64 pixels across fits in 31 bits.
    auto extent = [](const int64_t* c)
    { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); };
    if (extent(t.x) < 64 * 256 && extent(t.y) < 64 * 256)
        return RasterStampsWith<int32_t>(t, d, sink);
    return RasterStampsWith<int64_t>(t, d, sink);
}

// The lanes' varyings and derivatives from a primitive's planes: Interpolate's arithmetic, lane by
// lane, into the lanes named (the others keep theirs).
void InterpolateLanes(PixelBlock& b, const BlockPlanes& pl, uint32_t lanes)
{
    if (std::popcount(lanes) <= 2)
    {
        for (uint32_t m = lanes; m; m &= m - 1)
        {
            int n = std::countr_zero(m);
            float dx = b.x[n] - pl.rx, dy = b.y[n] - pl.ry;
            if (pl.affine)
            {
                for (uint32_t l = 0; l < pl.liveCount; ++l)
                {
                    uint32_t i = pl.live[l];
                    b.v[i][n] = pl.base[i] + pl.gx[i] * dx + pl.gy[i] * dy;
                    if (pl.liveDerivative[l])
                    {
                        b.dx[i][n] = pl.gx[i];
                        b.dy[i][n] = pl.gy[i];
                    }
                }
                continue;
            }
            float q = pl.q0 + pl.dqdx * dx + pl.dqdy * dy;
            float invQ = q != 0.0f ? 1.0f / q : 0.0f;
            for (uint32_t l = 0; l < pl.liveCount; ++l)
            {
                uint32_t i = pl.live[l];
                float val = (pl.base[i] + pl.gx[i] * dx + pl.gy[i] * dy) * invQ;
                b.v[i][n] = val;
                if (pl.liveDerivative[l])
                {
                    b.dx[i][n] = (pl.gx[i] - val * pl.dqdx) * invQ;
                    b.dy[i][n] = (pl.gy[i] - val * pl.dqdy) * invQ;
                }
            }
        }
        return;
    }
    M use = MaskOf(lanes);
    F x, y;
    x = F::Load(b.x);
    y = F::Load(b.y);
    F dx = x - pl.rx, dy = y - pl.ry;
    const bool whole = lanes == 0xFFFFu;
    auto store = [&](float* to, F v)
    {
        if (whole)
        {
            v.Store(to);
            return;
        }
        F old;
        old = F::Load(to);
        F merged = Select(use, v, old);
        merged.Store(to);
    };
    if (pl.affine)
    {
        for (uint32_t l = 0; l < pl.liveCount; ++l)
        {
            uint32_t i = pl.live[l];
            store(b.v[i], Splat(pl.base[i]) + Splat(pl.gx[i]) * dx + Splat(pl.gy[i]) * dy);
            if (pl.liveDerivative[l])
            {
                store(b.dx[i], Splat(pl.gx[i]));
                store(b.dy[i], Splat(pl.gy[i]));
            }
        }
        return;
    }
    F q = Splat(pl.q0) + Splat(pl.dqdx) * dx + Splat(pl.dqdy) * dy;
    M nz = q != 0.0f;
    F invQ = Select(nz, 1.0f / Select(nz, q, Splat(1.0f)), Splat(0.0f));
    for (uint32_t l = 0; l < pl.liveCount; ++l)
    {
        uint32_t i = pl.live[l];
        F gx = Splat(pl.gx[i]), gy = Splat(pl.gy[i]);
        F val = (Splat(pl.base[i]) + gx * dx + gy * dy) * invQ;
        store(b.v[i], val);
        if (pl.liveDerivative[l])
        {
            store(b.dx[i], (gx - val * pl.dqdx) * invQ);
            store(b.dy[i], (gy - val * pl.dqdy) * invQ);
        }
    }
}
