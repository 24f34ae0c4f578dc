// The local socket of the running wizard and the request a second start sends.
#include "dialog/qt/raise_request.h"

#include "app/upgrade_app.h"
#include "platform/system/system.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

namespace dialog {

namespace {
// The whole request; anything else on the socket is ignored.
constexpr char kRaise[] = "raise\n";
}  // namespace

QString RaiseSocketPath() {
    return QString::fromStdString(platform::NamedMutex::lockPathFor(app::kMutexName)) + QStringLiteral(".raise");
}

RaiseListener::RaiseListener(QWidget* window)
    : QObject(window), m_window(window), m_server(new QLocalServer(this)) {
    const QString path = RaiseSocketPath();
    QLocalServer::removeServer(path);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) return;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->readAll().startsWith(QByteArrayView(kRaise))) return;
                m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
                m_window->show();
                m_window->raise();
                m_window->activateWindow();
            });
        }
    });
}

RaiseListener::~RaiseListener() { m_server->close(); }

bool RaiseListener::Listening() const { return m_server->isListening(); }

bool RequestRaise(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(RaiseSocketPath());
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(kRaise);
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return sent;
}

}  // namespace dialog
