#pragma once

#include "core/ini_file.h"
#include "core/module.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TTRANSFERBUFFER;

// Opening and closing of modules belongs to the module framework: it installs
// these handlers (version check and initialise on the first open, shut-down on
// the last close). Without them, opening and closing do nothing.
using TModuleOpenHandler = std::function<void(class TGlobal& registry, TModule& module, intptr_t user)>;
using TModuleCloseHandler = std::function<void(class TGlobal& registry, TModule& module)>;
void SetModuleOpenHandlers(TModuleOpenHandler open, TModuleCloseHandler close);

// TGlobal: the settings and module registry. It reads the three settings
// files of increasing locality (default "TAMRIX.INI", local "TXLOCAL.INI",
// the global file named by "Global INI Path") into one list of modules, each
// with its key lines and parameter lines, remembers for every line the level
// of the file that set it, and writes the lines of one level back to that
// level's file. The default file is never written.
class TGlobal {
public:
    // Makes the empty registry and deletes the temporary files that ended
    // programs left (never those of a running one, see temp_folder.h). The
    // newest registry is the program-wide one.
    TGlobal();
    // Closes every module once, from the last to the first, and frees it.
    ~TGlobal();
    TGlobal(const TGlobal&) = delete;
    TGlobal& operator=(const TGlobal&) = delete;

    // The program-wide registry (null when there is none).
    static TGlobal* Instance();

    // ---- loading and saving ------------------------------------------------
    // Reads the default, local and global files into the module list (which
    // the caller starts empty). A missing default file, or a default file
    // without the GLOBAL, DATABASE or HARDWARE module, raises ETAMRIXERROR
    // whose text begins "TAMRIX fatal error: ".
    void LoadSettings();
    // Closes and frees every module, loads the settings again, opens every
    // INTERNAL and STATIC module, caches "Stimulator Buttons" and hands the
    // Play Sounds option to the sound cues. Errors reach the caller.
    // `beforeOpening`, when given, runs once the settings are loaded and
    // before the first module opens (a program's in-memory adjustments).
    void Reload(const std::function<void()>& beforeOpening = {});
    // Writes the lines of one level to a file: the old file becomes the ".bak"
    // twin and the new one is written under a temporary name, flushed and
    // renamed into place, so a failed save keeps the previous file. A failure
    // is shown to the operator and gives false.
    bool SaveSettings(const QString& fileName, int level);
    bool SaveLocalSettings();
    // Writes the global file only when one of its lines or module
    // declarations changed since it was read or saved; does nothing (true)
    // when no global file is named or nothing changed.
    bool SaveGlobalSettings();

    // ---- modules -----------------------------------------------------------
    int ModuleCount() const { return static_cast<int>(modules_.size()); }
    // Raises ETAMRIXERROR "Module requested to be read does not exist" for an
    // index outside the list.
    TModule* Module(int index) const;
    // Search from the last module to the first, names without regard to case.
    TModule* FindModule(const QString& name) const;
    int IndexOfModule(const QString& name) const;
    QString GetModuleIconFile(const QString& name) const;
    // True when the module exists and its entry binds; otherwise tells the
    // operator "MODULE <name> is not enabled or registered with the current
    // program" and gives false. (Module framework, module_registry.cpp.)
    bool CheckModule(const QString& name);
    TModule* HardwareModule() const { return hardware_; }
    TModule* GlobalModule() const { return global_; }
    TModule* DatabaseModule() const { return database_; }
    // Through the module framework's handlers.
    void OpenModule(TModule* module, intptr_t user = 0);
    void CloseModule(TModule* module);

    // The database service the main screen installs (empty until then).
    void SetDatabaseCallback(TModuleEntry callback) { databaseCallback_ = std::move(callback); }
    const TModuleEntry& DatabaseCallback() const { return databaseCallback_; }

    // ---- values by index -----------------------------------------------------
    // Texts 0-23, options 0-12 and integers 0-11; other indexes give the
    // empty text, false and 0.
    QString GetString(int index) const;
    bool GetOption(int index) const;
    int32_t GetInteger(int index) const;
    // Index 0: the backup date (a whole day number) into DATABASE "Backup
    // Date"; index 5: the site number into GLOBAL "Serial Number". Each is
    // written at once into the local file (made when there is none) and kept
    // at the local level.
    void SetInteger(int index, int32_t value);
    // Index 5: the database path, moved to the local level, local file saved.
    void SetString(int index, const QString& value);
    // Index 9: the stimulator-buttons flag, in memory only.
    void SetOption(int index, bool value);

    // Exact comparison of an entry with the operator password (kept hashed;
    // text 6 gives the hash, never the password).
    bool CheckOperatorPassword(const QString& entered) const;

    // ---- system information ----------------------------------------------------
    // The program file's four-part version, "1.1980.101.0" when unreadable.
    static QString GetProgramVersion();
    static QString GetComputerName();
    static QString GetUserName();
    static QString GetOSVersion();
    static QString GetTotalMemory();
    // Description and value lines: "Tamrix Version", "Build" (per build flag),
    // "OS Version", "Log-in name", "Computer name", "Total memory".
    static QStringList SystemInfoLines();
    static void GetSystemInfo(TTRANSFERBUFFER* buffer);

    // Makes the program the system shell or gives the shell back; this system
    // has no such switch, so the operator is told and false comes back.
    bool SetWindowsShell(bool restore);

    // ---- helpers shared with the tests and the configuration screens ---------
    // Merges settings lines into a list (see the registry's rules).
    static void MergeSettings(TMODULELIST& target, const QStringList& source, int level, bool newLines,
                              bool keepDescriptors);
    // The parameter value with the descriptor of `oldValue` whose selected
    // index is that of `newValue`'s descriptor.
    static QString KeepDescriptor(const QString& oldValue, const QString& newValue, QChar separator);

private:
    void ReadSettingsFile(const TIniFile& ini, int level);
    void ReadModuleList(const TIniFile& ini, int level, int* version);
    void ReadModuleKeys(const TIniFile& ini, int level);
    void ReadModuleParameters(const TIniFile& ini, int level, int version);
    void UpgradeModuleParameters(const QString& moduleName, QStringList& lines, int version, int level);
    void IncludeModules();
    void SetParameterHeaders();
    void LoadIcon(TModule& module);
    void OfferDefaultDatabase();
    // Replaces a clear-text operator password by its hash; with writeBack,
    // also in the local or global file it came from.
    void HashOperatorPassword(bool writeBack);
    bool WriteKeyDirect(int level, const QString& section, const QString& key, const QString& value);
    bool SaveLevelFile(const QString& path, int level);
    bool ReportSaveFailure(const QString& fileName, const QString& reason) const;
    TModule* AddModule(const QString& name, const QString& type, int level);
    void FreeModules();
    // The global file's path (empty when none is named); `problem` says why
    // it cannot be used (a drive letter, or it names the default or the
    // local file), empty when it can.
    QString GlobalFilePath(QString* problem) const;
    // The file of one level as a save writes it.
    TIniFile LevelFile(int level) const;
    bool GlobalLinesChanged() const;
    QString ParameterValue(const TModule* module, const QString& name) const;
    int32_t ParameterIndex(const TModule* module, const QString& name) const;

    bool stimulatorButtons_ = false;
    TModule* hardware_ = nullptr;
    TModule* global_ = nullptr;
    TModule* database_ = nullptr;
    std::vector<std::unique_ptr<TModule>> modules_;
    QHash<QString, int> moduleIndex_;  // upper-cased name -> last module of that name
    TModuleEntry databaseCallback_;
    // A file that exists but could not be read is never replaced by a save.
    bool levelUnreadable_[3] = {false, false, false};
    // Whether the level's file was there and read at the last load.
    bool levelFileRead_[3] = {true, false, false};
    // The global level's file as it stood after the last load or save.
    QByteArray loadedGlobalLines_;
};
