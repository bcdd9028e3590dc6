// The indexed values of the settings registry, its few setters and the
// system information list.
#include "core/conversions.h"
#include "core/message_hook.h"
#include "core/password_hash.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "core/version_info.h"
#include "platform/shell_switch.h"
#include "platform/system_info.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
// GetProgramVersion returns this text when the version resource gives an empty text or cannot be
// read, so cases 15 to 17 of GetString always have a version to work from.
const QString kDefaultVersion = QStringLiteral("1.1980.101.0");

// A file name from the settings, joined with the program folder when it names
// no folder, in this system's form.
QString ProgramFolderPath(const QString& value) {
    const QString joined = AddPathTo(ProgramFolder(), value);
    bool ok = false;
    // When the joined path cannot be put in this system's form, the joined text itself is returned
    // rather than an empty one; GlobalFilePath reports that same failure as a drive letter.
    const QString local = SettingsPathToLocal(joined, &ok);
    return ok ? local : joined;
}
}  // namespace

// Every indexed getter reads through these two helpers. global_ and database_ are null before
// LoadSettings finds them and after FreeModules, so the getters then give the empty text, index 0,
// or the fallback of their case.
QString TGlobal::ParameterValue(const TModule* module, const QString& name) const {
    return module ? module->Parameters().GetCurrentValue(name) : QString();
}

// A missing module gives index 0, not -1, so GetOption(2) ("Host Computer" == 0) is true when no
// GLOBAL module is loaded.
int32_t TGlobal::ParameterIndex(const TModule* module, const QString& name) const {
    return module ? module->Parameters().GetCurrentIndex(name) : 0;
}

// Indexes with no case give the empty text. The program folder (3) always ends in '/', so callers
// can append a file name straight to it.
QString TGlobal::GetString(int index) const {
    switch (index) {
        case 0: return ParameterValue(global_, QStringLiteral("Examining Doctor"));
        case 1: return ParameterValue(global_, QStringLiteral("Hospital Name"));
        case 2: return ParameterValue(global_, QStringLiteral("Hospital Address"));
        case 3: {
            QString folder = ProgramFolder();
            if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
            return folder;
        }
        case 4: return ParameterValue(global_, QStringLiteral("Autosave Path"));
        case 5: return ParameterValue(database_, QStringLiteral("Database Path"));
        case 6: return ParameterValue(global_, QStringLiteral("Operator Password"));
        case 7: {
            const QString value = ParameterValue(global_, QStringLiteral("Global INI Path"));
            // An empty setting stays empty here; it is not turned into the program folder itself.
            // Index 23 does the same.
            return value.isEmpty() ? QString() : ProgramFolderPath(value);
        }
        // Where several files differ from the name only in case, none of
        // them: the load of the settings refuses them.
        case 8: return LookUpFileInFolder(ProgramFolder(), QStringLiteral("TAMRIX.INI")).path;
        case 9: return LookUpFileInFolder(ProgramFolder(), QStringLiteral("TXLOCAL.INI")).path;
        case 10: return ParameterValue(database_, QStringLiteral("Report Viewing Program"));
        case 11: return ParameterValue(global_, QStringLiteral("Upgrade Path"));
        case 12: return ParameterValue(global_, QStringLiteral("Print header"));
        case 13: return ParameterValue(global_, QStringLiteral("Print Footer"));
        case 14: return global_ ? global_->Parameters().FindLine(QStringLiteral("Electrode Types")) : QString();
        case 15: return GetProgramVersion();
        case 16: return VersionToShortVersion(GetProgramVersion());
        case 17:
            try {
                // VersionToReleaseDate may raise ETAMRIXERROR for a version text it cannot read;
                // callers of index 17 then get the empty text instead.
                return VersionToReleaseDate(GetProgramVersion());
            } catch (const ETAMRIXERROR&) {
                return QString();
            }
        case 18: return ParameterValue(database_, QStringLiteral("Password"));
        case 19: return ParameterValue(database_, QStringLiteral("Backup Destination"));
        case 20: return ParameterValue(global_, QStringLiteral("Export Destination"));
        case 21: return global_ ? global_->Parameters().FindLine(QStringLiteral("Export Separator")) : QString();
        case 22: {
            // The folder part of the database path is cut after the last '/', '\\' or ':'.
            // "C:\Data\tx.db" gives "C:\Data\", "C:tx.db" gives "C:", and a bare "tx.db" gives cut
            // -1 and so the empty text.
            const QString path = ParameterValue(database_, QStringLiteral("Database Path"));
            qsizetype cut = -1;
            for (QChar c : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')}) cut = std::max(cut, path.lastIndexOf(c));
            return path.left(cut + 1);
        }
        case 23: {
            const QString value = ParameterValue(database_, QStringLiteral("Diagnoses File"));
            return value.isEmpty() ? QString() : ProgramFolderPath(value);
        }
        default: return QString();
    }
}

// Indexes 4 and 6, like any index with no case, are false. Every other case except 9 compares a
// parameter's index with a fixed value.
bool TGlobal::GetOption(int index) const {
    switch (index) {
        case 0: return ParameterIndex(global_, QStringLiteral("Touch Screen")) == 1;
        case 1: return ParameterIndex(global_, QStringLiteral("AutoBackup Test")) == 1;
        case 2: return ParameterIndex(global_, QStringLiteral("Host Computer")) == 0;
        case 3: return ParameterIndex(database_, QStringLiteral("Convert UNC To TCP/IP Drive")) == 1;
        case 5: return ParameterIndex(global_, QStringLiteral("Windows Shell")) == 1;
        case 7: return ParameterIndex(database_, QStringLiteral("Compress Data Records")) == 1;
        case 8: return ParameterIndex(global_, QStringLiteral("Play Sounds")) == 1;
        // This is not read from the settings. Reload sets it from "Stimulator Buttons", and
        // SetOption(9) can change it until the next Reload.
        case 9: return stimulatorButtons_;
        case 10: return ParameterIndex(global_, QStringLiteral("Global INI Not Found Warning")) == 1;
        case 11: return ParameterIndex(database_, QStringLiteral("Subject Check before Test")) == 1;
        case 12: return ParameterIndex(database_, QStringLiteral("Create Default Database")) == 1;
        default: return false;
    }
}

// Indexes 1 and any index without a case give 0. Cases 0, 5, 9 and 11 parse text through
// TextToIntDef, with 0, 0, 1900 and 60 as its second argument.
int32_t TGlobal::GetInteger(int index) const {
    switch (index) {
        case 0: return TextToIntDef(ParameterValue(database_, QStringLiteral("Backup Date")), 0);
        case 2: return ParameterIndex(global_, QStringLiteral("Country Type"));
        case 3: return ParameterIndex(global_, QStringLiteral("Operator Mode"));
        case 4: return ParameterIndex(database_, QStringLiteral("Backup Frequency"));
        // The C++ % keeps the sign of the dividend: 5000 gives 904 and -5000 gives -904.
        // SetInteger(5) stores the value without this reduction.
        case 5: return TextToIntDef(ParameterValue(global_, QStringLiteral("Serial Number")), 0) % 2048;
        case 6: {
            const int32_t i = ParameterIndex(database_, QStringLiteral("Delete Records"));
            // Index 0 of "Delete Records" is reported as -1; every other index is passed through
            // unchanged.
            return i == 0 ? -1 : i;
        }
        case 7: return ParameterIndex(database_, QStringLiteral("Show Hidden Records"));
        case 8: return ParameterIndex(database_, QStringLiteral("Password Options"));
        case 9: return TextToIntDef(ParameterValue(global_, QStringLiteral("Century Start Date")), 1900);
        case 10: return ParameterIndex(global_, QStringLiteral("Debug Mode"));
        case 11: return TextToIntDef(ParameterValue(global_, QStringLiteral("Mains Frequency")), 60);
        default: return 0;
    }
}

// Only index 0 ("Backup Date" of DATABASE) and index 5 ("Serial Number" of GLOBAL) can be set. A
// name that has no line in the parameters is left alone, and no line is added for it.
void TGlobal::SetInteger(int index, int32_t value) {
    TModule* module = index == 0 ? database_ : index == 5 ? global_ : nullptr;
    if (!module) return;
    const QString name = index == 0 ? QStringLiteral("Backup Date") : QStringLiteral("Serial Number");
    TMODULELIST& params = module->Parameters();
    const int i = params.IndexOfName(name);
    if (i < 0) return;
    SetListField(params, name, 0, QString::number(value));
    // The line now lives in the local file, so a later save of that file
    // keeps it. A local file made here says its format, as a save would.
    params.PutObject(i, LevelLocal);
    // GetString(9) is the path of TXLOCAL.INI. A file made by this write starts with the same
    // MODULES VERSION=2 line that LevelFile writes.
    if (!QFileInfo::exists(GetString(9)))
        WriteKeyDirect(LevelLocal, QStringLiteral("MODULES"), QStringLiteral("VERSION"), QStringLiteral("2"));
    WriteKeyDirect(LevelLocal, module->Name(), name, params.Values(name));
}

// Only index 5 ("Database Path") can be set. Unlike SetInteger, it rewrites the whole local file
// through SaveLocalSettings. SaveLevelFile refuses that save when the file appeared after the
// settings were loaded.
void TGlobal::SetString(int index, const QString& value) {
    if (index != 5 || !database_) return;
    const QString name = QStringLiteral("Database Path");
    TMODULELIST& params = database_->Parameters();
    if (params.IndexOfName(name) < 0) return;
    SetListField(params, name, 0, value);
    // The line is looked up again after SetListField, rather than reusing the index found before
    // it.
    const int i = params.IndexOfName(name);
    if (i < 0) return;
    params.PutObject(i, LevelLocal);
    SaveLocalSettings();
}

void TGlobal::SetOption(int index, bool value) {
    // This changes memory only; no file is written, and Reload sets it again from the settings.
    if (index == 9) stimulatorButtons_ = value;
}

bool TGlobal::CheckOperatorPassword(const QString& entered) const {
    // LoadSettings has already replaced clear-text entries with hashes through
    // HashOperatorPassword, so the stored text is normally a hash. A refused hash is never
    // compared and always fails.
    const QString stored = GetString(6);
    if (PasswordHashRefused(stored)) {
        ShowMessageBox(QStringLiteral("Settings"),
                       QStringLiteral("The stored operator password asks for more hash rounds than this program "
                                      "writes and is refused; set the operator password again"),
                       48);
        return false;
    }
    return CheckPassword(stored, entered);
}

// ---- system information ------------------------------------------------------

QString TGlobal::GetProgramVersion() {
    // Without a QCoreApplication there is no program path, and an empty name is handed to
    // TVerInfoRes.
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    try {
        const QString text = TVerInfoRes(program).GetVersionText(0);
        return text.isEmpty() ? kDefaultVersion : text;
    } catch (const ETAMRIXERROR&) {
        return kDefaultVersion;
    }
}

QString TGlobal::GetComputerName() { return SystemComputerName(); }

QString TGlobal::GetUserName() { return SystemUserName(); }

QString TGlobal::GetOSVersion() { return SystemVersionText(); }

QString TGlobal::GetTotalMemory() {
    // Integer division rounds down: 1023 bytes give 0 Kb and so " Kb" alone, while 8589934592
    // bytes give "8388608 Kb".
    const uint64_t kb = SystemTotalMemoryBytes() / 1024;
    // "###.###" shows no digit for zero.
    return (kb == 0 ? QString() : QString::number(kb)) + QStringLiteral(" Kb");
}

QStringList TGlobal::SystemInfoLines() {
    // The list alternates label and value. Each build flag adds one "Build" pair after the version
    // pair, and the four system pairs always follow in this order.
    QStringList lines{QStringLiteral("Tamrix Version"), GetProgramVersion()};
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    try {
        const TVerInfoRes info(program);
        for (const QString& flag : info.BuildFlags()) lines << QStringLiteral("Build") << flag;
    } catch (const ETAMRIXERROR&) {
        // No version information: no build flags.
    }
    lines << QStringLiteral("OS Version") << GetOSVersion();
    lines << QStringLiteral("Log-in name") << GetUserName();
    lines << QStringLiteral("Computer name") << GetComputerName();
    lines << QStringLiteral("Total memory") << GetTotalMemory();
    return lines;
}

void TGlobal::GetSystemInfo(TTRANSFERBUFFER* buffer) {
    TMODULELIST list;
    // The alternating label and value lines become lines of a TMODULELIST, and SaveToBuffer puts
    // that list into the buffer.
    list.AddStrings(SystemInfoLines());
    list.SaveToBuffer(buffer);
}

bool TGlobal::SetWindowsShell(bool restore) {
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    QString error;
    // On failure, SetSystemShell fills in the error text, which the message box shows before false
    // is returned.
    if (SetSystemShell(restore, program, &error)) return true;
    ShowMessageBox(QStringLiteral("Windows Shell"), error, 48);
    return false;
}
