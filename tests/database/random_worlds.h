#pragma once

// What the tests of random worlds between stations share: the people a
// world's records are of, the text of a record's tests, and the database a
// side of a world is written into (made from the template, with the one
// protocol every test of a world is recorded with).
#include "station_fixture.h"

namespace {

// One of the people of a world, and how each record of him reads.
struct TTruth {
    QString family, first;
    QDate born;
    QString code;
    int moment = 0;  // 1 or 2; 0: none (a legacy record)
};

// The people of a world: two or three, named from `names` (namesakes
// among them, told apart by their dates of birth and hospital numbers,
// which a record may leave out but never tells otherwise); one in `legacy`
// entered at no moment, the others at one of two. `pick(n)` draws a number
// below n.
QList<TTruth> DrawPeople(const std::function<int(int)>& pick, const char* const (&names)[4][2], int legacy) {
    QList<TTruth> truths;
    const int people = 2 + pick(2);
    for (int t = 0; t < people; ++t) {
        const auto& name = names[pick(4)];
        truths << TTruth{QString::fromUtf8(name[0]), QString::fromUtf8(name[1]), QDate(1950 + 10 * t, 1, 1),
                         QStringLiteral("RX-%1").arg(t + 1), pick(legacy) == 0 ? 0 : 1 + pick(2)};
    }
    return truths;
}

// A name as a station may have it typed, which reads as the name itself:
// `how` 0 with a zero-width space after its first letter, 1 with a soft
// hyphen before it and a word joiner after it, 2 with its accents written
// apart (each after its letter, as normalisation form D has them).
QString Spelled(const QString& name, int how) {
    switch (how) {
        case 0: return name.left(1) + QChar(0x200B) + name.mid(1);
        case 1: return QChar(0x00AD) + name + QChar(0x2060);
        default: return name.normalized(QString::NormalizationForm_D);
    }
}

// The days of a record's tests, as a world's text lists them.
QString DaysText(const QList<int>& days) {
    QStringList texts;
    for (const int day : days) texts << QString::number(day);
    return texts.join(QLatin1Char(','));
}

}  // namespace

class RandomWorldTest : public StationExchangeTest {
protected:
    // The protocol every test of a world is recorded with, and the moment
    // it (and each test) was made.
    static constexpr int32_t kWorldProtocol = (1 << 20) + 1;
    static QDateTime WorldMade() { return QDateTime(QDate(2019, 1, 1), QTime(0, 0)); }

    // A database file of the files' folder made from the template (named),
    // B connected to it: the world's protocol and what `write` writes, in
    // one transaction. A source stays connected, to be exported and copied;
    // any other file is let go of.
    QString WorldDatabase(const QString& name, bool source, const std::function<void(TSQLBASE&)>& write) {
        const QString file = FreshDatabase(name);
        TSQLBASE& base = At(b_);
        EXPECT_TRUE(base.ConnectToFile(file));
        QSqlDatabase db = base.Database();
        EXPECT_TRUE(db.transaction());
        Stamp(base,
              QStringLiteral("INSERT INTO PROTOCOL (PROTOCOL_NO, METHOD_MODULE, STIMULUS_MODULE, DESCRIPTION, "
                             "CREATION_DATE, LAST_UPDATED, PROTOCOL_FLAGS, DELETED) VALUES (?, 'VEPERG', "
                             "'GLINTROVER', 'P', ?, ?, 0, 0)"),
              {kWorldProtocol, WorldMade(), WorldMade()});
        write(base);
        EXPECT_TRUE(db.commit());
        if (!source) base.SetConnected(false);
        return file;
    }
};
