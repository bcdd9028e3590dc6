#pragma once

#include <QDialog>

// Base of the kit's modal forms: ends with the modal result of the button
// pushed (1 OK, 2 Cancel, 6 Yes, 7 No, ...); the close box answers 2. Escape
// closes nothing by itself, and no button becomes a default of its own.
class TTouchDialog : public QDialog {
    Q_OBJECT
public:
    explicit TTouchDialog(QWidget* owner = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The window icon from an icon file named in the settings (a name
    // without a folder lives in the program folder); a file that cannot be
    // loaded leaves the icon as it was.
    void ShowIconFile(const QString& fileName);

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A dialog whose owner is not on the screen opens where a dialog without
    // an owner does, in the middle of the screen, not around the place its
    // owner had or would have.
    void showEvent(QShowEvent* event) override;
};
