/*
 * Builds one section's parameter list in two passes: first every default-file line is added and
 * indexed by its upper-cased name, then each matching local line overwrites its slot. The
 * overwrite goes through KeepParameterDescriptor, so the stored line keeps the default value's
 * descriptor.
 */
#include "core/settings_section.h"

#include "core/attributes.h"
#include "core/ini_file.h"
#include "core/module_list.h"

#include <QHash>

void ReadSettingsSection(const QString& defaultFile, const QString& localFile, const QString& section,
                         TMODULELIST& parameters) {
    parameters.Clear();
    TIniFile defaults;
    defaults.Load(defaultFile);
    QHash<QString, int> names;
    // QHash::insert replaces earlier entries, so with duplicate default names a local line
    // overwrites only the last default line of that name.
    for (const QString& line : defaults.SectionLines(section))
        names.insert(TIniFile::LineName(line).toUpper(), parameters.Add(line));
    TIniFile local;
    local.Load(localFile);
    for (const QString& line : local.SectionLines(section)) {
        const QString name = TIniFile::LineName(line);
        const int i = names.value(name.toUpper(), -1);
        // Local lines whose name the defaults lack, or that have no '=', leave the default line as
        // it was.
        if (i < 0 || !line.contains(QLatin1Char('='))) continue;
        parameters.Put(i, name + QLatin1Char('=') +
                              KeepParameterDescriptor(TIniFile::LineValue(parameters.Strings(i)),
                                                      TIniFile::LineValue(line), parameters.Separator()));
    }
}
