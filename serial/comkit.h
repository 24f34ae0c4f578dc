// The serial link library in one include: the channel (CMySerial) and the loader
// client (CMySerial1).
#pragma once

#include "serial/bsl_client.h"
#include "serial/serial_channel.h"
