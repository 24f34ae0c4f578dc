// The catalog entries the upgrade procedure shows: status lines (section 2) and
// message boxes (section 3), each addressed by section, index and key at once.
#pragma once

namespace upgrade {

struct CatalogEntry {
    int section;
    int index;
    const char* key;
};

inline constexpr int kSectionMainDialog = 1;
inline constexpr int kSectionMainProcess = 2;
inline constexpr int kSectionMessage = 3;

// Status lines and messages by what they say, for the endings that tell what state
// the interface is left in.
namespace line {
inline constexpr int kImageNotForModel = 19;
inline constexpr int kImageRefused = 20;
inline constexpr int kPatchRefused = 21;
inline constexpr int kPortInUse = 22;
inline constexpr int kNothingErased = 23;
inline constexpr int kErasedSerialIs = 24;  // followed by the serial number
inline constexpr int kSerialNotStored = 25;
inline constexpr int kLoaderSilent = 26;
}  // namespace line
namespace message {
inline constexpr int kErasedRestoreWith = 8;        // %s: the serial number
inline constexpr int kSerialNotStored = 9;          // %s: the serial number
inline constexpr int kImageNotForModel = 10;        // %s: the model's file pattern
inline constexpr int kLoaderSilent = 11;
}  // namespace message

// UpgradeList1 ... UpgradeList26 are section 2, indexes 0 ... 25.
constexpr CatalogEntry StatusLine(int n) {
    constexpr const char* keys[] = {
        "UpgradeList1",  "UpgradeList2",  "UpgradeList3",  "UpgradeList4",  "UpgradeList5",
        "UpgradeList6",  "UpgradeList7",  "UpgradeList8",  "UpgradeList9",  "UpgradeList10",
        "UpgradeList11", "UpgradeList12", "UpgradeList13", "UpgradeList14", "UpgradeList15",
        "UpgradeList16", "UpgradeList17", "UpgradeList18", "UpgradeList19", "UpgradeList20",
        "UpgradeList21", "UpgradeList22", "UpgradeList23", "UpgradeList24", "UpgradeList25",
        "UpgradeList26"};
    return {kSectionMainProcess, n - 1, keys[n - 1]};
}

// prjProDlg1 ... prjProDlg11 are section 3, indexes 0 ... 10.
constexpr CatalogEntry Message(int n) {
    constexpr const char* keys[] = {"prjProDlg1", "prjProDlg2", "prjProDlg3", "prjProDlg4",
                                    "prjProDlg5", "prjProDlg6", "prjProDlg7", "prjProDlg8",
                                    "prjProDlg9", "prjProDlg10", "prjProDlg11"};
    return {kSectionMessage, n - 1, keys[n - 1]};
}

// The dialog's captions: section 1, indexes 0 ... 9.
inline constexpr const char* kCaptionKeys[10] = {
    "DialogTitle",    "GroupCaption1",  "StaticCaption1", "StaticCaption2", "StaticCaption3",
    "StaticCaption4", "StaticCaption5", "ButtonCaption1", "ButtonCaption2", "ButtonCaption3"};

}  // namespace upgrade
