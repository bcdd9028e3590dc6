/*
 * A touch colour picker: a palette image spanning two coordinates of the current colour space, a
 * bar for the third, pointer strips, repeating nudge buttons, manual entry, primary presets and a
 * table of the colour in five spaces. Every change runs through SetColor, which derives a clamped
 * RGB value, rederives Colour in ColourSpace from it, and then refreshes the edits, pointer, bar,
 * table and swatch and repaints. The palette and bar images are cached and re-rendered on the next
 * paint when flagged stale. FormShow runs on the first show, and done converts the result back to
 * the space the dialog opened in.
 */
#include "stimulators/common/color_picker.h"

#include "core/conversions.h"
#include "core/number_text.h"
#include "core/rounding.h"
#include "core/sound_cue.h"
#include "core/tamrix_error.h"
#include "touchkit/touch_btn.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_grids.h"
#include "touchkit/touch_panel.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// The palette image size; scaling and pointer coordinates use the same size, so the pointer runs
// from 0 to 252 across and 0 to 272 down.
constexpr int kPaletteWidth = 252;
constexpr int kPaletteHeight = 272;
constexpr int kBarWidth = 53;
constexpr int kBarHeight = 273;
constexpr int kRepeatStart = 10;  // ticks of 10 ms before a held button repeats

// The three spaces whose third coordinate is a luminance: the bar scales it against white's
// luminance, and only these spaces allow zoom.
bool LuminanceSpace(int space) {
    return space == COLOR_CIE_XYY || space == COLOR_CIE_UV || space == COLOR_CONE_CHROMA;
}

QColor Swatch(const TColor& rgb) {
    // Each channel is clamped to 0..1, with non-finite values as 0, then scaled to 255 and rounded
    // half-even; 0.5 gives 127.5 and so 128.
    auto level = [](double v) {
        return static_cast<int>(RoundHalfEven(255 * std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0)));
    };
    return QColor(level(rgb[0]), level(rgb[1]), level(rgb[2]));
}

// A conversion that reports primaries spanning no colour space as an
// invalid transform instead of raising.
int Convert(const TCOLORMATRIX& m, int from, const TColor& in, int to, TColor& out, bool maximise) {
    try {
        return ConvertColor(m, from, in, to, out, maximise);
    } catch (const ETAMRIXERROR&) {
        // The output is zeroed, so callers never see a partly converted colour; any nonzero return
        // is treated as not convertible by WriteValue.
        out = {0, 0, 0, 0};
        return COLOR_INVALID;
    }
}

}  // namespace

// ---- the paint box ----------------------------------------------------------------------------------

void TPaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (OnPaint) OnPaint(p);
}

void TPaintBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Only a left press arms the box, so moves before one are ignored.
    pressed_ = true;
    const QPoint at = event->position().toPoint();
    if (OnPress) OnPress(at.x(), at.y());
}

void TPaintBox::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    const QPoint at = event->position().toPoint();
    if (OnMove) OnMove(at.x(), at.y());
}

void TPaintBox::mouseReleaseEvent(QMouseEvent* event) {
    // A release counts only after a left press on this box.
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    if (OnRelease) OnRelease();
}

// ---- creation -----------------------------------------------------------------------------------------

TColorPickForm::TColorPickForm(QWidget* owner) : TTouchDialog(owner) {
    setObjectName(QStringLiteral("ColorPickForm"));
    setWindowTitle(QStringLiteral("Color Selector"));
    setFixedSize(649, 449);
    // Allocated once at the fixed palette and bar sizes; rendering refills them in place.
    palette_ = QImage(kPaletteWidth, kPaletteHeight, QImage::Format_RGB32);
    bar_ = QImage(kBarWidth, kBarHeight, QImage::Format_RGB32);

    auto box = [this](int x, int y, int w, int h) {
        auto* b = new TPaintBox(this);
        b->setGeometry(x, y, w, h);
        return b;
    };
    // The vertical strip sits left of the palette and the horizontal strip below it, both sized to
    // match its edges.
    VerticalPointer = box(40, 8, 35, kPaletteHeight);
    XYPalette = box(77, 8, kPaletteWidth, kPaletteHeight);
    XYPalette->setObjectName(QStringLiteral("XYPalette"));
    HorizontalPointer = box(77, 8 + kPaletteHeight + 2, kPaletteWidth, 30);
    SinglePaintBox = box(337, 8, kBarWidth, kBarHeight);
    SinglePaintBox->setObjectName(QStringLiteral("SinglePaintBox"));
    XYPalette->OnPaint = [this](QPainter& p) { PaintPalette(p); };
    SinglePaintBox->OnPaint = [this](QPainter& p) { PaintBar(p); };
    VerticalPointer->OnPaint = [this](QPainter& p) { PaintPointerStrip(p, true); };
    HorizontalPointer->OnPaint = [this](QPainter& p) { PaintPointerStrip(p, false); };
    XYPalette->OnPress = [this](int x, int y) { PalettePress(x, y); };
    XYPalette->OnMove = [this](int x, int y) { PaletteMove(x, y); };
    XYPalette->OnRelease = [this]() { PaletteRelease(); };
    // Each strip passes the current pointer coordinate for the axis it does not control, so
    // dragging a strip moves one coordinate only.
    VerticalPointer->OnPress = [this](int, int y) { PalettePress(pointerX_, y); };
    VerticalPointer->OnMove = [this](int, int y) { PaletteMove(pointerX_, y); };
    VerticalPointer->OnRelease = [this]() { PaletteRelease(); };
    HorizontalPointer->OnPress = [this](int x, int) { PalettePress(x, pointerY_); };
    HorizontalPointer->OnMove = [this](int x, int) { PaletteMove(x, pointerY_); };
    HorizontalPointer->OnRelease = [this]() { PaletteRelease(); };
    SinglePaintBox->OnPress = [this](int, int y) { BarPress(y); };
    SinglePaintBox->OnMove = [this](int, int y) { BarMove(y); };
    SinglePaintBox->OnRelease = [this]() { BarRelease(); };

    auto label = [this](int x, int y, int w, Qt::Alignment align) {
        auto* l = new QLabel(this);
        l->setGeometry(x, y, w, 16);
        l->setAlignment(align | Qt::AlignVCenter);
        return l;
    };
    Label3 = label(2, 8, 36, Qt::AlignRight);
    Label4 = label(2, 8 + kPaletteHeight - 16, 36, Qt::AlignRight);
    Label8 = label(77, 314, 60, Qt::AlignLeft);
    Label6 = label(77 + kPaletteWidth - 60, 314, 60, Qt::AlignRight);
    Label5 = label(337 + kBarWidth + 2, 8, 34, Qt::AlignLeft);
    Label7 = label(337 + kBarWidth + 2, 8 + kBarHeight - 16, 34, Qt::AlignLeft);

    auto button = [](QWidget* parent, const QString& caption, int x, int y, int w, int h) {
        auto* b = new TTouchBtn(caption, parent);
        b->setGeometry(x, y, w, h);
        return b;
    };
    auto* xGroup = new QGroupBox(QStringLiteral("X"), this);
    xGroup->setGeometry(8, 334, 96, 64);
    LeftButton = button(xGroup, QStringLiteral("<"), 6, 20, 40, 38);
    RightButton = button(xGroup, QStringLiteral(">"), 50, 20, 40, 38);
    auto* yGroup = new QGroupBox(QStringLiteral("Y"), this);
    yGroup->setGeometry(108, 334, 96, 64);
    DownButton = button(yGroup, QStringLiteral("v"), 6, 20, 40, 38);
    UpButton = button(yGroup, QStringLiteral("^"), 50, 20, 40, 38);
    auto* zGroup = new QGroupBox(QStringLiteral("Z"), this);
    zGroup->setGeometry(208, 334, 96, 64);
    LumUpButton = button(zGroup, QStringLiteral("+"), 6, 20, 40, 38);
    LumDownButton = button(zGroup, QStringLiteral("-"), 50, 20, 40, 38);
    ZoomOutButton = button(this, QStringLiteral("Zoom -"), 310, 354, 56, 38);
    ZoomInButton = button(this, QStringLiteral("Zoom +"), 370, 354, 56, 38);
    for (TTouchBtn* b : {LeftButton, RightButton, DownButton, UpButton, LumUpButton, LumDownButton}) {
        // Each nudge button acts once on press and repeats while held, until release.
        connect(b, &QPushButton::pressed, this, [this, b]() { StartRepeat(b); });
        connect(b, &QPushButton::released, this, &TColorPickForm::StopRepeat);
    }
    ZoomInButton->OnPush = [this](QObject*) {
        // Zoom + lowers zoom_ to at least -8 and Zoom - raises it to at most 8; reselecting the
        // current tab recomputes the axis range at the new zoom.
        zoom_ = std::max(zoom_ - 1, -8);
        SelectSpaceTab(TabControl1->currentIndex());
    };
    ZoomOutButton->OnPush = [this](QObject*) {
        zoom_ = std::min(zoom_ + 1, 8);
        SelectSpaceTab(TabControl1->currentIndex());
    };

    StringGrid1 = new TTouchStringGrid(this);
    StringGrid1->setGeometry(430, 8, 212, 134);
    StringGrid1->setColumnCount(4);
    // Column 0 holds the space names, columns 1..3 the three coordinates, one row per space.
    StringGrid1->setRowCount(5);
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    QFont small = StringGrid1->font();
    small.setPointSize(8);
    StringGrid1->setFont(small);
    StringGrid1->setColumnWidth(0, 52);
    for (int c = 1; c < 4; ++c) StringGrid1->setColumnWidth(c, 52);
    for (int r = 0; r < 5; ++r) StringGrid1->setRowHeight(r, 26);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const char* rows[5] = {" RGB", " CIE", " LUV", " S,M+L", " HSV"};
    for (int r = 0; r < 5; ++r) StringGrid1->SetCells(0, r, QString::fromLatin1(rows[r]));

    auto* manual = new QGroupBox(QStringLiteral("Manual Entry"), this);
    manual->setGeometry(430, 146, 212, 130);
    auto edit = [manual](int row) {
        auto* e = new TTouchEdit(manual);
        e->setGeometry(70, 20 + row * 36, 132, 32);
        e->SetReadOnly(false);
        e->SetItemsString(QStringLiteral("0|FMN:0:10:0:0:99999:0"));
        return e;
    };
    auto manualLabel = [manual](int row) {
        auto* l = new QLabel(manual);
        l->setGeometry(8, 20 + row * 36, 60, 32);
        return l;
    };
    ManualXLabel = manualLabel(0);
    ManualYLabel = manualLabel(1);
    ManualZLabel = manualLabel(2);
    ManualXEdit = edit(0);
    ManualYEdit = edit(1);
    ManualZEdit = edit(2);
    for (TTouchEdit* e : {ManualXEdit, ManualYEdit, ManualZEdit}) e->OnChange = [this](QObject*) { ManualEntry(); };

    auto* phosphors = new QGroupBox(QStringLiteral("Phosphors/Leds"), this);
    phosphors->setGeometry(430, 280, 212, 60);
    RedButton = button(phosphors, QStringLiteral("R"), 6, 20, 46, 34);
    GreenButton = button(phosphors, QStringLiteral("G"), 56, 20, 46, 34);
    BlueButton = button(phosphors, QStringLiteral("B"), 106, 20, 46, 34);
    peakButton = button(phosphors, QStringLiteral("W"), 156, 20, 46, 34);
    // Presets are given in RGB; W is full white.
    RedButton->OnPush = [this](QObject*) { Phosphor({1, 0, 0, 0}); };
    GreenButton->OnPush = [this](QObject*) { Phosphor({0, 1, 0, 0}); };
    BlueButton->OnPush = [this](QObject*) { Phosphor({0, 0, 1, 0}); };
    peakButton->OnPush = [this](QObject*) { Phosphor({1, 1, 1, 0}); };

    auto* colours = new QGroupBox(QStringLiteral("Colors"), this);
    colours->setGeometry(430, 342, 212, 58);
    RefPalette = new TTouchPanel(colours);
    RefPalette->setGeometry(6, 18, 50, 34);
    RefPalette->setToolTip(QStringLiteral("Original"));
    NewPalette = new TTouchPanel(colours);
    NewPalette->setGeometry(60, 18, 50, 34);
    NewPalette->setToolTip(QStringLiteral("New"));
    OriginalButton = button(colours, QStringLiteral("Set Original"), 114, 18, 92, 34);
    OriginalButton->OnPush = [this](QObject*) {
        // Restores the RGB captured at the first show and forces both images to re-render.
        valid_ = true;
        paletteStale_ = barStale_ = true;
        SetColor(COLOR_RGB, openingRGB_);
    };

    CancelButton = button(this, QStringLiteral("Cancel"), 430, 404, 100, 38);
    OkButton = button(this, QStringLiteral("Ok"), 540, 404, 100, 38);
    // done does not consult these results; only valid_ decides what it restores.
    CancelButton->ModalResult = 2;
    OkButton->ModalResult = 1;

    TabControl1 = new QTabBar(this);
    TabControl1->setGeometry(8, 404, 418, 38);
    for (const char* tab : {"RGB", "CIE", "LUV", "S,M+L", "HSV"}) TabControl1->addTab(QString::fromLatin1(tab));
    connect(TabControl1, &QTabBar::currentChanged, this, [this](int tab) {
        PlaySoundCue(-1);
        SelectSpaceTab(tab);
    });

    RepeatTimer = new QTimer(this);
    // Each 10 ms tick calls RepeatTick, which counts ticks to time the repeat.
    RepeatTimer->setInterval(10);
    connect(RepeatTimer, &QTimer::timeout, this, &TColorPickForm::RepeatTick);
    valid_ = true;
}

TColorPickForm::~TColorPickForm() { RepeatTimer->stop(); }

// ---- scales --------------------------------------------------------------------------------------------

double TColorPickForm::ScaleLBPToSpace(double position) const {
    // Bar positions run 0..1; in luminance spaces they are multiplied by white's luminance, so
    // with a white luminance of 80 a position of 0.25 gives 20. Other spaces pass through
    // unchanged.
    return LuminanceSpace(ColourSpace) ? position * whiteLuminance_ : position;
}

double TColorPickForm::ScaleSpaceToLBP(double value) const {
    if (!LuminanceSpace(ColourSpace)) return value;
    // A white luminance of zero or below gives position 0 instead of a division.
    return whiteLuminance_ > 0 ? value / whiteLuminance_ : 0;
}

void TColorPickForm::ScaleXYToSpace(int px, int py, TColor& colour) const {
    ::ScaleXYToSpace(ColourSpace, range_, kPaletteWidth, kPaletteHeight, px, py, colour);
}

void TColorPickForm::ScaleSpaceToXY(const TColor& colour, int& px, int& py) const {
    ::ScaleSpaceToXY(ColourSpace, range_, kPaletteWidth, kPaletteHeight, colour, px, py);
}

// Producible only when ProducibleRGB returns 0; a raised error counts as not producible.
bool TColorPickForm::InGamut(int space, const TColor& colour, bool maximise) const {
    TColor rgb{};
    try {
        return ProducibleRGB(ColourMatrix, space, colour, maximise, rgb) == 0;
    } catch (const ETAMRIXERROR&) {
        return false;
    }
}

void TColorPickForm::GetAxisRange(int zoom, int tab, const TColor& centre) {
    // The range is centred on the colour's first two coordinates.
    range_ = ZoomedAxisRange(zoom, tab, centre[0], centre[1]);
}

// ---- rendering ---------------------------------------------------------------------------------------

void TColorPickForm::RenderComPalettePaint() {
    // The flag stops a re-entrant render while one is under way.
    if (rendering_) return;
    rendering_ = true;
    // The plane is drawn at the bar's current luminance, which is why bar changes mark the palette
    // stale.
    RenderColourPlane(palette_, ColourMatrix, ColourSpace, range_, ScaleLBPToSpace(barPosition_));
    paletteStale_ = false;
    ++paletteRenders_;
    rendering_ = false;
}

void TColorPickForm::RenderLumPalettePaint() {
    // The bar is drawn on the dialog's button colour.
    RenderLuminanceBar(bar_, ColourSpace, palette().color(QPalette::Button).rgb());
    barStale_ = false;
}

void TColorPickForm::PaintPalette(QPainter& p) {
    if (paletteStale_) RenderComPalettePaint();
    p.drawImage(0, 0, palette_);
    // Four corners around the pointer, their arms 8 pixels, 1 pixel apart.
    p.setPen(Qt::white);
    for (int sx : {-1, 1})
        for (int sy : {-1, 1}) {
            const QPoint v(pointerX_ + 2 * sx, pointerY_ + 2 * sy);
            p.drawLine(v, v + QPoint(8 * sx, 0));
            p.drawLine(v, v + QPoint(0, 8 * sy));
        }
}

void TColorPickForm::PaintBar(QPainter& p) {
    if (barStale_) RenderLumPalettePaint();
    p.drawImage(0, 0, bar_);
    // Position 1 is at the top; 0.5 gives (1 - 0.5) * 273 = 136.5, rounded half-even to 136.
    const int y = static_cast<int>(RoundHalfEven((1 - barPosition_) * kBarHeight));
    const int x = kBarWidth * 3 / 4;
    // x is 53 * 3 / 4 = 39 in integers; the tip sits at x + 2 and the base at x + 8, so the
    // triangle points left.
    const QPoint triangle[3] = {QPoint(x + 2, y), QPoint(x + 8, y - 6), QPoint(x + 8, y + 6)};
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    p.drawPolygon(triangle, 3);
}

void TColorPickForm::PaintPointerStrip(QPainter& p, bool vertical) {
    const QWidget* strip = vertical ? static_cast<QWidget*>(VerticalPointer) : static_cast<QWidget*>(HorizontalPointer);
    const int w = strip->width(), h = strip->height();
    p.setPen(Qt::black);
    p.drawRect(0, 0, w - 1, h - 1);
    p.setBrush(Qt::black);
    if (vertical) {
        // Three ticks at the quarter marks, then a triangle at the pointer's coordinate.
        for (int k = 1; k <= 3; ++k) p.drawLine(w - 8, h * k / 4, w - 1, h * k / 4);
        const int y = pointerY_;
        const QPoint t[3] = {QPoint(w - 2, y), QPoint(w - 2 - 8, y - 6), QPoint(w - 2 - 8, y + 6)};
        p.drawPolygon(t, 3);
    } else {
        for (int k = 1; k <= 3; ++k) p.drawLine(w * k / 4, 0, w * k / 4, 7);
        const int x = pointerX_;
        const QPoint t[3] = {QPoint(x, 2), QPoint(x - 6, 2 + 8), QPoint(x + 6, 2 + 8)};
        p.drawPolygon(t, 3);
    }
}

// ---- the colour ---------------------------------------------------------------------------------------

void TColorPickForm::SetColor(int space, const TColor& colour) {
    // Non-RGB input goes through RGB, so the stored Colour is always the clamped RGB converted
    // back into ColourSpace, even when space differs from it. Example: RGB (1.2, -0.1, 0.5) is
    // stored as (1, 0, 0.5).
    if (space == COLOR_RGB)
        rgb_ = colour;
    else
        Convert(ColourMatrix, space, colour, COLOR_RGB, rgb_, false);
    for (int i = 0; i < 3; ++i) rgb_[i] = std::clamp(std::isfinite(rgb_[i]) ? rgb_[i] : 0.0, 0.0, 1.0);
    rgb_[3] = 0;
    Convert(ColourMatrix, COLOR_RGB, rgb_, ColourSpace, Colour, false);
    Colour[3] = 0;
    ManualXEdit->SetText(FormatGeneral(Colour[0], 4));
    ManualYEdit->SetText(FormatGeneral(Colour[1], 4));
    ManualZEdit->SetText(FormatGeneral(Colour[2], 4));
    // The listener gets the clamped RGB before the widgets are refreshed.
    if (OnColourChange) OnColourChange(rgb_);
    barPosition_ = std::clamp(ScaleSpaceToLBP(Colour[2]), 0.0, 1.0);
    // std::clamp passes NaN through, so a NaN position is caught here and set to 0.
    if (!std::isfinite(barPosition_)) barPosition_ = 0;
    ScaleSpaceToXY(Colour, pointerX_, pointerY_);
    TableValues();
    ShowNewSwatch();
    for (QWidget* w : std::initializer_list<QWidget*>{XYPalette, VerticalPointer, HorizontalPointer, SinglePaintBox})
        w->update();
}

void TColorPickForm::ShowNewSwatch() {
    // The new swatch shows rgb_ after NormaliseToPeak; the caption reads False while the colour is
    // not valid.
    NewPalette->SetColor(Swatch(NormaliseToPeak(rgb_)));
    NewPalette->SetCaption(valid_ ? QString() : QStringLiteral("False"));
}

void TColorPickForm::TableValues() {
    const int spaces[5] = {COLOR_RGB, COLOR_CIE_XYY, COLOR_CIE_UV, COLOR_CONE_CHROMA, COLOR_HSV};
    for (int row = 0; row < 5; ++row) {
        // An invalid colour shows VOID in every coordinate cell of every row.
        if (!valid_) {
            for (int c = 1; c < 4; ++c) StringGrid1->SetCells(c, row, QStringLiteral(" VOID"));
            continue;
        }
        WriteValue(row, spaces[row]);
    }
}

void TColorPickForm::WriteValue(int row, int space) {
    TColor c{};
    const int flags = Convert(ColourMatrix, COLOR_RGB, rgb_, space, c, false);
    StringGrid1->SetCells(1, row, FormatGeneral(c[0], 4));
    StringGrid1->SetCells(2, row, FormatGeneral(c[1], 4));
    // A nonzero conversion result, including COLOR_INVALID, shows N/A in the third column.
    StringGrid1->SetCells(3, row, flags ? QStringLiteral("N/A") : FormatGeneral(c[2], 4));
}

void TColorPickForm::SelectSpaceTab(int tab) {
    Colour[3] = 0;
    const int space = TabSpace(tab);
    const bool zoomable = LuminanceSpace(space);
    ZoomInButton->setEnabled(zoomable);
    ZoomOutButton->setEnabled(zoomable);
    // Spaces without zoom always open at zoom 0.
    if (!zoomable) zoom_ = 0;
    TColor converted{};
    // Convert takes the old ColourSpace as its source, so ColourSpace is changed only after Colour
    // has been converted.
    Convert(ColourMatrix, ColourSpace, Colour, space, converted, false);
    Colour = converted;
    // The new range is centred on the converted colour.
    GetAxisRange(zoom_, tab, Colour);
    ShowAxisLabels();
    ColourSpace = space;
    ShowSpaceLabels();
    paletteStale_ = barStale_ = true;
    SetColor(ColourSpace, Colour);
}

void TColorPickForm::ShowAxisLabels() {
    Label3->setText(FormatFixed(range_.yMax, 2));
    Label4->setText(FormatFixed(range_.yMin, 2));
    Label6->setText(FormatFixed(range_.xMax, 2));
    Label8->setText(FormatFixed(range_.xMin, 2));
}

void TColorPickForm::ShowSpaceLabels() {
    // Luminance spaces keep X, Y and Lum; cone chroma keeps Lum as its third name.
    QString x = QStringLiteral("X"), y = QStringLiteral("Y"), z = QStringLiteral("Lum");
    if (ColourSpace == COLOR_RGB) {
        x = QStringLiteral("Red"), y = QStringLiteral("Green"), z = QStringLiteral("Blue");
    } else if (ColourSpace == COLOR_CONE_CHROMA) {
        x = QStringLiteral("S"), y = QStringLiteral("M+L");
    } else if (ColourSpace == COLOR_HSV) {
        x = QStringLiteral("Hue"), y = QStringLiteral("Sat"), z = QStringLiteral("Value");
    }
    ManualXLabel->setText(x);
    ManualYLabel->setText(y);
    ManualZLabel->setText(z);
    // Bar end labels appear only where the bar runs directly from 0 to 1.
    const bool levels = !LuminanceSpace(ColourSpace);
    Label5->setText(levels ? QStringLiteral("1.0") : QString());
    Label7->setText(levels ? QStringLiteral("0.0") : QString());
}

// ---- showing and closing ----------------------------------------------------------------------------------

void TColorPickForm::showEvent(QShowEvent* event) {
    TTouchDialog::showEvent(event);
    // Only the first show runs FormShow; later shows keep the dialog's state.
    if (shown_) return;
    shown_ = true;
    FormShow();
}

void TColorPickForm::FormShow() {
    zoom_ = 0;
    openingSpace_ = ColourSpace;
    Colour[3] = 0;
    // An unproducible start colour is first maximised within its own space, keeping its
    // chromaticity in luminance spaces; if that is still unproducible, mid grey is used.
    if (!InGamut(ColourSpace, Colour)) {
        // The brightest producible form of the start colour, else mid grey.
        TColor brightest{};
        const bool converted = Convert(ColourMatrix, ColourSpace, Colour, ColourSpace, brightest, true) == 0;
        if (converted && LuminanceSpace(ColourSpace)) {
            // The maximised form keeps the chromaticity; only its luminance moves.
            brightest[0] = Colour[0];
            brightest[1] = Colour[1];
        }
        if (converted && InGamut(ColourSpace, brightest)) {
            Colour = brightest;
        } else {
            Convert(ColourMatrix, COLOR_RGB, {0.5, 0.5, 0.5, 0}, ColourSpace, Colour, false);
        }
        Colour[3] = 0;
    }
    TColor white{};
    Convert(ColourMatrix, COLOR_RGB, {1, 1, 1, 0}, COLOR_CIE_XYY, white, false);
    // Must be set before ScaleSpaceToLBP below, which divides by it.
    whiteLuminance_ = white[2];
    const int tab = SpaceTab(ColourSpace);
    {
        // Blocked so setting the tab does not run SelectSpaceTab on the half-prepared form.
        const QSignalBlocker block(TabControl1);
        TabControl1->setCurrentIndex(tab);
    }
    const bool zoomable = LuminanceSpace(ColourSpace);
    ZoomInButton->setEnabled(zoomable);
    ZoomOutButton->setEnabled(zoomable);
    barPosition_ = std::clamp(ScaleSpaceToLBP(Colour[2]), 0.0, 1.0);
    GetAxisRange(0, tab, Colour);
    ShowAxisLabels();
    ShowSpaceLabels();
    Convert(ColourMatrix, ColourSpace, Colour, COLOR_RGB, openingRGB_, false);
    // The opening RGB is clamped to 0..1 like rgb_, and it backs both the reference swatch and Set
    // Original.
    for (int i = 0; i < 3; ++i) openingRGB_[i] = std::clamp(std::isfinite(openingRGB_[i]) ? openingRGB_[i] : 0.0, 0.0, 1.0);
    RefPalette->SetColor(Swatch(openingRGB_));
    valid_ = true;
    paletteStale_ = barStale_ = true;
    SetColor(ColourSpace, Colour);
}

void TColorPickForm::done(int result) {
    StopRepeat();
    // A valid colour is returned converted into the opening space and the listener is sent all
    // zeros; an invalid one is replaced by the opening colour. Either way ColourSpace returns to
    // the opening space.
    if (valid_) {
        TColor opening{};
        Convert(ColourMatrix, ColourSpace, Colour, openingSpace_, opening, false);
        Colour = opening;
        if (OnColourChange) OnColourChange({0, 0, 0, 0});
    } else {
        Convert(ColourMatrix, COLOR_RGB, openingRGB_, openingSpace_, Colour, false);
    }
    ColourSpace = openingSpace_;
    TTouchDialog::done(result);
}

// ---- presses ------------------------------------------------------------------------------------------------

void TColorPickForm::PalettePress(int x, int y) {
    PlaySoundCue(-1);
    // Clamped to the inclusive ranges 0..252 and 0..272.
    x = std::clamp(x, 0, kPaletteWidth);
    y = std::clamp(y, 0, kPaletteHeight);
    TColor c = Colour;
    ScaleXYToSpace(x, y, c);
    // Outside RGB the press is ignored unless the chromaticity, taken with a zero third
    // coordinate, is producible when maximised; a rejected press starts no drag.
    if (ColourSpace != COLOR_RGB) {
        TColor chromaticity = c;
        chromaticity[2] = 0;
        if (!InGamut(ColourSpace, chromaticity, true)) return;
    }
    pointerX_ = x;
    pointerY_ = y;
    valid_ = true;
    SetColor(ColourSpace, c);
    draggingPalette_ = true;
}

void TColorPickForm::PaletteMove(int x, int y) {
    if (!draggingPalette_) return;
    x = std::clamp(x, 0, kPaletteWidth);
    y = std::clamp(y, 0, kPaletteHeight);
    TColor c = Colour;
    ScaleXYToSpace(x, y, c);
    // Stricter than a press: the point must be producible at the current third coordinate. The
    // pointer then comes from SetColor, not from x and y.
    if (ColourSpace != COLOR_RGB && !InGamut(ColourSpace, c)) return;
    valid_ = true;
    SetColor(ColourSpace, c);
}

void TColorPickForm::PaletteRelease() { draggingPalette_ = false; }

void TColorPickForm::BarPress(int y) {
    PlaySoundCue(-1);
    // y 0 gives position 1 and y 273 gives 0.
    TakeBar(1 - double(y) / kBarHeight, true);
}

void TColorPickForm::BarMove(int y) {
    if (draggingBar_) TakeBar(1 - double(y) / kBarHeight, true);
}

void TColorPickForm::BarRelease() { draggingBar_ = false; }

void TColorPickForm::TakeBar(double position, bool drag) {
    // Outside RGB, an unproducible luminance keeps the old Colour and marks it invalid; SetColor
    // then resets barPosition_ from Colour, so the bar snaps back.
    barPosition_ = std::clamp(position, 0.0, 1.0);
    TColor c = Colour;
    c[2] = ScaleLBPToSpace(barPosition_);
    if (ColourSpace == COLOR_RGB || InGamut(ColourSpace, c)) {
        valid_ = true;
        Colour = c;
    } else {
        valid_ = false;
    }
    // The palette plane depends on the bar's luminance, so it must re-render.
    paletteStale_ = true;
    SetColor(ColourSpace, Colour);
    draggingBar_ = drag;
}

void TColorPickForm::Phosphor(const TColor& rgb) {
    valid_ = true;
    SetColor(COLOR_RGB, rgb);
}

void TColorPickForm::ManualEntry() {
    // Unparsable text reads as 0. The colour is applied even when out of gamut, with valid_
    // marking it; the images re-render only when the third coordinate changed.
    const TColor c = {TextToFloatDef(ManualXEdit->GetText(), 0), TextToFloatDef(ManualYEdit->GetText(), 0),
                      TextToFloatDef(ManualZEdit->GetText(), 0), 0};
    valid_ = InGamut(ColourSpace, c);
    if (c[2] != Colour[2]) paletteStale_ = barStale_ = true;
    SetColor(ColourSpace, c);
}

// ---- the increment buttons ------------------------------------------------------------------------------------

void TColorPickForm::Nudge(TTouchBtn* button) {
    // The step grows with boost_ while a button is held; after three boosts it is 0.04.
    const double step = 0.01 + boost_;
    TColor c = Colour;
    if (button == LeftButton) c[0] -= step;
    else if (button == RightButton) c[0] += step;
    else if (button == DownButton) c[1] -= step;
    else if (button == UpButton) c[1] += step;
    else if (button == LumUpButton) c[2] += step;
    else if (button == LumDownButton) c[2] -= step;
    else return;
    // Only the third coordinate changes what the images show, so only those buttons mark them
    // stale.
    if (button == LumUpButton || button == LumDownButton) paletteStale_ = barStale_ = true;
    valid_ = InGamut(ColourSpace, c);
    SetColor(ColourSpace, c);
}

void TColorPickForm::StartRepeat(TTouchBtn* button) {
    pressed_ = button;
    repeating_ = false;
    ticks_ = 0;
    boost_ = 0;
    // One nudge at once, then the timer takes over.
    Nudge(button);
    RepeatTimer->start();
}

void TColorPickForm::StopRepeat() {
    RepeatTimer->stop();
    pressed_ = nullptr;
    repeating_ = false;
    boost_ = 0;
}

void TColorPickForm::RepeatTick() {
    if (!pressed_) return;
    ++ticks_;
    // Nothing happens for the first nine ticks; from tick 10 (100 ms) every even tick adds 0.01 to
    // boost_ and nudges, so the step is 0.02 at tick 10, 0.03 at tick 12, and so on.
    if (ticks_ >= kRepeatStart) repeating_ = true;
    if (!repeating_ || ticks_ % 2 != 0) return;
    boost_ += 0.01;
    Nudge(pressed_);
}
