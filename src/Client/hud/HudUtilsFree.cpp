// The menu toolkit's free helpers; plain functions the characters' code may call too.
#include "Client/hud/HudUtils.h"

#include "Math/Vector3.h"

#include <cmath>

namespace Vesk::hud
{

// ---- free helpers -------------------------------------------------------------------

float GetYawDifference(const Vector3& a, const Vector3& b)
{
    constexpr float kPi = 3.14159265358979f;
    // Maps a direction to 0 to 2 pi; atan2 alone jumps from pi to -pi.
    const auto clockwise = [](const Vector3& v)
    {
        const float t = std::atan2(v.x, -v.z);
        return t <= 0.0f ? -t : 2.0f * kPi - t;
    };
    // Both yaws lie within one turn, so a single correction is enough: from 6.1 to 0.2 the raw
    // -5.9 becomes about 0.38, the short way round.
    float d = clockwise(b) - clockwise(a);
    if (d > kPi)
        d -= 2.0f * kPi;
    else if (d < -kPi)
        d += 2.0f * kPi;
    return d;
}

bool IsSaveNewer(const kavrel::SaveSlotInfo& a, const kavrel::SaveSlotInfo& b)
{
    const kavrel::SaveSlotTime& x = a.time;
    const kavrel::SaveSlotTime& y = b.time;
    if (x.valid != y.valid)
        return x.valid != 0;
    // Most significant field first, so the first difference decides; the elements are single
    // bytes, which lets sizeof serve as the count below.
    const uint8_t xs[] = {x.month, x.day, x.hour, x.minute, x.second};
    const uint8_t ys[] = {y.month, y.day, y.hour, y.minute, y.second};
    if (x.year != y.year)
        return x.year > y.year;
    for (size_t i = 0; i < sizeof(xs); ++i)
        if (xs[i] != ys[i])
            return xs[i] > ys[i];
    // Equal times are not newer either way, as a strict sort order needs.
    return false;
}

void FormatHudText(char* out, int32_t size, const char* format, const char* const* args, int32_t numArgs)
{
    if (out == nullptr || size < 1)
        return;
    int32_t n = 0, next = 0;
    const auto put = [&](char c)
    {
        // Excess characters are dropped, keeping one byte for the terminator: size 4, "a%sb" and
        // "xyz" give "axy".
        if (n < size - 1)
            out[n++] = c;
    };
    for (const char* p = format != nullptr ? format : ""; *p != 0; ++p)
    {
        if (p[0] == '%' && p[1] == 's')
        {
            const char* arg = next < numArgs && args != nullptr && args[next] != nullptr ? args[next] : "";
            // Counts a missing argument too, so later ones keep their places.
            ++next;
            for (; *arg != 0; ++arg)
                put(*arg);
            ++p;
        }
        else if (p[0] == '%' && p[1] == '%')
        {
            put('%');
            ++p;
        }
        else
            put(*p);
    }
    out[n] = 0;
}

} // namespace Vesk::hud
