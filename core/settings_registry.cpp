#include "core/settings_registry.h"

#include "core/attributes.h"
#include "core/conversions.h"
#include "core/database_path.h"
#include "core/database_template.h"
#include "core/message_hook.h"
#include "core/password_hash.h"
#include "core/program_folder.h"
#include "core/sound_cue.h"
#include "core/tamrix_error.h"
#include "platform/partial_file.h"
#include "platform/regular_file.h"
#include "platform/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <exception>

#include <sys/stat.h>

namespace {
TGlobal*& InstancePointer() {
    static TGlobal* instance = nullptr;
    return instance;
}

struct OpenHandlers {
    TModuleOpenHandler open;
    TModuleCloseHandler close;
};
OpenHandlers& Handlers() {
    static OpenHandlers handlers;
    return handlers;
}

const QString kFatal = QStringLiteral("TAMRIX fatal error: ");
const QString kModules = QStringLiteral("MODULES");
const QString kCaption = QStringLiteral("Settings");
constexpr qint64 kMaxIconBytes = 4 * 1024 * 1024;

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Puts each line into the list with its level: it replaces the first line of
// the same name (lines without "=" are all name) or is appended.
void ReplaceOrAppend(TMODULELIST& list, const QList<QPair<QString, intptr_t>>& lines) {
    QHash<QString, int> names;
    for (int i = list.Count() - 1; i >= 0; --i) names.insert(TIniFile::LineName(list.Strings(i)).toUpper(), i);
    for (const auto& [line, level] : lines) {
        const QString key = TIniFile::LineName(line).toUpper();
        const int i = names.value(key, -1);
        if (i >= 0) {
            list.Put(i, line);
            list.PutObject(i, level);
        } else {
            names.insert(key, list.AddObject(line, level));
        }
    }
}

// The ".bak" twin of a file: same folder and base name.
QString BackupName(const QString& fileName) {
    const QFileInfo info(fileName);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    return info.dir().filePath(base + QStringLiteral(".bak"));
}

// Whether two paths name one file: the same canonical path (for a file not
// made yet, its folder's canonical path and its name), or the same file
// under two names.
bool SameFile(const QString& a, const QString& b) {
    const auto canonical = [](const QString& path) {
        const QFileInfo info(path);
        const QString existing = info.canonicalFilePath();
        if (!existing.isEmpty()) return existing;
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
    };
    if (canonical(a) == canonical(b)) return true;
    struct stat sa {}, sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The other names (hard links) of the file that a settings path leads to,
// besides the path itself and its backup; 0 when it is not there.
nlink_t OtherNames(const QString& path, const QString& backupPath) {
    const QString target = FileLeadTo(path);
    struct stat st {};
    if (target.isEmpty() || ::stat(QFile::encodeName(target).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    nlink_t others = st.st_nlink - 1;
    struct stat backup {};
    if (others > 0 && !backupPath.isEmpty() && ::lstat(QFile::encodeName(backupPath).constData(), &backup) == 0 &&
        backup.st_dev == st.st_dev && backup.st_ino == st.st_ino)
        --others;
    return others;
}

// Saves a settings file. One in place whose folder the disk did not take is
// saved all the same, and the operator is told that a power cut may lose it;
// any other failure raises ETAMRIXERROR. A save puts a new file in the
// place of the old one, whole or not at all: where the old file had other
// names (hard links), they keep the old settings, and the operator is told.
// (Writing into the shared file instead could leave every name with half a
// file at a power cut, and would change a backup's hard link of it.)
void SaveSettingsFile(const TIniFile& ini, const QString& path, bool privateFile,
                      const QString& backupPath = QString()) {
    const nlink_t others = OtherNames(path, backupPath);
    try {
        ini.Save(path, privateFile, backupPath);
    } catch (const EINIFILEUNSYNCED& e) {
        ShowMessageBox(kCaption,
                       QStringLiteral("The settings file ") + path +
                           QStringLiteral(" was saved, but it may not survive a power cut: ") + e.Message(),
                       48);
    }
    if (others > 0)
        ShowMessageBox(kCaption,
                       QStringLiteral("The settings file %1 was saved, but the file had %2 other name%3 (hard "
                                      "link%3), which still hold%4 the settings as they were before: the new settings "
                                      "are in %1 only. To share one settings file, make the other names symbolic "
                                      "links to it")
                           .arg(path)
                           .arg(others)
                           .arg(others == 1 ? QString() : QStringLiteral("s"), others == 1 ? QStringLiteral("s")
                                                                                             : QString()),
                       48);
}

}  // namespace

void SetModuleOpenHandlers(TModuleOpenHandler open, TModuleCloseHandler close) {
    Handlers().open = std::move(open);
    Handlers().close = std::move(close);
}

TGlobal::TGlobal() {
    DeleteLeftoverTempFiles();
    InstancePointer() = this;
}

TGlobal::~TGlobal() {
    try {
        FreeModules();
    } catch (...) {
        // A module that fails its shut-down must not stop the others.
    }
    if (InstancePointer() == this) InstancePointer() = nullptr;
}

TGlobal* TGlobal::Instance() { return InstancePointer(); }

// ---- modules ----------------------------------------------------------------

TModule* TGlobal::Module(int index) const {
    if (index < 0 || index >= ModuleCount())
        throw ETAMRIXERROR(QStringLiteral("Module requested to be read does not exist"));
    return modules_[static_cast<size_t>(index)].get();
}

int TGlobal::IndexOfModule(const QString& name) const {
    // The index keeps, for every upper-cased name, the last module of it.
    const int i = moduleIndex_.value(name.toUpper(), -1);
    return i < ModuleCount() ? i : -1;
}

TModule* TGlobal::FindModule(const QString& name) const {
    const int i = IndexOfModule(name);
    return i < 0 ? nullptr : modules_[static_cast<size_t>(i)].get();
}

QString TGlobal::GetModuleIconFile(const QString& name) const {
    const TModule* module = FindModule(name);
    return module ? module->GetKey(TModule::KeyIconFile) : QString();
}

void TGlobal::OpenModule(TModule* module, intptr_t user) {
    if (module && Handlers().open) Handlers().open(*this, *module, user);
}

void TGlobal::CloseModule(TModule* module) {
    if (module && Handlers().close) Handlers().close(*this, *module);
}

TModule* TGlobal::AddModule(const QString& name, const QString& type, int level) {
    modules_.push_back(std::make_unique<TModule>(name, type, level));
    moduleIndex_.insert(name.toUpper(), ModuleCount() - 1);
    return modules_.back().get();
}

void TGlobal::FreeModules() {
    hardware_ = global_ = database_ = nullptr;
    // Each module is closed while still in the list, so that its shut-down
    // can reach the registry as usual. A failing shut-down does not keep the
    // others from closing; the first failure is raised at the end.
    std::exception_ptr failure;
    while (!modules_.empty()) {
        try {
            CloseModule(modules_.back().get());
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        modules_.pop_back();
    }
    moduleIndex_.clear();
    if (failure) std::rethrow_exception(failure);
}

// ---- merging ------------------------------------------------------------------

QString TGlobal::KeepDescriptor(const QString& oldValue, const QString& newValue, QChar separator) {
    return KeepParameterDescriptor(oldValue, newValue, separator);
}

void TGlobal::MergeSettings(TMODULELIST& target, const QStringList& source, int level, bool newLines,
                            bool keepDescriptors) {
    // First line of every upper-cased name in the target.
    QHash<QString, int> names;
    for (int i = target.Count() - 1; i >= 0; --i) names.insert(TIniFile::LineName(target.Strings(i)).toUpper(), i);
    for (const QString& line : source) {
        const QString name = TIniFile::LineName(line);
        const int i = names.value(name.toUpper(), -1);
        if (i >= 0) {
            if (target.Objects(i) != LevelDefault) continue;  // the first non-default file wins
            QString merged = line;
            if (keepDescriptors && line.contains(QLatin1Char('='))) {
                merged = name + QLatin1Char('=') +
                         KeepDescriptor(TIniFile::LineValue(target.Strings(i)), TIniFile::LineValue(line),
                                        target.Separator());
            }
            target.Put(i, merged);
            target.PutObject(i, level);
        } else if (level == LevelDefault || newLines) {
            names.insert(name.toUpper(), target.AddObject(line, level));
        }
    }
}

// ---- reading ------------------------------------------------------------------

void TGlobal::ReadModuleList(const TIniFile& ini, int level, int* version) {
    for (const QString& line : ini.SectionLines(kModules)) {
        const QString name = TIniFile::LineName(line);
        const QString value = TIniFile::LineValue(line);
        if (FindModule(name)) continue;
        if (SameName(name, QStringLiteral("VERSION"))) {
            *version = TextToIntDef(value, 0);
            continue;
        }
        if (name.isEmpty()) continue;
        QStringList items;
        if (SplitText(value, QLatin1Char('~'), items) < 2) {
            AddModule(name, value, level);
            continue;
        }
        // The one-line declaration of earlier releases. Its key lines are at
        // the default level, so that key sections of any file still change
        // them; a save of the declaring file writes them back (see below).
        const auto item = [&items](int n) { return n < items.size() ? items.at(n) : QString(); };
        TModule* module = AddModule(name, item(0), level);
        TMODULELIST& keys = module->Keys();
        keys.Add(QStringLiteral("Enabled=") + item(1));
        keys.Add(QStringLiteral("Channels=") + item(2));
        keys.Add(QStringLiteral("DllFile=") + item(3));
        keys.Add(QStringLiteral("TestMethod=") + item(4));
        if (TextToBool(item(5))) {
            keys.Add(QStringLiteral("ConfigureText=") + item(8));
            keys.Add(QStringLiteral("ConfigureIcon=Colors.bmp"));
        }
        keys.Add(QStringLiteral("IconFile=") + item(6));
        QString loadMode = item(7);
        if (SameName(item(0), QStringLiteral("INTERNAL")) && !loadMode.isEmpty()) loadMode = QStringLiteral("INTERNAL");
        keys.Add(QStringLiteral("LoadMode=") + loadMode);
        keys.Add(QStringLiteral("Description=") + item(9));
    }
}

void TGlobal::LoadIcon(TModule& module) {
    const QString file = module.GetKey(TModule::KeyIconFile);
    if (file.isEmpty() || module.HasIcon()) return;
    bool ok = false;
    const QString local = SettingsPathToLocal(file, &ok);
    QByteArray bytes;
    QString why;
    if (ok) {
        const QFileInfo info(local);
        const QString path = info.isAbsolute() ? local : LookUpFileInFolder(ProgramFolder(), local).path;
        // Only a regular file of an icon's size: a device, a pipe or a huge
        // file would hold up the start.
        if (ReadRegularFile(path, kMaxIconBytes, &bytes, &why) != TFileCheck::Refused) why.clear();
    }
    if (bytes.isEmpty()) {
        ShowMessageBox(kCaption,
                       QStringLiteral("Error in loading the icon ") + file +
                           (why.isEmpty() ? QString() : QStringLiteral(": ") + why),
                       48);
        return;
    }
    module.SetIcon(bytes);
}

void TGlobal::ReadModuleKeys(const TIniFile& ini, int level) {
    for (const auto& module : modules_) {
        const QStringList lines = ini.SectionLines(module->Name() + QStringLiteral(" MODULE"));
        MergeSettings(module->Keys(), lines, level, module->Level() != LevelDefault, false);
        // The configuration's enable switch adds an Enabled line to a module
        // that had none; it is kept even where other new key lines are not.
        if (level != LevelDefault && module->Keys().IndexOfName(QStringLiteral("Enabled")) < 0) {
            for (const QString& line : lines) {
                if (SameName(TIniFile::LineName(line), QStringLiteral("Enabled"))) {
                    module->Keys().AddObject(line, level);
                    break;
                }
            }
        }
        LoadIcon(*module);
    }
}

void TGlobal::UpgradeModuleParameters(const QString& moduleName, QStringList& lines, int version, int level) {
    if (version >= 2) return;
    if (version <= 0)
        for (QString& line : lines) line.replace(QLatin1Char('~'), QLatin1Char('|'));
    QStringList targets;
    if (moduleName == QLatin1String("GLINTROVER"))
        targets = {QStringLiteral("GLINTROVERHARDWARE"), QStringLiteral("GLINTROVER1HARDWARE")};
    else if (moduleName == QLatin1String("VSGPATTERN") || moduleName == QLatin1String("HARDWARE"))
        targets = {QStringLiteral("VSGPATTERNHARDWARE")};
    if (lines.isEmpty()) return;  // nothing to copy: no module is made up
    for (const QString& targetName : targets) {
        TModule* target = FindModule(targetName);
        if (!target) target = AddModule(targetName, QStringLiteral("HARDWARE"), level);
        QList<QPair<QString, intptr_t>> copied;
        for (const QString& line : lines) copied.append(qMakePair(line, static_cast<intptr_t>(level)));
        ReplaceOrAppend(target->Parameters(), copied);
    }
}

void TGlobal::ReadModuleParameters(const TIniFile& ini, int level, int version) {
    // Modules that an upgrade adds are not read again in this pass.
    const size_t count = modules_.size();
    for (size_t m = 0; m < count; ++m) {
        TModule* module = modules_[m].get();
        QStringList lines = ini.SectionLines(module->Name());
        if (level != LevelDefault) UpgradeModuleParameters(module->Name(), lines, version, level);
        MergeSettings(module->Parameters(), lines, level, module->Level() != LevelDefault, true);
        module->Parameters().SetHeader(module->Name() + QLatin1Char('=') + module->GetKey(TModule::KeyDescription) +
                                       QLatin1Char('|') + module->GetKey(TModule::KeyIconFile));
    }
}

void TGlobal::SetParameterHeaders() {
    for (const auto& module : modules_)
        module->Parameters().SetHeader(module->Name() + QLatin1Char('=') + module->GetKey(TModule::KeyDescription) +
                                       QLatin1Char('|') + module->GetKey(TModule::KeyIconFile));
}

void TGlobal::ReadSettingsFile(const TIniFile& ini, int level) {
    int version = 0;
    ReadModuleList(ini, level, &version);
    ReadModuleKeys(ini, level);
    ReadModuleParameters(ini, level, version);
}

void TGlobal::IncludeModules() {
    for (const auto& module : modules_) {
        const TModule* included = FindModule(module->GetKey(TModule::KeyIncludeModule));
        if (!included || included == module.get()) continue;
        TMODULELIST merged;
        merged.AddStrings(included->Parameters());
        const TMODULELIST& own = module->Parameters();
        QList<QPair<QString, intptr_t>> ownLines;
        for (int i = 0; i < own.Count(); ++i) ownLines.append(qMakePair(own.Strings(i), own.Objects(i)));
        ReplaceOrAppend(merged, ownLines);
        TMODULELIST& params = module->Parameters();
        params.Clear();
        params.AddStrings(merged);
    }
}

QString TGlobal::GlobalFilePath(QString* problem) const {
    problem->clear();
    const QString value = ParameterValue(global_, QStringLiteral("Global INI Path"));
    if (value.isEmpty()) return QString();
    bool ok = false;
    const QString path = SettingsPathToLocal(AddPathTo(ProgramFolder(), value), &ok);
    if (!ok)
        *problem = QStringLiteral("names a drive letter, which this system cannot use");
    else if (SameFile(path, GetString(8)))
        *problem = QStringLiteral("names the default settings file");
    else if (SameFile(path, GetString(9)))
        *problem = QStringLiteral("names the local settings file");
    return path;
}

void TGlobal::LoadSettings() {
    levelUnreadable_[LevelLocal] = levelUnreadable_[LevelGlobal] = false;
    levelFileRead_[LevelLocal] = levelFileRead_[LevelGlobal] = false;
    // 1-2: the default file (several files differing from its name only in
    // case are refused here, as is the local file's like below).
    QString defaultFile;
    try {
        defaultFile = FindFileInFolder(ProgramFolder(), QStringLiteral("TAMRIX.INI"));
    } catch (const ETAMRIXERROR& e) {
        throw ETAMRIXERROR(kFatal + e.Message());
    }
    // Nothing there, or a link leading nowhere, is a file the start cannot
    // find; something that is not a file (a folder, a pipe, a link to a
    // folder) is refused by the reading in words that say what it is.
    if (CheckRegularFile(defaultFile, nullptr) == TFileCheck::Missing)
        throw ETAMRIXERROR(kFatal + QStringLiteral("Unable to find the configuration file ") + defaultFile);
    TIniFile ini;
    try {
        ini.Load(defaultFile);
    } catch (const ETAMRIXERROR& e) {
        throw ETAMRIXERROR(kFatal + e.Message());
    }
    ReadSettingsFile(ini, LevelDefault);
    // 3: included modules start from another module's parameters.
    IncludeModules();
    // 4: the local file.
    try {
        if (ini.Load(FindFileInFolder(ProgramFolder(), QStringLiteral("TXLOCAL.INI")))) {
            levelFileRead_[LevelLocal] = true;
            ReadSettingsFile(ini, LevelLocal);
        }
    } catch (const ETAMRIXERROR& e) {
        levelUnreadable_[LevelLocal] = true;
        ShowMessageBox(kCaption, e.Message(), 48);
    }
    // 5: the three modules the program cannot do without.
    global_ = FindModule(QStringLiteral("GLOBAL"));
    database_ = FindModule(QStringLiteral("DATABASE"));
    hardware_ = FindModule(QStringLiteral("HARDWARE"));
    if (!global_ || !database_ || !hardware_)
        throw ETAMRIXERROR(kFatal + QStringLiteral("Default INI file does not contain GLOBAL or DATABASE sections"));
    // 6: the global file.
    QString problem;
    const QString globalFile = GlobalFilePath(&problem);
    if (!problem.isEmpty()) {
        // A drive letter names nothing here, and the default or the local
        // file cannot be the global one as well: no global file is read.
        ShowMessageBox(kCaption,
                       QStringLiteral("The GLOBAL INI path ") +
                           ParameterValue(global_, QStringLiteral("Global INI Path")) + QLatin1Char(' ') + problem +
                           QStringLiteral("; no global settings are read"),
                       48);
    } else if (!globalFile.isEmpty() && CheckRegularFile(globalFile, nullptr) != TFileCheck::Missing) {
        // (Something there that is not a file is refused by the reading.)
        try {
            ini.Load(globalFile);
            levelFileRead_[LevelGlobal] = true;
            ReadSettingsFile(ini, LevelGlobal);
        } catch (const ETAMRIXERROR& e) {
            levelUnreadable_[LevelGlobal] = true;
            ShowMessageBox(kCaption, e.Message(), 48);
        }
    } else if (GetOption(10)) {
        ShowMessageBox(kCaption, QStringLiteral("Unable to find the GLOBAL INI configuration file ") + globalFile, 48);
    }
    SetParameterHeaders();
    HashOperatorPassword(true);
    loadedGlobalLines_ = LevelFile(LevelGlobal).ToBytes();
    SetPlaySounds(GetOption(8));
    // 7: the database file.
    OfferDefaultDatabase();
}

void TGlobal::OfferDefaultDatabase() {
    const QString value = GetString(5);
    if (value.isEmpty() || !GetOption(12)) return;
    // As the connection reads the path: a server's database, a share, a
    // drive and a path it refuses are no file of this computer to make.
    const TDatabaseTarget target = ResolveDatabasePath(MakeConnectionPath(value, GetOption(3)));
    if (!target.valid || target.server) return;
    const QString path = target.localFile;
    if (QFileInfo::exists(path)) return;
    const int answer = ShowMessageBox(kCaption,
                                      QStringLiteral("Unable to find default database ") + value +
                                          QStringLiteral(" , do you want to create a new database"),
                                      52);
    if (answer != 6) return;
    const TDatabaseTemplate empty = FindDatabaseTemplate();
    QString reason = empty.missing ? QStringLiteral("Unable to find empty database") : empty.problem;
    // The patient database is readable by its owner only, and in place
    // only when whole; a file put there meanwhile stays as it is.
    if (!empty.path.isEmpty() && CopyDatabaseTemplate(empty.path, path, false, &reason)) return;
    ShowMessageBox(kCaption, QStringLiteral("Unable to create the database ") + value + QStringLiteral(": ") + reason,
                   48);
}

void TGlobal::HashOperatorPassword(bool writeBack) {
    if (!global_) return;
    TMODULELIST& params = global_->Parameters();
    const int i = params.IndexOfName(QStringLiteral("Operator Password"));
    if (i < 0) return;
    const QString line = params.Strings(i);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    const QString value = line.mid(eq + 1);
    const qsizetype cut = value.lastIndexOf(params.Separator());
    if (cut < 0) return;  // only a descriptor: no password
    QStringList items = value.left(cut).split(params.Separator());
    bool changed = false;
    for (QString& item : items) {
        if (item.isEmpty() || IsPasswordHash(item)) continue;
        item = HashPassword(item);
        changed = true;
    }
    if (!changed) return;
    const QString hashed = items.join(params.Separator()) + value.mid(cut);
    params.Put(i, line.left(eq + 1) + hashed);
    // A clear-text password read from a file that we write is replaced there
    // at once by its hash.
    const int level = static_cast<int>(params.Objects(i));
    if (writeBack && (level == LevelLocal || level == LevelGlobal))
        WriteKeyDirect(level, global_->Name(), line.left(eq), hashed);
}

// ---- saving ---------------------------------------------------------------------

bool TGlobal::ReportSaveFailure(const QString& fileName, const QString& reason) const {
    ShowMessageBox(kCaption,
                   QStringLiteral("The settings file ") + fileName + QStringLiteral(" was not saved: ") + reason +
                       QStringLiteral(". The previous file is kept."),
                   48);
    return false;
}

bool TGlobal::SaveSettings(const QString& fileName, int level) {
    if (level < LevelLocal || level > LevelGlobal)
        return ReportSaveFailure(fileName, QStringLiteral("the default settings file is never written"));
    if (levelUnreadable_[level])
        return ReportSaveFailure(fileName, QStringLiteral("the file could not be read when the settings were loaded"));
    // A password typed in the configuration is stored as its hash only.
    HashOperatorPassword(false);
    // The database password never goes into the shared global file: it
    // moves to the station's private local file first.
    if (level == LevelGlobal && database_) {
        TMODULELIST& params = database_->Parameters();
        const int i = params.IndexOfName(QStringLiteral("Password"));
        if (i >= 0 && params.Objects(i) == LevelGlobal) {
            if (!WriteKeyDirect(LevelLocal, database_->Name(), QStringLiteral("Password"), params.ValueAt(i)))
                return ReportSaveFailure(fileName, QStringLiteral("the database password could not be moved to the "
                                                                  "local settings file"));
            params.PutObject(i, LevelLocal);
        }
    }
    const TIniFile ini = LevelFile(level);
    try {
        SaveSettingsFile(ini, fileName, level == LevelLocal, BackupName(fileName));
    } catch (const ETAMRIXERROR& e) {
        return ReportSaveFailure(fileName, e.Message());
    }
    if (level == LevelGlobal) loadedGlobalLines_ = ini.ToBytes();
    return true;
}

TIniFile TGlobal::LevelFile(int level) const {
    TIniFile ini;
    QStringList lines{QStringLiteral("VERSION=2")};
    for (const auto& module : modules_)
        if (module->Level() == level) lines.append(module->Name() + QLatin1Char('=') + module->Type());
    ini.AppendSection(kModules, lines);
    const auto linesOfLevel = [](const TMODULELIST& list, int first, int second) {
        QStringList out;
        for (int i = 0; i < list.Count(); ++i)
            if (list.Objects(i) == first || list.Objects(i) == second) out.append(list.Strings(i));
        return out;
    };
    for (const auto& module : modules_) {
        // A module that this file declares has default-level keys only from
        // a one-line declaration of an earlier release; they are written as
        // keys of this file so that the new declaration keeps them.
        const int keyLevel = module->Level() == level ? LevelDefault : level;
        lines = linesOfLevel(module->Keys(), level, keyLevel);
        if (!lines.isEmpty()) ini.AppendSection(module->Name() + QStringLiteral(" MODULE"), lines);
        lines = linesOfLevel(module->Parameters(), level, level);
        if (!lines.isEmpty()) ini.AppendSection(module->Name(), lines);
    }
    return ini;
}

bool TGlobal::SaveLevelFile(const QString& path, int level) {
    // A file that was not there when the settings were read, and is there
    // now, holds settings this registry has never seen: it is not replaced.
    if (!levelFileRead_[level] && !levelUnreadable_[level] && QFileInfo::exists(path))
        return ReportSaveFailure(path, QStringLiteral("the file was made after the settings were read; "
                                                      "load the settings again first"));
    if (!SaveSettings(path, level)) return false;
    levelFileRead_[level] = true;
    return true;
}

bool TGlobal::SaveLocalSettings() { return SaveLevelFile(GetString(9), LevelLocal); }

bool TGlobal::SaveGlobalSettings() {
    QString problem;
    const QString path = GlobalFilePath(&problem);
    if (path.isEmpty() || !GlobalLinesChanged()) return true;
    if (!problem.isEmpty())
        return ReportSaveFailure(ParameterValue(global_, QStringLiteral("Global INI Path")),
                                 QStringLiteral("the path ") + problem);
    return SaveLevelFile(path, LevelGlobal);
}

bool TGlobal::GlobalLinesChanged() const {
    // A database password read from the shared file is still to be moved
    // out of it (see SaveSettings).
    if (database_) {
        const TMODULELIST& params = database_->Parameters();
        const int i = params.IndexOfName(QStringLiteral("Password"));
        if (i >= 0 && params.Objects(i) == LevelGlobal) return true;
    }
    return LevelFile(LevelGlobal).ToBytes() != loadedGlobalLines_;
}

bool TGlobal::WriteKeyDirect(int level, const QString& section, const QString& key, const QString& value) {
    QString path;
    if (level == LevelLocal) {
        path = GetString(9);
    } else {
        QString problem;
        path = GlobalFilePath(&problem);
        if (path.isEmpty() || !problem.isEmpty())
            return ReportSaveFailure(path, QStringLiteral("no usable global settings file is named"));
    }
    if (levelUnreadable_[level])
        return ReportSaveFailure(path, QStringLiteral("the file could not be read when the settings were loaded"));
    try {
        TIniFile ini;
        const bool existed = ini.Load(path);
        ini.WriteString(section, key, value);
        SaveSettingsFile(ini, path, level == LevelLocal);
        // A file made here holds only what this registry wrote.
        if (!existed) levelFileRead_[level] = true;
    } catch (const ETAMRIXERROR& e) {
        return ReportSaveFailure(path, e.Message());
    }
    return true;
}

void TGlobal::Reload(const std::function<void()>& beforeOpening) {
    FreeModules();
    LoadSettings();
    if (beforeOpening) beforeOpening();
    for (int i = 0; i < ModuleCount(); ++i) {
        TModule* module = Module(i);
        const int mode = module->GetLoadMode();
        if (mode == TModule::LoadInternal || mode == TModule::LoadStatic) OpenModule(module, 0);
    }
    stimulatorButtons_ = ParameterIndex(global_, QStringLiteral("Stimulator Buttons")) == 1;
}
