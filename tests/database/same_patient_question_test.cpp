// The box that asks whether a patient coming in is one of the patients here:
// its grid, its marks and its words, shown as the import and the copy show
// it (AskSamePatient) and answered by its buttons.
#include "question_grid.h"

#include "core/database_records.h"
#include "core/date_format.h"
#include "core/date_time.h"
#include "database/exchange/same_patient_question.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touchkit_init.h"
#include "touchkit/wrapped_label.h"
#include "../touchkit/touch_test_support.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QImage>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <functional>
#include <gtest/gtest.h>

namespace {

using TConflict = TRecordPlacer::TConflict;

constexpr int32_t Number(int site, int sequence) { return site * (1 << 20) + sequence; }

double Entered() { return DateTimeFromQt(QDateTime(QDate(2016, 6, 6), QTime(6, 0))); }

TPatientIdentity Person(const QString& family, const QString& first, const QDate& born = {},
                        const QString& hospital = {}, const QString& sex = {}, const QString& town = {}) {
    TPatientIdentity person;
    person.entered = Entered();
    person.familyName = family;
    person.firstName = first;
    person.dateOfBirth = born;
    person.hospitalCode = hospital;
    person.traits = QStringList(TPatientIdentity::TraitColumns().size());
    person.traits[0] = sex;
    person.traits[1] = town;
    return person;
}

// A question about the candidates (in this order), the first asked about.
TConflict Question(const TPatientIdentity& incoming, int32_t incomingNumber, const TPatientCandidates& candidates,
                   bool weak) {
    TConflict conflict;
    conflict.incoming = incoming;
    conflict.incomingNumber = incomingNumber;
    conflict.storedNumber = candidates.first().first;
    conflict.stored = candidates.first().second;
    if (candidates.size() > 1) conflict.candidates = candidates;
    conflict.weak = weak;
    conflict.incomingTests = {1, DateTimeFromQt(QDateTime(QDate(2025, 1, 1), QTime(9, 0)))};
    for (const auto& candidate : candidates) conflict.testsHere.insert(candidate.first, {});
    return conflict;
}

// Where the screen is not 800 x 600, the smallest the system runs on: runs
// the current test again in a process of its own whose offscreen screen is
// (failing with that run's output unless it passed); true then.
bool RunAgainOnASmallScreen() {
    if (QApplication::primaryScreen()->geometry().size() == QSize(800, 600)) return false;
    TestFolder folder;
    folder.Write(QStringLiteral("screen.json"),
                 R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 800, "height": 600,)"
                 R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               QStringLiteral("offscreen:configfile=") + folder.File(QStringLiteral("screen.json")));
    QString output;
    EXPECT_TRUE(RunTestAgain(env, output)) << output.toStdString();
    return true;
}

class SamePatientQuestionTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitTouchKit();
        SetShortDateFormat(QLatin1Char('/'), QStringLiteral("DD/MM/YYYY"));
    }

    // Asks the question as the import does, looks at the box (grabbed as
    // `name`), answers it with the button; the answer.
    TRecordPlacer::TSamePatient Ask(const TConflict& conflict, const QString& name,
                                    const std::function<void(TSamePatientBox&)>& look,
                                    const QString& button = QStringLiteral("No"), bool* forAll = nullptr) {
        WhenModal([&](QWidget* box) {
            SaveGrab(box, name);
            if (auto* question = qobject_cast<TSamePatientBox*>(box))
                look(*question);
            else
                ADD_FAILURE() << "the question has no grid: " << BoxText(box).toStdString();
            PushButton(box, button);
        });
        bool all = false;
        const TRecordPlacer::TSamePatient answer =
            AskSamePatient(nullptr, conflict, QStringLiteral("this database"), QStringLiteral("added"), all);
        if (forAll) *forAll = all;
        return answer;
    }

    // The row of the caption.
    static int Row(const TSamePatientBox& box, const QString& caption) {
        for (int r = 0; r < box.RowCount(); ++r)
            if (box.Cell(r, 0)->text() == caption) return r;
        ADD_FAILURE() << "no row " << caption.toStdString();
        return 0;
    }

    // Every cell lies in its own column and row of the grid, beside and
    // below its neighbours, and shows its whole text.
    static void ExpectAGrid(const TSamePatientBox& box) {
        for (int r = 0; r < box.RowCount(); ++r)
            for (int c = 0; c < box.ColumnCount(); ++c) {
                const TWrappedLabel* cell = box.Cell(r, c);
                const QRect at = cell->geometry();
                SCOPED_TRACE(QStringLiteral("cell %1, %2: %3").arg(r).arg(c).arg(cell->text()).toStdString());
                EXPECT_EQ(cell->parentWidget(), box.Grid()->widget());
                EXPECT_TRUE(cell->isVisibleTo(&box));
                // The column of the head above it, the row of the caption
                // before it.
                EXPECT_EQ(at.left(), box.Cell(0, c)->geometry().left());
                EXPECT_EQ(at.width(), box.Cell(0, c)->geometry().width());
                EXPECT_EQ(at.top(), box.Cell(r, 0)->geometry().top());
                EXPECT_EQ(at.height(), box.Cell(r, 0)->geometry().height());
                if (c > 0) {
                    EXPECT_LT(box.Cell(r, c - 1)->geometry().right(), at.left());
                }
                if (r > 0) {
                    EXPECT_LT(box.Cell(r - 1, c)->geometry().bottom(), at.top());
                }
                EXPECT_LE(cell->heightForWidth(at.width()), at.height());
            }
    }
};

// Values that pushed the old question's text table out of line, each in
// its own cell, whole, in its column: a first cell longer than a tab stop,
// a number of seven characters, a tab and a line break within a name, a
// character of four bytes where the table cut its names, a long town and a
// long hospital number.
TEST_F(SamePatientQuestionTest, EveryValueStandsWholeInItsOwnCell) {
    struct Case {
        const char* name;
        // Changes the question; the row and column of the value and its text.
        std::function<void(TConflict&)> change;
        const char* row;
        int column;
        QString value;
    };
    const QString fourBytes = QStringLiteral("YAMADA ") + QString::fromUcs4(U"\U00020BB7") + QStringLiteral("TARO");
    const QString longTown = QStringLiteral("LLANFAIRPWLLGWYNGYLLGOGERYCHWYRNDROBWLLLLANTYSILIOGOGOGOCH");
    const Case cases[] = {
        {"a number of a site of four digits", [](TConflict& c) { c.incomingNumber = Number(414, 1234); }, "Number", 1,
         QStringLiteral("414-1234 in file")},
        {"a seven-character number",
         [](TConflict& c) {
             c.candidates[1].first = Number(2047, 12);
             c.testsHere.insert(Number(2047, 12), {2, 0});
         },
         "Number", 3, QStringLiteral("2047-12")},
        {"a tab in a name", [](TConflict& c) { c.candidates[0].second.familyName = QStringLiteral("SMITH\tJONES"); },
         "Family name", 2, QStringLiteral("SMITH\tJONES")},
        {"a line break in a name", [](TConflict& c) { c.incoming.firstName = QStringLiteral("ANNA\nMARIA"); },
         "First name", 1, QStringLiteral("ANNA\nMARIA")},
        {"a character of four bytes where the old table cut",
         [&](TConflict& c) { c.candidates[2].second.familyName = fourBytes; }, "Family name", 4, fourBytes},
        {"a long town", [&](TConflict& c) { c.candidates[1].second.traits[1] = longTown; }, "Town", 3, longTown},
        {"a long hospital number",
         [](TConflict& c) { c.candidates[2].second.hospitalCode = QStringLiteral("RX-2016-0103-0000000000000042"); },
         "Hospital no.", 4, QStringLiteral("RX-2016-0103-0000000000000042")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TPatientIdentity anonymous = Person({}, {}, QDate(1950, 1, 1), {}, QStringLiteral("M"), QStringLiteral("LEEDS"));
        TPatientCandidates smiths;
        for (const int i : {1, 2, 3})
            smiths.append({Number(1, 100 + i), Person(QStringLiteral("SMITH"), QStringLiteral("JOHN"), QDate(1950, 1, 1),
                                                      QStringLiteral("RX-2016-010%1").arg(i), QStringLiteral("M"),
                                                      QStringLiteral("LEEDS"))});
        TConflict conflict = Question(anonymous, Number(2, 7), smiths, true);
        c.change(conflict);
        conflict.storedNumber = conflict.candidates.first().first;
        conflict.stored = conflict.candidates.first().second;
        Ask(conflict, QStringLiteral("same_patient_%1").arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_'))),
            [&](TSamePatientBox& box) {
                ASSERT_EQ(box.ColumnCount(), 5);
                EXPECT_EQ(box.Cell(Row(box, QLatin1String(c.row)), c.column)->text().toStdU32String(),
                          c.value.toStdU32String());
                ExpectAGrid(box);
            });
    }
}

// Seven patients asked about on a screen of 800 x 600: the box stays on the
// screen, the words and the five buttons in view, and every cell can be
// scrolled into view and shows its whole value. On a screen of that size
// (the test runs itself again on one).
TEST_F(SamePatientQuestionTest, SevenCandidatesOnASmallScreenAreAllReachable) {
    if (RunAgainOnASmallScreen()) return;
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(screen.size(), QSize(800, 600));
    TPatientCandidates candidates;
    for (int i = 1; i <= 7; ++i)
        candidates.append({Number(2047, 1000 + i),
                           Person(QStringLiteral("MACKENZIE-FORBES"), QStringLiteral("ALEXANDRA"), QDate(1950, 1, i),
                                  QStringLiteral("RX-2016-%1").arg(1000 + i), QStringLiteral("F"),
                                  QStringLiteral("NEWCASTLE UPON TYNE"))});
    TConflict conflict = Question(Person({}, {}, {}, {}, QStringLiteral("F"), {}), Number(414, 1234), candidates, true);
    Ask(conflict, QStringLiteral("same_patient_seven"), [&](TSamePatientBox& box) {
        ASSERT_EQ(box.ColumnCount(), 9);
        QApplication::processEvents();
        EXPECT_TRUE(screen.contains(box.frameGeometry())) << box.frameGeometry().width() << "x"
                                                          << box.frameGeometry().height();
        const QRect inside = box.rect();
        EXPECT_TRUE(inside.contains(box.CaptionLabel->geometry()));
        EXPECT_LE(box.CaptionLabel->heightForWidth(box.CaptionLabel->width()), box.CaptionLabel->height());
        EXPECT_LE(box.CaptionLabel->geometry().bottom(), box.Grid()->geometry().top());
        for (const QString caption : {"No to all", "No", "Cancel", "Yes", "Yes to all"}) {
            TTouchBtn* button = nullptr;
            for (TTouchBtn* b : box.findChildren<TTouchBtn*>())
                if (b->isVisible() && b->GetCaption() == caption) button = b;
            ASSERT_NE(button, nullptr) << caption.toStdString();
            EXPECT_TRUE(inside.contains(button->geometry())) << caption.toStdString();
            EXPECT_LT(box.Grid()->geometry().bottom(), button->geometry().top()) << caption.toStdString();
        }
        ExpectAGrid(box);
        QWidget* viewport = box.Grid()->viewport();
        for (int r = 0; r < box.RowCount(); ++r)
            for (int c = 0; c < box.ColumnCount(); ++c) {
                TWrappedLabel* cell = box.Cell(r, c);
                box.Grid()->ensureWidgetVisible(cell, 0, 0);
                const QRect shown(cell->mapTo(viewport, QPoint(0, 0)), cell->size());
                EXPECT_TRUE(viewport->rect().contains(shown)) << r << ", " << c << ": " << cell->text().toStdString();
            }
    });
}

// The column of the patient the answer is about is highlighted and headed
// "Asked now"; one answered No is greyed and headed so; a value that
// differs from the incoming patient's is bold and red, one that agrees
// (also in another case) is not.
TEST_F(SamePatientQuestionTest, TheAskedOneIsHighlightedTheRefusedGreyedAndWhatDiffersMarked) {
    TPatientCandidates candidates{
        {Number(1, 101), Person(QStringLiteral("SMITH"), QStringLiteral("JOHN"), {}, {}, QStringLiteral("M"), QStringLiteral("LEEDS"))},
        {Number(1, 102), Person(QStringLiteral("smith"), QStringLiteral("JOHN"), {}, {}, QStringLiteral("M"), QStringLiteral("YORK"))},
        {Number(1, 103), Person(QStringLiteral("SMITH"), QStringLiteral("JOHN"), {}, {}, QStringLiteral("F"), QStringLiteral("LEEDS"))},
    };
    TConflict conflict = Question(Person(QStringLiteral("SMITH"), {}, {}, {}, QStringLiteral("M"), QStringLiteral("LEEDS")),
                                  Number(2, 7), candidates, true);
    conflict.refused = {Number(1, 101)};
    conflict.storedNumber = Number(1, 102);
    conflict.stored = candidates.at(1).second;
    Ask(conflict, QStringLiteral("same_patient_marks"), [&](TSamePatientBox& box) {
        ASSERT_EQ(box.ColumnCount(), 5);
        EXPECT_EQ(box.AskedColumn(), 3);
        EXPECT_EQ(GridText(&box).section(QLatin1Char('\n'), 0, 0),
                  QStringLiteral("\tBeing added\tAnswered No\tAsked now\tNot yet asked"));
        EXPECT_TRUE(BoxText(&box).contains(QLatin1String("Below, patient 1-102 is the highlighted column, headed "
                                                         "\"Asked now\", and those answered No are greyed")))
            << BoxText(&box).toStdString();
        // What differs: YORK and F; "smith" agrees with "SMITH".
        const QString expected = QStringLiteral("Family name\tSMITH\tSMITH\tsmith\tSMITH\n"
                                                "First name\t\tJOHN\tJOHN\tJOHN\n"
                                                "Born\t\t\t\t\n"
                                                "Sex\tM\tM\tM\t*F\n"
                                                "Town\tLEEDS\tLEEDS\t*YORK\tLEEDS");
        EXPECT_TRUE(GridText(&box).contains(expected)) << GridText(&box).toStdString();
        const QColor text = box.Cell(Row(box, QStringLiteral("Sex")), 2)->palette().color(QPalette::WindowText);
        const QColor marked = box.Cell(Row(box, QStringLiteral("Town")), 3)->palette().color(QPalette::WindowText);
        const QColor greyed = box.Cell(Row(box, QStringLiteral("Town")), 2)->palette().color(QPalette::WindowText);
        const QColor plain = box.Cell(Row(box, QStringLiteral("Town")), 4)->palette().color(QPalette::WindowText);
        EXPECT_EQ(text, greyed);
        EXPECT_NE(greyed, plain);
        EXPECT_NE(marked, plain);
        EXPECT_GT(marked.red(), marked.green() + 100);
        // The ground of each column as it shows.
        const QImage grid = box.Grid()->widget()->grab().toImage();
        const auto ground = [&](int column) {
            return grid.pixelColor(box.Cell(Row(box, QStringLiteral("Born")), column)->geometry().center());
        };
        EXPECT_NE(ground(3), ground(2));
        EXPECT_EQ(ground(2), ground(4));
        EXPECT_EQ(ground(1), ground(4));
    });
}

// The words say which of the patients asked about agree with the incoming
// one and which differ in names or date of birth (by the matcher's rule),
// never calling them all agreeing; the one asked about is named.
TEST_F(SamePatientQuestionTest, TheWordsSayWhichAgreeAndWhichDiffer) {
    const QDate born(1950, 1, 1);
    const TPatientIdentity incoming = Person(QStringLiteral("SMITH"), {}, {}, {}, {}, {});
    const TPatientCandidates mixed{
        {Number(1, 101), Person(QStringLiteral("SMYTH"), QStringLiteral("JOHN"), born)},
        {Number(1, 102), Person(QStringLiteral("SMITH"), QStringLiteral("JOHN"), born)},
        {Number(1, 103), Person(QStringLiteral("SMITH"), QStringLiteral("JANE"), born)},
    };
    const TPatientCandidates agreeing{mixed.at(1), mixed.at(2)};
    const TPatientCandidates differing{mixed.at(0), {Number(1, 104), Person(QStringLiteral("SMIT"), {}, born)}};
    struct Case {
        const char* name;
        TPatientCandidates candidates;
        bool weak;
        QString words;
        // Asked after "No to all" (how certain), and the line that says so.
        int certain = 0;
        QString why;
        // Of the patients asked about, those he is certain of.
        QList<int32_t> certainOf = {};
    };
    const Case cases[] = {
        {"some differ", mixed, true,
         QStringLiteral("The patient being added, SMITH, was entered at the same moment as 3 patients in this database: "
                        "it agrees with patients 1-102 and 1-103, and differs in names or date of birth from patient "
                        "1-101; what it brings does not tell which of them it is. Is it patient 1-101, JOHN SMYTH "
                        "(born %1), corrected?"),
         0, QString()},
        {"all agree", agreeing, true,
         QStringLiteral("The patient being added, SMITH, agrees with 2 patients in this database entered at the same "
                        "moment, and what it brings does not tell which of them it is. Is it patient 1-102, JOHN SMITH "
                        "(born %1)?"),
         0, QString()},
        {"all differ", differing, false,
         QStringLiteral("The patient being added, SMITH, was entered at the same moment as 2 patients in this "
                        "database, each under other names or date of birth. Is it patient 1-101, JOHN SMYTH (born %1), "
                        "corrected?"),
         0, QString()},
        {"certain by names after No to all", agreeing, true, QString(), 2,
         QStringLiteral("Asked although \"No to all\" was answered: his names with his date of birth or hospital "
                        "number make him certainly patient 1-102, and \"No to all\" never refuses what is certain.")},
        {"certain by a test after No to all", agreeing, true, QString(), 3,
         QStringLiteral("Asked although \"No to all\" was answered: a test he brings that the patient holds too makes "
                        "him certainly patient 1-102, and \"No to all\" never refuses what is certain.")},
        {"certain of two alike after No to all", agreeing, true, QString(), 2,
         QStringLiteral("Asked although \"No to all\" was answered: his names with his date of birth or hospital "
                        "number make him certainly one of patients 1-102 and 1-103, and \"No to all\" never refuses "
                        "what is certain."),
         {Number(1, 102), Number(1, 103)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases asked after "No to all" go on as "all agree" does.
        const QString words = (c.words.isEmpty() ? cases[1].words : c.words).arg(FormatShortDate(born));
        TRecordPlacer::TConflict question = Question(incoming, Number(2, 7), c.candidates, c.weak);
        question.certainAfterNoToAll = c.certain;
        question.certainOf = c.certainOf;
        Ask(question, QStringLiteral("same_patient_words"), [&](TSamePatientBox& box) {
            const QString text = BoxText(&box);
            const int first = c.certain != 0 ? 1 : 0;
            if (c.certain != 0) {
                EXPECT_EQ(text.section(QStringLiteral("\n\n"), 0, 0).toStdString(), c.why.toStdString());
            }
            EXPECT_EQ(text.section(QStringLiteral("\n\n"), first, first).toStdString(), words.toStdString());
        });
    }
}

}  // namespace
