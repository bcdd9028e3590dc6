/*
 * Pins down how TIniFile reads, edits and writes INI text, and how ReadSettingsSection lays a
 * local settings file over the defaults. A TIniFile is filled by LoadFromBytes or Load, queried by
 * section and key without regard to case, and written back by ToBytes or Save. A later
 * LoadFromBytes on the same object replaces what it held. The file cases run inside a TestFolder,
 * and the merge case reads its result through a TMODULELIST.
 */
#include "core/ini_file.h"
#include "core/module_list.h"
#include "core/settings_section.h"
#include "core/tamrix_error.h"
#include "support/test_support.h"

#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

// Key and value are trimmed around the first '=', so " VERSION = 2 " gives "VERSION=2". Blank
// lines inside a section are left out and a bare line stays. The later "[modules]" header adds its
// lines to the first section, whose name keeps its first spelling "Modules".
TEST(IniFile, ReadsSectionsAndKeysWithoutRegardToCaseAndKeepsOrder) {
    TIniFile ini;
    ini.LoadFromBytes(QByteArray("; comment\r\n[Modules]\r\n VERSION = 2 \r\nZeta=HARDWARE\r\nalpha=STIMULUS\r\n"
                                 "\r\nbare line\n[GLOBAL]\nKey=a=b\n[modules]\nLate=X\n"));
    EXPECT_EQ(ini.SectionLines(QStringLiteral("MODULES")),
              (QStringList{"VERSION=2", "Zeta=HARDWARE", "alpha=STIMULUS", "bare line", "Late=X"}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("global"), QStringLiteral("KEY")), QStringLiteral("a=b"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("GLOBAL"), QStringLiteral("none"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(ini.SectionNames(), (QStringList{"Modules", "GLOBAL"}));
    EXPECT_FALSE(ini.HasSection(QStringLiteral("MISSING")));
    EXPECT_TRUE(ini.SectionLines(QStringLiteral("MISSING")).isEmpty());
}

// An existing key is rewritten in place under its stored spelling "Backup Date". A new key goes
// after the section's last non-blank line and before its blank one, and a new section goes at the
// end. Untouched lines such as "Other = x " keep their spaces byte for byte.
TEST(IniFile, WriteStringChangesOneLineAndLeavesEverythingElseByteForByte) {
    const QByteArray before("; kept\r\n[DATABASE]\r\nBackup Date=1|SRN:0:30:0:0:0:0\r\nOther = x \r\n\r\n[GLOBAL]\r\nA=1\r\n");
    TIniFile ini;
    ini.LoadFromBytes(before);
    ini.WriteString(QStringLiteral("database"), QStringLiteral("BACKUP DATE"), QStringLiteral("46000|SRN:0:30:0:0:0:0"));
    ini.WriteString(QStringLiteral("DATABASE"), QStringLiteral("New"), QStringLiteral("n"));
    ini.WriteString(QStringLiteral("EXTRA"), QStringLiteral("K"), QStringLiteral("v"));
    EXPECT_EQ(ini.ToBytes(), QByteArray("; kept\r\n[DATABASE]\r\nBackup Date=46000|SRN:0:30:0:0:0:0\r\nOther = x \r\n"
                                        "New=n\r\n\r\n[GLOBAL]\r\nA=1\r\n[EXTRA]\r\nK=v\r\n"));
}

// Every byte except CR and LF, NUL included, survives load and write unchanged, and so does a
// 200000-character value.
TEST(IniFile, LinesOfAnyLengthAndAnyBytesSurviveARoundTrip) {
    QByteArray bytes("[S]\r\nlong=");
    bytes += QByteArray(200000, 'x');
    bytes += "\r\nbytes=";
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n') bytes += static_cast<char>(b);
    bytes += QByteArray("\0zero", 5);
    bytes += "\r\n";
    TIniFile ini;
    ini.LoadFromBytes(bytes);
    EXPECT_EQ(ini.ToBytes(), bytes);
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("long")).size(), 200000);
    // LF-only input is written back with CRLF.
    ini.LoadFromBytes(QByteArray("[S]\nk=v\n"));
    EXPECT_EQ(ini.ToBytes(), QByteArray("[S]\r\nk=v\r\n"));
}

TEST(IniFile, SaveReplacesTheFileWholeAndAFailedSaveKeepsTheOldOne) {
    TestFolder folder;
    const QString path = folder.File(QStringLiteral("TXLOCAL.INI"));
    TIniFile ini;
    // Loading a missing file returns false but leaves an empty object that can still be written
    // and saved.
    EXPECT_FALSE(ini.Load(path));
    ini.WriteString(QStringLiteral("MODULES"), QStringLiteral("VERSION"), QStringLiteral("2"));
    ini.Save(path, true);
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.INI")), QByteArray("[MODULES]\r\nVERSION=2\r\n"));
    // After Save(path, true) the file has mode 0600.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TIniFile other;
    ASSERT_TRUE(other.Load(path));
    other.WriteString(QStringLiteral("MODULES"), QStringLiteral("VERSION"), QStringLiteral("3"));
    // A save into a folder that does not exist throws.
    EXPECT_THROW(other.Save(folder.File(QStringLiteral("no/such/folder/TXLOCAL.INI"))), ETAMRIXERROR);
    ::chmod(QFile::encodeName(folder.Path()).constData(), 0500);
    // With the folder read-only (0500), replacing the file must throw. Root ignores these
    // permissions, so the check runs only for other users, and the folder goes back to 0700
    // afterwards.
    if (::geteuid() != 0) {
        EXPECT_THROW(other.Save(path), ETAMRIXERROR);
    }
    ::chmod(QFile::encodeName(folder.Path()).constData(), 0700);
    // Neither failed save changed the file written first.
    EXPECT_EQ(folder.Read(QStringLiteral("TXLOCAL.INI")), QByteArray("[MODULES]\r\nVERSION=2\r\n"));
}

namespace {

TEST(SettingsSection, LocalValuesReplaceTheDefaultsKeepingTheirDescriptors) {
    TestFolder folder;
    folder.Write(QStringLiteral("TAMRIX.INI"),
                 "[HARDWARE]\r\nIO Card Enabled=False|True|BMN:0:5:0:0:0:0\r\n"
                 "IO Card Type=ISA Card|USB Console|SMNU:1:11:0:0:0:0\r\nIO Card Port=672|IMN:0:4:0:256:1023:16\r\n");
    folder.Write(QStringLiteral("TXLOCAL.INI"),
                 "[hardware]\r\nio card enabled=False|True|BMN:1:3:0:0:0:0\r\nIO Card Type=ISA Card|USB Console|S:0\r\n"
                 "Only Here=1|IMN:0:4:0:0:9:1\r\n");
    TMODULELIST p;
    ReadSettingsSection(folder.File(QStringLiteral("TAMRIX.INI")), folder.File(QStringLiteral("TXLOCAL.INI")),
                        QStringLiteral("HARDWARE"), p);
    // Local lines replace the defaults by name, so "Only Here", which has no default, is dropped
    // and three entries remain. The local spelling "io card enabled" and its current index win
    // while the rest of the default descriptor stays, so BMN:0:5 with local 1 gives BMN:1:5.
    EXPECT_EQ(p.Count(), 3);
    EXPECT_EQ(p.Strings(0), QStringLiteral("io card enabled=False|True|BMN:1:5:0:0:0:0"));
    EXPECT_EQ(p.GetCurrentIndex(QStringLiteral("IO Card Type")), 0);
    EXPECT_EQ(p.Strings(1), QStringLiteral("IO Card Type=ISA Card|USB Console|SMNU:0:11:0:0:0:0"));
    EXPECT_EQ(p.GetCurrentValue(QStringLiteral("IO Card Port")), QStringLiteral("672"));
    // Without a local file the defaults stand.
    ReadSettingsSection(folder.File(QStringLiteral("TAMRIX.INI")), folder.File(QStringLiteral("NONE.INI")),
                        QStringLiteral("HARDWARE"), p);
    EXPECT_EQ(p.GetCurrentIndex(QStringLiteral("IO Card Type")), 1);
}

}  // namespace
