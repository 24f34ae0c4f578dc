// CMySerial1, session: the password, programming a TI-TXT image block by block (with
// erase check and verification), and signing off.
#include "serial/bsl_client.h"

#include "platform/system/file_read.h"
#include "serial/bsl_protocol.h"
#include "serial/titxt_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

using namespace comkit::bsl;

int CMySerial1::txPasswd(const char* path) noexcept {
    if (path != nullptr) return programImage(path, kActionPassword);
    lastCommand = kCmdReceivePassword;
    lastAddress = kVectorArea;
    std::memset(blockData, 0xFF, kPasswordLength);
    uint8_t frameData[4 + kPasswordLength + 2];
    frameData[0] = kVectorArea & 0xFF;
    frameData[1] = kVectorArea >> 8;
    frameData[2] = kPasswordLength & 0xFF;
    frameData[3] = kPasswordLength >> 8;
    std::memcpy(&frameData[4], blockData, kPasswordLength);
    if (syncLoader() != comkit::kBslOk) return comkit::kBslSyncFailed;
    const int result = exchangeFrame(kCmdReceivePassword, frameData, 4 + kPasswordLength);
    copyReply(replyData);
    return result;
}

#ifdef COMKIT_LINKED_IN
int CMySerial1::programTIText(const std::string& path, unsigned action) noexcept {
    return programImage(path.c_str(), action);
}
#else
int CMySerial1::programTIText(const char* path, unsigned action) noexcept {
    return programImage(path, action);
}
#endif

void CMySerial1::reportProgress() noexcept {
#ifdef COMKIT_LINKED_IN
    CProgressOwner* owner = ownerDialog;
#else
    CProgressOwner* owner = progressOwner;
#endif
    if (owner) owner->SetProgressPos(charsRead);
}

int CMySerial1::programTITextData(const char* text, std::size_t size, unsigned action) noexcept {
    loadAddress = 0;
    charsRead = 0;
    if (text == nullptr) return comkit::kBslImageUnusable;
    comkit::TiTxtReader reader(reinterpret_cast<const uint8_t*>(text), size);
    return programFrom(reader, action);
}

int CMySerial1::programImage(const char* path, unsigned action) noexcept {
    loadAddress = 0;
    charsRead = 0;
    // Read whole first: a FIFO, device or folder is refused at once, never waited on.
    const platform::FileReadResult file =
        platform::readRegularFile(path ? path : "", comkit::kTiTxtFileLimit);
    if (!file.ok()) return comkit::kBslImageUnusable;
    comkit::TiTxtReader reader(reinterpret_cast<const uint8_t*>(file.content.data()),
                               file.content.size());
    return programFrom(reader, action);
}

int CMySerial1::programFrom(comkit::TiTxtReader& reader, unsigned action) noexcept {
    // The whole image is read once before the first frame: an image with a line that
    // is not valid TI-TXT is refused before anything is erased or written.
    if (comkit::checkTiTxt(reader).error != comkit::TiTxtError::None || !reader.rewind()) {
        return comkit::kBslImageUnusable;
    }

    uint32_t blockLength = 0;
    int result = comkit::kBslOk;
    auto flush = [&](bool advance) {
        if (stopRequest && stopRequest->load()) {
            result = comkit::kBslStopped;
            return false;
        }
        result = writeBlock(loadAddress, blockLength, action);
        if (advance) loadAddress = static_cast<uint16_t>(loadAddress + blockLength);
        blockLength = 0;
        return result == comkit::kBslOk;
    };

    comkit::TiTxtLine line;
    for (;;) {
        if (!reader.next(line)) {
            // A line that reads differently now than in the check: the file changed.
            if (line.error != comkit::TiTxtError::None) return comkit::kBslImageUnusable;
            break;
        }
        if (line.error != comkit::TiTxtError::None) return comkit::kBslImageUnusable;
        const int64_t total = static_cast<int64_t>(charsRead) + line.chars;
        charsRead = static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
        reportProgress();

        if (line.kind == comkit::TiTxtKind::Address) {
            // The block so far ends here; its result is looked at with the next data
            // line, as for a block written because it was full.
            if (blockLength > 0) flush(false);
            loadAddress = static_cast<uint16_t>(line.address);
            continue;
        }
        if (result != comkit::kBslOk) return result;
        for (uint32_t i = 0; i < line.valueCount; ++i) {
            // A line with more values than the block holds: the block goes out first,
            // and the rest of the line continues at the following address.
            if (blockLength == kBlockCapacity && !flush(true)) return result;
            blockData[blockLength++] = line.values[i];
        }
        const int64_t threshold = static_cast<int64_t>(blockLimit) - 16;
        if (blockLength > 0 && static_cast<int64_t>(blockLength) > threshold && !flush(true)) {
            return result;
        }
    }
    if (blockLength > 0 && result == comkit::kBslOk) flush(false);
    return result;
}

int CMySerial1::writeBlock(uint16_t address, uint32_t length, unsigned action) noexcept {
    if (action & kActionPassword) {
        return bslTxRx(kCmdReceivePassword, address, static_cast<uint16_t>(length), blockData, replyData);
    }
    if (const int r = checkBlock(address, length, action & kActionEraseCheck)) return r;
    if (action & kActionProgram) {
        if (const int r = enterPatch()) return r;
        if (const int r = bslTxRx(kCmdReceiveData, address, static_cast<uint16_t>(length), blockData,
                                  replyData)) {
            return r;
        }
    }
    return checkBlock(address, length, action & kActionVerify);
}

int CMySerial1::checkBlock(uint16_t address, uint32_t length, unsigned action) noexcept {
    if ((action & (kActionVerify | kActionEraseCheck)) == 0) return comkit::kBslOk;
    if (patchLoaded) {
        if (const int r = bslTxRx(kCmdLoadPc, kPatchEntry, 0, nullptr, replyData)) return r;
    }
    if (const int r = bslTxRx(kCmdTransmitData, address, static_cast<uint16_t>(length), nullptr, replyData)) {
        return r;
    }
    // A read from an odd address starts one byte lower: block byte i is reply byte
    // i + 1.  A reply that does not cover the block cannot confirm it.
    const uint32_t lead = address & 1u;
    if (rxFrame[2] < lead + length || lead + length > kReplyDataSize) {
        lastError = comkit::kBslCommError;
        return comkit::kBslCommError;
    }
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t got = replyData[lead + i];
        const bool differs = (action & kActionVerify) ? got != blockData[i] : got != 0xFF;
        if (differs) {
            failedAddress = static_cast<uint16_t>(address + i);
            return (action & kActionVerify) ? comkit::kBslVerifyFailed : comkit::kBslEraseCheck;
        }
    }
    return comkit::kBslOk;
}

int CMySerial1::enterPatch() noexcept {
    if (!patchLoaded) return comkit::kBslOk;
    return bslTxRx(kCmdLoadPc, kPatchEntry, 0, nullptr, replyData);
}

int CMySerial1::signOff(int error, int /*passwordStep*/) noexcept {
    if (doReset) bslReset(0);  // back into the application
    if (doWait) std::getchar();
    comDone();
    return error != 0 ? 1 : 0;
}
