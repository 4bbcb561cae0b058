// Any bytes as a camera stream; a camera that loads is brought up to date and asked what it sees.
#include "../mesh/MeshFuzz.h"
#include "Visibility/Camera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::StartEngine();
    vfuzz::FuzzFile file("fuzz.camera", data, size);
    if (IFileStream* stream = VFS_OpenFile("fuzz.camera", VFS_OPEN_EXISTING))
    {
        Camera c;
        if (c.Load(stream))
        {
            c.Update();
            (void)c.IsSphereVisible(Vector3(0, 0, 150), 1.0f);
            (void)c.IsBoxVisible(Box3{{-1, -1, -1}, {1, 1, 1}});
        }
        VFS_CloseFile(stream);
    }
    return 0;
}
