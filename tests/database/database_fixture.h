#pragma once

#include "core/date_time.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "database/sql_base.h"
#include "platform/temp_folder.h"
#include "support/test_support.h"
#include "touchkit/file_browser.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touchkit_init.h"
#include "../touchkit/touch_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// The shipped template.
inline QString EmptyDatabase() { return QDir(BuiltProgramFolder()).filePath(QStringLiteral("EMPTY.DAT")); }

inline QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Picks the file in a browser: its folder, and the name typed the way the
// operator types, into the open edit box.
inline void PickFile(TBrowseForm* browser, const QString& folder, const QString& name) {
    browser->SetValue(2, folder);
    QLineEdit* edit = browser->FileEdit->InPlaceEdit();
    if (edit && edit->isVisible()) {
        edit->setText(name);
    } else {
        browser->SetValue(1, name);
    }
}

// Picks the file in the browser that shows next and pushes its Ok button;
// the boxes that follow get the answers given.
inline void ChooseFile(const QString& folder, const QString& name, const QString& okCaption,
                       const QList<BoxAnswer>& then = {}) {
    WhenModal([=](QWidget* box) {
        auto* browser = qobject_cast<TBrowseForm*>(box);
        ASSERT_NE(browser, nullptr);
        PickFile(browser, folder, name);
        AnswerBoxes(then);
        PushButton(browser, okCaption);
    });
}

// A station in a temporary program folder: the shipped default settings, a
// local settings file and the station's database TAMRIX.FDB made from the
// template; the registry loaded and the control center over it.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitTouchKit();
        ASSERT_TRUE(QFile::exists(EmptyDatabase())) << EmptyDatabase().toStdString();
        ASSERT_TRUE(QFile::copy(QDir(SourceFolder()).filePath(QStringLiteral("core/files/TAMRIX.INI")),
                                folder_.File(QStringLiteral("TAMRIX.INI"))));
        ASSERT_TRUE(QFile::copy(EmptyDatabase(), Database()));
        QFile::setPermissions(Database(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        WriteLocal(local_);
        SetProgramFolder(folder_.Path());
        SetPrivateTempFolder(temp_.Path());
        SetNowSource([]() { return 46100.5; });
        Load();
    }
    void TearDown() override {
        base_.reset();
        registry_.reset();
        SetNowSource({});
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }
    // (Re)loads the settings and makes a new control center.
    void Load() {
        base_.reset();
        registry_.reset();
        registry_ = std::make_unique<TGlobal>();
        registry_->LoadSettings();
        base_ = std::make_unique<TSQLBASE>(*registry_);
    }
    void WriteLocal(const QByteArray& databaseLines) {
        folder_.Write(QStringLiteral("TXLOCAL.INI"), "[MODULES]\r\nVERSION=2\r\n[DATABASE]\r\n" + databaseLines);
        QFile::setPermissions(folder_.File(QStringLiteral("TXLOCAL.INI")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QString Database() const { return folder_.File(QStringLiteral("TAMRIX.FDB")); }
    // Connects and fails the test when that does not work.
    void Connect() {
        base_->SetConnected(true);
        ASSERT_TRUE(base_->IsConnected());
    }
    // One value of a query on the program's connection.
    QVariant Scalar(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery query(base_->Database());
        query.prepare(sql);
        for (const QVariant& v : values) query.addBindValue(v);
        if (!query.exec() || !query.next()) return QVariant();
        const QVariant value = query.value(0);
        query.finish();
        return value;
    }
    QVariantList Call(const QString& procedure, const QVariantList& inputs = {}) {
        return base_->ExecuteProcedure(procedure, inputs);
    }

    TestFolder folder_;
    TestFolder temp_;
    QByteArray local_;
    std::unique_ptr<TGlobal> registry_;
    std::unique_ptr<TSQLBASE> base_;
};
