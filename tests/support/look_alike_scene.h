#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// A file the system names ("AMB.COL") and one named like it but for case
// ("amb.col"), laid in a folder as a caller of the one look-up of named
// files meets them.
struct TLookAlike {
    QString exact;
    QString lookAlike;
    QByteArray bytes;  // what the look-alike holds
    // What the caller's outcome shows when it took the look-alike.
    QString taken;
};

// Runs `run` (the real module doing its work with the file; it returns
// what the module did and said, the folder's path written "<folder>") in
// three scenes laid afresh in `folder`, and checks through gtest that the
// name's file is the one of its exact name whatever is there:
// - the exact name a symbolic link leading nowhere (a share not mounted)
//   with the look-alike beside it: the caller does as with the link alone
//   (refuses it as missing or unreadable), never takes the look-alike and
//   leaves it as it was;
// - the look-alike alone is taken (so the caller really looks the name up).
void ExpectTheExactNameBeforeALookAlike(const QString& folder, const TLookAlike& file,
                                        const std::function<QString()>& run);
