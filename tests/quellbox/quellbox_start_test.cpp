#include "quellbox_fixture.h"

#include "hardware/console_packets.h"

#include <QCheckBox>
#include <QProcess>
#include <QGroupBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>

namespace {

// A place in the viewport where the page shows with no control on it; null
// where there is none.
QPoint FreePlace(QWidget* viewport, QWidget* page) {
    for (int y = viewport->height() - 20; y > 20; y -= 7)
        for (int x = viewport->width() - 20; x > 20; x -= 7)
            if (viewport->childAt(x, y) == page) return QPoint(x, y);
    return QPoint();
}

TEST_F(QuellboxTest, StartsOnTheSimulatedStationWithItsPagesInOrder) {
    Start();
    EXPECT_EQ(Form().windowTitle(), QStringLiteral("Tamrix DSP card test program"));
    QStringList captions;
    for (int i = 0; i < Form().TabBook->count(); ++i) captions << Form().TabBook->tabText(i);
    EXPECT_EQ(captions, QStringList({"Glintrover", "Lanternwisp", "Trellix", "Desktop", "QVT", "HeadBox", "MWX",
                                     "Imped.", "Channels", "Debug"}));
    EXPECT_EQ(Form().AuravaultPages->count(), 5);
    // The console start: the voltage reading from the settings, the first
    // page in front, the impedance headings and the EEPROM grids' rows.
    EXPECT_EQ(Packets(kCmdVoltageReading), (std::vector<Words>{{0x000B0001, 4095}}));
    EXPECT_EQ(Form().TabBook->currentIndex(), TGanzForm::pgGlintrover);
    EXPECT_TRUE(Form().pageMarks[TGanzForm::pgGlintrover]);
    EXPECT_EQ(Form().ImpedanceGrid->item(0, 3)->text(), QStringLiteral("10k count"));
    const int rows[] = {14, 12, 4, 14, 6};
    for (int p = 0; p < TGanzForm::kEepromPages; ++p) EXPECT_EQ(Form().Eeprom[p]->Grid->rowCount(), rows[p]);
    EXPECT_TRUE(Form().trellixEepromMark);
    EXPECT_FALSE(Form().factoryMode);
    // Every page control shows its first page, the one its marks name.
    const std::pair<QTabWidget*, const char*> controls[] = {
        {Form().TabBook, "main"},          {Form().GlintroverPages, "Glintrover"}, {Form().LanternwispPages, "Lanternwisp"},
        {Form().TrellixPages, "Trellix"}, {Form().AuravaultPages, "Desktop"},     {Form().QvtPages, "QVT"}};
    for (const auto& [pages, name] : controls) EXPECT_EQ(pages->currentIndex(), 0) << name;
    EXPECT_TRUE(Form().auravaultMarks[TGanzForm::apFlash] && Form().glintroverMarks[TGanzForm::gpFlash] &&
                Form().lanternwispMarks[TGanzForm::lpFlash]);
}

// Run by the test below on a screen of 800 x 600, smaller than the
// window's controls: the window stays within the screen, and every page's
// tab and the Close and Reset buttons are within reach: scrolled into view,
// each is what stands at its place in the window, and a touch there takes
// it.
TEST_F(QuellboxTest, DISABLED_OnTheSmallScreenTheWindowFitsAndEveryTabAndButtonIsWithinReach) {
    Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
    const QRect area = Form().screen()->availableGeometry();
    ASSERT_TRUE(area.width() < 1010 && area.height() < 690) << "the screen holds the whole window";
    SaveGrab(&Form(), QStringLiteral("quellbox-small-screen"));
    EXPECT_TRUE(area.contains(Form().frameGeometry()))
        << Form().frameGeometry().x() << "," << Form().frameGeometry().y() << " "
        << Form().frameGeometry().width() << "x" << Form().frameGeometry().height();
    QWidget* viewport = Form().Scroller->viewport();
    // The widget that stands at the centre of `place` (in `owner`) once it
    // is scrolled into view; null when the place stays out of the window.
    const auto standingAt = [&](QWidget* owner, const QRect& place) -> QWidget* {
        const QPoint centre = owner->mapTo(Form().Content, place.center());
        Form().Scroller->ensureVisible(centre.x(), centre.y(), place.width() / 2 + 2, place.height() / 2 + 2);
        const QPoint inWindow = owner->mapTo(&Form(), place.center());
        const QRect seen(viewport->mapTo(&Form(), QPoint(0, 0)), viewport->size());
        return seen.contains(inWindow) ? Form().childAt(inWindow) : nullptr;
    };
    const auto tabs = [&](QTabWidget* pages, const char* name) {
        for (int i = 0; i < pages->count(); ++i) {
            SCOPED_TRACE(std::string(name) + " " + pages->tabText(i).toStdString());
            QTabBar* bar = pages->tabBar();
            const QRect place = bar->tabRect(i);
            ASSERT_EQ(standingAt(bar, place), bar);
            QTest::mouseClick(bar, Qt::LeftButton, {}, place.center());
            EXPECT_EQ(pages->currentIndex(), i);
        }
    };
    tabs(Form().TabBook, "main");
    const std::pair<QTabWidget*, const char*> sub[] = {{Form().GlintroverPages, "Glintrover"},
                                                       {Form().LanternwispPages, "Lanternwisp"},
                                                       {Form().AuravaultPages, "Desktop"},
                                                       {Form().QvtPages, "QVT"}};
    for (const auto& [pages, name] : sub) {
        Form().TabBook->setCurrentWidget(pages);
        tabs(pages, name);
    }
    for (QWidget* button : {static_cast<QWidget*>(Form().ResetButton), static_cast<QWidget*>(Form().CloseButton)}) {
        SCOPED_TRACE(button->objectName().toStdString());
        QWidget* found = standingAt(button, button->rect());
        EXPECT_TRUE(found == button || button->isAncestorOf(found));
    }
    SaveGrab(&Form(), QStringLiteral("quellbox-small-screen-scrolled"));
}

// Run by the test below on a screen of 800 x 600: the page is dragged by a
// finger or the mouse, down and to the right, from a place between the
// controls, and back; a press that does not move still pushes the button
// under it.
TEST_F(QuellboxTest, DISABLED_OnTheSmallScreenThePageIsDraggedAndAButtonStillPushed) {
    Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
    QWidget* viewport = Form().Scroller->viewport();
    QScrollBar* across = Form().Scroller->horizontalScrollBar();
    QScrollBar* down = Form().Scroller->verticalScrollBar();
    ASSERT_GT(across->maximum(), 0);
    ASSERT_GT(down->maximum(), 0);
    ASSERT_EQ(across->value(), 0);
    ASSERT_EQ(down->value(), 0);
    // A place of the page with no control on it.
    const QPoint from = FreePlace(viewport, Form().Content);
    ASSERT_FALSE(from.isNull()) << "no free place on the page";
    const auto drag = [&](QPoint by) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step) {
            QTest::qWait(5);
            QTest::mouseMove(viewport, from + by * step / 10);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, from + by);
    };
    drag(QPoint(-150, -120));
    EXPECT_TRUE(QTest::qWaitFor([&] { return across->value() > 0 && down->value() > 0; }, 5000))
        << across->value() << "," << down->value();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QScroller::scroller(viewport)->state() == QScroller::Inactive; }, 5000));
    const int acrossDragged = across->value();
    const int downDragged = down->value();
    drag(QPoint(150, 120));
    EXPECT_TRUE(QTest::qWaitFor([&] { return across->value() < acrossDragged && down->value() < downDragged; }, 5000))
        << across->value() << "," << down->value();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QScroller::scroller(viewport)->state() == QScroller::Inactive; }, 5000));
    // Reset, scrolled into view and touched where it stands, starts the
    // console again: the voltage reading goes out once more.
    QWidget* reset = Form().ResetButton;
    const QPoint centre = reset->mapTo(Form().Content, reset->rect().center());
    Form().Scroller->ensureVisible(centre.x(), centre.y(), reset->width() / 2 + 2, reset->height() / 2 + 2);
    const QPoint at = reset->mapTo(viewport, reset->rect().center());
    const size_t readings = Packets(kCmdVoltageReading).size();
    QWidget* touched = viewport->childAt(at);
    ASSERT_TRUE(touched == reset || reset->isAncestorOf(touched));
    QTest::mouseClick(touched, Qt::LeftButton, {}, touched->mapFrom(viewport, at));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Packets(kCmdVoltageReading).size() > readings; }, 5000));
}

// Run by the test below on a screen of 800 x 600: a press on a colour
// button that becomes a drag of the page leaves the button drawn raised
// again, as it was, and chooses nothing; after drags begun on two buttons
// only the one chosen by a plain press looks chosen.
TEST_F(QuellboxTest, DISABLED_OnTheSmallScreenADragBegunOnAButtonLeavesItRaised) {
    Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
    QWidget* viewport = Form().Scroller->viewport();
    QScrollBar* across = Form().Scroller->horizontalScrollBar();
    QScrollBar* down = Form().Scroller->verticalScrollBar();
    ASSERT_GT(across->maximum() + down->maximum(), 0);
    const auto& colours = Form().Flash[0].FlashColour;
    TTouchSpeed* red = colours[cbRed];
    TTouchSpeed* rod = colours[cbRod];
    TTouchSpeed* peak = colours[cbPeak];
    // The button in view; where it stands in the viewport.
    const auto inView = [&](QWidget* button) {
        const QPoint centre = button->mapTo(Form().Content, button->rect().center());
        Form().Scroller->ensureVisible(centre.x(), centre.y(), button->width() / 2 + 2, button->height() / 2 + 2);
        QApplication::processEvents();
        return button->mapTo(viewport, button->rect().center());
    };
    const auto idle = [&] {
        return QTest::qWaitFor([&] { return QScroller::scroller(viewport)->state() == QScroller::Inactive; }, 5000);
    };
    // A press on the button that drags the page the way it can go.
    const auto dragFrom = [&](QWidget* button) {
        const QPoint from = inView(button);
        const QPoint by(across->value() > across->maximum() / 2 ? 120 : -120,
                        down->value() > down->maximum() / 2 ? 90 : -90);
        const int acrossBefore = across->value(), downBefore = down->value();
        // Through the window, as the platform delivers a finger's or the
        // mouse's events: the press to the button, the moves and the
        // release to whatever takes them.
        QWindow* window = Form().windowHandle();
        const QPoint at = viewport->mapTo(&Form(), from);
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        for (int step = 1; step <= 10; ++step) {
            QTest::qWait(5);
            QTest::mouseMove(window, at + by * step / 10);
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, at + by);
        EXPECT_TRUE(idle());
        EXPECT_TRUE(across->value() != acrossBefore || down->value() != downBefore) << "the page was not dragged";
    };
    // A button as it is drawn with the mouse over a place of the page with
    // no control on it (no button shows the mouse over it).
    const auto drawn = [&](QWidget* button) {
        const QPoint free = FreePlace(viewport, Form().Content);
        EXPECT_FALSE(free.isNull()) << "no free place on the page";
        QTest::mouseMove(Form().windowHandle(), viewport->mapTo(&Form(), free));
        QApplication::processEvents();
        EXPECT_FALSE(button->underMouse());
        return button->grab().toImage();
    };
    // The buttons as they are drawn raised and unchosen, or chosen.
    const QImage peakRaised = drawn(peak);
    const QImage rodRaised = drawn(rod);

    dragFrom(peak);
    EXPECT_EQ(drawn(peak), peakRaised) << "Peak is drawn pressed after the drag";
    EXPECT_TRUE(red->GetDown());
    EXPECT_FALSE(peak->GetDown());

    // A plain press chooses Rod; drags begun on Red and on Peak choose
    // nothing and leave both raised.
    const QPoint atRod = viewport->mapTo(&Form(), inView(rod));
    QTest::mouseClick(Form().windowHandle(), Qt::LeftButton, {}, atRod);
    ASSERT_TRUE(rod->GetDown());
    const QImage rodChosen = drawn(rod);
    EXPECT_NE(rodChosen, rodRaised);
    const QImage redRaised = drawn(red);
    dragFrom(red);
    dragFrom(peak);
    EXPECT_EQ(drawn(red), redRaised) << "Red is drawn pressed after the drag";
    EXPECT_EQ(drawn(peak), peakRaised) << "Peak is drawn pressed after the drag";
    EXPECT_EQ(drawn(rod), rodChosen);
    for (TTouchSpeed* b : colours) {
        if (!b) continue;
        EXPECT_EQ(b->GetDown(), b == rod) << b->GetCaption().toStdString();
    }
    SaveGrab(&Form(), QStringLiteral("quellbox-drag-from-buttons"));
}

// The tests above in a program of their own whose screen is 800 x 600.
TEST(QuellboxScreen, OnAScreenOf800By600TheWindowFitsEveryTabAndButtonIsWithinReachAndThePageIsDragged) {
    TestFolder folder;
    folder.Write(QStringLiteral("screen.json"),
                 "{\"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, \"width\": 800, \"height\": 600, "
                 "\"logicalDpiX\": 96, \"logicalDpiY\": 96}]}");
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               QStringLiteral("offscreen:configfile=") + folder.File(QStringLiteral("screen.json")));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_also_run_disabled_tests"),
               QStringLiteral("--gtest_filter=QuellboxTest.DISABLED_OnTheSmallScreen*")});
    ASSERT_TRUE(run.waitForStarted(10000));
    const bool ended = run.waitForFinished(120000);
    if (!ended) {
        run.kill();
        run.waitForFinished(5000);
    }
    const QString output = QString::fromLocal8Bit(run.readAll());
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 3 tests."))) << output.toStdString();
}

TEST_F(QuellboxTest, DeviceGroupsFillOnceAndClearWhenTheDeviceGoes) {
    Start();
    Tick();
    const TDeviceGroup& dsp = Form().Groups[0];
    EXPECT_TRUE(dsp.Present->isChecked());
    EXPECT_EQ(dsp.Model->GetCaption(), QString::number(TSimulatedStation::DefaultCode(1)));
    EXPECT_EQ(dsp.Serial->GetCaption(), QString::number(TSimulatedStation::DefaultSerial(1)));
    EXPECT_EQ(dsp.Version->GetCaption(), QStringLiteral("V3.18"));
    TDeviceGroup& second = Form().Groups[4];
    EXPECT_EQ(Form().Groups[3].Box->title(), QStringLiteral("GLINTROVER 1"));
    EXPECT_EQ(second.Box->title(), QStringLiteral("AURAVAULT 2"));
    EXPECT_EQ(second.Version->GetCaption(), QStringLiteral("V2.30"));
    SaveGrab(&Form(), QStringLiteral("quellbox_main"));

    // While the device stays, its panels are not written again.
    Station().Plug(1, 6, 999);
    Tick();
    EXPECT_EQ(second.Serial->GetCaption(), QString::number(TSimulatedStation::DefaultSerial(6)));

    Station().Unplug(1);
    Tick();
    EXPECT_FALSE(second.Present->isChecked());
    EXPECT_TRUE(second.Model->GetCaption().isEmpty());
    EXPECT_TRUE(second.Serial->GetCaption().isEmpty());
    EXPECT_TRUE(second.Version->GetCaption().isEmpty());
    EXPECT_EQ(second.Box->title(), QStringLiteral("STIMULATOR 2"));

    // A kind the name table does not know shows its number.
    Station().Plug(1, 9, 42);
    Tick();
    EXPECT_EQ(second.Box->title(), QStringLiteral("9 2"));
    EXPECT_EQ(second.Serial->GetCaption(), QStringLiteral("42"));
}

TEST_F(QuellboxTest, FactoryModeComesFromTheWordConfigureAnywhereInAnyCase) {
    struct Case {
        QStringList words;
        bool factory;
    };
    const std::vector<Case> cases = {
        {{"--simulate"}, false},
        {{"--simulate", "CoNfIgUrE"}, true},
        {{"configure", "--simulate"}, true},
        {{"--simulate", "--configure"}, false},
    };
    for (const Case& c : cases) {
        Start(c.words);
        EXPECT_EQ(Form().factoryMode, c.factory) << c.words.join(' ').toStdString();
        EXPECT_EQ(Form().Eeprom[TGanzForm::epQvt]->factoryMode, c.factory);
        form_.reset();
        run_.reset();
    }
}

// A console that stops answering: one status wait, told once by the
// console layer; every device shows absent and the timer polls no more (no
// wait at each tick), nor do the pages that read a device's EEPROM or the
// light calibration's colour buttons (no wait, no second box), until Reset
// starts the console afresh. A Reset whose console still does not answer
// leaves the demonstration card in its place, whose devices are none.
TEST_F(QuellboxTest, AConsoleThatStopsAnsweringIsToldOnceAndNotPolledUntilReset) {
    Start();
    Tick();
    ASSERT_TRUE(Form().Groups[3].Present->isChecked());
    ASSERT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
    clock_.step = 1;  // the console's waits run on the test clock
    Station().Peer().SetSilent(true);
    int64_t before = clock_.now;
    Tick();
    EXPECT_LT(clock_.now - before, 2 * kReplyWaitMs);  // one status wait, not one per device
    EXPECT_EQ(messages_, QStringList{QStringLiteral("The console did not answer command 64")});
    for (const TDeviceGroup& g : Form().Groups) {
        EXPECT_FALSE(g.Present->isChecked()) << g.Slot;
        EXPECT_TRUE(g.Model->GetCaption().isEmpty() && g.Serial->GetCaption().isEmpty()) << g.Slot;
    }
    EXPECT_EQ(Form().Groups[3].Box->title(), QStringLiteral("STIMULATOR 1"));
    EXPECT_EQ(Form().Groups[4].Box->title(), QStringLiteral("STIMULATOR 2"));
    EXPECT_TRUE(Form().ConsoleSilent());

    const size_t mark = Mark();
    before = clock_.now;
    Tick();
    Tick();
    EXPECT_EQ(Mark(), mark);
    EXPECT_LT(clock_.now - before, 100);
    EXPECT_EQ(messages_.size(), 1);

    // Every page in front and every sub-page with a device's EEPROM or
    // readings; every light calibration colour; the EEPROM pages' refresh.
    for (int page = 0; page < TGanzForm::kMainPages; ++page) {
        SCOPED_TRACE(page);
        Form().TabBook->setCurrentIndex(page);
        for (QTabWidget* sub : {Form().GlintroverPages, Form().LanternwispPages, Form().AuravaultPages, Form().QvtPages})
            for (int i = 0; i < sub->count(); ++i) sub->setCurrentIndex(i);
    }
    Form().TabBook->setCurrentIndex(TGanzForm::pgGlintrover);
    for (TCalibrateControls& c : Form().Calibrate)
        for (TTouchButton* button : c.Buttons) button->OnPush(button);
    for (TEepromPage* page : Form().Eeprom) page->RepaintGrid(true);
    EXPECT_LT(clock_.now - before, kReplyWaitMs);
    EXPECT_EQ(messages_.size(), 1) << messages_.join('\n').toStdString();

    // Reset: the console does not answer its probe either; the demonstration
    // card takes its place and the timer runs again.
    Push(Form().ResetButton);
    Form().Timer->stop();
    EXPECT_EQ(messages_.mid(1),
              QStringList{QStringLiteral("USB DSP did not initialise correctly, disabling USB interface")});
    EXPECT_FALSE(Form().ConsoleSilent());
    EXPECT_TRUE(Form().StandInCard());
    Tick();
    for (const TDeviceGroup& g : Form().Groups) {
        EXPECT_FALSE(g.Present->isChecked()) << g.Slot;
        EXPECT_TRUE(g.Model->GetCaption().isEmpty() && g.Serial->GetCaption().isEmpty()) << g.Slot;
    }
    EXPECT_EQ(Form().Groups[3].Box->title(), QStringLiteral("STIMULATOR 1"));
    EXPECT_EQ(messages_.size(), 2);

    // The console answers again: a Reset finds it and its devices.
    Station().Peer().SetSilent(false);
    Push(Form().ResetButton);
    Form().Timer->stop();
    EXPECT_FALSE(Form().StandInCard());
    Tick();
    EXPECT_TRUE(Form().Groups[3].Present->isChecked());
    EXPECT_EQ(messages_.size(), 2);
}

TEST_F(QuellboxTest, ResetStartsTheConsoleAgainAndCloseEndsIt) {
    Start();
    Form().TabBook->setCurrentIndex(TGanzForm::pgDebug);
    Type(Form().VoltageEdit, QStringLiteral("4000"));
    const size_t mark = Mark();
    Push(Form().ResetButton);
    Form().Timer->stop();
    EXPECT_TRUE(Form().abortFlag);
    EXPECT_EQ(Form().TabBook->currentIndex(), TGanzForm::pgGlintrover);
    // The settings' value goes back into the field and out to the console.
    EXPECT_EQ(Packets(kCmdVoltageReading, mark), (std::vector<Words>{{0x000B0001, 4095}}));
    Push(Form().CloseButton);
    EXPECT_FALSE(Form().isVisible());
    EXPECT_EQ(IOCardObject(), nullptr);
}

}  // namespace
