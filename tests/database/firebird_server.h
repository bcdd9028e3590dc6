#pragma once

// A Firebird server started unprivileged in a folder of its own: its own
// configuration, security database (with the user CLINIC), lock folder and
// a free port on the loopback address. For the tests of several stations
// and the benchmarks of them; Qt only.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace firebird_server {

const QString kServer = QStringLiteral("/usr/sbin/firebird");
const QString kSecuritySql = QStringLiteral("/usr/share/firebird/3.0/security.sql");
const QString kUser = QStringLiteral("CLINIC");
const QString kPassword = QStringLiteral("w4rd-Seven");

// Whether the server (Debian firebird3.0-server) is installed.
inline bool Installed() { return QFile::exists(kServer) && QFile::exists(kSecuritySql); }

// Runs isql-fb embedded in the environment; false with its output.
inline bool Isql(const QProcessEnvironment& env, const QStringList& arguments, const QByteArray& input,
                 QString* output) {
    QProcess isql;
    isql.setProcessEnvironment(env);
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"), arguments);
    if (!isql.waitForStarted()) return false;
    isql.write(input);
    isql.closeWriteChannel();
    const bool done = isql.waitForFinished(60000);
    *output = QString::fromLocal8Bit(isql.readAll());
    return done && isql.exitCode() == 0 && !output->contains(QLatin1String("Statement failed"));
}

inline int FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

}  // namespace firebird_server

class TFirebirdServer {
public:
    // Makes the configuration and the security database in the folder and
    // starts the server there; false (Error() says why) when it does not
    // listen.
    bool Start(const QString& folder) {
        FFolder = folder;
        FPort = firebird_server::FreePort();
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile file(QDir(folder).filePath(name));
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
        };
        const QString security = QDir(folder).filePath(QStringLiteral("security3.fdb"));
        if (!write(QStringLiteral("firebird.conf"),
                   QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = %2\n")
                       .arg(FPort)
                       .arg(security)
                       .toUtf8()) ||
            !write(QStringLiteral("databases.conf"), QByteArray()))
            return Failed(QStringLiteral("the configuration cannot be written"));
        FEnv = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"FIREBIRD", "FIREBIRD_LOCK", "FIREBIRD_TMP"})
            FEnv.insert(QString::fromLatin1(name), folder);
        if (!firebird_server::Isql(FEnv, {QStringLiteral("-q")},
                                   QStringLiteral("CREATE DATABASE '%1';\n").arg(security).toUtf8(), &FError) ||
            !firebird_server::Isql(FEnv,
                                   {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                    QStringLiteral("-i"), firebird_server::kSecuritySql, security},
                                   QByteArray(), &FError) ||
            !firebird_server::Isql(FEnv,
                                   {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), security},
                                   QStringLiteral("CREATE USER %1 PASSWORD '%2';\nCOMMIT;\n")
                                       .arg(firebird_server::kUser, firebird_server::kPassword)
                                       .toUtf8(),
                                   &FError))
            return false;
        FProcess.setProcessEnvironment(FEnv);
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.start(firebird_server::kServer, {QStringLiteral("-d")});
        if (!FProcess.waitForStarted()) return Failed(QStringLiteral("the server does not start"));
        // The server listens within a moment.
        for (int i = 0; i < 100; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(FPort));
            if (socket.waitForConnected(200)) return true;
            QThread::msleep(50);
        }
        return Failed(QString::fromLocal8Bit(FProcess.readAll()));
    }
    // Ends the server once it has closed the database file (every station
    // gone): by SIGTERM, or, when its handler of that signal did not come
    // alive (the server's start loses it now and then, and it then ignores
    // SIGTERM and SIGINT for good), by SIGKILL, which the closed database
    // does not feel. It waits for the database file's closing at most
    // `closing` milliseconds; false when the server kept it open.
    bool Stop(const QString& database, int closing = 10000) {
        if (FProcess.state() == QProcess::NotRunning) return true;
        const QString shared = QFileInfo(database).canonicalFilePath();
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(FProcess.processId()));
        const auto holds = [&] {
            for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System))
                if (fd.symLinkTarget() == shared) return true;
            return false;
        };
        QElapsedTimer waited;
        waited.start();
        bool closed = !holds();
        while (!closed && waited.elapsed() < closing) {
            QThread::msleep(20);
            closed = !holds();
        }
        FProcess.terminate();
        if (!FProcess.waitForFinished(closed ? 2000 : 10000)) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
        return closed;
    }
    // Runs isql-fb as the database's owner, embedded, on a database file
    // the server does not have open: false (Error()) when it fails.
    bool AsOwner(const QString& database, const QByteArray& statements) {
        return firebird_server::Isql(
            FEnv, {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), database}, statements,
            &FError);
    }
    // The path a station connects to for a database file of the folder.
    QString Path(const QString& database) const { return QStringLiteral("127.0.0.1/%1:%2").arg(FPort).arg(database); }
    int Port() const { return FPort; }
    const QProcessEnvironment& Environment() const { return FEnv; }
    QProcess& Process() { return FProcess; }
    QString Error() const { return FError; }

private:
    bool Failed(const QString& error) {
        FError = error;
        return false;
    }
    QString FFolder;
    int FPort = 0;
    QProcessEnvironment FEnv;
    QProcess FProcess;
    QString FError;
};
