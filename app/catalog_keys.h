// The text catalog's vocabulary: its three sections, the 35 texts with their
// section, index, registry key and table slot, and the slot rule.  Callers name a
// text with one of the constants below, e.g.
//   theApp.GetCatalogText(theApp.m_langId, kUpgradeList5)
//
// Thread safety: constants and pure functions.
#pragma once

#include <array>
#include <iterator>
#include <string_view>

namespace app {

inline constexpr int kSectionMainDialog = 1;   // captions, registry sub-key "MainDialog"
inline constexpr int kSectionMainProcess = 2;  // status lines, "MainProcess"
inline constexpr int kSectionMessage = 3;      // message boxes, "Message"

struct CatalogEntry {
    int section;
    int index;
    std::string_view key;
};

// The registry sub-key of a section: "\MainDialog", "\MainProcess", "\Message", or ""
// for any other section.
constexpr std::string_view CatalogSectionSubKey(int section) {
    switch (section) {
    case kSectionMainDialog: return "\\MainDialog";
    case kSectionMainProcess: return "\\MainProcess";
    case kSectionMessage: return "\\Message";
    default: return "";
    }
}

// section, index, key                                     used for
inline constexpr CatalogEntry kDialogTitle{1, 0, "DialogTitle"};      // the window's caption
inline constexpr CatalogEntry kGroupCaption1{1, 1, "GroupCaption1"};  // 1017
inline constexpr CatalogEntry kStaticCaption1{1, 2, "StaticCaption1"};  // 1018
inline constexpr CatalogEntry kStaticCaption2{1, 3, "StaticCaption2"};  // 1019
inline constexpr CatalogEntry kStaticCaption3{1, 4, "StaticCaption3"};  // 1020
inline constexpr CatalogEntry kStaticCaption4{1, 5, "StaticCaption4"};  // 1021
inline constexpr CatalogEntry kStaticCaption5{1, 6, "StaticCaption5"};  // 1022
inline constexpr CatalogEntry kButtonCaption1{1, 7, "ButtonCaption1"};  // 1001
inline constexpr CatalogEntry kButtonCaption2{1, 8, "ButtonCaption2"};  // 1008
inline constexpr CatalogEntry kButtonCaption3{1, 9, "ButtonCaption3"};  // 1
inline constexpr CatalogEntry kUpgradeList1{2, 0, "UpgradeList1"};
inline constexpr CatalogEntry kUpgradeList2{2, 1, "UpgradeList2"};  // after the port name
inline constexpr CatalogEntry kUpgradeList3{2, 2, "UpgradeList3"};
inline constexpr CatalogEntry kUpgradeList4{2, 3, "UpgradeList4"};
inline constexpr CatalogEntry kUpgradeList5{2, 4, "UpgradeList5"};
inline constexpr CatalogEntry kUpgradeList6{2, 5, "UpgradeList6"};
inline constexpr CatalogEntry kUpgradeList7{2, 6, "UpgradeList7"};
inline constexpr CatalogEntry kUpgradeList8{2, 7, "UpgradeList8"};
inline constexpr CatalogEntry kUpgradeList9{2, 8, "UpgradeList9"};
inline constexpr CatalogEntry kUpgradeList10{2, 9, "UpgradeList10"};
inline constexpr CatalogEntry kUpgradeList11{2, 10, "UpgradeList11"};
inline constexpr CatalogEntry kUpgradeList12{2, 11, "UpgradeList12"};
inline constexpr CatalogEntry kUpgradeList13{2, 12, "UpgradeList13"};
inline constexpr CatalogEntry kUpgradeList14{2, 13, "UpgradeList14"};
inline constexpr CatalogEntry kUpgradeList15{2, 14, "UpgradeList15"};
inline constexpr CatalogEntry kUpgradeList16{2, 15, "UpgradeList16"};
inline constexpr CatalogEntry kUpgradeList17{2, 16, "UpgradeList17"};  // after the port name
inline constexpr CatalogEntry kUpgradeList18{2, 17, "UpgradeList18"};
inline constexpr CatalogEntry kPrjProDlg1{3, 0, "prjProDlg1"};  // worker not started
inline constexpr CatalogEntry kPrjProDlg2{3, 1, "prjProDlg2"};  // loader port not opened
inline constexpr CatalogEntry kPrjProDlg3{3, 2, "prjProDlg3"};  // mass erase failed
inline constexpr CatalogEntry kPrjProDlg4{3, 3, "prjProDlg4"};  // success
inline constexpr CatalogEntry kPrjProDlg5{3, 4, "prjProDlg5"};  // no answer to the model query
inline constexpr CatalogEntry kPrjProDlg6{3, 5, "prjProDlg6"};  // file dialog cancelled
inline constexpr CatalogEntry kPrjProDlg7{3, 6, "prjProDlg7"};  // the recovery question
inline constexpr CatalogEntry kUpgradeList19{2, 18, "UpgradeList19"};  // image not for the model
inline constexpr CatalogEntry kUpgradeList20{2, 19, "UpgradeList20"};  // image refused
inline constexpr CatalogEntry kUpgradeList21{2, 20, "UpgradeList21"};  // PATCH.TXT refused
inline constexpr CatalogEntry kUpgradeList22{2, 21, "UpgradeList22"};  // port in use
inline constexpr CatalogEntry kUpgradeList23{2, 22, "UpgradeList23"};  // nothing erased
inline constexpr CatalogEntry kUpgradeList24{2, 23, "UpgradeList24"};  // erased: serial number follows
inline constexpr CatalogEntry kUpgradeList25{2, 24, "UpgradeList25"};  // serial number not stored
inline constexpr CatalogEntry kUpgradeList26{2, 25, "UpgradeList26"};  // loader silent
inline constexpr CatalogEntry kPrjProDlg8{3, 7, "prjProDlg8"};  // erased: how to restore
inline constexpr CatalogEntry kPrjProDlg9{3, 8, "prjProDlg9"};  // serial number not stored
inline constexpr CatalogEntry kPrjProDlg10{3, 9, "prjProDlg10"};  // image not for the model
inline constexpr CatalogEntry kPrjProDlg11{3, 10, "prjProDlg11"};  // loader silent
// Texts of the window added since, section 1 from index 10.
inline constexpr CatalogEntry kRecoveryTitle{1, 10, "RecoveryTitle"};          // caption while recovery is on; %1 the caption
inline constexpr CatalogEntry kRecoveryStatusLine{1, 11, "RecoveryStatusLine"};  // first status line; %1 the serial number
inline constexpr CatalogEntry kRecoverySerialPrompt{1, 12, "RecoverySerialPrompt"};  // the serial number question
inline constexpr CatalogEntry kRecoverySerialRefused{1, 13, "RecoverySerialRefused"};  // %1 the refused text
inline constexpr CatalogEntry kPortOpenFailed{1, 14, "PortOpenFailed"};    // %1 the port, %2 the reason
inline constexpr CatalogEntry kPortNotFound{1, 15, "PortNotFound"};        // a reason
inline constexpr CatalogEntry kPortBusy{1, 16, "PortBusy"};                // a reason
inline constexpr CatalogEntry kPortAccessDenied{1, 17, "PortAccessDenied"};  // a reason
inline constexpr CatalogEntry kNoPortFound{1, 18, "NoPortFound"};          // File without a port
inline constexpr CatalogEntry kNoPortChosen{1, 19, "NoPortChosen"};        // File before a port is picked

// Every entry, in slot order: the 35 texts of the original table first, then the
// texts added since, each at the end of its section's block below, so that no
// existing slot moves.
inline constexpr CatalogEntry kCatalogEntries[] = {
    kDialogTitle,   kGroupCaption1, kStaticCaption1, kStaticCaption2, kStaticCaption3,
    kStaticCaption4, kStaticCaption5, kButtonCaption1, kButtonCaption2, kButtonCaption3,
    kUpgradeList1,  kUpgradeList2,  kUpgradeList3,  kUpgradeList4,  kUpgradeList5,
    kUpgradeList6,  kUpgradeList7,  kUpgradeList8,  kUpgradeList9,  kUpgradeList10,
    kUpgradeList11, kUpgradeList12, kUpgradeList13, kUpgradeList14, kUpgradeList15,
    kUpgradeList16, kUpgradeList17, kUpgradeList18, kPrjProDlg1,    kPrjProDlg2,
    kPrjProDlg3,    kPrjProDlg4,    kPrjProDlg5,    kPrjProDlg6,    kPrjProDlg7,
    // added captions and window texts (section 1)
    kRecoveryTitle, kRecoveryStatusLine, kRecoverySerialPrompt, kRecoverySerialRefused,
    kPortOpenFailed, kPortNotFound, kPortBusy, kPortAccessDenied, kNoPortFound, kNoPortChosen,
    // added status lines (section 2)
    kUpgradeList19, kUpgradeList20, kUpgradeList21, kUpgradeList22,
    kUpgradeList23, kUpgradeList24, kUpgradeList25, kUpgradeList26,
    // added messages (section 3)
    kPrjProDlg8, kPrjProDlg9, kPrjProDlg10, kPrjProDlg11,
};

inline constexpr int kCatalogSlots = static_cast<int>(std::size(kCatalogEntries));

// The slot of (section, index): its place in kCatalogEntries; -1 for a pair without
// a text.
constexpr int CatalogSlot(int section, int index) {
    for (int i = 0; i < kCatalogSlots; ++i) {
        if (kCatalogEntries[i].section == section && kCatalogEntries[i].index == index)
            return i;
    }
    return -1;
}

}  // namespace app
