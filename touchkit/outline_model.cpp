/*
 * Keeps a tree of outline nodes under a hidden root and presents it both as depth-first item
 * indexes (root 0, then 1 to N) and as the rows of a grid. Indexes are filled in lazily: FGoodNode
 * marks the last node whose index is known, edits move it back, and GetIndex renumbers forward
 * from it on demand. Each expanded node's FExpandCount holds the number of visible rows beneath
 * it, so row lookups walk sibling lists instead of the whole tree, and the root's count is the row
 * count. TOutlineStrings offers the nodes as a zero-based list of tab-indented lines, the same
 * form the model reads and writes as Windows-1252 text.
 */
#include "touchkit/outline_model.h"

#include "core/message_hook.h"
#include "core/win1252.h"
#include "touchkit/outline_code_record.h"

#include <QFile>
#include <QIODevice>
#include <algorithm>

namespace {

// Leading tabs and blanks of a line, counted and cut off.
int CountIndent(const QString& line, QString& rest) {
    // Blanks count like tabs, so "\t A" gives an indent of 2 and the text "A".
    int t = 0;
    while (t < line.size() && (line[t] == QLatin1Char('\t') || line[t] == QLatin1Char(' '))) ++t;
    rest = line.mid(t);
    return t;
}

// Both the write flush size and the read block size; a loaded line may hold at most 4095 bytes.
constexpr int LineBufferSize = 4096;
}  // namespace

// ---- node ---------------------------------------------------------------------

TTouchOutlineNode::TTouchOutlineNode(TOutlineModel* outline, const QString& text, TOutlineCode* data)
    : FText(text), FData(data), FOutline(outline) {}

// Deleting a node deletes its whole subtree, and each node's data object with it.
TTouchOutlineNode::~TTouchOutlineNode() {
    for (TTouchOutlineNode* child : FChildren) {
        child->FParent = nullptr;
        delete child;
    }
}

// Only a visible row is repainted; a hidden node just keeps the new text.
void TTouchOutlineNode::SetText(const QString& text) {
    FText = text;
    if (FOutline && IsVisible()) FOutline->RepaintNode(this);
}

// The old data object goes back to the caller, who owns it from then on; the node takes ownership
// of the new one.
TOutlineCode* TTouchOutlineNode::ReplaceData(TOutlineCode* data) {
    TOutlineCode* old = FData.release();
    FData.reset(data);
    return old;
}

// When this node comes after FGoodNode in depth-first order, the nodes in between are numbered up
// to it first. A node detached from the tree keeps its last index.
int TTouchOutlineNode::GetIndex() {
    if (FOutline && FOutline->FGoodNode && (FParent || this == FOutline->FRootNode) &&
        TOutlineModel::Compare(FOutline->FGoodNode, this) < 0)
        FOutline->RenumberUpTo(this);
    return FIndex;
}

// The root has level 0 and top-level nodes have level 1.
int TTouchOutlineNode::Level() const {
    int level = 0;
    for (const TTouchOutlineNode* p = FParent; p; p = p->FParent) ++level;
    return level;
}

// Only the parent's flag is read; the root is never visible.
bool TTouchOutlineNode::IsVisible() const { return FParent && FParent->FExpanded; }

// Does nothing for the root, a detached node or an unchanged state. Expanding needs every ancestor
// expanded. OnExpand runs before the flag is set, so children it adds are counted by the
// adjustment that follows. Collapsing first collapses all descendants without events, so the
// subtraction leaves this node's count at 0; OnCollapse then runs while the node still reads as
// expanded.
void TTouchOutlineNode::SetExpanded(bool expanded) {
    if (expanded == FExpanded || !FParent || !FOutline) return;
    TOutlineModel* outline = FOutline;
    if (expanded) {
        for (TTouchOutlineNode* p = FParent; p; p = p->FParent)
            if (!p->FExpanded) throw EOutlineError(QString::fromLatin1(ParentMustBeExpanded));
        if (outline->OnExpand) outline->OnExpand(outline->EventSender(), GetIndex());
        FExpanded = true;
        outline->AdjustExpandCount(this, static_cast<int>(FChildren.size()));
    } else {
        for (TTouchOutlineNode* child : FChildren) outline->CollapseQuietly(child);
        outline->AdjustExpandCount(this, -static_cast<int>(FChildren.size()));
        if (outline->OnCollapse) outline->OnCollapse(outline->EventSender(), GetIndex());
        FExpanded = false;
    }
    outline->ResetRowCount();
}

// Parents expand before their children, as SetExpanded demands expanded ancestors.
void TTouchOutlineNode::FullExpand() {
    if (HasItems()) SetExpanded(true);
    for (TTouchOutlineNode* child : FChildren) child->FullExpand();
}

int TTouchOutlineNode::GetFirstChild() { return FChildren.empty() ? -1 : FChildren.front()->GetIndex(); }

// A linear scan of the direct children; -1 when `index` is the last child or not a child at all.
int TTouchOutlineNode::GetNextChild(int index) {
    for (size_t i = 0; i < FChildren.size(); ++i)
        if (FChildren[i]->GetIndex() == index) return i + 1 < FChildren.size() ? FChildren[i + 1]->GetIndex() : -1;
    return -1;
}

// The index of the subtree's deepest last descendant; on the root this equals the number of nodes.
int TTouchOutlineNode::GetLastIndex() {
    TTouchOutlineNode* n = this;
    while (!n->FChildren.empty()) n = n->FChildren.back();
    return n->GetIndex();
}

// Built from the data objects' names (string -5), not the node texts; a node without data adds an
// empty name. For A > B > C the result is A, separator, B, separator, C; the root gives an empty
// path.
QString TTouchOutlineNode::GetFullPath() {
    if (!FParent) return QString();
    const QString name = FData ? FData->GetString(-5) : QString();
    if (!FParent->FParent) return name;
    const QString separator = FOutline ? FOutline->ItemSeparator : QStringLiteral("\\");
    return FParent->GetFullPath() + separator + name;
}

// Data objects are compared by identity, not by content.
bool TTouchOutlineNode::IsEqual(const TTouchOutlineNode& other) const {
    return FText == other.FText && FData.get() == other.FData.get() && FExpandCount == other.FExpandCount;
}

// ---- strings --------------------------------------------------------------------

int TOutlineStrings::Count() const { return FOutline->GetItemCount(); }

// List position i is outline index i + 1; one tab per level below the top, the form AddLine reads
// back.
QString TOutlineStrings::Get(int i) const {
    TTouchOutlineNode* node = FOutline->GetItem(i + 1);
    return QString(node->Level() - 1, QLatin1Char('\t')) + node->Text();
}

int TOutlineStrings::Add(const QString& text) { return AddObject(text, nullptr); }

// Converts the 1-based index from AddLine to a list position; the new node owns data.
int TOutlineStrings::AddObject(const QString& text, TOutlineCode* data) { return FOutline->AddLine(text, data) - 1; }

void TOutlineStrings::Insert(int i, const QString& text) { FOutline->Insert(i + 1, text); }

void TOutlineStrings::Delete(int i) { FOutline->Delete(i + 1); }

void TOutlineStrings::Clear() { FOutline->Clear(); }

TOutlineCode* TOutlineStrings::GetObject(int i) const { return FOutline->GetItem(i + 1)->Data(); }

TOutlineCode* TOutlineStrings::SetObject(int i, TOutlineCode* data) {
    return FOutline->GetItem(i + 1)->ReplaceData(data);
}

QStringList TOutlineStrings::ToStringList() const {
    QStringList list;
    const int n = Count();
    for (int i = 0; i < n; ++i) list << Get(i);
    return list;
}

// Drops all nodes and data first; a line indented too deep throws from AddLine and keeps the lines
// before it.
void TOutlineStrings::Assign(const QStringList& lines) {
    FOutline->Clear();
    for (const QString& line : lines) FOutline->AddLine(line, nullptr);
}

// ---- outline --------------------------------------------------------------------

TOutlineModel::TOutlineModel() : FLines(this) {
    // The hidden root holds index 0 and is always expanded; current item and selection start on
    // it, and FGoodNode marks only its index as known.
    FRootNode = new TTouchOutlineNode(this, QString(), nullptr);
    FRootNode->FIndex = 0;
    FRootNode->FExpanded = true;
    FGoodNode = FCurItem = FSelectedNode = FRootNode;
}

TOutlineModel::~TOutlineModel() { delete FRootNode; }

void TOutlineModel::ShowOutlineError(const QString& message) { ShowMessageBox(QString(), message, 48); }

// Depth-first order: negative when a comes first, positive when later, 0 for the same node or
// nodes of different trees. Both are lifted to the same depth; if they meet there, the deeper one
// is a descendant and comes later. Otherwise both climb until they share a parent, and their
// positions decide.
int TOutlineModel::Compare(const TTouchOutlineNode* a, const TTouchOutlineNode* b) {
    if (a == b) return 0;
    int depthA = a->Level();
    int depthB = b->Level();
    // An ancestor comes before its descendants.
    const TTouchOutlineNode* x = a;
    const TTouchOutlineNode* y = b;
    for (; depthA > depthB; --depthA) x = x->FParent;
    for (; depthB > depthA; --depthB) y = y->FParent;
    if (x == y) return a == x ? -1 : 1;
    while (x->FParent != y->FParent) {
        x = x->FParent;
        y = y->FParent;
    }
    if (!x->FParent) return 0;  // not in the same tree
    return x->FPosition < y->FPosition ? -1 : 1;
}

// First child, else the next sibling of the nearest node that has one; null after the last node.
TTouchOutlineNode* TOutlineModel::DfsNext(TTouchOutlineNode* node) {
    if (!node->FChildren.empty()) return node->FChildren.front();
    while (TTouchOutlineNode* parent = node->FParent) {
        const int pos = node->FPosition;
        if (pos + 1 < static_cast<int>(parent->FChildren.size())) return parent->FChildren[pos + 1];
        node = parent;
    }
    return nullptr;
}

// The parent for a first child, else the deepest last descendant of the previous sibling; the root
// returns itself.
TTouchOutlineNode* TOutlineModel::DfsPrev(TTouchOutlineNode* node) {
    TTouchOutlineNode* parent = node->FParent;
    if (!parent) return node;
    const int pos = node->FPosition;
    if (pos <= 0) return parent;
    TTouchOutlineNode* n = parent->FChildren[pos - 1];
    while (!n->FChildren.empty()) n = n->FChildren.back();
    return n;
}

// Keeps FPosition equal to each child's place in the list after an insertion or removal at `from`.
void TOutlineModel::Renumber(TTouchOutlineNode* parent, int from) {
    for (size_t i = size_t(from); i < parent->FChildren.size(); ++i) parent->FChildren[i]->FPosition = int(i);
}

// Gives consecutive indexes forward from FGoodNode; for example, with good node 3, two steps give
// 4 and then 5. FGoodNode moves only when the walk reaches the node.
void TOutlineModel::RenumberUpTo(TTouchOutlineNode* node) {
    TTouchOutlineNode* n = FGoodNode;
    int index = n->FIndex;
    while (n && n != node) {
        n = DfsNext(n);
        if (n) n->FIndex = ++index;
    }
    if (n) FGoodNode = node;
}

TTouchOutlineNode* TOutlineModel::LastNode() const {
    TTouchOutlineNode* n = FRootNode;
    while (!n->FChildren.empty()) n = n->FChildren.back();
    return n;
}

// Stops at the first collapsed node, so only expanded nodes carry row counts; the always-expanded
// root ends up with the grid's row count.
void TOutlineModel::AdjustExpandCount(TTouchOutlineNode* node, int delta) {
    for (; node && node->FExpanded; node = node->FParent) node->FExpandCount += delta;
}

// Children go first, so their rows leave each ancestor's count while those ancestors still read as
// expanded; no events fire.
void TOutlineModel::CollapseQuietly(TTouchOutlineNode* node) {
    if (!node->FExpanded) return;
    for (TTouchOutlineNode* child : node->FChildren) CollapseQuietly(child);
    AdjustExpandCount(node, -static_cast<int>(node->FChildren.size()));
    node->FExpanded = false;
}

int TOutlineModel::GetItemCount() { return FRootNode->GetLastIndex(); }

// At each level a binary search picks the last child whose index is not above the target, since a
// subtree spans from its index to just before the next sibling's. With children 1 (holding 2 and
// 3) and 4, index 3 goes to 1 and then to 3. An index before the first child or past the last node
// throws.
TTouchOutlineNode* TOutlineModel::FindIndex(TTouchOutlineNode* from, int index) {
    for (;;) {
        if (from->GetIndex() == index) return from;
        const auto& children = from->FChildren;
        int lo = 0, hi = static_cast<int>(children.size()) - 1, found = -1;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            if (children[mid]->GetIndex() <= index) {
                found = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        if (found < 0) throw EOutlineError(QString::fromLatin1(OutlineIndexNotFound));
        from = children[found];
    }
}

// The current item spares the search when it already has the index; the root's index 0 is refused.
TTouchOutlineNode* TOutlineModel::GetItem(int index) {
    TTouchOutlineNode* node =
        FCurItem && FCurItem->GetIndex() == index ? FCurItem : FindIndex(FRootNode, index);
    if (node == FRootNode) throw EOutlineError(QString::fromLatin1(InvalidOutlineIndex));
    return node;
}

// AddChild appends to target, AddSibling to target's parent, and Insert places the node before
// target; with the root as target, every mode appends a top-level node. On failure the node and
// its data are deleted and the error is rethrown.
TTouchOutlineNode* TOutlineModel::AttachRaw(Attach mode, TTouchOutlineNode* target, const QString& text,
                                            TOutlineCode* data) {
    auto* node = new TTouchOutlineNode(this, text, data);
    try {
        TTouchOutlineNode* parent = target;
        int position = -1;
        if (mode == Attach::AddSibling && target != FRootNode) parent = target->FParent;
        if (mode == Attach::Insert && target != FRootNode) {
            parent = target->FParent;
            position = target->FPosition;
        }
        if (!parent) throw EOutlineError(QString::fromLatin1(InvalidOutlineIndex));
        // A parent deeper than MaxLevel is refused, so new nodes reach at most level MaxLevel + 1.
        if (parent->Level() > MaxLevel) throw EOutlineError(QString::fromLatin1(MaximumOutlineDepth));
        if (position < 0) {
            node->FPosition = static_cast<int>(parent->FChildren.size());
            parent->FChildren.push_back(node);
        } else {
            parent->FChildren.insert(parent->FChildren.begin() + position, node);
            Renumber(parent, position);
        }
        node->FParent = parent;
    } catch (...) {
        delete node;
        throw;
    }
    // Indexes from the new node on are stale now.
    if (Compare(FGoodNode, node) >= 0) FGoodNode = DfsPrev(node);
    // The new row counts only under an expanded parent, up to the first collapsed ancestor.
    AdjustExpandCount(node->FParent, node->FExpandCount + 1);
    // Outside an update the new node's index is computed at once.
    if (!FBlockInsert) node->GetIndex();
    ResetRowCount();
    return node;
}

// Errors are shown in a message box and answered with 0 instead of thrown. The data object is
// always consumed: deleted on a bad or missing index, owned by the new node otherwise. AddChild
// also makes target the current item.
int TOutlineModel::AttachNode(Attach mode, int index, const QString& text, TOutlineCode* data) {
    try {
        if (index < 0) {
            delete data;
            throw EOutlineError(QString::fromLatin1(InvalidOutlineIndex));
        }
        TTouchOutlineNode* target;
        try {
            target = FindIndex(FRootNode, index);
        } catch (...) {
            delete data;
            throw;
        }
        if (mode == Attach::AddChild) FCurItem = target;
        return AttachRaw(mode, target, text, data)->GetIndex();
    } catch (const EOutlineError& e) {
        ShowOutlineError(e.Message());
        return 0;
    }
}

int TOutlineModel::AddChildObject(int index, const QString& text, TOutlineCode* data) {
    return AttachNode(Attach::AddChild, index, text, data);
}

int TOutlineModel::AddObject(int index, const QString& text, TOutlineCode* data) {
    return AttachNode(Attach::AddSibling, index, text, data);
}

int TOutlineModel::InsertObject(int index, const QString& text, TOutlineCode* data) {
    return AttachNode(Attach::Insert, index, text, data);
}

// Index 0 is the root, which cannot be deleted; a missing index throws from FindIndex.
void TOutlineModel::Delete(int index) {
    if (index <= 0) throw EOutlineError(QString::fromLatin1(InvalidOutlineIndex));
    RemoveNode(FindIndex(FRootNode, index));
}

// The current item is found again by its old index, so it ends on whatever node now holds that
// index, or on the root past the end. A selection inside the removed subtree falls back to the
// root and is then taken from the grid row. The subtree is deleted last.
void TOutlineModel::RemoveNode(TTouchOutlineNode* node) {
    NodeRemoving(node);
    const int curIndex = FCurItem ? FCurItem->GetIndex() : 0;
    for (TTouchOutlineNode* s = FSelectedNode; s; s = s->FParent)
        if (s == node) {
            FSelectedNode = FRootNode;
            break;
        }
    TTouchOutlineNode* parent = node->FParent;
    const bool wasLast = parent->FChildren.back() == node;
    const bool wasVisible = node->IsVisible();
    if (Compare(FGoodNode, node) >= 0) FGoodNode = DfsPrev(node);
    AdjustExpandCount(parent, -(node->FExpandCount + 1));
    const int position = node->FPosition;
    parent->FChildren.erase(parent->FChildren.begin() + position);
    Renumber(parent, position);
    node->FParent = nullptr;
    node->FPosition = -1;
    // An emptied parent is marked collapsed so it takes no rows; the root stays expanded.
    if (parent != FRootNode && parent->FChildren.empty()) parent->FExpanded = false;
    ResetRowCount();
    // A remaining selection keeps the grid row on it.
    if (wasVisible && FSelectedNode == FRootNode) {
        // Emptied parent: the row goes to it (row 0 at top level). Last child removed: the row
        // goes to the new last child. Otherwise the next sibling moves into the same row.
        if (parent->FChildren.empty())
            SetRow(parent == FRootNode ? 0 : NodeRow(parent));
        else if (wasLast)
            SetRow(NodeRow(parent->FChildren.back()));
    }
    try {
        FCurItem = FindIndex(FRootNode, curIndex);
    } catch (const EOutlineError&) {
        FCurItem = FRootNode;
    }
    if (FSelectedNode == FRootNode && FRowCount > 0) {
        try {
            FSelectedNode = VisibleNode(FRow);
        } catch (const EOutlineError&) {
            // The row count is stale during an update; the selection stays.
        }
    }
    Repaint();
    delete node;
}

// Deletes every node with its data and starts over with a fresh root, as the constructor does.
void TOutlineModel::Clear() {
    delete FRootNode;
    FRootNode = new TTouchOutlineNode(this, QString(), nullptr);
    FRootNode->FIndex = 0;
    FRootNode->FExpanded = true;
    FGoodNode = FCurItem = FSelectedNode = FRootNode;
    FRow = 0;
    ResetRowCount();
    Repaint();
}

// While updating nothing changes and false is returned. A chosen node pulls the row to itself or
// to its visible ancestor; without one, a row past the end is clamped. Repaints and returns true
// only when the count changed.
bool TOutlineModel::ResetRowCount() {
    if (Updating()) return false;
    const int old = FRowCount;
    FRowCount = FRootNode->FExpandCount;
    if (FSelectedNode && FSelectedNode != FRootNode)
        SelectNode(FSelectedNode);
    else if (FRow >= FRowCount)
        SetRow(FRow);
    if (old != FRowCount) Repaint();
    return old != FRowCount;
}

// For example, row 7 with 5 rows becomes 4, and any row becomes 0 when there are no rows;
// RowChanged fires only on a real change.
void TOutlineModel::SetRow(int row) {
    row = std::clamp(row, 0, std::max(0, FRowCount - 1));
    if (row == FRow) return;
    FRow = row;
    RowChanged();
}

// Each child takes one row plus its FExpandCount, so whole subtrees are skipped and the walk steps
// into the one holding the row. With A showing two rows beneath it and B after it, row 1 is A's
// first child and row 3 is B. A row past the end throws.
TTouchOutlineNode* TOutlineModel::VisibleNode(int row) {
    if (row < 0) throw EOutlineError(QString::fromLatin1(OutlineIndexNotFound));
    int n = row;
    TTouchOutlineNode* parent = FRootNode;
    for (;;) {
        TTouchOutlineNode* next = nullptr;
        for (TTouchOutlineNode* child : parent->FChildren) {
            if (n == 0) return child;
            --n;
            if (n < child->FExpandCount) {
                next = child;
                break;
            }
            n -= child->FExpandCount;
        }
        if (!next) throw EOutlineError(QString::fromLatin1(OutlineIndexNotFound));
        parent = next;
    }
}

// Inverse of VisibleNode: at each level, one row for the node plus 1 + FExpandCount for every
// earlier sibling; hidden nodes and the root give -1.
int TOutlineModel::NodeRow(const TTouchOutlineNode* node) const {
    if (!node || !node->IsVisible()) return -1;
    int row = -1;
    for (const TTouchOutlineNode* n = node; n != FRootNode && n; n = n->FParent) {
        ++row;
        for (const TTouchOutlineNode* s : n->FParent->FChildren) {
            if (s == n) break;
            row += 1 + s->FExpandCount;
        }
    }
    return row;
}

// The nearest node, itself or an ancestor, whose parent is expanded; with C under collapsed B
// under expanded A, that is B.
TTouchOutlineNode* TOutlineModel::VisibleAncestor(TTouchOutlineNode* node) {
    while (node->FParent && !node->FParent->FExpanded) node = node->FParent;
    return node;
}

// Selecting the root leaves the row where it is.
void TOutlineModel::SelectNode(TTouchOutlineNode* node) {
    node = VisibleAncestor(node);
    FSelectedNode = node;
    if (node != FRootNode) SetRow(NodeRow(node));
}

// A root selection means none is chosen yet, so it is taken from the current row when that row
// exists; 0 is returned while nothing is selected.
int TOutlineModel::GetSelectedItem() {
    if (FSelectedNode == FRootNode && !FRootNode->FChildren.empty() && FRow < FRowCount) {
        try {
            FSelectedNode = VisibleNode(FRow);
        } catch (const EOutlineError&) {
        }
    }
    if (FSelectedNode != FRootNode && !FSelectedNode->IsVisible()) FSelectedNode = VisibleAncestor(FSelectedNode);
    return FSelectedNode->GetIndex();
}

// Ignored during an update. Index 0 selects the first node when there is one; 0 on an empty
// outline, or a negative index, throws.
void TOutlineModel::SetSelectedItem(int index) {
    if (Updating()) return;
    if (index == 0 && !FRootNode->FChildren.empty()) index = 1;
    if (index <= 0) throw EOutlineError(QString::fromLatin1(InvalidSelection));
    SelectNode(FindIndex(FRootNode, index));
}

// Index 0 is accepted and makes the root current.
void TOutlineModel::SetCurItem(int index) {
    if (index < 0) throw EOutlineError(QString::fromLatin1(InvalidCurrentItem));
    FCurItem = FindIndex(FRootNode, index);
}

// Runs over a copy of the top-level list taken before any node expands.
void TOutlineModel::FullExpand() {
    const auto top = FRootNode->FChildren;
    for (TTouchOutlineNode* node : top) node->FullExpand();
}

void TOutlineModel::FullCollapse() {
    const auto top = FRootNode->FChildren;
    for (TTouchOutlineNode* node : top) node->Collapse();
}

// Nested calls are counted; only the outermost pair switches eager index refresh off and on.
void TOutlineModel::BeginUpdate() {
    if (FUpdateCount++ == 0) FBlockInsert = true;
}

// A surplus call is ignored. The last one recounts the rows and renumbers every index from the
// root to the last node in one pass.
void TOutlineModel::EndUpdate() {
    if (FUpdateCount == 0 || --FUpdateCount > 0) return;
    FBlockInsert = false;
    ResetRowCount();
    FGoodNode = FRootNode;
    RenumberUpTo(LastNode());
    Repaint();
}

// The first exact match in depth-first order; 0 for no match or an empty text.
int TOutlineModel::GetTextItem(const QString& text) {
    if (text.isEmpty()) return 0;
    for (TTouchOutlineNode* n = DfsNext(FRootNode); n; n = DfsNext(n))
        if (n->FText == text) return n->GetIndex();
    return 0;
}

// ---- text form ------------------------------------------------------------------

void TOutlineModel::SaveToStream(QIODevice& stream) {
    // One line per node in depth-first order: a tab per level below the top, the text in
    // Windows-1252, then CR LF; data objects are not written. The buffer is flushed whenever it
    // reaches LineBufferSize bytes, and a short write throws.
    QByteArray buffer;
    for (TTouchOutlineNode* n = DfsNext(FRootNode); n; n = DfsNext(n)) {
        buffer += QByteArray(n->Level() - 1, '\t');
        buffer += ToWin1252(n->FText);
        buffer += "\r\n";
        if (buffer.size() >= LineBufferSize) {
            if (stream.write(buffer) != buffer.size()) throw ETAMRIXERROR(QStringLiteral("Error writing outline file"));
            buffer.clear();
        }
    }
    if (!buffer.isEmpty() && stream.write(buffer) != buffer.size())
        throw ETAMRIXERROR(QStringLiteral("Error writing outline file"));
}

void TOutlineModel::SaveToFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ETAMRIXERROR(QStringLiteral("Cannot create file ") + fileName);
    SaveToStream(file);
}

void TOutlineModel::LoadFromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) throw ETAMRIXERROR(QStringLiteral("Cannot open file ") + fileName);
    LoadFromStream(file);
}

// One more tab than the previous line makes a child of the previous node; the same or fewer climbs
// previousTabs - t + 1 parents; a deeper jump throws, and the first line may have at most one tab.
// For "A", "\tB", "\t\tC", "D", D climbs three steps from C to the root.
void TOutlineModel::LoadLine(const QString& line, int& previousTabs, TTouchOutlineNode*& previous, bool first) {
    QString text;
    const int t = CountIndent(line, text);
    TTouchOutlineNode* parent = nullptr;
    if (first) {
        if (t > 1) throw EOutlineError(QString::fromLatin1(OutlineFileLoadError));
        parent = FRootNode;
    } else if (t == previousTabs + 1) {
        parent = previous;
    } else if (t <= previousTabs) {
        parent = previous;
        for (int k = 0; k < previousTabs - t + 1; ++k) {
            parent = parent->FParent;
            if (!parent) throw EOutlineError(QString::fromLatin1(OutlineFileLoadError));
        }
    } else {
        throw EOutlineError(QString::fromLatin1(OutlineFileLoadError));
    }
    previous = AttachRaw(Attach::AddChild, parent, text, nullptr);
    previousTabs = t;
}

// A CR ends a line and an LF right after it is skipped, even across blocks; a byte of value 26
// stops reading. A last line without CR is still loaded. Two CRs in a row give an empty top-level
// node.
void TOutlineModel::LoadFromStream(QIODevice& stream) {
    Clear();
    int previousTabs = 0;
    TTouchOutlineNode* previous = FRootNode;
    bool first = true;
    QByteArray pending;  // the unfinished line carried from block to block
    bool skipLf = false;
    bool ended = false;
    while (!ended) {
        const QByteArray block = stream.read(LineBufferSize);
        if (block.isEmpty()) break;
        for (const char c : block) {
            if (skipLf) {
                skipLf = false;
                if (c == '\n') continue;
            }
            if (c == 26) {
                ended = true;
                break;
            }
            if (c == '\r') {
                LoadLine(FromWin1252(pending), previousTabs, previous, first);
                first = false;
                pending.clear();
                skipLf = true;
                continue;
            }
            // Any error leaves the lines read so far in the tree and skips Loaded.
            if (pending.size() >= LineBufferSize - 1) throw EOutlineError(QString::fromLatin1(OutlineLineTooLong));
            pending += c;
        }
    }
    if (!pending.isEmpty()) LoadLine(FromWin1252(pending), previousTabs, previous, first);
    Loaded();
}

// Unlike SetRow, RowChanged fires even when the row was already 0; the first top-level node is
// selected and indexed at once.
void TOutlineModel::Loaded() {
    ResetRowCount();
    FRow = 0;
    RowChanged();
    if (!FRootNode->FChildren.empty()) {
        FSelectedNode = FRootNode->FChildren.front();
        FSelectedNode->GetIndex();
    }
    Repaint();
}

// Places the line under the last node's ancestor at level t. With last node "\tB" at level 2, "C"
// goes to the top, "\tC" beside B, and "\t\tC" or "\t\t\tC" under B; more tabs delete data and
// throw.
int TOutlineModel::AddLine(const QString& line, TOutlineCode* data) {
    QString text;
    const int t = CountIndent(line, text);
    TTouchOutlineNode* last = LastNode();
    const int level = last->Level();
    TTouchOutlineNode* parent = last;
    if (t < level) {
        for (int k = 0; k < level - t && parent; ++k) parent = parent->FParent;
    } else if (t > level + 1) {
        parent = nullptr;
    }
    if (!parent) {
        delete data;
        throw EOutlineError(QString::fromLatin1(OutlineFileLoadError));
    }
    return AttachRaw(Attach::AddChild, parent, text, data)->GetIndex();
}

// ---- input --------------------------------------------------------------------

void TOutlineModel::ClickRow(int row) {
    // Selects the node at the clamped row when rows exist.
    SetRow(row);
    if (FRowCount > 0) FSelectedNode = VisibleNode(FRow);
}

// Clears the selection so it is taken anew from the current row.
void TOutlineModel::PointerPressed() {
    FSelectedNode = FRootNode;
    GetSelectedItem();
}

void TOutlineModel::DoubleClicked() {
    GetSelectedItem();
    if (FSelectedNode != FRootNode) FSelectedNode->SetExpanded(!FSelectedNode->Expanded());
}

// Plain Up, Down, Page Up and Page Down move the row first, and the key then acts on the node at
// that row. Ctrl keeps the row, so Ctrl+Up and Ctrl+Down step to the previous or next sibling and
// beep at either end.
void TOutlineModel::KeyPressed(int key, Qt::KeyboardModifiers modifiers) {
    const bool ctrl = modifiers & Qt::ControlModifier;
    if (!ctrl) {
        switch (key) {
        case Qt::Key_Up: SetRow(FRow - 1); break;
        case Qt::Key_Down: SetRow(FRow + 1); break;
        case Qt::Key_PageUp: SetRow(FRow - PageRows()); break;
        case Qt::Key_PageDown: SetRow(FRow + PageRows()); break;
        default: break;
        }
    }
    if (FRootNode->FChildren.empty() || FRowCount == 0) return;
    TTouchOutlineNode* atRow = VisibleNode(std::min(FRow, FRowCount - 1));
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        atRow->SetExpanded(!atRow->Expanded());
        return;
    // The last visible node: the last top-level node, then down through last children while they
    // are expanded.
    case Qt::Key_End: {
        TTouchOutlineNode* n = FRootNode->FChildren.back();
        while (n->FExpanded && !n->FChildren.empty()) n = n->FChildren.back();
        SelectNode(n);
        return;
    }
    case Qt::Key_Home: SelectNode(FRootNode->FChildren.front()); return;
    // Left goes to the parent and Right to the first child of an expanded node; each beeps when
    // there is nowhere to go.
    case Qt::Key_Left:
        if (atRow->FParent == FRootNode)
            Beep();
        else
            SelectNode(atRow->FParent);
        return;
    case Qt::Key_Right:
        if (atRow->FExpanded && !atRow->FChildren.empty())
            SelectNode(atRow->FChildren.front());
        else
            Beep();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (ctrl) {
            const auto& siblings = atRow->FParent->FChildren;
            const int pos = atRow->FPosition + (key == Qt::Key_Up ? -1 : 1);
            if (pos < 0 || pos >= static_cast<int>(siblings.size()))
                Beep();
            else
                SelectNode(siblings[pos]);
            return;
        }
        break;
    case Qt::Key_Asterisk:
        if (ctrl && (modifiers & Qt::KeypadModifier)) {
            FullExpand();
            return;
        }
        break;
    default: break;
    }
    // Every other key, plain arrows included, selects the node at the row.
    SelectNode(atRow);
}

// '*' expands the whole subtree, '+' expands the selection and '-' collapses it; nothing happens
// without a selection.
void TOutlineModel::CharTyped(QChar ch) {
    GetSelectedItem();
    if (FSelectedNode == FRootNode) return;
    if (ch == QLatin1Char('*'))
        FSelectedNode->FullExpand();
    else if (ch == QLatin1Char('+'))
        FSelectedNode->Expand();
    else if (ch == QLatin1Char('-'))
        FSelectedNode->Collapse();
}
