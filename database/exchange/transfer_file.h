#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <cstdint>

class TRECORDSTREAM;

// The frame of a transfer file (".EXP"): a header record (type 240) that
// names the program version and the site that wrote the file and points at
// the key index, the data records, and the key index record (type 255) that
// lists the numbers of the records in the file, so that a later export can
// append to the file without writing a record twice.
namespace TransferFile {

constexpr int kHeaderType = 240;
constexpr int kIndexType = 255;

// Record numbers in the order they were written, each once.
class TNumbers {
public:
    // False (and nothing added) when the number is in the list already.
    bool Add(int32_t number);
    bool Contains(int32_t number) const { return FSeen.contains(number); }
    const QList<int32_t>& Numbers() const { return FOrder; }
    int Count() const { return int(FOrder.size()); }

private:
    QList<int32_t> FOrder;
    QSet<int32_t> FSeen;
};

// The five lists of the key index, in the order the index holds them.
struct TKeyIndex {
    TNumbers subjects;
    TNumbers protocols;
    TNumbers tests;
    TNumbers diagnoses;
    TNumbers normals;
};

struct THeader {
    int32_t indexPosition = 0;
    QString versionText;
    int32_t site = 0;
};

// Writes the header record at the stream's position.
void WriteHeader(TRECORDSTREAM& stream, const THeader& header);
// Reads the header record at the stream's position. Raises ETAMRIXERROR when
// it is not one (the record stream's signature error for a foreign file).
THeader ReadHeader(TRECORDSTREAM& stream);
// Ends the open record, writes the key index record at the position and
// gives that position. Raises ETAMRIXERROR when the file would grow past
// what the header's 32-bit position can point at.
int32_t WriteIndex(TRECORDSTREAM& stream, const TKeyIndex& index);
// Reads the key index record at the position into the lists. Every count is
// checked against the record; raises ETAMRIXERROR for a position or record
// that does not hold an index.
void ReadIndex(TRECORDSTREAM& stream, qint64 position, TKeyIndex& index);

}  // namespace TransferFile
