// The game objects' data at start-up, until the application runs these steps itself: the surface
// registry (its collision look-ups installed) with the surfaces file and the texture table, and
// the template files, each manager's templates logged. Given back in reverse at the end.
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

class DemoObjects
{
public:
    DemoObjects();
    ~DemoObjects();
    DemoObjects(const DemoObjects&) = delete;
    DemoObjects& operator=(const DemoObjects&) = delete;

    uint32_t Surfaces() const { return m_Surfaces; }
    uint32_t TextureLines() const { return m_TextureLines; }
    uint32_t Templates() const { return m_Templates; }

private:
    uint32_t m_Surfaces = 0;
    uint32_t m_TextureLines = 0;
    uint32_t m_Templates = 0;
};

} // namespace Vesk::kavrel
