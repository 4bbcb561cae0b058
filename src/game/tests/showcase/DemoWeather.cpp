/*
 * Steps the weather from the caller's clock: rain from 10 s, then snow from 20 s, the rain being
 * deleted just before the snow is made. The two effect pointers record what has been started, so
 * repeated calls do not create an effect again. A failed creation clears the world pointer, which
 * ends the sequence for good.
 */
#include "game/tests/showcase/DemoWeather.h"

#include "Core/Log.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainEffect.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk::kavrel
{

void DemoWeather::Frame(float time)
{
    // The effects follow the camera; any node of the world carries them.
    if (m_World == nullptr || m_World->m_NumBrushes < 1)
        return;
    INode* node = &m_World->m_Brushes[0];
    // The upper bound matters when the calls begin late: at 25 s the rain is passed over and the
    // snow starts directly.
    if (m_Rain == nullptr && m_Snow == nullptr && time >= kDemoRainTime && time < kDemoSnowTime)
    {
        m_Rain = m_World->CreateEffect("RAIN", nullptr, node, 0, 0);
        auto* rain = dynamic_cast<RainEffect*>(m_Rain);
        // A null effect also casts to null, so a missing effect and one of another type both end
        // here.
        if (rain == nullptr)
        {
            LogWarning("WARNING: The demo's rain could not be made");
            m_World = nullptr;
            return;
        }
        const float on = 1.0f, drops = 8.0f, rate = 4000.0f;
        rain->SetValues("UseCamera", &on, 1);
        rain->SetValues("DropLimit", &drops, 1);
        rain->SetValues("EmitNumber", &rate, 1);
        LogPrintf("Demo weather: rain");
    }
    if (m_Snow == nullptr && time >= kDemoSnowTime)
    {
        if (m_Rain != nullptr)
            m_Rain->DeleteThis();
        m_Rain = nullptr;
        m_Snow = m_World->CreateEffect("SNOW", nullptr, node, 0, 0);
        if (auto* snow = dynamic_cast<SnowEffect*>(m_Snow))
        {
            const float on = 1.0f;
            snow->m_UseCamera = on != 0.0f;
            LogPrintf("Demo weather: snow");
        }
        else
            m_World = nullptr;
    }
}

} // namespace Vesk::kavrel
