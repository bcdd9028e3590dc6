#include "platform/single_instance.h"

#include "platform/temp_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace {
const QByteArray kActivate = "ACTIVATE\n";
const QByteArray kDone = "OK\n";
}  // namespace

QString TSingleInstance::DisplayIdentity() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        QString display = qEnvironmentVariable("DISPLAY");
        const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            const qsizetype dot = display.indexOf(QLatin1Char('.'), colon);
            if (dot >= 0) display.truncate(dot);
            if (display.startsWith(QLatin1String("unix:"))) display.remove(0, 4);
        }
        return QStringLiteral("x11:") + display;
    }
    if (platform.startsWith(QLatin1String("wayland"))) {
        const QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
        return QStringLiteral("wayland:") + (display.isEmpty() ? QStringLiteral("wayland-0") : display);
    }
    return platform;
}

TSingleInstance::TSingleInstance(const QString& name, const QString& folder, QObject* parent)
    : QObject(parent), FFolder(!folder.isEmpty() && MakePrivateFolder(folder) ? folder : PrivateTempFolder()) {
    // The display's name may hold any character and be long; its hash
    // keeps the socket's path short and plain.
    const QByteArray identity = DisplayIdentity().toUtf8();
    FName = name + QLatin1Char('-') +
            QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(16));
}

TSingleInstance::~TSingleInstance() {
    if (FServer) FServer->close();
}

QString TSingleInstance::LockPath() const { return QDir(FFolder).filePath(FName + QStringLiteral(".lock")); }

QString TSingleInstance::SocketPath() const { return QDir(FFolder).filePath(FName + QStringLiteral(".instance")); }

bool TSingleInstance::Listening() const { return FServer && FServer->isListening(); }

TSingleInstance::TClaim TSingleInstance::Claim(int waitMs) {
    // Without a private folder no other start can be found, nor can this
    // one be: it runs alone.
    if (FFolder.isEmpty()) return ciFirst;
    QLockFile lock(LockPath());
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(waitMs)) return ciTimedOut;
    if (AskRunning()) return ciOtherAsked;
    // Nobody answers: a socket left by an instance that ended abnormally
    // goes; this instance takes its place.
    QLocalServer::removeServer(SocketPath());
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::Accept);
    FServer->listen(SocketPath());
    return ciFirst;
}

bool TSingleInstance::AskRunning() {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(2000)) return false;
    socket.write(kActivate);
    socket.flush();
    socket.waitForBytesWritten(2000);
    // The running instance confirms; a busy one may answer late, which
    // still counts as running.
    socket.waitForReadyRead(3000);
    socket.disconnectFromServer();
    return true;
}

void TSingleInstance::Accept() {
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
            const QByteArray request = socket->readAll();
            if (!request.startsWith(kActivate.left(8))) return;
            socket->write(kDone);
            socket->flush();
            if (OnActivate) OnActivate();
        });
    }
}
