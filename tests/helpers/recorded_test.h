#pragma once

// A test of a patient as the running-test screen hands it to the database
// services: its record in the transfer buffer, with a recorded test's data
// (which does not compress much) in its data file.
#include "core/database_records.h"
#include "core/transfer_buffer.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// Fills the test (of the patient, by the protocol, its comment given) and
// saves it into the buffer; `seed` draws the data and moves on. False when
// the data file could not be written.
inline bool RecordedTest(TTESTRECORD& test, int32_t patient, int32_t protocol, const QString& comment, quint32& seed,
                         TTRANSFERBUFFER* buffer) {
    test.SetInteger(TTESTRECORD::SubjectRecordNumber, patient);
    test.SetInteger(TPROTOCOLRECORD::RecordNumber, protocol);
    test.SetString(TTESTRECORD::Comment, comment);
    QByteArray data(24 * 1024, Qt::Uninitialized);
    for (char& c : data) c = char((seed = seed * 1103515245u + 12345u) >> 24);
    QFile file(test.GetTempFile(kTestDataSlot));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) return false;
    file.close();
    test.SaveToBuffer(buffer);
    return true;
}
