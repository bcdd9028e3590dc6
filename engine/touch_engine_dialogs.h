#pragma once

#include "engine/engine_dialogs.h"

#include <QPointer>
#include <QWidget>

// The engine's questions as the recording screen shows them: the touch
// message box, the manual rejection dialog and the progress messages, each
// owned by the screen.
class TTouchEngineDialogs : public TEngineDialogs {
public:
    explicit TTouchEngineDialogs(QWidget* owner) : owner_(owner) {}

    int32_t MessageBox(const QString& title, const QString& text, int32_t flags) override;
    int32_t ManualRejection(int32_t& left, int32_t& top) override;
    void ShowProgress(const QString& title, const QString& text, const QString& iconFile) override;
    void RefreshProgress() override;
    void CloseProgress() override;

private:
    QPointer<QWidget> owner_;
};
