// CMySerial1: the client of the MSP430 ROM bootstrap loader (BSL) of a Quillon
// interface.  The transport (bsl_transport.cpp): opening the port at 9600 bit/s 8E1,
// the DTR/RTS entry sequence, the sync handshake, data frames with their checksum,
// and bslTxRx, which sends one loader command and returns its reply.  The session
// (bsl_session.cpp): the password, programming a TI-TXT image block by block with
// erase check and verification, and signing off.
//
// Every operation returns 0 or a result code (comkit::kBsl*, comkit_types.h); codes
// 1 to 10 are also kept in lastError.  Nothing is printed and nothing is thrown.  The
// loader's commands, addresses and the action bits of programTIText are named in
// bsl_protocol.h (comkit::bsl).
//
// Two forms from one source: the library form exported by libComkit.so (no
// constructor argument; progress goes to the optional progressOwner), and the
// linked-in form (COMKIT_LINKED_IN) whose constructor takes the owner dialog that
// programTIText moves the progress bar of, and which takes the port name and image
// path as std::string.
//
// A slow link (a USB hub, a loaded host, a network link) delivers the loader's
// answers late.  A sync is never sent while an earlier request may still be answered:
// each sync awaits its answer for the late window (the reply wait, or more when the
// measured round trip is long), and after a request whose answer did not come whole
// the line is read until it has been quiet for that window.  So a late answer is
// taken for the request it answers, or dropped, never for a later one.
//
// Threading: one thread at a time (the upgrade worker) uses an object; all port I/O
// is synchronous and no thread is started.  Progress calls come on that thread.
#pragma once

#include "platform/comm/comm.h"
#include "serial/bsl_protocol.h"
#include "serial/comkit_export.h"
#include "serial/comkit_types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#ifdef COMKIT_LINKED_IN
#include <string>
#endif

namespace comkit {
class TiTxtReader;
}

inline namespace COMKIT_FORM_NS {

class COMKIT_API CMySerial1 {
public:
    static constexpr std::size_t kReplyDataSize = 250;
    static constexpr std::size_t kBlockDataSize = 250;
    static constexpr std::size_t kRxFrameSize = 256;
    // The longest block programTIText collects: with the 0xFF bytes that align an odd
    // address and an odd length it still fits a frame (4 + 250 bytes).
    static constexpr uint32_t kBlockCapacity = 248;
    static constexpr uint32_t kQueueBytes = 512;

#ifdef COMKIT_LINKED_IN
    explicit CMySerial1(CProgressOwner* owner) noexcept;
#else
    CMySerial1() noexcept;
#endif
    virtual ~CMySerial1();
    CMySerial1(const CMySerial1&) = delete;
    CMySerial1& operator=(const CMySerial1&) = delete;

    // Opens the port for the loader: 512-byte queues, no time-outs (the previous ones
    // saved), 9600 bit/s 8E1 with DTR and RTS on, both directions purged.  0, 2 (the
    // port cannot be opened or prepared) or 3 (the line settings are refused).
#ifdef COMKIT_LINKED_IN
    int comInit(const std::string& portName, uint32_t timeout, int32_t waitFactor) noexcept;
#else
    int comInit(const char* portName, uint32_t timeout, int32_t waitFactor) noexcept;
#endif
    // Waits up to timeoutMs for the output to drain, purges, puts the saved time-outs
    // back and closes the port.  0, or 10 when the close failed or no port was open.
    int comDone() noexcept;
    // The DTR/RTS sequence that restarts the device into its loader (invoke nonzero)
    // or into its application (0).
    void bslReset(int invoke) noexcept;
    // Sends one loader command (after its own sync) and reads the reply.  For
    // comkit::bsl::kCmdReceiveData (0x12) and kCmdTransmitData (0x14) an odd address
    // or length is aligned as the loader needs (0xFF filling for writes); the caller's
    // data are not changed.  When `reply` is not null the reply
    // frame's data (at most kReplyDataSize bytes) are copied into it, whatever the
    // result.  0, 1, 6, 7, 9 or 99; a request whose data do not fit a frame gives 1
    // without anything being sent.
    int bslTxRx(uint8_t command, uint16_t address, uint16_t length, const uint8_t* data,
                uint8_t* reply) noexcept;
    // Sends the password: the 32 bytes of 0xFF of an erased vector area when `path` is
    // null, else every block of that image as password data.
    int txPasswd(const char* path) noexcept;
    // Reads a TI-TXT image and handles each block by the action bits, any of
    // comkit::bsl::kActionProgram (1), kActionVerify (2), kActionEraseCheck (4) and
    // kActionPassword (8) combined.  The whole image is checked first;
    // an image that cannot be opened or is not valid gives 96 before any frame.
#ifdef COMKIT_LINKED_IN
    int programTIText(const std::string& path, unsigned action) noexcept;
#else
    int programTIText(const char* path, unsigned action) noexcept;
#endif
    // The same from an image already in memory (`size` bytes of TI-TXT text, not
    // copied): the caller reads the file once and every pass programs that copy.
    int programTITextData(const char* text, std::size_t size, unsigned action) noexcept;
    // Restarts the device into its application when doReset is set, waits for one
    // character on standard input when doWait is set, and closes the port.  0 when
    // `error` is 0, else 1; `passwordStep` changes nothing.
    int signOff(int error, int passwordStep) noexcept;

    // The frame checksum: the inverted XOR of the bytes taken as count / 2
    // little-endian 16-bit words (a last odd byte does not count).
    static uint16_t frameChecksum(const uint8_t* bytes, std::size_t count) noexcept;

    // The round trip of a sync measured on this port (ms, from the byte written to
    // its answer read; 0 until one was answered).  The waits grow with it on a slow
    // link, and never fall below their time-outs.
    uint32_t roundTripMs() const noexcept { return roundTripMs_; }

#ifdef COMKIT_LINKED_IN
    CProgressOwner* ownerDialog;
#endif
    int32_t blockLimit = 240;
    uint8_t replyData[kReplyDataSize] = {};
    uint8_t blockData[kBlockDataSize] = {};
    // Options the caller sets and reads; the class itself reads only doReset and
    // doWait (signOff).
    int32_t doMassErase = 1;
    int32_t doEraseCheck = 1;
    int32_t doProgram = 1;
    int32_t doVerify = 1;
    int32_t doReset = 1;
    int32_t doWait = 1;
    int32_t skipPasses = 1;
    int32_t patchRequired = 0;
    int32_t patchLoaded = 0;  // a patch is in the loader: started before each block operation
    uint16_t bslVersion = 0;
    const char* patchFile = nullptr;
    // Null until comInit; identifies the open device; keeps its value after comDone.
    void* comHandle = nullptr;
    comkit::CommState comState{};
    platform::QueueStatus comStatus{};
    platform::Timeouts savedTimeouts{};
    uint32_t timeoutMs = 300;
    int32_t replyWaitFactor = 10;
    int32_t lastError = 0;
    uint8_t rxFrame[kRxFrameSize] = {};
    uint16_t loadAddress = 0;
    int32_t charsRead = 0;
    // Where the last verify or erase check found its first difference (98 or 97).
    uint16_t failedAddress = 0;
    // The last request sent (its command and address as the caller gave them), so that
    // a failure can say what the loader refused.
    uint8_t lastCommand = 0;
    uint16_t lastAddress = 0;
    // Why comInit could not open the port (another program has it, ...).
    platform::CommFailure openFailure;
    // When set and nonzero, programTIText stops before its next block with 95: a
    // caller that must not be killed mid-block (a signal) ends at a block boundary.
    const std::atomic<int>* stopRequest = nullptr;
#ifndef COMKIT_LINKED_IN
    // Optional: receives charsRead once per image line during programTIText.  The
    // Unicode wizard leaves it null (its bar moves by a timer); a terminal tool can
    // draw a bar with it.
    CProgressOwner* progressOwner = nullptr;
#endif
    // Optional: told each frame sent and received (syncs, requests, replies and the
    // bytes dropped while the line settles).
    CTraceOwner* traceOwner = nullptr;

private:
    int programImage(const char* path, unsigned action) noexcept;
    int programFrom(comkit::TiTxtReader& reader, unsigned action) noexcept;
    int writeBlock(uint16_t address, uint32_t length, unsigned action) noexcept;
    int checkBlock(uint16_t address, uint32_t length, unsigned action) noexcept;
    int enterPatch() noexcept;
    void reportProgress() noexcept;
    void closeDevice() noexcept;
    std::size_t waitRxCount(std::size_t count, uint32_t timeout) noexcept;
    int readReplyHeader(uint8_t& kind, uint32_t timeout) noexcept;
    int readReplyFrame() noexcept;
    int exchangeFrame(uint8_t command, uint8_t* frameData, std::size_t length) noexcept;
    int syncLoader() noexcept;
    void copyReply(uint8_t* reply) const noexcept;
    uint32_t lineTimeMs(std::size_t bytes) const noexcept;
    uint32_t lateWindowMs() const noexcept;
    uint32_t replyWaitMs(std::size_t bytesSent) const noexcept;
    void noteRoundTrip(uint32_t ms) noexcept;
    void settleLine() noexcept;
    void trace(bool sent, const uint8_t* bytes, std::size_t count) const noexcept {
        if (traceOwner && count > 0) traceOwner->TraceBytes(sent, bytes, count);
    }

    std::unique_ptr<platform::CommDevice> device_;
    // The larger of the recent sync round trips (it decays slowly).
    uint32_t roundTripMs_ = 0;
    // An earlier request may still be answered (it timed out, or its answer was cut
    // short or not one the loader gives at the end of a request): the line is read
    // until quiet before the next sync.
    bool lineUnsettled_ = false;
};

}  // namespace COMKIT_FORM_NS
