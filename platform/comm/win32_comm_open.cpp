// Opening a Windows communications port: the device opened exclusively and
// overlapped, checked to be a communications device, put in raw mode with the mask
// our waits need, and every way this can fail turned into a CommFailure that names
// the port and gives the system's own words.
#include "platform/comm/comm_system.h"

#include "platform/comm/win32_comm_device.h"
#include "platform/system/win32_text.h"

#include <string_view>
#include <utility>

namespace platform {

namespace {

// "COM3" for "\\.\COM3": the name a user knows the port by.
std::string displayName(const std::string& path) {
    constexpr std::string_view kDevicePrefix = "\\\\.\\";
    if (path.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0)
        return path.substr(kDevicePrefix.size());
    return path;
}

std::unique_ptr<CommDevice> fail(CommFailure* failure, CommErrorKind kind, DWORD error,
                                 std::string message) {
    if (failure) {
        failure->kind = kind;
        failure->sysError = static_cast<int>(error);
        failure->message = std::move(message);
        if (error != 0) failure->message += " (" + windowsErrorMessage(error) + ")";
    }
    return nullptr;
}

std::unique_ptr<CommDevice> failOpen(CommFailure* failure, const std::string& path,
                                     const std::wstring& widePath, DWORD error) {
    const std::string name = displayName(path);
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return fail(failure, CommErrorKind::NotFound, error,
                    "the port " + name + " does not exist");
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: {
        // A folder answers "access denied" too, but it is in no one's use.
        const DWORD attributes = ::GetFileAttributesW(widePath.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return fail(failure, CommErrorKind::NotSerial, error, name + " is not a serial device");
        // Ports are never shared: a second opener is refused with "access denied".
        return fail(failure, CommErrorKind::Busy, error,
                    "the port " + name + " is in use by another program");
    }
    default:
        return fail(failure, CommErrorKind::Failed, error, "cannot open " + name);
    }
}

// The errors GetCommState answers for a handle that is no communications device;
// Wine answers a regular file with no error code at all.
bool isNotCommDevice(DWORD error) {
    return error == 0 || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_PARAMETER ||
           error == ERROR_BAD_DEVICE;
}

LineSettings lineSettingsOf(const DCB& dcb) {
    LineSettings settings;
    settings.baudRate = dcb.BaudRate;
    settings.byteSize = dcb.ByteSize;
    settings.parity = dcb.Parity == ODDPARITY    ? Parity::Odd
                      : dcb.Parity == EVENPARITY ? Parity::Even
                                                 : Parity::None;
    settings.stopBits = dcb.StopBits == TWOSTOPBITS ? StopBits::Two : StopBits::One;
    // Handshake or toggle modes become "held on": the raw line keeps the level the
    // line has while the port is open.
    settings.dtr = dcb.fDtrControl != DTR_CONTROL_DISABLE;
    settings.rts = dcb.fRtsControl != RTS_CONTROL_DISABLE;
    return settings;
}

struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
    HANDLE release() { return std::exchange(handle, INVALID_HANDLE_VALUE); }
};

}  // namespace

std::unique_ptr<CommDevice> openSystemCommDevice(const std::string& path, CommFailure* failure) {
    if (failure) *failure = CommFailure{};
    if (path.empty()) return fail(failure, CommErrorKind::NotFound, 0, "no port name was given");
    const std::string name = displayName(path);
    const std::wstring widePath = wideFromUtf8(path);
    if (widePath.empty())
        return fail(failure, CommErrorKind::NotFound, 0, "the port name " + name + " is not valid");

    // No sharing: a second opener, of this program or another, is refused.
    // Overlapped: no read, write or wait blocks beyond the time it asks for.
    HandleCloser handle{::CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr)};
    if (handle.handle == INVALID_HANDLE_VALUE)
        return failOpen(failure, path, widePath, ::GetLastError());
    // Before anything changes on the line: a second opener must not touch it.
    HandleCloser claim{Win32CommDevice::claimPort(path)};
    if (!claim.handle) {
        claim.handle = INVALID_HANDLE_VALUE;
        return failOpen(failure, path, widePath, ::GetLastError());
    }

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(handle.handle, &dcb)) {
        const DWORD error = ::GetLastError();
        if (isNotCommDevice(error))
            return fail(failure, CommErrorKind::NotSerial, error, name + " is not a serial device");
        return fail(failure, CommErrorKind::Failed, error, "cannot read the line settings of " + name);
    }
    const LineSettings settings = lineSettingsOf(dcb);

    // Raw from the first byte on; the speed and format stay as the driver had them
    // until the caller sets its own.
    Win32CommDevice::makeRawDcb(dcb, settings.dtr, settings.rts);
    if (!Win32CommDevice::applyDcb(handle.handle, dcb))
        return fail(failure, CommErrorKind::Failed, ::GetLastError(),
                    "cannot prepare " + name + " (raw mode)");
    if (!::SetCommMask(handle.handle, Win32CommDevice::kDeviceEvents))
        return fail(failure, CommErrorKind::Failed, ::GetLastError(),
                    "cannot prepare " + name + " (event mask)");
    // The caller's time-outs are kept apart; the device keeps those our waits need.
    COMMTIMEOUTS previous{};
    COMMTIMEOUTS own = Win32CommDevice::kDeviceTimeouts;
    if (!::GetCommTimeouts(handle.handle, &previous) || !::SetCommTimeouts(handle.handle, &own))
        return fail(failure, CommErrorKind::Failed, ::GetLastError(),
                    "cannot prepare " + name + " (time-outs)");
    const Timeouts timeouts{previous.ReadIntervalTimeout, previous.ReadTotalTimeoutMultiplier,
                            previous.ReadTotalTimeoutConstant, previous.WriteTotalTimeoutMultiplier,
                            previous.WriteTotalTimeoutConstant};

    // A device without modem lines (a pseudo-terminal under Wine, some adapters)
    // refuses to drive them; its DTR and RTS changes become no-ops.  Driving DTR to
    // the level it has already changes nothing on a device that has them.
    const bool modemLines = ::EscapeCommFunction(handle.handle, settings.dtr ? SETDTR : CLRDTR);

    auto device = std::make_unique<Win32CommDevice>(path, handle.release(), claim.release(),
                                                    settings, timeouts, modemLines);
    if (!device->ready())
        return fail(failure, CommErrorKind::Failed, ::GetLastError(),
                    "cannot prepare " + name + " (wait events)");
    return device;
}

}  // namespace platform
