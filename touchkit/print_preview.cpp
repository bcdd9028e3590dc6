/*
 * Shows a report page by page in a maximised dialog and prints it to a system printer, or to a PDF
 * file when no printer is installed or SetPdfFile was called. The OnRender callback draws the
 * report through the drawing toolkit (SetFont, DrawText, Line and the rest), which works only
 * while canvas_ points at a live painter and does nothing otherwise. RenderPage serves the
 * on-screen preview (scaled into TPreview), the QPicture record, and every page sent to a printer
 * or PDF writer. PaintPages steps currentPage_ through the pages and puts it back afterwards.
 * FitPage keeps the preview at the page's aspect ratio to the left of the button panel.
 */
#include "touchkit/print_preview.h"

#include "core/date_time.h"
#include "core/message_hook.h"
#include "core/program_folder.h"
#include "core/rounding.h"
#include "platform/output_file.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_button.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The pages of a PDF file are laid out for this printer; the file itself is
// drawn in memory and written by the one writer of files (WritePdf), never
// by the printer, which does not say when the disk takes only part of it.
std::unique_ptr<QPrinter> MakePdfPrinter(int orientation) {
    // Orientation 1 gives landscape; any other value gives portrait. Pages are A4 at 300 dots per
    // inch.
    auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setResolution(300);
    p->setPageSize(QPageSize(QPageSize::A4));
    p->setPageOrientation(orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
    return p;
}

// Draws the one-pixel edges and five-pixel shadows around the preview page: the widget fills its
// background with black.
QWidget* BlackShape(QWidget* parent) {
    auto* w = new QWidget(parent);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::black);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    return w;
}

// Turns the report's kText flags into Qt alignment. Centre wins over right, and left is the
// default. Bottom and vertical centre apply only together with kTextSingleLine; otherwise text is
// top-aligned. Word wrap applies only to multi-line text. For example,
// kTextRight|kTextSingleLine|kTextBottom gives AlignRight|AlignBottom|TextSingleLine.
int QtTextFlags(int flags) {
    int q = 0;
    if (flags & kTextCentre) q |= Qt::AlignHCenter;
    else if (flags & kTextRight) q |= Qt::AlignRight;
    else q |= Qt::AlignLeft;
    if ((flags & kTextSingleLine) && (flags & kTextBottom)) q |= Qt::AlignBottom;
    else if ((flags & kTextSingleLine) && (flags & kTextVCentre)) q |= Qt::AlignVCenter;
    else q |= Qt::AlignTop;
    if (flags & kTextSingleLine) q |= Qt::TextSingleLine;
    else if (flags & kTextWordBreak) q |= Qt::TextWordWrap;
    return q;
}

}  // namespace

// --- TPreview

TPreview::TPreview(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

// The inner scope ends the white-fill painter before OnPaint opens its own painter on this widget,
// since a widget can have only one active painter at a time.
void TPreview::paintEvent(QPaintEvent*) {
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
    }
    if (OnPaint) OnPaint(this);
}

// --- TPrintPreview

TPrintPreview::TPrintPreview(QWidget* owner) : QDialog(owner), resolution_(logicalDpiY()) {
    setWindowTitle(QStringLiteral("Print Preview"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The whole screen by the window's own geometry, then maximised where a
    // window manager does that.
    if (const QScreen* shown = screen()) setGeometry(shown->availableGeometry());
    setWindowState(Qt::WindowMaximized);

    LeftEdge = BlackShape(this);
    TopEdge = BlackShape(this);
    RightShadow = BlackShape(this);
    BottomShadow = BlackShape(this);
    preview_ = new TPreview(this);
    preview_->OnPaint = [this](TPreview* sender) { PaintPagePaint(sender); };

    ButtonPanel = new QWidget(this);
    // This placement is temporary: resizeEvent moves the panel to the right edge at full height,
    // and FitPage uses its x as the width left for the page.
    ButtonPanel->setGeometry(0, 0, 88, 300);
    auto button = [&](const QString& caption, int top, void (TPrintPreview::*push)()) {
        auto* b = new TTouchButton(ButtonPanel);
        b->SetCaption(caption);
        b->setGeometry(0, top, 87, 53);
        // Each button calls its member function through the pointer captured with it, so all four
        // share this one construction.
        b->OnPush = [this, push](QObject*) { (this->*push)(); };
        return b;
    };
    CloseButton = button(QStringLiteral("Close"), 3, &TPrintPreview::CloseButtonPush);
    PrintButton = button(QStringLiteral("Print"), 67, &TPrintPreview::PrintButtonPush);
    PreviewButton = button(QStringLiteral("Preview"), 131, &TPrintPreview::PreviewButtonPush);
    NextButton = button(QStringLiteral("Next"), 192, &TPrintPreview::NextButtonPush);

    const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
    if (!printers.isEmpty()) {
        // The default printer is used when there is one; otherwise the first printer listed is
        // used. With no printer at all, the output goes to a portrait PDF layout and
        // systemPrinter_ stays false.
        QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull()) info = printers.front();
        printer_ = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        systemPrinter_ = true;
    } else {
        printer_ = MakePdfPrinter(0);
    }
}

TPrintPreview::~TPrintPreview() = default;

// A PDF target counts only once SetPdfFile has named a file. PrintReport names its own file and
// does not depend on this.
bool TPrintPreview::CanPrint() const { return systemPrinter_ || !pdfFile_.isEmpty(); }

QString TPrintPreview::PdfFolder() const { return pdfFolder_.isEmpty() ? OutputFolder(QString()) : pdfFolder_; }

// Replaces the printer with a fresh PDF layout in the current orientation, so from here on
// printing goes to the file instead of to any system printer.
void TPrintPreview::SetPdfFile(const QString& path) {
    pdfFile_ = path;
    systemPrinter_ = false;
    printer_ = MakePdfPrinter(orientation_);
}

void TPrintPreview::SetOrientation(int index) {
    orientation_ = index;
    printer_->setPageOrientation(index == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
    FitPage();
}

// Records one page into page_ at the given size and resolution. canvas_ points at the recording
// painter only for the length of RenderPage.
void TPrintPreview::RenderToMetafile(int32_t width, int32_t height, QPaintDevice*, int32_t resolution) {
    page_ = QPicture();
    page_.setBoundingRect(QRect(0, 0, width, height));
    QPainter painter(&page_);
    canvas_ = &painter;
    pageWidth_ = width;
    pageHeight_ = height;
    resolution_ = resolution;
    RenderPage();
    painter.end();
    canvas_ = nullptr;
}

void TPrintPreview::RenderCurrent() {
    const QPageLayout::Orientation wanted = orientation_ == 1 ? QPageLayout::Landscape : QPageLayout::Portrait;
    // Keeps the printer's layout matching orientation_, for example after a new printer was made.
    // SetOrientation also refits the preview.
    if (printer_->pageLayout().orientation() != wanted) SetOrientation(orientation_);
    RenderToMetafile(printer_->width(), printer_->height(), printer_.get(), printer_->resolution());
}

void TPrintPreview::RenderOnto(QPainter* target) {
    const QPageLayout::Orientation wanted = orientation_ == 1 ? QPageLayout::Landscape : QPageLayout::Portrait;
    if (printer_->pageLayout().orientation() != wanted) SetOrientation(orientation_);
    pageWidth_ = printer_->width();
    pageHeight_ = printer_->height();
    resolution_ = printer_->resolution();
    // The save and restore keep the report's pen, font and clip changes from leaking into the
    // caller's painter, such as the scaled preview painter.
    target->save();
    canvas_ = target;
    RenderPage();
    canvas_ = nullptr;
    target->restore();
}

void TPrintPreview::RenderPage() {
    // Margins go back to the whole page before every render, so a SetMargins call from an earlier
    // page or pass does not carry over.
    printable_ = content_ = PageRect{0, 0, pageWidth_, pageHeight_};
    if (OnRender) OnRender(this);
}

void TPrintPreview::PrintPage() {
    // While PaintPages runs, each page is drawn onto its printer or PDF painter; otherwise the
    // page is recorded as a picture.
    if (printerCanvas_) RenderOnto(printerCanvas_);
    else RenderCurrent();
}

bool TPrintPreview::PaintPages(QPagedPaintDevice* device) {
    const int32_t saved = currentPage_;
    QPainter painter;
    if (!painter.begin(device)) return false;
    printerCanvas_ = &painter;
    bool ok = true;
    // newPage is called only between pages, and the loop stops at the first failure. For example,
    // with three pages it paints page 0, then page 1 after one newPage, then page 2 after a
    // second.
    for (int32_t i = 0; i < pageCount_ && ok; ++i) {
        if (i > 0) ok = device->newPage();
        currentPage_ = i;
        if (ok) PrintPage();
    }
    // end() is called even after a failed page, so the painter is always closed. A failed end
    // makes the whole result false.
    ok = painter.end() && ok;
    printerCanvas_ = nullptr;
    currentPage_ = saved;
    return ok;
}

bool TPrintPreview::WritePdf(const QString& file, QString* why) {
    QByteArray pdf;
    {
        // The buffer and writer live only inside this scope, so painting is finished and both are
        // gone before the bytes in pdf are handed to WriteOutputFile.
        QBuffer memory(&pdf);
        memory.open(QIODevice::WriteOnly);
        QPdfWriter writer(&memory);
        // The writer takes the printer's resolution and page layout, so the PDF pages match what
        // the preview showed.
        writer.setResolution(printer_->resolution());
        writer.setPageLayout(printer_->pageLayout());
        if (!PaintPages(&writer)) {
            if (why) *why = QStringLiteral("its pages could not be drawn");
            return false;
        }
    }
    // The report holds a patient's data: the file is the owner's only,
    // written beside its name and put in place when whole, as a file only
    // (never through a link onto something else); a file that was there
    // stays as it was until then.
    return WriteOutputFile(file, pdf, true, why);
}

bool TPrintPreview::PrintAll() {
    if (!CanPrint()) return false;
    if (!systemPrinter_) return WritePdf(pdfFile_, nullptr);
    // A print counts as done only if every page painted and the printer does not report an error
    // state afterwards.
    return PaintPages(printer_.get()) && printer_->printerState() != QPrinter::Error;
}

bool TPrintPreview::PrintReport() {
    if (!systemPrinter_) {
        const QString given = pdfFile_;
        QString file = given;
        if (file.isEmpty()) {
            // A new file each time, named by the time of printing, where
            // nothing stands (a link that leads nowhere taken as something).
            const QDir folder(PdfFolder());
            // With no file given, a new name is made from the time, for example "Report 2024-01-05
            // 09.30.00.pdf". If that name is taken, " (2)", " (3)" and so on are added until
            // NameTaken says the name is free.
            const QString stamp = DateTimeToQt(NowDateTime()).toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
            file = folder.absoluteFilePath(QStringLiteral("Report %1.pdf").arg(stamp));
            for (int n = 2; NameTaken(file); ++n)
                file = folder.absoluteFilePath(QStringLiteral("Report %1 (%2).pdf").arg(stamp).arg(n));
        }
        const auto notWritten = [&file](const QString& why) {
            ShowMessageBox(QString(),
                           QStringLiteral("The report could not be printed: the PDF file ") + file +
                               QStringLiteral(" could not be written") +
                               (why.isEmpty() ? QString() : QStringLiteral(": ") + why),
                           48);
            return false;
        };
        QString why;
        if (!WritePdf(file, &why)) return notWritten(why);
        // A file the caller gave is where the caller looks for it.
        if (!given.isEmpty()) return true;
        ShowMessageBox(QString(),
                       QStringLiteral("No printer is installed: ") +
                           FileWrittenText(QStringLiteral("the report was"), QStringLiteral("PDF file"), file) +
                           (pdfFolderNote_.isEmpty() ? QString() : QLatin1Char('\n') + pdfFolderNote_),
                       64);
        return true;
    }
    // Any failure on the system printer is reported here and gives false, so the preview stays
    // open.
    if (PrintAll()) return true;
    ShowMessageBox(QString(),
                   QStringLiteral("The report could not be printed on the printer ") + printer_->printerName(), 48);
    return false;
}

void TPrintPreview::FitPage() {
    const int availWidth = ButtonPanel->x();
    const int availHeight = height();
    // The page fills at most 95% of the area left of the panel and keeps the printer's aspect
    // ratio. For example, with 1000×800 available and a 2480×3508 portrait page, h is 760 and w is
    // 760·2480/3508 = 537, placed at x 231 and y 20. The products are done in 64 bits so large
    // printer sizes do not overflow int.
    const int maxWidth = availWidth * 95 / 100;
    const int maxHeight = availHeight * 95 / 100;
    const int pw = std::max(1, printer_->width()), ph = std::max(1, printer_->height());
    int w, h;
    if (ph < pw) {
        w = maxWidth;
        h = static_cast<int>(int64_t{w} * ph / pw);
    } else {
        h = maxHeight;
        w = static_cast<int>(int64_t{h} * pw / ph);
    }
    const int x = (availWidth - w) / 2, y = (availHeight - h) / 2;
    preview_->setGeometry(x, y, w, h);
    // The shadows are offset 5 pixels right and down, and the edges start one pixel above and left
    // of the page. raise keeps the page on top of them.
    RightShadow->setGeometry(x + w, y + 5, 5, h);
    BottomShadow->setGeometry(x + 5, y + h, w, 5);
    LeftEdge->setGeometry(x - 1, y - 1, 2, h + 1);
    TopEdge->setGeometry(x - 1, y - 1, w + 1, 2);
    preview_->raise();
}

void TPrintPreview::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Back and Next appear only when there is more than one page.
    PreviewButton->setVisible(pageCount_ > 1);
    NextButton->setVisible(pageCount_ > 1);
    FitPage();
}

void TPrintPreview::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ButtonPanel->setGeometry(width() - 88, 0, 88, height());
    FitPage();
    // The preview draws nothing until the first resize has fitted it, so it never paints at the
    // temporary geometry.
    pageShown_ = true;
}

void TPrintPreview::PaintPagePaint(TPreview* sender) {
    if (!pageShown_) return;
    const int pw = printer_->width(), ph = printer_->height();
    if (pw <= 0 || ph <= 0) return;
    QPainter p(sender);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Scales printer units down to the widget's pixels, so the report is drawn in the same
    // coordinates the printer uses, clipped to the page.
    p.scale(static_cast<double>(sender->width()) / pw, static_cast<double>(sender->height()) / ph);
    p.setClipRect(QRect(0, 0, pw, ph));
    RenderOnto(&p);
}

void TPrintPreview::CloseButtonPush() { done(2); }

void TPrintPreview::PrintButtonPush() {
    // A print that failed has said so; the preview stays open.
    if (PrintReport()) done(1);
}

void TPrintPreview::PreviewButtonPush() {
    if (pageCount_ < 2) return;
    // Paging wraps around in both directions. With three pages, Preview from page 0 goes to page
    // 2, and Next from page 2 goes to page 0.
    currentPage_ = currentPage_ <= 0 ? pageCount_ - 1 : currentPage_ - 1;
    preview_->update();
}

void TPrintPreview::NextButtonPush() {
    if (pageCount_ < 2) return;
    currentPage_ = currentPage_ >= pageCount_ - 1 ? 0 : currentPage_ + 1;
    preview_->update();
}

// --- drawing toolkit

void TPrintPreview::SetFont(const QString& name, int32_t size, int style, const QColor& colour) {
    if (!canvas_) return;
    QFont f(name);
    // The size is in points and becomes pixels at the current resolution: 12 points at 300 dots
    // per inch is 12·300/72 = 50 pixels. The size is never less than 1.
    f.setPixelSize(std::max(1, MulDiv(size, resolution_, 72)));
    f.setBold(style & kFontBold);
    f.setItalic(style & kFontItalic);
    f.setUnderline(style & kFontUnderline);
    f.setStrikeOut(style & kFontStrikeOut);
    canvas_->setFont(f);
    // The colour is stored rather than set on the painter. DrawText puts it on the pen only while
    // it draws, then restores the old pen.
    fontColour_ = colour;
}

QSize TPrintPreview::TextExtent(const QString& text) const {
    if (!canvas_) return {};
    const QFontMetrics fm = canvas_->fontMetrics();
    return {fm.horizontalAdvance(text), fm.height()};
}

QSize TPrintPreview::DrawText(PageRect& rect, int flags, const QString& text) {
    if (text.isEmpty() || !canvas_) return {0, 0};
    const QFontMetrics fm = canvas_->fontMetrics();
    // Right alignment is done by moving rect.left to the text's width plus one pixel before the
    // right edge and then drawing left-aligned. Left-aligned text is indented by half a space. The
    // caller's rect is changed in both cases.
    if (flags & kTextRight) {
        rect.left = rect.right - fm.horizontalAdvance(text) - 1;
        flags &= ~kTextRight;
    } else if (!(flags & kTextCentre)) {
        rect.left += fm.horizontalAdvance(QLatin1Char(' ')) / 2;
    }
    // The returned size is always measured with top-left word wrap inside the rect, even with
    // kTextCalculate, where nothing is drawn.
    const QRect measured =
        fm.boundingRect(QRect(rect.left, rect.top, std::max(0, rect.Width()), std::max(0, rect.Height())),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    if (!(flags & kTextCalculate)) {
        const QPen pen = canvas_->pen();
        canvas_->setPen(fontColour_);
        canvas_->drawText(rect.ToQRect(), QtTextFlags(flags), text);
        canvas_->setPen(pen);
    }
    return measured.size();
}

void TPrintPreview::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const QColor& colour) {
    if (!canvas_) return;
    // Only the colour is swapped, so the pen width and style stay as the report set them, and the
    // old colour is put back after drawing.
    QPen pen = canvas_->pen();
    const QColor old = pen.color();
    pen.setColor(colour);
    canvas_->setPen(pen);
    canvas_->drawLine(x1, y1, x2, y2);
    pen.setColor(old);
    canvas_->setPen(pen);
}

void TPrintPreview::DrawCellText(const PageRect& rect, int, int, int alignment, const QColor&, const QString& text) {
    // DrawText changes its rect, so a copy keeps the caller's cell rectangle as it was.
    PageRect r = rect;
    DrawText(r, alignment, text);
}

void TPrintPreview::SetMargins(const PageRect& rect) { printable_ = content_ = rect; }

// Kind 0 turns device units into points (600 at 300 dpi gives 144), kind 1 passes the value
// through, and kind 2 turns inches into device units (1.5 at 300 gives 450). Any other kind gives
// 0. Results beyond the int32 range, and NaN, are clamped to its limits; the rest are rounded by
// RoundHalfEven.
int32_t TPrintPreview::ToDevice(int kind, double value) const {
    double v;
    switch (kind) {
    case 0: v = resolution_ == 0 ? 0.0 : value * 72 / resolution_; break;
    case 1: v = value; break;
    case 2: v = value * resolution_; break;
    default: return 0;
    }
    if (!(std::fabs(v) < 2147483647.0)) return v < 0 ? INT32_MIN : INT32_MAX;
    return static_cast<int32_t>(RoundHalfEven(v));
}

TileResult TPrintPreview::TileRect(int i, int n, int shape, const QRect& area, bool square) {
    if (n < 1) n = 1;
    const int w = area.width(), h = area.height();
    // A cell is the smaller of its width and height share of the area, so the chosen grid is the
    // one that gives the largest square cell.
    auto cellSize = [&](int c, int r) { return std::min(w / c, h / r); };
    int columns = 1, rows = 1;
    TileResult result;
    if (shape == 1) {
        columns = 1;
        rows = n;
    } else if (shape == 2) {
        columns = n;
        rows = 1;
    } else {
        std::vector<std::pair<int, int>> candidates;
        auto both = [&](int a, int from, int to) {
            for (int k = from; k <= to; ++k) {
                candidates.emplace_back(a, k);
                candidates.emplace_back(k, a);
            }
        };
        both(1, 1, 36);
        both(2, 2, 18);
        both(3, 3, 12);
        both(4, 4, 9);
        both(5, 5, 7);
        candidates.emplace_back(6, 6);
        if (n > 36) {
            // More items than the fixed grids hold: every grid that gives
            // each item a cell of its own.
            for (int c = 1; c <= n; ++c) candidates.emplace_back(c, (n + c - 1) / c);
        }
        bool found = false;
        int best = 0;
        columns = candidates.front().first;
        rows = candidates.front().second;
        // Grids too small for n are skipped, and with equal cell sizes the earlier candidate is
        // kept. For n = 5 in 600×400: 3×2 gives min(200, 200) = 200, which beats 4×2 at 150 and
        // 2×3 at 133, so 3 columns and 2 rows are chosen.
        for (const auto& [c, r] : candidates) {
            if (c * r < n) continue;
            const int size = cellSize(c, r);
            if (!found || size > best) {
                found = true;
                best = size;
                columns = c;
                rows = r;
            }
        }
        result.columns = columns;
        result.rows = rows;
    }
    const int cw = w / columns, ch = h / rows;
    // Items fill the grid row by row. Item 4 of the 3×2 example lands in column 1, row 1, at (200,
    // 200) with size 200×200.
    QRect r(area.left() + cw * (i % columns), area.top() + ch * (i / columns), cw, ch);
    // In square mode the cell shrinks to its shorter side and is centred along the longer one.
    if (square) {
        if (r.width() > r.height()) {
            const int d = (r.width() - r.height()) / 2;
            r = QRect(r.left() + d, r.top(), r.height(), r.height());
        } else if (r.height() > r.width()) {
            const int d = (r.height() - r.width()) / 2;
            r = QRect(r.left(), r.top() + d, r.width(), r.width());
        }
    }
    result.rect = r;
    return result;
}
