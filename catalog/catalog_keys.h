// The text catalog's vocabulary, for the application (which looks texts up) and the
// upgrade procedure (which shows them): the three sections, every text with its
// section, index and registry key under a name that says which text it is, the
// table of all of them in slot order, and the slot rule.  Callers name a text, e.g.
//   session.AddStatus(catalog::UpgradeList::ImageRefused);
//   theApp.GetCatalogText(theApp.m_langId, catalog::Window::Title);
// The English wording of each text is in data/Lang/1033.txt.
//
// Thread safety: constants and pure functions.
#pragma once

#include <iterator>
#include <string_view>

namespace catalog {

inline constexpr int kSectionMainDialog = 1;   // window texts, registry sub-key "MainDialog"
inline constexpr int kSectionMainProcess = 2;  // status lines, "MainProcess"
inline constexpr int kSectionMessage = 3;      // message boxes, "Message"

struct CatalogEntry {
    int section;
    int index;
    const char* key;  // the registry value name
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

// Section 1: the window's captions (each with the ID of the control it labels), then
// the texts the window shows itself (with what their %1 and %2 stand for).
namespace Window {
//                            name{section, index, key}
inline constexpr CatalogEntry Title{1, 0, "DialogTitle"};             // the window's caption
inline constexpr CatalogEntry InterfaceGroup{1, 1, "GroupCaption1"};  // 1017
inline constexpr CatalogEntry PortLabel{1, 2, "StaticCaption1"};      // 1018
inline constexpr CatalogEntry ModelLabel{1, 3, "StaticCaption2"};     // 1019
inline constexpr CatalogEntry FileLabel{1, 4, "StaticCaption3"};      // 1020
inline constexpr CatalogEntry SerialLabel{1, 5, "StaticCaption4"};    // 1021
inline constexpr CatalogEntry StatusLabel{1, 6, "StaticCaption5"};    // 1022
inline constexpr CatalogEntry FileButton{1, 7, "ButtonCaption1"};     // 1001
inline constexpr CatalogEntry UpgradeButton{1, 8, "ButtonCaption2"};  // 1008
inline constexpr CatalogEntry ExitButton{1, 9, "ButtonCaption3"};     // 1
// The caption while recovery is on; %1 the caption.
inline constexpr CatalogEntry RecoveryTitle{1, 10, "RecoveryTitle"};
// The first status line while recovery is on; %1 the serial number.
inline constexpr CatalogEntry RecoveryStatusLine{1, 11, "RecoveryStatusLine"};
inline constexpr CatalogEntry RecoverySerialPrompt{1, 12, "RecoverySerialPrompt"};
inline constexpr CatalogEntry RecoverySerialRefused{1, 13, "RecoverySerialRefused"};  // %1 the refused text
inline constexpr CatalogEntry PortOpenFailed{1, 14, "PortOpenFailed"};  // %1 the port, %2 one of the reasons:
inline constexpr CatalogEntry PortNotFound{1, 15, "PortNotFound"};
inline constexpr CatalogEntry PortBusy{1, 16, "PortBusy"};
inline constexpr CatalogEntry PortAccessDenied{1, 17, "PortAccessDenied"};
inline constexpr CatalogEntry NoPortFound{1, 18, "NoPortFound"};    // File with no port at all
inline constexpr CatalogEntry NoPortChosen{1, 19, "NoPortChosen"};  // File before a port is picked
// The status line while File asks the interface for its model; removed when it ends.
inline constexpr CatalogEntry AskingInterface{1, 20, "AskingInterface"};
// The status lines that name each pass of the loader as it starts.
inline constexpr CatalogEntry ErasingPass{1, 21, "ErasingPass"};
inline constexpr CatalogEntry ProgrammingPass{1, 22, "ProgrammingPass"};
inline constexpr CatalogEntry VerifyingPass{1, 23, "VerifyingPass"};
// The progress bar's text: %1 the percent of the run's passes, %2 the bytes of the
// image sent in this pass, %3 the image's bytes, %4 the time left (m:ss).
inline constexpr CatalogEntry ProgressText{1, 24, "ProgressText"};
// More reasons for PortOpenFailed's %2 (PortRefused: %1 the system's error number),
// and the advice a Linux system gives after PortAccessDenied, one sentence for each
// case (platform::PortPermissionWords: %1, %2 the group, owner, mode or path).
// Their indexes leave room after NoPortChosen.
inline constexpr CatalogEntry PortNotSerial{1, 48, "PortNotSerial"};
inline constexpr CatalogEntry PortRefused{1, 49, "PortRefused"};
inline constexpr CatalogEntry PortAdviceYours{1, 50, "PortAdviceYours"};
inline constexpr CatalogEntry PortAdviceMode{1, 51, "PortAdviceMode"};
inline constexpr CatalogEntry PortAdviceLogin{1, 52, "PortAdviceLogin"};
inline constexpr CatalogEntry PortAdviceNewLogin{1, 53, "PortAdviceNewLogin"};
inline constexpr CatalogEntry PortAdviceNamelessGroup{1, 54, "PortAdviceNamelessGroup"};
inline constexpr CatalogEntry PortAdviceJoinGroup{1, 55, "PortAdviceJoinGroup"};
inline constexpr CatalogEntry PortAdviceOwnerOnly{1, 56, "PortAdviceOwnerOnly"};
}  // namespace Window

// Section 2: the status lines of an upgrade run.
namespace UpgradeList {
inline constexpr CatalogEntry Started{2, 0, "UpgradeList1"};
inline constexpr CatalogEntry OpeningInterface{2, 1, "UpgradeList2"};  // after the port name
inline constexpr CatalogEntry AskingModel{2, 2, "UpgradeList3"};
inline constexpr CatalogEntry ModelMatches{2, 3, "UpgradeList4"};
inline constexpr CatalogEntry OtherModel{2, 4, "UpgradeList5"};
inline constexpr CatalogEntry NoAnswer{2, 5, "UpgradeList6"};
inline constexpr CatalogEntry SerialNoted{2, 6, "UpgradeList7"};
inline constexpr CatalogEntry NoSerial{2, 7, "UpgradeList8"};
inline constexpr CatalogEntry ProgrammingFirmwareOf{2, 8, "UpgradeList9"};  // followed by a line naming the interface
inline constexpr CatalogEntry StartingLoader{2, 9, "UpgradeList10"};
inline constexpr CatalogEntry LoaderPortNotOpened{2, 10, "UpgradeList11"};
inline constexpr CatalogEntry EraseFailed{2, 11, "UpgradeList12"};
inline constexpr CatalogEntry ProgrammingFailed{2, 12, "UpgradeList13"};
inline constexpr CatalogEntry PatchNotPrepared{2, 13, "UpgradeList14"};
inline constexpr CatalogEntry ProgrammingFinished{2, 14, "UpgradeList15"};
inline constexpr CatalogEntry Restarting{2, 15, "UpgradeList16"};
inline constexpr CatalogEntry WritingSerial{2, 16, "UpgradeList17"};  // after the port name
inline constexpr CatalogEntry Completed{2, 17, "UpgradeList18"};
inline constexpr CatalogEntry ImageNotForModel{2, 18, "UpgradeList19"};
inline constexpr CatalogEntry ImageRefused{2, 19, "UpgradeList20"};
inline constexpr CatalogEntry PatchRefused{2, 20, "UpgradeList21"};  // PATCH.TXT
inline constexpr CatalogEntry PortInUse{2, 21, "UpgradeList22"};
inline constexpr CatalogEntry NothingErased{2, 22, "UpgradeList23"};
inline constexpr CatalogEntry ErasedSerialIs{2, 23, "UpgradeList24"};  // followed by the serial number
inline constexpr CatalogEntry SerialNotStored{2, 24, "UpgradeList25"};
inline constexpr CatalogEntry LoaderSilent{2, 25, "UpgradeList26"};
}  // namespace UpgradeList

// Section 3: the message boxes.  "%s" stands for the argument the caller gives.
namespace Message {
inline constexpr CatalogEntry NotStarted{3, 0, "prjProDlg1"};           // the worker did not start
inline constexpr CatalogEntry LoaderPortNotOpened{3, 1, "prjProDlg2"};
inline constexpr CatalogEntry EraseFailed{3, 2, "prjProDlg3"};
inline constexpr CatalogEntry Completed{3, 3, "prjProDlg4"};
inline constexpr CatalogEntry NoAnswer{3, 4, "prjProDlg5"};             // to the model query
inline constexpr CatalogEntry NoImageChosen{3, 5, "prjProDlg6"};        // the file dialog was cancelled
inline constexpr CatalogEntry RecoveryQuestion{3, 6, "prjProDlg7"};
inline constexpr CatalogEntry ErasedRestoreWith{3, 7, "prjProDlg8"};    // %s: the serial number
inline constexpr CatalogEntry SerialNotStored{3, 8, "prjProDlg9"};      // %s: the serial number
inline constexpr CatalogEntry ImageNotForModel{3, 9, "prjProDlg10"};    // %s: the model's file pattern
inline constexpr CatalogEntry LoaderSilent{3, 10, "prjProDlg11"};
inline constexpr CatalogEntry SerialUnreadable{3, 11, "prjProDlg12"};  // no valid serial number; nothing erased
inline constexpr CatalogEntry TargetChanged{3, 12, "prjProDlg13"};     // the port leads elsewhere now
inline constexpr CatalogEntry NotRecorded{3, 13, "prjProDlg14"};       // the run journal cannot be written
}  // namespace Message

// The window's ten captions in the order of their controls (section 1, indexes 0 ... 9).
inline constexpr CatalogEntry kCaptions[] = {
    Window::Title,       Window::InterfaceGroup, Window::PortLabel,     Window::ModelLabel,
    Window::FileLabel,   Window::SerialLabel,    Window::StatusLabel,   Window::FileButton,
    Window::UpgradeButton, Window::ExitButton,
};
static_assert(
    [] {
        for (int i = 0; i < static_cast<int>(std::size(kCaptions)); ++i) {
            if (kCaptions[i].section != kSectionMainDialog || kCaptions[i].index != i) return false;
        }
        return std::size(kCaptions) == 10;
    }(),
    "the captions are section 1, indexes 0 ... 9, in that order");

// Every entry, in slot order: the 35 texts of the original table first, then the
// texts added since, each at the end of its section's block below, so that no
// existing slot moves.
inline constexpr CatalogEntry kCatalogEntries[] = {
    Window::Title, Window::InterfaceGroup, Window::PortLabel, Window::ModelLabel,
    Window::FileLabel, Window::SerialLabel, Window::StatusLabel, Window::FileButton,
    Window::UpgradeButton, Window::ExitButton,
    UpgradeList::Started, UpgradeList::OpeningInterface, UpgradeList::AskingModel,
    UpgradeList::ModelMatches, UpgradeList::OtherModel, UpgradeList::NoAnswer,
    UpgradeList::SerialNoted, UpgradeList::NoSerial, UpgradeList::ProgrammingFirmwareOf,
    UpgradeList::StartingLoader, UpgradeList::LoaderPortNotOpened, UpgradeList::EraseFailed,
    UpgradeList::ProgrammingFailed, UpgradeList::PatchNotPrepared,
    UpgradeList::ProgrammingFinished, UpgradeList::Restarting, UpgradeList::WritingSerial,
    UpgradeList::Completed,
    Message::NotStarted, Message::LoaderPortNotOpened, Message::EraseFailed,
    Message::Completed, Message::NoAnswer, Message::NoImageChosen, Message::RecoveryQuestion,
    // added captions and window texts (section 1)
    Window::RecoveryTitle, Window::RecoveryStatusLine, Window::RecoverySerialPrompt,
    Window::RecoverySerialRefused, Window::PortOpenFailed, Window::PortNotFound,
    Window::PortBusy, Window::PortAccessDenied, Window::NoPortFound, Window::NoPortChosen,
    Window::AskingInterface, Window::ErasingPass, Window::ProgrammingPass, Window::VerifyingPass,
    Window::ProgressText,
    Window::PortNotSerial, Window::PortRefused, Window::PortAdviceYours, Window::PortAdviceMode,
    Window::PortAdviceLogin, Window::PortAdviceNewLogin, Window::PortAdviceNamelessGroup,
    Window::PortAdviceJoinGroup, Window::PortAdviceOwnerOnly,
    // added status lines (section 2)
    UpgradeList::ImageNotForModel, UpgradeList::ImageRefused, UpgradeList::PatchRefused,
    UpgradeList::PortInUse, UpgradeList::NothingErased, UpgradeList::ErasedSerialIs,
    UpgradeList::SerialNotStored, UpgradeList::LoaderSilent,
    // added messages (section 3)
    Message::ErasedRestoreWith, Message::SerialNotStored, Message::ImageNotForModel,
    Message::LoaderSilent, Message::SerialUnreadable, Message::TargetChanged, Message::NotRecorded,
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

}  // namespace catalog
