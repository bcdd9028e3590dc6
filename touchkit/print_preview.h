#pragma once

#include <QDialog>
#include <QFont>
#include <QPicture>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPagedPaintDevice;
class QPaintDevice;
class QPrinter;
class QWidget;
class TTouchButton;
class TCELLS;

// A rectangle as left, top, right and bottom edges (right and bottom lie just
// outside), the way page layouts are computed.
struct PageRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
    bool operator==(const PageRect&) const = default;
};

// Text drawing flags.
enum : int {
    kTextLeft = 0,
    kTextCentre = 1,
    kTextRight = 2,
    kTextVCentre = 4,
    kTextBottom = 8,
    kTextWordBreak = 16,
    kTextSingleLine = 32,
    kTextExternalLeading = 512,
    kTextCalculate = 1024,
};

// Font styles of `SetFont`.
enum : int { kFontBold = 1, kFontItalic = 2, kFontUnderline = 4, kFontStrikeOut = 8 };

// The white page control inside the preview: it clears itself and lets its
// owner draw the page.
class TPreview : public QWidget {
    Q_OBJECT
public:
    explicit TPreview(QWidget* parent);
    std::function<void(TPreview*)> OnPaint;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The item rectangle of a tiling and the grid it belongs to.
struct TileResult {
    QRect rect;
    int columns = 1;
    int rows = 1;
};

// Every printed document: pages are recorded as pictures the size of the
// printer page, then stretched into the preview or played onto the printer.
// Where no printer is installed the pages are laid out for a PDF printer (A4,
// 300 dpi) and printing goes to the PDF file given by `SetPdfFile`, or, when
// the operator prints (`PrintReport`), to a new PDF file in the PDF folder.
// The preview fills the screen by its own geometry: no window manager is
// needed to maximise it.
class TPrintPreview : public QDialog {
    Q_OBJECT
public:
    explicit TPrintPreview(QWidget* owner = nullptr);
    ~TPrintPreview() override;

    // --- pages
    virtual void SetOrientation(int index);
    int Orientation() const { return orientation_; }
    void RenderToMetafile(int32_t width, int32_t height, QPaintDevice* reference, int32_t resolution);
    void RenderCurrent();
    // Renders the current page straight onto a painter whose coordinates are
    // the printer page's device pixels. A recorded picture would replay its
    // texts scaled to the target's resolution, so output goes this way.
    void RenderOnto(QPainter* target);
    virtual void RenderPage();
    void PrintPage();
    // Every page to the printer or the PDF file; false when nothing could be
    // printed (no printer and no PDF file, or the output failed: a PDF file
    // not written whole is not put in place).
    bool PrintAll();
    // What the Print buttons do: every page to the installed printer, or,
    // without one, to the PDF file given, else to a new PDF file in the PDF
    // folder. The operator is told where a PDF file was written, and when
    // printing failed. True when the pages were printed.
    bool PrintReport();
    void FitPage();

    // The printer pages are laid out for (never null) and whether printing
    // can go anywhere: an installed printer or a PDF file.
    QPrinter* Printer() const { return printer_.get(); }
    bool CanPrint() const;
    // Prints into a PDF file instead of the installed printer.
    void SetPdfFile(const QString& path);
    const QString& PdfFile() const { return pdfFile_; }
    // Where `PrintReport` writes a new PDF file when no printer is installed
    // (the folder of OutputFolder without a setting until set), and the
    // words that say why the folder is not the one a setting names (said
    // with the file's name; empty when it is).
    void SetPdfFolder(const QString& folder, const QString& note = QString()) {
        pdfFolder_ = folder;
        pdfFolderNote_ = note;
    }
    QString PdfFolder() const;

    const QPicture& Page() const { return page_; }
    int32_t PageCount() const { return pageCount_; }
    void SetPageCount(int32_t n) { pageCount_ = n; }
    int32_t CurrentPage() const { return currentPage_; }
    void SetCurrentPage(int32_t i) { currentPage_ = i; }
    int32_t PageWidth() const { return pageWidth_; }
    int32_t PageHeight() const { return pageHeight_; }
    int32_t Resolution() const { return resolution_; }
    PageRect ContentRect() const { return content_; }
    PageRect PrintableRect() const { return printable_; }
    void SetContentRect(const PageRect& r) { content_ = r; }
    void SetPrintableRect(const PageRect& r) { printable_ = r; }
    bool PageShown() const { return pageShown_; }
    std::function<void(TPrintPreview*)> OnRender;

    // --- drawing toolkit (valid while a page renders)
    QPainter* Canvas() const { return canvas_; }
    void SetFont(const QString& name, int32_t size, int style, const QColor& colour);
    QSize TextExtent(const QString& text) const;
    QSize DrawText(PageRect& rect, int flags, const QString& text);
    void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const QColor& colour);
    virtual void DrawCellText(const PageRect& rect, int column, int row, int alignment, const QColor& background,
                              const QString& text);
    // Tables of cells: the header row on top of every block, data rows below;
    // the result is the point below the table (or its size when measuring).
    QPoint DrawTable(const PageRect& rect, const TCELLS& cells, bool gridLines, bool underline, bool severalBlocks,
                     bool measureOnly);
    QPoint DrawHeaderTable(const PageRect& rect, const TCELLS& cells, bool underline, bool severalBlocks,
                           bool measureOnly);
    void DrawTableBlock(const PageRect& rect, const TCELLS& cells, const std::vector<int32_t>& widths,
                        int32_t rowHeight, int firstDataRow, int rows, bool gridLines);
    static TileResult TileRect(int i, int n, int shape, const QRect& area, bool square);
    void SetMargins(const PageRect& rect);
    int32_t ToDevice(int kind, double value) const;

    // --- form
    QWidget* ButtonPanel;
    TTouchButton* CloseButton;
    TTouchButton* PrintButton;
    TTouchButton* PreviewButton;
    TTouchButton* NextButton;
    QWidget* RightShadow;
    QWidget* BottomShadow;
    QWidget* LeftEdge;
    QWidget* TopEdge;
    TPreview* PagePreview() const { return preview_; }

    void CloseButtonPush();
    void PrintButtonPush();
    void PreviewButtonPush();
    void NextButtonPush();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void PaintPagePaint(TPreview* sender);

    QPainter* canvas_ = nullptr;
    PageRect content_;
    PageRect printable_;
    int32_t resolution_;
    int32_t pageWidth_ = 0;
    int32_t pageHeight_ = 0;

private:
    QPicture page_;
    TPreview* preview_;
    int orientation_ = 0;
    int32_t pageCount_ = 1;
    int32_t currentPage_ = 0;
    bool pageShown_ = false;
    bool systemPrinter_ = false;
    QString pdfFile_;
    QString pdfFolder_;
    QString pdfFolderNote_;
    // Every page onto the device (the printer, or a PDF drawn in memory).
    bool PaintPages(QPagedPaintDevice* device);
    // Every page as a PDF drawn in memory, then written to `file` through
    // the one writer of files: whole, or not at all and said why.
    bool WritePdf(const QString& file, QString* why);
    std::unique_ptr<QPrinter> printer_;
    QPainter* printerCanvas_ = nullptr;
    QColor fontColour_ = Qt::black;
};
