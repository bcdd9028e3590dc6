#pragma once

#include <QList>
#include <QString>

class TOutlineModel;

// One node of the diagnosis code tree: the text shown in the tree (also the
// code's description), the code stored in DIAGNOSIS_CODE (empty for a
// heading, which cannot be chosen), the node's index in the tree when it was
// built, the parent's id and the node's own id (its section name).
struct TCode {
    QString name;
    QString code;
    int outlineIndex = 0;
    QString parentId;
    QString id;
};

// The tree of diagnosis codes read from the diagnoses file: an INI file
// with one section per node, in file order. A section's name is the node's
// id, a path whose part before the last "." names the parent; its keys
// "name" and "code" give the text and the code. A node goes under the first
// earlier node whose id equals its parent id without regard to case, else to
// the top level.
class TDiagnosisCodes {
public:
    // A diagnoses file larger than this is not read.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

    // Reads the file into the node list; a missing or unreadable file
    // leaves the list empty, without a message; so does something there
    // that is not a file (a pipe, a device, a folder), which is not opened,
    // and a file larger than kMaxFileSize, both said once. Returns the node
    // count.
    int ReadCodeFile(const QString& fileName);
    // Reads the text of such a file.
    void ReadCodeText(const QByteArray& bytes);
    const QList<TCode>& Codes() const { return FCodes; }
    // The parent node's place in the list, -1 for the top level.
    int ParentOf(int i) const { return FParents.value(i, -1); }

    // Clears the tree and adds every node, in list order, as the last child
    // of its parent (at the top level when it has none), remembering each
    // node's index; each tree item carries its node's place in the list.
    // Nodes deeper than the tree takes (and what lies below them) are left
    // out quietly; their count is returned so that the caller can say so
    // once for the whole file.
    int BuildOutline(TOutlineModel& tree);
    // The node of a tree item (its index), or null for none.
    const TCode* NodeOfItem(TOutlineModel& tree, int itemIndex) const;
    // The name of the first node whose code equals the code, without regard
    // to case; empty for an empty code or one that no node carries.
    QString DescribeCode(const QString& code) const;

    // Looks for the text (without regard to case) in the items after
    // `startItem` (0: from the beginning), wrapping round to the first, each
    // item at most once. With `wholeWord` a match counts only when it ends
    // the item's text or a blank follows it. Only items whose parent is
    // expanded count. The first counting item's index, 0 for none.
    static int FindInTree(TOutlineModel& tree, int startItem, const QString& text, bool wholeWord);

private:
    QList<TCode> FCodes;
    QList<int> FParents;
};
