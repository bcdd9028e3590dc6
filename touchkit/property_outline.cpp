/*
 * Draws a tree of property rows, each of which may end in a value field, a toggle or a button on
 * its right edge. Two sets of editors serve all rows: the picture editors are never operated, only
 * loaded with a row's value and grabbed into that row's painting, while the live editors are real
 * widgets placed over the selected, unlocked row as it is painted. A change in a live editor
 * writes the value into the node's data, then calls OnDataChange and OnNodeToData. Presses on the
 * outline are passed on to the live editor under the pointer. FLiveNode records which node the
 * live editors belong to; removing that node or clearing the tree hides them, so no edit lands on
 * another node.
 */
#include "touchkit/property_outline.h"

#include "core/attributes.h"
#include "core/conversions.h"
#include "core/module_list.h"
#include "core/sound_cue.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_radio.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {
// Only the units survive: the descriptor is parsed with '|' between its parts, and the parsed
// value and module items are thrown away.
QString DescriptorUnits(const QString& descriptor) {
    TATTRIBUTES attributes;
    QString current;
    TMODULELIST items;
    ParseParameterValue(descriptor, QLatin1Char('|'), attributes, current, false, items);
    return attributes.GetText(TATTRIBUTES::Units);
}

// The second letter of the field's type string picks the swatch: 'C', 'X' or 'Y'.
QChar DescriptorType(TTouchEdit* edit) { return edit->Attributes().TypeLetter(1); }

// An editor's picture at a point of the row: taken as an image first, since
// a widget rendered straight onto the painter lands off by the outline's own
// place in its window whenever that painter is redirected (as for every
// child widget and every grab).
void DrawPicture(QPainter& painter, QWidget* editor, const QPoint& at) { painter.drawPixmap(at, editor->grab()); }

// Indexed by the entry that PaintSwatch works out for 'X' and 'Y' fields.
const QColor EyeColours[4] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 255, 255), QColor(255, 255, 0)};

// Draws the colour swatch over the live value field's face.
class TSwatchOverlay : public QWidget {
public:
    // A child of the edit that lets mouse events through to the edit and paints no background of
    // its own, so the edit's face shows around the swatch.
    explicit TSwatchOverlay(TTouchEdit* edit) : QWidget(edit), FEdit(edit) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    // The geometry is checked on each paint because the edit is resized row by row. fixedCell is
    // true here, so only a 'C' colour swatch is ever drawn over the live field.
    void paintEvent(QPaintEvent*) override {
        if (geometry() != FEdit->rect()) setGeometry(FEdit->rect());
        QPainter p(this);
        PaintSwatch(p, QPoint(1, 1), DescriptorType(FEdit), FEdit->GetItemIndex(), FEdit->GetText(), true);
    }

private:
    TTouchEdit* FEdit;
};
}  // namespace

// For 'C' the value text is read as a packed colour (red in the low byte, 0 when unreadable) and
// shown as a framed square. For 'X' the item index is the entry; for 'Y' two items share an entry,
// with odd indexes labelled Y and even ones X, so item 5 gives entry 2 labelled Y. X and Y
// swatches are drawn only when fixedCell is false. Painter state is saved and restored, so pen,
// brush and clip do not leak to the caller.
void PaintSwatch(QPainter& painter, const QPoint& corner, QChar type, int itemIndex, const QString& valueText,
                 bool fixedCell) {
    painter.save();
    painter.setPen(Qt::black);
    if (type == QLatin1Char('C')) {
        const uint32_t v = static_cast<uint32_t>(TextToIntDef(valueText, 0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(corner + QPoint(1, 1), corner + QPoint(9, 9)));
        painter.fillRect(QRect(corner + QPoint(2, 2), corner + QPoint(8, 8)),
                         QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF));
    } else if ((type == QLatin1Char('X') || type == QLatin1Char('Y')) && !fixedCell) {
        const int entry = type == QLatin1Char('X') ? itemIndex : itemIndex / 2;
        // Only the four colours of the table exist.
        if (itemIndex >= 0 && entry >= 0 && entry < 4) {
            painter.drawRect(QRect(corner + QPoint(1, 1), corner + QPoint(14, 14)));
            painter.fillRect(QRect(corner + QPoint(2, 2), corner + QPoint(13, 13)), EyeColours[entry]);
            if (type == QLatin1Char('Y')) {
                // The clip keeps the letter inside the coloured square.
                const QRect clip(corner + QPoint(3, 2), corner + QPoint(13, 13));
                painter.setClipRect(clip, Qt::IntersectClip);
                painter.drawText(QRect(corner + QPoint(3, 0), QSize(12, 15)), Qt::AlignLeft | Qt::AlignTop,
                                 itemIndex % 2 ? QStringLiteral("Y") : QStringLiteral("X"));
            }
        }
    }
    painter.restore();
}

// Rows are drawn by DrawRow, with no focus rectangle. Every editor starts far outside the visible
// area; the live ones stay hidden until a selected row places them. The picture editors are
// disabled or never shown in place and serve only as sources for grabs.
TTouchOutline::TTouchOutline(QWidget* parent) : TTouchCustomOutline(parent) {
    SetStyle(otOwnerDraw);
    SetOptions(GetOptions() & ~ooDrawFocusRect);
    FFolderFont = font();
    const QPoint away(-1000, -1000);

    FLiveEdit = new TTouchEdit(this);
    FLiveEdit->hide();
    FLiveEdit->move(away);
    FLiveEdit->SetBevelWidth(0);
    FLiveEdit->SetBevelInner(TTouchPanel::bvLowered);
    FLiveEdit->SetBevelOuter(TTouchPanel::bvRaised);
    FLiveEdit->SetColor(QApplication::palette().color(QPalette::Highlight));
    // A push on the live field reports the selected node, which is null when only the root is
    // selected.
    FLiveEdit->OnPush = [this](QObject*) {
        if (OnControlPush) OnControlPush(this, Selected());
    };
    FLiveEdit->OnChange = [this](QObject*) { ValueChanged(); };
    FSwatch = new TSwatchOverlay(FLiveEdit);

    FPictureEdit = new TTouchEdit(this);
    FPictureEdit->move(away);
    FPictureEdit->SetBevelWidth(0);
    FPictureEdit->SetBevelInner(TTouchPanel::bvLowered);
    FPictureEdit->SetBevelOuter(TTouchPanel::bvRaised);
    FPictureEdit->setEnabled(false);
    FPictureEdit->SetColor(QApplication::palette().color(QPalette::Button));
    FPictureEdit->show();

    FLiveButton = new TTouchButton(this);
    FLiveButton->SetStyle(FLiveButton->GetStyle() & ~TTouchButton::bsShowFocus);
    FLiveButton->hide();
    FLiveButton->move(away);
    FLiveButton->SetParentColor(false);
    FLiveButton->SetColor(QApplication::palette().color(QPalette::Button));
    // The button's callbacks run in a fixed order: control push, data change, then node to data.
    FLiveButton->OnPush = [this](QObject*) {
        TTouchOutlineNode* node = Selected();
        if (OnControlPush) OnControlPush(this, node);
        if (OnDataChange) OnDataChange(this, node);
        if (OnNodeToData) OnNodeToData(this, node);
    };

    FPictureButton = new TTouchButton(this);
    FPictureButton->move(away);
    FPictureButton->SetParentColor(false);
    FPictureButton->SetColor(QApplication::palette().color(QPalette::Button));

    FLiveToggle = new TTouchRadio(this);
    FLiveToggle->hide();
    FLiveToggle->move(away);
    // The toggle's new text goes into the node's value string before the callbacks, so each of
    // them sees the new value; the repaint then redraws the row.
    FLiveToggle->OnPush = [this](QObject*) {
        TTouchOutlineNode* node = Selected();
        if (node && node->Data()) node->Data()->SetString(-4, FLiveToggle->GetValueText());
        if (OnControlPush) OnControlPush(this, node);
        if (OnDataChange) OnDataChange(this, node);
        if (OnNodeToData) OnNodeToData(this, node);
        update();
    };

    FPictureToggle = new TTouchRadio(this);
    FPictureToggle->move(away);
}

TTouchOutline::~TTouchOutline() {
    // The editors go first, while the tree they report on still exists: an
    // edit that ends as the sheet goes must not call back into it.
    FLiveEdit->OnChange = nullptr;
    FLiveEdit->OnPush = nullptr;
    FLiveEdit->OnEdit = nullptr;
    FLiveToggle->OnPush = nullptr;
    FLiveButton->OnPush = nullptr;
    delete FLiveEdit;
    delete FPictureEdit;
    delete FLiveToggle;
    delete FPictureToggle;
    delete FLiveButton;
    delete FPictureButton;
}

// The root stands for no selection, so callers get null rather than the root.
TTouchOutlineNode* TTouchOutline::Selected() {
    GetSelectedItem();
    TTouchOutlineNode* node = SelectedNode();
    return node == RootNode() ? nullptr : node;
}

// The live edit's OnEdit is hooked only while an event is set; the lambda reads FOnDataEdit when
// it runs, so a later replacement is picked up.
void TTouchOutline::SetOnDataEdit(const TOutlineEvent& event) {
    FOnDataEdit = event;
    if (event)
        FLiveEdit->OnEdit = [this](QObject*) {
            if (FOnDataEdit) FOnDataEdit(this, Selected());
        };
    else
        FLiveEdit->OnEdit = nullptr;
}

// The choice grid is closed before the edit hides. Clearing FLiveNode makes PlaceEditors reload
// the live editors the next time a row is selected.
void TTouchOutline::HideLiveEditors() {
    FLiveEdit->CloseChoiceGrid();
    FLiveEdit->hide();
    FLiveToggle->hide();
    FLiveButton->hide();
    FLiveNode = nullptr;
}

// Walks from the live node up through its parents, so removing the live node or any ancestor of it
// hides the editors.
void TTouchOutline::NodeRemoving(TTouchOutlineNode* node) {
    // Live editors over a node that goes would write into whichever node
    // is selected next.
    for (TTouchOutlineNode* n = FLiveNode; n; n = n->Parent())
        if (n == node) {
            HideLiveEditors();
            break;
        }
}

void TTouchOutline::Clear() {
    // The editors are hidden only when they exist, and before the base class drops the nodes they
    // point at.
    if (FLiveEdit) HideLiveEditors();
    TTouchCustomOutline::Clear();
}

// Actions are 0 expand, 1 data to node, 2 node to data, 3 collapse; each node is handled before
// its children, and an index below 1 ends the walk at once.
void TTouchOutline::WalkBranch(int index, int action) {
    if (index < 1) return;
    TTouchOutlineNode* node = GetItem(index);
    switch (action) {
    case 0:
        if (node->HasItems()) node->Expand();
        break;
    case 1:
        if (OnDataToNode) OnDataToNode(this, node);
        break;
    case 2:
        if (OnNodeToData) OnNodeToData(this, node);
        break;
    case 3:
        if (node->Expanded()) node->Collapse();
        break;
    default: break;
    }
    // Child indexes above 0 are valid; the walk recurses into each child with the same action.
    for (int child = node->GetFirstChild(); child > 0; child = node->GetNextChild(child)) WalkBranch(child, action);
}

// Copies the node and every descendant into their data; the root is never walked.
void TTouchOutline::BranchNodeToData(TTouchOutlineNode* node) {
    if (node && node != RootNode()) WalkBranch(node->GetIndex(), 2);
}

void TTouchOutline::CollapseBranch(int index) {
    if (index < 1) return;
    TTouchOutlineNode* node = GetItem(index);
    // A node that is already collapsed makes the walk start from its parent's index, or 0 when the
    // parent is the root.
    if (!node->Expanded()) index = node->Parent() == RootNode() ? 0 : node->Parent()->GetIndex();
    WalkBranch(index, 3);
}

// Only toggle and value-field rows report items, taken from the live editor of that kind.
QString TTouchOutline::GetEditorItems(TTouchOutlineNode* node) {
    if (!node || !node->Data()) return QString();
    switch (node->Data()->GetKind()) {
    case okToggle: return FLiveToggle->GetItemsString();
    case okValueField: return FLiveEdit->GetItemsString();
    default: return QString();
    }
}

// rmAll restricts every row; rmSelected restricts just the rows whose data has flag -6 set.
bool TTouchOutline::RowRestricted(TTouchOutlineNode* node) const {
    return RestrictedMode == rmAll ||
           (RestrictedMode == rmSelected && node && node->Data() && node->Data()->GetFlag(-6));
}

// A row is locked when restricted or when its data has flag -7 set.
bool TTouchOutline::RowLocked(TTouchOutlineNode* node) const {
    return RowRestricted(node) || (node && node->Data() && node->Data()->GetFlag(-7));
}

// True while the operator is still working in the live field: its choice grid or keyboard is open,
// or its in-place editor is visible.
bool TTouchOutline::LiveEditBusy() const {
    return FLiveEdit->ChoiceGrid() || FLiveEdit->Keyboard() ||
           (FLiveEdit->InPlaceEdit() && FLiveEdit->InPlaceEdit()->isVisible());
}

// OnDataToNode runs on every paint of a row, so each row shows the data as it is at that moment.
// The tree picture comes from the row's own picture first, then open or closed folder pictures for
// nodes with children, then the leaf picture (or the open one with LeafAsOpen).
void TTouchOutline::DrawRow(QPainter& painter, int row, const QRect& rect, int state) {
    TTouchOutlineNode* node = VisibleNode(row);
    if (OnDataToNode) OnDataToNode(this, node);
    TOutlineCode* data = node->Data();
    const bool selected = state & odSelected;

    const QPixmap* tree;
    if (data && !data->RowPicture().isNull())
        tree = &data->RowPicture();
    else if (node->Expanded() && node->HasItems())
        tree = &PictureOpen();
    else if (node->HasItems())
        tree = &PictureClosed();
    else if (LeafAsOpen)
        tree = &PictureOpen();
    else
        tree = &PictureLeaf();

    const QPalette& pal = QApplication::palette();
    painter.setFont(font());
    QColor fontColour = pal.color(QPalette::WindowText);
    if (selected && (GetOptions() & ooSelectRow)) {
        painter.fillRect(rect, pal.color(QPalette::Highlight));
        fontColour = pal.color(QPalette::HighlightedText);
    } else {
        painter.fillRect(rect, GetColor());
    }

    // Each level below the first indents the row by 20 pixels: a level-3 node starts 40 pixels in.
    int x = rect.left() + (node->Level() - 1) * 20;
    const TOutlineStyle style = GetOutlineStyle();
    if (style == osPlusMinusText || style == osPlusMinusPictureText) {
        const QPixmap& pm = node->Expanded() ? PictureMinus() : PicturePlus();
        if (node->HasItems()) painter.drawPixmap(x, rect.top(), pm);
        // The plus/minus space is reserved even for rows without children, so labels at one level
        // line up.
        x += pm.width() + 5;
    }
    if (style == osPictureText || style == osPlusMinusPictureText || style == osTreePictureText) {
        painter.drawPixmap(x, rect.top() + (rect.height() - tree->height()) / 2, *tree);
        x += tree->width() + 5;
    }
    if (node->HasItems()) painter.setFont(FFolderFont);
    // A selected row's text takes the highlighted colour even when ooSelectRow leaves the row
    // itself unfilled.
    if (selected) fontColour = pal.color(QPalette::HighlightedText);

    QString label = data ? data->GetString(-5) : node->Text();
    // The editors are placed before the text is drawn because PlaceEditors rewrites the label to
    // include units.
    PlaceEditors(painter, node, rect, x, selected, label);

    const QRect textRect(x, rect.top(), std::max(0, rect.right() - x), rect.height());
    if (selected) {
        // Without ooSelectRow only the area behind the label is highlighted.
        const QRect bounds = painter.fontMetrics().boundingRect(textRect, Qt::AlignLeft | Qt::AlignVCenter, label);
        painter.fillRect(bounds.intersected(rect), pal.color(QPalette::Highlight));
    }
    painter.setPen(fontColour);
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);

    // The row count is checked while painting, and OnRowCountChange fires just when it differs
    // from the last count seen.
    if (RowCount() != FLastRowCount) {
        FLastRowCount = RowCount();
        if (OnRowCountChange) OnRowCountChange(this);
    }
}

// Unselected or locked rows get pictures of the picture editors; the selected, unlocked row gets
// the live editors placed over it. The data strings are -5 name, -2 units, -4 value and -3
// descriptor; flag -1 stores the value as an item index.
void TTouchOutline::PlaceEditors(QPainter& painter, TTouchOutlineNode* node, const QRect& rect, int textStart,
                                 bool selected, QString& label) {
    TOutlineCode* data = node->Data();
    const uint8_t kind = data ? data->GetKind() : uint8_t(okNone);
    const bool locked = RowLocked(node);
    const bool lockedByte = data && data->GetFlag(-7);
    const QString name = data ? data->GetString(-5) : node->Text();
    QString units = data ? data->GetString(-2) : QString();
    const QString value = data ? data->GetString(-4) : QString();
    const QString descriptor = data ? data->GetString(-3) : QString();
    const bool byIndex = data && data->GetFlag(-1);
    const bool isField = kind == okValueField || kind == okModuleSetting;
    // For fields the units come from the descriptor, replacing the -2 string.
    if (isField) units = DescriptorUnits(descriptor);
    const QFontMetrics metrics = painter.fontMetrics();
    // The x where the name, units and a space end; value fields shrink rather than cover it.
    const int limit = textStart + metrics.horizontalAdvance(name + units + QLatin1Char(' '));
    const int h = rect.height();
    const int right = rect.right() + 1;

    // Width and alignment of a value field.
    auto fieldWidth = [&](TTouchEdit* edit) {
        // A field is at least six W's wide, or the value plus two spaces if wider. When that would
        // reach the label it shrinks to the space right of the label and aligns left: right 400,
        // limit 300, width 150 gives 250 < 300, so width 100 left-justified.
        int width = std::max(6 * metrics.horizontalAdvance(QLatin1Char('W')),
                             metrics.horizontalAdvance(value + QStringLiteral("  ")));
        if (right - width < limit) {
            width = std::max(0, right - limit);
            edit->SetAlignment(TTouchPanel::taLeftJustify);
        } else {
            edit->SetAlignment(TTouchPanel::taCenter);
        }
        return width;
    };

    if (!selected || locked) {
        if (kind == okButton) {
            FPictureButton->SetPicture(data->ButtonPicture());
            FPictureButton->SetCaption(value);
            FPictureButton->resize(FPictureButton->width(), h);
            DrawPicture(painter, FPictureButton, QPoint(right - FPictureButton->width(), rect.top()));
            // A selected but locked row, or one with flag -7, keeps no live editor of this kind in
            // view.
            if (selected || lockedByte) FLiveButton->hide();
        } else if (isField) {
            const int width = fieldWidth(FPictureEdit);
            // OnLoadEdit can prepare the picture field before its items and value are loaded.
            if (OnLoadEdit) OnLoadEdit(this, node);
            FPictureEdit->SetItemsString(data->GetString(-3));
            FPictureEdit->SetValue(value, byIndex);
            FPictureEdit->resize(width, h);
            FPictureEdit->SetColor(QApplication::palette().color(locked ? QPalette::Dark : QPalette::Base));
            const QPoint at(right - width, rect.top());
            DrawPicture(painter, FPictureEdit, at);
            PaintSwatch(painter, at + QPoint(1, 1), DescriptorType(FPictureEdit), FPictureEdit->GetItemIndex(),
                        value, true);
            if (selected || lockedByte) FLiveEdit->hide();
        } else if (kind == okToggle) {
            FPictureToggle->setEnabled(!RowRestricted(node));
            FPictureToggle->SetValueText(value);
            FPictureToggle->resize(h, h);
            DrawPicture(painter, FPictureToggle, QPoint(right - h, rect.top()));
            if (selected || lockedByte) FLiveToggle->hide();
        }
    } else {
        if (kind == okButton) {
            FLiveButton->SetPicture(data->ButtonPicture());
            FLiveButton->setGeometry(right - FLiveButton->width(), rect.top(), FLiveButton->width(), h);
            FLiveButton->SetCaption(value);
            FLiveButton->show();
        } else {
            FLiveButton->hide();
        }
        if (isField) {
            // While the operator is busy in the field of this same row, a repaint must not reload
            // it and wipe what is being typed.
            if (!LiveEditBusy() || FLiveNode != node) {
                if (OnLoadEdit) OnLoadEdit(this, node);
                FLiveEdit->SetItemsString(data->GetString(-3));
                // The row's name names the value on the keyboard and in the
                // notes about what is typed.
                if (FLiveEdit->Description().isEmpty()) FLiveEdit->SetDescription(name);
                // A third type letter of 'R' disables typing in the field.
                FLiveEdit->DisableEdit = FLiveEdit->Attributes().TypeLetter(2) == QLatin1Char('R');
                // Flag -8 is what makes the field writable; without it the field is read-only.
                FLiveEdit->SetReadOnly(!data->GetFlag(-8));
                FLiveEdit->SetValue(value, byIndex);
            }
            const int width = fieldWidth(FLiveEdit);
            FLiveEdit->setGeometry(right - width, rect.top(), width, h);
            // The swatch overlay follows the field's new size.
            FSwatch->setGeometry(FLiveEdit->rect());
            FLiveEdit->show();
        } else {
            FLiveEdit->hide();
        }
        if (kind == okToggle) {
            // Loaded as an item so that the toggle keeps the value's style
            // (True/False or On/Off).
            FLiveToggle->SetItemsString(value + QStringLiteral("|BRNS:0:5:0:0:0:0"));
            FLiveToggle->setGeometry(right - h, rect.top(), h, h);
            FLiveToggle->show();
        } else {
            FLiveToggle->hide();
        }
        // Marks the node the live editors now write to; NodeRemoving and the reload check above
        // rely on it.
        FLiveNode = node;
        if (node != FLastSelected) {
            FLastSelected = node;
            // OnSelectItemChange fires from painting, just once per change of the selected row.
            if (OnSelectItemChange) OnSelectItemChange(this, node);
        }
    }
    if (!units.isEmpty()) label = name + QStringLiteral(" (") + units + QLatin1Char(')');
    else label = name;
}

void TTouchOutline::ValueChanged() {
    TTouchOutlineNode* node = Selected();
    if (!node || !node->Data()) return;
    TOutlineCode* data = node->Data();
    const QString before = data->GetString(-4);
    // Rows flagged -1 store the item index as text, others the field's text.
    const QString after = data->GetFlag(-1) ? QString::number(FLiveEdit->GetItemIndex()) : FLiveEdit->GetText();
    data->SetString(-4, after);
    // Texts tell case apart (file paths do here).
    if (after != before) {
        if (OnDataChange) OnDataChange(this, node);
        if (OnNodeToData) OnNodeToData(this, node);
    }
    // The row is repainted even when the value did not change.
    update();
}

// Value fields and module settings share the live edit.
QWidget* TTouchOutline::LiveEditorFor(TTouchOutlineNode* node) const {
    if (!node || !node->Data()) return nullptr;
    switch (node->Data()->GetKind()) {
    case okToggle: return FLiveToggle;
    case okValueField:
    case okModuleSetting: return FLiveEdit;
    case okButton: return FLiveButton;
    default: return nullptr;
    }
}

void TTouchOutline::Forward(QMouseEvent* event, QEvent::Type type) {
    TTouchOutlineNode* node = Selected();
    // Restricted rows take no forwarded presses.
    if (!node || RowRestricted(node)) return;
    QWidget* editor = LiveEditorFor(node);
    if (!editor) return;
    const QPoint pos = event->position().toPoint();
    const QRect bounds = editor->geometry();
    // The hit test includes one pixel beyond the right and bottom edges of the editor.
    if (pos.x() < bounds.left() || pos.x() > bounds.right() + 1 || pos.y() < bounds.top() ||
        pos.y() > bounds.bottom() + 1)
        return;
    // A release is dropped when the editor under it is not shown.
    if (type == QEvent::MouseButtonRelease && !editor->isVisible()) return;
    // Converted to editor coordinates: an editor at (300, 20) and a press at (350, 25) give (50,
    // 5). The forwarded event is always a left-button one.
    const QPointF local = event->position() - QPointF(bounds.topLeft());
    QMouseEvent forwarded(type, local, editor->mapToGlobal(local), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, event->modifiers());
    QCoreApplication::sendEvent(editor, &forwarded);
}

void TTouchOutline::mousePressEvent(QMouseEvent* event) {
    TTouchCustomOutline::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    // The synchronous repaint places the live editor over the newly selected row before the press
    // is forwarded to it.
    repaint();
    Forward(event, QEvent::MouseButtonPress);
}

void TTouchOutline::mouseReleaseEvent(QMouseEvent* event) {
    // Releases of other buttons do not reach the base class either.
    if (event->button() != Qt::LeftButton) return;
    PlaySoundCue(-1);
    // The base handler's callbacks can destroy the outline; the guard skips forwarding then.
    QPointer<TTouchOutline> self(this);
    TTouchCustomOutline::mouseReleaseEvent(event);
    if (self) Forward(event, QEvent::MouseButtonRelease);
}
