#pragma once

#include <QByteArray>

// A diagnoses file of `depth` sections, each under the one before
// ("[1]", "[1.1]", "[1.1.1]", ...), named "Level n" with code "Ln".
inline QByteArray DeepCodeFile(int depth) {
    QByteArray text;
    QByteArray id = "1";
    for (int level = 1; level <= depth; ++level) {
        text += "[" + id + "]\r\nname=Level " + QByteArray::number(level) + "\r\ncode=L" + QByteArray::number(level) +
                "\r\n";
        id += ".1";
    }
    return text;
}
