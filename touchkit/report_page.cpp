#include "touchkit/report_page.h"

#include "core/date_time.h"
#include "core/number_text.h"
#include "core/message_hook.h"
#include "core/program_folder.h"
#include "platform/regular_file.h"

#include <QFile>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>

#include <algorithm>

namespace {

const QString kArial = QStringLiteral("arial");
// Far more than any logo.
constexpr qint64 kMaxLogoBytes = qint64{16} << 20;
const QString kDots = QStringLiteral("...");

// The text when it fits the width; else its longest start that fits with
// "..." after it (nothing when not even the dots fit).
QString Shortened(const QFontMetrics& fm, const QString& text, int width) {
    if (fm.horizontalAdvance(text) <= width) return text;
    if (fm.horizontalAdvance(kDots) > width) return QString();
    qsizetype fits = 0, over = text.size();
    while (over - fits > 1) {
        const qsizetype mid = (fits + over) / 2;
        if (fm.horizontalAdvance(text.left(mid) + kDots) <= width)
            fits = mid;
        else
            over = mid;
    }
    // A character of two code units stays whole or goes whole.
    if (fits > 0 && text.at(fits - 1).isHighSurrogate()) --fits;
    return text.left(fits) + kDots;
}

// The text on lines no wider than the width: whole when it fits, else broken
// at blanks, a word wider than a line shortened with "...".
QStringList Wrapped(const QFontMetrics& fm, const QString& text, int width) {
    if (text.isEmpty()) return {};
    if (fm.horizontalAdvance(text) <= width) return {text};
    QStringList lines;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (fm.horizontalAdvance(longer) <= width) {
            line = longer;
            continue;
        }
        if (!line.isEmpty()) lines << line;
        line = Shortened(fm, word, width);
    }
    if (!line.isEmpty()) lines << line;
    return lines;
}

}  // namespace

TTAMRIXPRINT::TTAMRIXPRINT(QWidget* owner) : TPrintPreview(owner) {
    SetPageCount(1);
    SetCurrentPage(0);
    // A missing or unreadable logo, or one whose name several files match
    // only by case, is left out without a word; one that is no file (a
    // pipe, a device) or larger than any logo is left out and said, once.
    const QString path = LookUpFileInFolder(ProgramFolder(), QStringLiteral("TAMRIX.WMF")).path;
    QByteArray bytes;
    QString why;
    const TFileCheck read = ReadRegularFile(path, kMaxLogoBytes, &bytes, &why);
    if (read == TFileCheck::Regular) {
        auto renderer = std::make_unique<QSvgRenderer>(bytes);
        if (renderer->isValid()) logo_ = std::move(renderer);
    } else if (read == TFileCheck::Refused) {
        ShowWarningOnce(QStringLiteral("The report logo %1 is left out of the reports: %2").arg(path, why));
    }
}

TTAMRIXPRINT::~TTAMRIXPRINT() = default;

void TTAMRIXPRINT::SetHeader(const TReportHeaderSource& source, const QString& testName, double testDate,
                             const QString& examiner, double osPupil, double odPupil) {
    auto host = [&](int i) { return source.HostText ? source.HostText(i) : QString(); };
    HeaderLine1 = host(1);
    HeaderLine2 = host(2);
    Footer = host(13);
    Title = host(12);
    PatientLine = source.SubjectField ? source.SubjectField(7) : QString();
    PupilOS = osPupil;
    PupilOD = odPupil;
    Examiner = examiner;
    TestName = testName;
    DateTested = QLocale::system().toString(DateTimeToQt(testDate), QLocale::ShortFormat);
}

void TTAMRIXPRINT::RenderPage() {
    TPrintPreview::RenderPage();
    DrawHeader();
}

QSize TTAMRIXPRINT::DrawLogo(const PageRect& rect) {
    if (!HasLogo() || !canvas_) return {0, 0};
    const QSizeF natural = logo_->defaultSize();
    if (natural.width() <= 0 || natural.height() <= 0) return {0, 0};
    const int w = pageWidth_ / 3;
    const int h = static_cast<int>(int64_t{w} * natural.height() / natural.width());
    logo_->render(canvas_, QRectF(rect.left, rect.top, w, h));
    return {w, h};
}

int32_t TTAMRIXPRINT::DrawParagraph(const PageRect& rect, const QString& text) {
    SetFont(kArial, 12, 0, Qt::black);
    PageRect r{rect.left + 50, rect.top + 10, rect.right - 50, rect.bottom + 10};
    const QSize s = DrawText(r, kTextWordBreak, text);
    const int32_t y = r.top + s.height() + TextExtent(QStringLiteral("M")).height();
    Line(rect.left, y, rect.right, y, Qt::black);
    return y;
}

int32_t TTAMRIXPRINT::DrawInBox(int32_t left, int32_t top, int32_t right, int flags, const QString& text,
                                bool oneLine) {
    if (!canvas_ || text.isEmpty()) return top;
    const QFontMetrics fm = canvas_->fontMetrics();
    // Left-aligned text starts half a blank in; one pixel is kept free on
    // the right of right-aligned text.
    int32_t width = right - left;
    if (flags & kTextRight)
        width -= 1;
    else if (!(flags & kTextCentre))
        width -= fm.horizontalAdvance(QLatin1Char(' ')) / 2;
    const QStringList lines = oneLine ? QStringList{Shortened(fm, text, width)} : Wrapped(fm, text, width);
    int32_t y = top;
    for (const QString& line : lines) {
        PageRect r{left, y, right, std::max(y, pageHeight_)};
        y += DrawText(r, (flags & (kTextCentre | kTextRight)) | kTextSingleLine, line).height();
    }
    return y;
}

void TTAMRIXPRINT::DrawHeader() {
    if (!canvas_) return;
    // 1. Margins: a binding margin on the left (portrait) or at the bottom
    // (landscape).
    const bool landscape = Orientation() == 1;
    const double left = landscape ? 0.3 : 0.75, bottom = landscape ? 0.75 : 0.3;
    const PageRect p{ToDevice(2, left), ToDevice(2, 0.3), pageWidth_ - ToDevice(2, 0.3),
                     pageHeight_ - ToDevice(2, bottom)};
    SetMargins(p);
    canvas_->setBrush(Qt::white);
    canvas_->setPen(QPen(Qt::black, 1));
    const int32_t gap = ToDevice(2, 0.05);
    // Between texts that share a line.
    const int32_t apart = ToDevice(2, 0.1);

    // Every field keeps to a box of its own: a text longer than its box is
    // broken onto further lines or shortened with "...", never drawn over
    // its neighbours.

    // 2. The logo.
    const QSize logo = DrawLogo(PageRect{p.left, p.top + 10, p.right, p.bottom});
    const int32_t x = p.left + logo.width();
    int32_t y = p.top + 10 + logo.height();

    // 3. Hospital name and address, right-aligned between the logo and the
    // margin.
    SetFont(kArial, 12, kFontBold, Qt::black);
    const int32_t top = DrawInBox(x, p.top + 10, p.right, kTextRight, HeaderLine1, false);
    y = std::max(y, top);
    SetFont(kArial, 8, 0, Qt::black);
    y = std::max(y, DrawInBox(x, top, p.right, kTextRight, HeaderLine2, true));
    y += 10;
    rules_[0] = y;

    // Texts that follow one another on a line: each starts where the last
    // one ended, shortened to the room left; y keeps the lowest bottom
    // reached.
    int32_t lineTop = y + 10;
    PageRect r{p.left, lineTop, p.right, p.bottom};
    auto put = [&](int size, int style, const QString& text) {
        SetFont(kArial, size, style, Qt::black);
        const QFontMetrics fm = canvas_->fontMetrics();
        const QString shown =
            Shortened(fm, text, r.right - r.left - fm.horizontalAdvance(QLatin1Char(' ')) / 2);
        const QSize t = DrawText(r, kTextSingleLine, shown);
        r.left += t.width();
        y = std::max(y, lineTop + t.height());
    };

    // 4. The patient, the line broken where it is longer than the room.
    put(8, kFontBold, QStringLiteral("Patient: "));
    SetFont(kArial, 8, 0, Qt::black);
    y = std::max(y, DrawInBox(r.left, lineTop, p.right, kTextLeft, PatientLine, false));

    // 5. Examiner, date, pupils and the test name.
    lineTop = y + 10;
    r = PageRect{p.left, lineTop, p.right, p.bottom};
    if (!Examiner.isEmpty()) {
        put(8, kFontBold, QStringLiteral("Examiner: "));
        put(8, 0, Examiner);
    }
    put(8, kFontBold, QStringLiteral("Date Tested: "));
    put(8, 0, DateTested);
    if (PupilOS > 0 || PupilOD > 0) {
        put(8, kFontBold, QStringLiteral("Pupil mm (OS/OD): "));
        put(8, 0, FormatGeneral(PupilOS) + QStringLiteral("/") + FormatGeneral(PupilOD));
    }
    // The test name right-aligned beside them, broken onto further lines
    // when longer than the room left there; when that room is less than a
    // third of the line, on lines of its own below them.
    SetFont(kArial, 10, kFontBold, Qt::black);
    const int32_t nameLeft = r.left + apart;
    if (canvas_->fontMetrics().horizontalAdvance(TestName) < p.right - nameLeft ||
        3 * (p.right - nameLeft) >= p.Width())
        y = std::max(y, DrawInBox(nameLeft, lineTop, p.right, kTextRight, TestName, false));
    else
        y = DrawInBox(p.left, y, p.right, kTextRight, TestName, false);
    rules_[1] = y;

    // 6. The title.
    rules_[2] = rules_[1];
    if (!Title.isEmpty()) {
        SetFont(kArial, 14, kFontBold, Qt::black);
        y = DrawInBox(p.left, y + 10, p.right, kTextCentre, Title, true);
        rules_[2] = y;
    }

    // 7. The page number.
    int32_t footerRight = p.right;
    if (PageCount() > 1) {
        SetFont(kArial, 10, 0, Qt::black);
        PageRect pr = p;
        const QString number =
            QString::number(CurrentPage() + 1) + QStringLiteral(" of ") + QString::number(PageCount());
        DrawText(pr, kTextRight | kTextBottom | kTextSingleLine, number);
        footerRight = pr.left - apart;
    }

    // 8. The footer, left of the page number.
    if (!Footer.isEmpty()) {
        SetFont(kArial, 14, kFontBold, Qt::black);
        const QFontMetrics fm = canvas_->fontMetrics();
        PageRect fr = p;
        const QString shown =
            Shortened(fm, Footer, footerRight - p.left - fm.horizontalAdvance(QLatin1Char(' ')) / 2);
        const QSize f = DrawText(fr, kTextBottom | kTextSingleLine, shown);
        rules_[3] = p.bottom - (shown.isEmpty() ? fm.height() : f.height()) - 10;
    } else {
        rules_[3] = p.bottom + gap;
    }

    // 9. The frame and the rules.
    const PageRect f{p.left - gap, p.top - gap, p.right + gap, p.bottom + gap};
    SetPrintableRect(f);
    for (int32_t rule : rules_) Line(f.left, rule, f.right, rule, Qt::black);
    canvas_->save();
    canvas_->setBrush(Qt::NoBrush);
    canvas_->setPen(QPen(Qt::black, 1));
    canvas_->drawRect(QRect(f.left, f.top, f.Width() - 1, f.Height() - 1));
    canvas_->restore();

    // 10. What is left is the descendant's.
    SetContentRect(PageRect{f.left, rules_[2], f.right, rules_[3]});
    canvas_->setBrush(Qt::white);
    canvas_->setPen(QPen(Qt::black, 1));
}
