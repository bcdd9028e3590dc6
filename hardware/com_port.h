#pragma once

#include "hardware/com_port_error.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The serial port component under the light meters and the button boxes.
// All instrument traffic is request and response: a command is written,
// then the reply is read or waited for. Reads and writes may be left
// pending and completed later with WaitForLastOperation; the waits poll
// TickCount(). No event thread runs, so the port raises no notifications
// besides OnOpen and OnClose; users poll InputCount.

enum TBaudRate {
    br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200,
    br38400, br56000, br57600, br115200
};
enum TPortType { ptCOM1, ptCOM2, ptCOM3, ptCOM4, ptCOM5 };
enum TParity { prNone, prOdd, prEven, prMark, prSpace };
enum TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TEvent {
    evRxChar, evTxEmpty, evRxFlag, evRing, evBreak, evCTS, evDSR, evError, evRLSD, evRx80Full
};
// A set of TEvent: bit (1 << event).
using TEvents = uint32_t;
constexpr TEvents kAllComEvents = (1u << 10) - 1;

enum TDtrFlowControl { dtrDisable, dtrEnable, dtrHandshake };
enum TRtsFlowControl { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };

struct TFlowControl {
    bool OutCtsFlow = false;
    bool OutDsrFlow = false;
    TDtrFlowControl ControlDtr = dtrDisable;
    TRtsFlowControl ControlRts = rtsDisable;
    bool XonXoffOut = false;
    bool XonXoffIn = false;
};

// Milliseconds. kComTimeoutAll (all ones) as the read interval with both
// read totals 0 means: a read returns at once with what is queued.
constexpr uint32_t kComTimeoutAll = 0xFFFFFFFFu;
struct TComTimeouts {
    uint32_t RdIntervalTO = kComTimeoutAll;
    uint32_t RdTotalTOMultiplier = 0;
    uint32_t RdTotalTOConstant = 0;
    uint32_t WrTotalTOMultiplier = 100;
    uint32_t WrTotalTOConstant = 1000;
};

// The baud rate of a TBaudRate value (110 .. 115200).
uint32_t BaudRateValue(TBaudRate rate);
// "COM1" .. "COM5".
QString PortName(TPortType port);

class TComport {
public:
    TComport();
    virtual ~TComport();
    TComport(const TComport&) = delete;
    TComport& operator=(const TComport&) = delete;

    TBaudRate BaudRate = br9600;
    TPortType Port = ptCOM1;
    TParity Parity = prNone;
    TStopBits StopBits = sbOneStopBit;
    TEvents Events = kAllComEvents;
    int32_t WriteBufSize = 1024;
    int32_t ReadBufSize = 1024;
    TFlowControl FlowControl;
    TComTimeouts Timeouts;
    std::function<void(TComport*)> OnOpen;
    std::function<void(TComport*)> OnClose;

    uint8_t DataBits() const { return dataBits_; }
    // Stored clamped to 5..8.
    void SetDataBits(int bits);

    bool Connected() const { return fd_ >= 0; }
    // The device path of the open port (empty when closed).
    QString DevicePath() const { return devicePath_; }

    virtual void Open();
    virtual void Close();
    // Bytes written or read; -1 when the operation is left pending.
    int Write(const void* buffer, int count, bool wait);
    int Read(void* buffer, int count, bool wait);

    virtual int InputCount();
    virtual int OutputCount();
    // True when output is not held back by that signal.
    virtual bool CTSState();
    virtual bool DSRState();
    virtual bool RLSDState();
    virtual void PurgeInput();
    virtual void PurgeOutput();
    virtual bool PendingOperations() const;
    // Completes the most recent pending operation: its byte count, or -2
    // when nothing is pending.
    virtual int WaitForLastOperation();
    virtual void AbortAllOperations();

protected:
    // Lets the processor rest for up to `ms` milliseconds, returning early
    // when input arrives. Used inside the polling waits of the instruments.
    void Idle(int ms = 1);

private:
    struct Operation;
    void SetUp();
    bool Progress(Operation& op);
    void ProgressAll();
    bool OlderUnfinished(const Operation& op) const;
    void DropOperation(const Operation* op);
    int Submit(std::unique_ptr<Operation> op, bool wait);

    int fd_ = -1;
    uint8_t dataBits_ = 8;
    QString devicePath_;
    std::vector<std::unique_ptr<Operation>> stack_;
};
