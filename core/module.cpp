/*
 * Implements the registry module. Keys are found by turning an index into a key name and searching
 * the key lines for name=value. Flags and the load mode are read from those values. Entry
 * functions come from one process-wide binder set by SetModuleBinder. Each BindEntry call for a
 * loadable module replaces the stored entry, so IsAvailable (once enabled) and SetEnabled bind
 * again every time they run.
 */
#include "core/module.h"

#include "core/conversions.h"

namespace {
TModuleBinder& Binder() {
    static TModuleBinder binder;
    return binder;
}
}  // namespace

void SetModuleBinder(TModuleBinder binder) { Binder() = std::move(binder); }

TModule::TModule(const QString& name, const QString& type, int level) : level_(level), name_(name), type_(type) {}

QString TModule::KeyName(int index) {
    switch (index) {
        case KeyTestMethod: return QStringLiteral("TestMethod");
        case KeyDescription: return QStringLiteral("Description");
        case KeyConfigureText: return QStringLiteral("ConfigureText");
        case KeyDllFile: return QStringLiteral("DllFile");
        case KeyIconFile: return QStringLiteral("IconFile");
        case KeyEnabled: return QStringLiteral("Enabled");
        case KeyConfigureIcon: return QStringLiteral("ConfigureIcon");
        case KeyCalibrateText: return QStringLiteral("CalibrateText");
        case KeyCalibrateIcon: return QStringLiteral("CalibrateIcon");
        case KeyEntryFunction: return QStringLiteral("EntryFunction");
        case KeyIncludeModule: return QStringLiteral("IncludeModule");
        case KeyChannels: return QStringLiteral("Channels");
        case KeyHidden: return QStringLiteral("Hidden");
        case KeyLoadMode: return QStringLiteral("LoadMode");
        default: return QString();
    }
}

QString TModule::GetKey(int index) const {
    if (index == 6) return QStringLiteral("0");
    const QString key = KeyName(index);
    if (key.isEmpty()) return QString();
    return keys_.Values(key);
}

int TModule::GetLoadMode() const {
    const QString mode = GetKey(KeyLoadMode);
    if (mode.compare(QLatin1String("INTERNAL"), Qt::CaseInsensitive) == 0) return LoadInternal;
    if (mode.compare(QLatin1String("STATIC"), Qt::CaseInsensitive) == 0) return LoadStatic;
    if (mode.compare(QLatin1String("DYNAMIC"), Qt::CaseInsensitive) == 0) return LoadDynamic;
    return LoadNone;
}

bool TModule::GetFlag(int index) const {
    switch (index) {
        case -3: return TextToBool(keys_.Values(QStringLiteral("Information")));
        case -2: return type_ == QLatin1String("TESTMETHOD");
        case -1: return type_ == QLatin1String("STIMULUS");
        default: break;
    }
    const QString value = GetKey(index);
    // An empty value covers both a missing line and "Enabled=" with nothing after it, so a module
    // that lacks the Enabled line counts as enabled.
    if (value.isEmpty()) return index == KeyEnabled;
    if (index == KeyConfigureText || index == KeyCalibrateText) return true;
    // Values has already removed the key's own name, so this "=" is inside the value: a value
    // "x=Yes" is read as "Yes".
    const qsizetype eq = value.indexOf(QLatin1Char('='));
    return TextToBool(eq < 0 ? value : value.mid(eq + 1));
}

void TModule::SetFlag(int index, bool value) {
    if (index != KeyEnabled) return;
    const int i = keys_.IndexOfName(QStringLiteral("Enabled"));
    if (i < 0) return;
    keys_.SetValueAt(i, value ? QStringLiteral("True") : QStringLiteral("False"));
    // Key-line objects hold the settings level, so writing LevelLocal records the change against
    // the local file.
    keys_.PutObject(i, LevelLocal);
}

bool TModule::BindEntry() {
    // Load mode 0 needs no function, so the stored entry is left as it was.
    if (GetLoadMode() == LoadNone) return true;
    // With no binder the entry is cleared. A binder that does not know the name also returns an
    // empty function, so both cases return false.
    entry_ = Binder() ? Binder()(name_) : TModuleEntry();
    return static_cast<bool>(entry_);
}

void TModule::Assign(const TModule& source) {
    // Self-assignment is skipped. Otherwise each member is copied, including the open count and
    // the bound entry.
    if (this == &source) return;
    keys_.Assign(source.keys_);
    parameters_.Assign(source.parameters_);
    version_ = source.version_;
    openCount_ = source.openCount_;
    entry_ = source.entry_;
    level_ = source.level_;
    name_ = source.name_;
    type_ = source.type_;
    icon_ = source.icon_;
}
