#pragma once

#include "database/lock_wait.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>

// Saves of one row from several stations take turns, served in the order
// they came, so that none is passed by the others again and again. A save
// of its own first looks whether another station holds the row or waits
// for it (a turn of the row in use); when neither, it takes no turn and
// goes on at once. Otherwise it takes the next turn (TAKETURN numbers the
// turns and says, committed, whose turn it is in a slot of TURNS that no
// other turn holds, and the station holds that slot, never committed, in a
// transaction of its own beside its unit of work that waits for nothing: a
// slot another turn holds is passed over at once, so taking a turn never
// waits for a save of another row) and then waits in the engine, within
// the save's bound, for the slot of the turn before its own: the engine
// wakes it as the save of that turn lets go. A turn is let go once its unit
// of work has ended, or when its station goes, with its attachment.
// The slots are never removed: a wait that reads a row the engine has
// removed meanwhile can find another turn's row in its place and wait for
// that one instead (the engine then takes ten seconds to find that two
// saves wait for each other). The statements are prepared once per
// attachment. A database without TURNS (made before them), or whose users
// may not take them, takes no turns: its saves wait for the row as before.
// Main thread only, like the units of work.

// What a save found when it came to take its turn.
enum class TTurn {
    // No turns here (or the engine refused them, said in the log): the
    // save waits for the row itself.
    None,
    // Nobody held the row or waited for it: no turn taken, nothing waited
    // for.
    Free,
    // Another save held the row or its turn: this one took its turn and
    // waited until the saves before it let go of theirs.
    Waited,
};

// Takes the turn of the row for the unit of work open on the connection
// when the row or its turns are busy, and waits for the turn before it, at
// most `limit` milliseconds in all. Raises ERowBusy when that turn did not
// come to an end within the limit. A save that found the row free and then
// lost it at its lock to another (`raced`) takes its turn without looking:
// the row is busy, and a look could find it free again in the instant
// between two saves of the other station, which would pass it again and
// again.
TTurn TakeTurn(const QSqlDatabase& db, const TRowKey& row, qint64 limit, bool raced = false);
// The transaction parameters of the holding of the turns: it writes, reads
// what others committed of the slots they hold, and waits for nothing
// (TAKETURN tries the next slot where another turn holds one, so that
// taking a turn never waits for a save of another row).
QByteArray HoldingParameters();
// Lets go of the turns taken for the unit of work on the connection (its
// end).
void EndTurns(const QString& connectionName);
// The steps of a save of its own on its way to its rows, for the tests and
// the benchmark of turns, which follow where its time goes.
enum class TTurnStep {
    // It has taken its turn (none taken: no step), before it waits for the
    // turn before.
    Taken,
    // The turn before its own has ended (or there was none).
    TurnBefore,
    // Its waits for its rows are done.
    Row,
    // Its unit of work has begun afresh.
    Afresh,
};
// Tests and benchmarks only: called at each step (none: nothing called).
void SetTurnStepsForTests(std::function<void(TTurnStep)> hook);
// Tells the hook of the tests of a step.
void TellTurnStep(TTurnStep step);
