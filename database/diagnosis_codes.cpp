/*
 * Loads the diagnoses file into a flat list of code nodes, each paired with the place of its
 * parent, and then turns that list into outline items and searches them. ReadCodeFile checks and
 * reads the bytes and passes them to ReadCodeText, which rebuilds both lists together so that
 * FParents[i] always belongs to FCodes[i]. BuildOutline must run after a read. It walks the list
 * in order and records each node's item index, and every item carries a TCodeItem holding the
 * node's place, which NodeOfItem uses to map an item back to its node.
 */
#include "database/diagnosis_codes.h"

#include "core/message_hook.h"
#include "core/win1252.h"
#include "platform/regular_file.h"
#include "touchkit/outline_code_record.h"
#include "touchkit/outline_model.h"

#include <QHash>

#include <vector>

namespace {

// The data of a tree item: its node's place in the list.
class TCodeItem : public TOutlineCode {
public:
    // The place is an index into FCodes at the time the tree was built; NodeOfItem checks it
    // against the list's present size before using it.
    explicit TCodeItem(int place) : Place(place) {}
    int Place;
};

}  // namespace

// Both lists are cleared here as well, so that an early return below leaves them empty rather than
// holding an earlier file.
int TDiagnosisCodes::ReadCodeFile(const QString& fileName) {
    FCodes.clear();
    FParents.clear();
    QByteArray bytes;
    QString why;
    const TFileCheck read = ReadRegularFile(fileName, kMaxFileSize, &bytes, &why);
    // A refused file is reported once; a missing or unreadable one returns 0 with no message.
    if (read == TFileCheck::Refused)
        ShowWarningOnce(
            QStringLiteral("The diagnoses file %1 is not read, the code tree stays empty: %2").arg(fileName, why));
    if (read != TFileCheck::Regular) return 0;
    ReadCodeText(bytes);
    return int(FCodes.size());
}

void TDiagnosisCodes::ReadCodeText(const QByteArray& bytes) {
    FCodes.clear();
    FParents.clear();
    // The first node of each id (upper case) to find parents by.
    QHash<QString, int> firstOfId;
    const QList<QByteArray> lines = bytes.split('\n');
    TCode* node = nullptr;
    bool hasName = false;
    bool hasCode = false;
    for (QByteArray raw : lines) {
        // Strips the CR of CRLF line ends before the Windows-1252 decoding and trimming.
        if (raw.endsWith('\r')) raw.chop(1);
        const QString line = FromWin1252(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            TCode code;
            code.id = line.mid(1, line.size() - 2).trimmed();
            const qsizetype dot = code.id.lastIndexOf(QLatin1Char('.'));
            // The parent id is everything before the last dot: "A01.2.3" gives "A01.2", and an id
            // without a dot has no parent.
            if (dot >= 0) code.parentId = code.id.left(dot);
            const int place = int(FCodes.size());
            int parent = -1;
            // The lookup runs before this node's id is inserted and sees only earlier sections, so
            // a child listed before its parent gets -1 and goes to the top level.
            if (!code.parentId.isEmpty()) parent = firstOfId.value(code.parentId.toUpper(), -1);
            if (!firstOfId.contains(code.id.toUpper())) firstOfId.insert(code.id.toUpper(), place);
            FCodes.append(code);
            FParents.append(parent);
            // QList may reallocate when it grows, but node is reset right after each append and
            // before any key line writes through it.
            node = &FCodes.last();
            hasName = hasCode = false;
            continue;
        }
        // Key lines before the first section belong to no node and are dropped.
        if (!node) continue;
        // The split is at the first '=', so a value may itself contain '='.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // The first line of a key counts, as in any settings file.
        if (!hasName && key.compare(QLatin1String("name"), Qt::CaseInsensitive) == 0) {
            node->name = value;
            hasName = true;
        } else if (!hasCode && key.compare(QLatin1String("code"), Qt::CaseInsensitive) == 0) {
            node->code = value;
            hasCode = true;
        }
    }
}

int TDiagnosisCodes::BuildOutline(TOutlineModel& tree) {
    tree.BeginUpdate();
    tree.Clear();
    // Each node's item and level, 0 for a node left out (a parent comes
    // before its children in the list, else the node is at the top level).
    std::vector<TTouchOutlineNode*> nodes(size_t(FCodes.size()), nullptr);
    std::vector<int> levels(size_t(FCodes.size()), 0);
    int leftOut = 0;
    for (int i = 0; i < FCodes.size(); ++i) {
        const int parent = FParents.value(i, -1);
        const bool underParent = parent >= 0 && parent < i;
        // The level of a top-level node is 1 and a child's is its parent's plus 1; a kept node's
        // parent level is at most MaxLevel, so the deepest kept level is MaxLevel + 1.
        const int parentLevel = underParent ? levels[size_t(parent)] : 0;
        // Too deep for the tree: left out with all below it.
        if ((underParent && parentLevel == 0) || parentLevel > TOutlineModel::MaxLevel) {
            ++leftOut;
            continue;
        }
        levels[size_t(i)] = parentLevel + 1;
        // If the parent was kept but its add failed, its item is null and the child goes to the
        // top level (0).
        const int under = underParent && nodes[size_t(parent)] ? nodes[size_t(parent)]->GetIndex() : 0;
        const int index = tree.AddChildObject(under, FCodes[i].name, new TCodeItem(i));
        if (index <= 0) continue;
        nodes[size_t(i)] = tree.GetItem(index);
    }
    // The indexes are read only after every add, so each recorded index is the one in the finished
    // tree; a failed add leaves 0.
    for (int i = 0; i < FCodes.size(); ++i)
        FCodes[i].outlineIndex = nodes[size_t(i)] ? nodes[size_t(i)]->GetIndex() : 0;
    tree.EndUpdate();
    return leftOut;
}

const TCode* TDiagnosisCodes::NodeOfItem(TOutlineModel& tree, int itemIndex) const {
    // Item indexes run from 1 to GetItemCount; an item whose data is not a TCodeItem also gives
    // null.
    if (itemIndex <= 0 || itemIndex > tree.GetItemCount()) return nullptr;
    const auto* item = dynamic_cast<const TCodeItem*>(tree.GetItem(itemIndex)->Data());
    if (!item || item->Place < 0 || item->Place >= FCodes.size()) return nullptr;
    return &FCodes[item->Place];
}

QString TDiagnosisCodes::DescribeCode(const QString& code) const {
    if (code.isEmpty()) return QString();
    for (const TCode& node : FCodes)
        if (node.code.compare(code, Qt::CaseInsensitive) == 0) return node.name;
    return QString();
}

int TDiagnosisCodes::FindInTree(TOutlineModel& tree, int startItem, const QString& text, bool wholeWord) {
    const int count = tree.GetItemCount();
    if (count <= 0 || text.isEmpty()) return 0;
    const QString wanted = text.toUpper();
    if (startItem < 0 || startItem > count) startItem = 0;
    for (int step = 1; step <= count; ++step) {
        // With 10 items and startItem 3 the steps visit 4 through 10, then 1, 2 and finally 3
        // itself; startItem 0 begins at 1.
        const int index = (startItem + step - 1) % count + 1;
        TTouchOutlineNode* node = tree.GetItem(index);
        const TTouchOutlineNode* parent = node->Parent();
        // Only the item's direct parent is checked; top-level items always count.
        if (parent && parent != tree.RootNode() && !parent->Expanded()) continue;
        const QString itemText = node->Text().toUpper();
        // Every occurrence is tried, since only the character after the match decides: in "FARMER
        // ARM" the word "ARM" fails at 1 (followed by 'E') and matches at 7.
        for (qsizetype at = itemText.indexOf(wanted); at >= 0; at = itemText.indexOf(wanted, at + 1)) {
            const qsizetype end = at + wanted.size();
            if (!wholeWord || end == itemText.size() || itemText.at(end) == QLatin1Char(' ')) return index;
        }
    }
    return 0;
}
