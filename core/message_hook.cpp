/*
 * Sends message boxes to the installed handler, or logs them and returns a default answer. A
 * thread-local counter kept by TNotesToLog sends Ok-only notes to the log. ShowWarningOnce
 * remembers, under a mutex, every text it has shown in the process.
 */
#include "core/message_hook.h"

#include <QMutex>
#include <QSet>
#include <QtDebug>

namespace {
MessageHandler& Handler() {
    static MessageHandler handler;
    return handler;
}
thread_local int notesToLog = 0;
}  // namespace

TNotesToLog::TNotesToLog() { ++notesToLog; }
TNotesToLog::~TNotesToLog() { --notesToLog; }

void SetMessageHandler(MessageHandler handler) { Handler() = std::move(handler); }

int ShowMessageBox(const QString& caption, const QString& text, int flags) {
    // Low four bits of zero mean a single Ok button: 48 goes to the log here, while 36 (low bits
    // 4) still asks.
    if (notesToLog > 0 && (flags & 0x0F) == 0) {
        qWarning().noquote() << text;
        return 1;
    }
    if (Handler()) return Handler()(caption, text, flags);
    qWarning().noquote() << caption << ":" << text;
    // Without anyone to ask, questions answer No and the rest OK.
    const int buttons = flags & 0x0F;
    if (buttons == 4 || buttons == 3) return 7;
    return 1;
}

void ShowWarningOnce(const QString& text) {
    static QMutex mutex;
    static QSet<QString> told;
    {
        const QMutexLocker lock(&mutex);
        // The text is recorded before the box is shown, so a second caller that arrives while the
        // first box is open is already turned away.
        if (told.contains(text)) return;
        told.insert(text);
    }
    ShowMessageBox(QString(), text, 48);
}
