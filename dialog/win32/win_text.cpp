// The A and W calls of the wizard window.
#include "dialog/win32/win_text.h"

#include <cstring>

#include "app/native_string.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

namespace dialog::win {
inline namespace QUILLON_BUILD_NS {

std::wstring Wide(const std::string& narrow) {
    if constexpr (flavour::kAnsiBuild) {
        const int count = MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(std::max(count, 0)), L'\0');
        if (count > 0) MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), wide.data(), count);
        return wide;
    } else {
        const app::NativeString native = app::NativeFromUtf8(narrow);
        return std::wstring(native.begin(), native.end());
    }
}

std::string Narrow(const std::wstring& wide) {
    if constexpr (flavour::kAnsiBuild) {
        const int count = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                              nullptr, nullptr);
        std::string narrow(static_cast<std::size_t>(std::max(count, 0)), '\0');
        if (count > 0) {
            WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), count, nullptr,
                                nullptr);
        }
        return narrow;
    } else {
        return app::Utf8FromNative(app::NativeString(wide.begin(), wide.end()));
    }
}

std::string NarrowFromNative(const app::NativeString& text) {
    if constexpr (flavour::kAnsiBuild) return app::AnsiFromNative(text);
    else return app::Utf8FromNative(text);
}

void SetText(HWND window, const std::string& text) {
    if constexpr (flavour::kAnsiBuild) SetWindowTextA(window, text.c_str());
    else SetWindowTextW(window, Wide(text).c_str());
}

std::string GetText(HWND window) {
    if constexpr (flavour::kAnsiBuild) {
        std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
        text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
        return text;
    } else {
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
        return Narrow(text);
    }
}

namespace {

int SendString(HWND window, UINT message, WPARAM wParam, const std::string& text) {
    if constexpr (flavour::kAnsiBuild) {
        return static_cast<int>(SendMessageA(window, message, wParam, reinterpret_cast<LPARAM>(text.c_str())));
    } else {
        const std::wstring wide = Wide(text);
        return static_cast<int>(SendMessageW(window, message, wParam, reinterpret_cast<LPARAM>(wide.c_str())));
    }
}

}  // namespace

int AddListString(HWND list, const std::string& text) { return SendString(list, LB_ADDSTRING, 0, text); }

int InsertListString(HWND list, int index, const std::string& text) {
    return SendString(list, LB_INSERTSTRING, static_cast<WPARAM>(index), text);
}

std::string ListString(HWND list, int index) {
    const auto at = static_cast<WPARAM>(index);
    const LRESULT length = Send(list, LB_GETTEXTLEN, at, 0);
    if (length < 0) return {};
    if constexpr (flavour::kAnsiBuild) {
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        text.resize(static_cast<std::size_t>(
            std::max<LRESULT>(0, SendMessageA(list, LB_GETTEXT, at, reinterpret_cast<LPARAM>(text.data())))));
        return text;
    } else {
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            std::max<LRESULT>(0, SendMessageW(list, LB_GETTEXT, at, reinterpret_cast<LPARAM>(text.data())))));
        return Narrow(text);
    }
}

int AddComboString(HWND combo, const std::string& text) { return SendString(combo, CB_ADDSTRING, 0, text); }

int DrawTextOf(HDC dc, const std::string& text, RECT* r, UINT format) {
    if constexpr (flavour::kAnsiBuild) {
        return DrawTextA(dc, text.data(), static_cast<int>(text.size()), r, format);
    } else {
        const std::wstring wide = Wide(text);
        return DrawTextW(dc, wide.data(), static_cast<int>(wide.size()), r, format);
    }
}

int TextWidth(HWND control, const std::string& text) {
    HDC dc = GetDC(control);
    if (!dc) return 0;
    const auto font = reinterpret_cast<HFONT>(Send(control, WM_GETFONT, 0, 0));
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    if constexpr (flavour::kAnsiBuild) {
        GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
    } else {
        const std::wstring wide = Wide(text);
        GetTextExtentPoint32W(dc, wide.data(), static_cast<int>(wide.size()), &size);
    }
    if (previous) SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return size.cx;
}

int MessageBoxText(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    if constexpr (flavour::kAnsiBuild) return MessageBoxA(owner, text.c_str(), caption.c_str(), type);
    else return MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(), type);
}

std::string LoadStringText(HINSTANCE module, UINT id) {
    if constexpr (flavour::kAnsiBuild) {
        char buffer[256] = {};
        const int length = LoadStringA(module, id, buffer, static_cast<int>(std::size(buffer)));
        return std::string(buffer, static_cast<std::size_t>(std::max(length, 0)));
    } else {
        wchar_t buffer[256] = {};
        const int length = LoadStringW(module, id, buffer, static_cast<int>(std::size(buffer)));
        return Narrow(std::wstring(buffer, static_cast<std::size_t>(std::max(length, 0))));
    }
}

bool AppendMenuText(HMENU menu, UINT flags, UINT_PTR id, const std::string& text) {
    if constexpr (flavour::kAnsiBuild) return AppendMenuA(menu, flags, id, text.c_str()) != FALSE;
    else return AppendMenuW(menu, flags, id, Wide(text).c_str()) != FALSE;
}

INT_PTR RunDialogBox(HINSTANCE module, int templateId, HWND owner, DLGPROC proc, LPARAM param) {
    if constexpr (flavour::kAnsiBuild) {
        return DialogBoxParamA(module, MAKEINTRESOURCEA(templateId), owner, proc, param);
    } else {
        return DialogBoxParamW(module, MAKEINTRESOURCEW(templateId), owner, proc, param);
    }
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if constexpr (flavour::kAnsiBuild) return SendMessageA(window, message, wParam, lParam);
    else return SendMessageW(window, message, wParam, lParam);
}

namespace {

// A path with the system's separators: the Open dialog's folder.
std::string WithBackslashes(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// "label\0pattern\0\0", the filter list of the Open dialog.
template <class String>
String FilterList(const String& label, const String& pattern) {
    String filter = label;
    filter.push_back(0);
    filter += pattern;
    filter.push_back(0);
    filter.push_back(0);
    return filter;
}

// Flags of the Open dialog: an existing file; the program's current directory is
// left as it was (the work folder was derived from it).
constexpr DWORD kOpenFlags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;

}  // namespace

std::optional<std::string> ChooseOpenFile(HWND owner, const std::string& folder, const std::string& pattern,
                                          const std::string& label) {
    if constexpr (flavour::kAnsiBuild) {
        const std::string filter = FilterList(label, pattern);
        const std::string initial = WithBackslashes(folder);
        std::vector<char> file(MAX_PATH * 4, '\0');
        OPENFILENAMEA ofn{};
        ofn.lStructSize = sizeof(ofn);
        ofn.hwndOwner = owner;
        ofn.lpstrFilter = filter.c_str();
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = static_cast<DWORD>(file.size());
        ofn.lpstrInitialDir = initial.c_str();
        ofn.Flags = kOpenFlags;
        if (!GetOpenFileNameA(&ofn)) return std::nullopt;
        return std::string(file.data());
    } else {
        const std::wstring filter = FilterList(Wide(label), Wide(pattern));
        const std::wstring initial = Wide(WithBackslashes(folder));
        std::vector<wchar_t> file(MAX_PATH * 4, L'\0');
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof(ofn);
        ofn.hwndOwner = owner;
        ofn.lpstrFilter = filter.c_str();
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = static_cast<DWORD>(file.size());
        ofn.lpstrInitialDir = initial.c_str();
        ofn.Flags = kOpenFlags;
        if (!GetOpenFileNameW(&ofn)) return std::nullopt;
        return Narrow(std::wstring(file.data()));
    }
}

namespace {

// Copies `bytes` (its terminator included) into movable global memory the clipboard
// takes over; null when none could be had.
HGLOBAL ClipboardMemory(const void* bytes, std::size_t size) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory) return nullptr;
    void* at = GlobalLock(memory);
    if (!at) {
        GlobalFree(memory);
        return nullptr;
    }
    std::memcpy(at, bytes, size);
    GlobalUnlock(memory);
    return memory;
}

}  // namespace

bool PutClipboardText(HWND owner, const std::string& text) {
    std::string lines;
    for (const char c : text) {
        if (c == '\n') lines += '\r';
        lines += c;
    }
    HGLOBAL memory = nullptr;
    UINT format = 0;
    if constexpr (flavour::kAnsiBuild) {
        memory = ClipboardMemory(lines.c_str(), lines.size() + 1);
        format = CF_TEXT;
    } else {
        const std::wstring wide = Wide(lines);
        memory = ClipboardMemory(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
        format = CF_UNICODETEXT;
    }
    if (!memory) return false;
    if (!OpenClipboard(owner)) {
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    // Once taken, the memory is the clipboard's.
    const bool taken = SetClipboardData(format, memory) != nullptr;
    CloseClipboard();
    if (!taken) GlobalFree(memory);
    return taken;
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog::win
