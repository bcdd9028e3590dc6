// A station importing a transfer file, for the tests of two stations at
// once: it loads the settings of the program folder named by its first
// argument, connects to the database they name, says "importing" on
// standard output, brings in the file named by its second argument and
// ends. Every message box it shows is written to standard output (its text
// on one line) and answered with its first button.
#include "helper_support.h"

#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "database/sql_base.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touchkit_init.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    InitTouchKit();
    SetProgramFolder(QString::fromLocal8Bit(argv[1]));
    TGlobal registry;
    registry.LoadSettings();
    TSQLBASE base(registry);
    base.SetConnected(true);
    if (!base.IsConnected()) return 3;

    QPointer<QWidget> answered;
    QTimer boxes;
    boxes.setInterval(10);
    QObject::connect(&boxes, &QTimer::timeout, [&answered]() {
        auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
        if (!box || box == answered || !box->isVisible()) return;
        answered = box;
        Say(qPrintable(QStringLiteral("box: ") + box->MessageText().replace(QLatin1Char('\n'), QLatin1Char(' '))));
        for (TTouchBtn* button : box->findChildren<TTouchBtn*>()) {
            if (!button->isVisible()) continue;
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    });
    boxes.start();
    Say("importing");
    const bool imported = base.ImportFromFile(QString::fromLocal8Bit(argv[2]));
    Say(imported ? "imported: 1" : "imported: 0");
    return 0;
}
