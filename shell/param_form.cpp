/*
 * Edits the item list and the selected item of one configuration node. Setup loads the node's
 * descriptor (-3), value (-4), name (-5) and units (-2) into ValueEdit, which parses the items;
 * FItems is the working copy and FDescriptor holds the trailing part after the last '|'. The grid
 * shows a header in row 0 and item i in row i + 1. Every edit changes FItems first, then Reload
 * rebuilds the descriptor string and parses it again. FUpdating is set while code moves the grid
 * or the edit, so their handlers do not re-enter. Ok writes the result back into the node.
 */
#include "shell/param_form.h"

#include "core/attributes.h"
#include "core/number_text.h"
#include "core/settings_registry.h"
#include "touchkit/file_browser.h"
#include "touchkit/outline_code_record.h"
#include "touchkit/outline_model.h"
#include "touchkit/touch_btn.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_grids.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <algorithm>

namespace {
// Upper limit on the item count when adding is allowed; the same number is shown as the "Total"
// limit.
constexpr int kMaxItems = 32;
}

TParamForm::TParamForm(QWidget* owner) : TTouchDialog(owner) {
    setObjectName(QStringLiteral("ParamForm"));
    setFixedSize(600, 420);
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSize(11);
    setFont(bold);

    ValuesGrid = new TTouchDrawGrid(this);
    ValuesGrid->setGeometry(8, 8, 300, 404);
    ValuesGrid->setColumnCount(1);
    ValuesGrid->setRowCount(2);
    ValuesGrid->horizontalHeader()->hide();
    ValuesGrid->verticalHeader()->hide();
    ValuesGrid->horizontalHeader()->setStretchLastSection(true);
    ValuesGrid->verticalHeader()->setDefaultSectionSize(40);
    ValuesGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ValuesGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ValuesGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ValuesGrid->OnDrawCell = [this](QObject*, int, int row, const QRect& rect, bool, bool) {
        GridDrawCell(row, rect);
    };
    connect(ValuesGrid, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { GridSelect(row); });
    ValuesGrid->OnPush = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        // A press on the grid selects the item for the current row; the header row 0 is ignored.
        if (ValuesGrid->currentRow() >= 1) SelectValue(ValuesGrid->currentRow() - 1);
    };

    ModifyLabel = new QLabel(QStringLiteral("Modify Current Value"), this);
    ModifyLabel->setGeometry(320, 8, 272, 18);
    ValueEdit = new TTouchEdit(this);
    ValueEdit->setObjectName(QStringLiteral("ValueEdit"));
    ValueEdit->setGeometry(320, 28, 272, 44);
    ValueEdit->SetReadOnly(false);
    // Both a change and leaving the field store the typed text into the current item.
    ValueEdit->OnChange = [this](QObject*) { ApplyValue(); };
    ValueEdit->OnExit = [this](QObject*) { ApplyValue(); };

    LimitsLabel = new QLabel(QStringLiteral("Limits of Values"), this);
    LimitsLabel->setGeometry(320, 80, 160, 18);
    ValueLimitsBox = new QListWidget(this);
    ValueLimitsBox->setGeometry(320, 100, 160, 120);
    ValueLimitsBox->setEnabled(false);

    auto makeButton = [this](const QString& caption, const QRect& where) {
        auto* button = new TTouchBtn(caption, this);
        button->setGeometry(where);
        return button;
    };
    ValueUpButton = makeButton(QStringLiteral("Up"), QRect(492, 100, 100, 52));
    ValueUpButton->OnPush = [this](QObject*) { ValueUpButtonPush(); };
    ValueDownButton = makeButton(QStringLiteral("Down"), QRect(492, 168, 100, 52));
    ValueDownButton->OnPush = [this](QObject*) { ValueDownButtonPush(); };
    NewButton = makeButton(QStringLiteral("New Value"), QRect(320, 232, 130, 52));
    NewButton->OnPush = [this](QObject*) { NewButtonPush(); };
    DeleteButton = makeButton(QStringLiteral("Delete Value"), QRect(462, 232, 130, 52));
    DeleteButton->OnPush = [this](QObject*) { DeleteButtonPush(); };
    BrowseButton = makeButton(QStringLiteral("Browse"), QRect(320, 296, 130, 52));
    BrowseButton->OnPush = [this](QObject*) { BrowseButtonPush(); };
    CloseButton = makeButton(QStringLiteral("Ok"), QRect(320, 360, 130, 52));
    CloseButton->OnPush = [this](QObject*) { CloseButtonPush(); };
    // Ok stays disabled until SetModified runs.
    CloseButton->SetEnabled(false);
    CancelButton = makeButton(QStringLiteral("Cancel"), QRect(462, 360, 130, 52));
    CancelButton->ModalResult = 2;
}

TParamForm::~TParamForm() {
    // The fields live on while the dialog deletes its children, after this
    // form's members are gone; hiding a focused field ends its edit then.
    // Nothing of theirs may call back into the form from here on.
    ValueEdit->OnChange = nullptr;
    ValueEdit->OnExit = nullptr;
    ValuesGrid->OnDrawCell = nullptr;
    ValuesGrid->OnPush = nullptr;
    disconnect(ValuesGrid, nullptr, this, nullptr);
}

QChar TParamForm::TypeLetter(int position) const {
    // Attributes() is non-const, hence the const_cast. The letter at each position controls the
    // form: position 1 'D' or 'P' enables Browse, 2 'A' allows adding and deleting, 2 'R' hides
    // the limits list, and 4 'S' keeps the items sorted.
    return const_cast<TTouchEdit*>(ValueEdit)->Attributes().TypeLetter(position);
}

void TParamForm::Setup(TTouchOutlineNode* node) {
    FModified = false;
    FNode = node;
    TOutlineCode* code = node ? node->Data() : nullptr;
    // With no node or no data, the form keeps its previous contents.
    if (!code) return;
    const QString units = code->GetString(-2);
    setWindowTitle(units.isEmpty() ? code->GetString(-5) : code->GetString(-5) + QStringLiteral(" (") + units +
                                                                 QLatin1Char(')'));
    FUpdating = true;
    ValueEdit->SetItemsString(code->GetString(-3));
    // The parameter's name names the value on the keyboard and in the notes
    // about what is typed.
    ValueEdit->SetDescription(code->GetString(-5));
    FItems = ValueEdit->Items();
    const QString full = code->GetString(-3);
    // Takes the text after the last '|': "a|b|X" gives "X"; with no '|', lastIndexOf returns -1
    // and the whole string is kept.
    FDescriptor = full.mid(full.lastIndexOf(QLatin1Char('|')) + 1);
    const QString value = code->GetString(-4);
    for (int i = 0; i < FItems.size(); ++i) {
        // The node's value is matched case-insensitively; if nothing matches, the edit keeps its
        // own index.
        if (FItems[i].compare(value, Qt::CaseInsensitive) == 0) {
            ValueEdit->SetItemIndex(i);
            break;
        }
    }
    FUpdating = false;
    // An index of -1 from the edit is raised to 0.
    FIndex = std::max(0, ValueEdit->GetItemIndex());

    const QChar kind = TypeLetter(1);
    BrowseButton->SetEnabled(kind == QLatin1Char('D') || kind == QLatin1Char('P'));
    const bool addDelete = TypeLetter(2) == QLatin1Char('A');
    NewButton->SetEnabled(addDelete);
    DeleteButton->SetEnabled(addDelete);

    ValueLimitsBox->clear();
    // For type 'R' the limits list stays empty.
    if (TypeLetter(2) != QLatin1Char('R')) {
        TATTRIBUTES& a = ValueEdit->Attributes();
        ValueLimitsBox->addItem(QStringLiteral("Chars:") + QString::number(a.GetInteger(TATTRIBUTES::Characters)));
        if (a.IsNumeric()) {
            ValueLimitsBox->addItem(QStringLiteral("Min  :") + FormatGeneral(a.GetReal(TATTRIBUTES::Minimum)));
            ValueLimitsBox->addItem(QStringLiteral("Max  :") + FormatGeneral(a.GetReal(TATTRIBUTES::Maximum)));
            ValueLimitsBox->addItem(QStringLiteral("Step :") + FormatGeneral(a.GetReal(TATTRIBUTES::Step)));
        }
        ValueLimitsBox->addItem(QStringLiteral("Total:") +
                                QString::number(addDelete ? kMaxItems : static_cast<int>(FItems.size())));
    }
    SetRowCount();
}

void TParamForm::SetRowCount() {
    FUpdating = true;
    // There are always at least two rows (the header plus one), even when the list is empty.
    ValuesGrid->setRowCount(std::max(2, static_cast<int>(FItems.size()) + 1));
    FUpdating = false;
}

void TParamForm::showEvent(QShowEvent* event) {
    TTouchDialog::showEvent(event);
    if (!FShown) {
        FUpdating = true;
        // The grid starts on the selected item (the first one when none).
        ValuesGrid->setCurrentCell(std::max(0, ValueEdit->GetItemIndex()) + 1, 0);
        FUpdating = false;
        FShown = true;
    }
}

QString TParamForm::HeaderText() const {
    // Row 0 is the header, so the current row is the 1-based item number and rowCount - 1 is the
    // item count, as in "Current Values (2/5)".
    return QStringLiteral("Current Values (%1/%2)").arg(ValuesGrid->currentRow()).arg(ValuesGrid->rowCount() - 1);
}

void TParamForm::GridDrawCell(int row, const QRect& rect) {
    QPainter* painter = ValuesGrid->Canvas();
    if (!painter) return;
    QString text;
    if (row == 0) {
        painter->fillRect(rect, palette().color(QPalette::Button));
        text = HeaderText();
    } else if (row - 1 < FItems.size()) {
        text = FItems[row - 1];
    }
    painter->drawText(rect.adjusted(4, 2, -4, -2), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text);
}

void TParamForm::GridSelect(int row) {
    // Ignores changes made by code, changes made before the first show, and the header row.
    if (FUpdating || !FShown || row < 1) return;
    SetModified();
    ValuesGrid->viewport()->update();
    SelectValue(row - 1);
}

void TParamForm::SetModified() {
    FModified = true;
    CloseButton->SetEnabled(true);
}

void TParamForm::SelectValue(int index) {
    if (FItems.isEmpty()) return;
    // Clamps the index into the list: index 7 with 3 items gives 2.
    FIndex = std::clamp(index, 0, static_cast<int>(FItems.size()) - 1);
    FUpdating = true;
    ValueEdit->SetItemIndex(FIndex);
    FUpdating = false;
}

void TParamForm::Reload() {
    FUpdating = true;
    // Rebuilds the descriptor from the items and the saved tail: ["1","2"] with "X" gives "1|2|X".
    // The parse may normalise the items, so FItems is read back from the edit.
    ValueEdit->SetItemsString(FItems.join(QLatin1Char('|')) + QLatin1Char('|') + FDescriptor);
    FItems = ValueEdit->Items();
    // Keeps FIndex in range after parsing; an empty list gives 0.
    FIndex = std::clamp(FIndex, 0, std::max(0, static_cast<int>(FItems.size()) - 1));
    ValueEdit->SetItemIndex(FIndex);
    FUpdating = false;
}

void TParamForm::ApplyValue() {
    if (FUpdating || !FNode) return;
    const QString text = ValueEdit->GetText();
    // An empty list gets one item so the typed text has somewhere to go.
    if (FItems.isEmpty()) FItems.append(QString());
    FIndex = std::clamp(FIndex, 0, static_cast<int>(FItems.size()) - 1);
    FItems[FIndex] = text;
    if (TypeLetter(4) == QLatin1Char('S')) {
        // When sorting is on, the sort is stable and case-insensitive, and FIndex follows the
        // edited text to its new position; indexOf finds the first exact match.
        std::stable_sort(FItems.begin(), FItems.end(),
                         [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        FIndex = static_cast<int>(FItems.indexOf(text));
        FUpdating = true;
        ValuesGrid->setCurrentCell(FIndex + 1, 0);
        FUpdating = false;
    }
    Reload();
    SetModified();
    ValuesGrid->viewport()->update();
}

void TParamForm::ValueUpButtonPush() {
    // Does not move above the first item row.
    if (ValuesGrid->currentRow() > 1) ValuesGrid->setCurrentCell(ValuesGrid->currentRow() - 1, 0);
}

void TParamForm::ValueDownButtonPush() {
    if (ValuesGrid->currentRow() < ValuesGrid->rowCount() - 1) {
        // With no current row (-1) or the header current, max moves the selection to row 1.
        ValuesGrid->setCurrentCell(std::max(1, ValuesGrid->currentRow() + 1), 0);
    }
}

void TParamForm::NewButtonPush() {
    // Adding is refused once the list reaches kMaxItems.
    if (FItems.size() >= kMaxItems) return;
    const bool numeric = ValueEdit->Attributes().IsNumeric();
    // The clamp allows FIndex to equal the size, so in that case the new item is appended at the
    // end.
    FIndex = std::clamp(FIndex, 0, static_cast<int>(FItems.size()));
    // The new item goes before the current one and is "0" for numeric parameters, empty otherwise.
    FItems.insert(FIndex, numeric ? QStringLiteral("0") : QString());
    SetRowCount();
    SetModified();
    Reload();
    SelectValue(FIndex);
    ValuesGrid->viewport()->update();
}

void TParamForm::DeleteButtonPush() {
    // At least one item is always kept.
    if (FItems.size() < 2) return;
    FItems.removeAt(FIndex);
    // Deleting the last item moves the selection to the new last item.
    if (FIndex >= FItems.size()) FIndex = static_cast<int>(FItems.size()) - 1;
    SetModified();
    Reload();
    SelectValue(FIndex);
    SetRowCount();
    FUpdating = true;
    // The grid row is set under FUpdating, so GridSelect does not select the item a second time.
    ValuesGrid->setCurrentCell(FIndex + 1, 0);
    FUpdating = false;
    ValuesGrid->viewport()->update();
}

void TParamForm::BrowseButtonPush() {
    const bool folderMode = TypeLetter(1) == QLatin1Char('D');
    QString text = ValueEdit->GetText();
    QString folder;
    QString name;
    QString extension;
    QString filter;
    if (folderMode) {
        // In folder mode a trailing backslash is added so the text names a folder.
        if (!text.endsWith(QLatin1Char('\\')) && !text.endsWith(QLatin1Char('/'))) text += QLatin1Char('\\');
        folder = text;
    } else {
        QString local = text;
        // Backslashes are turned into '/' so QFileInfo can split the path; a folder is passed only
        // when the text contained a separator.
        local.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QFileInfo info(local);
        folder = local.contains(QLatin1Char('/')) ? info.path() : QString();
        name = info.fileName();
        if (!info.suffix().isEmpty()) extension = QLatin1Char('.') + info.suffix();
        // The filter reads "File Type (*.txt)|*.txt" for a ".txt" name; files without an extension
        // get no filter.
        if (!extension.isEmpty()) filter = QStringLiteral("File Type (*%1)|*%1").arg(extension);
    }
    TBrowseForm browser(this);
    browser.setWindowTitle(QStringLiteral("Find File"));
    browser.SetValue(2, folder);
    browser.SetValue(1, name);
    browser.SetValue(0, filter);
    browser.DefaultExt = extension;
    browser.FilterIndex = 0;
    browser.OkCaption = QStringLiteral("Ok");
    // Any result other than 1 leaves the value unchanged.
    if (browser.exec() != 1) return;
    // Folder mode takes value 2 from the browser; file mode takes value 3.
    ValueEdit->SetText(browser.GetValue(folderMode ? 2 : 3));
    ApplyValue();
}

void TParamForm::CloseButtonPush() {
    if (FNode && FNode->Data()) {
        // The descriptor stays as written; only its selected index follows.
        const QString before = FNode->Data()->GetString(-3);
        // KeepDescriptor merges the edit's item string into the earlier descriptor.
        FNode->Data()->SetString(-3, TGlobal::KeepDescriptor(before, ValueEdit->GetItemsString(), QLatin1Char('|')));
        FNode->Data()->SetString(-4, ValueEdit->GetText());
    }
    // Closes with result 1 even when no node was set up.
    done(1);
}
