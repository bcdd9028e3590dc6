/*
 * Keeps the kept-test note as UTF-8 lines in one file. AddKeptTestNote reads the present lines,
 * adds one and writes the file anew, while TakeKeptTestNotes reads the lines and removes the file;
 * a missing file is no error for either.
 */
#include "core/kept_tests_note.h"

#include "core/program_folder.h"
#include "platform/output_file.h"
#include "platform/regular_file.h"

#include <QFile>

namespace {

// Far more than the lines of any number of kept tests.
constexpr qint64 kMaxNoteBytes = qint64{1} << 20;

// Decodes as UTF-8, splits at line feeds and strips every carriage return; lines that are empty or
// only whitespace are dropped, the others keep their spaces.
QStringList NoteLines(const QByteArray& bytes) {
    QStringList lines;
    for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QString text = QString(line).remove(QLatin1Char('\r'));
        if (!text.trimmed().isEmpty()) lines << text;
    }
    return lines;
}

}  // namespace

QString KeptTestsNoteFile() { return LookUpFileInFolder(ProgramFolder(), QStringLiteral("KEPTTEST.TXT")).path; }

bool AddKeptTestNote(const QString& line, QString* error) {
    const QString target = KeptTestsNoteFile();
    QByteArray bytes;
    QString why;
    const TFileCheck read = ReadRegularFile(target, kMaxNoteBytes, &bytes, &why);
    // Only a refused or unreadable file stops the addition; a missing one goes on as a new note.
    if (read == TFileCheck::Refused || read == TFileCheck::Unreadable) {
        if (error) *error = target + QStringLiteral(": ") + why;
        return false;
    }
    QStringList lines = NoteLines(bytes);
    // A line feed inside would split the entry into two notes when read back.
    lines << QString(line).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Written whole beside the old note and put in its place.
    const QByteArray text = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    if (!WriteOutputFile(target, text, false, &why)) {
        if (error) *error = QStringLiteral("%1 could not be written: %2").arg(target, why);
        return false;
    }
    return true;
}

QStringList TakeKeptTestNotes() {
    const QString target = KeptTestsNoteFile();
    QByteArray bytes;
    // Anything but a readable file, a missing one included, gives no lines and removes nothing.
    if (ReadRegularFile(target, kMaxNoteBytes, &bytes, nullptr) != TFileCheck::Regular) return {};
    QFile::remove(target);
    return NoteLines(bytes);
}
