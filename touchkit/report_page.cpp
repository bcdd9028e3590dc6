#include "touchkit/report_page.h"

#include "core/date_time.h"
#include "core/number_text.h"
#include "core/program_folder.h"

#include <QFile>
#include <QLocale>
#include <QPainter>

#include <algorithm>

namespace {
const QString kArial = QStringLiteral("arial");
}

TTAMRIXPRINT::TTAMRIXPRINT(QWidget* owner) : TPrintPreview(owner) {
    SetPageCount(1);
    SetCurrentPage(0);
    // A missing or unreadable logo is left out without a word.
    QFile file(FindFileInFolder(ProgramFolder(), QStringLiteral("TAMRIX.WMF")));
    if (file.open(QIODevice::ReadOnly)) {
        auto renderer = std::make_unique<QSvgRenderer>(file.readAll());
        if (renderer->isValid()) logo_ = std::move(renderer);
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

    // 2. The logo.
    const QSize logo = DrawLogo(PageRect{p.left, p.top + 10, p.right, p.bottom});
    const int32_t x = p.left + logo.width();
    int32_t y = p.top + 10 + logo.height();

    // 3. Hospital name and address, right-aligned beside the logo.
    SetFont(kArial, 12, kFontBold, Qt::black);
    PageRect r{x, p.top + 10, p.right, p.bottom};
    QSize s = DrawText(r, kTextRight, HeaderLine1);
    int32_t top = p.top + 10 + s.height();
    y = std::max(y, top);
    SetFont(kArial, 8, 0, Qt::black);
    r = PageRect{x, top, p.right, p.bottom};
    s = DrawText(r, kTextRight | kTextSingleLine, HeaderLine2);
    y = std::max(y, top + s.height());
    y += 10;
    rules_[0] = y;

    // Texts that follow one another on a line: each starts where the last
    // one ended; y keeps the lowest bottom reached.
    int32_t lineTop = y + 10;
    r = PageRect{p.left, lineTop, p.right, p.bottom};
    auto put = [&](int size, int style, int flags, const QString& text) {
        SetFont(kArial, size, style, Qt::black);
        const QSize t = DrawText(r, flags, text);
        r.left += t.width();
        y = std::max(y, lineTop + t.height());
    };

    // 4. The patient.
    put(8, kFontBold, kTextSingleLine, QStringLiteral("Patient: "));
    put(8, 0, kTextWordBreak, PatientLine);

    // 5. Examiner, date, pupils and the test name.
    lineTop = y + 10;
    r = PageRect{p.left, lineTop, p.right, p.bottom};
    if (!Examiner.isEmpty()) {
        put(8, kFontBold, kTextSingleLine, QStringLiteral("Examiner: "));
        put(8, 0, kTextSingleLine, Examiner);
    }
    put(8, kFontBold, kTextSingleLine, QStringLiteral("Date Tested: "));
    put(8, 0, kTextSingleLine, DateTested);
    if (PupilOS > 0 || PupilOD > 0) {
        put(8, kFontBold, kTextSingleLine, QStringLiteral("Pupil mm (OS/OD): "));
        put(8, 0, kTextSingleLine, FormatGeneral(PupilOS) + QStringLiteral("/") + FormatGeneral(PupilOD));
    }
    r.right = p.right;
    put(10, kFontBold, kTextSingleLine | kTextRight, TestName);
    rules_[1] = y;

    // 6. The title.
    rules_[2] = rules_[1];
    if (!Title.isEmpty()) {
        lineTop = y + 10;
        r = PageRect{p.left, lineTop, p.right, p.bottom};
        put(14, kFontBold, kTextSingleLine | kTextCentre, Title);
        rules_[2] = y;
    }

    // 7. The page number.
    if (PageCount() > 1) {
        SetFont(kArial, 10, 0, Qt::black);
        PageRect pr = p;
        DrawText(pr, kTextRight | kTextBottom | kTextSingleLine,
                 QString::number(CurrentPage() + 1) + QStringLiteral(" of ") + QString::number(PageCount()));
    }

    // 8. The footer.
    if (!Footer.isEmpty()) {
        SetFont(kArial, 14, kFontBold, Qt::black);
        PageRect fr = p;
        const QSize f = DrawText(fr, kTextBottom | kTextSingleLine, Footer);
        rules_[3] = p.bottom - f.height() - 10;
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
