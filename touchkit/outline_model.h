#pragma once

#include "touchkit/outline_error.h"

#include <QString>
#include <QStringList>
#include <Qt>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class QObject;
class TOutlineCode;
class TOutlineModel;

// Sender and node index of an expand or collapse.
using EOutlineChange = std::function<void(QObject* Sender, int Index)>;

// One node of an outline tree. Nodes are made and destroyed by their
// outline; a node owns its children and its data object.
class TTouchOutlineNode {
public:
    TTouchOutlineNode(const TTouchOutlineNode&) = delete;
    TTouchOutlineNode& operator=(const TTouchOutlineNode&) = delete;
    ~TTouchOutlineNode();

    const QString& Text() const { return FText; }
    // Stores the text; a visible node's row is repainted.
    void SetText(const QString& text);
    TOutlineCode* Data() const { return FData.get(); }
    // Gives the node a new data object and hands the old one to the caller.
    TOutlineCode* ReplaceData(TOutlineCode* data);
    TTouchOutlineNode* Parent() const { return FParent; }
    TOutlineModel* Outline() const { return FOutline; }
    const std::vector<TTouchOutlineNode*>& Children() const { return FChildren; }

    // Position in depth-first order (root 0); renumbers stale indexes first.
    int GetIndex();
    int Level() const;
    bool Expanded() const { return FExpanded; }
    // Raises "Parent must be expanded" when an ancestor is collapsed.
    void SetExpanded(bool expanded);
    void Expand() { SetExpanded(true); }
    void Collapse() { SetExpanded(false); }
    void FullExpand();
    int ExpandCount() const { return FExpandCount; }
    bool IsVisible() const;

    bool HasItems() const { return !FChildren.empty(); }
    int GetFirstChild();
    int GetNextChild(int index);
    int GetLastIndex();
    QString GetFullPath();
    bool IsEqual(const TTouchOutlineNode& other) const;

private:
    friend class TOutlineModel;
    TTouchOutlineNode(TOutlineModel* outline, const QString& text, TOutlineCode* data);

    std::vector<TTouchOutlineNode*> FChildren;
    QString FText;
    std::unique_ptr<TOutlineCode> FData;
    TTouchOutlineNode* FParent = nullptr;
    // The node's place among its parent's children, kept as they change.
    int FPosition = -1;
    int FIndex = -1;
    bool FExpanded = false;
    TOutlineModel* FOutline = nullptr;
    int FExpandCount = 0;
};

// The tree seen as a list of texts: string i is node i + 1 written as
// (level - 1) tabs and its text.
class TOutlineStrings {
public:
    explicit TOutlineStrings(TOutlineModel* outline) : FOutline(outline) {}
    int Count() const;
    QString Get(int i) const;
    // Adds after the last node by the string's leading tabs and blanks;
    // returns the new node's index - 1 (-1 when the add failed).
    int Add(const QString& text);
    int AddObject(const QString& text, TOutlineCode* data);
    void Insert(int i, const QString& text);
    void Delete(int i);
    void Clear();
    TOutlineCode* GetObject(int i) const;
    // Replaces the data object of node i + 1; the old one goes to the caller.
    TOutlineCode* SetObject(int i, TOutlineCode* data);
    QStringList ToStringList() const;
    // Clears the outline and adds the strings in order.
    void Assign(const QStringList& lines);

private:
    TOutlineModel* FOutline;
};

// The outline tree without a widget: nodes, depth-first numbering, expand
// counts, the grid row and selection, keys and the text form. The outline
// widget derives from it and paints it; tests use it alone.
class TOutlineModel {
public:
    TOutlineModel();
    virtual ~TOutlineModel();
    TOutlineModel(const TOutlineModel&) = delete;
    TOutlineModel& operator=(const TOutlineModel&) = delete;

    static constexpr int MaxLevel = 255;

    int GetItemCount();
    // Raises "Outline index not found" or, for the root, "Invalid outline index".
    TTouchOutlineNode* GetItem(int index);
    TTouchOutlineNode* RootNode() const { return FRootNode; }

    // The adding operations report their errors (ShowOutlineError) and
    // return 0 instead of raising.
    int AddChild(int index, const QString& text) { return AddChildObject(index, text, nullptr); }
    int AddChildObject(int index, const QString& text, TOutlineCode* data);
    int Add(int index, const QString& text) { return AddObject(index, text, nullptr); }
    int AddObject(int index, const QString& text, TOutlineCode* data);
    int Insert(int index, const QString& text) { return InsertObject(index, text, nullptr); }
    int InsertObject(int index, const QString& text, TOutlineCode* data);
    void Delete(int index);
    virtual void Clear();

    int GetSelectedItem();
    void SetSelectedItem(int index);
    TTouchOutlineNode* SelectedNode() const { return FSelectedNode; }
    TTouchOutlineNode* GetCurItem() const { return FCurItem; }
    void SetCurItem(int index);

    void FullExpand();
    void FullCollapse();
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return FUpdateCount > 0; }
    int GetTextItem(const QString& text);

    // The text form: one line per node, (level - 1) tabs, text, CR LF, in
    // Windows-1252. Loading clears the outline first; a failed load raises
    // and leaves the nodes read so far.
    void SaveToStream(QIODevice& stream);
    void LoadFromStream(QIODevice& stream);
    void SaveToFile(const QString& fileName);
    void LoadFromFile(const QString& fileName);

    TOutlineStrings& Lines() { return FLines; }

    // Grid rows: one per visible node.
    int RowCount() const { return FRowCount; }
    int Row() const { return FRow; }
    void SetRow(int row);
    TTouchOutlineNode* VisibleNode(int row);  // raises "Outline index not found"
    int NodeRow(const TTouchOutlineNode* node) const;  // -1 when not visible

    // Pointer and key input after the grid's own handling.
    void ClickRow(int row);
    void PointerPressed();
    void DoubleClicked();
    void KeyPressed(int key, Qt::KeyboardModifiers modifiers);
    void CharTyped(QChar ch);

    QString ItemSeparator = QStringLiteral("\\");
    EOutlineChange OnExpand;
    EOutlineChange OnCollapse;

protected:
    // Hooks for the widget.
    virtual QObject* EventSender() { return nullptr; }
    virtual void Repaint() {}
    virtual void RepaintNode(TTouchOutlineNode*) {}
    virtual void RowChanged() {}
    virtual void Beep() {}
    virtual int PageRows() const { return 1; }
    // The application's error report; the default shows the message box.
    virtual void ShowOutlineError(const QString& message);
    // A node and its subtree are about to be destroyed.
    virtual void NodeRemoving(TTouchOutlineNode*) {}
    // Row count reset: true when it changed.
    bool ResetRowCount();
    // After loading: top-level nodes visible, row 0, the first node selected.
    virtual void Loaded();

private:
    friend class TTouchOutlineNode;
    friend class TOutlineStrings;
    enum class Attach { AddChild, AddSibling, Insert };

    int AttachNode(Attach mode, int index, const QString& text, TOutlineCode* data);
    TTouchOutlineNode* AttachRaw(Attach mode, TTouchOutlineNode* target, const QString& text, TOutlineCode* data);
    void RemoveNode(TTouchOutlineNode* node);
    TTouchOutlineNode* FindIndex(TTouchOutlineNode* from, int index);
    TTouchOutlineNode* NodeAt(int index);
    void AdjustExpandCount(TTouchOutlineNode* node, int delta);
    void CollapseQuietly(TTouchOutlineNode* node);
    TTouchOutlineNode* LastNode() const;
    static TTouchOutlineNode* DfsNext(TTouchOutlineNode* node);
    static TTouchOutlineNode* DfsPrev(TTouchOutlineNode* node);
    static int Compare(const TTouchOutlineNode* a, const TTouchOutlineNode* b);
    void RenumberUpTo(TTouchOutlineNode* node);
    // The places of a parent's children from `from` on.
    static void Renumber(TTouchOutlineNode* parent, int from);
    TTouchOutlineNode* VisibleAncestor(TTouchOutlineNode* node);
    void SelectNode(TTouchOutlineNode* node);
    void LoadLine(const QString& line, int& previousTabs, TTouchOutlineNode*& previous, bool first);
    int AddLine(const QString& text, TOutlineCode* data);

    TTouchOutlineNode* FRootNode = nullptr;
    TTouchOutlineNode* FGoodNode = nullptr;
    TTouchOutlineNode* FCurItem = nullptr;
    TTouchOutlineNode* FSelectedNode = nullptr;
    bool FBlockInsert = false;
    int FUpdateCount = 0;
    int FRowCount = 0;
    int FRow = 0;
    TOutlineStrings FLines;
};
