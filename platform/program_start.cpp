/*
 * Turns a parameter text into an argument list and starts a program detached with that list, with
 * no shell in between.
 */
#include "platform/program_start.h"

#include <QProcess>

QStringList SplitCommandLine(const QString& parameters) {
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    const qsizetype n = parameters.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = parameters[i];
        if (c == QLatin1Char('"')) {
            inArgument = true;
            // Example: the text say ""hi"" wrapped in quotes gives the single argument say "hi".
            // The text x "a b" "" gives three arguments: x, then a b, then an empty one, because a
            // quote alone marks an argument as begun.
            if (quoted && i + 1 < n && parameters[i + 1] == QLatin1Char('"')) {
                current += c;  // "" inside quotes is one quote
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inArgument) arguments.append(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) arguments.append(current);
    return arguments;
}

bool StartProgram(const QString& program, const QStringList& arguments, QString* errorText) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (process.startDetached()) return true;
    if (errorText) {
        *errorText = process.errorString();
        // errorString may be empty, so a fixed sentence is given instead of leaving the caller
        // nothing to show.
        if (errorText->isEmpty()) *errorText = QStringLiteral("The program could not be started");
    }
    return false;
}
