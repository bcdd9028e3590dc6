#pragma once

#include "core/module_list.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

// The entry of a module and the host's database service: (user value,
// command code, argument X, argument Y) -> result.
using TModuleEntry = std::function<int32_t(intptr_t user, int32_t command, intptr_t x, intptr_t y)>;

// Finds the entry function compiled into the program for a module name
// (compared without regard to case); an empty function when the name is not
// one the program serves. The module framework installs the binder at start;
// without one no module binds.
using TModuleBinder = std::function<TModuleEntry(const QString& moduleName)>;
void SetModuleBinder(TModuleBinder binder);

// Settings levels: the file a line or a module came from.
enum TSettingsLevel : int {
    LevelDefault = 0,  // "TAMRIX.INI", never written
    LevelLocal = 1,    // "TXLOCAL.INI"
    LevelGlobal = 2,   // the file named by the GLOBAL parameter "Global INI Path"
};

// One module of the settings registry: its name and type, the file level that
// declared it, its key lines (how it is loaded and shown) and its parameter
// lines (its settings). Every key and parameter line carries its level as the
// line's object value.
class TModule {
public:
    // Key indexes of GetKey/GetFlag.
    enum : int {
        KeyTestMethod = 0,
        KeyDescription = 1,
        KeyConfigureText = 2,
        KeyDllFile = 3,
        KeyIconFile = 4,
        KeyEnabled = 5,
        KeyConfigureIcon = 7,
        KeyCalibrateText = 8,
        KeyCalibrateIcon = 9,
        KeyEntryFunction = 10,
        KeyIncludeModule = 11,
        KeyChannels = 12,
        KeyHidden = 13,
        KeyLoadMode = -1,
    };
    // Load modes of GetLoadMode.
    enum : int { LoadNone = 0, LoadInternal = 1, LoadStatic = 2, LoadDynamic = 3 };

    TModule() = default;
    TModule(const QString& name, const QString& type, int level);

    QString Name() const { return name_; }
    QString Type() const { return type_; }
    void SetType(const QString& type) { type_ = type; }
    int Level() const { return level_; }
    void SetLevel(int level) { level_ = level; }

    TMODULELIST& Keys() { return keys_; }
    const TMODULELIST& Keys() const { return keys_; }
    TMODULELIST& Parameters() { return parameters_; }
    const TMODULELIST& Parameters() const { return parameters_; }

    // The icon file's bytes, empty when the module has none.
    const QByteArray& Icon() const { return icon_; }
    bool HasIcon() const { return !icon_.isEmpty(); }
    void SetIcon(const QByteArray& icon) { icon_ = icon; }

    // The key name of an index ("" for 6 and unknown indexes).
    static QString KeyName(int index);
    // The value of the key of that index; index 6 always "0"; empty when absent.
    QString GetKey(int index) const;
    // "INTERNAL" 1, "STATIC" 2, "DYNAMIC" 3 (any case), anything else 0.
    int GetLoadMode() const;
    // -3 key Information as a boolean; -2 type TESTMETHOD; -1 type STIMULUS;
    // other indexes the key: empty gives true for Enabled and false otherwise,
    // a caption (2, 8) that is not empty gives true, otherwise the part after
    // a first "=" (or all) read as a boolean.
    bool GetFlag(int index) const;
    bool IsHidden() const { return GetFlag(KeyHidden); }
    // Index 5: when the key line Enabled exists, sets it to "True"/"False" and
    // moves it to the local level. Other indexes and a missing line: nothing.
    void SetFlag(int index, bool value);

    // Binds the entry function through the program's binder: true without
    // binding for load mode 0; otherwise true when a function was bound.
    bool BindEntry();
    bool IsAvailable() { return GetFlag(KeyEnabled) && BindEntry(); }
    void SetEnabled(bool value) {
        if (BindEntry()) SetFlag(KeyEnabled, value);
    }

    // Module framework state: version word, open count, entry function.
    int32_t Version() const { return version_; }
    void SetVersion(int32_t version) { version_ = version; }
    int32_t OpenCount() const { return openCount_; }
    void SetOpenCount(int32_t count) { openCount_ = count; }
    intptr_t LibraryHandle() const { return 0; }
    const TModuleEntry& Entry() const { return entry_; }

    // A full copy of another module (lists with levels, state, icon).
    void Assign(const TModule& source);

private:
    QByteArray icon_;
    int level_ = LevelDefault;
    QString name_;
    QString type_;
    TMODULELIST keys_;
    TMODULELIST parameters_;
    int32_t version_ = 0;
    int32_t openCount_ = 0;
    TModuleEntry entry_;
};
