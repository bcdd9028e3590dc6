#include "platform/single_instance.h"

#include "platform/temp_folder.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace {
const QByteArray kActivate = "ACTIVATE\n";
const QByteArray kDone = "OK\n";
}  // namespace

TSingleInstance::TSingleInstance(const QString& name, const QString& folder, QObject* parent)
    : QObject(parent), FName(name), FFolder(folder.isEmpty() ? PrivateTempFolder() : folder) {}

TSingleInstance::~TSingleInstance() {
    if (FServer) FServer->close();
}

QString TSingleInstance::LockPath() const { return QDir(FFolder).filePath(FName + QStringLiteral(".lock")); }

QString TSingleInstance::SocketPath() const { return QDir(FFolder).filePath(FName + QStringLiteral(".instance")); }

bool TSingleInstance::Listening() const { return FServer && FServer->isListening(); }

TSingleInstance::TClaim TSingleInstance::Claim(int waitMs) {
    QDir().mkpath(FFolder);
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
