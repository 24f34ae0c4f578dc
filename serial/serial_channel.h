// CMySerial: a byte channel over one serial port.  OpenPort opens the port at the
// caller's speed, 8N1, and starts a reader thread that moves every received byte from
// the device into a 4096-byte ring (4095 usable); the caller writes bytes with
// WriteCharPort and takes received bytes one at a time with IsExist and GetByte.  The
// channel knows nothing of framing.
//
// Two forms from one source: the library form exported by libComkit.so, and the
// linked-in form (COMKIT_LINKED_IN) that keeps the opened path in devicePath, takes
// the port name as a std::string and whose ClosePort returns the close result.
//
// Threading: two threads touch a channel, the reader thread it owns and one consumer
// at a time, which calls every operation.  The ring is a lock-free single-producer
// (reader thread) single-consumer queue: only the reader thread writes writeIndex,
// only the consumer writes readIndex (ClearBuffer too), with release/acquire
// ordering.  OpenPort and ClosePort must not run concurrently with other operations.
//
// Lifetime: the owner calls ClosePort before destroying an open channel; should it
// not, the destructor stops the reader thread and releases the device itself.
#pragma once

#include "serial/comkit_export.h"
#include "serial/comkit_types.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#ifdef COMKIT_LINKED_IN
#include <string>
#endif

namespace platform {
class CommDevice;
}

inline namespace COMKIT_FORM_NS {

class COMKIT_API CMySerial {
public:
    static constexpr int32_t kRingSize = 4096;
    static constexpr int32_t kRingStorage = 4100;
    static constexpr uint32_t kQueueBytes = 4096;  // driver queue asked for, each way
    static constexpr std::size_t kDrainPiece = 128; // bytes moved per read

    CMySerial() noexcept;
    virtual ~CMySerial();
    CMySerial(const CMySerial&) = delete;
    CMySerial& operator=(const CMySerial&) = delete;

    // Opens `portName` at `baudRate` bit/s, 8N1, DTR and RTS on, and starts the reader
    // thread.  Nonzero on success.  On failure portHandle may stay nonzero (the
    // invalid-handle value, or the device when a later step failed); ClosePort then
    // returns the channel to closed.
#ifdef COMKIT_LINKED_IN
    int OpenPort(void* ownerWindow, const std::string& portName, uint32_t baudRate) noexcept;
    // Stops the reader thread, purges and closes the port; nonzero when the device
    // closed cleanly, 0 when it reported a failure or none was open.
    int ClosePort() noexcept;
#else
    int OpenPort(void* ownerWindow, const char* portName, uint32_t baudRate) noexcept;
    // Stops the reader thread, purges and closes the port.
    void ClosePort() noexcept;
#endif
    // Writes `count` bytes, one write request per byte; a failed request clears the
    // port's error state and writing goes on.  Nothing for count <= 0.
    void WriteCharPort(const unsigned char* data, int count) noexcept;
    // 1 when the ring holds at least one byte.
    int IsExist() noexcept;
    // The next received byte; 0 (with the ring left as it is) when the ring is empty.
    unsigned char GetByte() noexcept;
    // Empties the ring.  Safe against a concurrent delivery: it moves readIndex up to
    // writeIndex, so bytes the reader thread stores afterwards stay readable.
    void ClearBuffer() noexcept;
    // Purges both directions of the port (pending requests and driver queues); the
    // ring is left as it is.
    void ResetPort() noexcept;

    // The window passed to OpenPort; kept, never used.
    void* ownerWindow = nullptr;
    // Null when closed; comkit::invalidHandleValue() after a failed device open;
    // otherwise identifies the open device.  Callers test it for nonzero only.
    void* portHandle = nullptr;
    unsigned char ringData[kRingStorage];
    std::atomic<int32_t> writeIndex{0};
    std::atomic<int32_t> readIndex{0};
    std::atomic<int32_t> readerRunning{0};
    // The port settings last read and written by SetPortState.
    comkit::CommState portState{};
#ifdef COMKIT_LINKED_IN
    std::string devicePath;  // the path OpenPort opened
#endif
    // Optional: told every write and every piece the reader thread receives.
    std::atomic<CTraceOwner*> traceOwner{nullptr};

private:
    int ReadPort(unsigned char* buffer, std::size_t maxCount) noexcept;
    bool SetPortState(uint32_t baudRate, uint8_t byteSize, platform::Parity parity,
                      platform::StopBits stopBits) noexcept;
    void PutBytes(const unsigned char* bytes, int count) noexcept;
    void SerialReaderThread() noexcept;
    void StopReader() noexcept;
    int ReleaseDevice() noexcept;

    std::unique_ptr<platform::CommDevice> device_;
    std::thread readerThread;
    // Set by the reader thread as it ends, so that ClosePort can wait for it with a
    // deadline and release its event wait again if the first release came too early.
    std::mutex readerExitMutex_;
    std::condition_variable readerExitCv_;
    bool readerExited_ = false;
};

}  // namespace COMKIT_FORM_NS
