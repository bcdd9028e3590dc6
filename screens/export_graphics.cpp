// The picture export: the current step's graphs or marker table drawn on a
// page the size of the picture and written as SVG to a file or put on the
// clipboard (SVG and PNG).

#include "screens/export_form.h"

#include "core/cells.h"
#include "core/message_hook.h"
#include "engine/test_model.h"
#include "platform/output_file.h"
#include "screens/eog_analysis.h"
#include "screens/eog_chart.h"
#include "touchkit/cell_table.h"
#include "touchkit/graph.h"
#include "touchkit/print_preview.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QSvgGenerator>

namespace {

// The picture as SVG on the device.
bool WriteSvg(const QPicture& picture, QSize size, QIODevice& device) {
    // The view box equals the size, so one picture unit is one SVG unit. The result is false when
    // the painter cannot begin on the generator, and otherwise whatever end() reports.
    QSvgGenerator generator;
    generator.setOutputDevice(&device);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(QStringLiteral("Tamrix"));
    QPainter painter;
    if (!painter.begin(&generator)) return false;
    painter.drawPicture(0, 0, picture);
    return painter.end();
}

}  // namespace

// A file export checks the name before anything is drawn, and the clipboard needs no name. The
// preview has three pages, which RenderExportPage tells apart by number: 1 draws the graphs, 2
// draws the marker or EOG results table, and 3 draws the marker table again.
bool TVEPExportForm::ExportGraphics(bool toClipboard) {
    QString fullName;
    if (!toClipboard && !CheckFileName(fullName, QStringLiteral(".svg"))) return false;
    try {
        TPrintPreview preview(this);
        preview.OnRender = [this](TPrintPreview* p) { RenderExportPage(p); };
        preview.SetPageCount(3);
        const bool eog = IsEogKind(test_);
        QSize size;
        if (GraphMetaRadio->GetDown()) {
            preview.SetCurrentPage(1);
            // EOG graphs are drawn on a 1024 x 500 page and other graphs on 1024 x 768, both at
            // 150.
            size = eog ? QSize(1024, 500) : QSize(1024, 768);
            preview.RenderToMetafile(size.width(), size.height(), nullptr, 150);
        } else if (!eog) {
            // The marker table is drawn twice. Page 2 is drawn at the screen size only so
            // RenderExportPage can store the table's extent in measured_. Page 3 is then drawn at
            // that extent, at least 1 x 1, so the picture is just the table. Reading measured_
            // before the page 2 render would use the previous export's value.
            const QScreen* screen = QGuiApplication::primaryScreen();
            const QSize whole = screen ? screen->size() : QSize(1024, 768);
            const int ppi = preview.logicalDpiY();
            preview.SetCurrentPage(2);
            preview.RenderToMetafile(whole.width(), whole.height(), nullptr, ppi);
            size = QSize(std::max(measured_.width(), 1), std::max(measured_.height(), 1));
            preview.SetCurrentPage(3);
            preview.RenderToMetafile(size.width(), size.height(), nullptr, ppi);
        } else {
            preview.SetCurrentPage(2);
            // The EOG results table always gets a fixed 640 x 100 page.
            size = QSize(640, 100);
            preview.RenderToMetafile(size.width(), size.height(), nullptr, 150);
        }
        // The last rendered page and its size are kept for LastPicture and LastPictureSize.
        picture_ = preview.Page();
        pictureSize_ = size;
        if (toClipboard) {
            QByteArray svg;
            QBuffer buffer(&svg);
            buffer.open(QIODevice::WriteOnly);
            if (!WriteSvg(picture_, size, buffer)) return false;
            // The raster copy is filled white first because a new QImage's pixels are undefined,
            // and then the picture is drawn over it.
            QImage image(size, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.drawPicture(0, 0, picture_);
            painter.end();
            auto* mime = new QMimeData;
            mime->setData(QStringLiteral("image/svg+xml"), svg);
            mime->setImageData(image);
            // The clipboard takes ownership of the mime data, so it is not deleted here.
            QGuiApplication::clipboard()->setMimeData(mime);
            return true;
        }
        // Drawn into memory first (the picture's generator does not say
        // when a write falls short), then written through the one writer:
        // beside the target and put in place when whole; for the owner only
        // (it shows a patient's test). A name that leads to anything but a
        // file, and a file that cannot be written, are said.
        QByteArray svg;
        QBuffer buffer(&svg);
        buffer.open(QIODevice::WriteOnly);
        QString why;
        // A drawing failure and a write failure both end in the same message, which names the file
        // and the reason.
        if (!WriteSvg(picture_, size, buffer)) why = QStringLiteral("the picture could not be drawn");
        else if (WriteOutputFile(fullName, svg, true, &why)) return true;
        ShowMessageBox(QString(), QStringLiteral("Cannot write file %1: %2").arg(fullName, why), 48);
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

// The preview calls this for each page it renders, and nothing is drawn without a canvas. For EOG
// tests, the left and right eyes are channels 0 and 1 of the step GetStep(-1) returns, when
// present and not disabled. Nothing is drawn with fewer than two steps.
void TVEPExportForm::RenderExportPage(TPrintPreview* preview) {
    QPainter* canvas = preview->Canvas();
    if (!canvas) return;
    const PageRect page{0, 0, preview->PageWidth(), preview->PageHeight()};
    const int32_t current = preview->CurrentPage();
    if (IsEogKind(test_)) {
        const TSTEPCLASS* step = test_.GetStep(-1);
        const TCHANCLASS* c0 = step ? step->GetChannel(0) : nullptr;
        const TCHANCLASS* c1 = step ? step->GetChannel(1) : nullptr;
        const bool left = c0 && !c0->GetFlag(cfDisabled), right = c1 && !c1->GetFlag(cfDisabled);
        if (test_.StepCount() < 2) return;
        if (current == 1) {
            // n counts the eyes drawn. With one eye, both tiles are tile 0 of 1, so the charts
            // share one area. The area is the page less 50 pixels at the left, right and bottom.
            const int n = (left ? 1 : 0) + (right ? 1 : 0);
            if (n == 0) return;
            const QRect area(QPoint(page.left + 50, page.top), QPoint(page.right - 50 - 1, page.bottom - 50 - 1));
            const QRect tile0 = TPrintPreview::TileRect(0, n, 0, area, true).rect;
            const QRect tile1 = TPrintPreview::TileRect(n == 2 ? 1 : 0, n, 0, area, true).rect;
            EogPrintCharts(test_, EogReportSettings(test_), tile0, tile1, *canvas, left, right,
                           MonochromeRadio->GetDown());
        } else {
            TCELLS table;
            EogReportTable(test_, table, left, right);
            DrawEogResultsTable(*preview, page, table, true);
        }
        return;
    }
    // Non-EOG tests use a hidden, parentless graph and grid, attached to the test only while the
    // callback runs. The graph gets at least one channel even when the test has none.
    TGraph graph(this);
    graph.hide();
    graph.setParent(nullptr);
    graph.SetChannels(std::max<int32_t>(test_.ChannelCount, 1), true);
    graph.SetUpdating(true);
    TCELLTable grid(nullptr);
    grid.hide();
    WithTestAttachedTo(test_, graph, &grid, screen_, [&] {
        if (current == 1) {
            graph.Layout(page.ToQRect());
            graph.SetMonochrome(MonochromeRadio->GetDown());
            graph.PrintTo(canvas, preview->Resolution());
        } else {
            // Pages 2 and 3 both refill the marker table for the current step. Only page 2 stores
            // the extent DrawHeaderTable returns, and ExportGraphics uses it as page 3's size.
            test_.FillMarkerTable(test_.CurrentStep, test_.OverlayMode == 3);
            const QPoint p = preview->DrawHeaderTable(page, grid.Cells(), false, false, current == 2);
            if (current == 2) measured_ = QSize(p.x(), p.y());
        }
    });
}
