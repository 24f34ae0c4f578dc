// The one place where the wizard window chooses between the A and the W functions
// of the Windows API.  Every text here is the program's narrow text: UTF-8 in the
// Unicode program, which calls the W functions with it converted to UTF-16, and
// ANSI code page bytes in the ANSI program, which hands them to the A functions as
// they are.
//
// Thread safety: like the API calls they wrap (window functions on the window's
// thread, conversions anywhere).
#pragma once

#include "app/native_string.h"
#include "flavour/build_flavour.h"

#include <windows.h>

#include <optional>
#include <string>

namespace dialog::win {
inline namespace QUILLON_BUILD_NS {

// The narrow text as the W functions take it, and back (Unicode program).
std::wstring Wide(const std::string& narrow);
std::string Narrow(const std::wstring& wide);

// The application's native strings (the catalog's texts) as narrow text.
std::string NarrowFromNative(const app::NativeString& text);

void SetText(HWND window, const std::string& text);
std::string GetText(HWND window);

// List boxes and combo boxes; the new item's index, or a negative LB_ERR/CB_ERR.
int AddListString(HWND list, const std::string& text);
int InsertListString(HWND list, int index, const std::string& text);
std::string ListString(HWND list, int index);
int AddComboString(HWND combo, const std::string& text);

// The width in pixels that `text` takes in the font of `control`.
int TextWidth(HWND control, const std::string& text);

// DrawText of the program's character width: `text` in `r` with `format` (with
// DT_CALCRECT it sets r's height to what the text needs at r's width).
int DrawTextOf(HDC dc, const std::string& text, RECT* r, UINT format);

int MessageBoxText(HWND owner, const std::string& text, const std::string& caption, UINT type);

// A string of the program's string table; "" when it has none.
std::string LoadStringText(HINSTANCE module, UINT id);

bool AppendMenuText(HMENU menu, UINT flags, UINT_PTR id, const std::string& text);

// Runs a dialog template of `module` modally (DialogBoxParamW or A).
INT_PTR RunDialogBox(HINSTANCE module, int templateId, HWND owner, DLGPROC proc, LPARAM param);

// SendMessage and DefWindowProc/DefDlgProc of the program's character width.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The Open dialog: starts in `folder`, one filter `label` over `pattern`, the file
// must exist.  The full path chosen, or nothing when the user left it otherwise.
std::optional<std::string> ChooseOpenFile(HWND owner, const std::string& folder, const std::string& pattern,
                                          const std::string& label);

// Puts `text` (lines ended by "\n", given to the clipboard as "\r\n") on the
// clipboard, owned by `owner`: CF_UNICODETEXT in the Unicode program, CF_TEXT in
// the ANSI one.  False when the clipboard could not be opened or took nothing.
bool PutClipboardText(HWND owner, const std::string& text);

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog::win
