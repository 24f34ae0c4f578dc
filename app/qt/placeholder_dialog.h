// A minimal window behind the dialog seam until the wizard dialog exists: the
// dialog title from the catalog, the work folder and an Exit button.  It has no
// serial channel, so there is never a port to close.
//
// Threading: user-interface thread only.
#pragma once

#include "app/dialog_seam.h"
#include "app/native_string.h"

#include <QDialog>

namespace app {
inline namespace QUILLON_BUILD_NS {

class PlaceholderDialog : public QDialog, public IUpgradeDialog {
public:
    explicit PlaceholderDialog(DialogTemplate dialogTemplate);

    int DoModal() override;
    bool SerialPortOpen() const override { return false; }
    void CloseSerialPort() override {}
};

// The build's native string as a QString.
QString ToQString(const NativeString& text);

}  // namespace QUILLON_BUILD_NS
}  // namespace app
