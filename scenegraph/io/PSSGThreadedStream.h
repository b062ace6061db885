// PSSGThreadedStream.h
// The double-buffered reader: a worker fills one buffer from the source
// while the reader consumes the other, and the two hand buffers over through
// a request and a done semaphore, so that the source is read one buffer
// ahead of the parser. Forward-only and read-only. The worker touches only
// the buffer and request record in flight; a concrete class supplies the
// source through produce and must call close() in its own destructor, so
// that the worker has stopped before the class it calls into is gone.
#pragma once

#include "common/commoncore/tvExport.h"
#include "platform/win32/plHandle.h"
#include "scenegraph/io/PSSGBufferedStream.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
// One hand-over between reader and worker. A null buffer asks the worker to
// stop.
struct PStreamRequest
{
    unsigned char* m_buffer = nullptr;
    uint64_t m_capacity = 0;
    uint64_t m_count = 0;                 // bytes the worker delivered
    bool m_endOfData = false;             // the source has nothing after these bytes
    PResult m_error = PE_RESULT_NO_ERROR; // a source failure; ends the data
};

class TV_EXPORT PDoubleBufferedStream : public PBufferedStream
{
public:
    // Two buffers of max(requestedSize, 2048) bytes from allocator (the
    // default one when null), from system pages when systemPages is set.
    // When a buffer or a semaphore cannot be had the stream is not open.
    PDoubleBufferedStream(const char* name, const char* path, uint64_t requestedSize, bool systemPages,
                          PStreamBufferAllocator* allocator);
    // Stops a worker that is still running (see the class comment), closes
    // the semaphores and gives both buffers back.
    ~PDoubleBufferedStream() override;

    // True when both buffers and semaphores exist.
    bool isOpen() override;
    // Seconds the reader has spent waiting for the worker.
    double getWaitingTime() const { return m_waitingTime; }
    bool isStarted() const { return m_started; }
    bool isEndOfData() const { return m_endOfData; }

protected:
    // The worker's source read, on the worker's thread: fills up to capacity
    // bytes and stores the number in count. Fewer than capacity marks the
    // end of the source; a non-zero answer marks a failure (also the end,
    // and reported to the reader through getIoError).
    virtual PResult produce(void* buffer, uint64_t capacity, uint64_t* count) = 0;
    // Runs runWorker on a thread of its own; false when it cannot be started
    // (the stream then ends with error 9). A class that runs the worker
    // elsewhere (as an asynchronous operation) overrides it and makes sure
    // runWorker has returned before the stream is destroyed.
    virtual bool startWorker();
    // The worker's body: fills the record in flight, hands it over and takes
    // the next request, until the end of data or a stop request.
    void runWorker();
    // Hands the first request (the second buffer, full capacity) to the
    // worker without the semaphores and starts it, so that the source is
    // already being read when the reader first asks. Call at most once,
    // from the concrete class's constructor, before anything is read.
    void prime();
    // Waits for the worker's next completion and adds the time spent to the
    // waiting time. 0, or the system's failure code.
    virtual PResult waitForCompletion();

    uint64_t fillBuffer() override;
    uint64_t readDirect(void* destination, uint64_t count) override;
    bool skipDirect(uint64_t) override { return false; }
    bool writeDirect(const void*, uint64_t) override { return false; }
    // Stops the worker: unless the end of data was reached, a stop request
    // and its completion, then the worker's final completion. False when a
    // wait failed on the way.
    bool closeDirect() override;
    // The buffers swap as a whole; nothing may be read behind unread bytes.
    bool canTopUp() const override { return false; }

private:
    static uint32_t workerEntry(void* argument);
    // Reader side: writes the free record and passes it to the worker.
    void issueRequest(unsigned char* buffer, uint64_t capacity);
    // Reader side: waits and answers the completed record, or null (and the
    // stream ends with error 9) when the wait failed.
    PStreamRequest* awaitCompletion();
    // Reader side: first request and worker start.
    bool ensureStarted();
    // Reader side: the stream ends (failure or stop); reads give nothing.
    void endData();
    // Worker side: waits for a request and takes it; false when the stream
    // is being abandoned.
    bool takeRequest();
    // Reader side: waits for the worker's thread, when it has one.
    void joinWorker();

    PStreamBufferAllocator* m_allocator;
    PStreamBuffer m_bufferRecords[2];
    PStreamRequest m_requests[2];
    uint32_t m_inFlight = 0;                  // index of the record with the worker
    PStreamRequest* m_workerRecord = nullptr; // worker side only
    Platform::plHandle m_requestSemaphore = nullptr;
    Platform::plHandle m_doneSemaphore = nullptr;
    Platform::plHandle m_thread = nullptr;
    bool m_started = false;
    bool m_primed = false;
    bool m_stopped = false;
    bool m_endOfData = false;
    bool m_waitFailed = false;
    // Set when a wait failed: the worker leaves at its next request.
    std::atomic<bool> m_abandoned{false};
    double m_waitingTime = 0.0;
};

} // namespace PSSG
