#include "touchkit/program_end.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace {

// Lets the form decide on each close first and ends the event loops once
// it has taken one.
class TMainFormEnd : public QObject {
public:
    explicit TMainFormEnd(QWidget& form) : QObject(&form), form_(form) { form.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &form_ || event->type() != QEvent::Close || deciding_) return false;
        // The close goes to the form as it came (a close box's close stays
        // spontaneous); what the form left in the event is its answer.
        deciding_ = true;
        QCoreApplication::instance()->notify(watched, event);
        deciding_ = false;
        if (event->isAccepted()) QCoreApplication::exit(0);
        return true;
    }

private:
    QWidget& form_;
    bool deciding_ = false;
};

}  // namespace

void EndProgramWhenClosed(QWidget& mainForm) { new TMainFormEnd(mainForm); }
