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

// UpgradeList1 ... UpgradeList18 are section 2, indexes 0 ... 17.
constexpr CatalogEntry StatusLine(int n) {
    constexpr const char* keys[] = {
        "UpgradeList1",  "UpgradeList2",  "UpgradeList3",  "UpgradeList4",  "UpgradeList5",
        "UpgradeList6",  "UpgradeList7",  "UpgradeList8",  "UpgradeList9",  "UpgradeList10",
        "UpgradeList11", "UpgradeList12", "UpgradeList13", "UpgradeList14", "UpgradeList15",
        "UpgradeList16", "UpgradeList17", "UpgradeList18"};
    return {kSectionMainProcess, n - 1, keys[n - 1]};
}

// prjProDlg1 ... prjProDlg7 are section 3, indexes 0 ... 6.
constexpr CatalogEntry Message(int n) {
    constexpr const char* keys[] = {"prjProDlg1", "prjProDlg2", "prjProDlg3", "prjProDlg4",
                                    "prjProDlg5", "prjProDlg6", "prjProDlg7"};
    return {kSectionMessage, n - 1, keys[n - 1]};
}

// The dialog's captions: section 1, indexes 0 ... 9.
inline constexpr const char* kCaptionKeys[10] = {
    "DialogTitle",    "GroupCaption1",  "StaticCaption1", "StaticCaption2", "StaticCaption3",
    "StaticCaption4", "StaticCaption5", "ButtonCaption1", "ButtonCaption2", "ButtonCaption3"};

}  // namespace upgrade
