// The test helper that answers modal windows: a window nobody answers does
// not hang the test; it is closed and named in a failure, and a window whose
// answer is at work, or that closes itself, is left alone.
#include "touch_test_support.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_dialog.h"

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

}  // namespace
