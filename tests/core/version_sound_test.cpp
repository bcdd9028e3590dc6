/*
 * Checks that a four-field version string maps to a release date and a short version, that the
 * running program's own build version can be read, and that sound cues play a file from the
 * program folder only while sounds are on. The sound test swaps in a player that records file
 * names and points the program at a temporary folder.
 */
#include "core/program_folder.h"
#include "core/sound_cue.h"
#include "core/version_info.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST(VersionInfo, ReleaseDateAndShortVersion) {
    // A version with exactly four fields gives a date from its third field; three or five fields,
    // or an empty string, give empty results rather than throwing.
    const struct {
        const char* version;
        const char* date;
        const char* shortVersion;
    } cases[] = {
        {"3.2004.0115.123", "15 Jan 2004", "3.1.2.3"},
        {"3.2004.1231.100", "31 Dec 2004", "3.1.0.0"},
        {"3.2004.0115.7", "15 Jan 2004", "3.0.0.7"},
        {"3.2004.0115", "", ""},
        {"3.2004.0115.7.1", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VersionToReleaseDate(QString::fromLatin1(c.version)), QString::fromLatin1(c.date)) << c.version;
        EXPECT_EQ(VersionToShortVersion(QString::fromLatin1(c.version)), QString::fromLatin1(c.shortVersion))
            << c.version;
    }
    // Malformed or out-of-range month digits in an otherwise four-field version throw instead of
    // giving empty text.
    EXPECT_THROW(VersionToReleaseDate(QStringLiteral("3.2004.13x5.1")), ETAMRIXERROR);
    EXPECT_THROW(VersionToReleaseDate(QStringLiteral("3.2004.1315.1")), ETAMRIXERROR);
    EXPECT_THROW(VersionToShortVersion(QStringLiteral("3.2004.0115.x")), ETAMRIXERROR);
    EXPECT_FALSE(IsWindowsNT());
}

TEST(VersionInfo, ReadsTheBuildVersionOfAProgramFile) {
    TVerInfoRes info(QCoreApplication::applicationFilePath());
    EXPECT_EQ(info.GetVersionText(0), QStringLiteral(TAMRIX_FILE_VERSION));
    EXPECT_EQ(info.GetVersionText(1), QStringLiteral(TAMRIX_FILE_VERSION));
    EXPECT_EQ(info.GetVersionText(2), QStringLiteral("Unknown"));
    EXPECT_EQ(info.GetVersionText(3), QString());
    EXPECT_FALSE(VersionToReleaseDate(info.GetVersionText(0)).isEmpty());
    EXPECT_EQ(TVerInfoRes::GetOSText(0x40004), QStringLiteral("Designed for Win32 API, running on Windows/NT"));
    EXPECT_EQ(TVerInfoRes::GetOSText(0x10001), QStringLiteral("Designed for 16-bit Windows, running on MS-DOS"));
    // A path with no version resource throws when the object is built.
    EXPECT_THROW(TVerInfoRes(QStringLiteral("/nonexistent/program")), ENoVerInfoError);
}

TEST(SoundCue, PlaysTheFileOfItsKindOnlyWithTheOptionOn) {
    TestFolder folder;
    folder.Write(QStringLiteral("TXWAV1.WAV"), "RIFF");
    folder.Write(QStringLiteral("txwav2.wav"), "RIFF");
    SetProgramFolder(folder.Path());
    QStringList played;
    // The player records only the file name, so the expected list does not depend on the temporary
    // folder's path.
    SetSoundPlayer([&](const QString& path) { played << QFileInfo(path).fileName(); });

    SetPlaySounds(false);
    PlaySoundCue(-1);
    EXPECT_TRUE(played.isEmpty());

    SetPlaySounds(true);
    // Kinds -1 and -3 both play TXWAV1.WAV and -2 plays txwav2.wav, while 0, 1 and -4 play
    // nothing.
    for (int kind : {-1, -2, -3, 0, 1, -4}) PlaySoundCue(kind);
    EXPECT_EQ(played, (QStringList{"TXWAV1.WAV", "txwav2.wav", "TXWAV1.WAV"}));

    // A missing file plays nothing.
    played.clear();
    TestFolder empty;
    SetProgramFolder(empty.Path());
    PlaySoundCue(-1);
    EXPECT_TRUE(played.isEmpty());

    // Clears the shared sound settings, so later tests start with sounds off, no player and no
    // program folder.
    SetPlaySounds(false);
    SetSoundPlayer({});
    SetProgramFolder(QString());
}
