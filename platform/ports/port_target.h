// What a run holds on to instead of a port name.  COM names follow the devices
// present (plugging in an adapter moves them), so a run resolves its name once into
// a target: the device path it opens from then on and, for a USB adapter, the
// adapter's identity (vendor, product, serial number, place on the bus).  Before it
// erases and before it writes the serial number back, the run confirms that the
// device path still leads to that adapter and that no other program has the port
// open.  A reservation keeps a second run off the target for the whole run,
// including the seconds in which the port itself is closed.
//
// Thread safety: the functions may be called from any thread; they read the system
// afresh each time.  A RunReservation is released by its destructor, on any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct PortTarget {
    std::string port;        // the name as chosen: "COM7"
    std::string device;      // what every open of the run uses: "/dev/ttyUSB0", "sim:forte"
    // The USB adapter behind the device, where there is one (the ids as hex text).
    std::string usbVendor, usbProduct, usbSerial, usbBusPath;
    // What the confirmation compares: the adapter's identity, the device's number,
    // or a backend's own identity; empty when the device is not there.
    std::string identity;
    // The reservation's name: the same for every path to one adapter or device.
    std::string reservationKey;
    // A backend whose interfaces live in this process (the simulated interface): its
    // reservation is kept in the process, not in the file system.
    bool processLocal = false;

    bool isUsb() const { return !usbVendor.empty() || !usbProduct.empty(); }
    // "port COM7 (/dev/ttyUSB0)"; just "port /dev/ttyUSB0" when the name is the device.
    std::string Describe() const;
    // "USB 0403:6001, serial A10K2XYZ, bus path 1-1.2"; empty without an adapter.
    std::string UsbDescription() const;
};

// Resolves `port` once: strips a "\\.\" prefix, looks a COM name up in the port list
// (ports.h) and reads the identity of what it names.  False, with the reason in
// `why`, when the name is in no list or the device is not there.
bool pinPortTarget(const std::string& port, PortTarget& target, std::string& why);

// Whether `target.device` still leads to the adapter (or device, or backend
// interface) it was pinned to and no other program holds it; false with the reason.
bool confirmPortTarget(const PortTarget& target, std::string& why);

// A backend's own identity for the interface under `rest` (the name after the
// prefix); "" when nothing is there.  Backends without one are identified by name.
// A backend that reaches its interfaces by a name that needs resolving (a serial
// server's host name) resolves it once, when the run pins the port: `pin` gives the
// name every open of the run uses ("" with the reason when it cannot).
struct TargetIdentityProvider {
    std::function<std::string(const std::string& rest)> identity;
    bool processLocal = false;
    std::function<std::string(const std::string& rest, std::string& why)> pin;
};
void registerTargetIdentity(const std::string& prefix, TargetIdentityProvider provider);

// Another process that has a device open.
struct PortHolder {
    long pid = 0;
    std::string program;  // the process's command name ("minicom")
};

// The other processes that have `device` open (this process is left out, and so is
// the process that provides a pseudo-terminal, holding its master side).  Linux
// reads the process table's open files; other systems refuse a second opener
// themselves, and find none.
std::vector<PortHolder> findPortHolders(const std::string& device);

// "port COM7 (/dev/ttyS3) is open in another program: minicom (pid 1234)"; empty
// when `holders` is.
std::string describeHolders(const PortTarget& target, const std::vector<PortHolder>& holders);

// The run's reservation of a target: an exclusive lock named after the target's
// identity (POSIX: flock on a file under $XDG_RUNTIME_DIR/quillon-upgrade-locks, else
// /tmp/quillon-upgrade-locks; Windows: a named kernel object), held until the object
// goes.  It is separate from the device's own exclusive open, so the run's own opens
// are never refused by it.
class RunReservation {
public:
    // Null, with the reason in `why`, when another run holds the target ("port COM7
    // (/dev/ttyUSB0) is in use by another quillon-upgrade run (pid N)") or the lock
    // cannot be made.
    static std::unique_ptr<RunReservation> take(const PortTarget& target, std::string& why);
    ~RunReservation();
    RunReservation(const RunReservation&) = delete;
    RunReservation& operator=(const RunReservation&) = delete;

    struct Held;

private:
    explicit RunReservation(std::unique_ptr<Held> held);
    std::unique_ptr<Held> held_;
};

// The folder that holds the reservations' lock files (POSIX).
std::string reservationFolder();

// What pinning a port for a run leaves: the target and its reservation.  Pinning
// resolves the name once, takes the reservation and looks for other programs that
// hold the device; false with the reason when any of these fails (nothing sent).
// `notFound` (when given) tells a name that leads to no device from a port that is
// taken; `pinned.target` holds what the name resolved to as far as it did.
struct PinnedPort {
    PortTarget target;
    std::shared_ptr<RunReservation> reservation;
};
bool pinPortForRun(const std::string& port, PinnedPort& pinned, std::string& why, bool* notFound = nullptr);

}  // namespace platform
