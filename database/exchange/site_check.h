#pragma once

#include <QSqlDatabase>
#include <QString>
#include <cstdint>

class QWidget;

// Two stations that keep one site number ("Serial Number") number their
// records alike: the records of either are told apart only by what they
// hold. Before records of another station come in, the operator is told
// when that station seems to have this station's site: a transfer file
// written under this site, or a database that holds records numbered with
// this site that are not this database's (no record of the number here, or
// one entered, made or recorded at another moment).
namespace SiteCheck {

// The site a record number carries (the bits above its sequence).
int32_t SiteOf(int32_t number);

// How many records of the other database (as QIBASE takes its name,
// reached with this database's credentials) carry the site and are not
// this database's; 0 when it cannot be opened or read (the work that
// follows says why).
int ForeignRecordsOfSite(const QSqlDatabase& here, const QString& otherDatabase, int32_t site);

// The question before a copy into such a database (`records` of its
// records are another station's) and before bringing in a transfer file
// written under this site (`records` 0). Yes and No, Yes the default (what
// comes is placed by what it holds all the same): true for Yes, go on.
QString SameSiteText(const QString& other, int32_t site, int records);
bool ConfirmSameSite(QWidget* owner, const QString& other, int32_t site, int records);

}  // namespace SiteCheck
