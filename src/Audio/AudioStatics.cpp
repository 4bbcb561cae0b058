// The audio code's static objects, defined here in their construction order.
#include "Audio/AudioStatics.h"
#include "Audio/AudioServer.h"
#include "Audio/AudioServer2.h"
#include "Audio/AudioStreamBase.h"

namespace Vesk
{

// Gives storage to the console variables, pools, debug overlays and AudioStreamBase static members
// that the audio code shares. Within one source file dynamic initialisers run from top to bottom,
// so moving a definition can change what already exists when another object is built. The stream
// tables, events and thread values exist once for the process, whatever the number of streams.
ConVar s_hdra("s_hdra", true);
ConVar s_hdra_velocity("s_hdra_velocity", 0.8f);

// Registered only: no audio code takes memory from it.
GlobalObjectWrapper<MSpaceLargeAlign, 3> g_SoundBufferSpace(GlobalObjectCategory{"Sound"}, uint32_t(0x1000000),
                                                            uint32_t(2048), "SoundBuffer");
// "sound::x3daudio_cone" and "sound::xaudio2_buffer".
GlobalObjectWrapper<SoundConePool, 3> g_SoundConePool(GlobalObjectCategory{"Sound"});
GlobalObjectWrapper<SoundBufferPool, 3> g_SoundBufferPool(GlobalObjectCategory{"Sound"});

VArray<StreamEvent> AudioStreamBase::s_StreamEvents;
VArray<os::HANDLE> AudioStreamBase::s_StreamHandles;
os::HANDLE AudioStreamBase::s_StreamEventExit = nullptr;
// BeginTableChange raises this event and lowers s_StreamEventResume before an edit of the tables;
// EndTableChange lowers this one and raises the other.
os::HANDLE AudioStreamBase::s_StreamEventChanged = nullptr;
os::HANDLE AudioStreamBase::s_StreamEventResume = nullptr;
os::CRITICAL_SECTION AudioStreamBase::s_TableLock;
bool AudioStreamBase::s_TableLockInit = false;
os::HANDLE AudioStreamBase::s_hStreamThread = nullptr;
uint32_t AudioStreamBase::s_StreamThreadId = 0xFFFFFFFFu;
volatile int32_t AudioStreamBase::s_StreamClosed = 0;
std::atomic<AudioStreamBase*> AudioStreamBase::s_UpdateStream{nullptr};
std::atomic<AudioStreamBase*> AudioStreamBase::s_BusyStream{nullptr};

GlobalObjectWrapper<TDebugOutput<IAudioServer>, 1> g_AudioServerOverlay("s_draw_audio_server", false);
GlobalObjectWrapper<TDebugOutput<IAudioStream>, 1> g_AudioStreamOverlay("s_draw_audio_stream", false);
GlobalObjectWrapper<TDebugOutput<ISound>, 1> g_SoundOverlay("s_draw_sound", false);

GlobalObjectWrapper<Sound2_FileImageArray, 3> g_Sound2FileImages(GlobalObjectCategory{"Sound"});

} // namespace Vesk
