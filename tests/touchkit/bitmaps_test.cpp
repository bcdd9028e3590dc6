/*
 * Checks the touch kit's shared resources: each named kit bitmap loads and is drawn onto a sheet
 * in 50-pixel cells, and an unknown name gives a null pixmap. A TTouchDialog ignores Escape and
 * Return and answers 2 when it is closed. A sound cue can play a small WAV file that the test
 * builds in its program folder.
 */
#include "touch_test_support.h"
#include "touchkit/touch_bitmaps.h"
#include "touchkit/touch_dialog.h"

#include <QLabel>
#include <QPainter>
#include <QTest>

TEST_F(TouchKitTest, EveryKitBitmapIsThere) {
    const QStringList names = {"KEYBOARD", "SWON",     "SWOFF",   "SWONDIS",       "SWOFFDIS",       "ARROW1L",
                               "ARROW1R",  "BFOCUSDASH", "BFLOPPY", "BHARD",         "BNETWORK",       "BCDROM",
                               "BRAM",     "BOPENFOLDER", "BCLOSEDFOLDER", "BCURRENTFOLDER", "BEXECUTABLE",
                               "BUNKNOWNFILE", "PLUS", "MINUS",   "OPEN",          "CLOSED",         "LEAF"};
    QImage sheet(names.size() * 50, 50, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int left = 0;
    for (const QString& name : names) {
        const QPixmap bitmap = TouchBitmap(name);
        EXPECT_FALSE(bitmap.isNull()) << name.toStdString();
        painter.drawPixmap(left + 2, 2, bitmap);
        left += 50;
    }
    painter.end();
    EXPECT_EQ(TouchBitmapSize(QStringLiteral("SWON")), QSize(45, 45));
    EXPECT_TRUE(TouchBitmap(QStringLiteral("NOSUCH")).isNull());
    // Asking for a size gives a pixmap scaled to exactly that size.
    EXPECT_EQ(TouchBitmap(QStringLiteral("PLUS"), QSize(18, 18)).size(), QSize(18, 18));
    // The sheet is grabbed only when the grab folder variable is set, so an ordinary run writes no
    // image.
    if (!qEnvironmentVariable("TAMRIX_GRAB_DIR").isEmpty()) {
        QLabel label;
        label.setPixmap(QPixmap::fromImage(sheet));
        label.resize(sheet.size());
        SaveGrab(&label, QStringLiteral("bitmaps"));
    }
}

TEST_F(TouchKitTest, TouchDialogAnswersTwoOnCloseAndIgnoresEscape) {
    TTouchDialog dialog;
    WhenModal([&](QWidget* w) {
        // Neither key may close the dialog, so it is still visible until close() makes exec()
        // return 2.
        QTest::keyClick(w, Qt::Key_Escape);
        QTest::keyClick(w, Qt::Key_Return);
        EXPECT_TRUE(w->isVisible());
        w->close();
    });
    EXPECT_EQ(dialog.exec(), 2);
}

TEST(TouchSoundPlayer, PlaysARealWaveFileWithoutAudioTrouble) {
    TestFolder folder;
    // 0.01 s of 8-bit mono silence at 8000 Hz.
    QByteArray samples(80, char(0x80));
    QByteArray wav;
    // The WAV header fields are written little-endian, lowest byte first.
    auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) wav += char((v >> (8 * i)) & 0xFF); };
    auto u16 = [&](quint16 v) { wav += char(v & 0xFF); wav += char(v >> 8); };
    // RIFF size is the 36 header bytes after it plus the samples; the fmt chunk is 16 bytes: PCM,
    // mono, 8000 Hz, 8000 bytes a second, 1-byte blocks, 8 bits.
    wav += "RIFF"; u32(36 + samples.size()); wav += "WAVEfmt "; u32(16); u16(1); u16(1); u32(8000); u32(8000);
    u16(1); u16(8); wav += "data"; u32(samples.size()); wav += samples;
    folder.Write(QStringLiteral("TXWAV1.WAV"), wav);
    SetProgramFolder(folder.Path());
    InitTouchKit();
    SetPlaySounds(true);
    PlaySoundCue(-1);
    PlaySoundCue(-3);
    // The wait gives playback time to start before sounds are switched off.
    QTest::qWait(50);
    SetPlaySounds(false);
    // The program-wide sound player and program folder are cleared so that later tests do not
    // inherit them.
    SetSoundPlayer({});
    SetProgramFolder(QString());
}
