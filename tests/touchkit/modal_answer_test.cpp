// The test helper that answers modal windows: a window nobody answers does
// not hang the test; it is closed and named in a failure, and a window whose
// answer is at work, or that closes itself, is left alone; what a test
// leaves behind at its end (a window open, answers for boxes that never
// came) fails that test and does not reach the next one.
#include "touch_test_support.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_dialog.h"

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest-spi.h>

namespace {

using ModalAnswers = TouchKitTest;

// The failures `statement` reports, by message.
template <class Statement>
std::string Failures(Statement statement) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        statement();
    }
    std::string messages;
    for (int i = 0; i < results.size(); ++i) {
        std::string message = results.GetTestPartResult(i).message();
        if (message.rfind("Failed\n", 0) == 0) message.erase(0, 7);
        messages += message + "\n";
    }
    return messages;
}

TEST_F(ModalAnswers, ABoxNobodyAnswersIsClosedAndNamed) {
    // One answer for two boxes: the second is closed as its close box does.
    AnswerNextBox(QStringLiteral("Yes"));
    int first = 0;
    int second = 0;
    const std::string unanswered = Failures([&] {
        first = TouchMessageDlg(nullptr, QStringLiteral("Question"), QStringLiteral("Save the changes?"), 36);
        second = TouchMessageDlg(nullptr, QStringLiteral("Question"), QStringLiteral("Nobody answers this"), 35);
    });
    EXPECT_EQ(first, 6);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(unanswered,
              "A message box was left with nothing to answer it, closed: TMessageForm \"Question\": "
              "Nobody answers this\n");

    // An answer that fails to answer (no such button): its failure, then
    // the box closed and named.
    AnswerNextBox(QStringLiteral("Maybe"));
    int third = 0;
    const std::string failed =
        Failures([&] { third = TouchMessageDlg(nullptr, QString(), QStringLiteral("Which one?"), 36); });
    EXPECT_EQ(third, 7);
    EXPECT_EQ(failed,
              "no button Maybe\n"
              "A message box was left with nothing to answer it, closed: TMessageForm \"Tamrix\": Which one?\n");
}

TEST_F(ModalAnswers, AWindowAtWorkOrClosingItselfIsLeftAlone) {
    // A screen (not a box) that closes itself after longer than a box may
    // wait, then a box whose answer works longer than that before it answers.
    TTouchDialog screen(nullptr);
    QTimer::singleShot(ModalAnswerQueue::kPatienceMs + 500, &screen, [&] { screen.done(1); });
    int answer = 0;
    const std::string none = Failures([&] {
        EXPECT_EQ(screen.exec(), 1);
        WhenModal([&](QWidget* box) {
            QTest::qWait(ModalAnswerQueue::kPatienceMs + 500);
            PushButton(box, QStringLiteral("No"));
        });
        answer = TouchMessageDlg(nullptr, QString(), QStringLiteral("Slowly?"), 36);
    });
    EXPECT_EQ(none, "");
    EXPECT_EQ(answer, 7);
}


// What a test leaves behind at its end fails it: the cases below run only in
// a test program of their own (started by the test after them), in this
// order, each on its own.
using ModalAnswersLeftBehind = TouchKitTest;

TEST_F(ModalAnswersLeftBehind, DISABLED_AWindowLeftOpen) {
    // Open, not run: the test ends with the box on the screen.
    auto* box = new TMessageForm(nullptr, QStringLiteral("Still here"), QStringLiteral("Left"), QString(), 36);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
}

TEST_F(ModalAnswersLeftBehind, DISABLED_AnswersForBoxesThatNeverCame) {
    AnswerNextBox(QStringLiteral("Yes"));
    AnswerNextBox(QStringLiteral("No"));
}

TEST_F(ModalAnswersLeftBehind, DISABLED_TheNextTestStartsClean) {
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Its box gets its own answer, not one left by the test before.
    AnswerNextBox(QStringLiteral("Ok"));
    EXPECT_EQ(TouchMessageDlg(nullptr, QString(), QStringLiteral("Fresh?"), 33), 1);
}

TEST_F(ModalAnswers, WhatATestLeavesBehindFailsItAndGoesWithIt) {
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_also_run_disabled_tests"),
                                                        QStringLiteral("--gtest_filter=ModalAnswersLeftBehind.*")});
    ASSERT_TRUE(run.waitForStarted(10000));
    const bool ended = run.waitForFinished(60000);
    if (!ended) {
        run.kill();
        run.waitForFinished(5000);
    }
    const QString output = QString::fromLocal8Bit(run.readAll());
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(run.exitCode(), 1) << output.toStdString();
    const struct {
        const char* test;
        const char* said;  // before its end line; empty when it passes
    } cases[] = {
        {"DISABLED_AWindowLeftOpen",
         "A window was left open at the end of the test, closed: TMessageForm \"Left\": Still here"},
        {"DISABLED_AnswersForBoxesThatNeverCame", "2 answers were left for boxes that never came"},
        {"DISABLED_TheNextTestStartsClean", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.test);
        const QString name = QStringLiteral("ModalAnswersLeftBehind.") + QLatin1String(c.test);
        const qsizetype start = output.indexOf(QStringLiteral("[ RUN      ] ") + name);
        const qsizetype end = output.indexOf(QRegularExpression(QStringLiteral("\\[ +(OK|FAILED) +\\] ") +
                                                                QRegularExpression::escape(name)),
                                             start);
        ASSERT_GE(start, 0) << output.toStdString();
        ASSERT_GT(end, start) << output.toStdString();
        const QString said = output.mid(start, end - start);
        const QString result = output.mid(end, output.indexOf(QLatin1Char('\n'), end) - end);
        if (*c.said) {
            EXPECT_TRUE(said.contains(QLatin1String(c.said))) << said.toStdString();
            EXPECT_TRUE(result.contains(QLatin1String("FAILED"))) << result.toStdString();
        } else {
            EXPECT_TRUE(result.contains(QLatin1String("OK"))) << said.toStdString();
        }
    }
}

}  // namespace
