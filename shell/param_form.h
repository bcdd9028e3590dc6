#pragma once

#include "touchkit/touch_dialog.h"

#include <QStringList>

class QLabel;
class QListWidget;
class TTouchBtn;
class TTouchDrawGrid;
class TTouchEdit;
class TTouchOutlineNode;

// The parameter editor of the configuration tree: edits the item list and
// the selected item of one parameter node. "Ok" (modal result 1) writes the
// items and the selection back into the node's edit descriptor and value;
// "Cancel" (2) leaves the node as it was.
class TParamForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TParamForm(QWidget* owner = nullptr);
    ~TParamForm() override;

    void Setup(TTouchOutlineNode* node);

    TTouchDrawGrid* ValuesGrid;
    TTouchEdit* ValueEdit;
    QListWidget* ValueLimitsBox;
    QLabel* LimitsLabel;
    QLabel* ModifyLabel;
    TTouchBtn* CloseButton;
    TTouchBtn* CancelButton;
    TTouchBtn* ValueUpButton;
    TTouchBtn* ValueDownButton;
    TTouchBtn* NewButton;
    TTouchBtn* DeleteButton;
    TTouchBtn* BrowseButton;

    void SelectValue(int index);
    void ApplyValue();
    void ValueUpButtonPush();
    void ValueDownButtonPush();
    void NewButtonPush();
    void DeleteButtonPush();
    void BrowseButtonPush();
    void CloseButtonPush();

    int ItemIndex() const { return FIndex; }
    const QStringList& Items() const { return FItems; }
    bool Modified() const { return FModified; }
    // The header text of the grid.
    QString HeaderText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void GridSelect(int row);
    void GridDrawCell(int row, const QRect& rect);
    void SetModified();
    void Reload();
    void SetRowCount();
    QChar TypeLetter(int position) const;

    TTouchOutlineNode* FNode = nullptr;
    QStringList FItems;
    QString FDescriptor;
    int FIndex = 0;
    bool FModified = false;
    bool FShown = false;
    bool FUpdating = false;
};
