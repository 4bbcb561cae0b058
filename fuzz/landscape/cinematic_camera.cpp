// Any bytes as a cinematic camera file: header, start state and the five optional tracks.
#include "Visibility/Camera.h"
#include "Visibility/CinematicCamera.h"
#include "resvault/resvault.h"

#include "../MemoryFile.h"
#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::QuietLog();
    if (size == 0 || !vfuzz::AddMemoryFile("fuzz.macv", data, size))
        return 0;
    // The stream form of the loader: the named form resolves through the root server, which the
    // game has and this harness does not.
    if (IFileStream* stream = VFS_OpenFile("fuzz.macv", VFS_OPEN_EXISTING))
    {
        CinematicCamera cam;
        const bool loaded = cam.Load(stream);
        VFS_CloseFile(stream);
        if (loaded)
        {
            Camera view;
            int32_t cursors[CinematicCamera::NUM_TRACKS];
            cam.ApplyTo(view, cursors);
            for (float t : {0.0f, 0.5f, 3.0f, 1e6f})
                cam.Update(view, t, cursors, 0.1f);
        }
    }
    VFS_RemoveMemoryFile("fuzz.macv", 1);
    return 0;
}
