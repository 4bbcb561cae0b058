// Vectors of any number of lanes made of the widest registers of the width the file is compiled
// for (VESK_NATIVE_BYTES: 16 for SSE2, 32 for AVX2, 64 for AVX-512), included by WideShader.cpp
// inside the namespace of that width. The compiler's own vector types take comparisons and selections of
// vectors wider than its registers one lane at a time; these split every operation into register-
// wide parts. Each operation is the IEEE operation of the scalar code on every lane.

template <class E, int N> struct Vec
{
    static constexpr int kLanes = N;
    static constexpr int kBytes = N * int(sizeof(E));
    static constexpr int kPartBytes = kBytes < VESK_NATIVE_BYTES ? kBytes : VESK_NATIVE_BYTES;
    static constexpr int kParts = kBytes / kPartBytes;
    static constexpr int kPartLanes = N / kParts;
    typedef E Part __attribute__((vector_size(kPartBytes)));
    typedef E Element __attribute__((may_alias));
    Part p[kParts];

    [[gnu::always_inline]] E operator[](int i) const { return reinterpret_cast<const Element*>(p)[i]; }
    [[gnu::always_inline]] Element& operator[](int i) { return reinterpret_cast<Element*>(p)[i]; }

    // e in every lane: e - 0 is e itself, -0 and NaNs included (e + 0 would turn -0 into +0),
    // and the compiler makes it one broadcast.
    [[gnu::always_inline]] static Vec Splat(E e)
    {
        Vec r;
        for (int i = 0; i < kParts; ++i)
            r.p[i] = e - Part{};
        return r;
    }
    // Part by part, so that each is one register's load or store (a copy of the whole may go in
    // narrower pieces, which a register-wide load of them then waits for).
    [[gnu::always_inline]] static Vec Load(const E* from)
    {
        Vec r;
        for (int i = 0; i < kParts; ++i)
            std::memcpy(&r.p[i], from + i * kPartLanes, sizeof(Part));
        return r;
    }
    [[gnu::always_inline]] void Store(E* to) const
    {
        for (int i = 0; i < kParts; ++i)
            std::memcpy(to + i * kPartLanes, &p[i], sizeof(Part));
    }
};

// The mask type of a comparison: signed integers of the element's size.
template <class E> struct MaskElement
{
    using Type = std::conditional_t<sizeof(E) == 8, int64_t, int32_t>;
};
template <class E, int N> using MaskOfVec = Vec<typename MaskElement<E>::Type, N>;

#define VESK_VEC_BINARY(op)                                                                                  \
    template <class E, int N> [[gnu::always_inline]] inline Vec<E, N> operator op(Vec<E, N> a, Vec<E, N> b)  \
    {                                                                                                        \
        for (int i = 0; i < Vec<E, N>::kParts; ++i)                                                          \
            a.p[i] = a.p[i] op b.p[i];                                                                       \
        return a;                                                                                            \
    }                                                                                                        \
    template <class E, int N, class S, class = std::enable_if_t<std::is_arithmetic_v<S>>>                   \
    [[gnu::always_inline]] inline Vec<E, N> operator op(Vec<E, N> a, S b)                                    \
    {                                                                                                        \
        for (int i = 0; i < Vec<E, N>::kParts; ++i)                                                          \
            a.p[i] = a.p[i] op E(b);                                                                         \
        return a;                                                                                            \
    }                                                                                                        \
    template <class E, int N, class S, class = std::enable_if_t<std::is_arithmetic_v<S>>>                   \
    [[gnu::always_inline]] inline Vec<E, N> operator op(S a, Vec<E, N> b)                                    \
    {                                                                                                        \
        for (int i = 0; i < Vec<E, N>::kParts; ++i)                                                          \
            b.p[i] = E(a) op b.p[i];                                                                         \
        return b;                                                                                            \
    }                                                                                                        \
    template <class E, int N, class S> [[gnu::always_inline]] inline Vec<E, N>& operator op##=(Vec<E, N>& a, S b) \
    {                                                                                                        \
        return a = a op b;                                                                                   \
    }
VESK_VEC_BINARY(+)
VESK_VEC_BINARY(-)
VESK_VEC_BINARY(*)
VESK_VEC_BINARY(/)
VESK_VEC_BINARY(&)
VESK_VEC_BINARY(|)
VESK_VEC_BINARY(^)
#undef VESK_VEC_BINARY

template <class E, int N> [[gnu::always_inline]] inline Vec<E, N> operator-(Vec<E, N> a)
{
    for (int i = 0; i < Vec<E, N>::kParts; ++i)
        a.p[i] = -a.p[i];
    return a;
}

template <class E, int N> [[gnu::always_inline]] inline Vec<E, N> operator~(Vec<E, N> a)
{
    for (int i = 0; i < Vec<E, N>::kParts; ++i)
        a.p[i] = ~a.p[i];
    return a;
}

template <class E, int N> [[gnu::always_inline]] inline Vec<E, N> operator<<(Vec<E, N> a, int s)
{
    for (int i = 0; i < Vec<E, N>::kParts; ++i)
        a.p[i] = a.p[i] << s;
    return a;
}

template <class E, int N> [[gnu::always_inline]] inline Vec<E, N> operator>>(Vec<E, N> a, int s)
{
    for (int i = 0; i < Vec<E, N>::kParts; ++i)
        a.p[i] = a.p[i] >> s;
    return a;
}

#define VESK_VEC_COMPARE(op)                                                                                 \
    template <class E, int N> [[gnu::always_inline]] inline MaskOfVec<E, N> operator op(Vec<E, N> a, Vec<E, N> b) \
    {                                                                                                        \
        MaskOfVec<E, N> r;                                                                                   \
        for (int i = 0; i < Vec<E, N>::kParts; ++i)                                                          \
            r.p[i] = a.p[i] op b.p[i];                                                                       \
        return r;                                                                                            \
    }                                                                                                        \
    template <class E, int N, class S, class = std::enable_if_t<std::is_arithmetic_v<S>>>                   \
    [[gnu::always_inline]] inline MaskOfVec<E, N> operator op(Vec<E, N> a, S b)                              \
    {                                                                                                        \
        return a op Vec<E, N>::Splat(E(b));                                                                  \
    }                                                                                                        \
    template <class E, int N, class S, class = std::enable_if_t<std::is_arithmetic_v<S>>>                   \
    [[gnu::always_inline]] inline MaskOfVec<E, N> operator op(S a, Vec<E, N> b)                              \
    {                                                                                                        \
        return Vec<E, N>::Splat(E(a)) op b;                                                                  \
    }
VESK_VEC_COMPARE(<)
VESK_VEC_COMPARE(>)
VESK_VEC_COMPARE(<=)
VESK_VEC_COMPARE(>=)
VESK_VEC_COMPARE(==)
VESK_VEC_COMPARE(!=)
#undef VESK_VEC_COMPARE

// m ? a : b on each lane (m: all ones or all zeros per lane).
template <class ME, class E, int N>
[[gnu::always_inline]] inline Vec<E, N> Select(Vec<ME, N> m, Vec<E, N> a, Vec<E, N> b)
{
    static_assert(sizeof(ME) == sizeof(E));
    for (int i = 0; i < Vec<E, N>::kParts; ++i)
        a.p[i] = m.p[i] ? a.p[i] : b.p[i];
    return a;
}

// The lanes converted to another element type (as a cast of each lane does it).
template <class To, class E, int N> [[gnu::always_inline]] inline To Convert(Vec<E, N> v)
{
    static_assert(To::kLanes == N && To::kParts == Vec<E, N>::kParts);
    To r;
    for (int i = 0; i < To::kParts; ++i)
        r.p[i] = __builtin_convertvector(v.p[i], typename To::Part);
    return r;
}

// The same bits as another type of the same size.
template <class To, class E, int N> [[gnu::always_inline]] inline To Bitcast(Vec<E, N> v)
{
    static_assert(sizeof(To) == sizeof(v));
    To r;
    std::memcpy(&r, &v, sizeof(r));
    return r;
}

// b / 255.0f and b / 65535.0f of values held in integer lanes, as FromUnorm8 and FromUnorm16
// give them for one value.
template <int N> [[gnu::always_inline]] inline Vec<float, N> FromUnormLanes(Vec<int32_t, N> b, float unit, float rest)
{
    Vec<float, N> f = Convert<Vec<float, N>>(b);
#if VESK_NATIVE_BYTES >= 64
    if constexpr (sizeof(typename Vec<float, N>::Part) == 64)
    {
        // b * unit (a power of two) is exact, so adding the rounded b * rest to it in one fused
        // step rounds as the separate product and sum do: the same bits, one operation fewer.
        Vec<float, N> r = f * rest;
        for (int i = 0; i < Vec<float, N>::kParts; ++i)
        {
            __m512 fi, ri;
            std::memcpy(&fi, &f.p[i], sizeof(fi));
            std::memcpy(&ri, &r.p[i], sizeof(ri));
            ri = _mm512_fmadd_ps(fi, _mm512_set1_ps(unit), ri);
            std::memcpy(&r.p[i], &ri, sizeof(ri));
        }
        return r;
    }
#endif
    return f * unit + f * rest;
}

template <int N> [[gnu::always_inline]] inline Vec<float, N> FromUnorm8(Vec<int32_t, N> b)
{
    return FromUnormLanes(b, 0x1p-8f, kUnorm8Rest);
}

template <int N> [[gnu::always_inline]] inline Vec<float, N> FromUnorm16(Vec<int32_t, N> b)
{
    return FromUnormLanes(b, 0x1p-16f, kUnorm16Rest);
}
