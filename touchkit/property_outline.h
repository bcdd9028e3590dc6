#pragma once

#include "touchkit/keyboard_form.h"  // completes the value field's keyboard pointer
#include "touchkit/outline_code_record.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_outline.h"

#include <QEvent>
#include <QFont>
#include <functional>

class TTouchButton;
class TTouchRadio;

using TOutlineEvent = std::function<void(QObject* Sender, TTouchOutlineNode* Node)>;

enum TTouchRestricted { rmNone, rmSelected, rmAll };

// The colour swatch drawn over a value field's face or a choice cell for the
// colour types of a descriptor: "C" the colour numbered by the value text,
// "X" and "Y" (not on fixed cells) one of four eye colours by item index.
void PaintSwatch(QPainter& painter, const QPoint& corner, QChar type, int itemIndex, const QString& valueText,
                 bool fixedCell);

// The property sheet: an outline whose every node carries a TOutlineCode.
// Each row shows the name (with units) and, at its right end, a picture of
// its editor; the selected row gets a live value field, toggle or button.
class TTouchOutline : public TTouchCustomOutline {
    Q_OBJECT
public:
    explicit TTouchOutline(QWidget* parent = nullptr);
    ~TTouchOutline() override;

    bool LeafAsOpen = false;
    TTouchRestricted RestrictedMode = rmNone;

    const QFont& FolderFont() const { return FFolderFont; }
    void SetFolderFont(const QFont& font) { FFolderFont = font; update(); }

    // Walks the node and its subtree: 0 expand, 1 data to node, 2 node to
    // data, 3 collapse. Nothing for an index below 1.
    void WalkBranch(int index, int action);
    void ExpandBranch(int index) { WalkBranch(index, 0); }
    void BranchNodeToData(TTouchOutlineNode* node);
    void CollapseBranch(int index);
    // The live toggle's items for kind 4, the live value field's for kind 1.
    QString GetEditorItems(TTouchOutlineNode* node);
    void Clear() override;

    void SetOnDataEdit(const TOutlineEvent& event);

    TNotifyEvent OnRowCountChange;
    TOutlineEvent OnSelectItemChange;
    TOutlineEvent OnDataChange;
    TOutlineEvent OnLoadEdit;
    TOutlineEvent OnNodeToData;
    TOutlineEvent OnDataToNode;
    TOutlineEvent OnControlPush;

    TTouchEdit* LiveEdit() const { return FLiveEdit; }
    TTouchRadio* LiveToggle() const { return FLiveToggle; }
    TTouchButton* LiveButton() const { return FLiveButton; }
    TTouchEdit* PictureEdit() const { return FPictureEdit; }
    // Whether the row of the node is shown as pictures only.
    bool RowLocked(TTouchOutlineNode* node) const;
    bool RowRestricted(TTouchOutlineNode* node) const;

protected:
    void DrawRow(QPainter& painter, int row, const QRect& rect, int state) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void NodeRemoving(TTouchOutlineNode* node) override;

private:
    void PlaceEditors(QPainter& painter, TTouchOutlineNode* node, const QRect& rect, int textStart,
                      bool selected, QString& label);
    void ValueChanged();
    QWidget* LiveEditorFor(TTouchOutlineNode* node) const;
    void Forward(QMouseEvent* event, QEvent::Type type);
    void HideLiveEditors();
    bool LiveEditBusy() const;
    TTouchOutlineNode* Selected();

    int FLastRowCount = 0;
    QFont FFolderFont;
    TTouchEdit* FLiveEdit = nullptr;
    TTouchEdit* FPictureEdit = nullptr;
    TTouchRadio* FLiveToggle = nullptr;
    TTouchRadio* FPictureToggle = nullptr;
    TTouchButton* FLiveButton = nullptr;
    TTouchButton* FPictureButton = nullptr;
    QWidget* FSwatch = nullptr;
    TTouchOutlineNode* FLastSelected = nullptr;  // compared by identity only
    TTouchOutlineNode* FLiveNode = nullptr;
    TOutlineEvent FOnDataEdit;
};
