// A second start of the wizard brings the running one's window to the front: the
// running wizard listens on a local socket beside its single-instance lock, and a
// start that finds the lock taken sends it one request before it ends silently.
//
// Thread safety: user-interface thread only.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QWidget;

namespace dialog {

// The socket's path: the single-instance lock's file name with ".raise" added.
QString RaiseSocketPath();

// Listens while it lives (a child of `window`); each request shows the window,
// raises it and makes it active.  The socket left by a wizard that crashed is
// replaced: only the holder of the single-instance lock listens.
class RaiseListener : public QObject {
public:
    explicit RaiseListener(QWidget* window);
    ~RaiseListener() override;
    bool Listening() const;

private:
    QWidget* m_window;
    QLocalServer* m_server;
};

// Asks the running wizard to come to the front; true when one took the request.
bool RequestRaise(int timeoutMs = 1000);

}  // namespace dialog
