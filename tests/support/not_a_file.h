#pragma once

#include <QString>

// What stands at a file's name instead of the file: a pipe (opening it
// waits for a writer for ever), a link to one, or a link to the device
// /dev/zero (reading it never ends).
enum class TNotAFile { Pipe, LinkToPipe, LinkToDevice };

struct TNotAFileKind {
    TNotAFile kind;
    const char* name;
};
inline constexpr TNotAFileKind kNotAFileKinds[] = {{TNotAFile::Pipe, "a pipe"},
                                                   {TNotAFile::LinkToPipe, "a link to a pipe"},
                                                   {TNotAFile::LinkToDevice, "a link to /dev/zero"}};

// The program's words for what stands there.
QString NotAFileWords(TNotAFile kind);

// Puts it at `path` in place of what was there; the pipe a link leads to
// goes into the folder `elsewhere`. False when it cannot be made.
bool LayNotAFile(const QString& path, TNotAFile kind, const QString& elsewhere);
