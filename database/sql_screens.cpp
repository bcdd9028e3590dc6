// What the control center does for the database screens: opening them, their
// shared caption, the pictures of code cells and the auto-repeat of their
// arrow buttons.
#include "core/conversions.h"
#include "database/database_screens.h"
#include "database/sql_base.h"
#include "database/subjects_module.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_bitmaps.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_speed.h"

#include <QPainter>
#include <QPixmap>
#include <QTimer>

// Registers the compiled "database" resource set so that the ":/database/..." paths below can be
// found; it runs before every picture is rendered.
static void InitDatabaseResources() { Q_INIT_RESOURCE(database); }

// Takes ownership of the screens. Until they are set, each Show... method tells the operator that
// the part is not built.
void TSQLBASE::SetScreens(std::unique_ptr<TDatabaseScreens> screens) { FScreens = std::move(screens); }

// ---- the screens --------------------------------------------------------------------------

int TSQLBASE::ShowSubjects() {
    // Without the screens the operator gets the not-built message and 2 is returned, as in the
    // other Show... methods below.
    if (FScreens) return FScreens->ShowSubjects();
    TouchMessageDlg(this, QString(), DatabasePartNotBuiltText(), 0);
    return 2;
}

int TSQLBASE::ShowProtocols(int32_t subjectNumber) {
    if (FScreens) return FScreens->ShowProtocols(subjectNumber);
    ShowNotBuilt();
    return 2;
}

int TSQLBASE::ShowTests(int32_t subjectNumber, int32_t protocolNumber, bool hideFilters) {
    if (FScreens) return FScreens->ShowTests(subjectNumber, protocolNumber, hideFilters);
    ShowNotBuilt();
    return 2;
}

int TSQLBASE::ShowReports(int32_t subjectNumber) {
    if (FScreens) return FScreens->ShowReports(subjectNumber);
    ShowNotBuilt();
    return 2;
}

int TSQLBASE::ShowDiagnoses(int32_t subjectNumber) {
    if (FScreens) return FScreens->ShowDiagnoses(subjectNumber);
    ShowNotBuilt();
    return 2;
}

int TSQLBASE::ShowNormals(const QString& methodModule, const QString& stimulusModule) {
    if (FScreens) return FScreens->ShowNormals(methodModule, stimulusModule);
    ShowNotBuilt();
    return 2;
}

void TSQLBASE::SelectDiagnoses(TMODULELIST& codes) {
    if (FScreens) {
        FScreens->SelectDiagnoses(codes);
    } else {
        ShowNotBuilt();
    }
}

// Builds the caption from the current patient's name, the count of tests and the date of the last
// one. It returns at once while GetSubjectField has FFieldBusy set.
void TSQLBASE::ShowSubjectCaption() {
    // Without the screens there is no caption to show.
    if (FFieldBusy || !FScreens) return;
    double last = 0;
    // Tests are counted only when a patient is current. CountTests fills last, and that date is
    // shown only when the count is not zero.
    const int32_t count = Subjects().IsEmpty() ? 0 : Subjects().CountTests(last);
    QString caption = Subjects().GetName();
    if (count != 0) {
        caption += QStringLiteral("    [Total tests: %1, last recorded: %2]").arg(count).arg(DateToText(last));
    } else {
        caption += QStringLiteral("    [Total tests: 0]");
    }
    FSubjectCaption = caption;
    if (FScreens) FScreens->SetCaptions(caption);
}

// ---- code pictures ------------------------------------------------------------------------

bool TSQLBASE::LoadCodePicture(const QString& code, QPixmap& picture) {
    // The picture is cleared first. An empty or unknown code therefore returns true with a null
    // picture, which means there is nothing to draw. Only a known code whose SVG fails to render
    // returns false.
    picture = QPixmap();
    if (code.isEmpty()) return true;
    QString name;
    // Each code is compared exactly and with case, so "m" or "2" maps to no picture.
    if (code == QLatin1String("M")) name = QStringLiteral("MALE");
    if (code == QLatin1String("F")) name = QStringLiteral("FEMALE");
    if (code == QLatin1String("B")) name = QStringLiteral("MALEFEMALE");
    if (code == QLatin1String("0")) name = QStringLiteral("SQLCROSS");
    if (code == QLatin1String("1")) name = QStringLiteral("SQLTICK");
    if (name.isEmpty()) return true;
    InitDatabaseResources();
    // The pictures are drawn on a transparent ground.
    picture = RenderSvgPixmap(QStringLiteral(":/database/%1.svg").arg(name));
    return !picture.isNull();
}

// Draws the picture of items[index] centred in rect. A negative index, or one past the list
// (items.value then gives an empty string), draws nothing.
void TSQLBASE::DrawCodeCell(QPainter& canvas, const QStringList& items, int, int, const QRect& rect, int index, int) {
    if (index < 0) return;
    QPixmap picture;
    if (!LoadCodePicture(items.value(index), picture) || picture.isNull()) return;
    // QRect's right() and bottom() are inclusive, so left + right + 1 is twice the centre. For
    // example, left 10, right 29 and a width of 16 give x = (10 + 29 + 1 - 16) / 2 = 12.
    canvas.drawPixmap((rect.left() + rect.right() + 1 - picture.width()) / 2,
                      (rect.top() + rect.bottom() + 1 - picture.height()) / 2, picture);
}

// ---- auto-repeat -----------------------------------------------------------------------------

void TSQLBASE::StartRepeat(QWidget* button) {
    // The held button is remembered for OnTimer. FRepeat.Reset restarts its ticking, and
    // FRepeatCount starts at 1 and grows by one with each repeated push.
    FRepeatButton = button;
    FRepeat.Reset();
    FRepeatCount = 1;
    Timer->start();
}

void TSQLBASE::StopRepeat() { Timer->stop(); }

void TSQLBASE::OnTimer() {
    // Only ticks for which FRepeat.Tick is true push again. The button is matched by its touch
    // class so that its own OnPush runs with itself as sender. A widget of any other class is
    // passed over and is not counted.
    if (!FRepeat.Tick() || !FRepeatButton) return;
    if (auto* speed = qobject_cast<TTouchSpeed*>(FRepeatButton)) {
        if (speed->OnPush) speed->OnPush(speed);
    } else if (auto* button = qobject_cast<TTouchButton*>(FRepeatButton)) {
        if (button->OnPush) button->OnPush(button);
    } else if (auto* btn = qobject_cast<TTouchBtn*>(FRepeatButton)) {
        if (btn->OnPush) btn->OnPush(btn);
    } else {
        return;
    }
    ++FRepeatCount;
}
