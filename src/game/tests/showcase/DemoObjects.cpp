#include "game/tests/showcase/DemoObjects.h"

#include "Client/app/SurfaceMaterial.h"

namespace Vesk::kavrel
{

DemoObjects::DemoObjects()
{
    PrepareObjectModel();
    LoadObjectTemplates(m_State);
    LoadObjectSurfaces();
    m_Surfaces = SurfaceDesc::GetNumSurfaces();
    m_TextureLines = SurfaceDesc::GetNumTextureDesc();
    m_Templates = LogObjectTemplates();
}

DemoObjects::~DemoObjects()
{
    // The factories stay registered: they are global objects of the whole run.
    ShutObjectModel(m_State, false);
}

} // namespace Vesk::kavrel
