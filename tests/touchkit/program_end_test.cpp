// The program's event loop ends when its main form takes a close, not when
// the form refuses one; another window left open does not keep it running.
#include "touchkit/program_end.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

class TMainForm : public QWidget {
public:
    bool take = false;
    int asked = 0;

protected:
    void closeEvent(QCloseEvent* event) override {
        ++asked;
        event->setAccepted(take);
    }
};

}  // namespace

TEST(ProgramEnd, TheLoopEndsWhenTheMainFormTakesItsClose) {
    TMainForm form;
    QWidget other;
    other.show();
    form.show();
    EndProgramWhenClosed(form);
    bool ranOnAfterRefusal = false;
    QTimer::singleShot(0, &form, [&] {
        form.close();
        QTimer::singleShot(20, &form, [&] {
            ranOnAfterRefusal = form.isVisible();
            form.take = true;
            form.close();
        });
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    watchdog.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the loop did not end at the close";
    EXPECT_TRUE(ranOnAfterRefusal);
    EXPECT_EQ(form.asked, 2);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(other.isVisible());
}
