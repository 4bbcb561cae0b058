// A table that samples a periodic function once over [m_Border1, m_Border2] and then answers
// by linear interpolation between samples.
#pragma once

#include "Core/Log.h"

#include <cmath>

namespace Vesk
{

template <typename In, typename Out, int N, int Mode> class TableAdapter
{
    static_assert(N >= 2, "a table needs at least two samples");
    static_assert(Mode == 1, "only the periodic mode is provided");

public:
    using Function = Out (*)(In);

    TableAdapter(Function f, float border1, float border2) : m_Border1(border1), m_Border2(border2)
    {
        VESK_ASSERT(m_Border2 > m_Border1);
        m_Range = border2 - border1;
        m_One = m_Range / m_Range;
        for (int i = 0; i < N; ++i)
            m_Samples[i] =
                f(static_cast<In>(border1 + static_cast<float>(i) * m_Range / static_cast<float>(N - 1)));
    }

    Out Get(In in) const
    {
        float x = static_cast<float>(in);
        // Wrap into [b1, b2]; a value equal to b2 stays b2.
        if (m_Range < 1e-6f)
            x = m_Border1;
        else if (x < m_Border1)
            x += m_Range * std::ceil((m_Border1 - x) / m_Range);
        else if (x > m_Border2)
            x -= (std::floor((x - m_Border2) / m_Range) + 1.0f) * m_Range;
        // clang-format off
        VESK_ASSERT(x>=m_Border1 && x<=m_Border2);
        // clang-format on
        if (!(x >= m_Border1 && x <= m_Border2)) // not a finite number, or rounding at the edge
            return m_Samples[0];
        const float u = (x - m_Border1) / m_Range * static_cast<float>(N);
        const float fX1 = std::floor(u);
        const float fX2 = std::ceil(u);
        const int lo = static_cast<int>(fX1);
        const int hi = static_cast<int>(fX2);
        if (lo >= N || hi >= N)
            return m_Samples[N - 1];
        if (lo == hi)
            return m_Samples[lo];
        VESK_ASSERT(fX2 != fX1);
        return m_Samples[lo] + (m_Samples[hi] - m_Samples[lo]) * (u - fX1) / (fX2 - fX1);
    }

    const Out& GetSample(int i) const { return m_Samples[i]; }

private:
    Out m_Samples[N];

public:
    float m_Border1;
    float m_Border2;

private:
    float m_One = 1.0f;
    float m_Range = 0.0f;
};

} // namespace Vesk
