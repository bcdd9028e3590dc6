#pragma once

#include "hardware/com_port.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// The hand-held button box with which the operator drives a test, and which
// gives acoustic and text feedback.
class TBUTTONBOX : public TComport {
public:
    // The key code of a key event, 0 when none.
    virtual int ReadKey() = 0;
    virtual void Beep(int mode, int duration, int frequency) = 0;
    virtual void ShowText(int line, const QString& text) = 0;
};

// Index of the table entry nearest to value (smallest absolute difference;
// a tie keeps the lower index).
int NearestIndex(const int* table, int size, int value);

// The MWX box: one-letter commands with digit arguments, one-byte replies,
// a two-line display and an information block.
class TMWX : public TBUTTONBOX {
public:
    static constexpr int kTones[10] = {2000, 1000, 666, 500, 400, 333, 285, 250, 222, 200};
    static constexpr int kDurations[8] = {3, 5, 10, 20, 50, 75, 100, 128};

    // Sends the letter, n argument bytes and a 0 byte. With convert, the
    // degree and superscript-two signs become the display's own codes. With
    // wait, the reply byte (0..255); without, -1. -1 also when the port is
    // closed.
    int MWXCommand(char letter, const uint8_t* arguments, bool convert, bool wait, int n);
    int MWXReadInfo(int index);
    // 0 information byte 5, 1 serial number, 2 type, 3 version, 4 the reply
    // of "H"; other kinds 0.
    int MWXGetInfo(int kind);
    // Command "J" with the register and the value, each as three decimal
    // digits (value and 255); the box's one-byte reply.
    int MWXWriteInfo(int index, int value);
    // 0 writes information byte 5 (contrast), 1 the serial number into bytes
    // 2 (low) and 3 (high), 2 byte 0 (type); other kinds nothing. The cached
    // value of that kind is read again the next time it is asked.
    void MWXSetInfo(int kind, int value);
    // Options 0, 1 and 2 are bits 0, 1 and 2 of information byte 4: a key
    // press raises the interrupt line, beeps, gives a trigger. Option 3 (the
    // backlight) reads as false; other options false.
    bool MWXGetOption(int option);
    // Options 0 to 2 set or clear their bit of byte 4 (read, changed and
    // written back); option 3 sends "B" with "1" or "0" (backlight).
    void MWXSetOption(int option, bool on);
    void ClearText();

    void Open() override;
    int ReadKey() override;
    void Beep(int mode, int duration, int frequency) override;
    // Line 0 or 1 shows the text there; a negative line clears the display.
    void ShowText(int line, const QString& text) override;

private:
    void Pause(int64_t ms);
    int info_[4] = {0, 0, 0, 0};  // information byte 5, serial, type, version
};

// The MWY box: sends a bit mask of the keys held, takes one tone byte.
class TMWY : public TBUTTONBOX {
public:
    static constexpr int kTones[16] = {2000, 1000, 666, 500, 400, 333, 285, 250,
                                       222,  200,  181, 166, 154, 143, 133, 125};
    static constexpr int kDurations[4] = {100, 200, 400, 800};

    void Open() override;
    int ReadKey() override;
    void Beep(int mode, int duration, int frequency) override;
    void ShowText(int line, const QString& text) override;

private:
    int lastMask_ = -1;
};
