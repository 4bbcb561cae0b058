// The one stream thread: it waits on the exit event, the changed event and one event per open
// stream, and refills the stream whose event came. Streams join and leave its table under the
// change protocol; the last one to close ends the thread.
#include "Audio/AudioStreamBase.h"
#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk
{

// Keeps two parallel vectors, the handles to wait on and whose each one is: exit event at index 0,
// changed event at 1, streams from 2 on. The first stream to register creates the thread
// suspended, fills the table and lets it run; later ones must first pull it out of its wait. The
// thread takes a stream from the table, marks it busy and updates it under the stream's own lock.
// Closing follows from that: mark the stream unregistered, remove its entry, wait until it is not
// busy, and free its lock and decoder last.
bool AudioStreamBase::RegisterWithThread(const char* fileName, uint32_t flags)
{
    if ((flags & STREAM_UNSUPPORTED) != 0)
    {
        VESK_ASSERT_TEXT(0, "0 && \"$TODO\"");
        return false;
    }
    bool newThread = false;
    if (s_hStreamThread == nullptr)
    {
        // The three events outlive the thread when the last stream closes, so a later first stream
        // finds them here and creates just what is missing.
        if (s_StreamEventExit == nullptr && (s_StreamEventExit = os::CreateEvent(false, false)) == nullptr)
        {
            LogPrintf("WARNING: Failed to initialize stream event exit");
            return false;
        }
        if (s_StreamEventChanged == nullptr && (s_StreamEventChanged = os::CreateEvent(false, false)) == nullptr)
        {
            LogPrintf("WARNING: Failed to initialize stream event change");
            return false;
        }
        if (s_StreamEventResume == nullptr && (s_StreamEventResume = os::CreateEvent(false, false)) == nullptr)
        {
            LogPrintf("WARNING: Failed to initialize wait handle change");
            return false;
        }
        if (!s_TableLockInit)
        {
            os::InitializeCriticalSection(&s_TableLock);
            s_TableLockInit = true;
        }
        os::InterlockedExchange(&s_StreamClosed, 0);
        s_hStreamThread = os::CreateThread(&AudioStreamBase::StreamThreadProc, this, true);
        if (s_hStreamThread == nullptr)
        {
            LogPrintf("WARNING: Failed to initialize stream thread");
            return false;
        }
        VESK_ASSERT(s_StreamHandles.Size() == 0);
        VESK_ASSERT(s_StreamEvents.Size() == 0);
        // The pushes go in pairs so that one index serves both vectors. Exit comes first because a
        // wait with several signalled handles reports the lowest index, so a pending exit wins
        // over a refill.
        s_StreamEvents.PushBack(StreamEvent{nullptr, StreamEvent::kExit});
        s_StreamHandles.PushBack(s_StreamEventExit);
        s_StreamEvents.PushBack(StreamEvent{nullptr, StreamEvent::kChanged});
        s_StreamHandles.PushBack(s_StreamEventChanged);
        newThread = true;
    }
    if (!m_StreamLockInit)
    {
        os::InitializeCriticalSection(&m_StreamLock);
        m_StreamLockInit = 1;
    }
    if (m_hStreamEvent == nullptr && (m_hStreamEvent = os::CreateEvent(false, false)) == nullptr)
    {
        LogPrintf("WARNING: Failed to create event for stream <%s>", fileName);
        return false;
    }
    // A stream already in the table is not entered twice, since CloseStream removes one entry and
    // would leave the second behind.
    if (!m_Registered)
    {
        VESK_ASSERT(s_StreamHandles.Size() > 0);
        // A new thread is still suspended and holds no lock, so the plain lock will do. A running
        // one sleeps with the table lock held and has to be woken through the change protocol.
        if (newThread)
            os::EnterCriticalSection(&s_TableLock);
        else
            BeginTableChange();
        s_StreamEvents.PushBack(StreamEvent{this, StreamEvent::kStream});
        s_StreamHandles.PushBack(m_hStreamEvent);
        m_Registered = true;
        if (newThread)
            os::LeaveCriticalSection(&s_TableLock);
        else
            EndTableChange();
    }
    // Resumed last, so that the first wait already covers three handles: exit, changed and this
    // stream.
    if (newThread)
        os::ResumeThread(s_hStreamThread);
    return true;
}

// Repeats one wait over the whole table until the exit event comes. The argument is the stream
// that started the thread and serves for the check alone, since that stream may close long before
// the thread ends.
uint32_t AudioStreamBase::StreamThreadProc(void* argument)
{
    VESK_ASSERT_TEXT(argument != nullptr, "pStream != NULL");
    s_StreamThreadId = os::GetCurrentThreadId();
    os::SetCurrentThreadName("AudioStream");
    os::InterlockedExchange(&s_StreamClosed, 0);
    for (;;)
    {
        // The lock is held through the wait, because the wait reads the handle vector in place and
        // a push could move it. Whoever changes the table has to get the thread to let go of the
        // lock first.
        os::EnterCriticalSection(&s_TableLock);
        const uint32_t result =
            os::WaitForMultipleObjects(s_StreamHandles.Size(), s_StreamHandles.Begin(), false, os::INFINITE);
        const uint32_t index = result - os::WAIT_OBJECT_0;
        if (result == os::WAIT_FAILED || index >= s_StreamEvents.Size())
        {
            os::LeaveCriticalSection(&s_TableLock);
            continue;
        }
        const StreamEvent event = s_StreamEvents[index];
        if (event.Kind == StreamEvent::kExit)
        {
            VESK_ASSERT_TEXT(event.Stream == nullptr, "s_StreamEvents[dwResult].Stream == NULL");
            os::LeaveCriticalSection(&s_TableLock);
            os::InterlockedExchange(&s_StreamClosed, 1);
            return 0;
        }
        if (event.Kind == StreamEvent::kChanged)
        {
            VESK_ASSERT_TEXT(event.Stream == nullptr, "s_StreamEvents[dwResult].Stream == NULL");
            os::LeaveCriticalSection(&s_TableLock);
            // Parks the thread without the lock while the other side changes both vectors. The
            // next round then waits on the new table.
            os::WaitForSingleObject(s_StreamEventResume, os::INFINITE);
            continue;
        }
        AudioStreamBase* stream = event.Stream;
        // Taken while the table still names the stream, so a closing stream can wait for it.
        s_BusyStream = stream;
        s_UpdateStream = stream;
        os::LeaveCriticalSection(&s_TableLock);
        VESK_ASSERT(stream != NULL);
        // CloseStream clears m_Registered under this same lock, so the check below either sees the
        // close or holds it off until Update is done.
        stream->LockStream();
        // A stream closed meanwhile is left alone.
        if (s_UpdateStream == stream && stream->m_Registered)
        {
            VESK_ASSERT(s_UpdateStream == stream);
            if (!stream->Update())
                LogPrintf("WARNING: Failed to update stream <%s>", stream->m_Name.Get());
        }
        // The lock goes first and the busy mark last: once s_BusyStream is clear, a waiting
        // CloseStream deletes this lock and the stream itself may go.
        stream->UnlockStream();
        s_UpdateStream = nullptr;
        s_BusyStream = nullptr;
    }
}

void AudioStreamBase::CloseStream()
{
    LockStream();
    m_Flags = 0;
    m_NotifyBytes = 0;
    m_BufferBytes = 0;
    m_MarkerPosition = -1;
    m_NotifyPosition = -1;
    m_PlayedBytes = 0;
    const bool registered = m_Registered;
    m_Registered = false;
    if (s_UpdateStream == this)
        s_UpdateStream = nullptr;
    UnlockStream();

    if (registered)
    {
        bool last = false;
        // Three entries mean exit, changed and this stream, so without it the thread would have
        // nothing to serve. Its end is awaited here; after that no thread reads the vectors and
        // they need no change protocol.
        if (s_StreamEvents.Size() == 3 && s_StreamEvents[2].Stream == this && s_hStreamThread != nullptr &&
            os::InterlockedRead(&s_StreamClosed) == 0)
        {
            VESK_ASSERT_TEXT(s_StreamEvents[0].Stream == nullptr, "s_StreamEvents[0].Stream==NULL");
            VESK_ASSERT_TEXT(s_hStreamThread != nullptr, "s_hStreamThread!=NULL");
            VESK_ASSERT_TEXT(s_StreamHandles.Size() == s_StreamEvents.Size(),
                             "s_StreamHandles.Size()==s_StreamEvents.Size()");
            VESK_ASSERT_TEXT(s_StreamHandles[0] == s_StreamEventExit, "s_StreamHandles[0]==s_StreamEventExit");
            VESK_ASSERT_TEXT(s_StreamHandles[1] == s_StreamEventChanged, "s_StreamHandles[1]==s_StreamEventChanged");
            os::SetEvent(s_StreamEventExit);
            os::WaitForSingleObject(s_hStreamThread, os::INFINITE);
            last = true;
        }
        // The entry leaves the table; the event itself stays with the stream until it is
        // destroyed, since the device's callback may still signal it after the close.
        for (uint32_t i = 0; i < s_StreamHandles.Size(); ++i)
        {
            if (s_StreamHandles[i] != m_hStreamEvent)
                continue;
            VESK_ASSERT_TEXT(s_StreamEvents[i].Stream == this, "s_StreamEvents[i].Stream == pStream");
            if (!last)
                BeginTableChange();
            s_StreamEvents.Erase(i);
            s_StreamHandles.Erase(i);
            if (!last)
                EndTableChange();
            break;
        }
        // The thread may have taken this stream from the table just before: wait until it let go.
        if (!last && os::GetCurrentThreadId() != s_StreamThreadId)
            while (s_BusyStream == this)
                os::Sleep(1);
        // The thread has ended, so its handle, the table lock and the two fixed entries go.
        // RegisterWithThread builds them again for the next stream.
        if (last)
        {
            os::CloseHandle(s_hStreamThread);
            os::DeleteCriticalSection(&s_TableLock);
            s_TableLockInit = false;
            s_hStreamThread = nullptr;
            s_StreamThreadId = 0xFFFFFFFFu;
            VESK_ASSERT_TEXT(s_StreamEvents.Size() == 2 && s_StreamHandles.Size() == 2,
                             "s_StreamEvents.Size() == 2 && s_StreamHandles.Size() == 2");
            s_StreamEvents.Clear();
            s_StreamHandles.Clear();
        }
    }
    if (m_StreamLockInit)
    {
        m_StreamLockInit = 0;
        os::DeleteCriticalSection(&m_StreamLock);
    }
    if (m_pStream != nullptr)
    {
        m_pStream->Close();
        VESK_DELETE("Vesk::AudioStreamBase::CloseStream", m_pStream);
        m_pStream = nullptr;
    }
}

// Ends the thread whatever is still open, waits for it, and then clears the table without the
// lock, as the thread no longer waits on it. Streams still in the table are marked as
// unregistered, so their own CloseStream skips the table part.
void AudioStreamBase::ShutdownStreamThread()
{
    if (s_hStreamThread != nullptr && os::InterlockedRead(&s_StreamClosed) == 0)
    {
        VESK_ASSERT_TEXT(s_StreamEvents[0].Stream == nullptr, "s_StreamEvents[0].Stream==NULL");
        VESK_ASSERT_TEXT(s_hStreamThread != nullptr, "s_hStreamThread!=NULL");
        VESK_ASSERT_TEXT(s_StreamEventExit != nullptr, "s_StreamEventExit!=NULL");
        VESK_ASSERT_TEXT(s_StreamHandles[0] == s_StreamEventExit, "s_StreamHandles[0]==s_StreamEventExit");
        os::SetEvent(s_StreamEventExit);
        os::WaitForSingleObject(s_hStreamThread, os::INFINITE);
    }
    if (s_hStreamThread != nullptr)
    {
        VESK_ASSERT_TEXT(os::InterlockedRead(&s_StreamClosed) == 1, "s_StreamClosed == true");
        os::CloseHandle(s_hStreamThread);
        s_hStreamThread = nullptr;
        s_StreamThreadId = 0xFFFFFFFFu;
    }
    for (os::HANDLE* event : {&s_StreamEventChanged, &s_StreamEventResume, &s_StreamEventExit})
    {
        if (*event != nullptr)
            os::CloseHandle(*event);
        *event = nullptr;
    }
    // The streams' own events stay with their streams, which close them when they go.
    for (uint32_t i = 0; i < s_StreamEvents.Size(); ++i)
        if (s_StreamEvents[i].Stream != nullptr)
            s_StreamEvents[i].Stream->m_Registered = false;
    s_StreamEvents.Clear();
    s_StreamHandles.Clear();
    if (s_TableLockInit)
        os::DeleteCriticalSection(&s_TableLock);
    s_TableLockInit = false;
}

// The handle alone is not enough: the thread may have taken the exit event while its handle is
// still open.
bool AudioStreamBase::IsStreamThreadRunning()
{
    return s_hStreamThread != nullptr && os::InterlockedRead(&s_StreamClosed) == 0;
}

// Leaves out the two fixed entries: five entries are three streams. An empty table gives 0 instead
// of wrapping below zero.
uint32_t AudioStreamBase::GetNumRegisteredStreams()
{
    return s_StreamEvents.Size() >= 2 ? s_StreamEvents.Size() - 2 : 0;
}

} // namespace Vesk
