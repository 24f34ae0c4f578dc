// The "sim:" port backend: simulated interfaces attached under a name are opened
// like any serial port, as "sim:NAME", through platform::openCommDevice, so that
// the serial classes, the loader client, the worker and the dialog run against them
// unchanged.
//
// Opening "sim:NAME" fails with NotFound when nothing is attached under NAME or the
// device has vanished, and with Busy while another handle has it open.  The handle
// implements the whole device contract of platform/comm/comm.h; it has modem lines, and
// its DTR and RTS drive the simulated chip's RST and TEST inputs.
//
// Thread safety: all functions may be called from any thread.  A handle follows the
// contract of platform::CommDevice (every call but close() may run concurrently).
#pragma once

#include "sim/quillon_sim.h"

#include <memory>
#include <string>

namespace sim {

inline constexpr const char* kSimPortPrefix = "sim:";

// Registers the "sim:" backend with the port layer; calling it again is harmless.
void installSimBackend();

// Attaches `device` under `name` ("forte" is opened as "sim:forte"), replacing
// whatever was attached there.  A handle already open keeps its device.
void attachSim(const std::string& name, std::shared_ptr<QuillonSim> device);
void detachSim(const std::string& name);
std::shared_ptr<QuillonSim> attachedSim(const std::string& name);

// Attaches a device for the lifetime of a scope (tests).
class ScopedSim {
public:
    ScopedSim(std::string name, std::shared_ptr<QuillonSim> device);
    ~ScopedSim();
    ScopedSim(const ScopedSim&) = delete;
    ScopedSim& operator=(const ScopedSim&) = delete;

    QuillonSim& device() const { return *device_; }
    QuillonSim* operator->() const { return device_.get(); }
    // "sim:NAME", the port name to open.
    std::string portName() const { return kSimPortPrefix + name_; }

private:
    std::string name_;
    std::shared_ptr<QuillonSim> device_;
};

}  // namespace sim
