#pragma once

#include "database/lock_wait.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>

// Saves of one row from several stations take turns, served in the order
// they came, so that none waits past the others again and again. Each save
// of its own takes the next turn of the row before it holds the row
// (TAKETURN counts the turns in a committed row of TURNS and holds the
// row of this turn, never committed, in a transaction of the station's own
// beside its unit of work), then waits in the engine until the save of
// the turn before it lets go of its turn: the engine wakes it as that
// save's transaction ends, whoever else waits (and where the engine misses
// waking it, it looks again a second later: EngineWaitParameters). The
// turn is let go when the unit of work it was taken for ends (after its
// commit), or when its station goes, with its attachment. A database
// without TURNS (made before they were), or whose users may not take them,
// takes no turns: its saves wait for the row as before. Main thread only,
// like the units of work.

// Takes the next turn of the row for the unit of work open on the
// connection, and waits for the turn before it, at most `limit`
// milliseconds: whether it waited for another save (the save of the turn
// before still held its turn when this one came to it; a turn let go long
// before, as that of this station's previous save of the row, is no wait).
// Raises ERowBusy when the turn before did not come to an end within the
// limit. A turn the engine refuses for any other reason is not taken (and
// said in the log): the save then waits for the row itself.
bool TakeTurn(const QSqlDatabase& db, const TRowKey& row, qint64 limit);
// Lets go of the turns taken for the unit of work on the connection (its
// end).
void EndTurns(const QString& connectionName);
// Tests only: called each time a save has taken its turn, before it waits
// for the turn before it (none: no call).
void SetTurnTakenForTests(std::function<void()> hook);
