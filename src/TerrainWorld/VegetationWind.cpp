// Wind of the plants: sixteen vectors read from one periodic noise table, each channel a few
// samples ahead of the last, eased towards their targets; and the grass batches, back to front.
#include "TerrainWorld/Vegetation.h"

#include <algorithm>
#include <cmath>

#include "Core/Rand.h"

namespace Vesk
{

void Vegetation::InitWindTable()
{
    float phase[100], amplitude[100];
    for (int32_t k = 0; k < 100; ++k)
    {
        phase[k] = float(double(m_Rand.Next()) / 32767.0 * double(6.2831854820251465f));
        amplitude[k] = float(double(m_Rand.Next()) / 32767.0 + 1.0);
    }
    const float step = 0.006135923322290182f;
    for (int32_t j = 0; j < WIND_TABLE_SIZE; ++j)
    {
        float s = 0.0f;
        const float x = float(j) * step;
        for (int32_t k = 0; k < 100; ++k)
        {
            const float angle = float(k + 1) * x + phase[k];
            const float sine = std::sin(angle);
            s += amplitude[k] * sine;
        }
        m_WindTable[j] = s;
    }
    float peak = 0.0f;
    for (float v : m_WindTable)
        peak = std::max(peak, std::fabs(v));
    if (peak > 0.0f)
    {
        const double inv = 1.0 / double(peak);
        for (float& v : m_WindTable)
            v = float(double(v) * inv);
    }
}

void Vegetation::UpdateWind(float dt)
{
    if (m_WindTableReady == 0)
    {
        InitWindTable();
        m_WindTableReady = 1;
    }
    float m = dt < 0.3f ? dt : 0.3f;
    if (!(m > 0.0f))
        m = 0.0f;
    m_WindTime += 5.0f * m;
    // The clock runs for the life of the vegetation; it is kept within one period so that the
    // index stays exact.
    if (m_WindTime >= 1024.0f * 64.0f)
        m_WindTime -= 1024.0f * 64.0f;
    const int32_t n = int32_t(m_WindTime);
    const double gain = double(0.2199999988079071f) * 8.0;
    for (int32_t j = 0; j < NUM_WIND_VECTORS; ++j)
    {
        const float tx = float(gain * double(m_WindTable[(n + j) & (WIND_TABLE_SIZE - 1)]));
        const float tz = float(gain * double(m_WindTable[(n + j - 512) & (WIND_TABLE_SIZE - 1)]));
        Vector3& w = m_WindVectors[j];
        if (m_WindVectorsReady == 0)
            w = Vector3(tx, 0.0f, tz);
        else
        {
            w.x += (tx - w.x) * 0.5f * m;
            w.y += (0.0f - w.y) * 0.5f * m;
            w.z += (tz - w.z) * 0.5f * m;
        }
    }
    m_WindVectorsReady = 1;
}

int32_t Vegetation::BuildAlphaBatches(std::vector<AlphaBatch>& out)
{
    out.clear();
    const int32_t total = m_RenderNumAlphaInstances;
    if (total <= 0 || m_AlphaIndices == nullptr || m_AlphaInstances == nullptr || m_AlphaKeys == nullptr)
        return 0;
    if (total > 1)
        SortIndicesByKeyDescending(m_AlphaKeys, m_AlphaIndices, total);
    int32_t at = 0;
    while (at < total)
    {
        const Instance* first = m_AlphaInstances[m_AlphaIndices[at]];
        const Lod& lod = m_Objects[first->ObjectID].Lods[first->Lod & 1];
        // The batch's matrices live in a fixed array of 20 instances.
        const int32_t b = std::clamp(lod.Copies, 1, int32_t(MAX_ALPHA_BATCH));
        int32_t n = 1;
        while (at + n < total && n < b)
        {
            const Instance* next = m_AlphaInstances[m_AlphaIndices[at + n]];
            if (next->ObjectID != first->ObjectID || next->Lod != first->Lod)
                break;
            ++n;
        }
        out.push_back({at, n});
        at += n;
    }
    return int32_t(out.size());
}

} // namespace Vesk
