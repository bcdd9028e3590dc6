// Whole files in blobs and transfer records, and the newer-record question.
#include "core/record_stream.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/database_row.h"
#include "database/import_stop.h"
#include "database/raw_deflate.h"
#include "database/sql_base.h"
#include "database/stored_files.h"
#include "platform/output_file.h"
#include "platform/termination_signals.h"
#include "touchkit/message_form.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

namespace {

// The whole file, or nothing for an empty name or a missing file. Raises
// ETAMRIXERROR when an existing file cannot be read.
QByteArray ReadWholeFile(const QString& fileName) {
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) return QByteArray();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) throw ETAMRIXERROR(fileName + QStringLiteral(": ") + file.errorString());
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ETAMRIXERROR(fileName + QStringLiteral(": ") + file.errorString());
    return data;
}

// Replaces the file with the bytes (written under a temporary name first).
// What comes out of the database is the patients': for the owner only.
void WriteWholeFile(const QString& fileName, const QByteArray& data) {
    QString why;
    if (!WriteOutputFile(fileName, data, true, &why)) throw ETAMRIXERROR(fileName + QStringLiteral(": ") + why);
}

// The size word of the file embedded at the stream's position, which stays
// where it is (0 when the record holds no more).
int32_t EmbeddedSize(TRECORDSTREAM& stream) {
    const qint64 at = stream.pos();
    const int32_t size = stream.ReadInteger();
    stream.seek(at);
    return size;
}

}  // namespace

QString StoredFileWhat(const QString& table, const QString& column) {
    if (column == QLatin1String("PROTOCOL_DATA")) return QStringLiteral("the protocol file");
    if (column == QLatin1String("TEST_DATA")) return QStringLiteral("the test file");
    if (table == QLatin1String("TESTS")) return QStringLiteral("the test's report file");
    if (table == QLatin1String("REPORTS")) return QStringLiteral("the report document");
    return QStringLiteral("the file");
}

QString TooLargeToStoreText(const QString& what, qint64 size, bool packed) {
    const QString most = QStringLiteral("%1 bytes (%2 MiB), the most a stored file may hold")
                             .arg(kMaxStoredFileSize)
                             .arg(kMaxStoredFileSize >> 20);
    if (size < 0) return QStringLiteral("%1 is too large to store: it expands to more than %2").arg(what, most);
    if (packed)
        return QStringLiteral("%1 is too large to store: its packed data alone holds %2 bytes, more than %3")
            .arg(what)
            .arg(size)
            .arg(most);
    return QStringLiteral("%1 is too large to store: %2 bytes, more than %3").arg(what).arg(size).arg(most);
}

std::optional<bool> TSQLBASE::FileToBlob(const QString& fileName, TDatabaseRow& row, const QString& column) {
    try {
        // Refused before it is read: whatever is stored can be read back.
        if (const qint64 size = fileName.isEmpty() ? 0 : QFileInfo(fileName).size(); size > kMaxStoredFileSize)
            throw ETAMRIXERROR(TooLargeToStoreText(StoredFileWhat(row.Table(), column), size));
        const QByteArray data = ReadWholeFile(fileName);
        if (data.isEmpty()) {
            row.SetBlob(column, QByteArray());
            return false;
        }
        const bool compress = FRegistry.GetOption(7);
        const QByteArray stored = compress ? RawDeflate(data) : data;
        if (FImporting) CheckImportRoom(0, stored.size());
        row.SetBlob(column, stored);
        return compress;
    } catch (const EImportStop&) {
        throw;
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), QStringLiteral(" Error: Unable to compress/save data, ") + e.Message(), 48);
        return std::nullopt;
    }
}

bool TSQLBASE::BlobToFile(const QString& fileName, bool deflated, const TDatabaseRow& row, const QString& column) {
    const QByteArray blob = row.Blob(column);
    if (blob.isEmpty()) return true;
    // Data that does not expand is said so; a file that cannot be written
    // is said as a write (whether the data was packed or not).
    QString refused = QStringLiteral(" Error: Unable to expand data, ");
    try {
        const QByteArray data = deflated ? RawInflate(blob) : blob;
        refused = QStringLiteral(" Error: Unable to write data, ");
        WriteWholeFile(fileName, data);
        return true;
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), refused + e.Message(), 48);
        return false;
    }
}

bool TSQLBASE::FileToRecordStream(const QString& fileName, QIODevice& stream) {
    const bool compress = FRegistry.GetOption(7);
    const QByteArray data = ReadWholeFile(fileName);
    if (!compress || data.isEmpty()) {
        StreamWriteInteger(stream, int32_t(data.size()));
        if (!data.isEmpty()) StreamWriteData(stream, data.constData(), data.size());
        return false;
    }
    const QByteArray packed = RawDeflate(data);
    StreamWriteInteger(stream, int32_t(packed.size()));
    StreamWriteData(stream, packed.constData(), packed.size());
    return true;
}

bool TSQLBASE::RecordStreamToFile(const QString& fileName, bool deflated, TRECORDSTREAM& stream,
                                  const QString& what) {
    // Whatever it is, the file it makes is bounded by what the database
    // stores, and checked before it takes any room.
    const QString name = (what.isEmpty() ? QStringLiteral("the file") : what) + QStringLiteral(" in this record");
    QString refused;
    if (fileName.isEmpty()) {
        stream.ExtractFile(fileName);  // skipped
        return true;
    }
    if (!deflated) {
        const int32_t size = EmbeddedSize(stream);
        if (size > kMaxStoredFileSize) {
            refused = TooLargeToStoreText(name, size);
        } else {
            // Read whole, then written through the one writer of files:
            // every byte, or refused in the system's words with the file
            // there before as it was.
            QBuffer memory;
            memory.open(QIODevice::ReadWrite);
            if (stream.ExtractToMemory(memory) <= 0) return true;
            try {
                WriteWholeFile(fileName, memory.data());
                return true;
            } catch (const ETAMRIXERROR& e) {
                refused = QStringLiteral(" Error: Unable to write data, ") + e.Message();
            }
        }
    } else if (const int32_t packed = EmbeddedSize(stream); packed > RawDeflateBound(kMaxStoredFileSize)) {
        // Refused before its bytes are read: no file the database stores
        // packs to that much.
        refused = QStringLiteral(" Error: Unable to expand data, ") + TooLargeToStoreText(name, packed, true);
    } else {
        QBuffer memory;
        memory.open(QIODevice::ReadWrite);
        if (stream.ExtractToMemory(memory) <= 0) return true;
        try {
            // However small the packed data.
            const QString pastLimit = TooLargeToStoreText(name, -1);
            const qint64 size = RawInflatedSize(memory.data(), kMaxStoredFileSize, pastLimit);
            if (FImporting) CheckImportRoom(size, 0);
            const QByteArray data = RawInflate(memory.data(), kMaxStoredFileSize, pastLimit);
            refused = QStringLiteral(" Error: Unable to write data, ");
            WriteWholeFile(fileName, data);
            return true;
        } catch (const EImportStop&) {
            throw;
        } catch (const ETAMRIXERROR& e) {
            if (refused.isEmpty()) refused = QStringLiteral(" Error: Unable to expand data, ");
            refused += e.Message();
        }
    }
    // An import shows it once, with the record it stopped at.
    if (FImporting) throw ETAMRIXERROR(refused);
    TouchMessageDlg(this, QString(), refused, 48);
    return false;
}

bool TSQLBASE::ConfirmOverwriteNewer(const QString& kind, int32_t& result) {
    if (FOverwriteAnswer == 5) return false;
    if (FOverwriteAnswer == 4) return true;
    ++FQuestionsAsked;
    // Button set 12: "No to all" 5, "No" 1, "Cancel" 2, "Yes" 3, "Yes to all" 4.
    const int answer = TouchMessageDlg(this, QString(),
                                       kind + QStringLiteral(" record being added to the database is not the most "
                                                             "recent, do you want to overwrite the newer one with "
                                                             "the older one"),
                                       0x2C);
    // A signal ends the box as if cancelled: the import stops whole, it does
    // not keep what it read so far as the operator's Cancel does.
    if (FImporting && TerminationSignal()) throw EImportStop(ImportSignalText(TerminationSignal()));
    switch (answer) {
        case 3: return true;
        case 4: FOverwriteAnswer = 4; return true;
        case 5: FOverwriteAnswer = 5; return false;
        case 1: return false;
        default:
            result = 0;
            FOperatorStopped = true;
            return false;
    }
}
