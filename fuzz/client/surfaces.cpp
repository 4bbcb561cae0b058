// Any bytes as a surfaces file: refused, or loaded into materials with names of at most 31
// characters and surface types of the table, each found again by its name; the default surface
// is of type 0.
#include "Client/app/SurfaceMaterial.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"
#include "../pixkit/MemoryFile.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Vesk::kavrel::SurfaceDesc;
    vfuzz::QuietLog();
    if (size > (1u << 20))
        return 0;
    if (!pixfuzz::AddInput("fuzz.veskvs", data, size))
        return 0;
    SurfaceDesc::MaterialContainer* c = SurfaceDesc::LoadSurfacesFile("fuzz.veskvs");
    if (c != nullptr)
    {
        if (c->m_NumMaterials == 0 || SurfaceDesc::GetNumSurfaces() != c->m_NumMaterials)
            __builtin_trap();
        for (uint32_t i = 0; i < c->m_NumMaterials; ++i)
        {
            const SurfaceDesc::Material& m = c->m_Materials[i];
            if (std::strlen(m.m_Name) >= SurfaceDesc::kNameSize || m.m_SurfaceType < 0 || m.m_SurfaceType > 21)
                __builtin_trap();
            const SurfaceDesc::Material* found = SurfaceDesc::FindMaterial(m.m_Name);
            if (found == nullptr || !Vesk::faststricmp(found->m_Name, m.m_Name))
                __builtin_trap();
        }
        const SurfaceDesc::Material* d = SurfaceDesc::GetDefaultSurface();
        if (d != nullptr && d->m_SurfaceType != 0)
            __builtin_trap();
    }
    SurfaceDesc::Shut();
    pixfuzz::RemoveInput("fuzz.veskvs");
    return 0;
}
