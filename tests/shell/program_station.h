#pragma once

#include "station_database.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>


#include <unistd.h>

// A station for the programs started as processes of their own: a program
// folder beside the built one with links to the built programs and their
// files (a program's folder is that of its executable), the station database
// made from EMPTY.DAT and a local settings file that asks nothing at start.
class TProgramStation {
public:
    TProgramStation() : folder_(QDir(BuiltProgramFolder()).filePath(QStringLiteral("../station-XXXXXX"))) {
        const QDir built(BuiltProgramFolder());
        for (const QString& name : built.entryList(QDir::Files)) {
            const QByteArray source = QFile::encodeName(built.filePath(name));
            if (::link(source.constData(), QFile::encodeName(File(name)).constData()) != 0 &&
                !QFile::copy(built.filePath(name), File(name)))
                return;
        }
        if (!MakeStationDatabase(File(QStringLiteral("TAMRIX.FDB")))) return;
        QFile local(File(QStringLiteral("TXLOCAL.INI")));
        ready_ = local.open(QIODevice::WriteOnly) &&
                 local.write("[MODULES]\r\nVERSION=2\r\n[DATABASE]\r\n"
                             "Backup Frequency=Never|Daily|Weekly|Monthly|SMNU:0:7:0:0:0:0\r\n") > 0;
    }
    bool Ready() const { return ready_; }
    QString Path() const { return folder_.path(); }
    QString File(const QString& name) const { return folder_.filePath(name); }

    // The environment of a program started on the station: no display
    // server, temporary and runtime folders of the test's own, the embedded
    // database's lock folder its own, and the station as the program folder
    // of the test helpers.
    QProcessEnvironment Environment(const TestFolder& tmp, const TestFolder& runtime) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TMPDIR"), tmp.Path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.Path());
        env.remove(QStringLiteral("FIREBIRD_LOCK"));
        env.insert(QStringLiteral("TAMRIX_TEST_PROGRAM_FOLDER"), Path());
        return env;
    }

private:
    QTemporaryDir folder_;
    bool ready_ = false;
};

