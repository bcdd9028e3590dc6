// Backup and restore of a database file of this computer in a zip archive
// of one entry, named like the database file.
#include "core/conversions.h"
#include "core/date_time.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/database_file.h"
#include "database/firebird_environment.h"
#include "database/open_refusal.h"
#include "database/sql_base.h"
#include "platform/disk_space.h"
#include "platform/partial_file.h"
#include "platform/termination_signals.h"
#include "touchkit/message_form.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kInUse = QStringLiteral("Unknown File Error, the database may be in use by someone else");

// The database a restore may bring in is at most this large.
constexpr qint64 kMaxRestoredSize = qint64(64) << 30;

// A progress callback's state: the form, which shows the progress and
// keeps the screen (and its Cancel button) alive, and the cancel flag.
struct ArchiveProgress {
    TSQLBASE* form;
};

void ArchiveProgressCallback(zip_t*, double progress, void* state) {
    auto* p = static_cast<ArchiveProgress*>(state);
    p->form->ShowProgress(int64_t(std::lround(progress * 100.0)), 100);
    QCoreApplication::processEvents();
}

int ArchiveCancelCallback(zip_t*, void* state) {
    auto* p = static_cast<ArchiveProgress*>(state);
    QCoreApplication::processEvents();
    return p->form->Stopping() ? 1 : 0;
}

// The operator's text for a failed archive operation.
QString ArchiveErrorText(zip_error_t* error) {
    switch (zip_error_code_zip(error)) {
        case ZIP_ER_WRITE: return QStringLiteral("Stream Write Error, the disk may be full?");
        case ZIP_ER_READ: return QStringLiteral("File input/output error");
        case ZIP_ER_OPEN:
        case ZIP_ER_TMPOPEN: return QStringLiteral("File creation error");
        case ZIP_ER_CANCELLED: return QStringLiteral("The operation was cancelled");
        default: return QString::fromLocal8Bit(zip_error_strerror(error));
    }
}

// A plain file name: no folder, no drive, nothing hidden or special.
bool IsPlainEntryName(const QString& name) {
    if (name.isEmpty() || name.size() > 255 || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 32) return false;
    }
    return !name.startsWith(QLatin1Char('.'));
}

// A new archive written straight into the partial file, which so stays the
// file its writer holds the lock on until it takes its name (the zip
// library's own file writer writes a file beside it and renames that over
// it). The object outlives the archive that writes through it.
class TArchiveFile {
public:
    explicit TArchiveFile(const QString& path)
        : FHandle(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)),
          FOpenError(errno) {
        zip_error_init(&FError);
    }
    ~TArchiveFile() {
        if (FHandle >= 0) ::close(FHandle);
        zip_error_fini(&FError);
    }
    TArchiveFile(const TArchiveFile&) = delete;
    TArchiveFile& operator=(const TArchiveFile&) = delete;

    // An empty archive to write into the file; null and the error when the
    // file cannot be opened.
    zip_t* OpenArchive(zip_error_t* error) {
        if (FHandle < 0) {
            zip_error_set(error, ZIP_ER_OPEN, FOpenError);
            return nullptr;
        }
        zip_source_t* source = zip_source_function_create(&TArchiveFile::Command, this, error);
        if (!source) return nullptr;
        zip_t* archive = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, error);
        if (!archive) zip_source_free(source);
        return archive;
    }

private:
    static zip_int64_t Command(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<TArchiveFile*>(state)->Do(data, length, command);
    }
    zip_int64_t Fail(int code) {
        zip_error_set(&FError, code, errno);
        return -1;
    }
    zip_int64_t Do(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
            case ZIP_SOURCE_OPEN: FReadAt = 0; return 0;
            case ZIP_SOURCE_READ: {
                const ssize_t n = ::pread(FHandle, data, size_t(length), off_t(FReadAt));
                if (n < 0) return Fail(ZIP_ER_READ);
                FReadAt += zip_uint64_t(n);
                return n;
            }
            case ZIP_SOURCE_CLOSE:
            case ZIP_SOURCE_FREE:
            case ZIP_SOURCE_COMMIT_WRITE: return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &FError);
                struct stat file {};
                if (!st) return -1;
                if (::fstat(FHandle, &file) != 0) return Fail(ZIP_ER_READ);
                zip_stat_init(st);
                st->size = zip_uint64_t(file.st_size);
                st->mtime = file.st_mtime;
                st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR: return zip_error_to_data(&FError, data, length);
            case ZIP_SOURCE_SEEK: {
                struct stat file {};
                if (::fstat(FHandle, &file) != 0) return Fail(ZIP_ER_SEEK);
                const zip_int64_t at =
                    zip_source_seek_compute_offset(FReadAt, zip_uint64_t(file.st_size), data, length, &FError);
                if (at < 0) return -1;
                FReadAt = zip_uint64_t(at);
                return 0;
            }
            case ZIP_SOURCE_TELL: return zip_int64_t(FReadAt);
            case ZIP_SOURCE_BEGIN_WRITE:
            case ZIP_SOURCE_ROLLBACK_WRITE:
            case ZIP_SOURCE_REMOVE:
                // Written anew; a write given up, or an archive left empty,
                // leaves the partial file empty.
                if (::ftruncate(FHandle, 0) != 0) return Fail(ZIP_ER_WRITE);
                FWriteAt = FEnd = 0;
                return 0;
            case ZIP_SOURCE_WRITE: {
                const char* bytes = static_cast<const char*>(data);
                for (zip_uint64_t done = 0; done < length;) {
                    const ssize_t n = ::pwrite(FHandle, bytes + done, size_t(length - done), off_t(FWriteAt + done));
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) return Fail(ZIP_ER_WRITE);
                    done += zip_uint64_t(n);
                }
                FWriteAt += length;
                FEnd = std::max(FEnd, FWriteAt);
                return zip_int64_t(length);
            }
            case ZIP_SOURCE_SEEK_WRITE: {
                const zip_int64_t at = zip_source_seek_compute_offset(FWriteAt, FEnd, data, length, &FError);
                if (at < 0) return -1;
                FWriteAt = zip_uint64_t(at);
                return 0;
            }
            case ZIP_SOURCE_TELL_WRITE: return zip_int64_t(FWriteAt);
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                      ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
                                                      ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                                      ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE,
                                                      ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE,
                                                      -1);
            default: zip_error_set(&FError, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }

    int FHandle;
    int FOpenError;
    zip_error_t FError;
    zip_uint64_t FReadAt = 0;
    zip_uint64_t FWriteAt = 0;
    zip_uint64_t FEnd = 0;
};

// Closes and frees an archive on every path out.
struct ArchiveHandle {
    zip_t* archive = nullptr;
    ~ArchiveHandle() {
        if (archive) zip_discard(archive);
    }
};

}  // namespace

QString TSQLBASE::LoginUserForChecks() const {
    if (FLoggedIn && !FUserName.isEmpty()) return FUserName;
    if (FRegistry.GetInteger(8) == 0) {
        const TModule* database = FRegistry.DatabaseModule();
        const QString user = database ? database->Parameters().GetCurrentValue(QStringLiteral("User Name")) : QString();
        if (!user.trimmed().isEmpty()) return user.trimmed();
    }
    return TGlobal::GetUserName().left(50);
}

int32_t TSQLBASE::CheckedDatabaseVersion(const QString& file, QString* error) const {
    // The check runs on a scratch copy, so that the file itself stays as
    // the archive held it.
    if (!PrepareEmbeddedEngine(error)) return -1;
    TPartialFile scratch;
    if (!scratch.Create(file, error) || !CopyFileInto(file, scratch.FileName(), error)) return -1;
    int32_t version = -1;
    const QString name = FConnectionName + QStringLiteral("-check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        db.setDatabaseName(scratch.FileName());
        db.setUserName(LoginUserForChecks());
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
        const bool opened = db.open();
        KeepTerminationSignals();  // the engine took them on attaching
        if (!opened) {
            *error = OpenRefusalReason(scratch.FileName(), db.lastError());
        } else {
            {
                QSqlQuery query(db);
                if (query.exec(QStringLiteral("EXECUTE PROCEDURE VERSION")) && query.next()) {
                    version = query.value(0).toInt();
                } else {
                    version = 0;  // a database without VERSION is of format 0
                }
                query.finish();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return version;
}

bool TSQLBASE::StartOperation() {
    DisableButtons(true);
    FBusy = true;
    return true;
}

void TSQLBASE::EndOperation() {
    FBusy = false;
    QApplication::restoreOverrideCursor();
    EnableButtons();
}

bool TSQLBASE::BackupToFile(const QString& fileName) {
    StartOperation();
    const bool wasOpen = IsConnected();
    QString error;
    QString warning;
    const TDatabaseTarget target = Target();
    if (!target.valid) {
        error = target.error;
    } else if (target.server) {
        error = QStringLiteral("The database ") + FConnectionPath +
                QStringLiteral(" is on a database server; back it up on the server");
    } else {
        SetConnected(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        TDatabaseFileLock lock;
        if (!QFileInfo(target.localFile).isFile()) {
            error = target.localFile + QStringLiteral(" file does not exist");
        } else if (!lock.Acquire(target.localFile)) {
            error = kInUse;
        } else {
            // The archive is made under a temporary name beside the backup
            // file (readable by its owner only) and put in its place when
            // whole and on the disk: until then an old backup of that name
            // stays as it was.
            TPartialFile temp;
            QString why;
            if (!temp.Create(fileName, &why)) {
                error = QStringLiteral("File creation error: ") + why;
            } else {
                TArchiveFile file(temp.FileName());
                ArchiveHandle handle;
                zip_error_t opening;
                zip_error_init(&opening);
                handle.archive = file.OpenArchive(&opening);
                if (!handle.archive) error = ArchiveErrorText(&opening);
                zip_error_fini(&opening);
                ArchiveProgress progress{this};
                if (handle.archive) {
                    zip_register_progress_callback_with_state(handle.archive, 0.01, ArchiveProgressCallback, nullptr,
                                                              &progress);
                    zip_register_cancel_callback_with_state(handle.archive, ArchiveCancelCallback, nullptr, &progress);
                    zip_source_t* source =
                        zip_source_file(handle.archive, QFile::encodeName(target.localFile).constData(), 0, -1);
                    const QByteArray entry = QFileInfo(target.localFile).fileName().toUtf8();
                    zip_int64_t index = -1;
                    if (source) {
                        index = zip_file_add(handle.archive, entry.constData(), source, ZIP_FL_ENC_UTF_8);
                        if (index < 0) zip_source_free(source);
                    }
                    if (index < 0 ||
                        zip_set_file_compression(handle.archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0 ||
                        zip_close(handle.archive) != 0) {
                        error = ArchiveErrorText(zip_get_error(handle.archive));
                    } else {
                        handle.archive = nullptr;  // closed and written
                        // A backup in place whose folder the disk did not
                        // take is made: the operator is warned after.
                        if (!temp.Commit(fileName, true, &why)) {
                            if (temp.Exists())
                                error = QStringLiteral("Stream Write Error, the disk may be full? ") + why;
                            else
                                warning = why;
                        }
                    }
                }
            }
        }
    }
    const bool ok = error.isEmpty();
    if (ok) {
        FRegistry.SetInteger(0, int32_t(std::floor(NowDateTime())));
        backupDateLabel->setText(DateToText(FRegistry.GetInteger(0)));
    }
    QApplication::restoreOverrideCursor();
    if (!ok || !warning.isEmpty()) TouchMessageDlg(this, QString(), ok ? warning : error, 48);
    // A program that a signal ends closes the connection anyway.
    if (wasOpen && !TerminationSignal()) SetConnected(true);
    EndOperation();
    return ok;
}

bool TSQLBASE::RestoreFromFile(const QString& fileName) {
    if (RefuseWithoutRights()) return false;
    StartOperation();
    SetConnected(false);
    QString error;
    QString warning;
    bool asked = false;
    const TDatabaseTarget current = Target();
    // A database path that is a link (to a data volume, say), or a chain of
    // them, restores the file at its end; the links stay.
    const QString targetFile = current.valid && !current.server ? FileLeadTo(current.localFile) : QString();
    const QString folder = QFileInfo(targetFile).absolutePath();
    ArchiveHandle handle;
    QString entryName;
    qint64 entrySize = 0;
    if (!current.valid) {
        error = current.error;
    } else if (current.server) {
        error = QStringLiteral("The database ") + FConnectionPath +
                QStringLiteral(" is on a database server; restore it on the server");
    } else if (targetFile.isEmpty()) {
        error = QStringLiteral("The database ") + current.localFile +
                QStringLiteral(" cannot be restored: its symbolic links cannot be followed to a file");
    } else {
        int code = 0;
        handle.archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
        if (!handle.archive) {
            zip_error_t e;
            zip_error_init_with_code(&e, code);
            error = fileName + QStringLiteral(" is not a backup file: ") + QString::fromLocal8Bit(zip_error_strerror(&e));
            zip_error_fini(&e);
        } else if (zip_get_num_entries(handle.archive, 0) != 1) {
            error = fileName + QStringLiteral(" is not a backup file: it must hold exactly one database file");
        } else {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(handle.archive, 0, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
                !(st.valid & ZIP_STAT_SIZE)) {
                error = fileName + QStringLiteral(" is not a backup file: its entry cannot be read");
            } else {
                entryName = QString::fromUtf8(st.name);
                entrySize = qint64(st.size);
                if (!IsPlainEntryName(entryName)) {
                    error = fileName + QStringLiteral(" is not a backup file: its entry is not a plain file name");
                } else if (st.size > zip_uint64_t(kMaxRestoredSize) ||
                           entrySize * 2 > DiskSpace(folder).available) {
                    error = QStringLiteral("The database in ") + fileName +
                            QStringLiteral(" is larger than the room left on the disk");
                }
            }
        }
    }
    // The archive's one entry only ever becomes the database being restored,
    // whatever it is called in the archive: a name such as that of a
    // settings file beside the database must not replace that file.
    const QString targetName = QFileInfo(current.localFile).fileName();
    if (error.isEmpty() && QFileInfo::exists(targetFile)) {
        const QString text = QStringLiteral("WARNING: You are about to overwrite the current database file ") +
                             targetName + QStringLiteral(" do you want to continue");
        if (TouchMessageDlg(this, QString(), text, 49) != 1) asked = true;
    }
    if (error.isEmpty() && !asked) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Extracted beside the target under a temporary name, checked, and
        // only then, on the disk, renamed over it.
        TPartialFile partial;
        QFile temp;
        zip_file_t* entry = nullptr;
        QString why;
        if (!partial.Create(targetFile, &why)) {
            error = QStringLiteral("File creation error: ") + why;
        } else if (temp.setFileName(partial.FileName()), !temp.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("File creation error: ") + temp.errorString();
        } else if (!(entry = zip_fopen_index(handle.archive, 0, 0))) {
            error = QStringLiteral("File input/output error: ") +
                    QString::fromLocal8Bit(zip_error_strerror(zip_get_error(handle.archive)));
        } else {
            QByteArray buffer(256 * 1024, Qt::Uninitialized);
            qint64 written = 0;
            for (;;) {
                const zip_int64_t n = zip_fread(entry, buffer.data(), zip_uint64_t(buffer.size()));
                if (n < 0) {
                    error = fileName + QStringLiteral(" is damaged: ") +
                            QString::fromLocal8Bit(zip_error_strerror(zip_file_get_error(entry)));
                    break;
                }
                if (n == 0) break;
                written += n;
                if (written > entrySize) {
                    error = fileName + QStringLiteral(" is damaged: the entry is longer than it says");
                    break;
                }
                if (temp.write(buffer.constData(), n) != n) {
                    error = QStringLiteral("File write error, Disk full?");
                    break;
                }
                ShowProgress(written, entrySize);
                QCoreApplication::processEvents();
                if (Stopping()) {
                    error = QStringLiteral("The operation was cancelled");
                    break;
                }
            }
            zip_fclose(entry);
            if (error.isEmpty() && written != entrySize)
                error = fileName + QStringLiteral(" is damaged: the entry is shorter than it says");
            if (error.isEmpty() && !temp.flush()) error = QStringLiteral("File write error, Disk full?");
            temp.close();
        }
        if (error.isEmpty()) {
            const int32_t version = CheckedDatabaseVersion(partial.FileName(), &why);
            if (version < 0) {
                error = fileName + QStringLiteral(" does not hold a database: ") + why;
            } else if (version < 2) {
                error = QStringLiteral("Database has the wrong version number ") + QString::number(version);
            }
        }
        if (error.isEmpty()) {
            // A signal or Cancel during the check still keeps the old file.
            QCoreApplication::processEvents();
            if (Stopping()) error = QStringLiteral("The operation was cancelled");
        }
        if (error.isEmpty()) {
            TDatabaseFileLock lock;
            if (QFileInfo::exists(targetFile) && !lock.Acquire(targetFile)) {
                error = kInUse;
            } else if (!partial.Commit(targetFile, true, &why)) {
                // A database in place whose folder the disk did not take is
                // restored: the operator is warned.
                if (partial.Exists())
                    error = QStringLiteral("File creation error: ") + why;
                else
                    warning = why;
            }
        }
        QApplication::restoreOverrideCursor();
    }
    const bool ok = error.isEmpty() && !asked;
    if (!error.isEmpty() || !warning.isEmpty()) TouchMessageDlg(this, QString(), ok ? warning : error, 48);
    EndOperation();
    return ok;
}
