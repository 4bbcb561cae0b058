// The audio code's static objects: console variables, pools, the sound memory space, the debug
// overlays and the file-image array, built in this order at start-up (the global objects by the
// global-object manager, by priority) and destroyed in the reverse order at exit.
#pragma once

#include "Core/DynamicArray.h"
#include "Core/FixPool.h"
#include "Core/GlobalObject.h"
#include "Core/MSpace.h"
#include "Platform/audio/X3DAudio.h"
#include "UI/ConVar.h"
#include "UI/DebugOutput.h"

#include <cstdint>

namespace Vesk
{

class IAudioServer;
class IAudioStream;
class ISound;
class XAudio2Buffer;

extern ConVar s_hdra;
extern ConVar s_hdra_velocity;

// A record of the file-image array. No audio operation takes records from it.
struct Sound2_FileImage
{
    const uint8_t* Data = nullptr;
    uint32_t Size = 0;
};

// The file-image array: its first block is allocated when it is built.
class Sound2_FileImageArray : public DynamicArray<Sound2_FileImage, 256>
{
public:
    Sound2_FileImageArray() { Grow(); }
    ~Sound2_FileImageArray() { VESK_ASSERT(Empty()); }
};

using SoundConePool = FixPool<audio::X3DAUDIO_CONE, 8>;
using SoundBufferPool = FixPool<XAudio2Buffer, 1024>;

extern GlobalObjectWrapper<MSpaceLargeAlign, 3> g_SoundBufferSpace;
extern GlobalObjectWrapper<SoundConePool, 3> g_SoundConePool;
extern GlobalObjectWrapper<SoundBufferPool, 3> g_SoundBufferPool;
extern GlobalObjectWrapper<TDebugOutput<IAudioServer>, 1> g_AudioServerOverlay;
extern GlobalObjectWrapper<TDebugOutput<IAudioStream>, 1> g_AudioStreamOverlay;
extern GlobalObjectWrapper<TDebugOutput<ISound>, 1> g_SoundOverlay;
extern GlobalObjectWrapper<Sound2_FileImageArray, 3> g_Sound2FileImages;

} // namespace Vesk
