// Test seams of the DirectSound-shaped device: one-shot failures of its calls, buffers that lose
// their memory, and a look at the voice behind a buffer.
#pragma once

#include "Platform/audio/DirectSound.h"

#include <cstdint>
#include <vector>

namespace Vesk::audio::dstest
{

enum class Fail : uint32_t
{
    Create,           // DirectSoundCreate8
    CooperativeLevel, // SetCooperativeLevel
    CreatePrimary,    // CreateSoundBuffer of the primary buffer
    SetFormat,        // the primary buffer's SetFormat
    QueryListener,    // the primary buffer's 3D listener
    GetSpeakerConfig,
    SetSpeakerConfig,
    CreateBuffer,     // CreateSoundBuffer of a secondary buffer
    QueryBuffer8,     // a secondary buffer's IDirectSoundBuffer8
    Query3DBuffer,    // a secondary buffer's IDirectSound3DBuffer8
    QueryNotify,      // a secondary buffer's IDirectSoundNotify8
    Duplicate,        // DuplicateSoundBuffer
    Notify,           // SetNotificationPositions
    Lock,
    Unlock,
    Count,
};

// The next call of the kind fails with the result (once). ClearFailures forgets every one.
void FailNext(Fail what, HRESULT result);
void ClearFailures();

// The buffer loses its memory: it stops, Play and Lock answer DSERR_BUFFERLOST, and Restore fails
// that many times before it succeeds.
void ForceBufferLost(IDirectSoundBuffer* buffer, uint32_t restoreFailures = 0);
// How often Restore was called on the buffer.
uint32_t GetRestoreCalls(IDirectSoundBuffer* buffer);
// The byte offsets of the buffer's notification positions, in the order given.
std::vector<uint32_t> GetNotificationOffsets(IDirectSoundBuffer* buffer);
// The source voice that plays the buffer (null for the primary buffer or after the device went).
IXAudio2SourceVoice* GetVoice(IDirectSoundBuffer* buffer);

} // namespace Vesk::audio::dstest
