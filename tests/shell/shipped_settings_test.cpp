#include "shell_fixture.h"

#include "core/attributes.h"
#include "core/message_hook.h"
#include "core/module_list.h"
#include "core/settings_registry.h"
#include "core/touch_screen_keyboard.h"
#include "shell/param_form.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/outline_code_record.h"
#include "touchkit/outline_model.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_speed.h"

#include <QLineEdit>
#include <QStackedWidget>

namespace {

// One parameter of the shipped settings as the configuration tree makes its
// node: the whole value as the edit descriptor, the selected item as value.
struct ShippedParameter {
    QString module;
    QString name;
    QString value;
    QString current;
};

QList<ShippedParameter> EditableShippedParameters(TestFolder& folder) {
    QFile shipped(SourceFolder() + QStringLiteral("/core/files/TAMRIX.INI"));
    if (!shipped.open(QIODevice::ReadOnly)) return {};
    folder.Write(QStringLiteral("TAMRIX.INI"), shipped.readAll());
    SetProgramFolder(folder.Path());
    SetMessageHandler([](const QString&, const QString&, int) { return 7; });
    QList<ShippedParameter> out;
    {
        TGlobal registry;
        registry.LoadSettings();
        for (int m = 0; m < registry.ModuleCount(); ++m) {
            const TModule* module = registry.Module(m);
            const TMODULELIST& params = module->Parameters();
            for (int i = 0; i < params.Count(); ++i) {
                ShippedParameter p{module->Name(), params.NameAt(i), params.ValueAt(i), QString()};
                TATTRIBUTES attributes;
                TMODULELIST items;
                ParseParameterValue(p.value, QLatin1Char('|'), attributes, p.current, false, items);
                if (attributes.TypeLetter(2) != QLatin1Char('R')) out.append(p);
            }
        }
    }
    InitTouchKit();
    return out;
}

// Opens the parameter editor on the parameter, confirms the shown value on
// the on-screen keyboard or in the edit in place, after typing `typed` in
// its place when that is not empty, and presses "Ok"; gives the node's
// descriptor and value afterwards.
QPair<QString, QString> ConfirmByTouch(const ShippedParameter& p, bool keyboard, const QString& typed = QString()) {
    TOutlineModel outline;
    auto* code = new TOutlineCode;
    code->SetString(-5, p.name);
    code->SetString(-3, p.value);
    code->SetString(-4, p.current);
    code->SetKind(okValueField);
    TTouchOutlineNode* node = outline.GetItem(outline.AddChildObject(0, p.name, code));

    TouchScreenKeyboard = keyboard;
    TParamForm form;
    form.Setup(node);
    form.show();
    form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    if (keyboard) {
        bool pressed = false;
        WhenModal([&pressed, typed](QWidget* modal) {
            auto* k = qobject_cast<TKeyboardForm*>(modal);
            if (!k) return;
            if (!typed.isEmpty()) {
                for (int i = 0; i < 40; ++i) k->Processkey(QLatin1Char(8), true);
                for (QChar c : typed) k->Processkey(c, true);
            }
            QTest::mouseClick(k->Pages->currentIndex() == 1 ? k->NokButton : k->AokButton, Qt::LeftButton);
            pressed = true;
        });
        QTest::mouseClick(form.ValueEdit, Qt::LeftButton);
        EXPECT_TRUE(pressed);
    } else {
        QTest::mouseClick(form.ValueEdit, Qt::LeftButton);
        QLineEdit* edit = form.ValueEdit->InPlaceEdit();
        EXPECT_TRUE(edit && edit->isVisible());
        if (edit && !typed.isEmpty()) {
            edit->selectAll();
            QTest::keyClicks(edit, typed);
        }
        if (edit) QTest::keyClick(edit, Qt::Key_Return);
    }
    QTest::mouseClick(form.CloseButton, Qt::LeftButton);
    TouchScreenKeyboard = false;
    return qMakePair(code->GetString(-3), code->GetString(-4));
}

}  // namespace

// Every editable parameter of the shipped settings file survives being
// opened in the parameter editor and confirmed by touch without typing: its
// items, their order and the selected item stay as they are, both on the
// on-screen keyboard and in the edit in place.
TEST(ShippedSettings, ConfirmingWithoutTypingChangesNoParameter) {
    TestFolder folder;
    const QList<ShippedParameter> parameters = EditableShippedParameters(folder);
    ASSERT_GT(parameters.size(), 150);
    for (const ShippedParameter& p : parameters) {
        for (bool keyboard : {true, false}) {
            SCOPED_TRACE((p.module + QLatin1Char(' ') + p.name + (keyboard ? " (keyboard)" : " (in place)")).toStdString());
            const auto [value, current] = ConfirmByTouch(p, keyboard);
            EXPECT_EQ(value, p.value);
            EXPECT_EQ(current, p.current);
        }
    }
    SetProgramFolder(QString());
}

// Serial numbers, frequencies and labels entered by touch are stored as
// they were entered.
TEST(ShippedSettings, ValuesEnteredByTouchAreStored) {
    TestFolder folder;
    const QList<ShippedParameter> parameters = EditableShippedParameters(folder);
    const struct {
        const char* module;
        const char* name;
        const char* typed;
        const char* stored;
    } cases[] = {
        {"GLINTROVERHARDWARE", "Serial Number", "12345", "12345"},
        {"AURAVAULTHARDWARE", "Serial Number", "65535", "65535"},
        {"GLOBAL", "Mains Frequency", "50", "50"},
        {"GLOBAL", "Mains Frequency", "0", "50"},
        {"VEPERG", "Sample Frequency", "4000", "4000"},
        {"GLOBAL", "Century Start Date", "1960", "1960"},
        {"GLOBAL", "Hospital Name", "Eye Clinic North", "Eye Clinic North"},
    };
    for (const auto& c : cases) {
        const auto found = std::find_if(parameters.begin(), parameters.end(), [&c](const ShippedParameter& p) {
            return p.module == QLatin1String(c.module) && p.name == QLatin1String(c.name);
        });
        ASSERT_NE(found, parameters.end()) << c.module << " " << c.name;
        for (bool keyboard : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (keyboard ? " (keyboard)" : " (in place)"));
            const auto [value, current] = ConfirmByTouch(*found, keyboard, QString::fromLatin1(c.typed));
            EXPECT_EQ(current, QLatin1String(c.stored));
            // The descriptor stays as written but for its index, which
            // selects the stored item.
            TATTRIBUTES before, after;
            TMODULELIST items;
            QString selected, unused;
            ParseParameterValue(found->value, QLatin1Char('|'), before, unused, false, items);
            ParseParameterValue(value, QLatin1Char('|'), after, selected, false, items);
            EXPECT_EQ(selected, QLatin1String(c.stored));
            after.SetInteger(TATTRIBUTES::Index, before.GetInteger(TATTRIBUTES::Index));
            EXPECT_EQ(after.GetText(TATTRIBUTES::Descriptor), before.GetText(TATTRIBUTES::Descriptor));
        }
    }
    // A label chosen from a list read by position keeps the list and takes
    // the chosen position.
    for (const ShippedParameter& p : parameters) {
        if (p.name != QLatin1String("Operator Mode")) continue;
        TOutlineModel outline;
        auto* code = new TOutlineCode;
        code->SetString(-5, p.name);
        code->SetString(-3, p.value);
        code->SetString(-4, p.current);
        TParamForm form;
        form.Setup(outline.GetItem(outline.AddChildObject(0, p.name, code)));
        form.show();
        for (int i = 0; i < 3; ++i) form.ValueDownButtonPush();
        QTest::mouseClick(form.CloseButton, Qt::LeftButton);
        EXPECT_EQ(code->GetString(-4), QStringLiteral("Run Only"));
        EXPECT_EQ(code->GetString(-3), QString(p.value).replace(QStringLiteral("SMNU:0:"), QStringLiteral("SMNU:3:")));
    }
    SetProgramFolder(QString());
}

// A number typed past a parameter's limit is taken as the limit, and the
// note names the parameter.
TEST(ShippedSettings, ANumberPastItsLimitIsSaidWithTheParametersName) {
    TestFolder folder;
    const QList<ShippedParameter> parameters = EditableShippedParameters(folder);
    const auto found = std::find_if(parameters.begin(), parameters.end(), [](const ShippedParameter& p) {
        return p.name == QLatin1String("Century Start Date");
    });
    ASSERT_NE(found, parameters.end());
    QStringList said;
    SetMessageHandler([&said](const QString&, const QString& text, int) {
        said << text;
        return 1;
    });
    TOutlineModel outline;
    auto* code = new TOutlineCode;
    code->SetString(-5, found->name);
    code->SetString(-3, found->value);
    code->SetString(-4, found->current);
    code->SetKind(okValueField);
    TParamForm form;
    form.Setup(outline.GetItem(outline.AddChildObject(0, found->name, code)));
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::mouseClick(form.ValueEdit, Qt::LeftButton);
    QLineEdit* edit = form.ValueEdit->InPlaceEdit();
    ASSERT_TRUE(edit && edit->isVisible());
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("2500"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&said] { return !said.isEmpty(); }, 5000));
    QTest::mouseClick(form.CloseButton, Qt::LeftButton);
    SetMessageHandler({});
    EXPECT_EQ(code->GetString(-4), QStringLiteral("2100"));
    EXPECT_EQ(said, QStringList{QStringLiteral("Century Start Date 2500 is taken as 2100, the largest it takes.")});
    SetProgramFolder(QString());
}
