// The demo level's weather: ten seconds in, rain around the camera (made by the world's 'RAIN'
// effect with its parameters set by name, rings and splashes on), and ten seconds later snow in
// its place.
#pragma once

namespace Vesk
{
class TerrainWorld;
class IEffect;
} // namespace Vesk

namespace Vesk::kavrel
{

inline constexpr float kDemoRainTime = 10.0f;
inline constexpr float kDemoSnowTime = 20.0f;

class DemoWeather
{
public:
    // world may be null (no level): nothing is done then.
    explicit DemoWeather(TerrainWorld* world) : m_World(world) {}

    void Frame(float time);
    bool Raining() const { return m_Rain != nullptr; }
    bool Snowing() const { return m_Snow != nullptr; }

private:
    TerrainWorld* m_World;
    IEffect* m_Rain = nullptr;
    IEffect* m_Snow = nullptr;
};

} // namespace Vesk::kavrel
