#include "database/exchange/same_patient_question.h"

#include "core/database_records.h"
#include "core/date_format.h"
#include "core/date_time.h"
#include "database/data_module_support.h"
#include "database/exchange/kept_answers.h"
#include "database/exchange/moment.h"
#include "database/exchange/patient_matcher.h"
#include "touchkit/touch_btn.h"
#include "touchkit/wrapped_label.h"

#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <functional>

namespace {

using TConflict = TRecordPlacer::TConflict;

// The patients asked about, in the order they are asked about.
TPatientCandidates Asked(const TConflict& conflict) {
    return conflict.candidates.isEmpty() ? TPatientCandidates{{conflict.storedNumber, conflict.stored}}
                                         : conflict.candidates;
}

// The patient's names and date of birth in a sentence: a tab or a line
// break within a name is a blank there.
QString Spoken(const TPatientIdentity& patient) {
    QString text = patient.Text();
    for (const QChar blank : {QLatin1Char('\t'), QLatin1Char('\r'), QLatin1Char('\n')}) text.replace(blank, QLatin1Char(' '));
    return text;
}

// "patient 1-101", "patients 1-101 and 1-102", "patients 1-101, 1-102 and 1-103".
QString PatientsNamed(const QList<int32_t>& numbers) {
    QStringList texts;
    for (const int32_t number : numbers) texts << RecordNumberText(number);
    if (texts.size() == 1) return QStringLiteral("patient ") + texts.first();
    const QString last = texts.takeLast();
    return QStringLiteral("patients ") + texts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

bool TextsDiffer(const QString& a, const QString& b);

// A hospital number in a sentence, as a name is (Spoken).
QString NumberSpoken(const QString& code) {
    QString text = code.trimmed();
    for (const QChar blank : {QLatin1Char('\t'), QLatin1Char('\r'), QLatin1Char('\n')}) text.replace(blank, QLatin1Char(' '));
    return text;
}

// As Spoken, with his hospital number where the other's differs from it:
// what tells the two apart where their names and dates of birth agree.
QString SpokenAgainst(const TPatientIdentity& patient, const TPatientIdentity& other) {
    QString text = Spoken(patient);
    if (TextsDiffer(patient.hospitalCode, other.hospitalCode))
        text += QStringLiteral(", hospital number ") + NumberSpoken(patient.hospitalCode);
    return text;
}

// What the record coming holds otherwise than the patient asked about: its
// names, date of birth and traits where it has them and they differ, its
// hospital number and his where they differ, and the tests he does not
// hold; of someone's answer asked again, not what differed already when it
// was given (DifferingFields), where something else does.
QStringList HeldOtherwise(const TConflict& conflict) {
    static const char* const kTraits[] = {"sex", "town", "state", "country", "ethnic origin", "eye colour"};
    const TPatientIdentity& a = conflict.incoming;
    const TPatientIdentity& b = conflict.stored;
    const int now = DifferingFields(a, b);
    const int before = conflict.againDiffered > 0 && (now & ~conflict.againDiffered) != 0 ? conflict.againDiffered : 0;
    const auto differs = [&](int field) { return (now & field) != 0 && (now & field & ~before) != 0; };
    QStringList what;
    if (differs(1 | 2)) what << QStringLiteral("names");
    if (differs(4)) what << QStringLiteral("date of birth");
    for (int i = 0; i < int(std::size(kTraits)); ++i)
        if (Known(a.traits.value(i)) && NameForm(a.traits.value(i)) != NameForm(b.traits.value(i)))
            what << QLatin1String(kTraits[i]);
    QString held;
    if (!what.isEmpty()) {
        // "its town differs from his", "its names differ", "its sex and town differ".
        const bool one = what.size() == 1 && what.first() != QLatin1String("names");
        const QString last = what.takeLast();
        held = QStringLiteral("its ") + (what.isEmpty() ? last : what.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last) +
               (one ? QStringLiteral(" differs from his") : QStringLiteral(" differ from his"));
    }
    QStringList parts;
    if (!held.isEmpty()) parts << held;
    // "its hospital number is H-12354, his H-12345"
    if (differs(8))
        parts << QStringLiteral("its hospital number is %1, his %2").arg(NumberSpoken(a.hospitalCode), NumberSpoken(b.hospitalCode));
    if (conflict.testsNotHeld > 0)
        parts << (conflict.testsNotHeld == 1 ? QStringLiteral("it brings a test he does not hold")
                                             : QStringLiteral("it brings %1 tests he does not hold").arg(conflict.testsNotHeld));
    return parts;
}

// Why an answer of an earlier run that he is the patient asked about is
// asked again, as it happened: whether someone answered it or the program
// placed him so, and what changed since; empty when it is not asked again.
QString AskedAgainWords(const TConflict& conflict) {
    if (conflict.again == TAskedAgain::SourceChanged) {
        const QStringList otherwise = HeldOtherwise(conflict);
        return (conflict.againAnswered
                    ? QStringLiteral("An earlier import or copy was answered that the record of this number from there "
                                     "is patient %1; it has changed %2.")
                    : QStringLiteral("An earlier import or copy placed the record of this number from there on patient "
                                     "%1; it has changed %2."))
            .arg(RecordNumberText(conflict.storedNumber),
                 (conflict.againSameRecord ? QStringLiteral("there since (%1)")
                                           : QStringLiteral("since (%1), or it is another station's record of the same "
                                                            "number"))
                     .arg(otherwise.isEmpty() ? QStringLiteral("the moment of its last change, or whether it is hidden")
                                              : otherwise.join(QStringLiteral("; "))));
    }
    const QString here = RecordNumberText(conflict.storedNumber);
    const QString who =
        conflict.again == TAskedAgain::SourceUnsure ? QStringLiteral("a record of his number and names") : QStringLiteral("he");
    const QString earlier =
        conflict.againAnswered
            ? QStringLiteral("An earlier import or copy was answered that %1 is patient %2").arg(who, here)
            : QStringLiteral("An earlier import or copy placed %1 on patient %2 without asking anyone")
                  .arg(who == QLatin1String("he") ? QStringLiteral("him") : who, here);
    switch (conflict.again) {
        case TAskedAgain::HereChanged:
            return earlier + QStringLiteral("; since then, patient %1's names, date of birth, hospital number or "
                                            "moment of entry have changed here.")
                                 .arg(here);
        case TAskedAgain::SourceUnsure:
            return earlier + QStringLiteral("; his record tells neither its moment of entry nor that of its last "
                                            "change, and nothing it brings now ties it to patient %1 (a test both "
                                            "hold, a certain match, or every field alike), so it may be another "
                                            "station's record of the same number.")
                                 .arg(here);
        case TAskedAgain::Outweighed:
            return earlier + QStringLiteral("; now a test he and another patient here hold, or a certain match "
                                            "with another, tells otherwise.");
        case TAskedAgain::OutweighedFurther:
            return earlier + QStringLiteral(" although a test he and another patient here hold, or a certain match "
                                            "with another, told otherwise; since then a further test or certain "
                                            "match tells otherwise.");
        case TAskedAgain::SourceChanged:
        case TAskedAgain::No: break;
    }
    return QString();
}

// "patient 1-101", or "one of patients 1-101 and 1-102".
QString CertainlyOf(const TConflict& conflict) {
    if (conflict.certainOf.size() <= 1)
        return QStringLiteral("patient ") +
               RecordNumberText(conflict.certainOf.isEmpty() ? conflict.storedNumber : conflict.certainOf.first());
    return QStringLiteral("one of ") + PatientsNamed(conflict.certainOf);
}

// The question's words: whom it is about, which of the patients asked about
// agree with the incoming one and which differ (by the matcher's rule),
// where the grid shows them, and what each answer does.
QString SamePatientWords(const TConflict& conflict, const QString& database, const QString& action) {
    // The patients he may be; those answered No about the record of this
    // number in an earlier import or copy (and not now) are not among them,
    // and are said apart.
    TPatientCandidates asked;
    QList<int32_t> before;
    for (const auto& candidate : Asked(conflict)) {
        if (candidate.first != conflict.storedNumber && conflict.refusedBefore.contains(candidate.first)) {
            before << candidate.first;
        } else {
            asked << candidate;
        }
    }
    const qsizetype count = asked.size();
    const QString patients = QStringLiteral("%1 patients").arg(count);
    const QString which = QStringLiteral("patient %1, %2")
                              .arg(RecordNumberText(conflict.storedNumber), SpokenAgainst(conflict.stored, conflict.incoming));
    const QString alike = conflict.alike == 0 ? QString()
                          : conflict.alike == 1
                              ? QStringLiteral(", as does another patient being %1").arg(action)
                              : QStringLiteral(", as do %1 other patients being %2").arg(conflict.alike).arg(action);
    // "Entered at the same moment" only where every record of the question
    // has its moment.
    const bool together =
        conflict.incoming.entered != 0 && std::all_of(asked.begin(), asked.end(), [&](const auto& candidate) {
            return SameMoment(candidate.second.entered, conflict.incoming.entered);
        });
    const QString atMoment = together ? QStringLiteral(", entered at the same moment") : QString();
    QString intro;
    if (count == 1) {
        if (!conflict.weak) {
            intro = QStringLiteral("Patient %1 in %2 is %3, and the patient being %4 %5 %6. Is it the same patient, "
                                   "corrected?")
                        .arg(RecordNumberText(conflict.storedNumber), database,
                             SpokenAgainst(conflict.stored, conflict.incoming), action,
                             together ? QStringLiteral("was entered at the same moment but is") : QStringLiteral("is"),
                             SpokenAgainst(conflict.incoming, conflict.stored));
        } else {
            const QString why =
                conflict.alike > 0
                    ? QStringLiteral("agrees with patient %1 in %2%3%4, and what it brings does not tell whose "
                                     "record he is")
                          .arg(RecordNumberText(conflict.storedNumber), database, atMoment, alike)
                    : QStringLiteral("agrees with patient %1 in %2%3, only as far as it tells, and differs from him in "
                                     "what may have changed")
                          .arg(RecordNumberText(conflict.storedNumber), database, atMoment);
            intro = QStringLiteral("The patient being %1, %2, %3. Is it %4?").arg(action, Spoken(conflict.incoming), why, which);
        }
    } else {
        // Of several, those whose names and date of birth agree with his,
        // and those that differ in them.
        QList<int32_t> agree;
        QList<int32_t> differ;
        for (const auto& [number, identity] : asked) {
            const TPatientMatch match = MatchPatients(conflict.incoming, identity);
            (match == TPatientMatch::Same || match == TPatientMatch::Weak ? agree : differ) << number;
        }
        if (differ.isEmpty()) {
            intro = QStringLiteral("The patient being %1, %2, agrees with %3 in %4%5%6, and what it brings does not "
                                   "tell which of them it is. Is it %7?")
                        .arg(action, Spoken(conflict.incoming), patients, database,
                             together ? QStringLiteral(" entered at the same moment") : QString(), alike, which);
        } else if (agree.isEmpty()) {
            intro = QStringLiteral("The patient being %1, %2, %3 %4 in %5, each under other names or date of birth. "
                                   "Is it %6, corrected?")
                        .arg(action, Spoken(conflict.incoming),
                             together ? QStringLiteral("was entered at the same moment as") : QStringLiteral("may be one of"),
                             patients, database, which);
        } else {
            intro = QStringLiteral("The patient being %1, %2, %3 %4 in %5: it agrees with %6%7, and differs in "
                                   "names or date of birth from %8; what it brings does not tell which of them it is. "
                                   "Is it %9%10?")
                        .arg(action, Spoken(conflict.incoming),
                             together ? QStringLiteral("was entered at the same moment as") : QStringLiteral("may be one of"),
                             patients, database, PatientsNamed(agree), alike,
                             PatientsNamed(differ), which,
                             differ.contains(conflict.storedNumber) ? QStringLiteral(", corrected") : QString());
        }
    }
    const QString guide =
        QStringLiteral("Below, patient %1 is the highlighted column, headed \"Asked now\"%2; a value that differs from "
                       "the patient being %3 is in bold red.")
            .arg(RecordNumberText(conflict.storedNumber),
                 conflict.refused.isEmpty() ? QString() : QStringLiteral(", and those answered No are greyed"), action);
    const QString answers =
        count == 1 ? QStringLiteral("Yes: the newer of the two counts, and what comes with it is filed under him; No: "
                                    "another patient, added under a new number; Cancel: nothing is %1")
                   : QStringLiteral("Yes: it is him, and what comes with it is filed under him; No: not him (after the "
                                    "last of them: another patient, added under a new number); Cancel: nothing is %1");
    const QString again = AskedAgainWords(conflict);
    // Names that differ only where a "?" stands: the program cannot tell.
    QStringList mayBe;
    if (TextsMayAgree(conflict.incoming.familyName, conflict.stored.familyName)) mayBe << QStringLiteral("family names");
    if (TextsMayAgree(conflict.incoming.firstName, conflict.stored.firstName)) mayBe << QStringLiteral("first names");
    const QString degraded =
        mayBe.isEmpty()
            ? QString()
            : QStringLiteral("The %1 differ only in a \"?\": a station writes \"?\" for each character its code page "
                             "cannot hold, so where the other name has nothing it may stand for a character that "
                             "shows nothing (then it is him) or for a letter (then it is not).")
                  .arg(mayBe.join(QStringLiteral(" and ")));
    // "Patient 1-4, whom he agrees with as well, was answered No about ..."
    QString refusedBefore;
    if (!before.isEmpty()) {
        QString named = PatientsNamed(before);
        named[0] = named.at(0).toUpper();
        refusedBefore = QStringLiteral("%1, whom he agrees with as well, %2 answered No about the record of this "
                                       "number from there in an earlier import or copy.")
                            .arg(named, before.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    }
    // Why it is asked after "No to all", in one line.
    const QString certain =
        conflict.certainAfterNoToAll == 0
            ? QString()
            : QStringLiteral("Asked although \"No to all\" was answered: %1 him certainly %2, and \"No to all\" "
                             "never refuses what is certain.\n\n")
                  .arg(conflict.certainAfterNoToAll != 3 ? QStringLiteral("his names with his date of birth or hospital number make")
                       : conflict.certainOf.size() > 1   ? QStringLiteral("tests he brings that they hold too make")
                                                         : QStringLiteral("a test he brings that the patient holds too makes"),
                       CertainlyOf(conflict));
    return certain + intro + (degraded.isEmpty() ? QString() : QLatin1Char(' ') + degraded) +
           (again.isEmpty() ? QString() : QLatin1Char(' ') + again) +
           (refusedBefore.isEmpty() ? QString() : QLatin1Char(' ') + refusedBefore) + QStringLiteral("\n\n") + guide +
           QStringLiteral("\n\n") + answers.arg(action);
}

// One row of the grid: its caption, a patient's value, and whether a
// patient's value differs from the incoming one's (none: never marked).
// `where`: the incoming patient's value says where he is.
struct TQuestionRow {
    const char* caption;
    std::function<QString(int32_t number, const TPatientIdentity&, const TRecordPlacer::TTests&)> value;
    std::function<bool(const TPatientIdentity&, const TPatientIdentity&)> differs;
    bool where = false;
};

bool TextsDiffer(const QString& a, const QString& b) { return Known(a) && Known(b) && !TextsAgree(a, b); }

QString DateText(double moment) { return moment == 0 ? QString() : FormatShortDate(MomentDate(moment)); }

// The moment with its time of day, as the screens show a date and time.
QString MomentShown(double moment) {
    QDate date;
    int ms = 0;
    if (moment == 0 || !DayNumberParts(moment, date, ms)) return QString();
    return VariantText(QDateTime(date, QTime::fromMSecsSinceStartOfDay(ms), Qt::UTC));
}

QList<TQuestionRow> QuestionRows() {
    const auto trait = [](const char* column) {
        const int i = int(TPatientIdentity::TraitColumns().indexOf(QString::fromLatin1(column)));
        return [i](int32_t, const TPatientIdentity& p, const TRecordPlacer::TTests&) { return p.traits.value(i); };
    };
    const auto traitDiffers = [](const char* column) {
        const int i = int(TPatientIdentity::TraitColumns().indexOf(QString::fromLatin1(column)));
        return [i](const TPatientIdentity& a, const TPatientIdentity& b) {
            return TextsDiffer(a.traits.value(i), b.traits.value(i));
        };
    };
    return {
        {"Number",
         [](int32_t number, const TPatientIdentity&, const TRecordPlacer::TTests&) { return RecordNumberText(number); },
         {},
         true},
        {"Hospital no.",
         [](int32_t, const TPatientIdentity& p, const TRecordPlacer::TTests&) { return p.hospitalCode.trimmed(); },
         [](const TPatientIdentity& a, const TPatientIdentity& b) { return TextsDiffer(a.hospitalCode, b.hospitalCode); }},
        {"Family name",
         [](int32_t, const TPatientIdentity& p, const TRecordPlacer::TTests&) { return p.familyName.trimmed(); },
         [](const TPatientIdentity& a, const TPatientIdentity& b) { return TextsDiffer(a.familyName, b.familyName); }},
        {"First name",
         [](int32_t, const TPatientIdentity& p, const TRecordPlacer::TTests&) { return p.firstName.trimmed(); },
         [](const TPatientIdentity& a, const TPatientIdentity& b) { return TextsDiffer(a.firstName, b.firstName); }},
        {"Born",
         [](int32_t, const TPatientIdentity& p, const TRecordPlacer::TTests&) { return FormatShortDate(p.dateOfBirth); },
         [](const TPatientIdentity& a, const TPatientIdentity& b) {
             return a.dateOfBirth.isValid() && b.dateOfBirth.isValid() && a.dateOfBirth != b.dateOfBirth;
         }},
        {"Sex", trait("SEX"), traitDiffers("SEX")},
        {"Town", trait("TOWN"), traitDiffers("TOWN")},
        {"Tests",
         [](int32_t, const TPatientIdentity&, const TRecordPlacer::TTests& tests) {
             return tests.count == 0 ? QStringLiteral("none") : QString::number(tests.count);
         },
         {}},
        {"Latest test",
         [](int32_t, const TPatientIdentity&, const TRecordPlacer::TTests& tests) { return DateText(tests.latest); },
         {}},
        {"Entered",
         [](int32_t, const TPatientIdentity& p, const TRecordPlacer::TTests&) { return MomentShown(p.entered); },
         [](const TPatientIdentity& a, const TPatientIdentity& b) {
             return a.entered != 0 && b.entered != 0 && !SameMoment(a.entered, b.entered);
         }},
    };
}

// The grid's measures (pixels).
constexpr int kMargin = 8;        // around the words and the grid
constexpr int kPad = 4;           // around a value within its cell
constexpr int kNarrowColumn = 64; // a patient's column at the least
constexpr int kLeastColumn = 96;  // ... where the box has room
constexpr int kWideColumn = 168;  // ... at the most
// What a window's frame may take of the screen, across and down.
constexpr int kFrameAcross = 16;
constexpr int kFrameDown = 48;

const QColor kAskedColour(0xCC, 0xE4, 0xFF);
const QColor kHeadColour(0xEC, 0xEC, 0xEC);
const QColor kLineColour(0xA0, 0xA0, 0xA0);
const QColor kDiffersColour(0xC0, 0x00, 0x00);
const QColor kRefusedColour(0x90, 0x90, 0x90);

}  // namespace

// The cells' ground: the heads and captions shaded, the asked column
// highlighted, a line around every cell.
class TSamePatientBox::TBody : public QWidget {
public:
    using QWidget::QWidget;
    QList<int> lefts;  // each column's left edge, and the right edge of the last
    QList<int> tops;   // each row's top edge, and the bottom edge of the last
    int asked = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        if (lefts.size() < 2 || tops.size() < 2) return;
        QPainter painter(this);
        const int right = lefts.last();
        const int bottom = tops.last();
        painter.fillRect(0, 0, right, bottom, palette().color(QPalette::Base));
        painter.fillRect(0, 0, right, tops.at(1), kHeadColour);
        painter.fillRect(0, 0, lefts.at(1), bottom, kHeadColour);
        if (asked > 0 && asked + 1 < lefts.size())
            painter.fillRect(lefts.at(asked), 0, lefts.at(asked + 1) - lefts.at(asked), bottom, kAskedColour);
        painter.setPen(kLineColour);
        for (const int x : lefts) painter.drawLine(x, 0, x, bottom);
        for (const int y : tops) painter.drawLine(0, y, right, y);
    }
};

TSamePatientBox::TSamePatientBox(QWidget* owner, const TConflict& conflict, const QString& database,
                                 const QString& action)
    : TMessageForm(owner, SamePatientWords(conflict, database, action), QStringLiteral("Tamrix"), QString(), kFlags) {
    const TPatientCandidates asked = Asked(conflict);
    const QString there = action == QLatin1String("added") ? QStringLiteral("in file") : QStringLiteral("in source");
    FGrid = new QScrollArea(this);
    FGrid->setObjectName(QStringLiteral("Grid"));
    FGrid->setFrameShape(QFrame::NoFrame);
    // The default button keeps the focus (Enter answers) while the grid is
    // scrolled.
    FGrid->setFocusPolicy(Qt::NoFocus);
    FBody = new TBody(FGrid);
    FGrid->setWidget(FBody);

    QFont plain = CaptionLabel->font();
    QFont bold = plain;
    bold.setBold(true);
    const auto cell = [&](const QString& text, const QFont& font, const QColor& colour) {
        auto* label = new TWrappedLabel(FBody);
        label->setFont(font);
        label->setText(text);
        if (colour.isValid()) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, colour);
            label->setPalette(palette);
        }
        return label;
    };

    // The heads: the incoming patient, then each asked about.
    QList<TWrappedLabel*> heads{cell(QString(), bold, {}), cell(QStringLiteral("Being %1").arg(action), bold, {})};
    for (const auto& [number, identity] : asked) {
        const bool now = number == conflict.storedNumber;
        if (now) FAskedColumn = int(heads.size());
        heads << cell(now                                       ? QStringLiteral("Asked now")
                      : conflict.refusedBefore.contains(number) ? QStringLiteral("Answered No before")
                      : conflict.refused.contains(number)       ? QStringLiteral("Answered No")
                                                                : QStringLiteral("Not yet asked"),
                      bold, conflict.refused.contains(number) && !now ? kRefusedColour : QColor());
    }
    FCells << heads;
    for (const TQuestionRow& row : QuestionRows()) {
        QString incoming = row.value(conflict.incomingNumber, conflict.incoming, conflict.incomingTests);
        if (row.where) incoming += QLatin1Char(' ') + there;
        QList<TWrappedLabel*> cells{cell(QLatin1String(row.caption), bold, {}), cell(incoming, plain, {})};
        for (const auto& [number, identity] : asked) {
            const bool differs = row.differs && row.differs(conflict.incoming, identity);
            const bool refused = conflict.refused.contains(number) && number != conflict.storedNumber;
            cells << cell(row.value(number, identity, conflict.testsHere.value(number)), differs ? bold : plain,
                          refused ? kRefusedColour : differs ? kDiffersColour : QColor());
        }
        FCells << cells;
    }
    FBody->asked = FAskedColumn;
    Arrange();
}

void TSamePatientBox::Arrange() {
    const int columns = ColumnCount();
    const int patients = columns - 1;
    QRect screen(0, 0, 800, 600);
    if (QScreen* primary = QApplication::primaryScreen()) screen = primary->availableGeometry();
    const int widest = std::max(width(), screen.width() - kFrameAcross);
    const int highest = screen.height() - kFrameDown;

    // The captions' column as wide as its longest caption; the patients'
    // columns alike, as wide as their longest value within bounds.
    int captions = 0;
    int natural = 0;
    for (int r = 0; r < RowCount(); ++r)
        for (int c = 0; c < columns; ++c) {
            int& longest = c == 0 ? captions : natural;
            longest = std::max(longest, Cell(r, c)->LongestLine() + 2 * kPad + 1);
        }
    int column = std::clamp(natural, kLeastColumn, kWideColumn);
    const int boxWidth = std::clamp(2 * kMargin + captions + patients * column + 1, width(), widest);

    // Narrower columns where the box cannot be wider (a line each wraps
    // more), and never so narrow that a value is hard to read: the grid
    // then scrolls across.
    const auto fitColumns = [&](int view) {
        if (captions + patients * column + 1 > view)
            column = std::max(kNarrowColumn, (view - captions - 1) / patients);
    };
    QList<int> heights;
    const auto measure = [&] {
        heights.clear();
        int total = 1;
        for (int r = 0; r < RowCount(); ++r) {
            int height = 0;
            for (int c = 0; c < columns; ++c)
                height = std::max(height, Cell(r, c)->heightForWidth((c == 0 ? captions : column) - 2 * kPad));
            heights << height + 2 * kPad;
            total += heights.last();
        }
        return total;
    };
    int view = boxWidth - 2 * kMargin;
    fitColumns(view);
    int gridHeight = measure();

    // The words above, the buttons below, the grid between them.
    const int buttonRow = height() - ButtonMiddle->y();
    const int wordsWidth = boxWidth - CaptionLabel->x() - kMargin;
    int words = std::max(CaptionLabel->heightForWidth(wordsWidth), IconImage->isVisible() ? IconImage->height() : 0);
    const int leastGrid = std::min(gridHeight, highest / 3);
    words = std::min(words, highest - buttonRow - leastGrid - 3 * kMargin);
    const int room = highest - 3 * kMargin - words - buttonRow;
    const int bar = FGrid->verticalScrollBar()->sizeHint().width();
    if (gridHeight > room) {
        view -= bar;
        fitColumns(view);
        gridHeight = measure();
    }
    const int gridWidth = captions + patients * column + 1;
    const int across = gridWidth > view ? FGrid->horizontalScrollBar()->sizeHint().height() : 0;
    const int shown = std::min(gridHeight + across, room);

    // The cells in their places.
    FBody->lefts = {0, captions};
    for (int c = 1; c < columns; ++c) FBody->lefts << FBody->lefts.last() + column;
    FBody->tops = {0};
    for (const int h : heights) FBody->tops << FBody->tops.last() + h;
    FBody->setFixedSize(gridWidth, gridHeight);
    for (int r = 0; r < RowCount(); ++r)
        for (int c = 0; c < columns; ++c)
            Cell(r, c)->setGeometry(QRect(QPoint(FBody->lefts.at(c), FBody->tops.at(r)),
                                          QPoint(FBody->lefts.at(c + 1), FBody->tops.at(r + 1)))
                                        .adjusted(kPad, kPad, -kPad, -kPad));

    const int gridTop = kMargin + words + kMargin;
    const int boxHeight = gridTop + shown + kMargin + buttonRow;
    setFixedSize(boxWidth, boxHeight);
    CaptionLabel->setGeometry(CaptionLabel->x(), kMargin, wordsWidth, words);
    FGrid->setGeometry(kMargin, gridTop, boxWidth - 2 * kMargin, shown);
    // The button row in the middle of the box.
    const int shift = (boxWidth - ButtonfarLeft->x() - (ButtonFarRight->x() + ButtonFarRight->width())) / 2;
    for (TTouchBtn* button : {ButtonfarLeft, Buttonleft, ButtonMiddle, ButtonRight, ButtonFarRight})
        button->move(button->x() + shift, boxHeight - buttonRow);
}

TRecordPlacer::TSamePatient AskSamePatient(QWidget* owner, const TConflict& conflict, const QString& database,
                                           const QString& action, bool& forAll) {
    // Button set 12: "No to all" 5, "No" 1, "Cancel" 2, "Yes" 3, "Yes to all" 4.
    const int answer = ExecMessageForm(new TSamePatientBox(owner, conflict, database, action), TSamePatientBox::kFlags);
    forAll = answer == 4 || answer == 5;
    switch (answer) {
        case 3:
        case 4: return TRecordPlacer::TSamePatient::Same;
        case 1:
        case 5: return TRecordPlacer::TSamePatient::Another;
        default: return TRecordPlacer::TSamePatient::Stop;
    }
}
