// The ragdoll's matrix products, a row of four at a time. Every element is the same sum of the
// same products in the same order as Matrix4::Multiply and MultiplyAffine (no fused operations),
// so the results are the same to the bit; the output may be either input.
#pragma once

#include <xmmintrin.h>

#include "Math/Vector4.h"

namespace Vesk::ragdoll
{

// out = a * b for affine matrices: the last column of the result is (0, 0, 0, 1).
inline void AffineProduct(Matrix4& out, const Matrix4& a, const Matrix4& b)
{
    const __m128 b0 = _mm_loadu_ps(b.m[0]);
    const __m128 b1 = _mm_loadu_ps(b.m[1]);
    const __m128 b2 = _mm_loadu_ps(b.m[2]);
    const __m128 b3 = _mm_loadu_ps(b.m[3]);
    __m128 r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(_mm_set1_ps(a.m[i][0]), b0), _mm_mul_ps(_mm_set1_ps(a.m[i][1]), b1)),
            _mm_mul_ps(_mm_set1_ps(a.m[i][2]), b2));
    r[3] = _mm_add_ps(r[3], b3);
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    for (int i = 0; i < 3; ++i)
        _mm_storeu_ps(out.m[i], _mm_and_ps(r[i], xyz));
    _mm_storeu_ps(out.m[3], _mm_or_ps(_mm_and_ps(r[3], xyz), _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f)));
}

// out = a * b for any matrices.
inline void Product(Matrix4& out, const Matrix4& a, const Matrix4& b)
{
    const __m128 b0 = _mm_loadu_ps(b.m[0]);
    const __m128 b1 = _mm_loadu_ps(b.m[1]);
    const __m128 b2 = _mm_loadu_ps(b.m[2]);
    const __m128 b3 = _mm_loadu_ps(b.m[3]);
    __m128 r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(a.m[i][0]), b0),
                                                _mm_mul_ps(_mm_set1_ps(a.m[i][1]), b1)),
                                     _mm_mul_ps(_mm_set1_ps(a.m[i][2]), b2)),
                          _mm_mul_ps(_mm_set1_ps(a.m[i][3]), b3));
    for (int i = 0; i < 4; ++i)
        _mm_storeu_ps(out.m[i], r[i]);
}

} // namespace Vesk::ragdoll
