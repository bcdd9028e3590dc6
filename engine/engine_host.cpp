/*
 * Passes each engine host request straight to the test-method module's server object. Only three
 * calls add work of their own: a button-box line is decoded from Windows-1252 before it goes out,
 * a subject field filled through an out-parameter is handed back as the return value, and a server
 * with no host command function yet yields GLOBALCommand.
 */
#include "engine/engine_host.h"

#include "core/dll_server.h"
#include "core/win1252.h"

const TMODULELIST& TServerHost::MethodParameters() const { return server_.Definitions(); }

QString TServerHost::HostText(const QString& moduleName, int32_t index) {
    return server_.GetHostString(moduleName, index);
}

bool TServerHost::HostOption(int32_t index) { return server_.GetHostOption(index); }

int32_t TServerHost::HostInteger(int32_t index) { return server_.GetHostInteger(index); }

int32_t TServerHost::ReadButtonBoxKey() { return server_.ReadButtonBoxKey(); }

void TServerHost::ButtonBoxBeep(int32_t frequency, int32_t duration) { server_.ButtonBoxBeep(frequency, duration); }

void TServerHost::ButtonBoxText(int32_t line, const QByteArray& text) {
    // The engine hands over raw bytes, but the server takes a QString, so the bytes are decoded
    // first.
    server_.ButtonBoxText(line, FromWin1252(text));
}

QString TServerHost::SubjectField(int32_t index) {
    QString text;
    server_.GetSubjectField(index, text);
    return text;
}

int32_t TServerHost::GetCompatibleTests(TMODULELIST& list) { return server_.GetCompatibleTests(list); }

int32_t TServerHost::ReadRecord(const QString& key, TRECORDCLASS& record) { return server_.ReadRecord(key, record); }

int32_t TServerHost::SaveRecord(TRECORDCLASS& record) { return server_.SaveRecord(record); }

bool TServerHost::FindMatchingNormal(TRECORDCLASS& normal) { return server_.FindMatchingNormal(normal); }

THostCommand TServerHost::HostCommand() const {
    // A null server command is replaced by GLOBALCommand, so module clients always get a function
    // to call.
    return server_.HostCommand() ? server_.HostCommand() : &GLOBALCommand;
}
