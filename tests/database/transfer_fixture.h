#pragma once

// Transfer files as the operator makes them (the transfer options of the
// control center) and as a test makes them by hand.
#include "database_fixture.h"

#include "core/record_stream.h"
#include "database/normals_module.h"
#include "database/protocol_module.h"
#include "database/subjects_module.h"
#include "database/tests_module.h"
#include "database/exchange/transfer_file.h"
#include "touchkit/touch_radio.h"

#include <zlib.h>

#include <functional>

// Builds the patient, protocol, test and normal lists of the station over
// all their rows, as the screens show them.
inline void ListEverything(TSQLBASE& base) {
    base.Subjects().BuildList(0, 0, false, false, QString(), {});
    base.Protocols().BuildList(0, -1, 0, QString(), QString(), {}, {}, false, false);
    base.Tests().BuildList(-1, 0, 0, 0, 0, {}, {}, nullptr, nullptr, false);
    base.Normals().BuildList(-1, 0, 0, QString(), QString(), QString(), QString(), false);
}

// The transfer options of the page, set by `choose`, then Output File into
// the file of the folder; the boxes after the browser get the answers, and
// the box that says where a written file went is answered Ok (its text in
// `written`, empty when no file was written).
inline void ExportThroughOptions(TSQLBASE& base, int page, const std::function<void()>& choose, const QString& folder,
                                 const QString& name, const QList<BoxAnswer>& answers = {},
                                 QString* written = nullptr) {
    QString told;
    WhenModal([&](QWidget* dialog) {
        choose();
        ChooseFile(folder, name, QStringLiteral("Transfer"), answers + QList<BoxAnswer>{{QStringLiteral("Ok"), &told}});
        PushButton(dialog, QStringLiteral("Output File"));
        // Nothing written: no box says so.
        if (told.isEmpty()) ModalAnswerQueue::Instance().Drop();
        if (dialog->isVisible()) PushButton(dialog, QStringLiteral("Close"));
    });
    base.ShowTransferOptions(page);
    if (written) *written = told;
}

// Every patient of the station into the file of the folder (with their tests
// when asked), named.
inline void ExportEveryPatient(TSQLBASE& base, const QString& folder, const QString& name, bool tests) {
    ExportThroughOptions(
        base, 2,
        [&]() {
            base.SubjectAllRadio->SetDown(true);
            base.SubjectOnlyRadio->SetDown(false);
            base.SubjectTestsRadio->SetDown(tests);
            base.SubjectAnonymityRadio->SetDown(false);
        },
        folder, name);
}

// A transfer file from the given site made by hand: its header, the records
// `write` puts down, the index, then the header again with the index's place.
template <typename Write>
inline void WriteTransferFile(const QString& path, int32_t site, Write write) {
    TRECORDSTREAM stream(path, QIODevice::ReadWrite | QIODevice::Truncate);
    TransferFile::WriteHeader(stream, {0, QStringLiteral("1.0"), site});
    write(stream);
    const int32_t at = TransferFile::WriteIndex(stream, TransferFile::TKeyIndex{});
    stream.seek(0);
    TransferFile::WriteHeader(stream, {at, QStringLiteral("1.0"), site});
    stream.Finish();
}

// Raw deflate data that inflates to `size` zero bytes: a megabyte of zeros
// packed once into a block that carries nothing over (a full flush), that
// block again for every further megabyte, and the rest closing the stream.
// A few hundred kilobytes stand for hundreds of megabytes, made at once.
inline QByteArray ZeroBomb(qint64 size) {
    const auto pack = [](qint64 count, int flush) {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_RLE);
        const QByteArray zeros(qsizetype(count), '\0');
        QByteArray out(qsizetype(deflateBound(&z, uLong(count)) + 64), Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        z.avail_in = uInt(count);
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.resize(out.size() - qsizetype(z.avail_out));
        deflateEnd(&z);
        return out;
    };
    const QByteArray megabyte = pack(1 << 20, Z_FULL_FLUSH);
    QByteArray out;
    for (qint64 n = size >> 20; n > 0; --n) out.append(megabyte);
    out.append(pack(size & ((1 << 20) - 1), Z_FINISH));
    return out;
}
