#pragma once

// Record bytes built by hand, field by field, as the file layout gives them.

#include <QByteArray>
#include <QtEndian>
#include <cstdint>
#include <cstring>

class Body {
public:
    Body& I(int32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        bytes_.append(b, 4);
        return *this;
    }
    Body& Zeros(int n) {
        for (int k = 0; k < n; ++k) I(0);
        return *this;
    }
    Body& D(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        char b[8];
        qToLittleEndian(bits, b);
        bytes_.append(b, 8);
        return *this;
    }
    Body& S(const QByteArray& text) {
        I(static_cast<int32_t>(text.size()));
        bytes_.append(text);
        return *this;
    }
    Body& Raw(const QByteArray& raw) {
        bytes_.append(raw);
        return *this;
    }
    const QByteArray& Bytes() const { return bytes_; }
    // Header ("TMX", type, version, tag 0, length) and the body padded to 4.
    QByteArray Record(int type, int32_t version) const {
        QByteArray body = bytes_;
        while (body.size() % 4) body.append('\0');
        QByteArray out("TMX");
        out.append(static_cast<char>(type));
        Body header;
        header.I(version).I(0).I(static_cast<int32_t>(body.size()));
        return out + header.Bytes() + body;
    }

private:
    QByteArray bytes_;
};
