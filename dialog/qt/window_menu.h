// The wizard's window menu: the stand-in for the window's system menu, which the
// desktops here do not open to programs.  It holds Close and, after a separator,
// the entries the wizard adds to the system menu: "Help(&H)...", the About entry and
// "Interface Recovery(&R)".  Each entry hands its command id to the window's
// OnSysCommand.  The window opens it on a right-click anywhere on the dialog's
// background, labels and frames, with Shift+F10 and the Menu key, and with Alt+Space
// where the window manager leaves that key to the window.
//
// The entries and the string table are translated with Qt's translation tools
// (context "WindowMenu"), in the language of the translators installed.
//
// Thread safety: user-interface thread only.
#pragma once

#include "app/native_string.h"

#include <QMenu>

#include <functional>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

// Command ids of the entries.
inline constexpr unsigned IDM_ABOUTBOX = 16;
inline constexpr unsigned IDM_HELP = 17;
inline constexpr unsigned IDM_RECOVERY = 18;
inline constexpr unsigned SC_CLOSE = 0xF060;  // the system menu's own Close

// The string table: 101 the About entry, 102 Help, 103 Interface Recovery.
QString LoadMenuString(int id);

// The hint on how to open the menu (the product picture's tool tip).
QString WindowMenuHint();

// The entry of a command id; nullptr if the menu has none.
QAction* WindowMenuAction(QMenu* menu, unsigned id);

// Builds the menu for `parent`; `onCommand` receives the id of the entry chosen.
// The entries are named by their ids ("16", "17", "18", "61536").
QMenu* BuildWindowMenu(QWidget* parent, std::function<void(unsigned)> onCommand);

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
