/*
 * Reads and writes the frame records of a transfer file through TRECORDSTREAM. The header's record
 * tag carries the key index position, and the key index record holds five number lists. WriteIndex
 * closes whatever record the caller left open, notes where the stream stands and writes the index
 * there; that returned position is what a header then carries. ReadIndex seeks to such a position
 * and adds the stored numbers to the given lists, which it does not clear first.
 */
#include "database/exchange/transfer_file.h"

#include "core/record_stream.h"
#include "core/tamrix_error.h"

#include <limits>

namespace TransferFile {

// The set answers the duplicate check, and the list keeps the order of first arrival: adding 7, 3,
// 7 leaves Numbers() as [7, 3] and returns false for the second 7.
bool TNumbers::Add(int32_t number) {
    if (FSeen.contains(number)) return false;
    FSeen.insert(number);
    FOrder.append(number);
    return true;
}

void WriteHeader(TRECORDSTREAM& stream, const THeader& header) {
    // The index position travels as the record's tag, which ReadHeader takes back through
    // RecordTag.
    stream.BeginWriteRecord(kHeaderType, 0, header.indexPosition);
    StreamWriteText(stream, header.versionText);
    StreamWriteInteger(stream, header.site);
    stream.EndWriteRecord();
}

THeader ReadHeader(TRECORDSTREAM& stream) {
    stream.BeginReadRecord(kHeaderType);
    THeader header;
    header.indexPosition = stream.RecordTag();
    header.versionText = stream.ReadText();
    header.site = stream.ReadInteger();
    stream.EndReadRecord();
    return header;
}

int32_t WriteIndex(TRECORDSTREAM& stream, const TKeyIndex& index) {
    // The open record is ended before the position is taken, so the index begins after its last
    // byte.
    stream.EndWriteRecord();
    const qint64 position = stream.pos();
    // The stream position is 64-bit but THeader::indexPosition is 32-bit.
    if (position > std::numeric_limits<int32_t>::max())
        throw ETAMRIXERROR(QStringLiteral("The transfer file has grown too large for its key index"));
    stream.BeginWriteRecord(kIndexType, 0, 0);
    // This list order must match the one in ReadIndex.
    for (const TNumbers* list : {&index.subjects, &index.protocols, &index.tests, &index.diagnoses, &index.normals}) {
        StreamWriteInteger(stream, list->Count());
        for (int32_t number : list->Numbers()) StreamWriteInteger(stream, number);
    }
    stream.EndWriteRecord();
    return int32_t(position);
}

void ReadIndex(TRECORDSTREAM& stream, qint64 position, TKeyIndex& index) {
    // A record still being read is closed before the seek.
    if (stream.Reading()) stream.EndReadRecord();
    // Positions inside the stream's header area or at or past the end are refused before seeking.
    if (position < TRECORDSTREAM::kHeaderSize || position >= stream.size() || !stream.seek(position))
        throw ETAMRIXERROR(QStringLiteral("The key index position %1 of the transfer file is not in the file, "
                                          "the file may be damaged")
                               .arg(position));
    stream.BeginReadRecord(kIndexType);
    TNumbers* lists[5] = {&index.subjects, &index.protocols, &index.tests, &index.diagnoses, &index.normals};
    for (TNumbers* list : lists) {
        const int32_t count = stream.ReadInteger();
        // Each stored number takes 4 bytes, so a count of 3 with 10 body bytes left needs 12 and
        // is refused; a negative count is refused as well.
        if (count < 0 || qint64(count) * 4 > stream.BodyLength() - stream.BodyPosition())
            throw ETAMRIXERROR(QStringLiteral("The key index of the transfer file holds a count of %1 that does "
                                              "not fit its record, the file may be damaged")
                                   .arg(count));
        // A number repeated in the file is kept once, since Add drops it.
        for (int32_t i = 0; i < count; ++i) list->Add(stream.ReadInteger());
    }
    stream.EndReadRecord();
}

}  // namespace TransferFile
