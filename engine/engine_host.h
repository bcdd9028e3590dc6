#pragma once

#include "core/host_command.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class TDLLSERVER;
class TMODULELIST;
class TRECORDCLASS;

// TEngineHost: what the test engine asks of the program around it: the
// test-method module's parameters, the host's texts, options and integers,
// the button box, the current patient and the database services. In the
// program the test-method module's server object answers (TServerHost);
// tests record the calls.
class TEngineHost {
public:
    virtual ~TEngineHost() = default;

    // The test-method module's parameter lines (name=items|descriptor), as
    // the registry hands them over with the initialise command.
    virtual const TMODULELIST& MethodParameters() const = 0;
    // Host text index of the named module: -5 the system colour line, -4 its
    // description, -3 its icon file; 0 and up the registry's texts (3 the
    // program folder).
    virtual QString HostText(const QString& moduleName, int32_t index) = 0;
    virtual bool HostOption(int32_t index) = 0;
    virtual int32_t HostInteger(int32_t index) = 0;

    // The button box: the key pressed since the last read (0 none), a beep,
    // and a display line as Windows-1252 bytes (192-201 are its bar glyphs).
    virtual int32_t ReadButtonBoxKey() = 0;
    virtual void ButtonBoxBeep(int32_t frequency, int32_t duration) = 0;
    virtual void ButtonBoxText(int32_t line, const QByteArray& text) = 0;

    // The database services: a field of the current patient, the compatible
    // tests, reading and saving records, matching a normal record.
    virtual QString SubjectField(int32_t index) = 0;
    virtual int32_t GetCompatibleTests(TMODULELIST& list) = 0;
    virtual int32_t ReadRecord(const QString& key, TRECORDCLASS& record) = 0;
    virtual int32_t SaveRecord(TRECORDCLASS& record) = 0;
    virtual bool FindMatchingNormal(TRECORDCLASS& normal) = 0;

    // The host command function through which the engine's module clients
    // reach their modules.
    virtual THostCommand HostCommand() const = 0;
};

// The host as the test-method module's server object reaches it. Before the
// server has been initialised every call answers 0, false or the empty text,
// as the server itself does, and its parameter list is empty.
class TServerHost : public TEngineHost {
public:
    explicit TServerHost(TDLLSERVER& server) : server_(server) {}

    TDLLSERVER& Server() const { return server_; }

    const TMODULELIST& MethodParameters() const override;
    QString HostText(const QString& moduleName, int32_t index) override;
    bool HostOption(int32_t index) override;
    int32_t HostInteger(int32_t index) override;
    int32_t ReadButtonBoxKey() override;
    void ButtonBoxBeep(int32_t frequency, int32_t duration) override;
    void ButtonBoxText(int32_t line, const QByteArray& text) override;
    QString SubjectField(int32_t index) override;
    int32_t GetCompatibleTests(TMODULELIST& list) override;
    int32_t ReadRecord(const QString& key, TRECORDCLASS& record) override;
    int32_t SaveRecord(TRECORDCLASS& record) override;
    bool FindMatchingNormal(TRECORDCLASS& normal) override;
    // The server's own host command function; the program's GLOBALCommand
    // while the server has none yet.
    THostCommand HostCommand() const override;

private:
    TDLLSERVER& server_;
};
