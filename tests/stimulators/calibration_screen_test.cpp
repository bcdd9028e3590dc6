// The calibration screen driven as an operator would: opening, restricted
// operators, cancelling a run, runs that fail, switching heads, choosing a
// xenon fit interval on the graph, and the question before closing.
#include "calibration_screen_fixture.h"

#include "simulators/light_meter_view.h"
#include "stimulators/calibration/entry_form.h"
#include "stimulators/calibration/full_field_calibration.h"
#include "stimulators/fullfield/calibration_screens.h"
#include "stimulators/fullfield/ganz_module.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_grids.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cmath>

namespace {

const QString kNotDetected = QStringLiteral("Stimulator not detected. Plug it in and try again");

// Runs `action` on every pass of the event loop while the run's progress
// dialog shows `from` steps done or more; the waits of a run process events.
class DuringRun {
public:
    DuringRun(TIL1700Form* form, int from, std::function<void()> action) {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [form, from, action] {
            if (form->Progress() && form->Progress()->GetProgress() >= from) action();
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

class CalibrationScreen : public CalibrationScreenTest {
protected:
    // A short photopic run of the bright LEDs: full drive and two flash and
    // two background steps.
    void ShortPlan() {
        LedPlan(1, 2, 2, 2, 50);
        ChooseLeds(true, false, false, true);
    }
    const TLEDRange& Bright() { return form->Data().Range(rkBrightPhotopic); }
    QString Saved(const QString& name) { return QDir(folder.Path()).filePath(name); }
};

}  // namespace

TEST_F(CalibrationScreen, OpensOnTheFirstHeadAndOnlyWhenThereIsOne) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Ganzfeld Calibration"));
    EXPECT_EQ(form->Data().StimulatorType, kHardwareGlintrover);
    EXPECT_EQ(form->SerialEdit->GetText(), QString::number(TSimulatedStation::DefaultSerial(kHardwareGlintrover)));
    EXPECT_FALSE(form->XenonTestGroup->isVisibleTo(form.get()));
    SaveGrab(form.get(), QStringLiteral("calibration_screen_information"));
    form.reset();

    // A restricted operator: no range choice, no parameter or result
    // fields; runs stay possible.
    TIL1700Form restricted;
    ASSERT_TRUE(restricted.Open(false));
    for (QWidget* w : std::initializer_list<QWidget*>{restricted.BrightRadio, restricted.XenonDimRadio,
                                                      restricted.FlashStepsEdit, restricted.FlashLumEdit[0],
                                                      restricted.CieXEdit[3], restricted.PowerLimitEdit})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(restricted.RunPhotopicButton->isEnabled());
    EXPECT_TRUE(restricted.LEDBarrelOffRadio->isEnabled());

    station.Unplug(0);
    TIL1700Form absent;
    EXPECT_FALSE(absent.Open(true));
    EXPECT_EQ(Texts(), QStringList{kNotDetected});
}

// Cancel in the progress dialog stops the head at once and ends the run:
// the readings so far stay, nothing is scaled, the screen is usable again.
TEST_F(CalibrationScreen, CancelStopsTheHeadAndKeepsTheReadingsSoFar) {
    ShortPlan();
    form->LEDBarrelOffRadio->SetDown(true);
    Type(form->PhotopicScaleEdit[0], QStringLiteral("2"));
    size_t mark = 0;
    const DuringRun cancel(form.get(), 3, [&] {
        if (!mark) mark = Mark();
        SaveGrab(form->Progress(), QStringLiteral("calibration_progress"));
        Push(form->Progress()->CancelButton);
    });
    Push(form->RunPhotopicButton);
    ASSERT_EQ(Texts().size(), 1u) << Texts().join('\n').toStdString();
    ASSERT_NE(mark, 0u);
    EXPECT_EQ(form->Progress(), nullptr);
    // Red at full drive was read; green was being read.
    EXPECT_TRUE(Bright().FlashSeries[0].HasReadings());
    EXPECT_FALSE(Bright().FlashSeries[1].HasReadings());
    EXPECT_EQ(Bright().FlashSeries[0].Size(), 1);
    // The factor of 2 was not applied.
    const THeadLightModel& model = station.Head(0).model;
    EXPECT_NEAR(Bright().FlashLuminance[0], model.ledLuminance[lrBright][0] * model.meterResponse[msPhotopic][0], 1e-6);
    bool stopped = false;
    for (const auto& p : Packets(kCmdCommand8, mark)) stopped |= p[1] == 0 && p[2] == 0x8003;
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(form->CloseButton->isEnabled());
    EXPECT_TRUE(form->MainTabControl->isEnabled());
    EXPECT_TRUE(form->LedTestGroup->isEnabled());
}

// Meters and consoles that fail end the run with their message; what was
// read stays and no file is written.
TEST_F(CalibrationScreen, FailingMetersAndConsolesEndTheRunWithTheirMessage) {
    ShortPlan();
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString message;
    };
    const std::vector<Case> cases = {
        {"no meter on COM 1", [&] { form->SerialPortCombo->SetItemIndex(0); },
         QStringLiteral("IL1700 Controller not detected")},
        {"rubbish", [&] { Light([](TLightMeterView& v) { v.injected = {"1.2x4!", "1.2x4!", "1.2x4!"}; }); },
         QStringLiteral("Il1700 meter display returned rubbish data")},
        {"factors shown", [&] { Light([](TLightMeterView& v) { v.injected = {"4.0F01!", "4.0F01!", "4.0F01!"}; }); },
         QStringLiteral("Il1700 meter display is set to show Factors not Data")},
        {"light in the dome", [&] { Light([](TLightMeterView& v) { v.ambient = 0.2; }); }, QStringLiteral("Zero value (")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        boxes.clear();
        const size_t mark = Mark();
        Push(form->RunPhotopicButton);
        ASSERT_EQ(boxes.size(), 2u) << Texts().join('\n').toStdString();
        EXPECT_TRUE(boxes[1].text.startsWith(c.message)) << boxes[1].text.toStdString();
        EXPECT_TRUE(Packets(kCmdFlash, mark).empty());
        EXPECT_FALSE(Bright().FlashSeries[0].HasReadings());
        form->SerialPortCombo->SetItemIndex(1);
        Light([](TLightMeterView& v) {
            v.injected.clear();
            v.ambient = 0;
        });
    }

    // A console that stops ending its sequences part way: the readings
    // taken before stay.
    boxes.clear();
    const DuringRun endless(form.get(), 3, [&] { station.endless = true; });
    Push(form->RunPhotopicButton);
    ASSERT_EQ(boxes.size(), 2u) << Texts().join('\n').toStdString();
    EXPECT_EQ(boxes[1].text, QStringLiteral("Calibration timed out"));
    EXPECT_TRUE(Bright().FlashSeries[1].HasReadings());
    EXPECT_FALSE(Bright().FlashSeries[2].HasReadings());
    EXPECT_TRUE(QDir(folder.Path()).entryList({QStringLiteral("*.CAL"), QStringLiteral("*.DAT")}).isEmpty());
}

// Switching heads asks first when there is something to save; Cancel keeps
// the head, a head that is not there is refused.
TEST_F(CalibrationScreen, SwitchingHeadsAsksFirstAndRefusesAnAbsentHead) {
    form->MainTabControl->setCurrentIndex(1);
    Type(form->FlashLumEdit[0], QStringLiteral("1234"));
    EXPECT_TRUE(form->Data().Edited);
    answers = {2};
    Head(1);
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Do you want to save the results to calibration and export data files")});
    EXPECT_EQ(form->StimulatorCombo->GetItemIndex(), 0);
    EXPECT_EQ(form->Data().StimulatorType, kHardwareGlintrover);

    // Yes, but the files cannot be written: the head stays.
    SetProgramFolder(QDir(folder.Path()).filePath(QStringLiteral("missing")));
    answers = {6};
    Head(1);
    EXPECT_EQ(boxes.back().text.left(15), QStringLiteral("Unable to write"));
    EXPECT_EQ(form->StimulatorCombo->GetItemIndex(), 0);
    SetProgramFolder(folder.Path());

    answers = {7};
    Head(1);
    EXPECT_EQ(form->StimulatorCombo->GetItemIndex(), 1);
    EXPECT_EQ(form->Data().StimulatorType, kHardwareAuravault);
    EXPECT_EQ(form->Data().Serial, TSimulatedStation::DefaultSerial(kHardwareAuravault));
    EXPECT_TRUE(form->XenonTestGroup->isVisibleTo(form.get()));
    EXPECT_TRUE(QDir(folder.Path()).entryList({QStringLiteral("*.CAL")}).isEmpty());

    // Nothing measured or edited on the dome: no question.
    station.Unplug(0);
    form->Console().RequestStatus(true);
    boxes.clear();
    Head(0);
    EXPECT_EQ(Texts(), QStringList{kNotDetected});
    EXPECT_EQ(form->StimulatorCombo->GetItemIndex(), 1);
    EXPECT_EQ(form->Data().StimulatorType, kHardwareAuravault);
}

// Retyping a step plan's value keeps the readings; a new value clears them.
TEST_F(CalibrationScreen, AStepPlanClearsTheRangeOnlyWhenItChanges) {
    form->MainTabControl->setCurrentIndex(1);
    Type(form->FlashStepsEdit, QStringLiteral("5"));
    form->Data().Range(rkBrightPhotopic).FlashSeries[0].AddReading({64000, 100, 0, 2.5});
    form->ShowStatus();
    EXPECT_TRUE(form->StatusBox[0]->isChecked());
    for (TTouchEdit* f : {form->FlashStepsEdit, form->BackStepsEdit, form->TotalFlashesEdit, form->FrequencyEdit,
                          form->BackMaxClocksEdit}) {
        Type(f, f->GetText());
        EXPECT_TRUE(Bright().FlashSeries[0].HasReadings()) << f->objectName().toStdString();
    }
    Type(form->FlashStepsEdit, QStringLiteral("6"));
    EXPECT_FALSE(Bright().FlashSeries[0].HasReadings());
    EXPECT_FALSE(form->StatusBox[0]->isChecked());
}

// The markers of a xenon fit interval dragged on the graph: the maximum
// moves to the reading it is dropped at, but never below the minimum.
TEST_F(CalibrationScreen, DraggingAXenonMarkerMovesTheFitInterval) {
    Head(1);
    TLEDRange& r = form->Data().Range(rkXenonBrightPhotopic);
    TTest& lo = r.FlashSeries[0];
    for (int i = 0; i < 8; ++i) {
        const int32_t clocks = 8000 * (i + 1);
        const double e = clocks / 64000.0;
        lo.AddReading({clocks, 0, 0, 2 * e + e * e});
    }
    lo.FitMin = lo.FirstLitValue();
    lo.FitMax = lo.ValueAtClocks(64000);
    lo.Fit();
    r.DisplayFlags = 0x100 | 0x800;
    form->MainTabControl->setCurrentIndex(4);
    form->XenonPageControl->setCurrentWidget(form->Xenongraph);
    QApplication::processEvents();
    TXenonChartView* view = form->Xenongraph;
    ASSERT_EQ(view->markers.size(), 2u);
    const auto drag = [&](int code, const QPointF& to) {
        int index = -1;
        for (size_t i = 0; i < view->markers.size(); ++i)
            if (view->markers[i].code == code) index = static_cast<int>(i);
        ASSERT_GE(index, 0);
        const TXenonChartView::Marker m = view->markers[static_cast<size_t>(index)];
        const QPoint from = view->ToView(QPointF(m.clocks, m.value));
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
        EXPECT_EQ(view->dragged, index);
        QTest::mouseMove(view->viewport(), view->ToView(to));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, view->ToView(to));
        EXPECT_EQ(view->dragged, -1);
    };
    SaveGrab(form.get(), QStringLiteral("calibration_screen_xenon_graph"));

    const double at40000 = lo.ValueAtClocks(40000);
    drag(8, QPointF(40500, at40000));
    EXPECT_DOUBLE_EQ(lo.FitMax, at40000);
    EXPECT_EQ(lo.Size(), 8);
    // Below the minimum: unchanged.
    drag(8, QPointF(7000, 0));
    EXPECT_DOUBLE_EQ(lo.FitMax, at40000);
    // The minimum up to 16000.
    drag(0, QPointF(16000, lo.ValueAtClocks(16000)));
    EXPECT_DOUBLE_EQ(lo.FitMin, lo.ValueAtClocks(16000));
    EXPECT_EQ(view->markers.size(), 2u);
    EXPECT_NEAR(view->markers[0].value + view->markers[1].value, lo.FitMin + lo.FitMax, 1e-12);
}

// Closing asks only when there is something to save; Cancel keeps the
// screen open, Yes writes the head's two files into the program folder.
TEST_F(CalibrationScreen, ClosingAsksAndSavesBothFilesInTheProgramFolder) {
    Push(form->CloseButton);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(form->isVisible());

    form = std::make_unique<TIL1700Form>();
    ASSERT_TRUE(form->Open(true));
    form->show();
    form->MainTabControl->setCurrentIndex(1);
    Type(form->CountsEdit[1], QStringLiteral("4321"));
    answers = {2};
    Push(form->CloseButton);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(form->isVisible());

    // A file that cannot be written: said, and the screen stays open.
    SetProgramFolder(Saved(QStringLiteral("missing")));
    answers = {6};
    Push(form->CloseButton);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(boxes[2].text.startsWith(QStringLiteral("Unable to write"))) << boxes[2].text.toStdString();
    EXPECT_TRUE(form->isVisible());

    SetProgramFolder(folder.Path());
    answers = {6};
    Push(form->CloseButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), 2);
    const QString base = QStringLiteral("GLRV") + QString::number(TSimulatedStation::DefaultSerial(kHardwareGlintrover));
    EXPECT_TRUE(QFile::exists(Saved(base + QStringLiteral(".CAL"))));
    EXPECT_TRUE(QFile::exists(Saved(base + QStringLiteral(".DAT"))));
}

// The status headings stand apart, each whole; the LED table's values carry
// the screen's five significant digits, as its other values do.
TEST_F(CalibrationScreen, StatusHeadingsStandApartAndTableValuesShareFiveDigits) {
    auto* status = form->findChild<QGroupBox*>(QStringLiteral("StatusPanel"));
    ASSERT_NE(status, nullptr);
    QList<QLabel*> headings = status->findChildren<QLabel*>();
    ASSERT_EQ(headings.size(), 4);
    std::sort(headings.begin(), headings.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
    for (int i = 0; i < headings.size(); ++i) {
        const QLabel* h = headings[i];
        EXPECT_LE(h->fontMetrics().horizontalAdvance(h->text()), h->width()) << h->text().toStdString();
        if (i > 0) {
            // A few pixels between one heading's text and the next.
            const QLabel* before = headings[i - 1];
            EXPECT_GE(h->x() - before->x() - before->fontMetrics().horizontalAdvance(before->text()), 3)
                << h->text().toStdString();
        }
        EXPECT_LE(h->geometry().right(), status->width()) << h->text().toStdString();
    }

    ShortPlan();
    Push(form->RunPhotopicButton);
    form->MainTabControl->setCurrentIndex(1);
    int values = 0;
    for (int row = 1; row < form->TableGrid->rowCount(); ++row) {
        for (int col = 2; col < 6; ++col) {
            const QString text = form->TableGrid->Cells(col, row).trimmed();
            bool number = false;
            text.toDouble(&number);
            if (!number) continue;
            ++values;
            // Significant digits: the mantissa's digits after any leading zeros.
            QString mantissa = text.section(QLatin1Char('E'), 0, 0).remove(QLatin1Char('-')).remove(QLatin1Char('.'));
            while (mantissa.startsWith(QLatin1Char('0'))) mantissa.remove(0, 1);
            EXPECT_LE(mantissa.size(), 5) << text.toStdString() << " at " << col << "," << row;
        }
    }
    EXPECT_GT(values, 8);
    SaveGrab(form.get(), QStringLiteral("calibration_screen_led_table"));
}

// The module's Calibrate mode 1 opens this screen once the calibration
// screens are registered.
TEST_F(CalibrationScreen, TheModulesCalibrateOpensTheScreen) {
    form.reset();
    RegisterFullFieldCalibration();
    TDLLGanz module;
    TMODULELIST parameters;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        TIL1700Form* open = TIL1700Form::Current();
        ASSERT_NE(open, nullptr);
        seen = open->isVisible() && open->Data().StimulatorType == kHardwareGlintrover;
        Push(open->CloseButton);
    });
    EXPECT_EQ(FullFieldCalibrationScreens().calibrationScreen(module, true, parameters), 2);
    EXPECT_TRUE(seen);
    EXPECT_EQ(TIL1700Form::Current(), nullptr);
    RegisterFullFieldCalibrationScreens({});
}

// With the barrel off the zero counts a six-hundredth; a xenon run with
// neither range chosen measures only the zero.
TEST_F(CalibrationScreen, TheZeroWithTheBarrelOffAndAXenonRunWithoutRanges) {
    Head(1);
    form->XenonBrightRadio->SetDown(false);
    form->XenonDimRadio->SetDown(false);
    Light([](TLightMeterView& v) { v.ambient = 0.2; });
    form->XenonBarrelOffRadio->SetDown(true);
    const size_t mark = Mark();
    Push(form->RunXenonPhotopicButton);
    EXPECT_EQ(Texts().size(), 1u) << Texts().join('\n').toStdString();
    EXPECT_TRUE(Packets(kCmdFlash, mark).empty());
    EXPECT_FALSE(form->Data().Range(rkXenonBrightPhotopic).FlashSeries[0].HasReadings());

    form->XenonBarrelOffRadio->SetDown(false);
    boxes.clear();
    Push(form->RunXenonPhotopicButton);
    ASSERT_EQ(Texts().size(), 2u);
    EXPECT_TRUE(Texts()[1].startsWith(QStringLiteral("Zero value ("))) << Texts()[1].toStdString();
    EXPECT_TRUE(Texts()[1].endsWith(QStringLiteral(") is outside (0.1) limits. Make sure no light is entering the Ganzfeld")));
}
