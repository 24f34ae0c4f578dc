// CMySerial: opening and closing the port, the reader thread and the receive ring.
#include "serial/serial_channel.h"

#include "platform/system/clock.h"
#include "platform/comm/comm.h"
#include "serial/comm_state.h"
#include "serial/device_path.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

namespace {

constexpr int32_t kRingMask = CMySerial::kRingSize - 1;
constexpr uint32_t kPurgeAll = platform::kPurgeTxAbort | platform::kPurgeRxAbort |
                               platform::kPurgeTxClear | platform::kPurgeRxClear;
constexpr uint32_t kPurgeReceive = platform::kPurgeRxAbort | platform::kPurgeRxClear;
// The reader pauses 1 ms before each event wait and before storing each piece, which
// lets a burst of bytes collect in the driver instead of being moved byte by byte.
constexpr uint32_t kReaderPauseMs = 1;
// How long ClosePort waits for the reader to notice the released event wait before
// it releases the wait once more (the release may have come just before the reader
// entered its wait on a device that then blocks with an empty mask).
constexpr auto kReleaseRetry = std::chrono::milliseconds(20);
// The port time-outs: reads return at once with what is queued, writes give up after
// ten seconds.
constexpr platform::Timeouts kChannelTimeouts{std::numeric_limits<uint32_t>::max(), 0, 10000, 0,
                                              10000};

// The thread entry as a type of this file alone, so that no std::thread internals
// for it become symbols of the library.
struct ReaderEntry {
    CMySerial* channel;
    void (CMySerial::*body)() noexcept;
    void operator()() const { (channel->*body)(); }
};

}  // namespace

CMySerial::CMySerial() noexcept { std::memset(ringData, 0, sizeof ringData); }

CMySerial::~CMySerial() {
    // The owner normally closed the port already; a channel destroyed open must still
    // not leave its thread running on freed memory.
    StopReader();
}

#ifdef COMKIT_LINKED_IN
int CMySerial::OpenPort(void* owner, const std::string& portName, uint32_t baudRate) noexcept {
    const char* name = portName.c_str();
#else
int CMySerial::OpenPort(void* owner, const char* portName, uint32_t baudRate) noexcept {
    const char* name = portName ? portName : "";
#endif
    // Opening is for closed channels; one still open or half-open is closed first so
    // that its thread and device are not lost.
    if (portHandle != nullptr || readerThread.joinable()) ClosePort();
    ownerWindow = owner;
    try {
        // The read and write events and overlapped records of the Windows channel
        // have no counterpart: reads take queued bytes, writes only queue them.
        const std::string path = comkit::devicePathFor(name);
#ifdef COMKIT_LINKED_IN
        devicePath = path;
#endif
        device_ = platform::openCommDevice(path);
    } catch (...) {
        device_.reset();
    }
    portHandle = device_ ? static_cast<void*>(device_.get()) : comkit::invalidHandleValue();
    if (!device_) return 0;

    device_->setEventMask(platform::kEventRxChar);
    if (!device_->setQueueSizes(kQueueBytes, kQueueBytes)) return 0;
    device_->purge(kPurgeAll);
    device_->setTimeouts(kChannelTimeouts);  // result ignored
    if (!SetPortState(baudRate, 8, platform::Parity::None, platform::StopBits::One)) return 0;

    {
        std::lock_guard lock(readerExitMutex_);
        readerExited_ = false;
    }
    readerRunning.store(1, std::memory_order_release);
    try {
        readerThread = std::thread(ReaderEntry{this, &CMySerial::SerialReaderThread});
    } catch (...) {
        readerRunning.store(0, std::memory_order_release);
        return 0;
    }
    return 1;
}

bool CMySerial::SetPortState(uint32_t baudRate, uint8_t byteSize, platform::Parity parity,
                             platform::StopBits stopBits) noexcept {
    if (!device_ || !comkit::readCommState(*device_, portState)) return false;
    portState.baudRate = baudRate;
    portState.byteSize = byteSize;
    portState.parity = parity;
    portState.stopBits = stopBits;
    portState.xonLimit = 100;
    portState.xoffLimit = 100;
    portState.binaryMode = 1;
    portState.parityCheck = 1;
    portState.ctsOutFlow = 0;
    portState.dsrOutFlow = 0;
    portState.dtrControl = comkit::kDtrControlEnable;
    portState.xonXoffOut = 0;
    portState.xonXoffIn = 0;
    portState.nullStrip = 0;
    portState.rtsControl = comkit::kRtsControlEnable;
    return comkit::writeCommState(*device_, portState);
}

void CMySerial::SerialReaderThread() noexcept {
    while (readerRunning.load(std::memory_order_acquire) != 0) {
        platform::clock().sleepMs(kReaderPauseMs);
        uint32_t events = 0;
        if (!device_->waitEvent(events)) continue;
        if ((events & platform::kEventRxChar) == 0) continue;
        for (;;) {
            unsigned char piece[kDrainPiece + 1] = {};
            const int count = ReadPort(piece, kDrainPiece);
            if (count <= 0) break;
            platform::clock().sleepMs(kReaderPauseMs);
            if (CTraceOwner* t = traceOwner.load(std::memory_order_acquire)) t->TraceBytes(false, piece, count);
            PutBytes(piece, count);
        }
        // Bytes that reach the driver between the last read and this purge are lost;
        // the command replies the channel carries are short and come one at a time.
        device_->purge(kPurgeReceive);
    }
    std::lock_guard lock(readerExitMutex_);
    readerExited_ = true;
    readerExitCv_.notify_all();
}

int CMySerial::ReadPort(unsigned char* buffer, std::size_t maxCount) noexcept {
    platform::QueueStatus status;
    if (!device_->clearError(&status)) return 0;
    const std::size_t count = std::min<std::size_t>(maxCount, status.inQueue);
    if (count == 0) return 0;
    const int got = device_->read(buffer, count);
    if (got <= 0) {
        device_->clearError(nullptr);
        return 0;
    }
    return got;
}

void CMySerial::PutBytes(const unsigned char* bytes, int count) noexcept {
    int32_t write = writeIndex.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        const int32_t next = (write + 1) & kRingMask;
        // Full: one position always stays free, so 4095 bytes at most; the byte is
        // dropped until the consumer takes some.
        if (next == readIndex.load(std::memory_order_acquire)) continue;
        ringData[write] = bytes[i];
        write = next;
        writeIndex.store(write, std::memory_order_release);
    }
}

void CMySerial::WriteCharPort(const unsigned char* data, int count) noexcept {
    if (count <= 0 || data == nullptr || !device_) return;
    if (CTraceOwner* t = traceOwner.load(std::memory_order_acquire)) t->TraceBytes(true, data, count);
    for (int i = 0; i < count; ++i) {
        if (device_->write(&data[i], 1) != 1) device_->clearError(nullptr);
    }
}

int CMySerial::IsExist() noexcept {
    return writeIndex.load(std::memory_order_acquire) != readIndex.load(std::memory_order_relaxed)
               ? 1
               : 0;
}

unsigned char CMySerial::GetByte() noexcept {
    const int32_t read = readIndex.load(std::memory_order_relaxed);
    if (read == writeIndex.load(std::memory_order_acquire)) return 0;
    const unsigned char byte = ringData[read];
    readIndex.store((read + 1) & kRingMask, std::memory_order_release);
    return byte;
}

void CMySerial::ClearBuffer() noexcept {
    // Only the reader thread writes writeIndex; emptying from this side moves the read
    // position instead, which cannot lose or duplicate a byte stored meanwhile.
    readIndex.store(writeIndex.load(std::memory_order_acquire), std::memory_order_release);
}

void CMySerial::ResetPort() noexcept {
    if (device_) device_->purge(kPurgeAll);
}

void CMySerial::StopReader() noexcept {
    readerRunning.store(0, std::memory_order_release);
    if (device_) device_->setEventMask(0);  // releases a pending event wait
    if (!readerThread.joinable()) return;
    {
        std::unique_lock lock(readerExitMutex_);
        while (!readerExitCv_.wait_for(lock, kReleaseRetry, [this] { return readerExited_; })) {
            if (device_) device_->setEventMask(0);
        }
    }
    readerThread.join();
}

int CMySerial::ReleaseDevice() noexcept {
    int closed = 0;
    if (device_) {
        device_->purge(kPurgeAll);
        closed = device_->close() ? 1 : 0;
        device_.reset();
    }
    portHandle = nullptr;
    return closed;
}

#ifdef COMKIT_LINKED_IN
int CMySerial::ClosePort() noexcept {
    StopReader();
    return ReleaseDevice();
}
#else
void CMySerial::ClosePort() noexcept {
    StopReader();
    ReleaseDevice();
}
#endif
