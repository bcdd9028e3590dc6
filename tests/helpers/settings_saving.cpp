// A station saving its local settings file, as a program of its own, for the
// tests that look at how the file is put on the disk (with the file trace
// preloaded). In the program folder given it reads the settings files and
// saves the local one; every message is written to standard output as
// "box TEXT", and it ends with "result 1" or "result 0".
#include "core/message_hook.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (app.arguments().size() < 2) {
        std::fputs("settings_saving FOLDER\n", stderr);
        return 2;
    }
    SetProgramFolder(app.arguments().at(1));
    SetMessageHandler([](const QString&, const QString& text, int) {
        std::printf("box %s\n", qPrintable(text));
        return 1;
    });
    bool saved = false;
    {
        TGlobal registry;
        registry.LoadSettings();
        saved = registry.SaveLocalSettings();
    }
    std::printf("result %d\n", saved ? 1 : 0);
    return 0;
}
