/*
 * Turns a settings port name into a device path. It checks the override table first, then the
 * fixed COM numbering. The override table is a function-local static that SetComPortMap replaces
 * whole and ComPortMapTable copies out.
 */
#include "hardware/com_port_names.h"

namespace {
ComPortMap& Table() {
    static ComPortMap table;
    return table;
}
}  // namespace

QString ComPortDevicePath(const QString& portName, const ComPortMap& overrides) {
    const QString name = portName.trimmed();
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) {
        if (it.key().trimmed().compare(name, Qt::CaseInsensitive) == 0) return it.value();
    }
    if (!name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) return {};
    bool ok = false;
    const int number = name.mid(3).toInt(&ok);
    // The number must print back exactly as written, so "COM01" is refused even though it parses
    // to 1.
    if (!ok || number < 1 || number > 255 || name.mid(3) != QString::number(number)) return {};
    if (number <= 4) return QStringLiteral("/dev/ttyS%1").arg(number - 1);
    return QStringLiteral("/dev/ttyUSB%1").arg(number - 5);
}

void SetComPortMap(const ComPortMap& overrides) { Table() = overrides; }

ComPortMap ComPortMapTable() { return Table(); }
