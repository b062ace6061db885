// PSSGThreadedStream.cpp
#include "scenegraph/io/PSSGThreadedStream.h"

#include "scenegraph/os/PSSGOS.h"

#include <algorithm>
#include <cstring>

namespace PSSG
{
PDoubleBufferedStream::PDoubleBufferedStream(const char* name, const char* path, uint64_t requestedSize,
                                             bool systemPages, PStreamBufferAllocator* allocator)
    : PBufferedStream(name, path, PSTREAM_INPUT, requestedSize, systemPages, NoBuffer{}),
      m_allocator(allocator != nullptr ? allocator : PStreamBufferAllocator::s_getDefault())
{
    const bool buffers = m_allocator->allocate(&m_bufferRecords[0], m_capacity, systemPages) &&
                         m_allocator->allocate(&m_bufferRecords[1], m_capacity, systemPages);
    if (!buffers)
        return;
    m_buffer = static_cast<unsigned char*>(m_bufferRecords[0].m_data);
    // The record the worker starts with holds the second buffer; before the
    // first real completion it stands for an empty one.
    m_requests[0].m_buffer = static_cast<unsigned char*>(m_bufferRecords[1].m_data);
    m_requests[0].m_capacity = m_capacity;
    m_inFlight = 0;
    // One request at a time; the done semaphore may also hold the worker's
    // final completion.
    if (PSSGOS::createSemaphore(&m_requestSemaphore, 0, 1) != PE_RESULT_NO_ERROR)
        m_requestSemaphore = nullptr;
    if (PSSGOS::createSemaphore(&m_doneSemaphore, 0, 2) != PE_RESULT_NO_ERROR)
        m_doneSemaphore = nullptr;
}

PDoubleBufferedStream::~PDoubleBufferedStream()
{
    if (m_started && !m_stopped)
        closeDirect();
    joinWorker();
    PCriticalSectionSemaphore::terminate(&m_requestSemaphore);
    PCriticalSectionSemaphore::terminate(&m_doneSemaphore);
    m_allocator->free(&m_bufferRecords[0]);
    m_allocator->free(&m_bufferRecords[1]);
    m_buffer = nullptr;
}

bool PDoubleBufferedStream::isOpen()
{
    return m_bufferRecords[0].m_data != nullptr && m_bufferRecords[1].m_data != nullptr &&
           m_requestSemaphore != nullptr && m_doneSemaphore != nullptr;
}

// ---- Reader side --------------------------------------------------------------

void PDoubleBufferedStream::issueRequest(unsigned char* buffer, uint64_t capacity)
{
    PStreamRequest& request = m_requests[1 - m_inFlight];
    request = PStreamRequest{};
    request.m_buffer = buffer;
    request.m_capacity = capacity;
    m_inFlight = 1 - m_inFlight;
    // At the maximum the worker has a request already waiting; it cannot be
    // the case here, as every request is followed by its completion.
    PSSGOS::signalSemaphore(m_requestSemaphore, nullptr);
}

PResult PDoubleBufferedStream::waitForCompletion()
{
    const double start = PSSGOS::getElapsedTime();
    const PResult result = PSSGOS::waitSemaphore(m_doneSemaphore);
    m_waitingTime += PSSGOS::getElapsedTime() - start;
    return result;
}

PStreamRequest* PDoubleBufferedStream::awaitCompletion()
{
    if (waitForCompletion() != PE_RESULT_NO_ERROR)
    {
        // Nothing says the worker is done with the record in flight, so
        // neither record may be taken: the stream ends here, with an error.
        m_waitFailed = true;
        m_abandoned.store(true, std::memory_order_release);
        setIoError(PE_RESULT_UNKNOWN_ERROR);
        endData();
        return nullptr;
    }
    PStreamRequest* completed = &m_requests[1 - m_inFlight];
    if (completed->m_error != PE_RESULT_NO_ERROR)
        setIoError(completed->m_error);
    if (completed->m_endOfData)
        m_endOfData = true;
    return completed;
}

void PDoubleBufferedStream::endData()
{
    m_endOfData = true;
    m_filled = 0;
    m_position = 0;
}

bool PDoubleBufferedStream::ensureStarted()
{
    if (m_started)
        return !m_stopped;
    if (!isOpen())
        return false;
    issueRequest(m_buffer, m_capacity);
    m_started = true;
    if (!startWorker())
    {
        // No worker will ever answer: nothing to stop either.
        m_stopped = true;
        setIoError(PE_RESULT_UNKNOWN_ERROR);
        endData();
        return false;
    }
    // The worker has taken the first request; the record handed back is the
    // empty stand-in holding the other buffer.
    PStreamRequest* completed = awaitCompletion();
    if (completed == nullptr)
        return false;
    m_buffer = completed->m_buffer;
    m_filled = 0;
    m_position = 0;
    return true;
}

uint64_t PDoubleBufferedStream::fillBuffer()
{
    if (!isUsedUp())
        return m_filled - m_position;
    if (m_endOfData || m_stopped || !ensureStarted() || m_endOfData)
    {
        m_filled = 0;
        m_position = 0;
        return 0;
    }
    issueRequest(m_buffer, m_capacity);
    PStreamRequest* completed = awaitCompletion();
    if (completed == nullptr)
        return 0;
    m_buffer = completed->m_buffer;
    m_filled = completed->m_count;
    m_position = 0;
    return m_filled;
}

uint64_t PDoubleBufferedStream::readDirect(void* destination, uint64_t count)
{
    if (destination == nullptr || count == 0 || m_endOfData || m_stopped || !ensureStarted() || m_endOfData)
        return 0;
    unsigned char* out = static_cast<unsigned char*>(destination);
    if (count <= m_capacity)
    {
        // The buffer in flight is all that is wanted: take it and keep the
        // worker one buffer ahead.
        issueRequest(m_buffer, m_capacity);
        PStreamRequest* completed = awaitCompletion();
        if (completed == nullptr)
            return 0;
        const uint64_t copied = std::min(completed->m_count, count);
        std::memcpy(out, completed->m_buffer, copied);
        m_buffer = completed->m_buffer;
        m_filled = completed->m_count;
        m_position = copied;
        return copied;
    }
    // The worker reads everything past the first capacity straight into the
    // caller's memory while the buffer in flight is copied to its start.
    issueRequest(out + m_capacity, count - m_capacity);
    PStreamRequest* completed = awaitCompletion();
    if (completed == nullptr)
        return 0;
    uint64_t total = completed->m_count;
    std::memcpy(out, completed->m_buffer, total);
    unsigned char* freeBuffer = completed->m_buffer;
    m_position = m_filled; // the consumer's buffer stays used up
    if (m_endOfData)
        return total; // the worker stopped before taking the direct request
    issueRequest(freeBuffer, m_capacity);
    completed = awaitCompletion();
    if (completed == nullptr)
        return total;
    total += completed->m_count;
    return total;
}

bool PDoubleBufferedStream::closeDirect()
{
    if (!m_started || m_stopped)
    {
        m_stopped = true;
        return !m_waitFailed;
    }
    m_stopped = true;
    bool ok = true;
    if (!m_waitFailed && !m_endOfData)
    {
        issueRequest(nullptr, 0);
        PStreamRequest* completed = awaitCompletion();
        if (completed != nullptr && !m_endOfData && waitForCompletion() != PE_RESULT_NO_ERROR)
        {
            m_waitFailed = true;
            m_abandoned.store(true, std::memory_order_release);
        }
    }
    if (m_waitFailed)
    {
        // The worker's state is unknown: wake it if it waits for a request,
        // so that it leaves instead of filling anything more.
        PSSGOS::signalSemaphore(m_requestSemaphore, nullptr);
        ok = false;
    }
    joinWorker();
    endData();
    return ok;
}

void PDoubleBufferedStream::joinWorker()
{
    if (m_thread == nullptr)
        return;
    PSSGOS::waitForThread(m_thread, nullptr);
    PSSGOS::closeThreadHandle(m_thread);
    m_thread = nullptr;
}

// ---- Worker side ---------------------------------------------------------------

uint32_t PDoubleBufferedStream::workerEntry(void* argument)
{
    static_cast<PDoubleBufferedStream*>(argument)->runWorker();
    return 0;
}

bool PDoubleBufferedStream::startWorker()
{
    return PSSGOS::createThread(&m_thread, 0, &workerEntry, this, PTHREAD_PRIORITY_NORMAL, 0, "PDoubleBufferedStream",
                                0) == PE_RESULT_NO_ERROR;
}

void PDoubleBufferedStream::prime()
{
    if (m_started || !isOpen())
        return;
    m_primed = true;
    m_started = true;
    m_workerRecord = &m_requests[m_inFlight];
    if (!startWorker())
    {
        m_stopped = true;
        setIoError(PE_RESULT_UNKNOWN_ERROR);
        endData();
    }
}

bool PDoubleBufferedStream::takeRequest()
{
    if (PSSGOS::waitSemaphore(m_requestSemaphore) != PE_RESULT_NO_ERROR)
        return false;
    if (m_abandoned.load(std::memory_order_acquire))
        return false;
    m_workerRecord = &m_requests[m_inFlight];
    // One completion tells the reader both that the previous record is full
    // and that this request was taken.
    PSSGOS::signalSemaphore(m_doneSemaphore, nullptr);
    return true;
}

void PDoubleBufferedStream::runWorker()
{
    if (m_primed || takeRequest())
    {
        for (;;)
        {
            PStreamRequest* request = m_workerRecord;
            if (request->m_buffer == nullptr)
                break; // a stop request
            uint64_t count = 0;
            const PResult result = produce(request->m_buffer, request->m_capacity, &count);
            request->m_count = std::min(count, request->m_capacity);
            request->m_error = result;
            request->m_endOfData = result != PE_RESULT_NO_ERROR || request->m_count < request->m_capacity;
            if (request->m_endOfData || !takeRequest())
                break;
        }
    }
    // The final completion, for the reader waiting on the last record or on
    // the stop request. Nothing of the stream is touched after it.
    PSSGOS::signalSemaphore(m_doneSemaphore, nullptr);
}

} // namespace PSSG
