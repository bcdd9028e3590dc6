/*
 * Checks that a parameter string is split into arguments as a command line is, with whitespace,
 * double quotes, doubled quotes and an unclosed quote, and that StartProgram runs a program with
 * such a list and no shell, returning false with an error text when the program cannot start.
 */
#include "platform/program_start.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

TEST(ProgramStart, SplitsParametersLikeACommandLine) {
    const struct {
        const char* text;
        QStringList args;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b", {"a", "b"}},
        {"  a\t b  ", {"a", "b"}},
        {"\"C:\\My Files\\x.txt\" -v", {"C:\\My Files\\x.txt", "-v"}},
        {"pre\"fix mid\"post", {"prefix midpost"}},
        {"\"\"", {""}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"a;rm -rf /", {"a;rm", "-rf", "/"}},
        {"\"unclosed arg", {"unclosed arg"}},
    };
    // Quotes group text and then vanish, a doubled quote inside quotes gives one quote, a
    // semicolon is plain text, and an unclosed quote runs to the end.
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(QString::fromLatin1(c.text)), c.args) << c.text;
}

TEST(ProgramStart, StartsWithArgumentsAndNoShell) {
    TestFolder folder;
    const QString out = folder.File(QStringLiteral("out.txt"));
    // The shell metacharacters reach the program as plain text.
    ASSERT_TRUE(StartProgram(QStringLiteral("/bin/sh"),
                             {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$1\" > \"$2\""), QStringLiteral("sh"),
                              QStringLiteral("a;b $(x)"), out}));
    // The shell makes the file first, then the program writes into it.
    QElapsedTimer timer;
    timer.start();
    // The started program runs on its own, so the file is polled for up to 10 s until it holds the
    // whole text.
    while (folder.Read(QStringLiteral("out.txt")) != QByteArray("a;b $(x)") && timer.elapsed() < 10000)
        QThread::msleep(10);
    EXPECT_EQ(folder.Read(QStringLiteral("out.txt")), QByteArray("a;b $(x)")) << "not written within 10 s";

    QString error;
    EXPECT_FALSE(StartProgram(QStringLiteral("/nonexistent/program"), {}, &error));
    EXPECT_FALSE(error.isEmpty());
}
