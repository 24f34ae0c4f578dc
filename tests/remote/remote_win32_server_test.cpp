// The serial server's port from a Windows program under Wine: ser2net and
// quillon-sim-pty --pty-loader run on the host (the CTest fixture of
// ser2net_fixture.sh), and the URL they serve at is in the file that
// QUILLON_REMOTE_URL_FILE names.  The firmware's model query and the loader's
// synchronisation, through Winsock, the telnet negotiation and the line changes.
#include "platform/comm/comm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string serverUrl() {
    const char* file = std::getenv("QUILLON_REMOTE_URL_FILE");
    if (!file) return {};
    std::ifstream in(file);
    std::string url;
    std::getline(in, url);
    return url;
}

std::string exchange(platform::CommDevice& device, const std::string& request, std::size_t answerBytes) {
    EXPECT_EQ(device.write(reinterpret_cast<const uint8_t*>(request.data()), request.size()),
              static_cast<int>(request.size()));
    device.waitInput(answerBytes, 5s);
    std::vector<uint8_t> got(answerBytes + 16);
    const int n = device.read(got.data(), got.size());
    return n > 0 ? std::string(got.begin(), got.begin() + n) : std::string();
}

TEST(RemoteWin32, TheFirmwareAndTheLoaderAnswerThroughTheServer) {
    const std::string url = serverUrl();
    ASSERT_EQ(url.rfind("rfc2217://127.0.0.1:", 0), 0u) << "QUILLON_REMOTE_URL_FILE gives no server: " << url;
    platform::CommFailure failure;
    auto device = platform::openCommDevice(url, &failure);
    ASSERT_NE(device, nullptr) << failure.message;

    platform::LineSettings firmware;
    firmware.baudRate = 115200;
    ASSERT_TRUE(device->setLineSettings(firmware));
    // ser2net leaves SET-CONTROL unanswered for a pseudo-terminal: no modem lines.
    EXPECT_FALSE(device->hasModemLines());
    EXPECT_EQ(exchange(*device, "S{10,3}", 17), "<Quillon Forte>\r\n");

    platform::LineSettings loader = firmware;
    loader.baudRate = 9600;
    loader.parity = platform::Parity::Even;
    ASSERT_TRUE(device->setLineSettings(loader));
    ASSERT_TRUE(device->purge(platform::kPurgeRxClear | platform::kPurgeTxClear));
    // Across the pseudo-terminal a synchronisation starts the loader (--pty-loader).
    EXPECT_EQ(exchange(*device, std::string(1, '\x80'), 1), "\x90");
    EXPECT_TRUE(device->close());
}

}  // namespace
