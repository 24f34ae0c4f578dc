// The environment on Windows: the UTF-16 block of the process, given as UTF-8.
#include "platform/system/environment.h"

#include "platform/system/win32_text.h"

#include <windows.h>

namespace platform {

std::string environmentVariable(const char* name) {
    const std::wstring wideName = wideFromUtf8(name);
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                                       static_cast<DWORD>(value.size()));
        if (length == 0) return {};
        if (length < value.size()) return utf8FromWide(std::wstring_view(value.data(), length));
        value.resize(length);  // the size it needs, its NUL included
    }
}

}  // namespace platform
